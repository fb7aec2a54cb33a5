// The board JPEG frame: the magic "VNT1" and records {tag, size, data}; the
// tag's low 27 bits are the FIFO data kind, bit 31 marks the second field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vnt::boardjpeg {

inline constexpr std::uint8_t kFrameMagic[4] = {'V', 'N', 'T', '1'};
inline constexpr std::uint32_t kSecondField = 0x80000000u;
inline constexpr std::uint32_t kKindMask = 0x07FFFFFFu;

// FIFO data kinds that occur in frames.
inline constexpr std::uint32_t kKindUncompressed = 0;
inline constexpr std::uint32_t kKindColour = 1;
inline constexpr std::uint32_t kKindCompactKey = 7;
inline constexpr std::uint32_t kKindAlpha = 10;

struct FrameRecord {
  std::uint32_t tag = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t Kind() const { return tag & kKindMask; }
  int Field() const { return (tag & kSecondField) ? 1 : 0; }
};

struct FrameView {
  FrameView() = default;
  // The field pointers point into `records`: a move keeps them, a copy would not.
  FrameView(const FrameView&) = delete;
  FrameView& operator=(const FrameView&) = delete;
  FrameView(FrameView&&) = default;
  FrameView& operator=(FrameView&&) = default;

  std::vector<FrameRecord> records;  // every whole record, in frame order
  // Per field; a field whose own record is missing is served by the other's.
  const FrameRecord* colour[2] = {nullptr, nullptr};
  const FrameRecord* alpha[2] = {nullptr, nullptr};
  bool HasColour() const { return colour[0] != nullptr; }
  bool HasAlpha() const { return alpha[0] != nullptr; }
  bool Valid() const { return HasColour() || HasAlpha(); }
};

// Walks the records while 8 bytes remain; a record running past the end ends
// the walk. False when the frame is not valid (no magic, or no colour and no
// alpha record of non-zero size). The view points into `data`.
bool ParseFrame(const std::uint8_t* data, std::size_t size, FrameView& out);

// Whether the records are large enough for a picture of width x height: every
// coded MCU takes at least 20 bits and every alpha line at least one 4-byte
// unit. A frame that cannot hold its stated size is damaged; this bounds what
// a reader allocates for it.
bool FrameCanHold(const FrameView& frame, int width, int height);

// A picture in the board's layout: the YCrCb plane (2*W*H bytes, field 1
// lines then field 2 lines) and/or the alpha plane (W*H bytes, same order).
struct PictureView {
  const std::uint8_t* ycrcb = nullptr;
  const std::uint8_t* alpha = nullptr;
  int width = 0;
  int height = 0;
};

// Codes the picture (width and height rounded down to 16) into a frame:
// colour field 1, colour field 2, then alpha field 1, alpha field 2, for the
// planes it has. The colour records together may take at most 4*W*H bytes;
// false when they do not fit.
bool EncodeFrame(const PictureView& picture, int quality, std::vector<std::uint8_t>& out);

// Decodes the colour records into a YCrCb plane of width x height (multiples
// of 16); false when the frame has none.
bool DecodeFrameColour(const FrameView& frame, std::uint8_t* ycrcb, int width, int height);
// Decodes the alpha records into an alpha plane; false when the frame has
// none or one decodes to the wrong size.
bool DecodeFrameAlpha(const FrameView& frame, std::uint8_t* alpha, int width, int height);

}  // namespace vnt::boardjpeg
