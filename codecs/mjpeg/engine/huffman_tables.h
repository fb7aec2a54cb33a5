// Tables derived from the Annex K Huffman tables: the encoder's DC and AC code
// tables and the decoder's AC lookup tables, each built once per process.
#pragma once

#include <cstdint>

namespace kvmj {

// DC codes by size 0..11: length and code.
struct DcCode {
  std::uint8_t length;
  std::uint16_t code;
};
extern const DcCode kLumaDcCodes[12];    // Table K.3
extern const DcCode kChromaDcCodes[12];  // Table K.4

// AC code table: entry size x 16 + run = code length x 65536 + code; 0 where the
// table has no symbol. Entry 0 is the end-of-block code, entry 15 the run of 16 zeros.
void BuildAcCodeTable(bool chroma, std::uint32_t (&table)[256]);

// AC lookup table: 512 primary entries (next 9 bits) and 1024 secondary entries
// (the 10 bits after six leading 1-bits). Entry bytes from the least
// significant: 32 - (length + size); run (65 for end of block); 16 - length; 16 - size.
inline constexpr int kAcLookupEntries = 512 + 1024;
inline constexpr int kAcPrimaryLimit = 506;  // primary indexes above this go to the secondary part
inline constexpr std::uint8_t kEndOfBlockRun = 65;
using AcLookupTable = std::uint32_t[kAcLookupEntries];
void BuildAcLookupTable(bool chroma, std::uint32_t* table);

// Luma only: 512 entries by the next 9 bits for codes whose code and value fit
// in 8 bits; all ones where not usable, else bits used (byte 0), run (byte 1)
// and the coefficient (upper 16 bits).
using AcFastTable = std::uint32_t[512];
void BuildAcFastTable(std::uint32_t* table);

// The process-wide decoder tables, built on first use (thread-safe).
struct DecoderTables {
  AcLookupTable lumaAc;
  AcLookupTable chromaAc;
  AcFastTable lumaFast;
};
const DecoderTables& SharedDecoderTables();

}  // namespace kvmj
