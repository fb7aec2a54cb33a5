// GPI inputs driven from outside the program that has the board open: the
// board of each process answers on an endpoint of the machine, so a person (or
// a test) can pulse or hold an input line of the board an operator's program
// uses, as a switch wired to the board's GPI connector would (VNTCON /GPI).
#pragma once

#include <cstdint>

#include "platform/ipc/ipc.h"

namespace vantor::emu {

inline constexpr char kOutsideGpiClass[] = "VantorBoardGpi";
inline constexpr std::uint32_t kOutsideGpiDrive = 1;  // wparam: line 0-15; lparam: an OutsideGpi

enum class OutsideGpi : std::int64_t { Off = 0, On = 1, Pulse = 2 };

// Drives an input line (0-15) on every board of the machine that is open in a
// program; answers how many boards took it (a line set as an output refuses).
inline int DriveOutsideGpi(int line, OutsideGpi drive) {
  int taken = 0;
  for (ipc::EndpointId board : ipc::FindEndpoints(kOutsideGpiClass)) {
    ipc::Message m;
    m.msg = kOutsideGpiDrive;
    m.wparam = static_cast<std::uint64_t>(line);
    m.lparam = static_cast<std::int64_t>(drive);
    if (ipc::Send(board, m).ValueOr(0) == 1) ++taken;
  }
  return taken;
}

}  // namespace vantor::emu
