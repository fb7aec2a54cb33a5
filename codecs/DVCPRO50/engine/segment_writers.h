// Segment writers: the output side of decompression. A writer puts the five
// decoded macroblocks of one video segment at their places in the client's
// frame (by the DV shuffle) and converts them to the frame's pixel format.
// Two PutSegment calls for different segments may run at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/DVCPRO50/engine/dv_fourcc.h"
#include "codecs/DVCPRO50/engine/macroblock_positions.h"
#include "codecs/DVCPRO50/engine/segment_pool.h"
#include "platform/vfw/bitmap.h"

namespace kvdv {

// YCbCr to RGB constants, four lanes each: luma gain, luma offset, Cr to green,
// Cb to green, Cr to red, Cb to blue (value / 8192).
extern const std::int16_t* WriterCoefficients;
// 128 x 64 + 32 in four lanes: added to a decoded sample before the shift by 6.
extern const std::int16_t SampleRoundingTable[8];

// What a kernel receives: up to five (first block, destination) pairs, ended
// by a pair with no block.
struct WriterJob {
  const std::int16_t* coefficients;
  std::ptrdiff_t rowDistance;
  std::ptrdiff_t fieldDistance;  // board layout: from a field's lines to the other field's
  struct Pair {
    const std::int16_t* block;
    std::uint8_t* destination;
  } pairs[6];
};
using WriterKernel = void (*)(const WriterJob& job);

// One pixel's colour conversion, as the kernels compute it.
struct Rgb {
  std::uint8_t r, g, b;
};
Rgb ConvertSample(std::int16_t y, std::int16_t cr, std::int16_t cb);
// A decoded sample as an 8-bit level.
std::uint8_t RescaleSample(std::int16_t sample);

class SegmentWriter {
 public:
  SegmentWriter() = default;
  virtual ~SegmentWriter() = default;
  SegmentWriter(const SegmentWriter&) = delete;
  SegmentWriter& operator=(const SegmentWriter&) = delete;

  virtual void SetFrame(std::uint8_t* bits) = 0;
  // sequence: the DIF sequence (for DVCPRO50 channel x n + sequence); segment 0-26.
  virtual void PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) = 0;
  virtual bool Init(const BITMAPINFOHEADER* outputFormat, const BITMAPINFOHEADER* sourceFormat);

  std::uint8_t* Frame() const { return frame_; }

 protected:
  std::uint8_t* frame_ = nullptr;  // picture line 0
};

class BitmapSegmentWriter : public SegmentWriter {
 public:
  BitmapSegmentWriter();
  WriterKernel MainKernel() const { return main_; }
  WriterKernel EdgeKernel() const { return edge_; }

 protected:
  // Fills the job for the segment's five macroblocks; rowStep is the byte
  // distance from one picture line to the next (negative for bottom-up frames),
  // pixelBytes the bytes of a pixel. Calls the edge kernel first for a 4:1:1
  // right-edge macroblock.
  // The board layout places picture line y (even for every macroblock) at y / 2
  // lines of rowDistance bytes into its field; its kernels step by the job's
  // distances.
  void Place(const SegmentBufferPool& pool, Sampling sampling, int sequences, std::uint32_t sequence, int segment,
             std::ptrdiff_t rowStep, int pixelBytes, std::ptrdiff_t rowDistance = 0,
             std::ptrdiff_t fieldDistance = 0) const;

  WriterKernel main_ = nullptr;
  WriterKernel edge_ = nullptr;
};

// Writers into bottom-up RGB bitmaps, one per line system, DV variant and depth.
class RgbSegmentWriter : public BitmapSegmentWriter {
 public:
  RgbSegmentWriter(Sampling sampling, int lines, int bitCount);
  void SetFrame(std::uint8_t* bits) override;
  void PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) override;

 private:
  Sampling sampling_;
  int lines_;
  int pixelBytes_;
};

#define KVDV_RGB_WRITER(name, sampling, lines, bits) \
  class name : public RgbSegmentWriter {              \
   public:                                            \
    name() : RgbSegmentWriter(sampling, lines, bits) {} \
  };
KVDV_RGB_WRITER(RGB24SegmentWriterNTSC, Sampling::k411, 480, 24)
KVDV_RGB_WRITER(RGB32SegmentWriterNTSC, Sampling::k411, 480, 32)
KVDV_RGB_WRITER(RGB24SegmentWriterNTSC50, Sampling::k422, 480, 24)
KVDV_RGB_WRITER(RGB32SegmentWriterNTSC50, Sampling::k422, 480, 32)
KVDV_RGB_WRITER(RGB24SegmentWriterPAL, Sampling::k420, 576, 24)
KVDV_RGB_WRITER(RGB32SegmentWriterPAL, Sampling::k420, 576, 32)
KVDV_RGB_WRITER(RGB24SegmentWriterPAL25, Sampling::k411, 576, 24)
KVDV_RGB_WRITER(RGB32SegmentWriterPAL25, Sampling::k411, 576, 32)
KVDV_RGB_WRITER(RGB24SegmentWriterPAL50, Sampling::k422, 576, 24)
KVDV_RGB_WRITER(RGB32SegmentWriterPAL50, Sampling::k422, 576, 32)
#undef KVDV_RGB_WRITER

