// The DV codec's constant tables: DCT weights in the forms compression and
// decompression use, the two scan orders, the quantisation steps, and the
// variable-length code tables built from the code list. All are built once per
// process and read-only afterwards.
#pragma once

#include <array>
#include <cstdint>

namespace kvdv {

// Weights, row-major (row = vertical frequency); 2-4-8 rows 0-3 are the sum
// part, rows 4-7 the difference part.
extern const std::array<double, 8> WeightFactors;
extern const std::array<double, 64> Weights88;
extern const std::array<double, 64> Weights248;
extern const std::array<std::int16_t, 64> EncodeWeights88;   // weight x 65536, held below 32768
extern const std::array<std::int16_t, 64> EncodeWeights248;
extern const std::array<std::int16_t, 64> DecodeWeights88;   // 8192 / weight
extern const std::array<std::int16_t, 64> DecodeWeights248;

// Filled by InitDvTables (the codec instance's constructor runs it).
extern const std::uint8_t* ScanOrder88;   // scan index -> row x 8 + column
extern const std::uint8_t* ScanOrder248;
extern const std::uint8_t* QuantShiftTable;  // [class x 16 + QNO][area] right-shift counts
void InitDvTables();

// The area (0-3) of a scan index 1-63; index 0 is given area 0.
extern const std::uint8_t kScanArea[64];

// Variable-length decoding: an entry packs the code's length in bits with its
// sign (bits 0-7), the run (bits 8-15) and the signed amplitude x 64 (bits
// 16-31). The end-of-block code has run 63. Indexed by the leading ones of
// the code (0-5) and the bits after their terminating 0.
struct VlcDecodeTables {
  std::int32_t sub[6][128];
};
const VlcDecodeTables& VlcDecodeTable();
inline constexpr int kVlcIndexBits[6] = {4, 4, 5, 5, 5, 7};

inline int VlcEntryLength(std::int32_t e) { return e & 0xFF; }
inline int VlcEntryRun(std::int32_t e) { return (e >> 8) & 0xFF; }
inline int VlcEntryAmplitude(std::int32_t e) { return e >> 16; }

// Variable-length encoding, for runs 0-62: the largest amplitude with a code of
// its own, and each (run, amplitude)'s code (sign bit included as its last bit,
// 0) and length. Amplitude 0 under run r is the code for r + 1 zeros.
struct VlcEncodeTables {
  std::uint8_t maxAmplitude[63];
  std::uint8_t length[63][256];
  std::uint16_t code[63][256];
};
const VlcEncodeTables& VlcEncodeTable();

}  // namespace kvdv
