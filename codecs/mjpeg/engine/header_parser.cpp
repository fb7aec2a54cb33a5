/*
 * Reads the marker segments ahead of a field's scan into FieldParams and finds where the coded
 * data and the following field start. ParseMjpegHeader and FindNextField both run walkSegments,
 * which does the bounds checks and hands each segment's payload to a callback; a false answer ends
 * the walk with 0. What the segment parsers find comes together at SOS, which is accepted only
 * after a frame header and both quantisation tables. FindFieldAfter does not walk segments: it
 * scans the coded data from an offset such as ParseMjpegHeader returns.
 */
#include "codecs/mjpeg/engine/header_parser.h"

#include <cstring>

#include "codecs/mjpeg/engine/annex_k_tables.h"

namespace kvmj {
namespace {

inline unsigned be16(const std::uint8_t* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

bool isStandardTable(int tableClass, int id, const std::uint8_t* bits, const std::uint8_t* values, int count) {
  // Class 0 is DC and 1 is AC; id 0 is luma and 1 chroma. The count is compared first, so the last
  // memcmp never reads past the spec's values.
  const HuffmanSpec* spec = tableClass == 0 ? (id == 0 ? &kTableK3 : &kTableK4) : (id == 0 ? &kTableK5 : &kTableK6);
  return count == spec->count && std::memcmp(bits, spec->bits, 16) == 0 && std::memcmp(values, spec->values, count) == 0;
}

bool parseDht(const std::uint8_t* s, std::size_t length) {
  std::size_t at = 0;
  while (at < length) {
    if (length - at < 17) return false;
    const int tableClass = s[at] >> 4, id = s[at] & 15;
    if (tableClass > 1 || id > 1) return false;
    int count = 0;
    // The 16 length counts add up to the number of values that follow, so a table takes 17 + count
    // bytes and the next one in the same segment starts right after it.
    for (int i = 0; i < 16; ++i) count += s[at + 1 + i];
    if (count > 256 || length - at - 17 < static_cast<std::size_t>(count)) return false;
    if (!isStandardTable(tableClass, id, s + at + 1, s + at + 17, count)) return false;
    at += 17 + static_cast<std::size_t>(count);
  }
  return true;
}

bool parseDqt(const std::uint8_t* s, std::size_t length, FieldParams* p, unsigned* defined) {
  std::size_t at = 0;
  while (at < length) {
    const int precision = s[at] >> 4, number = s[at] & 15;
    if (precision != 0 || number > 3 || length - at < 65) return false;
    // Entries keep the segment's zig-zag order. The largest, 255 x 8 = 2040, fits 16 bits.
    for (int k = 0; k < 64; ++k) p->quant[64 * number + k] = static_cast<std::int16_t>(s[at + 1 + k] * 8);
    *defined |= 1u << number;
    p->tableCount = static_cast<std::uint8_t>(number + 1);
    at += 65;
  }
  return true;
}

bool parseSof0(const std::uint8_t* s, std::size_t length, FieldParams* p) {
  if (length < 6 || s[0] != 8) return false;
  const int components = s[5];
  if (components != 3 || length < 6 + 3u * components) return false;
  // Size and sampling are stored before the components are checked, so a refused header can leave
  // p partly filled.
  p->height = static_cast<std::int32_t>(be16(s + 1));
  p->width = static_cast<std::int32_t>(be16(s + 3));
  std::memset(p->sampling, 0, sizeof p->sampling);
  for (int c = 0; c < components; ++c) {
    const std::uint8_t* e = s + 6 + 3 * c;
    if (e[0] != c + 1) return false;
    // Luma blocks are dequantised with table 0 and chroma with table 1.
    if (e[2] != (c == 0 ? 0 : 1)) return false;
    // The high four bits are the horizontal factor and the low four the vertical: 0x21 gives 2 and
    // 1, two luma blocks per MCU.
    p->sampling[2 * c] = static_cast<std::uint8_t>(e[1] >> 4);
    p->sampling[2 * c + 1] = static_cast<std::uint8_t>(e[1] & 15);
  }
  return true;
}

bool parseSos(const std::uint8_t* s, std::size_t length) {
  // Three components, 1 on DC and AC tables 0, 2 and 3 on tables 1, then the full spectral range 0
  // to 63 with no successive approximation.
  static const std::uint8_t kScan[10] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  return length == 10 && std::memcmp(s, kScan, 10) == 0;
}

// Calls visit(marker, segment data, data length, marker offset) for every
// segment from just after SOI; stops at SOS (returning the offset after it),
// when visit answers false, or on damage (returning 0).
template <typename Visit>
std::size_t walkSegments(const std::uint8_t* field, std::size_t available, Visit visit) {
  const std::size_t limit = available < kHeaderSearchLimit ? available : kHeaderSearchLimit;
  if (limit < 4 || field[0] != 0xFF || field[1] != 0xD8) return 0;
  std::size_t at = 2;
  while (at + 4 <= limit) {
    if (field[at] != 0xFF) return 0;
    const std::uint8_t marker = field[at + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    // These markers carry no length field, so the two bytes after them could not be used to step
    // on.
    if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0x00)
      return 0;  // no frame header or scan may follow these here
    // The length counts its own two bytes but not the marker: a 67 at offset 2 means 65 bytes of
    // data and the next marker at 71.
    const std::size_t length = be16(field + at + 2);
    if (length < 2 || at + 2 + length > limit) return 0;
    if (!visit(marker, field + at + 4, length - 2, at)) return 0;
    at += 2 + length;
    if (marker == 0xDA) return at;
  }
  return 0;
}

}  // namespace

std::size_t ParseMjpegHeader(const std::uint8_t* field, std::size_t available, FieldParams* p) {
  unsigned defined = 0;
  bool haveFrame = false;
  p->tableCount = 0;
  const std::size_t data = walkSegments(field, available, [&](std::uint8_t marker, const std::uint8_t* s,
                                                              std::size_t length, std::size_t) {
    switch (marker) {
      case 0xC0: return haveFrame = parseSof0(s, length, p);
      case 0xC4: return parseDht(s, length);
      case 0xDB: return parseDqt(s, length, p, &defined);
      case 0xDD: return length == 2 && be16(s) == 0;  // restart markers are not supported
      // Bits 0 and 1 make 3, so exactly tables 0 and 1 must have been defined; a further table 2
      // would make it 7 and be refused.
      case 0xDA: return haveFrame && defined == 3 && p->tableCount == 2 && parseSos(s, length);
      default:
        // Other frame types (extended, progressive, lossless, arithmetic) are not decoded.
        return !(marker >= 0xC1 && marker <= 0xCF && marker != 0xC8);
    }
  });
  return data;
}

std::size_t FindNextField(const std::uint8_t* frame, std::size_t available) {
  std::size_t next = 0;
  walkSegments(frame, available, [&](std::uint8_t marker, const std::uint8_t* s, std::size_t length, std::size_t) {
    // The offset is a big-endian 32-bit number in payload bytes 16 to 19, hence the minimum of 20.
    // Answering false only ends the walk early; its result is not used here.
    if (marker == 0xE1 && length >= 20 && std::memcmp(s + 4, "mjpg", 4) == 0) {
      next = (static_cast<std::size_t>(be16(s + 16)) << 16) | be16(s + 18);
      return false;
    }
    return true;
  });
  return next;
}

std::size_t FindFieldAfter(const std::uint8_t* frame, std::size_t available, std::size_t data) {
  for (std::size_t at = data; at + 1 < available; ++at) {
    // The search leaves out the last byte, so the byte after a found 0xFF can always be read.
    const void* ff = std::memchr(frame + at, 0xFF, available - 1 - at);
    if (!ff) return 0;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - frame);
    const std::uint8_t next = frame[at + 1];
    // Stuffed zeros and restart markers belong to the coded data. After a fill 0xFF the search
    // resumes on the second 0xFF, which may itself begin the marker.
    if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) continue;
    if (next != 0xD9) return 0;
    // Past the EOI: the next SOI, allowing some padding.
    const std::size_t from = at + 2, to = available < from + 4096 ? available : from + 4096;
    for (std::size_t s = from; s + 1 < to; ++s)
      if (frame[s] == 0xFF && frame[s + 1] == 0xD8) return s;
    return 0;
  }
  return 0;
}

}  // namespace kvmj
