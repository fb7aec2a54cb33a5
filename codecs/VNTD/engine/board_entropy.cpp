#include "codecs/VNTD/engine/board_entropy.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "codecs/common/cpu_class.h"
#include "platform/win/cpu.h"
#include "codecs/common/transpose_avx2.h"
#include "formats/boardjpeg/annex_k_tables.h"
#include "formats/boardjpeg/huffman.h"

namespace vntd {

using vnt::boardjpeg::kZigzag;

namespace {

int SizeOf(int v) { return std::bit_width(static_cast<unsigned>(std::abs(v))); }

int Extend(std::uint32_t bits, int size) {
  if (size == 0) return 0;
  const int v = static_cast<int>(bits);
  return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

}  // namespace

BoardJpegEncoder::BoardJpegEncoder() : form_(BestForm()) {}

BoardJpegEncoder::Form BoardJpegEncoder::BestForm() {
  if (KernelFamilyOf(GetCpuClass()) != KernelFamily::Sse2) return Form::kPlain;
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && vantor::win::HasLzcnt())
    return Form::kAvx2;
#endif
  return Form::kSse2;
}

bool BoardJpegEncoder::BuildTables() {
  (void)vnt::boardjpeg::Tables();
  built_ = true;
  return true;
}

void BoardJpegEncoder::BeginField(std::uint8_t* output, std::size_t capacity) {
  output_ = position_ = output;
  capacity_ = capacity;
  overflowed_ = false;
  accumulator_ = 0;
  free_ = 64;
  predictor_[0] = predictor_[1] = predictor_[2] = 0;
}

void BoardJpegEncoder::StoreUpper() {
  if (overflowed_ || static_cast<std::size_t>(position_ - output_) + 4 > capacity_) {
    overflowed_ = true;
  } else {
    const auto hi = static_cast<std::uint16_t>(accumulator_ >> 48);
    const auto lo = static_cast<std::uint16_t>(accumulator_ >> 32);
    position_[0] = static_cast<std::uint8_t>(hi);
    position_[1] = static_cast<std::uint8_t>(hi >> 8);
    position_[2] = static_cast<std::uint8_t>(lo);
    position_[3] = static_cast<std::uint8_t>(lo >> 8);
    position_ += 4;
  }
  accumulator_ <<= 32;
  free_ += 32;
}

void BoardJpegEncoder::Put(std::uint32_t code, int length) {
  if (length == 0) return;
  accumulator_ |= static_cast<std::uint64_t>(code & ((1u << length) - 1u)) << (free_ - length);
  free_ -= length;
  if (free_ < 32) StoreUpper();
}

void BoardJpegEncoder::EncodeBlock(const std::int16_t* block, int table, int& predictor) {
  const auto& tables = vnt::boardjpeg::Tables();
  const auto& dc = tables.dcEnc[table];
  const auto& ac = tables.acEnc[table];
  // Baseline ranges: DC differences of 11 bits, AC values of 10.
  const int diff = std::clamp(block[0] - predictor, -2047, 2047);
  predictor += diff;
  const int dcSize = SizeOf(diff);
  Put(dc.code[dcSize], dc.length[dcSize]);
  if (dcSize) Put(static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff), dcSize);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = std::clamp<int>(block[kZigzag[k]], -1023, 1023);
    if (v == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      Put(ac.code[0xF0], ac.length[0xF0]);
      run -= 16;
    }
    const int size = SizeOf(v);
    const int symbol = (run << 4) | size;
    Put(ac.code[symbol], ac.length[symbol]);
    Put(static_cast<std::uint32_t>(v < 0 ? v - 1 : v), size);
    run = 0;
  }
  if (run > 0) Put(ac.code[0x00], ac.length[0x00]);
}

constexpr std::size_t kMcuBytesMost = (4 * (27 + 63 * 26)) / 8 + 8;

