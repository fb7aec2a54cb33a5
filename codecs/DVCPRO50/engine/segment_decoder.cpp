#include "codecs/DVCPRO50/engine/segment_decoder.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/cpu_class.h"
#include "platform/win/cpu.h"

namespace kvdv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// 32 bits of a bit string read most significant bit first; the buffer holds at
// least eight bytes past the byte of the last bit read.
#define KVDV_INLINE inline __attribute__((always_inline))

KVDV_INLINE std::uint32_t Peek32(const std::uint8_t* buf, int bit) {
  std::uint64_t w;
  std::memcpy(&w, buf + (bit >> 3), sizeof w);
  return static_cast<std::uint32_t>((__builtin_bswap64(w) << (bit & 7)) >> 32);
}

// A growing bit string: the spare bits of a macroblock or a segment.
struct BitString {
  static constexpr int kBytes = 512;  // 3040 bits of a segment and padding
  std::uint8_t bytes[kBytes + 16];  // reads run up to 16 bytes past the last bit
  int length = 0;

  BitString() { std::memset(bytes, 0, sizeof bytes); }
  // Empties the string; only the bytes its bits (and appends) reached need clearing.
  KVDV_INLINE void Clear() {
    const std::size_t used = static_cast<std::size_t>(length >> 3) + 8;
    std::memset(bytes, 0, used < sizeof bytes ? used : sizeof bytes);
    length = 0;
  }
  // Appends `count` bits of `src` starting at bit `from`.
  KVDV_INLINE void Append(const std::uint8_t* src, int from, int count) {
    while (count > 0) {
      const int n = count < 32 ? count : 32;
      AppendValue(Peek32(src, from) >> (32 - n), n);
      from += n;
      count -= n;
    }
  }
  // Empties the string for AppendFast, which needs no zeros past the end.
  KVDV_INLINE void Reset() { length = 0; }
  // Append's bits by a register: whole 32-bit words stored as they fill and
  // the tail once, never a read of what was just stored (a read-modify-write
  // a step would wait on the store before it every time). The bytes past the
  // string need not be zero.
  KVDV_INLINE void AppendFast(const std::uint8_t* src, int from, int count) {
    if (count > kBytes * 8 - length) count = kBytes * 8 - length;
    if (count <= 0) return;
    std::uint8_t* p = bytes + (length >> 3);
    int held = length & 7;
    // The last byte's bits so far; what follows them may be left from before.
    std::uint64_t acc = static_cast<std::uint64_t>(*p & (0xFF00u >> held)) << 56;
    length += count;
    while (count > 0) {
      const int n = count < 32 ? count : 32;
      acc |= static_cast<std::uint64_t>(Peek32(src, from) >> (32 - n)) << (64 - held - n);
      held += n;
      from += n;
      count -= n;
      if (held >= 32) {
        const std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(acc >> 32));
        std::memcpy(p, &word, sizeof word);
        p += 4;
        acc <<= 32;
        held -= 32;
      }
    }
    const std::uint64_t tail = __builtin_bswap64(acc);  // the bits past the string stay 0
    std::memcpy(p, &tail, sizeof tail);
  }
  // Appends the low n (at most 32) bits of `bits`; bits past the string's room
  // are dropped. One 64-bit read-modify-write: the string's bytes past its
  // length are zero and the eight bytes at its end are padding.
  KVDV_INLINE void AppendValue(std::uint32_t bits, int n) {
    if (n > kBytes * 8 - length) {
      bits >>= n - (kBytes * 8 - length);
      n = kBytes * 8 - length;
    }
    if (n <= 0) return;
    const std::uint64_t v = (std::uint64_t{bits} << (64 - n)) >> (length & 7);
    std::uint8_t* p = bytes + (length >> 3);
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    word |= __builtin_bswap64(v);
    std::memcpy(p, &word, sizeof word);
    length += n;
  }
};

struct BlockState {
  BlockRecord* record;
  int pos;                // next scan position
  int mode;
  const std::uint8_t* scan;
  const std::uint8_t* shifts;  // fast form: the dequantiser's shift by scan position
  std::uint32_t pending;  // bits of an incomplete code, right-aligned
  int pendingBits;
};

// A stretch of a DIF block's data whose bits a block has left over.
struct BitArea {
  const std::uint8_t* buf;
  int from, to;  // bit positions
};

