/*
 * Turns the 30 transformed blocks of a segment pool into 400 bytes of DIF blocks, looking for the
 * highest quantisation number that fits the bit budget. EncodeSegment runs the chain: classify,
 * search by counting bits, optionally raise single macroblocks, code each block into its own
 * buffer, move overflow into spare room, assemble. Init must succeed first, since it allocates the
 * classifier and the buffers. Bit counts are cached in counted_ and hold only while the pool's
 * values and classes stay as they were. The plain, SSE2 and AVX2 quantisers are interchangeable,
 * and each choice is made once per process.
 */
#include "codecs/DVCPRO50/engine/segment_encoder.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/common/avx2_region.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/cpu_class.h"

namespace kvdv {
namespace {


// Tied to the 128-byte buffers laid out in Init and to the pos < 128 tests in CodeBlock; the three
// must change together.
constexpr int kBufferBits = 1024;

// Each (run, amplitude)'s code and length with the escape folded in: an
// amplitude above the run's largest is the code for the run's zeros, then the
// amplitude's own code. The sign is the code's last bit, 0.
struct RunCodes {
  // 63 runs are enough: the longest is 62 zeros, when index 63 is the first coded AC value.
  std::uint8_t length[63][256];
  std::uint32_t code[63][256];
  RunCodes() {
    const VlcEncodeTables& t = VlcEncodeTable();
    for (int run = 0; run < 63; ++run)
      for (int a = 0; a < 256; ++a) {
        if (a <= t.maxAmplitude[run] || run == 0) {
          length[run][a] = t.length[run][a];
          code[run][a] = t.code[run][a];
        } else {
          // The code (run - 1, 0) stands for run - 1 zeros and then a zero value, so it covers run
          // zeros in all: five zeros before a large amplitude use entry (4, 0), and the amplitude
          // follows as if its run were 0.
          length[run][a] = static_cast<std::uint8_t>(t.length[run - 1][0] + t.length[0][a]);
          code[run][a] = static_cast<std::uint32_t>(t.code[run - 1][0]) << t.length[0][a] | t.code[0][a];
        }
      }
  }
};

// Built on the first call, from whatever VlcEncodeTable holds then, and kept for the life of the
// process.
__attribute__((always_inline)) inline const RunCodes& Codes() {
  static const RunCodes codes;
  return codes;
}

// Per class and number, for each scan index: the multiplier whose high half
// is the value shifted by its area's count (0 where the count is 0), and the
// mask that keeps the value itself where the count is 0.
struct QuantSteps {
  struct Number {
    alignas(32) std::uint16_t multiplier[64];
    alignas(32) std::uint16_t keep[64];
  };
  Number number[4][16];
  QuantSteps() {
    for (int cls = 0; cls < 4; ++cls)
      for (int qno = 0; qno < 16; ++qno)
        for (int i = 0; i < 64; ++i) {
          const int shift = QuantShiftTable[(cls * 16 + qno) * 4 + kScanArea[i]];
          Number& n = number[cls][qno];
          // The high half of v * 2^(16 - shift) is v >> shift: for shift 3 the multiplier is 8192,
          // and 100 * 8192 >> 16 gives 12. Shift 0 would need 65536, which does not fit a 16-bit
          // lane, hence the separate keep mask.
          n.multiplier[i] = static_cast<std::uint16_t>(shift == 0 || shift > 16 ? 0 : 1u << (16 - shift));
          n.keep[i] = shift == 0 ? 0xFFFF : 0;
        }
  }
};

// Class and number are masked to the table's bounds, so the upper bits of a header byte cannot
// index outside it.
__attribute__((always_inline)) inline const QuantSteps::Number& StepsOf(const BlockRecord& block, int qno) {
  static const QuantSteps steps;
  return steps.number[BlockClass(block) & 3][qno & 15];
}

// The bytes go through memcpy, so p needs no alignment.
inline void StoreBigEndian32(std::uint8_t* p, std::uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

}  // namespace

// Works one destination byte at a time. For to = 6, from = 13, count = 5, the first step moves 2
// bits to finish byte 0 and the second moves 3 bits into the top of byte 1. The second source byte
// is read only when the bits cross into it, which keeps reads inside the source.
void CopyBits(std::uint8_t* dst, int to, const std::uint8_t* src, int from, int count) {
  while (count > 0) {
    // At most the rest of the destination byte, from at most two source bytes.
    const int k = std::min(count, 8 - (to & 7));
    const int at = from & 7;
    const unsigned word = static_cast<unsigned>(src[from >> 3]) << 8 | (at + k > 8 ? src[(from >> 3) + 1] : 0u);
    const unsigned bits = (word >> (16 - at - k)) & ((1u << k) - 1u);
    const int shift = 8 - (to & 7) - k;
    const unsigned mask = ((1u << k) - 1u) << shift;
    dst[to >> 3] = static_cast<std::uint8_t>((dst[to >> 3] & ~mask) | (bits << shift));
    to += k;
    from += k;
    count -= k;
  }
}

// Each value is read before its slot is written, which is what lets destination be the block's own
// values. The AC values are taken as unsigned 16-bit magnitudes; their signs are not looked at
// here.
void QuantiseBlock(std::int16_t* destination, const BlockRecord& block, int qno) {
  const std::uint8_t* shifts = QuantShiftTable + (BlockClass(block) * 16 + qno) * 4;
  destination[0] = block.values[0];
  for (int i = 1; i < 64; ++i) {
    // Magnitudes above 255 have no code: they are held at 255.
    const int m = static_cast<std::uint16_t>(block.values[i]) >> shifts[kScanArea[i]];
    destination[i] = static_cast<std::int16_t>(m > 255 ? 255 : m);
  }
}

namespace {

// Lanes of each group of eight scan indices that lie in area k: areas 0-3 are
// indices 0-5, 6-20, 21-42 and 43-63.
struct AreaMasks {
  alignas(16) std::uint16_t lanes[8][4][8];
  AreaMasks() {
    for (int i = 0; i < 64; ++i)
      for (int k = 0; k < 4; ++k) lanes[i / 8][k][i % 8] = kScanArea[i] == k ? 0xFFFF : 0;
  }
};

}  // namespace

// Shifts each group of eight by all four area counts and keeps from each result only the lanes of
// that area. An index belongs to one area, so OR joins the four parts without overlap.
void QuantiseBlockSse2(std::int16_t* destination, const BlockRecord& block, int qno) {
  static const AreaMasks masks;
  const std::uint8_t* shifts = QuantShiftTable + (BlockClass(block) * 16 + qno) * 4;
  const __m128i count[4] = {_mm_cvtsi32_si128(shifts[0]), _mm_cvtsi32_si128(shifts[1]), _mm_cvtsi32_si128(shifts[2]),
                            _mm_cvtsi32_si128(shifts[3])};
  const __m128i limit = _mm_set1_epi16(255);
  // Saved before the loop because lane 0 is shifted like the others, and an in-place call would
  // overwrite the signed DC.
  const std::int16_t dc = block.values[0];
  for (int g = 0; g < 8; ++g) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.values + 8 * g));
    __m128i m = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k)
      m = _mm_or_si128(m, _mm_and_si128(_mm_srl_epi16(v, count[k]),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(masks.lanes[g][k]))));
    // min(m, 255) on unsigned 16-bit lanes: m - max(m - 255, 0).
    m = _mm_sub_epi16(m, _mm_subs_epu16(m, limit));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 8 * g), m);
  }
  destination[0] = dc;
}


