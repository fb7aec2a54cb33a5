// Pixel converters between the client's frames and the 4:2:2 macroblock blocks.
//
// Input converters read one 16 x 16 macroblock of the client's frame (BGR 24/32,
// UYVY, YUY2, YVYU, Y16, Y16A) and write the eight blocks of the record's block
// buffer in field arrangement (top-field lines to blocks 0, 1, 4, 5, bottom-field
// lines to 2, 3, 6, 7). Output converters write a decoded macroblock into the
// client's frame (BGR 24/32 with the studio-range equations, or packed YCbCr).
//
// Scales: the plain kernels work on plain 8-bit samples; the SIMD families
// deliver input samples x 8 and take output samples x 32, which is what the
// transforms of the same processor class use (KernelFamilyOf, codec_common).
//
// BGR bitmaps are bottom-up when biHeight > 0 and top-down when biHeight < 0;
// packed YCbCr frames are top-down and refuse a negative height.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/MPEG2/bitmap_header.h"
#include "codecs/MPEG2/engine/macroblock_record.h"
#include "codecs/common/cpu_class.h"

namespace kvif {

// (blocks, source macroblock's top-left pixel, signed distance to the next picture row)
using InputKernel = void (*)(std::int16_t* blocks, const std::uint8_t* source, std::ptrdiff_t rowStep);
// (destination macroblock's top-left pixel, blocks, signed distance to the next picture row)
using OutputKernel = void (*)(std::uint8_t* destination, const std::int16_t* blocks, std::ptrdiff_t rowStep);

class CInputConverter {
 public:
  virtual ~CInputConverter() = default;
  virtual bool Init(const BITMAPINFOHEADER* format) = 0;
  virtual void SetFrame(const std::uint8_t* frame) = 0;
  // Fills the record's blocks for the macroblock at the record's column and row
  // counters; false (nothing read) when no frame is set or the macroblock lies outside it.
  virtual bool ConvertMacroBlock(MacroBlockRecord* record) = 0;

  std::int32_t width = 0;
  std::int32_t height = 0;  // always positive; rows run top-down or bottom-up as `rowStep` says
  std::int32_t bitCount = -1;
  const std::uint8_t* frameStart = nullptr;
  InputKernel frameKernel = nullptr;
  InputKernel fieldKernel = nullptr;
  std::ptrdiff_t rowStep = 0;  // bytes from one picture row to the next, negative for bottom-up

 protected:
  bool Convert(MacroBlockRecord* record);
};

class CRgbInputConverter final : public CInputConverter {
 public:
  bool Init(const BITMAPINFOHEADER* format) override;
  void SetFrame(const std::uint8_t* frame) override;
  bool ConvertMacroBlock(MacroBlockRecord* record) override { return Convert(record); }
  // Chooses by this processor class instead of GetCpuClass (tests, benchmarks).
  bool InitFor(const BITMAPINFOHEADER* format, DWORD cpuClass);

 private:
  bool bottomUp_ = true;
};

class CYuvInputConverter final : public CInputConverter {
 public:
  bool Init(const BITMAPINFOHEADER* format) override;
  void SetFrame(const std::uint8_t* frame) override;
  bool ConvertMacroBlock(MacroBlockRecord* record) override { return Convert(record); }
  bool InitFor(const BITMAPINFOHEADER* format, DWORD cpuClass);
};

class COutputConverter {
 public:
  virtual ~COutputConverter() = default;
  // With a null record only the format is checked; with the record of the picture
  // just read, the kernels are chosen for its chroma format and width.
  virtual bool Init(const BITMAPINFOHEADER* format, const MacroBlockRecord* record) = 0;
  virtual void SetFrame(std::uint8_t* frame) = 0;
  // Writes the record's blocks at the record's column and row; false (nothing
  // written) after a failed set-up or for a macroblock outside the frame.
  virtual bool ConvertMacroBlock(const MacroBlockRecord* record) = 0;

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitCount = -1;
  std::uint8_t* frameStart = nullptr;
  OutputKernel frameKernel = nullptr;
  OutputKernel fieldKernel = nullptr;
  std::ptrdiff_t rowStep = 0;

 protected:
  bool Convert(const MacroBlockRecord* record);
};

class CRgbOutputConverter final : public COutputConverter {
 public:
  bool Init(const BITMAPINFOHEADER* format, const MacroBlockRecord* record) override;
  void SetFrame(std::uint8_t* frame) override;
  bool ConvertMacroBlock(const MacroBlockRecord* record) override { return Convert(record); }
  bool InitFor(const BITMAPINFOHEADER* format, const MacroBlockRecord* record, DWORD cpuClass);

 private:
  bool bottomUp_ = true;
};

class CYuvOutputConverter final : public COutputConverter {
 public:
  bool Init(const BITMAPINFOHEADER* format, const MacroBlockRecord* record) override;
  void SetFrame(std::uint8_t* frame) override;
  bool ConvertMacroBlock(const MacroBlockRecord* record) override { return Convert(record); }
  bool InitFor(const BITMAPINFOHEADER* format, const MacroBlockRecord* record, DWORD cpuClass);
};

// Kernel tables, for tests that run one kernel directly. The Portable tables
// hold the reference members written without vector instructions; the others
// hold what the converters install (vector code where the family has it).
enum class InputLayout { Bgr24, Bgr32, Uyvy, Yuy2, Yvyu, Y16, Y16A };
enum class OutputLayout { Bgr24, Bgr32, Uyvy, Yuy2, Yvyu, Y16 };
InputKernel InputKernelFor(KernelFamily family, InputLayout layout, bool field);
InputKernel PortableInputKernelFor(KernelFamily family, InputLayout layout, bool field);
// chromaFormat 1 (4:2:0), 2 (4:2:2), 3 (4:4:4); only 4:2:2 kernels write.
OutputKernel OutputKernelFor(KernelFamily family, OutputLayout layout, int chromaFormat, bool field);
OutputKernel PortableOutputKernelFor(KernelFamily family, OutputLayout layout, int chromaFormat, bool field);

// The BGR -> YCbCr constants of the SIMD input families (entry 3 by family)
// and the YCbCr -> BGR constants of the SIMD output families, built once.
const std::int16_t* RgbToYuvConstants(KernelFamily family);  // 10 entries
const std::int16_t* YuvToRgbConstants();                      // 7 entries

}  // namespace kvif
