// Pixel readers: one field of an uncompressed source frame to the 4:2:2
// macroblocks of the compressor, samples at 8 x (level - 128).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/VNTD/engine/block_set.h"
#include "platform/vfw/bitmap.h"
#include "platform/win/types.h"

namespace vntd {

// What a kernel does for one macroblock: 8 lines from `first`, `lineStep`
// bytes apart (negative for bottom-up frames).
using ReaderKernel = void (*)(BlockSet& blocks, const std::uint8_t* first, std::ptrdiff_t lineStep);

// The kernel family a processor class selects for the readers. Classes
// without MMX get the portable kernels, with the SSE families' arithmetic;
// the RGB luma of the MMX family is one lower at times.
enum class ReaderFamily { Plain, Mmx, Sse, Sse2 };
ReaderFamily ReaderFamilyOf(DWORD cpuClass);

class VntdPixelReader {
 public:
  virtual ~VntdPixelReader() = default;
  virtual void StartField(int field);
  virtual bool Begin(const BITMAPINFOHEADER& header);
  // False once the field's macroblocks are all read (nothing is read then).
  virtual bool ReadMacroblock(BlockSet& blocks) = 0;
  virtual void NextBand();

  void SetSource(const std::uint8_t* bits) { source_ = bits; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 protected:
  explicit VntdPixelReader(DWORD cpuClass) : family_(ReaderFamilyOf(cpuClass)) {}
  bool SetGeometry(const BITMAPINFOHEADER& header, int bytesPerPixel);
  bool ReadWith(BlockSet& blocks, int bytesPerPixel, bool bottomUp);
  // The alpha line cursor of the readers with alpha: from the field start, one
  // field line down the picture per call, null past the field.
  void StartAlphaLines() {
    alphaLine_ = fieldStart_;
    alphaLinesLeft_ = height_ / 2;
  }
  const std::uint8_t* TakeAlphaLine();

  ReaderFamily family_;
  ReaderKernel kernel_ = nullptr;
  std::int32_t bandBytes_ = 0;
  std::int32_t lineStep_ = 0;
  std::int32_t bandIndex_ = 0;
  std::int32_t bandsPerField_ = 0;
  std::int32_t frameBytes_ = 0;
  std::int32_t mbPerBand_ = 0;
  std::int32_t mbIndex_ = 0;
  std::int32_t height_ = 0;
  std::int32_t width_ = 0;
  const std::uint8_t* source_ = nullptr;
  const std::uint8_t* fieldStart_ = nullptr;
  const std::uint8_t* current_ = nullptr;
  bool bottomUp_ = true;
  const std::uint8_t* alphaLine_ = nullptr;
  std::int32_t alphaLinesLeft_ = 0;
};

class VntdReaderRGB24 : public VntdPixelReader {
 public:
  explicit VntdReaderRGB24(DWORD cpuClass);
  bool ReadMacroblock(BlockSet& blocks) override;
};

class VntdReaderRGB32T : public VntdReaderRGB24 {
 public:
  explicit VntdReaderRGB32T(DWORD cpuClass);
  void StartField(int field) override;
  bool Begin(const BITMAPINFOHEADER& header) override;
  bool ReadMacroblock(BlockSet& blocks) override;
  // The next field line's pixels (alpha is byte 3 of each); null past the field.
  const std::uint8_t* NextAlphaLine() { return TakeAlphaLine(); }
};

class VntdReaderYUV : public VntdPixelReader {
 public:
  explicit VntdReaderYUV(DWORD cpuClass) : VntdPixelReader(cpuClass) { bottomUp_ = false; }
  void StartField(int field) override;
  bool Begin(const BITMAPINFOHEADER& header) override;
  bool ReadMacroblock(BlockSet& blocks) override;
  void NextBand() override;
};

class VntdReaderY16A : public VntdReaderYUV {
 public:
  explicit VntdReaderY16A(DWORD cpuClass) : VntdReaderYUV(cpuClass) {}
  void StartField(int field) override;
  bool Begin(const BITMAPINFOHEADER& header) override;
  bool ReadMacroblock(BlockSet& blocks) override;
  // The next field line's groups (alpha is bytes 16-31 of each 48); null past the field.
  const std::uint8_t* NextAlphaLine() { return TakeAlphaLine(); }
};

// The reader for a source format, or null when none serves it.
VntdPixelReader* CreatePixelReader(const BITMAPINFOHEADER& header, DWORD cpuClass);

}  // namespace vntd