void QuantiseAmplitudes(QuantisedBlock& out, const BlockRecord& block, int qno) {
  const std::uint8_t* shifts = QuantShiftTable + (BlockClass(block) * 16 + qno) * 4;
  std::uint64_t coded = 0;
  out.amplitude[0] = 0;
  for (int i = 1; i < 64; ++i) {
    const int m = static_cast<std::uint16_t>(block.values[i]) >> shifts[kScanArea[i]];
    out.amplitude[i] = static_cast<std::uint8_t>(m > 255 ? 255 : m);
    // Tested before the clamp matters: an amplitude held at 255 is nonzero either way, so the mask
    // agrees with the stored bytes.
    if (m) coded |= std::uint64_t{1} << i;
  }
  out.coded = coded;
}

void QuantiseAmplitudesSse2(QuantisedBlock& out, const BlockRecord& block, int qno) {
  const QuantSteps::Number& n = StepsOf(block, qno);
  const __m128i limit = _mm_set1_epi16(255), zero = _mm_setzero_si128();
  auto quantise = [&](int k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.values + 8 * k));
    const __m128i m =
        _mm_or_si128(_mm_mulhi_epu16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(n.multiplier + 8 * k))),
                     _mm_and_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(n.keep + 8 * k))));
    // The clamp has to come before the pack, which reads its lanes as signed: an unclamped 0x9000
    // would pack to 0 instead of 255.
    return _mm_sub_epi16(m, _mm_subs_epu16(m, limit));  // min(m, 255), unsigned
  };
  std::uint64_t zeros = 0;
  for (int h = 0; h < 4; ++h) {
    const __m128i bytes = _mm_packus_epi16(quantise(2 * h), quantise(2 * h + 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.amplitude + 16 * h), bytes);
    zeros |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) << (16 * h);
  }
  out.amplitude[0] = 0;
  // Bit 0 is cleared because the DC is not run-length coded; CodeBlock writes it in the block's
  // leading word.
  out.coded = ~zeros & ~std::uint64_t{1};
}