// Decodes codes from bits [bit, end) of buf into the block. Returns true when
// the block is complete; `bit` ends after the last code read.
KVDV_INLINE bool DecodeCodes(BlockState& b, const std::uint8_t* buf, int& bit, int end) {
  static const VlcDecodeTables& table = VlcDecodeTable();
  std::int16_t* values = b.record->values;
  for (;;) {
    const int avail = end - bit;
    if (avail <= 0) return false;
    const std::uint32_t w = Peek32(buf, bit);
    const int ones = std::countl_one(w);
    int length, run, amplitude;
    if (ones <= 5) {
      const int idx = static_cast<int>((w << (ones + 1)) >> (32 - kVlcIndexBits[ones]));
      const std::int32_t e = table.sub[ones][idx];
      length = VlcEntryLength(e);
      run = VlcEntryRun(e);
      amplitude = VlcEntryAmplitude(e) >> 6;
    } else if (ones == 6) {
      length = 13;
      run = static_cast<int>((w >> 19) & 63);
      amplitude = 0;
    } else {
      length = 16;
      run = 0;
      amplitude = static_cast<int>((w >> 17) & 255);
      if ((w >> 16) & 1) amplitude = -amplitude;
    }
    if (length > avail) {
      b.pending = w >> (32 - avail);
      b.pendingBits = avail;
      bit = end;
      return false;
    }
    bit += length;
    const int at = b.pos + run;
    if (at > 63) return true;
    if (amplitude) values[b.scan[at]] = static_cast<std::int16_t>(amplitude);
    b.pos = at + 1;
  }
}

// One code from the top 16 bits of `w` by the leading-ones tables, as
// DecodeCodes reads it: the entry's length (bits 0-4), run (bits 8-15) and
// amplitude (bits 16-31).
std::int32_t LongCodeEntry(std::uint32_t w) {
  static const VlcDecodeTables& table = VlcDecodeTable();
  const int ones = std::countl_one(w);
  if (ones <= 5) {
    const int idx = static_cast<int>((w << (ones + 1)) >> (32 - kVlcIndexBits[ones]));
    const std::int32_t e = table.sub[ones][idx];
    return (e & 0xFFFF) | static_cast<std::int32_t>(static_cast<std::uint32_t>(VlcEntryAmplitude(e) >> 6) << 16);
  }
  if (ones == 6) return 13 | static_cast<std::int32_t>(((w >> 19) & 63) << 8);
  int amplitude = static_cast<int>((w >> 17) & 255);
  if ((w >> 16) & 1) amplitude = -amplitude;
  return 16 | static_cast<std::int32_t>(static_cast<std::uint32_t>(amplitude) << 16);
}

// The fast decoder's table: for each 12-bit window whose code fits in it, the
// code's entry as LongCodeEntry gives it; 0 where the code is longer. Built
// once (BuildFastVlcTable), before any decoder of the fast form runs.
constexpr int kFastVlcBits = 12;
alignas(64) std::int32_t gFastVlc[1 << kFastVlcBits];
// The codes longer than that all begin with five ones (fewer ones leave at
// most 10 bits): by the 11 bits after those five, every one of them.
alignas(64) std::int32_t gFastVlcLong[1 << 11];
// The fast form dequantises as it stores: for each class and QNO, the shift of
// each scan position's area (DequantiseBlock's multiplier as a shift).
alignas(64) std::uint8_t gShiftByScan[4][16][64];
std::once_flag gFastVlcOnce;

void BuildFastVlcTable() {
  std::call_once(gFastVlcOnce, [] {
    constexpr int kTail = 16 - kFastVlcBits;
    for (std::uint32_t i = 0; i < (1u << kFastVlcBits); ++i) {
      // The window's code when every completion of its 12 bits reads the same code within them.
      const std::int32_t first = LongCodeEntry(i << (32 - kFastVlcBits));
      bool same = (first & 0xFF) <= kFastVlcBits;
      for (std::uint32_t tail = 1; same && tail < (1u << kTail); ++tail)
        same = LongCodeEntry((i << (32 - kFastVlcBits)) | (tail << 16)) == first;
      gFastVlc[i] = same ? first : 0;
    }
    for (std::uint32_t j = 0; j < (1u << 11); ++j) gFastVlcLong[j] = LongCodeEntry((0x1Fu << 27) | (j << 16));
    for (int cls = 0; cls < 4; ++cls)
      for (int q = 0; q < 16; ++q)
        for (int k = 0; k < 64; ++k) gShiftByScan[cls][q][k] = QuantShiftTable[(cls * 16 + q) * 4 + kScanArea[k]];
  });
}

KVDV_INLINE std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return __builtin_bswap64(w);
}

