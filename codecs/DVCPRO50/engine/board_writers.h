// The board writers: decoded DV segments straight into a frame of the board's
// playback FIFO, 4:2:2 (Cb Y Cr Y), W = 720 or 768 pixels a line. The frame
// is two halves of L/2 lines: the odd picture lines first, then the even ones.
// At W = 768 the picture sits at column 24 between black borders, which the
// first-column and right-edge macroblocks write with their lines, so that
// every byte of the frame is written exactly once per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/DVCPRO50/engine/segment_writers.h"
#include "codecs/common/cpu_features.h"

namespace kvdv {

class DevSegmentWriter : public SegmentWriter {
 public:
  // The frame's address in FIFO memory, given once per frame before its first
  // segment; W x H x 2 bytes are written there.
  void SetBase(std::uint8_t* frame) { frame_ = frame; }
  void SetFrame(std::uint8_t* bits) override { SetBase(bits); }
  // The board writers take any format; the drawer never asks.
  bool AcceptFormats(const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) const { return true; }
  bool Init(const BITMAPINFOHEADER* outputFormat, const BITMAPINFOHEADER* sourceFormat) override {
    return AcceptFormats(outputFormat, sourceFormat);
  }
  void PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) override;

  int Width() const { return width_; }
  int Lines() const { return lines_; }
  int Sequences() const { return sequences_; }
  std::size_t FrameBytes() const { return static_cast<std::size_t>(width_) * lines_ * 2; }
  WriterKernel FirstColumnKernel() const { return first_; }
  WriterKernel MainKernel() const { return main_; }
  WriterKernel EdgeKernel() const { return edge_; }
  // The play server's frames hold the even picture lines (field 1) in their
  // first half, the board FIFO's the odd ones: this writes the former.
  void SetEvenLinesFirst(bool on) { evenFirst_ = on; }

 protected:
  // features: the processor's feature code (GetCpuFeatures); the streaming
  // kernels for 3, 7 and 15, the plain ones otherwise.
  DevSegmentWriter(Sampling sampling, int lines, int width, DWORD features);

 private:
  Sampling sampling_;
  int lines_, width_, sequences_;
  int firstSegments_;  // segments of superblock column 0 that touch picture column 0
  bool evenFirst_ = false;
  WriterKernel first_ = nullptr, main_ = nullptr, edge_ = nullptr;
};

#define KVDV_BOARD_WRITER(name, sampling, lines, width)                                           \
  class name : public DevSegmentWriter {                                                          \
   public:                                                                                        \
    explicit name(DWORD features = GetCpuFeatures()) : DevSegmentWriter(sampling, lines, width, features) {} \
  };
KVDV_BOARD_WRITER(DevSegmentWriter525, Sampling::k411, 480, 720)
KVDV_BOARD_WRITER(DevSegmentWriter525Wide, Sampling::k411, 480, 768)
KVDV_BOARD_WRITER(DevSegmentWriter625, Sampling::k420, 576, 720)
KVDV_BOARD_WRITER(DevSegmentWriter625Wide, Sampling::k420, 576, 768)
KVDV_BOARD_WRITER(DevSegmentWriter625Pro, Sampling::k411, 576, 720)
KVDV_BOARD_WRITER(DevSegmentWriter625ProWide, Sampling::k411, 576, 768)
KVDV_BOARD_WRITER(DevSegmentWriter525Pro50, Sampling::k422, 480, 720)
KVDV_BOARD_WRITER(DevSegmentWriter625Pro50, Sampling::k422, 576, 720)
KVDV_BOARD_WRITER(DevSegmentWriter525Pro50Wide, Sampling::k422, 480, 768)
KVDV_BOARD_WRITER(DevSegmentWriter625Pro50Wide, Sampling::k422, 576, 768)
#undef KVDV_BOARD_WRITER

// The writer of a drawer: by instance kind (KVDV, KV25, KV50), lines (480 or
// 576) and width (720 or 768), kernels by the feature code; null for any
// other geometry or without room.
DevSegmentWriter* CreateDevSegmentWriter(DWORD kind, int lines, int width, DWORD features = GetCpuFeatures());

}  // namespace kvdv
