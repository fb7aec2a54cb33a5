// WinHelpA: the help file opened with the desktop's viewer, by absolute path,
// the file as the one argument, no shell in between.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gui/help.h"
#include "platform/gui/window_impl.h"
#include "platform/win/debug.h"
#include "platform/win/handle.h"
#include "platform/win/module.h"
#include "platform/win/process.h"

namespace {

bool IsFile(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Viewer() {
  const char* chosen = std::getenv("VANTOR_HELP_VIEWER");
  if (chosen && *chosen) return chosen[0] == '/' && ::access(chosen, X_OK) == 0 ? chosen : std::string();
  for (const char* p : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

void Log(const std::string& text) { OutputDebugStringA(("WinHelp: " + text + "\n").c_str()); }

}  // namespace

extern "C" {

VANTOR_GUI_API BOOL WinHelpA(HWND, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  if (command == HELP_QUIT) {
    Log("quit");
    return TRUE;
  }
  if (command != HELP_CONTENTS && command != HELP_CONTEXT && command != HELP_FINDER && command != HELP_CONTEXTPOPUP &&
      command != HELP_COMMAND) {
    Log("command " + std::to_string(command) + " is not offered");
    return FALSE;
  }
  if (!helpFile || !*helpFile) {
    Log("no help file named");
    return FALSE;
  }
  std::string file = helpFile;
  for (auto& c : file)
    if (c == '\\') c = '/';
  if (file[0] != '/') {
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string folder = self;
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    file = folder + file;
  }
  std::string what = " contents";
  if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP) what = " at context " + std::to_string(data);
  if (command == HELP_COMMAND)
    what = data ? " for the macro " + std::string(reinterpret_cast<const char*>(data)) : std::string(" (no macro)");
  // A program names its help file as it was written for Windows ("name.hlp");
  // here the help beside it is a page the desktop opens ("name.html").
  if (!IsFile(file) && file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".hlp") == 0 &&
      IsFile(file.substr(0, file.size() - 4) + ".html"))
    file = file.substr(0, file.size() - 4) + ".html";
  if (!IsFile(file)) {
    Log(file + what + ": no such file");
    return FALSE;
  }
  const std::string viewer = Viewer();
  if (viewer.empty()) {
    Log(file + what + ": no viewer on this desktop");
    return FALSE;
  }
  vantor::win::SpawnOptions options;
  options.stdinPath = "/dev/null";
  HANDLE process = vantor::win::SpawnProcess(viewer, {file}, options);
  if (!process) {
    Log(file + what + ": the viewer " + viewer + " did not start");
    return FALSE;
  }
  CloseHandle(process);
  Log(file + what + " opened with " + viewer);
  return TRUE;
}

}  // extern "C"
