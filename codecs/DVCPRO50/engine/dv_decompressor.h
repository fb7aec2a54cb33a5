// Frame decompression: one DV frame (DIF sequences of 150 blocks) into one
// RGB or packed-YUV bitmap, segment by segment. With a second thread both
// threads take segments from one hand-out, each with its own decoder and pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/DVCPRO50/engine/segment_decoder.h"
#include "codecs/DVCPRO50/engine/segment_ends.h"
#include "codecs/DVCPRO50/engine/segment_pool.h"
#include "codecs/DVCPRO50/engine/segment_writers.h"
#include "codecs/common/helper_thread.h"
#include "platform/vfw/bitmap.h"

namespace kvdv {

// The output format tag of the board's 4:2:2 field layout (the play server's
// decoder); the width may exceed 720 pixels.
inline constexpr DWORD kFourCC_BoardLayout = MAKEFOURCC('V', 'B', '4', '2');

// The geometry of a DV frame: DIF sequences of 150 blocks of 80 bytes, 10
// (525/60) or 12 (625/50) of them, twice that at 50 Mbit/s (the two channels
// one after the other). In each sequence: the header, two subcode and three
// VAUX blocks, then nine groups of one audio and fifteen video blocks.
struct DVFrame {
  static constexpr std::size_t kBlockBytes = 80;
  static constexpr std::size_t kSequenceBytes = 150 * kBlockBytes;
  static constexpr int kSegmentsPerSequence = 27;

  static int Sequences(int lines, bool fiftyMbit) { return (lines == 480 ? 10 : 12) * (fiftyMbit ? 2 : 1); }
  static std::size_t Bytes(int lines, bool fiftyMbit) { return kSequenceBytes * Sequences(lines, fiftyMbit); }
};

// The walker over a frame's video segments (five video DIF blocks each).
class DIFSegmentSource {
 public:
  void Reset(const std::uint8_t* frame) {
    position_ = frame;
    counter_ = 150;
  }
  const std::uint8_t* Next() {
    if ((counter_ & 15) == 6) {
      if (counter_ == 150) {
        position_ += 560;
        counter_ = 7;
      } else {
        position_ += 80;
        ++counter_;
      }
    }
    const std::uint8_t* segment = position_;
    position_ += 400;
    counter_ += 5;
    return segment;
  }
  // Segment `number` (0-26) of DIF sequence `sequence`: after the header, two
  // subcode and three VAUX blocks, each group of three segments follows an
  // audio block.
  static const std::uint8_t* At(const std::uint8_t* frame, std::uint32_t sequence, int number) {
    return frame + sequence * DVFrame::kSequenceBytes +
           DVFrame::kBlockBytes * static_cast<std::size_t>(7 + 16 * (number / 3) + 5 * (number % 3));
  }

 private:
  const std::uint8_t* position_ = nullptr;
  std::uint8_t counter_ = 150;
};

struct SegmentTicket {
  const std::uint8_t* segment;
  std::uint32_t sequence;
  int number;
};

// A frame's segments handed out to the threads that decode it, from both
// ends (SegmentEnds): each keeps writing the same part of the picture frame
// after frame, and its own processor's cache keeps it.
class SegmentHandout {
 public:
  // From the first segment of `frame`, `sequences` DIF sequences of 27.
  void Start(const std::uint8_t* frame, int sequences);
  // Nothing more is handed out until the next Start.
  void Close() { ends_.Close(); }
  // Up to `most` segments in order, from the front or the end of what is
  // left, never across a DIF sequence's end; the number taken.
  int NextRun(bool fromEnd, SegmentTicket* tickets, int most);
  // Decodes and writes segments until none is left, taking them a run at a
  // time: a whole DIF sequence (its superblocks are its own, so the two
  // threads share few cache lines of the picture), shorter runs towards the
  // middle so that the threads finish together. A fault in one segment leaves
  // that segment as the fault left it and goes on; false after one.
  bool DecodeAll(bool fromEnd, SegmentDecoder& decoder, SegmentBufferPool& pool, SegmentWriter& writer);

 private:
  const std::uint8_t* frame_ = nullptr;
  int sequences_ = 0;
  // Counted over the frame in the order above.
  SegmentEnds ends_;
};

class DVDecompressor {
 public:
  // tag: KVDV, KV25 or KV50; lines: 480 or 576.
  DVDecompressor(DWORD tag, int lines);
  virtual ~DVDecompressor();
  DVDecompressor(const DVDecompressor&) = delete;
  DVDecompressor& operator=(const DVDecompressor&) = delete;

  // threads: 0 asks the machine, 1 or 2 force the count.
  bool Begin(const BITMAPINFOHEADER* output, bool startSecondThread, int threads = 0);
  // Decodes `frameBytes` bytes at `input` into `output`; false, with nothing
  // written, when the frame is shorter than the variant's frame; false after
  // a fault in either thread (the fault is written to the debugger).
  bool Decode(const std::uint8_t* input, std::size_t frameBytes, BITMAPINFOHEADER* outputFormat, std::uint8_t* output);
  // The same with the picture moved down by one line, its bottom line on top.
  bool DecodeShifted(const std::uint8_t* input, std::size_t frameBytes, BITMAPINFOHEADER* outputFormat,
                     std::uint8_t* output);
  void End();
  // The debugger texts of a fault on the calling thread and on the second thread.
  void SetFaultTexts(const char* calling, const char* second) {
    callingFault_ = calling;
    secondFault_ = second;
  }

  bool Ready() const { return ready_; }
  bool HasSecondThread() const { return helper_.Running(); }
  DWORD Tag() const { return tag_; }
  int Sequences() const { return sequences_; }
  std::size_t FrameBytes() const { return DVFrame::Bytes(lines_, tag_ == kFourCC_KV50); }

 private:
  SegmentWriter* CreateWriter(const BITMAPINFOHEADER* output) const;
  SegmentDecoder* CreateDecoder() const;
  bool DecodeTickets(bool fromEnd, SegmentDecoder* decoder, SegmentBufferPool& pool);

  bool ready_ = false;
  SegmentBufferPool pool_, threadPool_;
  SegmentHandout handout_;
  SegmentDecoder* decoder_ = nullptr;
  SegmentWriter* writer_ = nullptr;
  SegmentDecoder* threadDecoder_ = nullptr;
  vantor::codecs::HelperThread helper_;
  DWORD tag_;
  int lines_;
  int sequences_;
  std::uint8_t* spare_ = nullptr;
  std::size_t spareBytes_ = 0;
  BITMAPINFOHEADER output_{};
  const char* callingFault_ = "DVDecompressor: exception while decompressing\n";
  const char* secondFault_ = "DVDecompressor: exception in second decompressing thread\n";
};

// The variant for an instance kind (KVDV, KV25, KV50) and a height; null when
// the heap has no room.
DVDecompressor* CreateDVDecompressor(DWORD kind, int lines);
void DeleteDVDecompressor(DVDecompressor* decompressor);

}  // namespace kvdv