// DecodeCodes with the bits held in a 64-bit register: one table read a code,
// a second for the long ones, three codes between refills (a refill
// leaves at least 56 bits, a code has at most 16). The same codes, the same
// stops and the same left-over bits; it reads up to 16 bytes past `end`'s
// byte. Kept out of line so that its few values stay in registers.
KVDV_INLINE bool DecodeCodesFastBody(BlockState& b, const std::uint8_t* buf, int& bit, int end) {
  int remaining = end - bit;
  if (remaining <= 0) return false;
  std::int16_t* const values = b.record->values;
  const std::uint8_t* const scan = b.scan;
  const std::uint8_t* const shifts = b.shifts;
  int pos = b.pos;
  const std::uint8_t* next = buf + (bit >> 3);
  std::uint64_t cache = LoadBigEndian64(next) << (bit & 7);
  int count = 56 - (bit & 7);
  next += 7;
  std::int32_t e;
  int length;
  // One code: the block completes when the code's place passes 63; the area
  // ends inside the code when it is longer than the bits left.
#define KVDV_STEP                                                                          \
  e = gFastVlc[cache >> (64 - kFastVlcBits)];                                              \
  if (__builtin_expect(e == 0, 0)) e = gFastVlcLong[(cache >> 48) & 0x7FF];                \
  length = e & 0x1F;                                                                       \
  if (__builtin_expect(length > remaining, 0)) goto cut;                                   \
  remaining -= length;                                                                     \
  cache <<= e & 63; /* the length: bit 5 is clear, and a shift by a register masks to 6 bits */ \
  count -= length;                                                                         \
  {                                                                                        \
    const int at = pos + ((e >> 8) & 0xFF);                                                \
    if (at > 63) goto complete;                                                            \
    /* the amplitude in level steps (a run's zeros store 0 where 0 is); at most 255 x 32 */ \
    values[scan[at]] = static_cast<std::int16_t>(static_cast<std::uint32_t>(e >> 16) << shifts[at]); \
    pos = at + 1;                                                                          \
  }
  for (;;) {
    KVDV_STEP
    KVDV_STEP
    KVDV_STEP
    cache |= LoadBigEndian64(next) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
#undef KVDV_STEP
cut:
  b.pending = remaining ? static_cast<std::uint32_t>(cache >> (64 - remaining)) : 0;
  b.pendingBits = remaining;
  b.pos = pos;
  bit = end;
  return false;
complete:
  b.pos = pos;
  bit = end - remaining;
  return true;
}

__attribute__((noinline)) bool DecodeCodesFast(BlockState& b, const std::uint8_t* buf, int& bit, int end) {
  return DecodeCodesFastBody(b, buf, bit, end);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((noinline, target("bmi,bmi2,lzcnt"))) bool DecodeCodesFastBmi2(BlockState& b, const std::uint8_t* buf,
                                                                               int& bit, int end) {
  return DecodeCodesFastBody(b, buf, bit, end);
}
#else
bool DecodeCodesFastBmi2(BlockState& b, const std::uint8_t* buf, int& bit, int end) {
  return DecodeCodesFastBody(b, buf, bit, end);
}
#endif

// The variable-length forms: 0 plain, 1 fast, 2 fast with BMI2.
template <int Form>
KVDV_INLINE bool Codes(BlockState& b, const std::uint8_t* buf, int& bit, int end) {
  if constexpr (Form == 2) return DecodeCodesFastBmi2(b, buf, bit, end);
  else if constexpr (Form == 1) return DecodeCodesFast(b, buf, bit, end);
  else return DecodeCodes(b, buf, bit, end);
}

template <int Form>
KVDV_INLINE void AppendBits(BitString& to, const std::uint8_t* src, int from, int count) {
  if constexpr (Form != 0) to.AppendFast(src, from, count);
  else to.Append(src, from, count);
}

template <int Form>
KVDV_INLINE int Resume(BlockState** list, int& count, const BitString& spare, int cursor, BitString& joined) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    BlockState& b = *list[i];
    if (cursor >= spare.length) {
      list[kept++] = &b;
      continue;
    }
    bool done;
    if (Form != 0 && b.pendingBits) {
      // The incomplete code and the next 32 spare bits fit one 64-bit word.
      alignas(8) std::uint8_t word[24] = {};
      const int lead = b.pendingBits;
      const int rest = spare.length - cursor;
      const int window = rest < 32 ? rest : 32;
      const std::uint64_t bits = (std::uint64_t{b.pending} << (64 - lead)) |
                                 (std::uint64_t{Peek32(spare.bytes, cursor) >> (32 - window)} << (64 - lead - window));
      const std::uint64_t big = __builtin_bswap64(bits);
      std::memcpy(word, &big, sizeof big);
      b.pendingBits = 0;
      b.pending = 0;
      int bit = 0;
      done = Codes<Form>(b, word, bit, lead + window);
      if (done) {
        cursor += bit - lead;
      } else if (window < rest) {
        cursor += window - b.pendingBits;
        b.pendingBits = 0;
        b.pending = 0;
        done = Codes<Form>(b, spare.bytes, cursor, spare.length);
      }
    } else if (b.pendingBits) {
      joined.Clear();
      joined.AppendValue(b.pending, b.pendingBits);
      const int lead = joined.length;
      const int rest = spare.length - cursor;
      const int window = rest < 32 ? rest : 32;
      AppendBits<Form>(joined, spare.bytes, cursor, window);
      b.pendingBits = 0;
      b.pending = 0;
      int bit = 0;
      done = Codes<Form>(b, joined.bytes, bit, joined.length);
      if (done) {
        cursor += bit - lead;
      } else if (window < rest) {
        // The window ended inside a code that starts in the spare bits: read it there.
        cursor += joined.length - b.pendingBits - lead;
        b.pendingBits = 0;
        b.pending = 0;
        done = Codes<Form>(b, spare.bytes, cursor, spare.length);
      }
    } else {
      done = Codes<Form>(b, spare.bytes, cursor, spare.length);
    }
    if (!done) {
      cursor = spare.length;
      list[kept++] = &b;
    }
  }
  count = kept;
  return cursor;
}

}  // namespace

