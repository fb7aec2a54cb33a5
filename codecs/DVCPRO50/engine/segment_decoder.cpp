#include "codecs/DVCPRO50/engine/segment_decoder.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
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
  std::uint8_t bytes[kBytes + 8];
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

// Resumes the unfinished blocks of `list` on the spare bit string `spare`,
// from bit `cursor`; returns the new cursor. Completed blocks leave the list.
// A block's incomplete code is joined with only the next 32 spare bits (a code
// has at most 16); once past it the block reads the spare string in place.
KVDV_INLINE int Resume(BlockState** list, int& count, const BitString& spare, int cursor, BitString& joined) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    BlockState& b = *list[i];
    if (cursor >= spare.length) {
      list[kept++] = &b;
      continue;
    }
    bool done;
    if (b.pendingBits) {
      joined.Clear();
      joined.AppendValue(b.pending, b.pendingBits);
      const int lead = joined.length;
      const int rest = spare.length - cursor;
      const int window = rest < 32 ? rest : 32;
      joined.Append(spare.bytes, cursor, window);
      b.pendingBits = 0;
      b.pending = 0;
      int bit = 0;
      done = DecodeCodes(b, joined.bytes, bit, joined.length);
      if (done) {
        cursor += bit - lead;
      } else if (window < rest) {
        // The window ended inside a code that starts in the spare bits: read it there.
        cursor += joined.length - b.pendingBits - lead;
        b.pendingBits = 0;
        b.pending = 0;
        done = DecodeCodes(b, spare.bytes, cursor, spare.length);
      }
    } else {
      done = DecodeCodes(b, spare.bytes, cursor, spare.length);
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
    if (g == 0) v = _mm_srli_si128(_mm_slli_si128(v, 2), 2);  // the DC itself does not count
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

bool SegmentDecoder::Init() { return InitWithForm(InverseDct::BestForm()); }

bool SegmentDecoder::InitWithForm(InverseDct::Form form) {
  if (idct_) {
    idct_->~InverseDct();
    CodecFree(idct_);
    idct_ = nullptr;
  }
  ready_ = false;
  InitDvTables();
  (void)VlcDecodeTable();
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
  }
  vlc_ = VlcKernelFor(form);
  ready_ = true;
  return true;
}

void SegmentDecoder::Decode(SegmentBufferPool& pool, const std::uint8_t* segment) { DecodeBlocks(pool, segment, false); }

void SegmentDecoder50::Decode(SegmentBufferPool& pool, const std::uint8_t* segment) { DecodeBlocks(pool, segment, true); }

namespace {

// The three passes of variable-length decoding into the pool's records. One
// body, compiled twice: for every x86-64, and for processors with BMI2 and
// LZCNT (shifts by a register and the leading-ones count in one instruction
// each). The same integer operations, so the same values.
KVDV_INLINE void DecodeVlc(BlockRecord* records, const std::uint8_t* segment, bool fourBlocks, VlcScratch& scratch) {
  const int blocks = fourBlocks ? 4 : 6;
  // Each DIF block's 76 data bytes, copied so that reads ahead stay inside.
  alignas(16) std::uint8_t data[5][80 + 16];
  for (int m = 0; m < 5; ++m) {
    std::memcpy(data[m], segment + 80 * m + 4, 76);
    std::memset(data[m] + 76, 0, sizeof data[m] - 76);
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
    const std::uint8_t* buf = data[m];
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
      // The 12-bit word until dequantisation: DC, mode and class.
      b.record->values[0] = static_cast<std::int16_t>(static_cast<std::int32_t>(head << 20) >> 20);
      int bit = start + 12;
      if (DecodeCodes(b, buf, bit, end)) {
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
  segmentSpare.Clear();
  BlockState* segmentUnfinished[30];
  int segmentUnfinishedCount = 0;
  for (int m = 0; m < 5; ++m) {
    spare.Clear();
    for (int i = 0; i < spareCount[m]; ++i) spare.Append(spares[m][i].buf, spares[m][i].from, spares[m][i].to - spares[m][i].from);
    int cursor = Resume(unfinished[m], unfinishedCount[m], spare, 0, joined);
    if (cursor < spare.length) segmentSpare.Append(spare.bytes, cursor, spare.length - cursor);
    for (int i = 0; i < unfinishedCount[m]; ++i) segmentUnfinished[segmentUnfinishedCount++] = unfinished[m][i];
  }

  // Pass 3: what is left, over the whole segment. Blocks still unfinished keep
  // what they decoded.
  if (segmentUnfinishedCount) Resume(segmentUnfinished, segmentUnfinishedCount, segmentSpare, 0, joined);

}

void DecodeVlcPlain(BlockRecord* records, const std::uint8_t* segment, bool fourBlocks, VlcScratch& scratch) {
  DecodeVlc(records, segment, fourBlocks, scratch);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi,bmi2,lzcnt"))) void DecodeVlcBmi2(BlockRecord* records, const std::uint8_t* segment,
                                                             bool fourBlocks, VlcScratch& scratch) {
  DecodeVlc(records, segment, fourBlocks, scratch);
}
#endif

}  // namespace

SegmentDecoder::VlcKernel SegmentDecoder::VlcKernelFor(InverseDct::Form form) {
#if defined(__x86_64__) || defined(__i386__)
  if (form == InverseDct::Form::kAvx2 && __builtin_cpu_supports("bmi2") && vantor::win::HasLzcnt()) return DecodeVlcBmi2;
#endif
  (void)form;
  return DecodeVlcPlain;
}

void SegmentDecoder::DecodeBlocks(SegmentBufferPool& pool, const std::uint8_t* segment, bool fourBlocks) {
  vlc_(pool.Records(), segment, fourBlocks, *scratch_);
  if (fourBlocks) {
    DequantiseSegment50(pool, segment);
    idct_->TransformSegment50(pool);
  } else {
    DequantiseSegment(pool, segment);
    idct_->TransformSegment(pool);
  }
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

void DequantiseBlocks(const SegmentBufferPool& pool, const std::uint8_t* segment, int blocks) {
  const DequantiseKernel kernel = Dequantiser();
  for (int m = 0; m < 5; ++m)
    for (int k = 0; k < blocks; ++k) kernel(pool.Macroblock(m)[k], segment[80 * m + 3] & 15);
}

}  // namespace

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

void DequantiseSegment(const SegmentBufferPool& pool, const std::uint8_t* segment) { DequantiseBlocks(pool, segment, 6); }

void DequantiseSegment50(const SegmentBufferPool& pool, const std::uint8_t* segment) {
  DequantiseBlocks(pool, segment, 4);
}

}  // namespace kvdv