// The functions from here to the matching end use AVX2 instructions. QuantiseSegment and
// AmplitudeKernel select them only after checking the processor, and a direct caller must do the
// same.
VANTOR_AVX2_BEGIN
void QuantiseAmplitudesAvx2(QuantisedBlock& out, const BlockRecord& block, int qno) {
  const QuantSteps::Number& n = StepsOf(block, qno);
  const __m256i limit = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
  auto quantise = [&](int k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.values + 16 * k));
    const __m256i m = _mm256_or_si256(
        _mm256_mulhi_epu16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(n.multiplier + 16 * k))),
        _mm256_and_si256(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(n.keep + 16 * k))));
    return _mm256_sub_epi16(m, _mm256_subs_epu16(m, limit));
  };
  std::uint64_t zeros = 0;
  for (int h = 0; h < 2; ++h) {
    // The pack works within 128-bit halves: the quarters put back in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(quantise(2 * h), quantise(2 * h + 1)), 0xD8);
    // An unaligned store, since QuantisedBlock promises only 16-byte alignment for its amplitudes.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.amplitude + 32 * h), bytes);
    // The mask goes through a 32-bit unsigned type first; widened straight from int, a set top bit
    // would spread ones over the upper half of zeros.
    zeros |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, zero))))
             << (32 * h);
  }
  out.amplitude[0] = 0;
  out.coded = ~zeros & ~std::uint64_t{1};
}

void QuantiseBlockAvx2(std::int16_t* destination, const BlockRecord& block, int qno) {
  const QuantSteps::Number& n = StepsOf(block, qno);
  const __m256i limit = _mm256_set1_epi16(255);
  const std::int16_t dc = block.values[0];
  for (int k = 0; k < 4; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.values + 16 * k));
    const __m256i m = _mm256_or_si256(
        _mm256_mulhi_epu16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(n.multiplier + 16 * k))),
        _mm256_and_si256(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(n.keep + 16 * k))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 16 * k), _mm256_sub_epi16(m, _mm256_subs_epu16(m, limit)));
  }
  destination[0] = dc;
}
VANTOR_AVX2_END

