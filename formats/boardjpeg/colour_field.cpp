#include "colour_field.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>

#include "annex_k_tables.h"
#include "colour_kernels.h"
#include "huffman.h"
#include "quantiser.h"
#include "word_bits.h"

namespace vnt::boardjpeg {

namespace {

// The number of bits of |v| (JPEG's size class).
inline int SizeOf(int v) { return std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)); }

// The low `size` bits of a value as JPEG writes it (v - 1 when negative).
inline std::uint32_t ValueBits(int v, int size) {
  return static_cast<std::uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1u);
}

// One block's quantised values (zigzag order; bit k of `nonzero` set where
// position k is not 0).
void EncodeBlock(WordBitWriter& w, const std::int16_t zz[64], std::uint64_t nonzero, int& predictor,
                 const HuffmanEncoder& dc, const HuffmanEncoder& ac) {
  // Baseline ranges: DC differences up to 11 bits, AC values up to 10 bits.
  const int diff = std::clamp(zz[0] - predictor, -2047, 2047);
  predictor += diff;
  const int dcSize = SizeOf(diff);
  w.Put((static_cast<std::uint32_t>(dc.code[dcSize]) << dcSize) | ValueBits(diff, dcSize), dc.length[dcSize] + dcSize);
  // The non-zero AC values one after the other, each after the run of zeros before it.
  std::uint64_t rest = nonzero >> 1;
  int k = 1;
  while (rest != 0) {
    int run = std::countr_zero(rest);
    rest >>= run;
    rest >>= 1;
    k += run;
    for (; run >= 16; run -= 16) w.Put(ac.code[0xF0], ac.length[0xF0]);
    const int v = std::clamp<int>(zz[k], -1023, 1023);
    const int size = SizeOf(v);
    const int symbol = (run << 4) | size;
    w.Put((static_cast<std::uint32_t>(ac.code[symbol]) << size) | ValueBits(v, size), ac.length[symbol] + size);
    ++k;
  }
  if (k <= 63) w.Put(ac.code[0x00], ac.length[0x00]);  // zeros up to position 63
}

