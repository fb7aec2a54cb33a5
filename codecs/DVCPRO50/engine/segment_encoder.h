// The video segment encoder: the five macroblocks of one segment (as a reader
// left them in a pool) into five 80-byte video DIF blocks. One quantisation
// number per segment is searched so that the segment fits its 3040 bits; then,
// unless the fast transform is asked for, single macroblocks are raised within
// the budget. Blocks that overflow their area lend their excess bits to the
// room of other blocks, first in their own macroblock, then in the segment.
#pragma once

#include <cstdint>

#include "codecs/DVCPRO50/engine/dct_classifier.h"
#include "codecs/DVCPRO50/engine/segment_pool.h"

namespace kvdv {

inline constexpr int kSegmentBudget = 3040;

// The five 4-byte DIF block headers of a segment: ID0, ID1, ID2 and STA/QNO.
struct DifHeader {
  std::uint8_t id[3];
  std::uint8_t staQno;
};

// A block's amplitudes at a number, as the code sees them: min(magnitude >>
// shift, 255) at each AC scan index (index 0 is 0), and the mask of the
// indices whose amplitude is not 0 (bit i for index i).
struct QuantisedBlock {
  alignas(16) std::uint8_t amplitude[64];
  std::uint64_t coded;
};

class SegmentEncoder {
 public:
  SegmentEncoder() = default;
  virtual ~SegmentEncoder() { Release(); }
  SegmentEncoder(const SegmentEncoder&) = delete;
  SegmentEncoder& operator=(const SegmentEncoder&) = delete;

  virtual bool Init(int fastCompress);
  void SetPool(SegmentBufferPool* pool) { pool_ = pool; }
  void EncodeSegment(std::uint8_t* firstBlock, DifHeader* headers, SegmentBufferPool& pool);
  void Release();

  int CountSegmentBits(SegmentBufferPool& pool, int qno);
  int CountBlockBits(const BlockRecord& block, int qno);
  int LastQuantisationNumber() const { return lastQno_; }

 private:
  struct OutputBlock {
    std::uint8_t* bits;  // 128-byte buffer
    int length;          // bits coded
    int capacity;        // bits of the block's area
    int readPos;         // next excess bit to place
    int writePos;        // next room bit to fill
  };
  int CountBits(const BlockRecord& record, int block, int qno);
  void RefineQuantisers(DifHeader* headers, SegmentBufferPool& pool);
  // Codes a block from its amplitudes at its number.
  static void CodeBlock(const BlockRecord& block, const QuantisedBlock& q, OutputBlock& out);
  static void PlaceExcess(OutputBlock** excess, int& excessCount, OutputBlock** room, int& roomCount);
  // The five DIF blocks: each header, then the first 14 bytes of Y0-Y3's bit
  // buffers and the first 10 of CR's and CB's.
  void AssembleDifBlocks(std::uint8_t* firstBlock, const DifHeader* headers) const;

  bool ready_ = false;
  DctClassifier* classifier_ = nullptr;
  SegmentBufferPool* pool_ = nullptr;
  void* work_ = nullptr;
  std::uint8_t* buffers_ = nullptr;  // 30 bit buffers of 128 bytes
  OutputBlock blocks_[30]{};
  int macroblockBits_[5]{};
  int fastCompress_ = 0;
  int lastQno_ = 8;
  std::int16_t scratch_[64]{};
  // Bits of each block by quantisation number for the current segment; -1 until counted.
  std::int16_t counted_[30][16]{};
};

// Copies `count` bits, most significant first, from bit `from` of `src` to bit
// `to` of `dst`; the destination's other bits are kept. Reads only the bytes
// that hold the bits copied.
void CopyBits(std::uint8_t* dst, int to, const std::uint8_t* src, int from, int count);

// The quantised magnitudes of a block (scan order, signed DC kept) at a number;
// the destination may be the block's own values.
void QuantiseBlock(std::int16_t* destination, const BlockRecord& block, int qno);
// The same, eight values a step (a shift per area, masked): the same bytes.
void QuantiseBlockSse2(std::int16_t* destination, const BlockRecord& block, int qno);
// Sixteen values a step (AVX2; a multiply per lane for the shift): the same bytes.
void QuantiseBlockAvx2(std::int16_t* destination, const BlockRecord& block, int qno);
// A block's amplitudes and coded mask at a number (QuantisedBlock).
void QuantiseAmplitudes(QuantisedBlock& out, const BlockRecord& block, int qno);
// The same, eight values a step (a multiply per lane for the shift): the same bytes.
void QuantiseAmplitudesSse2(QuantisedBlock& out, const BlockRecord& block, int qno);
// Thirty-two values a step (AVX2): the same bytes.
void QuantiseAmplitudesAvx2(QuantisedBlock& out, const BlockRecord& block, int qno);
// The bits the block takes: DC, mode and class, the codes (escapes as a run
// of zeros and an amplitude) and the end of block.
int CodedBits(const QuantisedBlock& q);

// Quantises the segment's 30 blocks in place, each macroblock with the number
// in the fourth byte of its header.
void QuantiseSegment(const DifHeader* headers, SegmentBufferPool& pool);

}  // namespace kvdv
