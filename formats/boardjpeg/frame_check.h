// Whether a frame in the board's own formats reaches the air whole: a board
// JPEG frame ("VNT1") whose records lie inside it, or a board capture frame
// ("VNTD") with both its fields, and every colour and key field sent of it
// decoding as a field of the picture. The board decodes these fields itself
// and makes up what it cannot read; a reader asks here first, so that a
// damaged frame is named instead of shown broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vnt::boardjpeg {

// The most pixels a field of a board frame may have: a picture size from a
// file's header beyond it is refused before anything is allocated for it.
inline constexpr std::uint64_t kMaxFieldPixels = std::uint64_t{1} << 26;

class FrameCheck {
 public:
  // What a reader sends of the frames (colour fields, key fields) and the
  // picture size its file's header gives.
  FrameCheck(bool colour, bool key, long width, long height);

  // Why the board cannot show these pictures at all (empty when it can):
  // board JPEG is coded in whole macroblocks of 16 x 16 pixels, and a field
  // holds at most kMaxFieldPixels.
  std::string SizeFault() const;
  // What is wrong with one frame, in words ("its second field ends at
  // macroblock 12 of its 1620 (a 720x288 field)"); empty when it is whole.
  std::string Fault(const std::uint8_t* frame, std::size_t size);

 private:
  std::string CaptureFault(const std::uint8_t* frame, std::size_t size) const;
  std::string RecordsFault(const std::uint8_t* frame, std::size_t size);
  std::string ColourFault(const std::uint8_t* data, std::size_t size, int field) const;

  bool colour_, key_;
  long width_, height_, lines_;  // the picture's, and a field's lines
  std::vector<std::uint8_t> keyLines_;  // a key field, decoded to be checked
};

}  // namespace vnt::boardjpeg
