// Segment readers: the input side of compression. A reader takes the five
// macroblocks of one video segment out of a bottom-up RGB picture, converts
// them to luma and colour-difference samples (8 x the BT.601 studio levels
// minus 128 for luma), subsamples the colour, and stores 8 x 8 blocks in a
// segment buffer pool. FillSegment may run on two threads at once.
#pragma once

#include <cstdint>

#include "codecs/DVCPRO50/engine/segment_pool.h"
#include "codecs/DVCPRO50/engine/segment_writers.h"
#include "platform/vfw/bitmap.h"

namespace kvdv {

// Luma (blue, offset, green, red), Cr (blue, green, red), Cb (green, red; blue
// is Cr's red), four lanes each.
extern const std::int16_t* ReaderCoefficients;

struct Samples {
  std::int16_t y, cr, cb;
};
// The luma of one pixel, and the colour of a chroma sample from the component
// sums of its four pixels.
std::int16_t LumaOf(int r, int g, int b);
std::int16_t CrOf(int sumR, int sumG, int sumB);
std::int16_t CbOf(int sumR, int sumG, int sumB);

struct SegmentJob {
  const std::int16_t* coefficients;
  struct Pair {
    std::int16_t* destination;
    const std::uint8_t* source;
  } pairs[6];
};
using ReaderKernel = void (*)(const SegmentJob& job);

class SegmentReader {
 public:
  SegmentReader();
  virtual ~SegmentReader() = default;
  SegmentReader(const SegmentReader&) = delete;
  SegmentReader& operator=(const SegmentReader&) = delete;

  virtual void SetFrame(const BITMAPINFOHEADER* sourceFormat, const std::uint8_t* sourceBits);
  virtual bool Init(const BITMAPINFOHEADER* compressedFormat, const BITMAPINFOHEADER* sourceFormat);
  // Fills the segment's blocks and asks for the picture lines of segment
  // `ahead` of the same sequence (-1: none), the one this thread takes next.
  virtual void FillSegment(SegmentBufferPool& pool, std::uint32_t sequence, int segment, int ahead) = 0;
  // The same, asking for the next segment.
  void FillSegment(SegmentBufferPool& pool, std::uint32_t sequence, int segment) {
    FillSegment(pool, sequence, segment, segment + 1 < 27 ? segment + 1 : -1);
  }

  DWORD FourCC() const { return fourCC_; }

 protected:
  void Fill(SegmentBufferPool& pool, Sampling sampling, int sequences, std::uint32_t sequence, int segment, int ahead,
            const char* sourceName);

  ReaderKernel main_ = nullptr;
  ReaderKernel edge_ = nullptr;
  DWORD fourCC_ = kFourCC_NONE;
  int bitCount_ = 0;
  const std::uint8_t* topLine_ = nullptr;
  int lines_ = 0;
};

class DVSegmentReader : public SegmentReader {};

class SegmentReader525 : public DVSegmentReader {
 public:
  SegmentReader525() { lines_ = 480; }
  using SegmentReader::FillSegment;
  void FillSegment(SegmentBufferPool& pool, std::uint32_t sequence, int segment, int ahead) override;
};

class SegmentReader625 : public DVSegmentReader {
 public:
  SegmentReader625() { lines_ = 576; }
  using SegmentReader::FillSegment;
  void FillSegment(SegmentBufferPool& pool, std::uint32_t sequence, int segment, int ahead) override;
};

// The kernels, each with its prefetching twin (the same samples; the picture
// lines a segment needs next are asked for by the reader itself).
void Read411Rgb24(const SegmentJob& job);
void Read411Rgb24Prefetch(const SegmentJob& job);
void Read411EdgeRgb24(const SegmentJob& job);
void Read411EdgeRgb24Prefetch(const SegmentJob& job);
void Read411Rgb32(const SegmentJob& job);
void Read411Rgb32Prefetch(const SegmentJob& job);
void Read411EdgeRgb32(const SegmentJob& job);
void Read411EdgeRgb32Prefetch(const SegmentJob& job);
void Read420Rgb24(const SegmentJob& job);
void Read420Rgb24Prefetch(const SegmentJob& job);
void Read420Rgb32(const SegmentJob& job);
void Read420Rgb32Prefetch(const SegmentJob& job);

// One macroblock by a chosen form, for tests: shape 411 (32 x 8) or 420
// (16 x 16), 3 or 4 bytes a pixel; `top` is the macroblock's top line in a
// bottom-up 720-pixel picture, `blocks` takes six blocks. The SSSE3 form (used
// where the class is SSE2 and the processor has SSSE3) gives the plain form's
// bytes. False when the form cannot run here.
enum class ReaderForm { kPlain, kSsse3 };
bool ReadMacroblockWith(ReaderForm form, int shape, int pixelBytes, std::int16_t* blocks, const std::uint8_t* top);

}  // namespace kvdv