// The decoder's spare-bit strings, kept between segments: cleared as they are
// used, so each starts a segment with zeros past its length.
struct VlcScratch {
  BitString segmentSpare, spare, joined;
  BitString macroblockSpare[5];  // the fast form's, one a macroblock
};

// ---------------------------------------------------------------------------
// Inverse transform

InverseDct::Form InverseDct::BestForm() {
#if defined(__x86_64__) || defined(__i386__)
  if (KernelFamilyOf(GetCpuClass()) == KernelFamily::Sse2 && __builtin_cpu_supports("avx2")) return Form::kAvx2;
#endif
  return Form::kSse2;
}

InverseDct::InverseDct() : InverseDct(BestForm()) {}

InverseDct::InverseDct(Form form) : form_(form) {
  for (int i = 0; i < 64; ++i) {
    inverseWeights_[0][i] = static_cast<float>(1.0 / Weights88[i]);
    inverseWeights_[1][i] = static_cast<float>(1.0 / Weights248[i]);
  }
  auto c = [](int k) { return k == 0 ? 1.0 / std::sqrt(2.0) : 1.0; };
  for (int k = 0; k < 8; ++k)
    for (int x = 0; x < 8; ++x) {
      rowBasis_[k][x] = static_cast<float>(c(k) / 2 * std::cos((2 * x + 1) * k * kPi / 16));
      columnBasis_[0][k][x] = rowBasis_[k][x];
    }
  // 2-4-8: rows 0-3 the field sum, rows 4-7 the field difference, each a
  // 4-point transform; line 2z is sum + difference, line 2z + 1 sum - difference.
  for (int v = 0; v < 8; ++v) {
    const int k = v % 4;
    for (int z = 0; z < 4; ++z) {
      const double b = c(k) / 2 * std::cos((2 * z + 1) * k * kPi / 8);
      columnBasis_[1][v][2 * z] = static_cast<float>(b);
      columnBasis_[1][v][2 * z + 1] = static_cast<float>(v < 4 ? b : -b);
    }
  }
}

bool InverseDct::TransformFlat(BlockRecord& block) const {
  const int mode = BlockMode(block) ? 1 : 0;
  std::int16_t* values = block.values;
  bool acs = false;
  for (int g = 0; g < 8 && !acs; ++g) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * g));
    if (g == 0) v = _mm_slli_si128(_mm_srli_si128(v, 2), 2);  // the DC itself does not count (lane 0 cleared)
    acs = _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) != 0xFFFF;
  }
  if (acs) return false;
  const float level =
      static_cast<float>(values[0]) * inverseWeights_[mode][0] * rowBasis_[0][0] * columnBasis_[mode][0][0] * 64.0f;
  const __m128i s = _mm_cvtps_epi32(_mm_set1_ps(level));
  const __m128i packed = _mm_packs_epi32(s, s);
  for (int y = 0; y < 8; ++y) _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 8 * y), packed);
  return true;
}