// The words come out as the plain Put's do: the stream is the same whether a
// code and its value bits go in one step or two, and a group of 32 bits is
// stored whenever more than 32 are held. The coder's state stays in locals
// for the MCU (the byte stores would otherwise reload it at every code).
void BoardJpegEncoder::EncodeMcuSse2(const BlockSet& blocks) {
  const auto& tables = vnt::boardjpeg::Tables();
  std::uint64_t accumulator = accumulator_;
  int free = free_;
  std::uint8_t* position = position_;
  bool overflowed = overflowed_;
  std::uint8_t* const output = output_;
  const std::size_t capacity = capacity_;
  // An MCU's codes take at most 4 x (27 + 63 x 26) bits: with room for them
  // no store can overflow, and a group is stored without a branch (the bytes
  // go out every time; the position moves only when 32 bits were full).
  const bool room = !overflowed && capacity - static_cast<std::size_t>(position - output) >= kMcuBytesMost;
  // `length` 1..32, `code` within it.
  auto put = [&](std::uint32_t code, int length) __attribute__((always_inline)) {
    accumulator |= static_cast<std::uint64_t>(code) << (free - length);
    free -= length;
    if (room) {
      const auto upper = static_cast<std::uint32_t>(accumulator >> 32);
      const std::uint32_t swapped = (upper >> 16) | (upper << 16);
      std::memcpy(position, &swapped, 4);
      const int full = free < 32 ? 32 : 0;
      position += full >> 3;
      accumulator <<= full;
      free += full;
    } else if (free < 32) {
      if (overflowed || static_cast<std::size_t>(position - output) + 4 > capacity) {
        overflowed = true;
      } else {
        // The upper word first, each little-endian.
        const auto upper = static_cast<std::uint32_t>(accumulator >> 32);
        const std::uint32_t swapped = (upper >> 16) | (upper << 16);
        std::memcpy(position, &swapped, 4);
        position += 4;
      }
      accumulator <<= 32;
      free += 32;
    }
  };
  for (int b = 0; b < 4; ++b) {
    const std::int16_t* block = blocks.block[b];
    const int table = b < 2 ? 0 : 1;
    int& predictor = predictor_[b < 2 ? 0 : b - 1];
    const auto& dc = tables.dcEnc[table];
    const auto& ac = tables.acEnc[table];
    const int diff = std::clamp(block[0] - predictor, -2047, 2047);
    predictor += diff;
    const int dcSize = SizeOf(diff);
    const std::uint32_t dcBits = static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << dcSize) - 1u);
    put((static_cast<std::uint32_t>(dc.code[dcSize]) << dcSize) | dcBits, dc.length[dcSize] + dcSize);
    alignas(16) std::int16_t zigzag[64];
    for (int k = 0; k < 64; ++k) zigzag[k] = block[kZigzag[k]];
    // The values held to the baseline range and their value bits (one less
    // when negative); bit k of `nonzero`: coefficient k (zigzag order) is not zero.
    alignas(16) std::int16_t value[64], bits[64];
    std::uint64_t nonzero = 0;
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(-1023), high = _mm_set1_epi16(1023);
    for (int g = 0; g < 8; ++g) {
      const __m128i v =
          _mm_min_epi16(_mm_max_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(zigzag + 8 * g)), low), high);
      const __m128i z = _mm_cmpeq_epi16(v, zero);
      _mm_store_si128(reinterpret_cast<__m128i*>(value + 8 * g), _mm_max_epi16(v, _mm_sub_epi16(zero, v)));
      _mm_store_si128(reinterpret_cast<__m128i*>(bits + 8 * g), _mm_add_epi16(v, _mm_srai_epi16(v, 15)));
      nonzero |= static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_packs_epi16(z, z)) & 0xFF) << (8 * g);
    }
    nonzero &= ~std::uint64_t{1};  // the DC is coded above
    int last = 0;
    while (nonzero) {
      const int k = std::countr_zero(nonzero);
      nonzero &= nonzero - 1;
      int run = k - last - 1;
      last = k;
      while (run > 15) [[unlikely]] {
        put(ac.code[0xF0], ac.length[0xF0]);
        run -= 16;
      }
      const int size = 32 - __builtin_clz(static_cast<unsigned>(value[k]));
      const int symbol = (run << 4) | size;
      const std::uint32_t valueBits = static_cast<std::uint32_t>(static_cast<std::uint16_t>(bits[k])) & ((1u << size) - 1u);
      put((static_cast<std::uint32_t>(ac.code[symbol]) << size) | valueBits, ac.length[symbol] + size);
    }
    if (last < 63) put(ac.code[0x00], ac.length[0x00]);
  }
  accumulator_ = accumulator;
  free_ = free;
  position_ = position;
  overflowed_ = overflowed;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// An AC symbol's code moved up by its value's size, above the length of the
// two (bits 0-4): the code and value bits are then one OR.
struct AcCodes {
  std::uint32_t codeLength[2][256];
  AcCodes() {
    const auto& tables = vnt::boardjpeg::Tables();
    for (int t = 0; t < 2; ++t)
      for (int s = 0; s < 256; ++s) {
        const int size = s & 15;
        codeLength[t][s] = (static_cast<std::uint32_t>(tables.acEnc[t].code[s]) << size) << 5 |
                           static_cast<std::uint32_t>(tables.acEnc[t].length[s] + size);
      }
  }
};

const AcCodes& Codes() {
  static const AcCodes codes;
  return codes;
}

// Byte shuffles that put 16 natural-order bytes of each of four vectors into
// zig-zag order: zig-zag bytes 16c..16c+15 are the OR over s of
// shuffle(natural 16s..16s+15, mask[c][s]).
struct ZigzagShuffles {
  __m128i mask[4][4];
  ZigzagShuffles() {
    alignas(16) std::uint8_t bytes[16];
    for (int c = 0; c < 4; ++c)
      for (int s = 0; s < 4; ++s) {
        for (int j = 0; j < 16; ++j) {
          const int n = kZigzag[16 * c + j];
          bytes[j] = static_cast<std::uint8_t>(n / 16 == s ? n % 16 : 0x80);
        }
        mask[c][s] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
      }
  }
};

const ZigzagShuffles& Shuffles() {
  static const ZigzagShuffles shuffles;
  return shuffles;
}

}  // namespace

