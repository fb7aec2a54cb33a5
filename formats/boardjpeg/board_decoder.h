// The board's decoders of compressed FIFO blocks, one for each kind it
// decodes itself: a colour JPEG field (kind 1) into 4:2:2 lines, a
// run-length alpha field (kind 10, the record less its first 1024 bytes) and
// a compact key field (kind 7) into key lines. Every other kind the board
// takes as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/fifo_data_kind.h"

namespace vnt::boardjpeg {

// One block into `lines` lines of `width` pixels, `bytesPerPixel` bytes each.
// False when the block does not decode (a short colour record, a key field
// that does not give exactly width x lines bytes).
using FieldDecodeFn = bool (*)(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out);

struct BoardFieldDecoder {
  FifoDataKind kind;
  int bytesPerPixel;  // 2 for colour (Cb Y Cr Y), 1 for key
  FieldDecodeFn decode;
};

// The decoder of a kind, or null when the board does not decode that kind.
const BoardFieldDecoder* BoardDecoderFor(FifoDataKind kind);

bool DecodeColourFieldForBoard(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out);
bool DecodeAlphaFieldForBoard(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out);
// A compact key field always fills its lines (a short one repeats its last
// byte); only an empty one does not decode.
bool DecodeCompactKeyForBoard(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out);

}  // namespace vnt::boardjpeg
