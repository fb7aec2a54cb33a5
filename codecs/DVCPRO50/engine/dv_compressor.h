// Frame compression: one 720 x 480 or 720 x 576 RGB picture into one DV or
// DVCPRO frame of DIF blocks, segment by segment (a reader fills a pool, an
// encoder codes it). With a second thread both threads take segments from one
// hand-out, each with its own pool and encoder. The non-video blocks (header,
// subcode, VAUX, audio) carry fixed contents.
#pragma once

#include <cstdint>

#include "codecs/DVCPRO50/engine/segment_encoder.h"
#include "codecs/DVCPRO50/engine/segment_ends.h"
#include "codecs/DVCPRO50/engine/segment_pool.h"
#include "codecs/DVCPRO50/engine/segment_readers.h"
#include "codecs/common/helper_thread.h"
#include "platform/vfw/bitmap.h"

namespace kvdv {

// Writes the frame's DIF block layout and hands out the video blocks.
class DifBlockCursor {
 public:
  // DVCPRO marks its frames as such (the header's application IDs and a video
  // source pack), so that other decoders take the 4:1:1 sampling at 625/50.
  void SetSystem(const BITMAPINFOHEADER* sourceFormat, bool dvcpro = false);
  void Reset(std::uint8_t* output);
  // Writes the non-video blocks due before the next segment and returns its
  // first video block; fills the five headers' IDs.
  std::uint8_t* Next(DifHeader* headers);
  // The same for any segment of the frame (sequence, segment 0-26), in any
  // order and from any thread: each segment's blocks, and the non-video
  // blocks just before them, are its own.
  std::uint8_t* At(int sequence, int segment, DifHeader* headers) const;

 private:
  std::uint8_t header_[8] = {0x1F, 0, 0, 0x3F, 0x48, 0x78, 0x78, 0x78};
  bool dvcpro_ = false;
  std::uint8_t* output_ = nullptr;
  int next_ = 0;  // Next's segment of the frame
};

struct SegmentAssignment {
  std::uint8_t* firstBlock;
  std::uint32_t sequence;
  int segment;
  DifHeader headers[5];
};

class DVCompressor {
 public:
  DVCompressor(int lines, DWORD readerFormat);
  virtual ~DVCompressor();
  DVCompressor(const DVCompressor&) = delete;
  DVCompressor& operator=(const DVCompressor&) = delete;

  // threads: 0 asks the machine, 1 or 2 force the count.
  bool Begin(const BITMAPINFOHEADER* source, int fastCompress, bool startSecondThread, int threads = 0);
  // Compresses the picture into `output` (FrameBytes() bytes); sets biSizeImage,
  // the chunk id "dc" and the key-frame flags. False after a fault.
  bool Compress(const BITMAPINFOHEADER* input, const std::uint8_t* bits, BITMAPINFOHEADER* outputFormat,
                std::uint8_t* output, DWORD* chunkId, DWORD* flags);
  // The same with the picture moved up by one line, its top line at the bottom.
  bool CompressShifted(const BITMAPINFOHEADER* input, const std::uint8_t* bits, BITMAPINFOHEADER* outputFormat,
                       std::uint8_t* output, DWORD* chunkId, DWORD* flags);
  void Stop();

  // One segment of the frame, in frame order while only one thread asks.
  bool NextSegment(SegmentAssignment& assignment);
  bool Ready() const { return ready_; }
  bool HasSecondThread() const { return helper_.Running(); }
  std::size_t FrameBytes() const { return lines_ == 480 ? 120000 : 144000; }

 private:
  // The segments one thread takes: the calling thread's from the frame's
  // start on, the second thread's from its end back, until the two meet.
  bool RunSegments(bool fromEnd, SegmentReader* reader, SegmentEncoder* encoder, SegmentBufferPool& pool);

  bool ready_ = false;
  SegmentBufferPool pool_, threadPool_;
  SegmentReader* reader_ = nullptr;
  SegmentEncoder* encoder_ = nullptr;
  DifBlockCursor* cursor_ = nullptr;
  SegmentEncoder* threadEncoder_ = nullptr;
  vantor::codecs::HelperThread helper_;
  int segmentsPerSequence_ = 27;
  int sequencesPerFrame_ = 0;
  // The hand-out. Each thread keeps to neighbouring segments, whose picture
  // lines the reader asks for ahead and whose numbers lie close.
  SegmentEnds handOut_;
  int fastCompress_ = 0;
  std::uint8_t* shift_ = nullptr;
  int lines_;
  DWORD readerFormat_;
};

class DVCompressor525 : public DVCompressor {
 public:
  DVCompressor525() : DVCompressor(480, MAKEFOURCC('K', 'V', 'D', 'V')) {}
};
class DVCompressor625 : public DVCompressor {
 public:
  DVCompressor625() : DVCompressor(576, MAKEFOURCC('K', 'V', 'D', 'V')) {}

 protected:
  explicit DVCompressor625(DWORD format) : DVCompressor(576, format) {}
};
class DVCproCompressor625 : public DVCompressor625 {
 public:
  DVCproCompressor625() : DVCompressor625(MAKEFOURCC('K', 'V', '2', '5')) {}
};

// The compressor for an instance kind and a height; null when the heap has no room.
DVCompressor* CreateDVCompressor(DWORD kind, int lines);
void DeleteDVCompressor(DVCompressor* compressor);

}  // namespace kvdv
