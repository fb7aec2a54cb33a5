// The frame engines: CFrameCompressor turns one uncompressed frame into one
// MPEG-2 intra picture, CFrameDecompressor turns such a picture back into an
// uncompressed frame. Each strings together, macroblock by macroblock, a pixel
// converter, a macroblock transform and the stream writer or reader. With two
// or more processors a second thread does the lower part of the picture while
// the calling thread does the upper part; the two never touch the same rows.
// A lower part that the second thread has not begun by the time the upper one
// is done is coded by the calling thread, into the same second stream or rows,
// so the picture's bytes are those the second thread writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/MPEG2/bitmap_header.h"
#include "codecs/MPEG2/engine/macroblock_record.h"
#include "codecs/MPEG2/engine/macroblock_transform.h"
#include "codecs/MPEG2/engine/stream_reader.h"
#include "codecs/MPEG2/engine/stream_writer.h"
#include "codecs/common/helper_thread.h"

namespace kvif {

class CInputConverter;
class COutputConverter;

// Results, as the codec's handlers return them.
inline constexpr long kFrameOk = 0;            // ICERR_OK
inline constexpr long kFrameBadFormat = -2;    // ICERR_BADFORMAT: a picture or format this codec does not serve
inline constexpr long kFrameError = -100;      // ICERR_ERROR: not fully coded or decoded
inline constexpr std::uint32_t kKeyFrameFlag = 0x10;  // AVIIF_KEYFRAME

// How the engines run: the processor class to choose kernels by (-1: ask the
// processor) and the number of threads (0: two when the machine has two or
// more processors).
struct EngineOptions {
  int cpuClass = -1;
  int threads = 0;
};

// Largest frame side the engines take; buffer sizes stay far inside 64 bits.
inline constexpr long kMaxFrameSide = 4096;

class CFrameCompressor {
 public:
  CFrameCompressor();
  virtual ~CFrameCompressor();
  CFrameCompressor(const CFrameCompressor&) = delete;
  CFrameCompressor& operator=(const CFrameCompressor&) = delete;

  // Sets up for frames of the input format coded into the output format.
  bool Begin(const BITMAPINFOHEADER* output, const BITMAPINFOHEADER* input, EngineOptions options = {});
  // The quality the instance holds; a frame's own quality wins over it.
  void SetQuality(long quality) { quality_ = quality; }
  // Codes one frame into outputBits, which holds outputCapacity bytes (0: the
  // width x height x 3 that the codec reports as the largest frame). When the
  // picture does not fit, it is coded again with coarser quantisation; a frame
  // that fits at no scale answers kFrameError with biSizeImage 0. swapFields
  // moves the picture up by one line first (the field order change).
  long CompressFrame(BITMAPINFOHEADER* output, void* outputBits, const BITMAPINFOHEADER* input, const void* inputBits,
                     std::uint32_t* flags, long quality, bool swapFields = false, std::size_t outputCapacity = 0);
  // CompressFrame with the field order changed.
  long CompressFrameSwapped(BITMAPINFOHEADER* output, void* outputBits, const BITMAPINFOHEADER* input,
                            const void* inputBits, std::uint32_t* flags, long quality) {
    return CompressFrame(output, outputBits, input, inputBits, flags, quality, true);
  }
  void Release();
  bool HasSecondThread() const { return helper_.Running(); }
  int LastScaleCode() const { return lastScaleCode_; }

 private:
  bool CodeOnce(std::uint8_t* out, std::size_t capacity, const std::uint8_t* in, int scaleCode, std::size_t* size);
  bool RunRows(MacroBlockRecord* record, StreamWriter* writer);

  std::uint8_t* work_ = nullptr;  // field-order copy, then the second output area
  std::uint8_t* copy_ = nullptr;
  std::uint8_t* secondArea_ = nullptr;
  std::size_t secondCapacity_ = 0;
  MacroBlockRecord record_{};
  MacroBlockRecord record2_{};
  StreamWriter* writer_ = nullptr;
  StreamWriter* writer2_ = nullptr;
  CMacroBlockCompressor* transform_ = nullptr;
  CInputConverter* converter_ = nullptr;
  BITMAPINFOHEADER input_{};
  int width_ = 0, height_ = 0;
  long quality_ = kDefaultQuality;
  int lastScaleCode_ = 0;
  vantor::codecs::HelperThread helper_;
};

class CFrameDecompressor {
 public:
  CFrameDecompressor();
  virtual ~CFrameDecompressor();
  CFrameDecompressor(const CFrameDecompressor&) = delete;
  CFrameDecompressor& operator=(const CFrameDecompressor&) = delete;

  bool Begin(const BITMAPINFOHEADER* output, const BITMAPINFOHEADER* input, EngineOptions options = {});
  // Decodes the picture of input->biSizeImage bytes at inputBits into
  // outputBits. A size of 0 leaves the output untouched. Pictures the codec
  // does not decode (not 4:2:2 intra frames, another size than the output)
  // answer kFrameBadFormat before anything is written; a damaged or
  // truncated picture answers kFrameError (rows before the damage are
  // written). swapFields moves the picture down by one line afterwards.
  long DecompressFrame(const BITMAPINFOHEADER* input, const void* inputBits, BITMAPINFOHEADER* output,
                       void* outputBits, bool swapFields = false);
  // DecompressFrame with the field order changed back.
  long DecompressFrameSwapped(const BITMAPINFOHEADER* input, const void* inputBits, BITMAPINFOHEADER* output,
                              void* outputBits) {
    return DecompressFrame(input, inputBits, output, outputBits, true);
  }
  void Release();
  bool HasSecondThread() const { return helper_.Running(); }

 private:
  bool RunRows(MacroBlockRecord* record, StreamReader* reader);

  std::uint8_t* work_ = nullptr;
  std::uint8_t* copy_ = nullptr;
  MacroBlockRecord record_{};
  MacroBlockRecord record2_{};
  StreamReader* reader_ = nullptr;
  StreamReader* reader2_ = nullptr;
  CMacroBlockDecompressor* transform_ = nullptr;
  COutputConverter* converter_ = nullptr;
  BITMAPINFOHEADER output_{};
  int width_ = 0, height_ = 0;
  int cpuClass_ = 0;
  vantor::codecs::HelperThread helper_;
};

// Copies a frame moved by one picture line with wrap-around: picture line 1
// becomes line 0 and line 0 the last (up), or the inverse (down). bottomUp
// says how the rows lie in memory.
void ShiftFrameLines(std::uint8_t* dst, const std::uint8_t* src, std::size_t rowBytes, int rows, bool bottomUp,
                     bool up);

}  // namespace kvif