// The entropy words as WordBitReader reads them (past the data the stream
// reads as 1-bits), refilled two words at a time and only when fewer than 32
// bits are left: enough for any code and the value bits after it.
class FieldBitReader {
 public:
  FieldBitReader(const std::uint8_t* data, std::size_t size) : data_(data), words_(size / 2) {}
  // Before each code: at least 32 bits in hand.
  void Refill() {
    if (count_ >= 32) return;
    fed_ += 32;
    std::uint32_t pair;
    if (words_ - next_ >= 2) {
      const std::uint8_t* p = data_ + 2 * next_;
      pair = (static_cast<std::uint32_t>(p[1]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
             (static_cast<std::uint32_t>(p[3]) << 8) | p[2];
      next_ += 2;
    } else {
      pair = 0xFFFFFFFFu;
      if (next_ < words_) {
        pair = (static_cast<std::uint32_t>(data_[2 * next_ + 1]) << 24) | (static_cast<std::uint32_t>(data_[2 * next_]) << 16) |
               0xFFFFu;
        ++next_;
      }
    }
    acc_ |= static_cast<std::uint64_t>(pair) << (32 - count_);
    count_ += 32;
  }
  // The next n bits (1 to 16) without taking them.
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(acc_ >> (64 - n)); }
  void Skip(int n) {
    acc_ <<= n;
    count_ -= n;
  }
  std::uint32_t Take(int n) {
    if (n == 0) return 0;
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // The bits of the data, and those taken so far (more once the reading ran past them).
  std::uint64_t Bits() const { return static_cast<std::uint64_t>(words_) * 16; }
  std::uint64_t Taken() const { return fed_ - static_cast<std::uint64_t>(count_); }

 private:
  const std::uint8_t* data_;
  std::size_t words_;
  std::size_t next_ = 0;
  std::uint64_t fed_ = 0;  // bits put into the accumulator, the 1-bits past the data's end among them
  std::uint64_t acc_ = 0;  // the bits in hand, the next one in bit 63
  int count_ = 0;
};

inline int DecodeSymbol(FieldBitReader& r, const HuffmanDecoder& d) {
  r.Refill();
  const std::uint32_t look = r.Peek(8);
  if (d.lookLength[look]) {
    r.Skip(d.lookLength[look]);
    return d.lookSymbol[look];
  }
  for (int len = 9; len <= 16; ++len) {
    const std::int32_t code = static_cast<std::int32_t>(r.Peek(len));
    if (code <= d.maxCode[len]) {
      const int index = code + d.valueOffset[len];
      if (index < 0 || index >= d.count) return -1;
      r.Skip(len);
      return d.values[index];
    }
  }
  return -1;
}

int Extend(std::uint32_t bits, int size) {
  if (size == 0) return 0;
  const int v = static_cast<int>(bits);
  return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// The largest dequantised DC a block of 8-bit samples has (eight times the
// largest sample difference from 128), with room for rounding: a predictor
// beyond twice it has been walked off by damaged data.
constexpr long long kDcLimit = 2 * 1024;

// Fills block i of `mcu` (natural order, dequantised) with the coefficients
// it codes. A damaged code ends the block; false then (a code no table
// holds, a run past the block's end, a DC no picture has).
bool DecodeBlock(FieldBitReader& r, DequantisedMcu& mcu, int i, const std::uint16_t quant[64], int& predictor,
                 const HuffmanDecoder& dc, const HuffmanDecoder& ac) {
  std::int16_t* block = mcu.block[i];  // cleared by the inverse of the MCU before
  mcu.acSeen[i] = false;
  mcu.largest[i] = 0;
  const int dcSize = DecodeSymbol(r, dc);
  if (dcSize < 0 || dcSize > 11) return false;
  // Damaged data may walk the predictor anywhere: keep it, and the
  // coefficients, in the range the transform is built for.
  predictor = std::clamp(predictor + Extend(r.Take(dcSize), dcSize), -65536, 65536);
  const long long dcValue = static_cast<long long>(predictor) * quant[0];
  bool whole = dcValue >= -kDcLimit && dcValue <= kDcLimit;
  const int first = static_cast<int>(std::clamp<long long>(dcValue, -4096, 4095));
  block[0] = static_cast<std::int16_t>(first);
  int largest = first < 0 ? -first : first;
  for (int k = 1; k < 64;) {
    const int symbol = DecodeSymbol(r, ac);
    if (symbol < 0) {
      whole = false;
      break;
    }
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
      if (run == 15) {
        k += 16;
        // Sixteen zeros are only coded before a value of the block.
        if (k > 63) whole = false;
        continue;
      }
      break;  // EOB
    }
    k += run;
    if (k > 63) {
      whole = false;
      break;
    }
    const int n = kZigzag[k];
    const int v = std::clamp(Extend(r.Take(size), size) * quant[n], -4096, 4095);
    block[n] = static_cast<std::int16_t>(v);
    largest = std::max(largest, v < 0 ? -v : v);
    mcu.acSeen[i] = true;
    ++k;
  }
  mcu.largest[i] = largest;
  return whole;
}

// Whether the data's bits not yet taken are all 1-bits (none left counts);
// takes them.
bool OnlyFillLeft(FieldBitReader& r) {
  if (r.Taken() >= r.Bits()) return true;
  for (std::uint64_t rest = r.Bits() - r.Taken(); rest > 0;) {
    const int n = static_cast<int>(std::min<std::uint64_t>(rest, 16));
    r.Refill();
    if (r.Take(n) != (1u << n) - 1u) return false;
    rest -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// The two quantiser tables of a record's header, in natural order.
void ReadQuantisers(const std::uint8_t* record, std::uint16_t quant[2][64]) {
  const std::uint8_t* p = record;
  for (int t = 0; t < 2; ++t) {
    p += 2;  // the table number is not checked
    for (int k = 0; k < 64; ++k, p += 2) quant[t][kZigzag[k]] = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
}

}  // namespace

std::size_t EncodeColourFieldWith(const ColourKernels& kernels, const FieldView& field, int quality, std::uint8_t* out,
                                  std::size_t room) {
  if (room < kColourHeaderSize) return 0;
  std::uint16_t quant[2][64];
  QuantiserTables(quality, quant[0], quant[1]);
  CoderQuantiser coderQuant[2];
  MakeCoderQuantiser(quant[0], coderQuant[0]);
  MakeCoderQuantiser(quant[1], coderQuant[1]);
  std::uint8_t* p = out;
  for (int t = 0; t < 2; ++t) {
    p[0] = static_cast<std::uint8_t>(t);
    p[1] = 0;
    p += 2;
    for (int k = 0; k < 64; ++k, p += 2) {
      const std::uint16_t v = quant[t][kZigzag[k]];
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  const BoardTables& tables = Tables();
  WordBitWriter w(out + kColourHeaderSize, room - kColourHeaderSize);
  int pred[3] = {0, 0, 0};
  const int mcusX = field.width / 16, mcusY = field.lines / 8;
  QuantisedMcu mcu;
  for (int my = 0; my < mcusY; ++my) {
    for (int mx = 0; mx < mcusX; ++mx) {
      kernels.transformQuantise(field.data + my * 8 * field.stride + mx * 32, field.stride, coderQuant[0], coderQuant[1],
                                mcu);
      EncodeBlock(w, mcu.zz[0], mcu.nonzero[0], pred[0], tables.dcEnc[0], tables.acEnc[0]);
      EncodeBlock(w, mcu.zz[1], mcu.nonzero[1], pred[0], tables.dcEnc[0], tables.acEnc[0]);
      EncodeBlock(w, mcu.zz[2], mcu.nonzero[2], pred[1], tables.dcEnc[1], tables.acEnc[1]);
      EncodeBlock(w, mcu.zz[3], mcu.nonzero[3], pred[2], tables.dcEnc[1], tables.acEnc[1]);
      if (w.Overflowed()) return 0;
    }
  }
  w.Finish();
  if (w.Overflowed()) return 0;
  return kColourHeaderSize + w.Size();
}

bool DecodeColourFieldWith(const ColourKernels& kernels, const std::uint8_t* record, std::size_t size,
                           const FieldView& field) {
  if (size < kColourHeaderSize) return false;
  std::uint16_t quant[2][64];
  ReadQuantisers(record, quant);
  const BoardTables& tables = Tables();
  FieldBitReader r(record + kColourHeaderSize, size - kColourHeaderSize);
  int pred[3] = {0, 0, 0};
  const int mcusX = field.width / 16, mcusY = field.lines / 8;
  DequantisedMcu mcu{};
  for (int my = 0; my < mcusY; ++my) {
    for (int mx = 0; mx < mcusX; ++mx) {
      DecodeBlock(r, mcu, 0, quant[0], pred[0], tables.dcDec[0], tables.acDec[0]);
      DecodeBlock(r, mcu, 1, quant[0], pred[0], tables.dcDec[0], tables.acDec[0]);
      DecodeBlock(r, mcu, 2, quant[1], pred[1], tables.dcDec[1], tables.acDec[1]);
      DecodeBlock(r, mcu, 3, quant[1], pred[2], tables.dcDec[1], tables.acDec[1]);
      kernels.inverse(mcu, field.data + my * 8 * field.stride + mx * 32, field.stride);
    }
  }
  return true;
}

ColourFieldCheck CheckColourField(const std::uint8_t* record, std::size_t size, int width, int lines) {
  ColourFieldCheck check;
  check.mcus = std::int64_t{std::max(width, 0) / 16} * (std::max(lines, 0) / 8);
  if (!record || size < kColourHeaderSize) {
    check.fault = ColourFieldCheck::kNoTables;
    return check;
  }
  std::uint16_t quant[2][64];
  ReadQuantisers(record, quant);
  for (const auto& table : quant)
    for (const std::uint16_t q : table)
      if (q == 0 || q > 255) {
        check.fault = ColourFieldCheck::kBadQuantiser;
        return check;
      }
  // The decoder's walk without its transform: every code, run and DC as the
  // board reads them, and where the data ends.
  const BoardTables& tables = Tables();
  FieldBitReader r(record + kColourHeaderSize, size - kColourHeaderSize);
  int pred[3] = {0, 0, 0};
  DequantisedMcu mcu{};
  // However many MCUs a size claims, the walk stops once it reads past the data.
  for (std::int64_t m = 0; m < check.mcus; ++m) {
    bool whole = DecodeBlock(r, mcu, 0, quant[0], pred[0], tables.dcDec[0], tables.acDec[0]);
    whole = DecodeBlock(r, mcu, 1, quant[0], pred[0], tables.dcDec[0], tables.acDec[0]) && whole;
    whole = DecodeBlock(r, mcu, 2, quant[1], pred[1], tables.dcDec[1], tables.acDec[1]) && whole;
    whole = DecodeBlock(r, mcu, 3, quant[1], pred[2], tables.dcDec[1], tables.acDec[1]) && whole;
    if (r.Taken() > r.Bits() || !whole) {
      // A code that fails on the 1-bits filling the last words is the data's end too.
      check.fault = OnlyFillLeft(r) ? ColourFieldCheck::kRunsOut : ColourFieldCheck::kDamaged;
      check.mcu = m;
      return check;
    }
  }
  // After the last code nothing but the 1-bits that fill the last words.
  if (!OnlyFillLeft(r)) check.fault = ColourFieldCheck::kDataAfter;
  return check;
}

std::string ColourFieldCheck::Text(int width, int lines) const {
  const std::string field = "a " + std::to_string(width) + "x" + std::to_string(lines) + " field";
  const std::string at = std::to_string(mcu) + " of its " + std::to_string(mcus) + " (" + field + ")";
  switch (fault) {
    case kWhole: return {};
    case kNoTables: return "is too short to hold its quantiser tables";
    case kBadQuantiser: return "has a quantiser outside 1 to 255";
    case kDamaged: return "is damaged at macroblock " + at;
    case kRunsOut: return "ends at macroblock " + at;
    case kDataAfter: return "goes on after the " + std::to_string(mcus) + " macroblocks of " + field;
  }
  return {};
}

std::size_t EncodeColourField(const FieldView& field, int quality, std::uint8_t* out, std::size_t room) {
  return EncodeColourFieldWith(BestColourKernels(), field, quality, out, room);
}

bool DecodeColourField(const std::uint8_t* record, std::size_t size, const FieldView& field) {
  return DecodeColourFieldWith(BestColourKernels(), record, size, field);
}

}  // namespace vnt::boardjpeg
