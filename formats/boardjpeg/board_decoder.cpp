/*
 * Turns compressed blocks into lines: a lookup by block kind gives a table entry whose function
 * checks pointers and dimensions, then calls the matching field decoder.
 */
#include "board_decoder.h"

#include "alpha_field.h"
#include "colour_field.h"

namespace vnt::boardjpeg {

bool DecodeColourFieldForBoard(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out) {
  if (!data || !out || width <= 0 || lines <= 0) return false;
  // Lines are packed without gaps, but only whole 16x8 macroblocks are written: at width 728 the
  // last 8 pixels of each line keep what `out` held.
  return DecodeColourField(data, size, {out, 2 * static_cast<std::ptrdiff_t>(width), width, lines});
}

bool DecodeAlphaFieldForBoard(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out) {
  if (!data || !out || width <= 0 || lines <= 0) return false;
  return DecodeAlphaBody(data, size, out, static_cast<std::size_t>(width) * static_cast<std::size_t>(lines));
}

bool DecodeCompactKeyForBoard(const std::uint8_t* data, std::size_t size, int width, int lines, std::uint8_t* out) {
  // The expander reports no failure and would fill the field with 0 from an empty block.
  if (!data || !out || size == 0 || width <= 0 || lines <= 0) return false;
  ExpandCompactKey(data, size, out, static_cast<std::size_t>(width) * static_cast<std::size_t>(lines));
  return true;
}

namespace {
constexpr BoardFieldDecoder kDecoders[] = {
    {VntKindJpegField, 2, &DecodeColourFieldForBoard},
    {VntKindRleAlpha, 1, &DecodeAlphaFieldForBoard},
    {VntKindCompactKey, 1, &DecodeCompactKeyForBoard},
};
}  // namespace

const BoardFieldDecoder* BoardDecoderFor(FifoDataKind kind) {
  // The result points into a static table, so callers never free it.
  for (const BoardFieldDecoder& d : kDecoders)
    if (d.kind == kind) return &d;
  return nullptr;
}

}  // namespace vnt::boardjpeg