// The SSE2 form's symbols. Each value (zig-zag order, held to the baseline
// range) first becomes its value bits (bits 4 up) over its size, eight at a
// time: the size from the exponent of the magnitude as a float (exact below
// 2^24), the bits masked to it. The bits go in at the bottom of a 64-bit
// word holding `held` of them, and the upper 32 are stored once more than 32
// are held, as the plain coder does; the members are its form (the bits at
// the top) between MCUs.
__attribute__((target("avx2,bmi,bmi2,lzcnt"))) void BoardJpegEncoder::EncodeMcuAvx2(const BlockSet& blocks) {
  const auto& tables = vnt::boardjpeg::Tables();
  const AcCodes& codes = Codes();
  const ZigzagShuffles& shuffles = Shuffles();
  int held = 64 - free_;
  std::uint64_t accumulator = held ? accumulator_ >> free_ : 0;
  std::uint8_t* position = position_;
  bool overflowed = overflowed_;
  std::uint8_t* const output = output_;
  const std::size_t capacity = capacity_;
  // Made twice: with room for the MCU's codes, and without.
  auto mcu = [&](auto room) __attribute__((target("avx2,bmi,bmi2,lzcnt"), always_inline)) {
    // `length` 1..27, `code` within it.
    auto put = [&](std::uint32_t code, int length) __attribute__((always_inline)) {
      accumulator = (accumulator << length) | code;
      held += length;
      if constexpr (decltype(room)::value) {
        // Stored every time; the position moves only when more than 32 were held.
        const auto upper = static_cast<std::uint32_t>(accumulator >> ((held - 32) & 63));
        const std::uint32_t swapped = (upper >> 16) | (upper << 16);  // the upper word first, each little-endian
        std::memcpy(position, &swapped, 4);
        const int full = held > 32 ? 1 : 0;
        position += 4 * full;
        held -= 32 * full;
      } else if (held > 32) {
        if (overflowed || static_cast<std::size_t>(position - output) + 4 > capacity) {
          overflowed = true;
        } else {
          const auto upper = static_cast<std::uint32_t>(accumulator >> (held - 32));
          const std::uint32_t swapped = (upper >> 16) | (upper << 16);
          std::memcpy(position, &swapped, 4);
          position += 4;
        }
        held -= 32;
      }
    };
    const __m128i low = _mm_set1_epi16(-1023), high = _mm_set1_epi16(1023);
    const __m256i one = _mm256_set1_epi32(1), bias = _mm256_set1_epi32(126);
    for (int b = 0; b < 4; ++b) {
      const std::int16_t* block = blocks.block[b];
      const int table = b < 2 ? 0 : 1;
      int& predictor = predictor_[b < 2 ? 0 : b - 1];
      const auto& dc = tables.dcEnc[table];
      const std::uint32_t* ac = codes.codeLength[table];
      const int diff = std::clamp(block[0] - predictor, -2047, 2047);
      predictor += diff;
      const int dcSize = SizeOf(diff);
      const std::uint32_t dcBits = static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << dcSize) - 1u);
      put((static_cast<std::uint32_t>(dc.code[dcSize]) << dcSize) | dcBits, dc.length[dcSize] + dcSize);
      // In natural order: the codes, and a byte a coefficient, all ones for a zero.
      alignas(32) std::uint32_t coded[64];
      __m128i zeroBytes[4];
#pragma GCC unroll 8
      for (int g = 0; g < 8; ++g) {
        const __m128i v16 =
            _mm_min_epi16(_mm_max_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * g)), low), high);
        const __m256i v = _mm256_cvtepi16_epi32(v16);
        const __m256i magnitude = _mm256_abs_epi32(v);
        const __m256i size =
            _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(magnitude)), 23), bias);
        const __m256i mask = _mm256_sub_epi32(_mm256_sllv_epi32(one, size), one);  // a zero's size shifts out: all ones
        const __m256i bits = _mm256_and_si256(_mm256_add_epi32(v, _mm256_srai_epi32(v, 31)), mask);
        _mm256_store_si256(reinterpret_cast<__m256i*>(coded + 8 * g),
                           _mm256_or_si256(_mm256_slli_epi32(bits, 4), _mm256_and_si256(size, _mm256_set1_epi32(15))));
        const __m128i z = _mm_cmpeq_epi16(v16, _mm_setzero_si128());
        zeroBytes[g / 2] = g % 2 ? _mm_packs_epi16(zeroBytes[g / 2], z) : z;
      }
      // Bit k of `nonzero`: coefficient k in zig-zag order is not zero.
      std::uint64_t zeros = 0;
#pragma GCC unroll 4
      for (int c = 0; c < 4; ++c) {
        __m128i z = _mm_shuffle_epi8(zeroBytes[0], shuffles.mask[c][0]);
        z = _mm_or_si128(z, _mm_shuffle_epi8(zeroBytes[1], shuffles.mask[c][1]));
        z = _mm_or_si128(z, _mm_shuffle_epi8(zeroBytes[2], shuffles.mask[c][2]));
        z = _mm_or_si128(z, _mm_shuffle_epi8(zeroBytes[3], shuffles.mask[c][3]));
        zeros |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(z))) << (16 * c);
      }
      std::uint64_t nonzero = ~zeros & ~std::uint64_t{1};
      int next = 1;  // the position after the last coded one
      while (nonzero) {
        const int k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        int run = k - next;
        next = k + 1;
        while (run > 15) [[unlikely]] {
          put(ac[0xF0] >> 5, static_cast<int>(ac[0xF0] & 31));
          run -= 16;
        }
        const std::uint32_t c = coded[kZigzag[k]];
        const std::uint32_t code = ac[(run << 4) | (c & 15)];
        put((code >> 5) | (c >> 4), static_cast<int>(code & 31));
      }
      if (next < 64) put(ac[0x00] >> 5, static_cast<int>(ac[0x00] & 31));
    }
  };
  if (!overflowed && capacity - static_cast<std::size_t>(position - output) >= kMcuBytesMost)
    mcu(std::true_type{});
  else
    mcu(std::false_type{});
  accumulator_ = held ? accumulator << (64 - held) : 0;
  free_ = 64 - held;
  position_ = position;
  overflowed_ = overflowed;
}
#else
void BoardJpegEncoder::EncodeMcuAvx2(const BlockSet& blocks) { EncodeMcuSse2(blocks); }
#endif

