/*
 * Sets up and frees the working memory of a macroblock record: a block buffer, two matrices and
 * two multiplier tables, all cut from one allocation. Both kinds of matrix derive at compile time
 * from one weight table, as plain weights for decompression and as fixed-point reciprocals for
 * compression. InitMacroBlockRecord copies the kind its side needs into the record, so two threads
 * can each work on their own.
 */
#include "codecs/MPEG2/engine/macroblock_record.h"

#include <array>
#include <cstring>

#include "codecs/MPEG2/engine/engine_heap.h"

namespace kvif {
namespace {

constexpr std::array<std::uint16_t, 64> kW = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

constexpr std::array<std::uint16_t, 64> MakeDecompression() {
  auto m = kW;
  // A weight of 1 leaves the first coefficient unscaled by the matrix.
  m[0] = 1;
  return m;
}

constexpr std::array<std::uint16_t, 64> MakeCompression() {
  std::array<std::uint16_t, 64> m{};
  // Reciprocals scaled by 2^18, rounded down: weight 16 gives 16384 and weight 83 gives 3158. A
  // weight below 5 would not fit into 16 bits.
  for (int i = 0; i < 64; ++i) m[i] = static_cast<std::uint16_t>(262144 / kW[i]);
  m[0] = 16383;
  return m;
}

constexpr auto kDec = MakeDecompression();
constexpr auto kComp = MakeCompression();

}  // namespace

// Spelled out entry by entry because a plain array cannot be initialised from a std::array.
const std::uint16_t kDecompressionMatrix[64] = {
    kDec[0],  kDec[1],  kDec[2],  kDec[3],  kDec[4],  kDec[5],  kDec[6],  kDec[7],
    kDec[8],  kDec[9],  kDec[10], kDec[11], kDec[12], kDec[13], kDec[14], kDec[15],
    kDec[16], kDec[17], kDec[18], kDec[19], kDec[20], kDec[21], kDec[22], kDec[23],
    kDec[24], kDec[25], kDec[26], kDec[27], kDec[28], kDec[29], kDec[30], kDec[31],
    kDec[32], kDec[33], kDec[34], kDec[35], kDec[36], kDec[37], kDec[38], kDec[39],
    kDec[40], kDec[41], kDec[42], kDec[43], kDec[44], kDec[45], kDec[46], kDec[47],
    kDec[48], kDec[49], kDec[50], kDec[51], kDec[52], kDec[53], kDec[54], kDec[55],
    kDec[56], kDec[57], kDec[58], kDec[59], kDec[60], kDec[61], kDec[62], kDec[63]};

const std::uint16_t kCompressionMatrix[64] = {
    kComp[0],  kComp[1],  kComp[2],  kComp[3],  kComp[4],  kComp[5],  kComp[6],  kComp[7],
    kComp[8],  kComp[9],  kComp[10], kComp[11], kComp[12], kComp[13], kComp[14], kComp[15],
    kComp[16], kComp[17], kComp[18], kComp[19], kComp[20], kComp[21], kComp[22], kComp[23],
    kComp[24], kComp[25], kComp[26], kComp[27], kComp[28], kComp[29], kComp[30], kComp[31],
    kComp[32], kComp[33], kComp[34], kComp[35], kComp[36], kComp[37], kComp[38], kComp[39],
    kComp[40], kComp[41], kComp[42], kComp[43], kComp[44], kComp[45], kComp[46], kComp[47],
    kComp[48], kComp[49], kComp[50], kComp[51], kComp[52], kComp[53], kComp[54], kComp[55],
    kComp[56], kComp[57], kComp[58], kComp[59], kComp[60], kComp[61], kComp[62], kComp[63]};

// Blocks and tables lie inside the one allocation, so a single free covers them. Zeroing the
// record makes a second call harmless; a record must be zeroed before its first use, since
// InitMacroBlockRecord calls this too.
void FreeMacroBlockRecord(MacroBlockRecord* record) {
  if (record->allocation) EngineFree(record->allocation);
  std::memset(record, 0, sizeof(*record));
}

bool InitMacroBlockRecord(MacroBlockRecord* record, RecordSide side) {
  FreeMacroBlockRecord(record);
  auto* base = static_cast<unsigned char*>(EngineAlloc(kRecordAllocation));
  if (!base) return false;
  record->allocation = base;
  record->macroblockType = 1;
  // A 4:2:2 macroblock has four luma blocks and two for each chroma component.
  record->blockCount = 8;
  // The block buffer starts at the first 4096-byte boundary; 6144 bytes leave
  // room for it and the four 128-byte tables wherever the block starts.
  auto address = reinterpret_cast<std::uintptr_t>(base);
  auto* blocks = base + ((4096 - (address & 4095)) & 4095);
  record->blocks = reinterpret_cast<std::int16_t*>(blocks);
  // The offset is in bytes, as blocks is still a byte pointer; the table offsets below count
  // 16-bit entries. At worst 4095 + 1536 + 512 = 6143 bytes are used.
  auto* tables = reinterpret_cast<std::uint16_t*>(blocks + 1536);
  record->lumaMatrix = tables;
  record->chromaMatrix = tables + 64;
  record->lumaMultipliers = tables + 128;
  record->chromaMultipliers = tables + 192;
  const std::uint16_t* matrix = side == RecordSide::Compression ? kCompressionMatrix : kDecompressionMatrix;
  std::memcpy(record->lumaMatrix, matrix, 128);
  std::memcpy(record->chromaMatrix, matrix, 128);
  // Clears both multiplier tables at once, as they lie next to each other.
  std::memset(record->lumaMultipliers, 0, 256);
  std::memset(record->blocks, 0, 1536);
  // 63 is the highest index in a block of 64 coefficients.
  std::memset(record->lastScanIndex, 63, sizeof(record->lastScanIndex));
  return true;
}

}  // namespace kvif
