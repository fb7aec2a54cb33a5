/*
 * Turns quantised zig-zag blocks into Huffman-coded bytes, in a plain form with a 32-bit
 * accumulator and a faster one with a 64-bit accumulator. For each field, BeginField and SetOutput
 * come first, then CodeMcu once per MCU, then FinishField, which pads and writes the last bits.
 * Bytes leave through Emit, except for whole words that need no stuffing. Both forms share the DC
 * predictors, which FinishField clears and BeginField does not, so a field must be finished before
 * the next begins.
 */
#include "codecs/mjpeg/engine/huffman_encoder.h"

#include <emmintrin.h>

#include <cstring>

#include "codecs/mjpeg/engine/huffman_tables.h"

namespace kvmj {
namespace {

// Coefficients beyond the tables' range (DC differences of size 12 and more,
// AC values of size 11 and more) cannot come from 8-bit samples; they are held
// at the largest codable value so that the stream stays decodable.
inline int dcDifference(int c, std::int16_t* pred) {
  int d = static_cast<std::int16_t>(c - *pred);
  // The predictor moves by the clamped difference, as the decoder's will. From 0, a DC of 3000
  // codes 2047, and a second 3000 then codes the remaining 953.
  d = d > 2047 ? 2047 : d < -2047 ? -2047 : d;
  *pred = static_cast<std::int16_t>(*pred + d);
  return d;
}
inline int acValue(int v) { return v > 1023 ? 1023 : v < -1023 ? -1023 : v; }

const DcCode* dcTable(int component) { return component == 0 ? kLumaDcCodes : kChromaDcCodes; }

}  // namespace

void HuffmanEncoder::BeginField(const FieldParams* p) {
  // Only pointers to the AC tables are kept, so the tables must outlive the coding of the field.
  acLuma_ = p->acCodes[0];
  acChroma_ = p->acCodes[1];
  blocks_[0] = LumaBlocks(*p);
  blocks_[1] = CbBlocks(*p);
  blocks_[2] = CrBlocks(*p);
}

void HuffmanEncoder::ResetField() {
  acc_ = 0;
  pending_ = 0;
  pred_[0] = pred_[1] = pred_[2] = 0;
}

// At most 15 bits wait between calls and n is at most 16, so 31 bits fit and one drain is enough.
// With 10 waiting and n = 9, two bytes go out and 3 bits stay; older bits left above them are cut
// off by the casts.
void HuffmanEncoder::Put(std::uint32_t bits, int n) {
  pending_ += n;
  acc_ = (acc_ << n) | bits;
  if (pending_ >= 16) {
    Emit(static_cast<std::uint8_t>(acc_ >> (pending_ - 8)));
    Emit(static_cast<std::uint8_t>(acc_ >> (pending_ - 16)));
    pending_ -= 16;
  }
}

void HuffmanEncoder::CodeBlock(const std::int16_t* block, int component) {
  // An entry holds the code length in its high half and the code in its low half, indexed by size
  // x 16 + zero run; entry 0 is end of block.
  const std::uint32_t* ac = component == 0 ? acLuma_ : acChroma_;
  const int d = dcDifference(block[0], &pred_[component]);
  const int ds = CoefficientSize(d);
  const DcCode dc = dcTable(component)[ds];
  Put(dc.code, dc.length);
  if (ds) Put(ValueBits(d, ds), ds);
  int last = 63;
  while (last > 0 && block[last] == 0) --last;
  for (int k = 1; k <= 63;) {
    if (k > last) {
      Put(ac[0] & 0xFFFF, static_cast<int>(ac[0] >> 16));
      return;
    }
    // A run stopped at 15 on a zero has size 0 and so picks entry 15, the code for sixteen zeros.
    // The non-zero coefficient at last keeps k + r within the block.
    int r = 0;
    while (r < 15 && block[k + r] == 0) ++r;
    const int v = acValue(block[k + r]);
    const int s = CoefficientSize(v);
    const std::uint32_t code = ac[s * 16 + r];
    Put(code & 0xFFFF, static_cast<int>(code >> 16));
    if (s) Put(ValueBits(v, s), s);
    k += r + 1;
  }
}

int HuffmanEncoder::CodeMcu(const McuBlocks* mcu) {
  ForEachBlock(mcu, [this](const std::int16_t* block, int component) { CodeBlock(block, component); });
  return 0;
}

int HuffmanEncoder::FinishField() {
  if (pending_ > 0) {
    const int bytes = (pending_ + 7) / 8;
    // The free low bits are filled with ones: three waiting bits 101 become the byte 0xBF. The
    // test for pending bits also avoids a shift by 32.
    const std::uint32_t padded = (acc_ << (32 - pending_)) | ((1u << (32 - pending_)) - 1);
    for (int i = 0; i < bytes; ++i) Emit(static_cast<std::uint8_t>(padded >> (24 - 8 * i)));
  }
  ResetField();
  return 0;
}

// ---------------------------------------------------------------------------

HuffmanEncoderAvx2::~HuffmanEncoderAvx2() = default;

void HuffmanEncoderMmx::BeginField(const FieldParams* p) {
  HuffmanEncoder::BeginField(p);
  acc64_ = 0;
  free_ = 64;
}

void HuffmanEncoderMmx::EmitWord(std::uint64_t word) {
  const std::uint64_t inverted = ~word;
  // A 0xFF byte is zero once inverted, and this is the usual test for a zero byte in a word. Such
  // a word, or one near the end of the output, goes through Emit for stuffing and the bounds
  // check.
  const bool hasFF = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
  if (!hasFF && end_ - pos_ >= 8) {
    const std::uint64_t big = __builtin_bswap64(word);
    std::memcpy(pos_, &big, 8);
    pos_ += 8;
    return;
  }
  for (int i = 0; i < 8; ++i) Emit(static_cast<std::uint8_t>(word >> (56 - 8 * i)));
}

void HuffmanEncoderMmx::CodeBlock(const std::int16_t* block, int component) {
  const std::uint32_t* ac = component == 0 ? acLuma_ : acChroma_;
  const int d = dcDifference(block[0], &pred_[component]);
  const int ds = CoefficientSize(d);
  const DcCode dc = dcTable(component)[ds];
  // Code and value bits go in one call; the longest AC pair, 16 + 10 bits, stays within Put's
  // limit of 32. Size 0 adds no bits, so it needs no test.
  Put((static_cast<std::uint64_t>(dc.code) << ds) | ValueBits(d, ds), dc.length + ds);

  // Bit k set where coefficient k is non-zero.
  std::uint64_t mask = 0;
  const auto* v = reinterpret_cast<const __m128i*>(block);
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(v + 2 * i), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(v + 2 * i + 1), zero);
    const auto bits = static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_packs_epi16(a, b)) & 0xFFFF);
    mask |= bits << (16 * i);
  }
  // The DC coefficient is already coded, so its bit must not count as an AC value.
  mask &= ~1ull;
  const std::uint32_t zrl = ac[15];
  int k = 1;
  while (mask) {
    const int at = __builtin_ctzll(mask);
    mask &= mask - 1;
    // With k = 1 and the next non-zero value 5 at 21, the run of 20 gives one sixteen-zero code
    // and r = 4, then entry 3 x 16 + 4 = 52.
    int r = at - k;
    for (; r >= 16; r -= 16) Put(zrl & 0xFFFF, static_cast<int>(zrl >> 16));
    const int value = acValue(block[at]);
    const int s = CoefficientSize(value);
    const std::uint32_t code = ac[s * 16 + r];
    Put((static_cast<std::uint64_t>(code & 0xFFFF) << s) | ValueBits(value, s), static_cast<int>(code >> 16) + s);
    k = at + 1;
  }
  // A non-zero coefficient 63 leaves k at 64, and a full block takes no end-of-block code.
  if (k <= 63) Put(ac[0] & 0xFFFF, static_cast<int>(ac[0] >> 16));
}

int HuffmanEncoderMmx::CodeMcu(const McuBlocks* mcu) {
  // CodeBlock is not virtual, so this override is what selects the 64-bit version.
  ForEachBlock(mcu, [this](const std::int16_t* block, int component) { CodeBlock(block, component); });
  return 0;
}

int HuffmanEncoderMmx::FinishField() {
  int pending = 64 - free_;
  while (pending >= 8) {
    Emit(static_cast<std::uint8_t>(acc64_ >> (pending - 8)));
    pending -= 8;
  }
  if (pending > 0) Emit(static_cast<std::uint8_t>((acc64_ << (8 - pending)) | ((1u << (8 - pending)) - 1)));
  acc64_ = 0;
  free_ = 64;
  ResetField();
  return 0;
}

}  // namespace kvmj
