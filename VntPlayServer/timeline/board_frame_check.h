// Whether a movie frame in the board's own formats reaches the air whole: a
// board JPEG frame ("VNT1") whose records lie inside it, or a board capture
// frame ("VNTD") with both its fields, and every block the movie fill sends
// of it decoding as a field of the movie's picture. The board decodes these
// blocks itself and makes up what it cannot read; the fill asks here first,
// so that a damaged frame is named instead of shown broken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vnt::timeline {

class BoardFrameCheck {
 public:
  // `kinds`: the fill's data kinds (what it declares); the movie's picture size.
  BoardFrameCheck(LONG kinds, LONG width, LONG height);

  // Why the board cannot show this movie's board JPEG pictures at all (empty
  // when it can): they are coded in whole macroblocks of 16 x 16 pixels.
  std::string SizeFault() const;
  // What is wrong with one frame, in words ("its second field ends at
  // macroblock 12 of its 1620 (a 720x288 field)"); empty when it is whole.
  std::string Fault(const std::uint8_t* frame, std::uint32_t size);

 private:
  std::string CaptureFault(const std::uint8_t* frame, std::uint32_t size) const;
  std::string RecordsFault(const std::uint8_t* frame, std::uint32_t size);
  std::string ColourFault(const std::uint8_t* data, std::uint32_t size, int field) const;

  LONG kinds_;
  int width_, height_, lines_;  // the picture's, and a field's lines
  std::vector<std::uint8_t> key_;  // a key field's lines, decoded to be checked
};

}  // namespace vnt::timeline
