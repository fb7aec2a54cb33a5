// The board JPEG frame: the magic "VNT1" and records {tag, size, data}; the
// tag's low 27 bits are the FIFO data kind (kinds 0, 1, 7 and 10 occur), bit
// 31 marks the second field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/fifo_data_kind.h"

namespace vnt::boardjpeg {

inline constexpr std::uint8_t kFrameMagic[4] = {'V', 'N', 'T', '1'};
inline constexpr std::uint32_t kSecondField = 0x80000000u;
inline constexpr std::uint32_t kKindMask = 0x07FFFFFFu;


struct FrameRecord {
  std::uint32_t tag = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  FifoDataKind Kind() const { return static_cast<FifoDataKind>(tag & kKindMask); }
  int Field() const { return (tag & kSecondField) ? 1 : 0; }
};

// Whether `data` opens with the magic "VNT1".
bool HasFrameMagic(const std::uint8_t* data, std::size_t size);

// The one walk over a frame's records: from byte 4 (after the magic), while 8
// bytes remain, a record {tag, size, data}; a record whose data would run past
// the frame's end ends the walk there. ParseFrame walks a frame held whole; a
// reader holding only the records' headers (a frame in a file) feeds them to
// Take one at a time.
class RecordWalk {
 public:
  explicit RecordWalk(std::size_t frameSize) : size_(frameSize) {}
  // Whether another record's header lies in the frame: 8 bytes remain at At().
  bool More() const { return !stopped_ && at_ <= size_ && size_ - at_ >= 8; }
  // Where the walk stands: the next record's header, or the record that ended it.
  std::size_t At() const { return at_; }
  // Takes the record whose 8-byte header lies at At(); false, ending the walk
  // there, when its data runs past the frame's end. Its data is left null.
  bool Take(const std::uint8_t* header, FrameRecord& record);
  // The same in a frame held whole: the record's data points into it.
  bool Next(const std::uint8_t* frame, FrameRecord& record);

 private:
  std::size_t size_, at_ = 4;
  bool stopped_ = false;
};

struct BoardJpegFrame {
  BoardJpegFrame() = default;
  // The field pointers point into `records`: a move keeps them, a copy would not.
  BoardJpegFrame(const BoardJpegFrame&) = delete;
  BoardJpegFrame& operator=(const BoardJpegFrame&) = delete;
  BoardJpegFrame(BoardJpegFrame&&) = default;
  BoardJpegFrame& operator=(BoardJpegFrame&&) = default;

  std::vector<FrameRecord> records;  // every whole record, in frame order
  std::size_t size = 0;  // the frame's bytes
  // Where the walk stopped: the frame's size when every byte belongs to a
  // record, else the start of a record that runs past the end (or of fewer
  // than 8 bytes left over); 0 without the magic.
  std::size_t walked = 0;
  // Whether a record runs past the frame's end (the walk stopped 8 bytes or
  // more before it).
  bool RecordRunsPast() const { return size - walked >= 8; }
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
bool ParseFrame(const std::uint8_t* data, std::size_t size, BoardJpegFrame& out);

// Whether the records are large enough for a picture of width x height: every
// coded MCU takes at least 20 bits and every alpha line at least one 4-byte
// unit. A frame that cannot hold its stated size is damaged; this bounds what
// a reader allocates for it.
bool FrameCanHold(const BoardJpegFrame& frame, int width, int height);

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
bool DecodeFrameColour(const BoardJpegFrame& frame, std::uint8_t* ycrcb, int width, int height);
// Decodes the alpha records into an alpha plane; false when the frame has
// none or one decodes to the wrong size.
bool DecodeFrameAlpha(const BoardJpegFrame& frame, std::uint8_t* alpha, int width, int height);

}  // namespace vnt::boardjpeg
