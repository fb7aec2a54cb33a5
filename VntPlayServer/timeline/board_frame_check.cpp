/*
 * Judges one movie frame from its bytes and answers with a sentence naming the first thing wrong,
 * or an empty string. The first four bytes choose the path: a walk over tagged records, or the two
 * fields of a capture frame. Both paths hand colour data to ColourFault, which expects a field of
 * half the picture's lines. The kinds given at construction decide which data is decoded, while
 * SizeFault judges the picture size without any frame.
 */
#include "VntPlayServer/timeline/board_frame_check.h"

#include <cstring>

#include "VntPlayServer/include/VntPlayServer.h"
#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/colour_field.h"
#include "formats/boardjpeg/frame.h"
#include "formats/capture/board_capture_frame.h"

namespace vnt::timeline {

namespace {

constexpr const char* kFieldNames[2] = {"first", "second"};

// A record may start at any byte offset, so the value is copied out rather than read through a
// cast pointer.
std::uint32_t Read32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

// A negative size becomes 0, so the later casts to size_t cannot turn it into a huge buffer.
// lines_ relies on height_ being declared before it.
BoardFrameCheck::BoardFrameCheck(LONG kinds, LONG width, LONG height)
    : kinds_(kinds),
      width_(width > 0 ? static_cast<int>(width) : 0),
      height_(height > 0 ? static_cast<int>(height) : 0),
      lines_(height_ / 2) {}

std::string BoardFrameCheck::SizeFault() const {
  if (!(kinds_ & (VntPlayJPEG | VntPlayRLEAlpha))) return {};
  if (vntd::IsWholeMacroblocks(width_, height_)) return {};
  return "its pictures are " + std::to_string(width_) + "x" + std::to_string(height_) +
         ", and the board shows board JPEG pictures only in whole macroblocks: width and height multiples of 16";
}

std::string BoardFrameCheck::Fault(const std::uint8_t* frame, std::uint32_t size) {
  if (size >= 4 && std::memcmp(frame, vnt::boardjpeg::kFrameMagic, 4) == 0) return RecordsFault(frame, size);
  if (vntd::HasCaptureFrameMagic(frame, size)) return CaptureFault(frame, size);
  return "it is no board frame: it begins neither with VNT1 nor with VNTD";
}

std::string BoardFrameCheck::ColourFault(const std::uint8_t* data, std::uint32_t size, int field) const {
  const auto check = vnt::boardjpeg::CheckColourField(data, size, width_, lines_);
  if (check) return {};
  return std::string("its ") + kFieldNames[field] + " field " + check.Text(width_, lines_);
}

std::string BoardFrameCheck::CaptureFault(const std::uint8_t* frame, std::uint32_t size) const {
  vntd::BoardCaptureFields fields;
  if (!vntd::ReadBoardCaptureFrame(frame, size, fields)) {
    // The message below reads both field sizes out of the header, so a frame too short to have one
    // must leave here.
    if (size < vntd::kCaptureFrameHeaderBytes) return "it ends inside its header, after " + Bytes(size);
    return "its fields (" + Bytes(Read32(frame + vntd::kCaptureFrameSizeOffset)) + " and " +
           Bytes(Read32(frame + vntd::kCaptureFrameSizeOffset + 4)) + ") run past its end, after " + Bytes(size);
  }
  if (!(kinds_ & VntPlayJPEG)) return {};
  // The board shows a capture frame as the two fields of its picture; a
  // capture of one field alone cannot be shown as one.
  for (int f = 0; f < 2; ++f)
    if (fields.size[f] == 0)
      return std::string("it holds no ") + kFieldNames[f] + " field: a " + std::to_string(width_) + "x" +
             std::to_string(height_) + " picture needs both";
  for (int f = 0; f < 2; ++f)
    if (std::string why = ColourFault(fields.data[f], fields.size[f], f); !why.empty()) return why;
  return {};
}

std::string BoardFrameCheck::RecordsFault(const std::uint8_t* frame, std::uint32_t size) {
  using vnt::boardjpeg::kAlphaLeadSize;
  // Starts behind the magic. The length test below keeps `at` from passing `size`, so the unsigned
  // subtraction cannot wrap. With size 100 and at 4, a length of 88 just fits and ends the walk at
  // 100; 89 is reported. Fewer than 8 bytes left over end the walk without a fault.
  for (std::uint64_t at = 4; size - at >= 8;) {
    const std::uint32_t tag = Read32(frame + at), length = Read32(frame + at + 4);
    const std::uint8_t* data = frame + at + 8;
    if (length > size - at - 8)
      return "its record at byte " + std::to_string(at) + " (" + Bytes(length) + ") runs past its end, after " +
             Bytes(size);
    at += 8ull + length;
    const LONG kind = static_cast<LONG>(tag & vnt::boardjpeg::kKindMask);
    // The tag is unsigned, so its top bit gives 0 or 1, the range kFieldNames can be indexed with.
    const int field = static_cast<int>(tag >> 31);
    if (kind == VntKindJpegField && (kinds_ & VntPlayJPEG)) {
      if (std::string why = ColourFault(data, length, field); !why.empty()) return why;
    } else if (kind == VntKindRleAlpha && (kinds_ & VntPlayRLEAlpha) && length > kAlphaLeadSize) {
      // One byte per pixel of a field: 720x576 gives 720 * 288 = 207360. The buffer is a member so
      // that later key records can reuse its memory.
      key_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(lines_));
      if (!vnt::boardjpeg::DecodeAlphaBody(data + kAlphaLeadSize, length - kAlphaLeadSize, key_.data(), key_.size()))
        return std::string("its ") + kFieldNames[field] + " key field does not decode to a " +
               std::to_string(width_) + "x" + std::to_string(lines_) + " field";
    }
  }
  return {};
}

}  // namespace vnt::timeline