void InverseDct::TransformBlock(BlockRecord& block) const {
  if (form_ == Form::kAvx2) TransformBlockAvx2(block);
  else TransformBlockSse2(block);
}

void InverseDct::TransformBlockSse2(BlockRecord& block) const {
  // A block with only its DC is flat: every sample is the DC's level.
  if (TransformFlat(block)) return;
  const int mode = BlockMode(block) ? 1 : 0;
  std::int16_t* values = block.values;
  const float* w = inverseWeights_[mode];
  // Rows: each non-zero coefficient adds its weighted basis row (eight lanes in two halves).
  __m128 rows[8][2];
  unsigned used = 0;
  for (int v = 0; v < 8; ++v) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    bool any = false;
    for (int h = 0; h < 8; ++h) {
      const int c = values[v * 8 + h];
      if (!c) continue;
      any = true;
      const __m128 x = _mm_set1_ps(static_cast<float>(c) * w[v * 8 + h]);
      lo = _mm_add_ps(lo, _mm_mul_ps(x, _mm_load_ps(rowBasis_[h])));
      hi = _mm_add_ps(hi, _mm_mul_ps(x, _mm_load_ps(rowBasis_[h] + 4)));
    }
    if (any) {
      used |= 1u << v;
      rows[v][0] = lo;
      rows[v][1] = hi;
    }
  }
  // Columns: each used row spreads over the eight lines by its vertical basis.
  __m128 out[8][2];
  for (auto& line : out) line[0] = line[1] = _mm_setzero_ps();
  for (int v = 0; v < 8; ++v) {
    if (!(used & (1u << v))) continue;
    for (int y = 0; y < 8; ++y) {
      const __m128 b = _mm_set1_ps(columnBasis_[mode][v][y]);
      out[y][0] = _mm_add_ps(out[y][0], _mm_mul_ps(b, rows[v][0]));
      out[y][1] = _mm_add_ps(out[y][1], _mm_mul_ps(b, rows[v][1]));
    }
  }
  // x 64, rounded to nearest, saturated to 16 bits by the pack.
  const __m128 scale = _mm_set1_ps(64.0f);
  for (int y = 0; y < 8; ++y) {
    const __m128i lo = _mm_cvtps_epi32(_mm_mul_ps(out[y][0], scale));
    const __m128i hi = _mm_cvtps_epi32(_mm_mul_ps(out[y][1], scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 8 * y), _mm_packs_epi32(lo, hi));
  }
}

void InverseDct::Transform(BlockRecord* records, int count) const {
  if (form_ == Form::kAvx2) {
    for (int i = 0; i < count; ++i) TransformBlockAvx2(records[i]);
  } else {
    for (int i = 0; i < count; ++i) TransformBlockSse2(records[i]);
  }
}

void InverseDct::TransformSegment(const SegmentBufferPool& pool) const { Transform(pool.Records(), 30); }

void InverseDct::TransformSegment50(const SegmentBufferPool& pool) const { Transform(pool.Records(), 20); }

// ---------------------------------------------------------------------------
// Segment decoder

SegmentDecoder::SegmentDecoder() = default;

SegmentDecoder::~SegmentDecoder() {
  if (idct_) {
    idct_->~InverseDct();
    CodecFree(idct_);
  }
  if (scratch_) {
    scratch_->~VlcScratch();
    CodecFree(scratch_);
  }
}

bool SegmentDecoder::Init() { return InitWithForms(InverseDct::BestForm(), BestVlcForm()); }

bool SegmentDecoder::InitWithForm(InverseDct::Form form) {
  return InitWithForms(form, form == InverseDct::Form::kAvx2 ? BestVlcForm() : VlcForm::kPlain);
}

bool SegmentDecoder::InitWithForms(InverseDct::Form form, VlcForm vlc) {
  if (idct_) {
    idct_->~InverseDct();
    CodecFree(idct_);
    idct_ = nullptr;
  }
  ready_ = false;
  InitDvTables();
  (void)VlcDecodeTable();
  BuildFastVlcTable();
  void* memory = CodecAlloc(sizeof(InverseDct) + 16);
  if (!memory) return false;
  void* aligned = reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(memory) + 15) & ~std::uintptr_t{15});
  if (aligned != memory) {  // the heap aligns to 16; keep the object at the block's start
    CodecFree(memory);
    return false;
  }
  idct_ = new (memory) InverseDct(form);
  if (!scratch_) {
    void* area = CodecAlloc(sizeof(VlcScratch));
    if (!area) return false;
    scratch_ = new (area) VlcScratch();
  } else {
    // Zeros past every string again: the plain form counts on them, the fast one leaves what it wrote.
    scratch_->~VlcScratch();
    new (scratch_) VlcScratch();
  }
  vlc_ = VlcKernelFor(vlc);
  fused_ = vlc == VlcForm::kFast;
  ready_ = true;
  return true;
}