void BoardJpegEncoder::EncodeMcu(const BlockSet& blocks) {
  if (!built_) return;
  if (form_ == Form::kAvx2) {
    EncodeMcuAvx2(blocks);
    return;
  }
  if (form_ == Form::kSse2) {
    EncodeMcuSse2(blocks);
    return;
  }
  EncodeBlock(blocks.block[0], 0, predictor_[0]);
  EncodeBlock(blocks.block[1], 0, predictor_[0]);
  EncodeBlock(blocks.block[2], 1, predictor_[1]);
  EncodeBlock(blocks.block[3], 1, predictor_[2]);
}

void BoardJpegEncoder::Flush() {
  const int held = 64 - free_;  // at most 32 after every Put
  if (held < 32) accumulator_ |= ((std::uint64_t{1} << (32 - held)) - 1) << 32;
  StoreUpper();
}

// ---- decoder ---------------------------------------------------------------

namespace {

constexpr int kLookBits = 11;
constexpr std::size_t kStreamPad = 16;  // 1-bit bytes after a field's copy
// Kinds of a look-ahead entry: a whole coefficient (the run itself, below 16),
// a code whose value bits do not fit, and a prefix the plain steps must read.
constexpr std::uint8_t kLookCode = 0x20, kLookPlain = 0x40, kLookEnd = 0x60;  // kLookEnd: an AC table's EOB

struct LookEntry {
  std::int16_t value;  // the coefficient or DC difference; the symbol for kLookCode
  std::uint8_t bits;   // bits the entry takes: code and value, or the code alone
  std::uint8_t info;   // the run, or a kind
};

struct LookTables {
  LookEntry dc[2][1 << kLookBits], ac[2][1 << kLookBits];
  LookTables() {
    const auto& tables = vnt::boardjpeg::Tables();
    for (int t = 0; t < 2; ++t) {
      Build(tables.dcDec[t], false, dc[t]);
      Build(tables.acDec[t], true, ac[t]);
    }
  }
  // Each prefix as the plain Symbol reads it: the 8-bit table, then the
  // canonical limits up to the look-ahead's length.
  static void Build(const vnt::boardjpeg::HuffmanDecoder& d, bool ac, LookEntry* out) {
    for (std::uint32_t p = 0; p < (1u << kLookBits); ++p) {
      int length = 0, symbol = 0;
      const std::uint32_t look = p >> (kLookBits - 8);
      if (d.lookLength[look]) {
        length = d.lookLength[look], symbol = d.lookSymbol[look];
      } else {
        for (int len = 9; len <= kLookBits; ++len) {
          const auto code = static_cast<std::int32_t>(p >> (kLookBits - len));
          if (code <= d.maxCode[len]) {
            const int index = code + d.valueOffset[len];
            if (index >= 0 && index < d.count) length = len, symbol = d.values[index];
            break;  // a bad index is the plain steps' to report
          }
        }
      }
      if (length == 0) {
        out[p] = {0, 0, kLookPlain};
        continue;
      }
      const int size = ac ? (symbol & 15) : symbol;
      const bool whole = (ac ? size != 0 : size <= 11) && length + size <= kLookBits;
      if (!whole) {
        out[p] = {static_cast<std::int16_t>(symbol), static_cast<std::uint8_t>(length),
                  ac && symbol == 0x00 ? kLookEnd : kLookCode};
        continue;
      }
      const std::uint32_t bits = (p >> (kLookBits - length - size)) & ((1u << size) - 1u);
      out[p] = {static_cast<std::int16_t>(Extend(bits, size)), static_cast<std::uint8_t>(length + size),
                static_cast<std::uint8_t>(ac ? symbol >> 4 : 0)};
    }
  }
};

const LookTables& Look() {
  static const LookTables tables;
  return tables;
}

inline std::uint32_t Peek(std::uint64_t buffer, int n) { return n ? static_cast<std::uint32_t>(buffer >> (64 - n)) : 0; }

// The plain Symbol's steps on the top 16 bits of `buffer`: -1, or the symbol
// and (from bit 8 up) the length of its code.
__attribute__((noinline)) int PlainSymbol(const vnt::boardjpeg::HuffmanDecoder& d, std::uint64_t buffer) {
  const std::uint32_t look = Peek(buffer, 8);
  if (d.lookLength[look]) return d.lookLength[look] << 8 | d.lookSymbol[look];
  for (int len = 9; len <= 16; ++len) {
    const auto code = static_cast<std::int32_t>(Peek(buffer, len));
    if (code <= d.maxCode[len]) {
      const int index = code + d.valueOffset[len];
      if (index < 0 || index >= d.count) return -1;
      return len << 8 | d.values[index];
    }
  }
  return -1;
}

}  // namespace