void QuantiseSegment(const DifHeader* headers, SegmentBufferPool& pool) {
  // Chosen on the first call and then fixed. The kernels run in place, so a second call on the
  // same pool would shift the magnitudes again.
  static const auto kernel = KernelFamilyOf(GetCpuClass()) == KernelFamily::Plain ? QuantiseBlock
                             : __builtin_cpu_supports("avx2")                       ? QuantiseBlockAvx2
                                                                                     : QuantiseBlockSse2;
  for (int m = 0; m < SegmentBufferPool::kMacroblocks; ++m) {
    BlockRecord* r = pool.Macroblock(m);
    for (int b = 0; b < 6; ++b) kernel(r[b].values, r[b], headers[m].staQno & 15);
  }
}

int CodedBits(const QuantisedBlock& q) {
  const RunCodes& c = Codes();
  // The starting 16 bits are 9 of DC, 1 of mode, 2 of class and 4 of end of block. Zeros after the
  // last coded value cost nothing.
  int bits = 16, last = 0;
  // Visits set bits from lowest to highest, clearing one each time; indices 1 and 4 give runs 0
  // and 2.
  for (std::uint64_t m = q.coded; m; m &= m - 1) {
    const int i = __builtin_ctzll(m);
    bits += c.length[i - last - 1][q.amplitude[i]];
    last = i;
  }
  return bits;
}

namespace {

using QuantiseKernel = void (*)(QuantisedBlock&, const BlockRecord&, int);

QuantiseKernel AmplitudeKernel() {
  static const QuantiseKernel kernel = KernelFamilyOf(GetCpuClass()) == KernelFamily::Plain ? QuantiseAmplitudes
                                       : __builtin_cpu_supports("avx2")                       ? QuantiseAmplitudesAvx2
                                                                                               : QuantiseAmplitudesSse2;
  return kernel;
}

}  // namespace

// Can be called again, since it releases what it held. On a failed allocation ready_ stays false,
// and anything already obtained remains in the members until Release.
bool SegmentEncoder::Init(int fastCompress) {
  Release();
  // Comes before Codes(), which copies the code tables once and would not pick up a later change.
  InitDvTables();
  (void)Codes();
  (void)AmplitudeKernel();
  void* memory = CodecAlloc(fastCompress == 1 ? sizeof(DctClassifier) : sizeof(AdaptiveDctClassifier));
  if (!memory) return false;
  classifier_ = fastCompress == 1 ? new (memory) DctClassifier() : new (memory) AdaptiveDctClassifier();
  // The buffers take 3840 bytes, and rounding up to a 4096-byte boundary can skip up to 4095 more.
  // work_ keeps the original pointer because that is the one to free.
  work_ = CodecAlloc(30 * 128 + 4096);
  if (!work_) return false;
  buffers_ = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(work_) + 4095) & ~std::uintptr_t{4095});
  for (int i = 0; i < 30; ++i) blocks_[i] = {buffers_ + 128 * i, 0, 0, 0, 0};
  fastCompress_ = fastCompress;
  lastQno_ = 8;
  // Bytes of 0xFF make each 16-bit entry -1, the mark for not yet counted.
  std::memset(counted_, 0xFF, sizeof counted_);
  ready_ = true;
  return true;
}

void SegmentEncoder::Release() {
  if (classifier_) {
    // The classifier was built by placement new in codec heap memory, so it is destroyed by hand
    // and its memory returned separately.
    classifier_->~DctClassifier();
    CodecFree(classifier_);
  }
  classifier_ = nullptr;
  if (work_) CodecFree(work_);
  work_ = nullptr;
  buffers_ = nullptr;
  ready_ = false;
}

// Counts value by value from the 16-bit quantiser, overwriting scratch_ but neither reading nor
// filling the cache in counted_.
int SegmentEncoder::CountBlockBits(const BlockRecord& block, int qno) {
  QuantiseBlock(scratch_, block, qno);
  const VlcEncodeTables& t = VlcEncodeTable();
  int bits = 16, run = 0;
  for (int i = 1; i < 64; ++i) {
    const int a = scratch_[i];
    if (!a) {
      ++run;
      continue;
    }
    if (a <= t.maxAmplitude[run]) bits += t.length[run][a];
    else bits += t.length[run - 1][0] + t.length[0][a];
    run = 0;
  }
  return bits;
}

