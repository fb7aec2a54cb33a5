// The VNTT compressor and decompressor engines: one frame of the board's
// JPEG-with-alpha container per call, the second field on a second thread
// when there are two processors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/VNTD/engine/alpha_coder.h"
#include "codecs/VNTD/engine/block_set.h"
#include "codecs/VNTD/engine/board_entropy.h"
#include "codecs/VNTD/engine/dct_quantiser.h"
#include "codecs/VNTD/engine/pixel_readers.h"
#include "codecs/VNTD/engine/pixel_writers.h"
#include "codecs/common/helper_thread.h"
#include "formats/fifo_data_kind.h"
#include "platform/vfw/icm.h"

namespace vntd {

inline constexpr std::uint32_t kTagSecondField = 0x80000000u;
inline constexpr std::size_t kColourHeaderBytes = 260;

// The engine's choices that tests set: processor class (readers), feature
// code (writers) and processor count (one or two coding threads).
struct VntdEngineOptions {
  DWORD cpuClass;
  DWORD cpuFeatures;
  int processors;
};
// What the host reports: its processor class and features, and the
// processors this process may run on.
VntdEngineOptions SystemEngineOptions();

// The parameter bytes the engines read.
struct VntdEngineParameters {
  BYTE filtrateAlpha = 1;
  BYTE fastDct = 1;
};

class VntdCompressorRGB {
 public:
  virtual ~VntdCompressorRGB() = default;
  virtual bool Begin(const BITMAPINFOHEADER& input, const VntdEngineParameters& parameters) = 0;
  virtual LRESULT Compress(ICCOMPRESS* c) = 0;
};

class VntdCompressorRGBT : public VntdCompressorRGB {
 public:
  explicit VntdCompressorRGBT(const VntdEngineOptions& options) : options_(options) {}
  ~VntdCompressorRGBT() override;
  bool Begin(const BITMAPINFOHEADER& input, const VntdEngineParameters& parameters) override;
  LRESULT Compress(ICCOMPRESS* c) override;
  bool TwoThreads() const { return worker_.Running(); }

 private:
  // What codes one field: each thread has its own.
  struct Coder {
    std::unique_ptr<VntdPixelReader> reader;
    VntdDctQuantiser quantiser;
    BoardJpegEncoder encoder;
    BlockSet blocks;
    std::vector<std::uint8_t> alphaPlane;   // the field's key samples
    std::vector<std::uint8_t> alphaRecord;  // and its key record
    std::vector<AlphaEntry> alphaEntries;
  };
  void Release();
  // The field's record data (header and entropy data); 0 when it does not fit.
  std::size_t EncodeColourField(Coder& coder, int field, std::uint8_t* out, std::size_t capacity);
  // The field's key record into coder.alphaRecord.
  void EncodeAlphaField(Coder& coder, int field);

  VntdEngineOptions options_;
  bool begun_ = false;
  int width_ = 0, height_ = 0;
  DWORD compression_ = 0;
  Coder coder_[2];
  bool alpha_ = false;
  VntdEngineParameters parameters_;
  DWORD quality_ = 8000;
  std::vector<std::uint8_t> fieldBuffer_;
  // Field 1 (its colour into fieldBuffer_, its key record with it) on the
  // second thread or, when that has not begun it by the end of field 0, on
  // the caller's; its colour record's size.
  vantor::codecs::HelperThread worker_;
  std::size_t secondSize_ = 0;
};

class VntdDecompressorRGB {
 public:
  virtual ~VntdDecompressorRGB() = default;
  virtual bool Begin(const BITMAPINFOHEADER& output, const VntdEngineParameters& parameters) = 0;
  virtual LRESULT Decompress(ICDECOMPRESS* d) = 0;
};

class VntdDecompressorRGBT : public VntdDecompressorRGB {
 public:
  explicit VntdDecompressorRGBT(const VntdEngineOptions& options) : options_(options) {}
  ~VntdDecompressorRGBT() override;
  bool Begin(const BITMAPINFOHEADER& output, const VntdEngineParameters& parameters) override;
  LRESULT Decompress(ICDECOMPRESS* d) override;
  bool TwoThreads() const { return worker_.Running(); }

  struct Record {
    std::uint32_t tag = 0;
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
  };

 private:
  struct Decoder {
    BoardJpegDecoder decoder;
    BoardIdct idct;
    std::unique_ptr<VntdWriterRGB32T> writer;
    BlockSet blocks;
    std::vector<std::uint8_t> alphaPlane;
  };
  void Release();
  bool MakeDecoder(Decoder& d);
  void DecodeField(Decoder& d, const Record& alpha, const Record& colour);
  void DecodeAlpha(Decoder& d, const Record& alpha);
  void DecodeColour(Decoder& d, const Record& colour);

  VntdEngineOptions options_;
  bool begun_ = false;
  DWORD fourCC_ = 0;
  WORD bitCount_ = 0;
  int width_ = 0, height_ = 0;
  VntdEngineParameters parameters_;
  Decoder decoder_[2];
  // The second field, on the second thread or, when that has not begun it by
  // the end of the first, on the caller's.
  vantor::codecs::HelperThread worker_;
  // The frame's records and each field's pick, kept here so that a frame
  // takes nothing from the heap.
  std::vector<Record> records_;
  Record colour_[2], alpha_[2];
};

// The records of a frame as the decompressor walks them: at most 8, ending
// at the first that does not fit `size`. False when there is no magic.
bool WalkVnttRecords(const std::uint8_t* frame, std::size_t size, std::vector<VntdDecompressorRGBT::Record>& out);

}  // namespace vntd
