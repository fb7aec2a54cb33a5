#include "emu/board/board_state.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/vxd/vxd_request.h"
#include "emu/board/board.h"
#include "platform/win/file.h"
#include "platform/win/registry/root.h"

namespace vantor::emu {

namespace {
constexpr const char* kStateFile = "state.txt";
constexpr const char* kUserBitsKey = "user_bits=";

bool ColdBoard() {
  const char* v = std::getenv("VANTOR_BOARD");
  return v && std::string(v) == "cold";
}
}  // namespace

std::string BoardStateFolder() { return vantor::BoardFolder(); }

DWORD LoadUserBits() {
  const DWORD powerOn = ColdBoard() ? 0u : VDC_USER_BIT_READY;
  const std::string folder = BoardStateFolder();
  if (folder.empty()) return powerOn;
  // Bounded, and a FIFO or device in its place is no state: never waited on.
  std::string text;
  vantor::win::ReadWholeFile(folder + "/" + kStateFile, text);
  std::istringstream f(text);
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(kUserBitsKey, 0) != 0) continue;
    const std::string value = line.substr(std::char_traits<char>::length(kUserBitsKey));
    char* end = nullptr;
    const unsigned long v = std::strtoul(value.c_str(), &end, 0);
    if (end == value.c_str() || v > 0xFFFFFFFFul) return powerOn;  // a damaged file counts as none
    return static_cast<DWORD>(v);
  }
  return powerOn;
}

bool SaveUserBits(DWORD bits) {
  const std::string folder = BoardStateFolder();
  if (folder.empty()) return false;
  char text[32];
  std::snprintf(text, sizeof text, "%s0x%08x\n", kUserBitsKey, static_cast<unsigned>(bits));
  return vantor::win::WriteFileAtomically(folder + "/" + kStateFile, std::string_view(text));
}

}  // namespace vantor::emu
