// The decoder as the board reads its fields: plain functions over one colour
// field or one alpha field, for the board emulator's program output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnt::boardjpeg {

// One colour record into `lines` lines of `width` pixels (Cb Y Cr Y, 2 bytes a
// pixel). False when the record is too short to hold its tables.
bool DecodeColourFieldForBoard(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out);
// One alpha field into `lines` lines of `width` bytes: the whole record when
// `withHeader` (bank writes), else the body a FIFO block carries. False when
// it does not decode to exactly that size.
bool DecodeAlphaFieldForBoard(const std::uint8_t* data, std::size_t size, bool withHeader, int width, int lines,
                              std::uint8_t* out);

}  // namespace vnt::boardjpeg
