// A board colour field (the board's, and vntd's, which keeps the same record)
// as the baseline JPEG it is in another wrapping: the record's two quantiser
// tables as DQT, a 4:2:2 SOF0 and SOS, and the entropy words turned into bytes
// (high byte first) with JPEG's byte stuffing. No DHT: the field is coded with
// the Annex K tables, which libjpeg-turbo and ffmpeg supply themselves when a
// stream names none. So they can decode the very coefficients our decoders
// read, in floating point or with their own DCTs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/boardjpeg/colour_field.h"

namespace vantor::bench {

inline void AppendJpegMarker(std::vector<std::uint8_t>& j, std::uint8_t marker, const std::vector<std::uint8_t>& body) {
  const std::size_t length = body.size() + 2;
  j.insert(j.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  j.insert(j.end(), body.begin(), body.end());
}

// The JPEG of one colour record (`size` bytes at `record`) of a field of
// `width` x `lines`; empty when the record cannot hold its tables or a
// quantiser value does not fit baseline JPEG's 8 bits.
inline std::vector<std::uint8_t> BoardFieldAsJpeg(const std::uint8_t* record, std::size_t size, int width, int lines) {
  std::vector<std::uint8_t> j;
  if (size < vnt::boardjpeg::kColourHeaderSize) return j;
  j.reserve(2 * size + 1024);
  j.insert(j.end(), {0xFF, 0xD8});
  std::vector<std::uint8_t> dqt;
  for (int t = 0; t < 2; ++t) {
    dqt.push_back(static_cast<std::uint8_t>(t));
    // Zigzag order, as both hold them; the record's 16-bit entries must fit 8 bits.
    for (int k = 0; k < 64; ++k) {
      if (record[130 * t + 3 + 2 * k] != 0) return {};
      dqt.push_back(record[130 * t + 2 + 2 * k]);
    }
  }
  AppendJpegMarker(j, 0xDB, dqt);
  AppendJpegMarker(j, 0xC0,
                   {8, static_cast<std::uint8_t>(lines >> 8), static_cast<std::uint8_t>(lines),
                    static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 3, 1, 0x21, 0, 2, 0x11, 1, 3,
                    0x11, 1});
  AppendJpegMarker(j, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  for (std::size_t i = vnt::boardjpeg::kColourHeaderSize; i + 1 < size; i += 2)
    for (std::uint8_t b : {record[i + 1], record[i]}) {  // each little-endian word's high byte first
      j.push_back(b);
      if (b == 0xFF) j.push_back(0x00);
    }
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

}  // namespace vantor::bench