void SegmentDecoder::Decode(SegmentBufferPool& pool, const std::uint8_t* segment) { DecodeBlocks(pool, segment, false); }

void SegmentDecoder50::Decode(SegmentBufferPool& pool, const std::uint8_t* segment) { DecodeBlocks(pool, segment, true); }

namespace {

// The three passes of variable-length decoding into the pool's records, by
// form: the plain one (codes only; the dequantiser runs after it), and the
// fast one (dequantised as stored) compiled twice, for every x86-64 and for
// processors with BMI2 and LZCNT (shifts by a register and the leading-ones
// count in one instruction each), the same integer operations in both.
template <int Form>
KVDV_INLINE void DecodeVlc(BlockRecord* records, const std::uint8_t* segment, bool fourBlocks, VlcScratch& scratch) {
  const int blocks = fourBlocks ? 4 : 6;
  // Each DIF block's 76 data bytes, copied so that reads ahead stay inside.
  alignas(16) std::uint8_t data[5][80 + 16];
  alignas(16) std::uint8_t whole[400 + 32];
  const std::uint8_t* areas[5];
  if constexpr (Form != 0) {
    // The segment in one copy, 16 bytes a step: a DIF block's reads ahead run
    // into the next block's bytes, the last one's into the zeros after.
    for (int i = 0; i < 400; i += 16)
      _mm_store_si128(reinterpret_cast<__m128i*>(whole + i),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(segment + i)));
    _mm_store_si128(reinterpret_cast<__m128i*>(whole + 400), _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(whole + 416), _mm_setzero_si128());
    for (int m = 0; m < 5; ++m) areas[m] = whole + 80 * m + 4;
  } else {
    for (int m = 0; m < 5; ++m) {
      std::memcpy(data[m], segment + 80 * m + 4, 76);
      std::memset(data[m] + 76, 0, sizeof data[m] - 76);
      areas[m] = data[m];
    }
  }
  std::memset(records[0].values, 0, 128u * 5 * blocks);

  static constexpr int kOffsets6[6] = {0, 14, 28, 42, 56, 66};
  static constexpr int kBits6[6] = {112, 112, 112, 112, 80, 80};
  static constexpr int kOffsets4[4] = {0, 28, 56, 66};
  static constexpr int kBits4[4] = {112, 112, 80, 80};
  const int* offsets = fourBlocks ? kOffsets4 : kOffsets6;
  const int* sizes = fourBlocks ? kBits4 : kBits6;

  BlockState states[30];
  BlockState* unfinished[5][6];
  int unfinishedCount[5] = {};
  BitArea spares[5][8];
  int spareCount[5] = {};

  // Pass 1: every block from its own area.
  for (int m = 0; m < 5; ++m) {
    const std::uint8_t* buf = areas[m];
    for (int k = 0; k < blocks; ++k) {
      BlockState& b = states[m * 6 + k];
      b.record = &records[m * blocks + k];
      const int start = offsets[k] * 8, end = start + sizes[k];
      const std::uint32_t head = Peek32(buf, start) >> 20;
      b.mode = (head >> 2) & 1;
      b.scan = b.mode ? ScanOrder248 : ScanOrder88;
      b.pos = 1;
      b.pending = 0;
      b.pendingBits = 0;
      if constexpr (Form != 0) {
        // Dequantised as decoded: the DC, the mode and class in the record, the ACs shifted as stored.
        const int word = static_cast<std::int32_t>(head << 20) >> 20, cls = word & 3;
        b.record->values[0] = static_cast<std::int16_t>(word >> 3);
        b.record->state = static_cast<std::uint32_t>(b.mode) | (static_cast<std::uint32_t>(cls) << 8);
        b.shifts = gShiftByScan[cls][segment[80 * m + 3] & 15];
      } else {
        // The 12-bit word until dequantisation: DC, mode and class.
        b.record->values[0] = static_cast<std::int16_t>(static_cast<std::int32_t>(head << 20) >> 20);
      }
      int bit = start + 12;
      if (Codes<Form>(b, buf, bit, end)) {
        if (bit < end) spares[m][spareCount[m]++] = {buf, bit, end};
      } else {
        unfinished[m][unfinishedCount[m]++] = &b;
      }
      // DVCPRO50: the slot after each luminance block only lends its bits.
      if (fourBlocks && k < 2) spares[m][spareCount[m]++] = {buf, (offsets[k] + 16) * 8, (offsets[k] + 28) * 8};
    }
  }

