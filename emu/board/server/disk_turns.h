// The machine's disk turns (VntFileReader): every reader of every program
// shares a capacity of 10, one playing reader (weight 10) or two filling
// ones (weight 4) at a time. The turns held are kept in
// VANTOR_ROOT/board/disk_turns.txt under a file lock; turns of programs that
// have ended are dropped.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace vantor::emu::server {

constexpr LONG kDiskCapacity = 10;

// Takes a turn of `weight` for the reader (a number unique in the process)
// when the machine's readers leave room for it.
bool TakeDiskTurn(std::uint64_t reader, LONG weight);
// Hands back up to `weight` of the reader's turns; a negative weight, all.
void ReturnDiskTurn(std::uint64_t reader, LONG weight);

}  // namespace vantor::emu::server
