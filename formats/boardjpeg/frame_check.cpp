/*
 * Finds the first fault in a frame and returns it as the end of a sentence about that frame, or an
 * empty string. Fault settles the picture size first, then lets the magic choose between
 * CaptureFault and RecordsFault, which share ColourFault for colour data. The constructor's flags
 * decide which fields are checked. Key fields are decoded into keyLines_, kept from frame to
 * frame, so one object cannot serve two threads at once.
 */
#include "formats/boardjpeg/frame_check.h"

#include <cstring>
#include <new>

#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/colour_field.h"
#include "formats/boardjpeg/frame.h"
#include "formats/capture/board_capture_frame.h"

namespace vnt::boardjpeg {

namespace {

constexpr const char* kFieldNames[2] = {"first", "second"};

std::uint32_t Read32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

// Negative sizes become 0. lines_ is computed from the member height_, so it must stay declared
// after it.
FrameCheck::FrameCheck(bool colour, bool key, long width, long height)
    : colour_(colour), key_(key), width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), lines_(height_ / 2) {}

std::string FrameCheck::SizeFault() const {
  if (!colour_ && !key_) return {};
  const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
  if (!vntd::IsWholeMacroblocks(width_, height_))
    return "its pictures are " + size +
           ", and the board shows board JPEG pictures only in whole macroblocks: width and height multiples of 16";
  // The limit itself passes: a picture of 8192x16384 has fields of 8192x8192, exactly 1 << 26
  // pixels.
  if (static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(lines_) > kMaxFieldPixels)
    return "its pictures are " + size + ", larger than any the board shows";
  return {};
}

std::string FrameCheck::Fault(const std::uint8_t* frame, std::size_t size) {
  // Nothing is decoded, or allocated, for a size no picture of the board has.
  if (std::string why = SizeFault(); !why.empty()) return why;
  if (HasFrameMagic(frame, size)) return RecordsFault(frame, size);
  if (vntd::HasCaptureFrameMagic(frame, size)) return CaptureFault(frame, size);
  return "it is no board frame: it begins neither with VNT1 nor with VNTD";
}

std::string FrameCheck::ColourFault(const std::uint8_t* data, std::size_t size, int field) const {
  const int width = static_cast<int>(width_), lines = static_cast<int>(lines_);
  const auto check = CheckColourField(data, size, width, lines);
  if (check) return {};
  return std::string("its ") + kFieldNames[field] + " field " + check.Text(width, lines);
}

std::string FrameCheck::CaptureFault(const std::uint8_t* frame, std::size_t size) const {
  vntd::BoardCaptureFields fields;
  if (!vntd::ReadBoardCaptureFrame(frame, size, fields)) {
    // The header's length is tested first because the message below reads two size words from the
    // header.
    if (size < vntd::kCaptureFrameHeaderBytes) return "it ends inside its header, after " + Bytes(size);
    return "its fields (" + Bytes(Read32(frame + vntd::kCaptureFrameSizeOffset)) + " and " +
           Bytes(Read32(frame + vntd::kCaptureFrameSizeOffset + 4)) + ") run past its end, after " + Bytes(size);
  }
  if (!colour_) return {};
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

std::string FrameCheck::RecordsFault(const std::uint8_t* frame, std::size_t size) {
  BoardJpegFrame parsed;
  ParseFrame(frame, size, parsed);
  // At least 8 bytes remain at walked here, so the record's size word at walked + 4 can be read.
  if (parsed.RecordRunsPast())
    return "its record at byte " + std::to_string(parsed.walked) + " (" + Bytes(Read32(frame + parsed.walked + 4)) +
           ") runs past its end, after " + Bytes(size);
  // Every record the board would be sent, not only the first of each field.
  for (const FrameRecord& r : parsed.records) {
    // The test looks at each record's own kind, so a repeated field is checked too; kinds other
    // than these two pass unchecked.
    if (r.Kind() == VntKindJpegField && colour_) {
      if (std::string why = ColourFault(r.data, r.size, r.Field()); !why.empty()) return why;
    } else if (r.Kind() == VntKindRleAlpha && key_ && r.size > kAlphaLeadSize) {
      // The condition above leaves at least one byte after the lead, so the subtraction in the
      // decode call cannot wrap. Key records no longer than the lead are passed over.
      const std::string wrong = std::string("its ") + kFieldNames[r.Field()] + " key field does not decode to a " +
                                std::to_string(width_) + "x" + std::to_string(lines_) + " field";
      // A record too short for the field's lines is wrong before any of it is decoded.
      BoardJpegFrame alone;
      // The one record stands for both fields, so FrameCanHold judges it by itself against the
      // picture's full height.
      alone.alpha[0] = alone.alpha[1] = &r;
      if (!FrameCanHold(alone, static_cast<int>(width_), static_cast<int>(height_))) return wrong;
      try {
        // The size is the same for each frame of this object, so later calls reuse the memory; a
        // 720x576 picture takes 720 * 288 = 207360 bytes.
        keyLines_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(lines_));
      } catch (const std::bad_alloc&) {
        return "there is not enough memory to check its key fields";
      }
      if (!DecodeAlphaBody(r.data + kAlphaLeadSize, r.size - kAlphaLeadSize, keyLines_.data(), keyLines_.size()))
        return wrong;
    }
  }
  return {};
}

}  // namespace vnt::boardjpeg
