/*
 * Derives the codec's numeric tables in three ways. The weight arrays come from constexpr
 * functions and need no set-up call. The scan orders and quantiser shifts share one aligned block,
 * which reads as zeros until InitDvTables has copied and computed its contents. The two code
 * tables are expanded from kDvVlcCodes on first request and do not depend on InitDvTables.
 */
#include "codecs/DVCPRO50/engine/dv_tables.h"

#include <bit>
#include <cstring>
#include <mutex>

#include "codecs/DVCPRO50/engine/dv_vlc_codes.h"

namespace kvdv {
namespace {

// cos(m pi / 16) as six-digit decimals.
constexpr double CS1 = 0.980785, CS2 = 0.92388, CS3 = 0.83147, CS4 = 0.707107, CS5 = 0.55557, CS6 = 0.382683,
                 CS7 = 0.19509;

constexpr std::array<double, 8> kFactors = {1.0000001,       CS4 / (CS2 * CS7 * 4), CS4 / (CS6 + CS6), 1 / (CS5 + CS5),
                                            0.875,           CS4 / CS3,             CS4 / CS2,         CS4 / CS1};

// In 2-4-8 mode rows v and v + 4 take the same vertical factor, number 2 x (v % 4), so sum row 1
// and difference row 5 both use kFactors[2].
constexpr std::array<double, 64> MakeWeights(bool mode248) {
  std::array<double, 64> w{};
  for (int v = 0; v < 8; ++v)
    for (int h = 0; h < 8; ++h) w[v * 8 + h] = kFactors[mode248 ? 2 * (v % 4) : v] * kFactors[h] * 0.5;
  // The DC weight replaces the product, which would be about 0.5. At this value 8192 / w[0] is
  // just over 32767 and still fits 16 bits after rounding, where an exact 0.25 would give 32768.
  w[0] = 0.2500076;
  return w;
}

// Caps the upper end only, as the weights are all positive.
constexpr std::int16_t Clamp16(long v) { return static_cast<std::int16_t>(v > 32767 ? 32767 : v); }

constexpr std::array<std::int16_t, 64> Encode(const std::array<double, 64>& w) {
  std::array<std::int16_t, 64> out{};
  // The cap matters in 2-4-8 mode: coefficient 32, the first of the difference part, weighs about
  // 0.5 and scales to 32768, one more than an int16 holds, so it is stored as 32767.
  for (int i = 0; i < 64; ++i) out[i] = Clamp16(static_cast<long>(w[i] * 65536 + 0.5));
  return out;
}
constexpr std::array<std::int16_t, 64> Decode(const std::array<double, 64>& w) {
  std::array<std::int16_t, 64> out{};
  for (int i = 0; i < 64; ++i) out[i] = Clamp16(static_cast<long>(8192 / w[i] + 0.5));
  return out;
}

constexpr std::uint8_t kScan88[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Entries come in pairs, a sum coefficient and then the difference coefficient four rows below it,
// 32 further on.
constexpr std::uint8_t kScan248[64] = {0,  32, 1,  33, 8,  40, 2,  34, 9,  41, 16, 48, 24, 56, 17, 49,
                                       10, 42, 3,  35, 4,  36, 11, 43, 18, 50, 25, 57, 26, 58, 19, 51,
                                       12, 44, 5,  37, 6,  38, 13, 45, 20, 52, 27, 59, 28, 60, 21, 53,
                                       14, 46, 7,  39, 15, 47, 22, 54, 29, 61, 30, 62, 23, 55, 31, 63};

// Class 2's row for each quantisation number; the other classes are this
// sequence moved along (class 3 with one more shift everywhere).
constexpr std::uint8_t kClass2Rows[16][4] = {{3, 3, 4, 4}, {3, 3, 4, 4}, {2, 3, 3, 4}, {2, 3, 3, 4},
                                             {2, 2, 3, 3}, {2, 2, 3, 3}, {1, 2, 2, 3}, {1, 2, 2, 3},
                                             {1, 1, 2, 2}, {1, 1, 2, 2}, {0, 1, 1, 2}, {0, 1, 1, 2},
                                             {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};

// One 256-byte aligned block: the two scan orders, then the shift table at 320.
alignas(256) std::uint8_t gTableBlock[320 + 256];
std::once_flag gTablesOnce;

// Rows past the sixteenth mean no shift. FillTables counts on this, since class 0 asks for rows up
// to 21.
std::uint8_t Shift(int row, int area) { return row < 16 ? kClass2Rows[row][area] : 0; }

void FillTables() {
  std::memcpy(gTableBlock, kScan88, 64);
  std::memcpy(gTableBlock + 64, kScan248, 64);
  std::uint8_t* q = gTableBlock + 320;
  for (int qno = 0; qno < 16; ++qno)
    for (int a = 0; a < 4; ++a) {
      // Lower classes start further down the sequence and so shift less: at quantisation number 0,
      // class 0 reads row 6 (1, 2, 2, 3) and class 2 reads row 0 (3, 3, 4, 4).
      q[(0 * 16 + qno) * 4 + a] = Shift(qno + 6, a);
      q[(1 * 16 + qno) * 4 + a] = Shift(qno + 3, a);
      q[(2 * 16 + qno) * 4 + a] = Shift(qno, a);
      // The extra shift also applies past the last row, so class 3 never goes below 1.
      q[(3 * 16 + qno) * 4 + a] = static_cast<std::uint8_t>(Shift(qno + 1, a) + 1);
    }
}

// Expands each short code and the end-of-block code into every index that begins with its bits, so
// one lookup yields length, run and signed amplitude. Codes taken here must start with no more
// than five ones and fit kVlcIndexBits after the terminating 0, as neither is checked.
VlcDecodeTables BuildDecode() {
  VlcDecodeTables t{};
  // Entries no code reaches (there are none in a complete table) end the block.
  for (auto& sub : t.sub)
    for (auto& e : sub) e = 4 | (63 << 8);
  for (int i = 0; i < kDvVlcCodeCount; ++i) {
    const VlcCode& c = kDvVlcCodes[i];
    if (c.kind != VlcKind::kShort && c.kind != VlcKind::kEob) continue;
    const int signBits = c.amplitude ? 1 : 0;
    const int total = c.length + signBits;
    const std::uint32_t bits = (static_cast<std::uint32_t>(c.bits) << signBits);
    // Left-aligning the code in 32 bits lets the leading ones be counted whatever its length.
    const int ones = std::countl_one(static_cast<std::uint32_t>(bits << (32 - total)));
    const int idxBits = kVlcIndexBits[ones];
    const int after = total - (ones + 1);  // bits after the prefix's 0
    const std::uint32_t rest = bits & ((1u << after) - 1);
    const int run = c.kind == VlcKind::kEob ? 63 : c.run;
    for (int s = 0; s <= signBits; ++s) {
      const std::uint32_t r = rest | static_cast<std::uint32_t>(s);
      const int amp = (s ? -c.amplitude : c.amplitude) * 64;
      // The index bits a code leaves unused may hold anything, so all their values get the same
      // entry. A code 00 plus sign has total 3, no leading ones and after 2: with 4 index bits,
      // the positive form fills entries 0-3 and the negative one 4-7.
      const std::uint32_t first = r << (idxBits - after), count = 1u << (idxBits - after);
      for (std::uint32_t k = 0; k < count; ++k)
        t.sub[ones][first + k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) |
                                                           (static_cast<std::uint32_t>(run) << 8) |
                                                           (static_cast<std::uint32_t>(amp) << 16));
    }
  }
  return t;
}

// Inverts the code list into tables indexed by run and amplitude. A length of 0 marks a pair
// without a code.
VlcEncodeTables BuildEncode() {
  VlcEncodeTables t{};
  auto put = [&](int run, int amp, std::uint32_t bits, int length) {
    // Where several codes give the same pair, the shortest wins, and the first listed wins a tie.
    if (t.length[run][amp] == 0 || length < t.length[run][amp]) {
      t.length[run][amp] = static_cast<std::uint8_t>(length);
      t.code[run][amp] = static_cast<std::uint16_t>(bits);
    }
  };
  for (int i = 0; i < kDvVlcCodeCount; ++i) {
    const VlcCode& c = kDvVlcCodes[i];
    if (c.kind == VlcKind::kEob || c.run > 62) continue;
    if (c.amplitude == 0) {
      if (c.kind != VlcKind::kEscape) put(c.run, 0, c.bits, c.length);
    } else if (c.kind == VlcKind::kShort || c.kind == VlcKind::kEscape) {
      // The shift leaves the sign bit 0. Setting bit 0 gives the negative value, matching
      // BuildDecode, where s = 1 negates the amplitude.
      put(c.run, c.amplitude, static_cast<std::uint32_t>(c.bits) << 1, c.length + 1);
      if (c.amplitude > t.maxAmplitude[c.run]) t.maxAmplitude[c.run] = c.amplitude;
    }
  }
  return t;
}

}  // namespace

const std::array<double, 8> WeightFactors = kFactors;
const std::array<double, 64> Weights88 = MakeWeights(false);
const std::array<double, 64> Weights248 = MakeWeights(true);
// Calls MakeWeights again because Weights88 is const but not constexpr, so it could not feed a
// constant expression.
const std::array<std::int16_t, 64> EncodeWeights88 = Encode(MakeWeights(false));
const std::array<std::int16_t, 64> EncodeWeights248 = Encode(MakeWeights(true));
const std::array<std::int16_t, 64> DecodeWeights88 = Decode(MakeWeights(false));
const std::array<std::int16_t, 64> DecodeWeights248 = Decode(MakeWeights(true));

// These addresses hold from the start, but the bytes behind them are valid only after
// InitDvTables.
const std::uint8_t* ScanOrder88 = gTableBlock;
const std::uint8_t* ScanOrder248 = gTableBlock + 64;
const std::uint8_t* QuantShiftTable = gTableBlock + 320;

// Areas cover scan indices 0-5, 6-20, 21-42 and 43-63, and pick the column of QuantShiftTable.
const std::uint8_t kScanArea[64] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2,
                                    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                                    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

// Callers arriving during the first fill wait until it is complete.
void InitDvTables() { std::call_once(gTablesOnce, FillTables); }

const VlcDecodeTables& VlcDecodeTable() {
  static const VlcDecodeTables table = BuildDecode();
  return table;
}

const VlcEncodeTables& VlcEncodeTable() {
  static const VlcEncodeTables table = BuildEncode();
  return table;
}

}  // namespace kvdv