  // Pass 2: each macroblock's unfinished blocks on its own spare bits.
  BitString& segmentSpare = scratch.segmentSpare;
  BitString& spare = scratch.spare;
  BitString& joined = scratch.joined;
  BlockState* segmentUnfinished[30];
  int segmentUnfinishedCount = 0;
  if constexpr (Form != 0) {
    // Spare strings only where a block waits for them: a macroblock's when it
    // has an unfinished block, the segment's when one is left after that.
    // What a macroblock leaves over: its spare areas untouched, or the rest of
    // its string.
    BitArea left[5][8];
    int leftCount[5];
    for (int m = 0; m < 5; ++m) {
      if (!unfinishedCount[m]) {
        for (int i = 0; i < spareCount[m]; ++i) left[m][i] = spares[m][i];
        leftCount[m] = spareCount[m];
        continue;
      }
      BitString& own = scratch.macroblockSpare[m];
      own.Reset();
      for (int i = 0; i < spareCount[m]; ++i)
        own.AppendFast(spares[m][i].buf, spares[m][i].from, spares[m][i].to - spares[m][i].from);
      const int cursor = Resume<Form>(unfinished[m], unfinishedCount[m], own, 0, joined);
      leftCount[m] = 0;
      if (cursor < own.length) left[m][leftCount[m]++] = {own.bytes, cursor, own.length};
      for (int i = 0; i < unfinishedCount[m]; ++i) segmentUnfinished[segmentUnfinishedCount++] = unfinished[m][i];
    }
    if (!segmentUnfinishedCount) return;
    segmentSpare.Reset();
    for (int m = 0; m < 5; ++m)
      for (int i = 0; i < leftCount[m]; ++i) segmentSpare.AppendFast(left[m][i].buf, left[m][i].from, left[m][i].to - left[m][i].from);
  } else {
    segmentSpare.Clear();
    for (int m = 0; m < 5; ++m) {
      spare.Clear();
      for (int i = 0; i < spareCount[m]; ++i)
        AppendBits<Form>(spare, spares[m][i].buf, spares[m][i].from, spares[m][i].to - spares[m][i].from);
      int cursor = Resume<Form>(unfinished[m], unfinishedCount[m], spare, 0, joined);
      if (cursor < spare.length) AppendBits<Form>(segmentSpare, spare.bytes, cursor, spare.length - cursor);
      for (int i = 0; i < unfinishedCount[m]; ++i) segmentUnfinished[segmentUnfinishedCount++] = unfinished[m][i];
    }
  }

  // Pass 3: what is left, over the whole segment. Blocks still unfinished keep
  // what they decoded.
  if (segmentUnfinishedCount) Resume<Form>(segmentUnfinished, segmentUnfinishedCount, segmentSpare, 0, joined);
}

void DecodeVlcPlain(BlockRecord* records, const std::uint8_t* segment, bool fourBlocks, VlcScratch& scratch) {
  DecodeVlc<0>(records, segment, fourBlocks, scratch);
}

void DecodeVlcFast(BlockRecord* records, const std::uint8_t* segment, bool fourBlocks, VlcScratch& scratch) {
  DecodeVlc<1>(records, segment, fourBlocks, scratch);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi,bmi2,lzcnt"))) void DecodeVlcFastBmi2(BlockRecord* records, const std::uint8_t* segment,
                                                                 bool fourBlocks, VlcScratch& scratch) {
  DecodeVlc<2>(records, segment, fourBlocks, scratch);
}
#endif

}  // namespace

SegmentDecoder::VlcForm SegmentDecoder::BestVlcForm() {
  return KernelFamilyOf(GetCpuClass()) == KernelFamily::Plain ? VlcForm::kPlain : VlcForm::kFast;
}

SegmentDecoder::VlcKernel SegmentDecoder::VlcKernelFor(VlcForm form) {
  if (form == VlcForm::kPlain) return DecodeVlcPlain;
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("bmi2") && vantor::win::HasLzcnt()) return DecodeVlcFastBmi2;
#endif
  return DecodeVlcFast;
}