BoardJpegDecoder::BoardJpegDecoder() : form_(BestForm()) {}

BoardJpegDecoder::Form BoardJpegDecoder::BestForm() {
  if (KernelFamilyOf(GetCpuClass()) != KernelFamily::Sse2) return Form::kPlain;
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return Form::kTableAvx2;
#endif
  return Form::kTable;
}

bool BoardJpegDecoder::BuildTables() {
  (void)vnt::boardjpeg::Tables();
  if (form_ != Form::kPlain) (void)Look();
  built_ = true;
  return true;
}

void BoardJpegDecoder::BeginField(const std::uint8_t* data, std::size_t size) {
  reader_ = vnt::boardjpeg::WordBitReader(data, data ? size : 0);
  words_ = data ? size / 2 : 0;
  position_ = skipped_ = 0;
  buffer_ = 0;
  bits_ = 0;
  tableField_ = false;
  if (form_ != Form::kPlain) {
    try {
      stream_.resize(2 * words_ + kStreamPad);
      std::size_t i = 0;
      for (; i + 4 <= words_; i += 4) {  // four words at a time, each byte-swapped
        std::uint64_t x;
        std::memcpy(&x, data + 2 * i, 8);
        x = ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
        std::memcpy(stream_.data() + 2 * i, &x, 8);
      }
      for (; i < words_; ++i) {
        stream_[2 * i] = data[2 * i + 1];
        stream_[2 * i + 1] = data[2 * i];
      }
      std::fill_n(stream_.begin() + static_cast<std::ptrdiff_t>(2 * words_), kStreamPad, std::uint8_t{0xFF});
      tableField_ = true;
    } catch (const std::bad_alloc&) {
      // No room for the copy: the plain steps read the field.
    }
  }
  predictor_[0] = predictor_[1] = predictor_[2] = 0;
}

bool BoardJpegDecoder::Exhausted() const {
  // Bits taken past the data's last word.
  if (tableField_) return 8 * (position_ + skipped_) - static_cast<std::size_t>(bits_) > 16 * words_;
  return reader_.Exhausted();
}

int BoardJpegDecoder::Symbol(int table, bool ac) {
  const auto& tables = vnt::boardjpeg::Tables();
  const vnt::boardjpeg::HuffmanDecoder& d = ac ? tables.acDec[table] : tables.dcDec[table];
  const std::uint32_t look = reader_.Peek(8);
  if (d.lookLength[look]) {
    reader_.Skip(d.lookLength[look]);
    return d.lookSymbol[look];
  }
  for (int len = 9; len <= 16; ++len) {
    const auto code = static_cast<std::int32_t>(reader_.Peek(len));
    if (code <= d.maxCode[len]) {
      const int index = code + d.valueOffset[len];
      if (index < 0 || index >= d.count) return -1;
      reader_.Skip(len);
      return d.values[index];
    }
  }
  return -1;
}

bool BoardJpegDecoder::DecodeBlock(std::int16_t* block, int table, int& predictor) {
  const int dcSize = Symbol(table, false);
  if (dcSize < 0 || dcSize > 11) return false;
  predictor = std::clamp(predictor + Extend(reader_.Take(dcSize), dcSize), -32768, 32767);
  block[0] = static_cast<std::int16_t>(predictor);
  bool anyAc = false;
  for (int k = 1; k < 64;) {
    const int symbol = Symbol(table, true);
    if (symbol < 0) return anyAc;
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
      if (run != 15) break;  // EOB
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) break;  // a damaged run: the zig-zag index stays in the block
    block[kZigzag[k]] = static_cast<std::int16_t>(Extend(reader_.Take(size), size));
    anyAc = true;
    ++k;
  }
  return anyAc;
}