// As CountBlockBits, remembered per block and number within the segment.
int SegmentEncoder::CountBits(const BlockRecord& record, int block, int qno) {
  // The key is only block index and number, so the cache must be reset whenever the pool's
  // contents change. A count fits 16 bits: 63 codes of at most 29 bits plus 16 make 1843.
  if (counted_[block][qno] >= 0) return counted_[block][qno];
  QuantisedBlock q;
  AmplitudeKernel()(q, record, qno);
  const int bits = CodedBits(q);
  counted_[block][qno] = static_cast<std::int16_t>(bits);
  return bits;
}

// Also leaves the per-macroblock counts in macroblockBits_, which therefore describe the number of
// the latest call; RefineQuantisers starts from them.
int SegmentEncoder::CountSegmentBits(SegmentBufferPool& pool, int qno) {
  int total = 0;
  BlockRecord* r = pool.Records();
  for (int m = 0; m < 5; ++m) {
    int bits = 0;
    for (int b = 0; b < 6; ++b) bits += CountBits(r[m * 6 + b], m * 6 + b, qno);
    macroblockBits_[m] = bits;
    total += bits;
  }
  return total;
}

// Raises macroblocks one step at a time in turn, so spare bits are spread instead of going to the
// first one. A macroblock that reaches 15 or no longer fits leaves the ring for good.
void SegmentEncoder::RefineQuantisers(DifHeader* headers, SegmentBufferPool& pool) {
  int order[5] = {0, 1, 2, 3, 4}, count = 5, head = 0;
  int total = 0;
  for (int m = 0; m < 5; ++m) total += macroblockBits_[m];
  BlockRecord* r = pool.Records();
  // A ring of the macroblocks still being tried, front first.
  int queue[64];
  for (int i = 0; i < 5; ++i) queue[i] = order[i];
  int tail = 5;
  while (head < tail && count > 0) {
    // head and tail only grow and wrap on use: five entries plus up to 15 raises each could reach
    // 80 pushes, though at most five wait at once.
    const int m = queue[head++ % 64];
    const int q = headers[m].staQno & 15;
    if (q == 15) {
      --count;
      continue;
    }
    int bits = 0;
    for (int b = 0; b < 6; ++b) bits += CountBits(r[m * 6 + b], m * 6 + b, q + 1);
    // Swaps the macroblock's old count for the new one: with a total of 3000 and a count going
    // from 600 to 630, 3030 fits; going to 650, 3050 does not.
    if (total - macroblockBits_[m] + bits <= kSegmentBudget) {
      headers[m].staQno = static_cast<std::uint8_t>(q + 1);
      total += bits - macroblockBits_[m];
      macroblockBits_[m] = bits;
      queue[tail++ % 64] = m;
    } else {
      --count;
    }
  }
}