void SegmentDecoder::DecodeCoefficients(BlockRecord* records, const std::uint8_t* segment, bool fourBlocks) {
  vlc_(records, segment, fourBlocks, *scratch_);
  if (!fused_) DequantiseRecords(records, segment, fourBlocks ? 4 : 6);
}

void SegmentDecoder::DecodeBlocks(SegmentBufferPool& pool, const std::uint8_t* segment, bool fourBlocks) {
  DecodeCoefficients(pool.Records(), segment, fourBlocks);
  if (fourBlocks) idct_->TransformSegment50(pool);
  else idct_->TransformSegment(pool);
}

// ---------------------------------------------------------------------------
// Dequantisation

void DequantiseBlock(BlockRecord& block, int qno) {
  std::int16_t* values = block.values;
  const int head = values[0];
  const int mode = (head >> 2) & 1, cls = head & 3;
  block.state = static_cast<std::uint32_t>(mode) | (static_cast<std::uint32_t>(cls) << 8);
  values[0] = static_cast<std::int16_t>(head >> 3);  // the 9-bit DC, sign kept
  const std::uint8_t* shifts = QuantShiftTable + (cls * 16 + (qno & 15)) * 4;
  const std::uint8_t* scan = mode ? ScanOrder248 : ScanOrder88;
  // At most 255 x 32: no step overflows the 16-bit value.
  for (int k = 1; k < 64; ++k) {
    std::int16_t& v = values[scan[k]];
    if (v) v = static_cast<std::int16_t>(v * (1 << shifts[kScanArea[k]]));
  }
}

namespace {

// Multipliers in natural order for each mode, class and QNO: 1 << the shift of
// the position's area. A 16-bit product keeps the low half, as the plain
// form's store does, so even a shift past 15 gives the same bytes.
struct DequantiserTable {
  alignas(16) std::int16_t m[2][4][16][64];
};

const DequantiserTable& Multipliers() {
  static const DequantiserTable* table = [] {
    InitDvTables();
    auto* t = new DequantiserTable;
    for (int mode = 0; mode < 2; ++mode)
      for (int cls = 0; cls < 4; ++cls)
        for (int q = 0; q < 16; ++q) {
          std::int16_t* row = t->m[mode][cls][q];
          const std::uint8_t* scan = mode ? ScanOrder248 : ScanOrder88;
          const std::uint8_t* shifts = QuantShiftTable + (cls * 16 + q) * 4;
          row[0] = 1;  // the head word, replaced by the DC afterwards
          for (int k = 1; k < 64; ++k)
            row[scan[k]] = static_cast<std::int16_t>(static_cast<std::uint16_t>(1u << (shifts[kScanArea[k]] & 31)));
        }
    return t;
  }();
  return *table;
}

using DequantiseKernel = void (*)(BlockRecord&, int);

DequantiseKernel Dequantiser() {
  static const DequantiseKernel kernel =
      KernelFamilyOf(GetCpuClass()) == KernelFamily::Plain ? DequantiseBlock : DequantiseBlockSse2;
  return kernel;
}

}  // namespace

void DequantiseRecords(BlockRecord* records, const std::uint8_t* segment, int blocks) {
  const DequantiseKernel kernel = Dequantiser();
  for (int m = 0; m < 5; ++m)
    for (int k = 0; k < blocks; ++k) kernel(records[m * blocks + k], segment[80 * m + 3] & 15);
}

void DequantiseBlockSse2(BlockRecord& block, int qno) {
  std::int16_t* values = block.values;
  const int head = values[0];
  const int mode = (head >> 2) & 1, cls = head & 3;
  block.state = static_cast<std::uint32_t>(mode) | (static_cast<std::uint32_t>(cls) << 8);
  const std::int16_t* m = Multipliers().m[mode][cls][qno & 15];
  for (int g = 0; g < 64; g += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(values + g);
    _mm_storeu_si128(at, _mm_mullo_epi16(_mm_loadu_si128(at), _mm_load_si128(reinterpret_cast<const __m128i*>(m + g))));
  }
  values[0] = static_cast<std::int16_t>(head >> 3);
}

void DequantiseSegment(const SegmentBufferPool& pool, const std::uint8_t* segment) {
  DequantiseRecords(pool.Records(), segment, 6);
}

void DequantiseSegment50(const SegmentBufferPool& pool, const std::uint8_t* segment) {
  DequantiseRecords(pool.Records(), segment, 4);
}

}  // namespace kvdv