inline __attribute__((always_inline)) void BoardJpegDecoder::DecodeMcuTableSteps(BlockSet& blocks) {
  auto* clear = reinterpret_cast<__m128i*>(blocks.block);
  for (int i = 0; i < static_cast<int>(sizeof blocks.block / 16); ++i) _mm_store_si128(clear + i, _mm_setzero_si128());
  const LookTables& look = Look();
  const std::uint8_t* const start = stream_.data();
  // Past here the copy holds only 1-bits for 16 bytes: the reader steps back
  // by 8 and counts them, reading the same bits.
  const std::uint8_t* const limit = start + 2 * words_ + kStreamPad - 8;
  const std::uint8_t* at = start + position_;
  std::size_t skipped = skipped_;
  std::uint64_t buffer = buffer_;
  int bits = bits_;
  // Leaves 56 or more bits in the buffer: a symbol and its value take at most 27.
  // Leaves 56 or more bits in the buffer: a symbol and its value take at most
  // 27. The words are loaded before the bits they follow are known gone, so
  // the load is off the chain from one code to the next.
  auto refill = [&]() __attribute__((always_inline)) {
    std::uint64_t next;
    std::memcpy(&next, at, 8);
    buffer |= __builtin_bswap64(next) >> bits;
    at += (63 - bits) >> 3;
    bits |= 56;
    if (at > limit) [[unlikely]] {
      at -= 8;
      skipped += 8;
    }
  };
  // Takes n bits and refills.
  auto take = [&](int n) __attribute__((always_inline)) {
    buffer <<= n, bits -= n;
    refill();
  };
  // One block; whether it had an AC coefficient. The steps are the plain
  // DecodeBlock's, a whole coefficient at a time where the table has it. Each
  // code is read from a buffer refilled after the last one.
  auto block = [&](std::int16_t* out, int table, int& predictor) __attribute__((always_inline)) {
    refill();
    LookEntry e = look.dc[table][Peek(buffer, kLookBits)];
    int diff = 0;
    if (e.info < 16) {
      take(e.bits);
      diff = e.value;
    } else {
      int dcSize;
      if (e.info == kLookCode) {
        take(e.bits);
        dcSize = e.value;
      } else {
        const int found = PlainSymbol(vnt::boardjpeg::Tables().dcDec[table], buffer);
        if (found < 0) return false;
        take(found >> 8);
        dcSize = found & 0xFF;
      }
      if (dcSize > 11) return false;
      diff = Extend(Peek(buffer, dcSize), dcSize);
      take(dcSize);
    }
    predictor = std::clamp(predictor + diff, -32768, 32767);
    out[0] = static_cast<std::int16_t>(predictor);
    const LookEntry* ac = look.ac[table];
    bool anyAc = false;
    int k = 1;
    // One AC symbol; whether the block goes on. A symbol with its value takes
    // at most 27 bits, so from 56 two go without a refill: the buffer is
    // refilled after every second.
    auto acSymbol = [&](auto refillAfter) __attribute__((always_inline)) {
      auto skip = [&](int n) __attribute__((always_inline)) {
        buffer <<= n, bits -= n;
        if constexpr (decltype(refillAfter)::value) refill();
      };
      const LookEntry e = ac[Peek(buffer, kLookBits)];
      if (e.info < 16) {
        k += e.info;
        if (k > 63) {  // a damaged run: its value bits stay unread, as in the plain steps
          skip(e.bits - SizeOf(e.value));
          return false;
        }
        skip(e.bits);
        out[kZigzag[k]] = e.value;
        anyAc = true;
        return ++k < 64;
      }
      if (e.info == kLookEnd) {
        skip(e.bits);
        return false;
      }
      int symbol, length;
      if (e.info == kLookCode) {
        length = e.bits;
        symbol = e.value;
      } else {
        const int found = PlainSymbol(vnt::boardjpeg::Tables().acDec[table], buffer);
        if (found < 0) return false;
        length = found >> 8;
        symbol = found & 0xFF;
      }
      buffer <<= length, bits -= length;
      const int run = symbol >> 4, size = symbol & 15;
      if (size == 0) {
        if (run != 15) {  // EOB
          skip(0);
          return false;
        }
        k += 16;
        skip(0);
        return k < 64;
      }
      k += run;
      if (k > 63) {
        skip(0);
        return false;
      }
      out[kZigzag[k]] = static_cast<std::int16_t>(Extend(Peek(buffer, size), size));
      skip(size);
      anyAc = true;
      return ++k < 64;
    };
    while (acSymbol(std::false_type{}) && acSymbol(std::true_type{})) {
    }
    return anyAc;
  };
  bool anyAc = block(blocks.block[0], 0, predictor_[0]);
  anyAc |= block(blocks.block[1], 0, predictor_[0]);
  anyAc |= block(blocks.block[2], 1, predictor_[1]);
  anyAc |= block(blocks.block[3], 1, predictor_[2]);
  blocks.dcOnly = anyAc ? 0 : 1;
  buffer_ = buffer;
  bits_ = bits;
  position_ = static_cast<std::size_t>(at - start);
  skipped_ = skipped;
}

void BoardJpegDecoder::DecodeMcuTable(BlockSet& blocks) { DecodeMcuTableSteps(blocks); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,bmi,bmi2"))) void BoardJpegDecoder::DecodeMcuTableAvx2(BlockSet& blocks) {
  DecodeMcuTableSteps(blocks);
}
#else
void BoardJpegDecoder::DecodeMcuTableAvx2(BlockSet& blocks) { DecodeMcuTableSteps(blocks); }
#endif

void BoardJpegDecoder::DecodeMcu(BlockSet& blocks) {
  if (built_ && tableField_) {
    if (form_ == Form::kTableAvx2) DecodeMcuTableAvx2(blocks);
    else DecodeMcuTable(blocks);
    return;
  }
  for (auto& block : blocks.block) std::fill_n(block, 64, std::int16_t{0});
  bool anyAc = false;
  if (built_) {
    anyAc |= DecodeBlock(blocks.block[0], 0, predictor_[0]);
    anyAc |= DecodeBlock(blocks.block[1], 0, predictor_[0]);
    anyAc |= DecodeBlock(blocks.block[2], 1, predictor_[1]);
    anyAc |= DecodeBlock(blocks.block[3], 1, predictor_[2]);
  }
  blocks.dcOnly = anyAc ? 0 : 1;
}

// ---- inverse transform -----------------------------------------------------

