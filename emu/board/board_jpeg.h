// Where the board's JPEG decoder plugs in. The board takes colour JPEG fields
// (FIFO kind 1, bank writes 9 and 10) and run-length alpha fields (FIFO kind
// 10, bank writes 10 and 11); without a decoder it skips them and logs them
// as consumed only. The play server's board JPEG codec registers itself here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::emu {

struct BoardJpegDecoder {
  // One colour field into `lines` lines of `width` pixels, 2 bytes a pixel in
  // the order Cb Y Cr Y. False when the data does not decode.
  bool (*colourField)(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out) = nullptr;
  // One run-length alpha field into `lines` lines of `width` bytes. The data
  // starts with its 1024-byte header when `withHeader` is set (bank writes),
  // without it in a FIFO block.
  bool (*alphaField)(const std::uint8_t* data, std::size_t size, bool withHeader, int width, int lines,
                     std::uint8_t* out) = nullptr;
};

// Installs (or, with null, removes) the decoder for the process's board.
void SetBoardJpegDecoder(const BoardJpegDecoder* decoder);

}  // namespace vantor::emu

// The same for code that reaches the emulator only through dlsym.
extern "C" void VantorBoardSetJpegDecoder(const vantor::emu::BoardJpegDecoder* decoder);
