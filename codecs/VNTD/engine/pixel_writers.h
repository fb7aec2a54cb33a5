// Pixel writers: decoded macroblocks (samples at 32 x (level - 128)) and a
// field's alpha into the client's uncompressed output frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/VNTD/engine/block_set.h"
#include "codecs/VNTD/engine/pixel_formats.h"
#include "platform/win/types.h"

namespace vntd {

// The writers' kernels give the same result in every family; a class
// without MMX has none.
enum class WriterFamily { None, Mmx, Sse, Sse2 };
WriterFamily WriterFamilyOf(DWORD cpuFeatures);

class VntdPixelWriter {
 public:
  virtual ~VntdPixelWriter() = default;
  virtual void SetOutput(std::uint8_t* bits) { bits_ = bits; }
  virtual void StartField(int field);
  virtual bool Begin(int width, int height, DWORD reserved1 = 0, DWORD reserved2 = 0) = 0;
  // False once the field's macroblocks are all written (nothing is written then).
  virtual bool WriteMacroblock(const BlockSet& blocks, int column = 0, int row = 0, int field = 0) = 0;
  virtual void NextBand();

 protected:
  explicit VntdPixelWriter(DWORD cpuFeatures) : family_(WriterFamilyOf(cpuFeatures)) {}
  bool SetGeometry(int width, int height, int bytesPerPixel, bool bottomUp);
  // Whether one more macroblock belongs to the field; moves to the next band when due.
  bool NextMacroblock();

  WriterFamily family_;
  std::int32_t height_ = 0;
  std::int32_t width_ = 0;
  std::int32_t mbPerBand_ = 0;
  std::int32_t lineStep_ = 0;
  std::int32_t bandBytes_ = 0;
  std::int32_t frameBytes_ = 0;
  std::int32_t bandsPerField_ = 0;
  std::int32_t bandIndex_ = 0;
  std::int32_t mbIndex_ = 0;
  std::int32_t mbLeft_ = 0;  // macroblocks still to come in the field
  std::uint8_t* bits_ = nullptr;
  std::uint8_t* fieldStart_ = nullptr;
  std::uint8_t* current_ = nullptr;
  bool bottomUp_ = true;
};

class VntdColourWriter : public VntdPixelWriter {
 public:
  bool WriteMacroblock(const BlockSet&, int = 0, int = 0, int = 0) override { return false; }

 protected:
  explicit VntdColourWriter(DWORD cpuFeatures) : VntdPixelWriter(cpuFeatures) {}
};

// BT.601 studio range to RGB of one pixel; `alpha` goes to the fourth byte.
void ConvertPixelRGB32(std::int16_t y, std::int32_t cbOperand, std::int32_t crOperand, std::uint8_t alpha,
                       std::uint8_t* out);
// A sample to its output byte.
std::uint8_t YuvByte(std::int16_t v);

class VntdWriterRGB32T : public VntdColourWriter {
 public:
  explicit VntdWriterRGB32T(DWORD cpuFeatures) : VntdColourWriter(cpuFeatures) {}
  void StartField(int field) override;
  bool Begin(int width, int height, DWORD reserved1 = 0, DWORD reserved2 = 0) override;
  bool WriteMacroblock(const BlockSet& blocks, int column = 0, int row = 0, int field = 0) override;
  virtual void WriteAlphaBytes(const std::uint8_t* bytes, std::size_t count);
  virtual void FillAlpha(std::uint8_t value, std::size_t count);
  virtual void FillFieldOpaque(int field);
  // Whether the output has a place for alpha (else the writer ignores it).
  virtual bool TakesAlpha() const { return true; }

 protected:
  // Where the alpha of a field line is kept while its colour is written:
  // `stageStart` bytes into the line.
  void StartAlpha(std::int32_t stageStart, std::int32_t lineAdvance);
  template <typename Put>
  void StageAlpha(std::size_t count, Put put);

  std::int32_t alphaLeft_ = 0;
  std::int32_t alphaLineAdvance_ = 0;
  std::int32_t alphaLinesLeft_ = 0;
  std::uint8_t* alphaWrite_ = nullptr;
  std::int32_t alphaOffset_ = 0;
};

class VntdWriterRGB32TSmooth : public VntdWriterRGB32T {
 public:
  explicit VntdWriterRGB32TSmooth(DWORD cpuFeatures) : VntdWriterRGB32T(cpuFeatures) {}
  ~VntdWriterRGB32TSmooth() override;
  bool Begin(int width, int height, DWORD reserved1 = 0, DWORD reserved2 = 0) override;
  bool WriteMacroblock(const BlockSet& blocks, int column = 0, int row = 0, int field = 0) override;

 private:
  void ConvertBand();
  // The band's lines, each its w luma samples, then its w/2 Cb and w/2 Cr
  // samples, each followed by room for one more and padding.
  std::size_t BandLineValues() const { return 2 * static_cast<std::size_t>(width_) + 16; }
  std::int16_t* BandLuma(int row) const { return buffer_ + row * BandLineValues(); }
  std::int16_t* BandChroma(int row, int plane) const { return BandLuma(row) + width_ + plane * (width_ / 2 + 8); }
  std::uint8_t* bufferAllocation_ = nullptr;
  std::int16_t* buffer_ = nullptr;  // 8 band lines, 32-byte aligned
};

class VntdWriterYUV : public VntdColourWriter {
 public:
  explicit VntdWriterYUV(DWORD cpuFeatures);
  bool Begin(int width, int height, DWORD reserved1 = 0, DWORD reserved2 = 0) override;
  bool WriteMacroblock(const BlockSet& blocks, int column = 0, int row = 0, int field = 0) override;
  void SetFourCC(DWORD fourCC) { fourCC_ = fourCC; }

 private:
  DWORD fourCC_;
};

class VntdWriterYUVT : public VntdWriterRGB32T {
 public:
  explicit VntdWriterYUVT(DWORD cpuFeatures);
  ~VntdWriterYUVT() override;
  void SetOutput(std::uint8_t* bits) override;
  void StartField(int field) override;
  bool Begin(int width, int height, DWORD reserved1 = 0, DWORD reserved2 = 0) override;
  bool WriteMacroblock(const BlockSet& blocks, int column = 0, int row = 0, int field = 0) override;
  void WriteAlphaBytes(const std::uint8_t* bytes, std::size_t count) override;
  void FillAlpha(std::uint8_t value, std::size_t count) override;
  void FillFieldOpaque(int field) override;
  bool TakesAlpha() const override { return fourCC_ == kFourCCY16A; }
  void SetFourCC(DWORD fourCC);

 private:
  VntdWriterYUV* inner_ = nullptr;
  DWORD features_;
  DWORD fourCC_;
};

// The writer for an output format (BI_RGB 32 bits or a YUV FourCC); `fastDct`
// picks the plain RGB32 writer over the smoothing one. Null when none serves it.
// Every writer made here takes alpha (the YUV ones only for Y16A).
VntdWriterRGB32T* CreatePixelWriter(DWORD compression, WORD bitCount, bool fastDct, DWORD cpuFeatures);

}  // namespace vntd