namespace {

// A DC-only block's sample: 4 x DC x step, held to 16 bits. Worked in 64 bits:
// a damaged table's step (up to 65535) would overflow 32.
std::int16_t DcOnlySample(std::int16_t dc, std::uint16_t step) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(std::int64_t{4} * dc * step, -32768, 32767));
}

struct IdctMatrix {
  std::int32_t m[8][8];  // C(u)/2 cos((2x + 1) u pi / 16) in 1/2^14, [u][x]
  IdctMatrix() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        m[u][x] = static_cast<std::int32_t>(
            std::lround((u == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * x + 1) * u * M_PI / 16.0) * 16384.0));
  }
};

const IdctMatrix& Idct() {
  static const IdctMatrix matrix;
  return matrix;
}

}  // namespace

BoardIdct::BoardIdct() : form_(BestForm()) {}

BoardIdct::Form BoardIdct::BestForm() {
#if defined(__x86_64__) || defined(__i386__)
  if (KernelFamilyOf(GetCpuClass()) == KernelFamily::Sse2 && __builtin_cpu_supports("avx2")) return Form::kAvx2;
#endif
  return Form::kPlain;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// (m[a][i], m[b][i]) as 16-bit pairs in every 32-bit lane, for the pass sums.
struct IdctPairs {
  __m128i even[4][2], odd[4][2];  // [i]: (0, 2) and (4, 6); (1, 3) and (5, 7)
  IdctPairs() {
    const auto& m = Idct().m;
    auto pair = [](std::int32_t a, std::int32_t b) {
      return _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16 |
                                             static_cast<std::uint16_t>(a)));
    };
    for (int i = 0; i < 4; ++i) {
      even[i][0] = pair(m[0][i], m[2][i]), even[i][1] = pair(m[4][i], m[6][i]);
      odd[i][0] = pair(m[1][i], m[3][i]), odd[i][1] = pair(m[5][i], m[7][i]);
    }
  }
};

const IdctPairs& IdctPairConstants() {
  static const IdctPairs pairs;
  return pairs;
}

// One pass down eight lines of 16-bit values: out[i] = Σ_v m[v][i] in[v], as
// 32-bit sums of lanes 0-3 (low) and 4-7 (high), the even and odd halves of
// the cosines giving i and 7 - i together. Exact: every pair of products and
// every sum stays within 32 bits for the values the callers give.
__attribute__((target("avx2"), always_inline)) inline void Pass(const __m256i in[8], __m256i low[8], __m256i high[8]) {
  const IdctPairs& pairs = IdctPairConstants();
  const __m256i e0l = _mm256_unpacklo_epi16(in[0], in[2]), e0h = _mm256_unpackhi_epi16(in[0], in[2]);
  const __m256i e1l = _mm256_unpacklo_epi16(in[4], in[6]), e1h = _mm256_unpackhi_epi16(in[4], in[6]);
  const __m256i o0l = _mm256_unpacklo_epi16(in[1], in[3]), o0h = _mm256_unpackhi_epi16(in[1], in[3]);
  const __m256i o1l = _mm256_unpacklo_epi16(in[5], in[7]), o1h = _mm256_unpackhi_epi16(in[5], in[7]);
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    const __m256i ce0 = _mm256_broadcastsi128_si256(pairs.even[i][0]), ce1 = _mm256_broadcastsi128_si256(pairs.even[i][1]);
    const __m256i co0 = _mm256_broadcastsi128_si256(pairs.odd[i][0]), co1 = _mm256_broadcastsi128_si256(pairs.odd[i][1]);
    const __m256i el = _mm256_add_epi32(_mm256_madd_epi16(e0l, ce0), _mm256_madd_epi16(e1l, ce1));
    const __m256i eh = _mm256_add_epi32(_mm256_madd_epi16(e0h, ce0), _mm256_madd_epi16(e1h, ce1));
    const __m256i ol = _mm256_add_epi32(_mm256_madd_epi16(o0l, co0), _mm256_madd_epi16(o1l, co1));
    const __m256i oh = _mm256_add_epi32(_mm256_madd_epi16(o0h, co0), _mm256_madd_epi16(o1h, co1));
    low[i] = _mm256_add_epi32(el, ol), high[i] = _mm256_add_epi32(eh, oh);
    low[7 - i] = _mm256_sub_epi32(el, ol), high[7 - i] = _mm256_sub_epi32(eh, oh);
  }
}

}  // namespace

