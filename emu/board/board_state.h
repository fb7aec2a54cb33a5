// The board's persistent state, kept in VANTOR_ROOT/board/ so that what the
// console program sets is seen by every later process: the user bits.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace vantor::emu {

// The user bits as stored; without a stored value, the power-on bits: an
// initialised board (VDC_USER_BIT_READY) unless VANTOR_BOARD=cold.
DWORD LoadUserBits();
// Stores the bits (temporary file, then rename). False when it cannot.
bool SaveUserBits(DWORD bits);

}  // namespace vantor::emu