void SegmentEncoder::CodeBlock(const BlockRecord& block, const QuantisedBlock& q, OutputBlock& out) {
  // Codes gather at the bottom of a 64-bit accumulator (at most 31 bits wait
  // there and a code is at most 29) and leave it 32 bits at a time; what
  // passes the buffer's 1024 bits is counted, not stored.
  static constexpr std::uint16_t kNoSigns[64] = {};
  const RunCodes& c = Codes();
  const std::uint16_t* s = block.signs ? block.signs : kNoSigns;
  // The leading 12-bit word: DC -1, mode 1 and class 2 give 0xFF8 | 4 | 2 = 0xFFE. The mask cuts
  // the sign extension of a negative DC.
  std::uint64_t acc = (static_cast<std::uint32_t>(block.values[0]) & 0x1FF) << 3 |
                      static_cast<std::uint32_t>(BlockMode(block) & 1) << 2 | static_cast<std::uint32_t>(BlockClass(block) & 3);
  int held = 12, pos = 0, last = 0;
  for (std::uint64_t m = q.coded; m; m &= m - 1) {
    const int i = __builtin_ctzll(m);
    const int run = i - last - 1, a = q.amplitude[i];
    last = i;
    const int length = c.length[run][a];
    // The table's codes end in a 0 bit, so OR puts the sign there. With 31 bits waiting and a
    // 29-bit code, 60 bits are in use, within the accumulator.
    acc = acc << length | c.code[run][a] | (s[i] ? 1u : 0u);
    held += length;
    if (held >= 32) {
      held -= 32;
      // Takes the oldest 32 waiting bits; bits stored earlier still sit above them in acc and are
      // dropped by the cast.
      if (pos < 128) StoreBigEndian32(out.bits + pos, static_cast<std::uint32_t>(acc >> held));
      pos += 4;
    }
  }
  acc = acc << 4 | 0x6;  // end of block
  held += 4;
  if (held >= 32) {
    held -= 32;
    if (pos < 128) StoreBigEndian32(out.bits + pos, static_cast<std::uint32_t>(acc >> held));
    pos += 4;
  }
  // Counts also the bits that were not stored. held may be 0 here; the 64-bit accumulator then
  // shifts by 32 and a zero word is written.
  const int length = pos * 8 + held;
  // The last bits, left-aligned with cleared bits after them; so are the
  // bits after the end of block up to the largest area.
  if (pos < 128) StoreBigEndian32(out.bits + pos, static_cast<std::uint32_t>(acc << (32 - held)));
  pos += 4;
  // Buffers are reused between segments, so a short block must clear old bits up to byte 16, past
  // the largest area of 14 bytes. A 16-bit block stores bytes 0-3 and clears 4-15.
  if (pos < 16) std::memset(out.bits + pos, 0, static_cast<std::size_t>(16 - pos));
  // Held to the buffer size so that PlaceExcess never reads past it.
  out.length = std::min(length, kBufferBits);
}

// Walks both lists in order, filling one room before the next. With 38 excess bits and rooms of 20
// and 30, the first takes 20 and the second 18, keeping 12 free. The positions live in the blocks,
// so a later pass resumes where this one stopped.
void SegmentEncoder::PlaceExcess(OutputBlock** excess, int& excessCount, OutputBlock** room, int& roomCount) {
  int e = 0, r = 0;
  while (e < excessCount && r < roomCount) {
    OutputBlock& from = *excess[e];
    OutputBlock& to = *room[r];
    const int left = from.length - from.readPos, space = to.capacity - to.writePos;
    const int n = std::min(left, space);
    CopyBits(to.bits, to.writePos, from.bits, from.readPos, n);
    from.readPos += n;
    to.writePos += n;
    if (to.writePos >= to.capacity) ++r;  // full: dropped first
    else if (from.readPos >= from.length) ++e;
  }
  // What is left stays in the lists for the next pass.
  std::copy(excess + e, excess + excessCount, excess);
  excessCount -= e;
  std::copy(room + r, room + roomCount, room);
  roomCount -= r;
}

