/*
 * Reads and writes whole frames: the magic, then records of an 8-byte header (tag, payload size)
 * and the payload. ParseFrame walks the records and picks one per field for colour and for alpha,
 * and the decode functions work from those picks. FrameCanHold is a cheap size test that can be
 * made between the two. EncodeFrame builds the same layout, writing each header first and filling
 * in its size once the payload is coded. In picture buffers the second field follows the first
 * whole; the lines are not interleaved.
 */
#include "frame.h"

#include <algorithm>
#include <cstring>

#include "alpha_field.h"
#include "colour_field.h"

namespace vnt::boardjpeg {

namespace {

// Copies the word in the machine's byte order, at any alignment; the four bytes must already exist
// in `out`.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

// The size word stays 0 until the caller patches it at offset 4 of the header.
void AddRecordHeader(std::vector<std::uint8_t>& out, std::uint32_t tag) {
  const std::size_t at = out.size();
  out.resize(at + 8);
  PutWord(out, at, tag);
}

}  // namespace

bool HasFrameMagic(const std::uint8_t* data, std::size_t size) {
  return data != nullptr && size >= 4 && std::memcmp(data, kFrameMagic, 4) == 0;
}

// Looks at the header alone, never the payload, and moves at_ past both when the record fits. When
// it does not, at_ stays at that header and the walk is stopped.
bool RecordWalk::Take(const std::uint8_t* header, FrameRecord& record) {
  if (!More()) return false;
  record = {};
  std::memcpy(&record.tag, header, 4);
  std::memcpy(&record.size, header + 4, 4);
  // Comparing with what is left avoids an addition that could overflow: with 100 bytes and at_ at
  // 60, a payload may take up to 32.
  if (record.size > size_ - at_ - 8) {
    stopped_ = true;
    return false;
  }
  at_ += 8 + static_cast<std::size_t>(record.size);
  return true;
}

bool RecordWalk::Next(const std::uint8_t* frame, FrameRecord& record) {
  // Take advances at_, so the record's start is kept for the data pointer.
  const std::size_t at = at_;
  if (!More() || !Take(frame + at, record)) return false;
  record.data = frame + at + 8;
  return true;
}

// The records point into `data`, which therefore has to outlive `out`.
bool ParseFrame(const std::uint8_t* data, std::size_t size, BoardJpegFrame& out) {
  out.records.clear();
  out.colour[0] = out.colour[1] = out.alpha[0] = out.alpha[1] = nullptr;
  out.size = size;
  out.walked = 0;
  if (!HasFrameMagic(data, size)) return false;
  RecordWalk walk(size);
  for (FrameRecord r; walk.Next(data, r);) out.records.push_back(r);
  out.walked = walk.At();
  // The picks are addresses of vector elements, so they are taken after the last push_back, which
  // could have moved them. Empty records stay listed but are not picked, and of duplicates the
  // first wins.
  for (const FrameRecord& r : out.records) {
    if (r.size == 0) continue;
    if (r.Kind() == VntKindJpegField && !out.colour[r.Field()]) out.colour[r.Field()] = &r;
    if (r.Kind() == VntKindRleAlpha && !out.alpha[r.Field()]) out.alpha[r.Field()] = &r;
  }
  // A field without a record borrows the other's, so afterwards both slots are set or both are
  // null.
  for (const FrameRecord** pair : {out.colour, out.alpha}) {
    if (!pair[0]) pair[0] = pair[1];
    if (!pair[1]) pair[1] = pair[0];
  }
  return out.Valid();
}

bool FrameCanHold(const BoardJpegFrame& frame, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // A field has half the height and an MCU 8 lines, hence height / 16: 720x576 gives 45 * 36 =
  // 1620 MCUs, so at least 4050 bytes must follow the colour header.
  const std::uint64_t mcus = std::uint64_t(width / 16) * std::uint64_t(height / 16);
  const std::uint64_t unitsPerLine = (std::uint64_t(width) + 4091) / 4092;
  for (int f = 0; f < 2; ++f) {
    const FrameRecord* c = frame.colour[f];
    // The size test comes first because the unsigned subtraction would wrap for a shorter record.
    if (c && (c->size < kColourHeaderSize || std::uint64_t(c->size - kColourHeaderSize) * 8 < 20 * mcus)) return false;
    const FrameRecord* a = frame.alpha[f];
    if (a && (a->size < kAlphaLeadSize + 8 || a->size - kAlphaLeadSize - 8 < 4 * unitsPerLine * std::uint64_t(height / 2)))
      return false;
  }
  return true;
}

bool EncodeFrame(const PictureView& picture, int quality, std::vector<std::uint8_t>& out) {
  const int w = picture.width & ~15, h = picture.height & ~15;
  const std::size_t fieldBytes = static_cast<std::size_t>(picture.width) * picture.height;  // a YCrCb field
  out.assign(kFrameMagic, kFrameMagic + 4);
  if (picture.ycrcb) {
    // This budget is shared by both colour records, headers included; what the first uses is taken
    // off before the second. Alpha is not counted in it.
    std::size_t room = 4 * static_cast<std::size_t>(w) * h;
    for (int f = 0; f < 2; ++f) {
      if (room < 8) return false;
      const std::size_t at = out.size();
      AddRecordHeader(out, std::uint32_t{VntKindJpegField} | (f ? kSecondField : 0));
      const FieldView field{const_cast<std::uint8_t*>(picture.ycrcb) + f * fieldBytes,
                            2 * static_cast<std::ptrdiff_t>(picture.width), w, h / 2};
      // First as much room as the field's samples take: a record rarely
      // outgrows them, and growing the vector clears all the room it gets.
      // Only a record that does not fit them is coded again in all the room.
      const std::size_t samples = 8 + kColourHeaderSize + static_cast<std::size_t>(w) * h;
      std::size_t size = 0;
      for (const std::size_t r : {std::min(samples, room), room}) {
        out.resize(at + r);
        size = EncodeColourField(field, quality, out.data() + at + 8, r - 8);
        // When the first try already had all the room, a second would only repeat it.
        if (size != 0 || r == room) break;
      }
      if (size == 0) return false;
      PutWord(out, at + 4, static_cast<std::uint32_t>(size));
      out.resize(at + 8 + size);
      room -= 8 + size;
    }
  }
  if (picture.alpha) {
    for (int f = 0; f < 2; ++f) {
      const std::size_t at = out.size();
      AddRecordHeader(out, std::uint32_t{VntKindRleAlpha} | (f ? kSecondField : 0));
      // Appends its payload to `out`, so the size is read off the vector's growth. Alpha has one
      // byte per pixel, half of a YCrCb field.
      EncodeAlphaField(picture.alpha + f * (fieldBytes / 2), picture.width, w, h / 2, out);
      PutWord(out, at + 4, static_cast<std::uint32_t>(out.size() - at - 8));
    }
  }
  return true;
}

bool DecodeFrameColour(const BoardJpegFrame& frame, std::uint8_t* ycrcb, int width, int height) {
  if (!frame.HasColour()) return false;
  const std::size_t fieldBytes = static_cast<std::size_t>(width) * height;
  const FieldView f1{ycrcb, 2 * static_cast<std::ptrdiff_t>(width), width, height / 2};
  DecodeColourField(frame.colour[0]->data, frame.colour[0]->size, f1);
  // Equal pointers mean ParseFrame lent one record to both fields, so the decoded lines are copied
  // instead of decoded twice.
  if (frame.colour[1] == frame.colour[0]) {
    std::memcpy(ycrcb + fieldBytes, ycrcb, fieldBytes);  // one record serves both fields
  } else {
    const FieldView f2{ycrcb + fieldBytes, f1.stride, width, height / 2};
    DecodeColourField(frame.colour[1]->data, frame.colour[1]->size, f2);
  }
  return true;
}

bool DecodeFrameAlpha(const BoardJpegFrame& frame, std::uint8_t* alpha, int width, int height) {
  if (!frame.HasAlpha()) return false;
  const std::size_t fieldBytes = static_cast<std::size_t>(width) * height / 2;
  // If the second field fails, the first has already been written to `alpha`.
  for (int f = 0; f < 2; ++f)
    if (!DecodeAlphaField(frame.alpha[f]->data, frame.alpha[f]->size, alpha + f * fieldBytes, fieldBytes))
      return false;
  return true;
}

}  // namespace vnt::boardjpeg