// Writers into top-down 16-bit YUV frames (UYVY, YUY2, YVYU, Y16) for all three
// variants; the variant comes with Init.
class UYVYSegmentWriter : public BitmapSegmentWriter {
 public:
  explicit UYVYSegmentWriter(int lines, const char* sourceName);
  ~UYVYSegmentWriter() override { variant_ = kFourCC_NONE; }
  bool Init(const BITMAPINFOHEADER* outputFormat, const BITMAPINFOHEADER* sourceFormat) override;
  void SetFrame(std::uint8_t* bits) override { frame_ = bits; }
  void PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) override;
  DWORD Variant() const { return variant_; }

 private:
  // The placements by sampling: 4:1:1 (a right-edge macroblock to the edge
  // kernel), 4:2:0 and 4:2:2 (all five to the main kernel).
  void PutSegment411(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) const;
  void PutSegment420(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) const;
  void PutSegment422(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) const;

  int lines_;
  const char* sourceName_;
  DWORD variant_ = kFourCC_NONE;
};

class UYVYSegmentWriterNTSC : public UYVYSegmentWriter {
 public:
  UYVYSegmentWriterNTSC() : UYVYSegmentWriter(480, "UYVYSegmentWriterNTSC") {}
};
class UYVYSegmentWriterPAL : public UYVYSegmentWriter {
 public:
  UYVYSegmentWriterPAL() : UYVYSegmentWriter(576, "UYVYSegmentWriterPAL") {}
};

// Writes 25 Mbit/s DV into the board's 4:2:2 layout (Cb Y Cr Y, lines of
// 2 x width bytes, the lines of field 0 first, then those of field 1), the
// 720-pixel picture centred in wider lines.
class BoardSegmentWriter : public BitmapSegmentWriter {
 public:
  BoardSegmentWriter(int width, int lines);
  // The picture sits centred in lines wider than 720 pixels.
  void SetFrame(std::uint8_t* bits) override { frame_ = bits + (width_ - 720) / 2 * 2; }
  void PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) override;

 private:
  int width_, lines_;
};

// The kernels, by macroblock shape and output.
#define KVDV_KERNEL(name) \
  void name(const WriterJob& job); \
  void name##Stream(const WriterJob& job);
KVDV_KERNEL(Put411Rgb24) KVDV_KERNEL(Put411Rgb32) KVDV_KERNEL(Put411EdgeRgb24) KVDV_KERNEL(Put411EdgeRgb32)
KVDV_KERNEL(Put422Rgb24) KVDV_KERNEL(Put422Rgb32) KVDV_KERNEL(Put420Rgb24) KVDV_KERNEL(Put420Rgb32)
KVDV_KERNEL(Put411Uyvy) KVDV_KERNEL(Put411Yuy2) KVDV_KERNEL(Put411Yvyu) KVDV_KERNEL(Put411Y16)
KVDV_KERNEL(Put411EdgeUyvy) KVDV_KERNEL(Put411EdgeYuy2) KVDV_KERNEL(Put411EdgeYvyu) KVDV_KERNEL(Put411EdgeY16)
KVDV_KERNEL(Put422Uyvy) KVDV_KERNEL(Put422Yuy2) KVDV_KERNEL(Put422Yvyu) KVDV_KERNEL(Put422Y16)
KVDV_KERNEL(Put420Uyvy) KVDV_KERNEL(Put420Yuy2) KVDV_KERNEL(Put420Yvyu) KVDV_KERNEL(Put420Y16)
KVDV_KERNEL(Put411Board) KVDV_KERNEL(Put411EdgeBoard) KVDV_KERNEL(Put420Board) KVDV_KERNEL(Put422Board)
// The board's 768-pixel lines: a macroblock with the 24 black pixels left of
// it (first column) or right of it (right edge).
KVDV_KERNEL(Put411BoardFirst) KVDV_KERNEL(Put420BoardFirst) KVDV_KERNEL(Put422BoardFirst)
KVDV_KERNEL(Put411EdgeBoardRight) KVDV_KERNEL(Put420BoardRight) KVDV_KERNEL(Put422BoardRight)
#undef KVDV_KERNEL

// The member of a kernel pair for a feature code: the streaming one on
// processors with streaming stores (3, 7, 15), else the plain one.
WriterKernel PickKernel(WriterKernel plain, WriterKernel stream, DWORD code);

}  // namespace kvdv