// Two blocks of one table at a time, one in each 128-bit half. The sum of a
// sample is S = Σ_u Σ_v m[u][x] m[v][y] d[v][u], the same integer in either
// order of the passes. The first (down the columns) gives C = Σ_v m[v][y]
// d[v][u] within ±32768 x 43284 < 2^31; C is split as 2^16 h + l with l the
// signed low half (h within ±21643), and the second pass sums both parts:
// S = 2^16 H + L, and (S + 2^22) >> 23 = (H + ((L + 2^22) >> 16)) >> 7.
__attribute__((target("avx2"))) void BoardIdct::TransformAvx2(BlockSet& blocks) {
  for (int pair = 0; pair < 2; ++pair) {
    std::int16_t* first = blocks.block[2 * pair];
    std::int16_t* second = blocks.block[2 * pair + 1];
    const std::uint16_t* q = table_[pair];
    if (blocks.dcOnly) {
      std::fill_n(first, 64, DcOnlySample(first[0], q[0]));
      std::fill_n(second, 64, DcOnlySample(second[0], q[0]));
      continue;
    }
    // Dequantised, held to 16 bits; the steps are unsigned 16-bit values.
    __m256i d[8];
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) {
      const __m256i c = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8 * v))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 8 * v)), 1);
      const __m256i w = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8 * v)));
      const __m256i lo = _mm256_mullo_epi16(c, w);
      const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epi16(c, w), _mm256_and_si256(c, _mm256_srai_epi16(w, 15)));
      d[v] = _mm256_packs_epi32(_mm256_unpacklo_epi16(lo, hi), _mm256_unpackhi_epi16(lo, hi));
    }
    __m256i low[8], high[8], upper[8], lower[8];
    Pass(d, low, high);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
      const __m256i l0 = _mm256_srai_epi32(_mm256_slli_epi32(low[y], 16), 16);
      const __m256i l1 = _mm256_srai_epi32(_mm256_slli_epi32(high[y], 16), 16);
      lower[y] = _mm256_packs_epi32(l0, l1);
      upper[y] = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_sub_epi32(low[y], l0), 16),
                                    _mm256_srai_epi32(_mm256_sub_epi32(high[y], l1), 16));
    }
    codec_simd::Transpose8x8Pair(upper);  // [u], lanes y
    codec_simd::Transpose8x8Pair(lower);
    __m256i hLow[8], hHigh[8];
    Pass(upper, hLow, hHigh);
    Pass(lower, low, high);
    const __m256i half = _mm256_set1_epi32(1 << 22);
    __m256i out[8];  // [x], lanes y
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x) {
      const __m256i a = _mm256_srai_epi32(
          _mm256_add_epi32(hLow[x], _mm256_srai_epi32(_mm256_add_epi32(low[x], half), 16)), 7);
      const __m256i b = _mm256_srai_epi32(
          _mm256_add_epi32(hHigh[x], _mm256_srai_epi32(_mm256_add_epi32(high[x], half), 16)), 7);
      out[x] = _mm256_packs_epi32(a, b);  // held to 16 bits as the plain form clamps
    }
    codec_simd::Transpose8x8Pair(out);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 8 * y), _mm256_castsi256_si128(out[y]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 8 * y), _mm256_extracti128_si256(out[y], 1));
    }
  }
}
#else
void BoardIdct::TransformAvx2(BlockSet& blocks) { form_ = Form::kPlain, Transform(blocks); }
#endif

void BoardIdct::LoadTables(const std::uint16_t luminance[64], const std::uint16_t chrominance[64]) {
  for (int k = 0; k < 64; ++k) {
    table_[0][kZigzag[k]] = luminance[k];
    table_[1][kZigzag[k]] = chrominance[k];
  }
}

void BoardIdct::Transform(BlockSet& blocks) {
  if (form_ == Form::kAvx2) {
    TransformAvx2(blocks);
    return;
  }
  const auto& m = Idct().m;
  for (int b = 0; b < 4; ++b) {
    std::int16_t* block = blocks.block[b];
    const std::uint16_t* q = table_[b < 2 ? 0 : 1];
    if (blocks.dcOnly) {
      std::fill_n(block, 64, DcOnlySample(block[0], q[0]));
      continue;
    }
    // Dequantised coefficients are kept in the range real data can reach.
    std::int64_t d[64];
    for (int i = 0; i < 64; ++i) d[i] = std::clamp<std::int32_t>(block[i] * static_cast<std::int32_t>(q[i]), -32768, 32767);
    // Even and odd frequencies give the two halves of a line: x and 7 - x.
    // Rows without coefficients (most of them in real pictures) add nothing
    // to either pass and are skipped; the sums are the same without them.
    std::int64_t rows[64];
    int used[8], count = 0;
    for (int v = 0; v < 8; ++v) {
      bool any = false;
      for (int u = 0; u < 8; ++u) any = any || d[v * 8 + u] != 0;
      if (!any) continue;
      used[count++] = v;
      for (int x = 0; x < 4; ++x) {
        std::int64_t even = 0, odd = 0;
        for (int u = 0; u < 8; u += 2) even += m[u][x] * d[v * 8 + u];
        for (int u = 1; u < 8; u += 2) odd += m[u][x] * d[v * 8 + u];
        rows[v * 8 + x] = even + odd;  // 1/2^14
        rows[v * 8 + 7 - x] = even - odd;
      }
    }
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 4; ++y) {
        std::int64_t even = 0, odd = 0;
        for (int i = 0; i < count; ++i) {
          const int v = used[i];
          (v & 1 ? odd : even) += m[v][y] * rows[v * 8 + x];
        }
        // 1/2^28 to 32 x the sample: shift by 23 with rounding.
        auto out = [](std::int64_t sum) {
          return Sat16(static_cast<std::int32_t>(std::clamp<std::int64_t>((sum + (1 << 22)) >> 23, -32768, 32767)));
        };
        block[y * 8 + x] = out(even + odd);
        block[(7 - y) * 8 + x] = out(even - odd);
      }
  }
}

}  // namespace vntd
