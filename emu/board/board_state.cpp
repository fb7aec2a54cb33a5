/*
 * Keeps the board's user bits between runs as one text line in a state file under the board
 * folder. Loading scans for that line and falls back to the power-on value when the folder is
 * unknown or the file is missing, unreadable, damaged or has no such line. Saving writes the line
 * in the form loading parses, so the key and number format must change together.
 */
#include "emu/board/board_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/vxd/vxd_request.h"
#include "emu/board/board.h"
#include "platform/win/debug.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/registry/root.h"

namespace vantor::emu {

namespace {
constexpr const char* kStateFile = "state.txt";
constexpr const char* kUserBitsKey = "user_bits=";

// Only the exact value "cold" counts. It clears the ready bit from the power-on value, but bits
// read from the state file still take precedence.
bool ColdBoard() {
  const char* v = std::getenv("VANTOR_BOARD");
  return v && std::string(v) == "cold";
}
}  // namespace

std::string BoardStateFolder() { return vantor::BoardFolder(); }

// What is wrong with the state file is said once, not at every read of the
// user bits.
void SayStateProblem(const std::string& problem) {
  vantor::win::SayMachineProblem("board state", problem.empty() ? problem : "vantor board: " + problem);
}

DWORD LoadUserBits() {
  const DWORD powerOn = ColdBoard() ? 0u : VDC_USER_BIT_READY;
  const std::string folder = BoardStateFolder();
  if (folder.empty()) return powerOn;
  const std::string path = folder + "/" + kStateFile;
  // Bounded (a line is all it holds), and a FIFO or device in its place is
  // no state: never waited on.
  constexpr std::size_t kMostBytes = 64u << 10;
  std::string text, why;
  if (!vantor::win::ReadWholeFile(path, text, kMostBytes, &why)) {
    // The last error is read before other calls can replace it. A missing file is a normal start,
    // so it reports an empty problem.
    const bool missing = GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    SayStateProblem(missing ? std::string() : "the board's state file " + path + " cannot be read (" + why +
                                                  "); the board keeps its power-on state");
    return powerOn;
  }
  std::istringstream f(text);
  std::string line;
  while (std::getline(f, line)) {
    // Matches the key only at the start of a line; the first such line decides the result.
    if (line.rfind(kUserBitsKey, 0) != 0) continue;
    const std::string value = line.substr(std::char_traits<char>::length(kUserBitsKey));
    char* end = nullptr;
    errno = 0;
    // Base 0 takes hex, decimal and leading-zero octal, so "010" reads as 8.
    const unsigned long long v = std::strtoull(value.c_str(), &end, 0);
    const char* rest = end;
    while (*rest == ' ' || *rest == '\t' || *rest == '\r') ++rest;
    // strtoull accepts a minus sign and wraps, so "-18446744073709551615" would pass as 1 without
    // the search for '-'.
    const bool number = end != value.c_str() && *rest == '\0' && errno == 0 && value.find('-') == std::string::npos;
    if (!number || v > 0xFFFFFFFFull) {
      // A damaged file counts as none.
      SayStateProblem("the board's state file " + path + " is damaged (its user bits are not a 32-bit number); "
                      "the board keeps its power-on state");
      return powerOn;
    }
    SayStateProblem({});
    return static_cast<DWORD>(v);
  }
  SayStateProblem({});
  return powerOn;
}

bool SaveUserBits(DWORD bits) {
  const std::string folder = BoardStateFolder();
  if (folder.empty()) return false;
  // The line needs 22 bytes: 10 for the key, 10 for the number, a newline and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%s0x%08x\n", kUserBitsKey, static_cast<unsigned>(bits));
  const std::string path = folder + "/" + kStateFile;
  if (vantor::win::WriteFileAtomically(path, std::string_view(text))) return true;
  std::string why = vantor::win::Win32ErrorText(GetLastError());
  while (!why.empty() && why.back() == '.') why.pop_back();
  vantor::win::SayMachineNotice("vantor board: the board's state file " + path + " cannot be written (" + why +
                                "); the user bits are not kept");
  return false;
}

}  // namespace vantor::emu
