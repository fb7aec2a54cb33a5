/*
 * Reads and writes capture frames in memory, and builds one from the colour records of a VNTT
 * container. Reading copies nothing: the fields returned point into the caller's buffer and are
 * valid only as long as it is. Writing and converting share one size calculation, so a buffer
 * sized by it has exactly the room the writer asks for. Sizes are checked before any field pointer
 * is formed or any byte is written.
 */
#include "formats/capture/board_capture_frame.h"

#include <cstring>

#include "formats/boardjpeg/frame.h"

namespace vntd {
namespace {

// Assembled byte by byte, so neither the alignment of p nor the machine's byte order matters.
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

bool HasCaptureFrameMagic(const void* frame, std::size_t bytes) {
  return frame != nullptr && bytes >= 4 && std::memcmp(frame, kCaptureFrameMagic.data(), 4) == 0;
}

bool ReadBoardCaptureFrame(const void* frame, std::size_t bytes, BoardCaptureFields& fields) {
  // Cleared before the checks, so a refused frame leaves null pointers and zero sizes.
  fields = {};
  if (!HasCaptureFrameMagic(frame, bytes) || bytes < kCaptureFrameHeaderBytes) return false;
  const auto* p = static_cast<const std::uint8_t*>(frame);
  const std::uint32_t size0 = Get32(p + kCaptureFrameSizeOffset), size1 = Get32(p + kCaptureFrameSizeOffset + 4);
  const std::size_t room = bytes - kCaptureFrameHeaderBytes;
  // Compares by subtraction because the sum of two 32-bit sizes can wrap: 0xFFFFFFFF + 2 would
  // come out as 1. The first test keeps room - size0 from going below zero. Bytes left over after
  // field 1 are accepted.
  if (size0 > room || size1 > room - size0) return false;
  fields.data[0] = p + kCaptureFrameHeaderBytes;
  fields.data[1] = fields.data[0] + size0;
  fields.size[0] = size0;
  fields.size[1] = size1;
  return true;
}

std::size_t BoardCaptureFrameBytes(std::uint32_t size0, std::uint32_t size1) {
  // The sum is made in size_t, widened before the sizes are added.
  return kCaptureFrameHeaderBytes + static_cast<std::size_t>(size0) + size1;
}

std::size_t WriteBoardCaptureFrame(void* out, std::size_t capacity, const void* field0, std::uint32_t size0,
                                   const void* field1, std::uint32_t size1, const CaptureFrameHeaderWords& header) {
  const std::size_t total = BoardCaptureFrameBytes(size0, size1);
  // A null field pointer is accepted when its size is 0. All refusals happen here, ahead of the
  // first write.
  if (out == nullptr || total > capacity || (size0 && !field0) || (size1 && !field1)) return 0;
  auto* p = static_cast<std::uint8_t*>(out);
  std::memcpy(p, kCaptureFrameMagic.data(), 4);
  for (int i = 0; i < 3; ++i) Put32(p + 4 + 4 * i, header.words[i]);
  Put32(p + kCaptureFrameSizeOffset, size0);
  Put32(p + kCaptureFrameSizeOffset + 4, size1);
  Put32(p + 24, header.word24);
  if (size0) std::memcpy(p + kCaptureFrameHeaderBytes, field0, size0);
  if (size1) std::memcpy(p + kCaptureFrameHeaderBytes + size0, field1, size1);
  return total;
}

bool CaptureFrameFromVntt(const void* vntt, std::size_t bytes, std::vector<std::uint8_t>& out,
                          const CaptureFrameHeaderWords& header) {
  namespace bj = vnt::boardjpeg;
  // Emptied first, so that each return of false leaves no earlier frame in out.
  out.clear();
  const auto* p = static_cast<const std::uint8_t*>(vntt);
  if (!bj::HasFrameMagic(p, bytes)) return false;
  bj::BoardJpegFrame frame;
  bj::ParseFrame(p, bytes, frame);
  if (frame.RecordRunsPast()) return false;
  const bj::FrameRecord* field[2] = {nullptr, nullptr};
  // Masking off the second-field bit lets both fields match the one kind; the null test keeps the
  // first record of each field and passes over later ones. The pointers refer into frame.records,
  // which must stay unchanged until the copy below.
  for (const bj::FrameRecord& r : frame.records)
    if ((r.tag & ~bj::kSecondField) == VntKindJpegField && field[r.Field()] == nullptr) field[r.Field()] = &r;
  if (field[0] == nullptr || field[1] == nullptr) return false;
  out.resize(BoardCaptureFrameBytes(field[0]->size, field[1]->size));
  WriteBoardCaptureFrame(out.data(), out.size(), field[0]->data, field[0]->size, field[1]->data, field[1]->size,
                         header);
  return true;
}

}  // namespace vntd
