// Hands the board JPEG decoder to the board emulator, whose program output
// shows colour JPEG and run-length alpha fields only through it. Harmless
// with any other board: nothing is found and nothing happens.
#pragma once

#include "platform/com/unknown.h"

namespace vnt::pictures {

// Links once per process: through the library that serves `boardObject` (a
// board, bank or FIFO of the board driver server), else through a board
// emulator already loaded.
void LinkBoardJpegDecoder(IUnknown* boardObject);
// Takes the decoder back (before this library unloads).
void UnlinkBoardJpegDecoder();

}  // namespace vnt::pictures
