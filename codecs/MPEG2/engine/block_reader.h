// Decoding of one intra block's codes (dct_dc_size, the DC differential and
// the coefficient codes up to end of block) with one table look-up per code.
// Inline, so the stream reader's macroblock loop keeps the bit reader in
// registers across its blocks.
#pragma once

#include <cstdint>

#include "codecs/MPEG2/engine/bit_reader.h"

namespace kvif {

// One coefficient code, packed in one word so a look-up is one load: bits to
// consume (code and sign) in bits 0-7, the run + 1 in bits 8-15, the level in
// bits 16-31. Patterns that are no code consume nothing and carry kNoCode; end
// of block carries kEob. Both are past any run, so one test of the position
// catches them with a block overrun.
using AcEntry = std::uint32_t;
inline constexpr std::uint8_t kEob = 255;
inline constexpr std::uint8_t kNoCode = 200;
constexpr AcEntry MakeAcEntry(int length, int run1, int level) {
  return static_cast<std::uint32_t>(length) | (static_cast<std::uint32_t>(run1) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(level)) << 16);
}

// First table: codes not beginning with five zeros, by the next 9 bits.
// Second: codes beginning with six zeros but not ten, by the 9 bits after six.
// Third: codes beginning with ten zeros, by the 7 bits after ten.
// (Five zeros and a one is the escape.)
struct AcTables {
  AcEntry first[512];
  AcEntry second[512];
  AcEntry third[128];
};

struct DcEntry {
  std::uint8_t size;
  std::uint8_t length;
};

struct BlockTables {
  AcTables ac[2];           // by intra_vlc_format
  DcEntry luma[512];        // by the next 9 bits
  DcEntry chroma[1024];     // by the next 10 bits
};

// Built on first use, shared by every reader.
const BlockTables& GetBlockTables();

// What the blocks of a macroblock share.
struct BlockCoding {
  const AcTables* ac;
  const std::uint8_t* place;  // scan position -> where the level is stored
  int dcPrecision;            // intra_dc_precision, 0..3
  std::uint8_t lastFlag;      // ORed into *last (kBlockInRasterOrder or 0)
};

// Reads one block into `block` (zeroed by the caller) and updates the
// component's DC predictor. False for damage: a DC outside its range, a
// pattern that is no code, an escape with level 0 or -2048, or a run past the
// block's end. *last gets the scan position reached (not on a bad DC).
[[gnu::always_inline]] inline bool ReadIntraBlockCodes(BitReader& bits, const BlockTables& t, const BlockCoding& c, bool chroma,
                                                     std::int16_t* predictor, std::int16_t* block, std::uint8_t* last) {
  // At least 33 bits are cached after a peek: the longest size code and its
  // 11 differential bits take 21.
  const std::uint32_t head = bits.Peek(32);
  const DcEntry dc = chroma ? t.chroma[head >> 22] : t.luma[head >> 23];
  int diff = 0;
  if (dc.size) {
    const int v = static_cast<int>((head << dc.length) >> (32 - dc.size));
    diff = v < (1 << (dc.size - 1)) ? v - ((1 << dc.size) - 1) : v;
  }
  bits.Consume(dc.length + dc.size);
  const int value = *predictor + diff;
  if (value < 0 || value >= (256 << c.dcPrecision)) return false;
  *predictor = static_cast<std::int16_t>(value);
  block[0] = static_cast<std::int16_t>(value << (3 - c.dcPrecision));

  const AcTables& ac = *c.ac;
  const std::uint8_t* place = c.place;
  int pos = 0;
  for (;;) {
    const std::uint32_t b = bits.Peek(32);
    AcEntry e;
    if (b >= 0x08000000u) [[likely]] {
      e = ac.first[b >> 23];
    } else if (b < 0x00400000u) {
      e = ac.third[(b >> 15) & 127];
    } else if (b < 0x04000000u) {
      e = ac.second[(b >> 17) & 511];
    } else {
      // Escape: run in 6 bits, level in 12-bit two's complement.
      const int run = static_cast<int>((b >> 20) & 63);
      int level = static_cast<int>((b >> 8) & 0xFFF);
      bits.Consume(24);
      if (level >= 2048) level -= 4096;
      pos += run + 1;
      if (level == 0 || level == -2048 || pos > 63) {
        *last = static_cast<std::uint8_t>(pos | c.lastFlag);
        return false;
      }
      block[place[pos]] = static_cast<std::int16_t>(level);
      continue;
    }
    bits.Consume(static_cast<int>(e & 0xFF));
    const int run1 = static_cast<int>((e >> 8) & 0xFF);
    pos += run1;
    if (pos > 63) [[unlikely]] {
      bool ok = false;
      if (run1 == kEob) {
        pos -= kEob;
        ok = true;
      } else if (run1 == kNoCode) {
        pos -= kNoCode;
      }
      *last = static_cast<std::uint8_t>(pos | c.lastFlag);
      return ok;
    }
    block[place[pos]] = static_cast<std::int16_t>(e >> 16);
  }
}

[[gnu::always_inline]] inline bool ReadIntraBlock(BitReader& bits, const BlockTables& t, const BlockCoding& c,
                                                 bool chroma, std::int16_t* predictor, std::int16_t* block,
                                                 std::uint8_t* last) {
  // A local copy keeps the reader's state in registers through the loop.
  BitReader local = bits;
  const bool ok = ReadIntraBlockCodes(local, t, c, chroma, predictor, block, last);
  bits = local;
  return ok;
}

}  // namespace kvif