void SegmentEncoder::EncodeSegment(std::uint8_t* firstBlock, DifHeader* headers, SegmentBufferPool& pool) {
  // 112 and 80 bits are the 14-byte and 10-byte areas. A macroblock has 4 * 112 + 2 * 80 = 608
  // bits, and five of them make the 3040 of kSegmentBudget.
  for (int i = 0; i < 30; ++i) blocks_[i].capacity = (i % 6) < 4 ? 112 : 80;
  classifier_->ClassifySegment(pool);
  // Must follow classification, because the class selects the shifts and so changes the counts.
  std::memset(counted_, 0xFF, sizeof counted_);

  // Starts from the previous segment's number and steps one at a time: if 8 and 7 are over budget
  // and 6 fits, 6 is taken.
  int q = lastQno_;
  if (CountSegmentBits(pool, q) > kSegmentBudget) {
    while (q > 0) {
      --q;
      if (q == 0) break;  // taken without counting
      if (CountSegmentBits(pool, q) <= kSegmentBudget) break;
    }
    // Number 0 is accepted even when over budget, but the refinement still needs its macroblock
    // counts.
    if (q == 0 && fastCompress_ != 1) CountSegmentBits(pool, 0);
  } else {
    while (q < 15) {
      const int bits = CountSegmentBits(pool, q + 1);
      if (bits > kSegmentBudget) break;
      ++q;
    }
    // The last trial may have left the counts of q + 1 in macroblockBits_; this restores those of
    // q, from the cache.
    if (fastCompress_ != 1) CountSegmentBits(pool, q);  // the refinement starts from q's counts
  }
  // Stored before the refinement, so the next segment starts from the common number and not from a
  // raised one.
  lastQno_ = q;
  for (int m = 0; m < 5; ++m) headers[m].staQno = static_cast<std::uint8_t>(q);
  if (fastCompress_ != 1) RefineQuantisers(headers, pool);
  BlockRecord* r = pool.Records();
  // First pass: each block into its own area.
  OutputBlock* segExcess[30];
  OutputBlock* segRoom[30];
  int segExcessCount = 0, segRoomCount = 0;
  for (int m = 0; m < 5; ++m) {
    OutputBlock* excess[6];
    OutputBlock* room[6];
    int excessCount = 0, roomCount = 0;
    for (int b = 0; b < 6; ++b) {
      OutputBlock& out = blocks_[m * 6 + b];
      // Hides the outer q: from here each macroblock uses the number in its header, which the
      // refinement may have raised.
      QuantisedBlock q;
      AmplitudeKernel()(q, r[m * 6 + b], headers[m].staQno & 15);
      CodeBlock(r[m * 6 + b], q, out);
      // Excess begins where the area ends, and room begins where the code ends. A block that fills
      // its area exactly joins neither list.
      out.readPos = out.capacity;
      out.writePos = out.length;
      if (out.length < out.capacity) {
        room[roomCount++] = &out;  // its room starts cleared (CodeBlock)
      } else if (out.length > out.capacity) {
        excess[excessCount++] = &out;
      }
    }
    // Second pass: within the macroblock.
    PlaceExcess(excess, excessCount, room, roomCount);
    // Room and excess left after the macroblock pass carry over in macroblock order, with their
    // positions kept.
    for (int i = 0; i < roomCount; ++i) segRoom[segRoomCount++] = room[i];
    for (int i = 0; i < excessCount; ++i) segExcess[segExcessCount++] = excess[i];
  }
  // Third pass: across the segment; excess with no room left is dropped.
  PlaceExcess(segExcess, segExcessCount, segRoom, segRoomCount);

  AssembleDifBlocks(firstBlock, headers);
  // The blocks were coded from their amplitudes; the pool is still left
  // quantised, each macroblock at its number, and later counts are of that.
  QuantiseSegment(headers, pool);
  // The pool now holds quantised values, so the cached counts no longer describe it.
  std::memset(counted_, 0xFF, sizeof counted_);
}

void SegmentEncoder::AssembleDifBlocks(std::uint8_t* firstBlock, const DifHeader* headers) const {
  // The areas follow the 4-byte header without gaps: 14 bytes each from 4, 18, 32 and 46, then 10
  // each from 60 and 70, ending at 80.
  static constexpr int kOffsets[6] = {4, 18, 32, 46, 60, 70};
  for (int m = 0; m < 5; ++m) {
    std::uint8_t* dif = firstBlock + 80 * m;
    std::memcpy(dif, &headers[m], 4);
    for (int b = 0; b < 6; ++b) std::memcpy(dif + kOffsets[b], blocks_[m * 6 + b].bits, b < 4 ? 14 : 10);
  }
}

}  // namespace kvdv
