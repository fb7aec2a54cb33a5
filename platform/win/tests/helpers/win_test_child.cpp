// A child program for the process and share-mode tests.
//   args OUT a b ...           writes its arguments to OUT, one per NUL
//   exit N                     exits with N
//   sleep MS                   sleeps, then exits 0
//   env NAME OUT               writes the value of NAME (or "<unset>") to OUT
//   cwd OUT                    writes the current folder to OUT
//   hold FILE SHARE READY GO   opens FILE for read/write with share mode SHARE,
//                              creates READY, waits for GO to exist, exits 0
//   event NAME READY GO        creates the named event NAME, then as hold
//   move FROM TO FLAGS         MoveFileExA(FROM, TO, FLAGS): exits 0 when it
//                              moved, else with its last error
//   unfinished FILE READY      begins a new version of FILE and writes some of
//                              it, creates READY, then waits (a minute at most)
//                              to be ended in the middle of the save
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/sync.h"

static bool Write(const std::string& path, const std::string& text) {
  return vantor::win::WriteFileAtomically(path, text);
}

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string mode = argv[1];
  if (mode == "args" && argc >= 3) {
    std::string out;
    for (int i = 3; i < argc; ++i) out += std::string(argv[i]) + '\0';
    return Write(argv[2], out) ? 0 : 101;
  }
  if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
  if (mode == "sleep" && argc >= 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "env" && argc >= 4) {
    const char* v = getenv(argv[2]);
    return Write(argv[3], v ? v : "<unset>") ? 0 : 101;
  }
  if (mode == "cwd" && argc >= 3) {
    char buf[4096];
    return getcwd(buf, sizeof buf) && Write(argv[2], buf) ? 0 : 101;
  }
  if (mode == "hold" && argc >= 6) {
    HANDLE h = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, static_cast<DWORD>(std::atoi(argv[3])), nullptr,
                           OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 102;
    if (!Write(argv[4], "ready")) return 101;
    for (int i = 0; i < 6000 && access(argv[5], F_OK) != 0; ++i)  // held until told, a minute at most
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CloseHandle(h);
    return 0;
  }
  if (mode == "event" && argc >= 5) {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
    if (!e) return 102;
    if (!Write(argv[3], "ready")) return 101;
    for (int i = 0; i < 6000 && access(argv[4], F_OK) != 0; ++i)  // held until told, a minute at most
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CloseHandle(e);
    return 0;
  }
  if (mode == "unfinished" && argc >= 4) {
    vantor::win::NewFileVersion version;
    if (!version.Create(argv[2], 0644) || !version.Write("half of it", 10)) return 102;
    if (!Write(argv[3], "ready")) return 101;
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (mode == "move" && argc >= 5) {
    if (MoveFileExA(argv[2], argv[3], static_cast<DWORD>(std::atoi(argv[4])))) return 0;
    const DWORD error = GetLastError();
    return error == 0 || error > 255 ? 255 : static_cast<int>(error);
  }
  return 100;
}
