// The pixel stages: they place each MCU of a field in the client's picture
// (which lines of the picture belong to which field) and call the converter
// chosen for the format and the processor class. One stage serves both fields
// of a frame; it is re-aimed at every frame and only read while fields run.
// The converter is chosen again only when the frame's format differs from the
// last one: choosing asks the processor for its features, which costs a
// virtual machine dearly, and the class is the stage's own for its life.
#pragma once

#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"
#include "platform/vfw/bitmap.h"

namespace kvmj {

class PixelInputStage {
 public:
  explicit PixelInputStage(DWORD cpuClass) : cpuClass_(cpuClass) {}
  virtual ~PixelInputStage() = default;
  // False when no converter takes the format.
  virtual bool SetSource(const std::uint8_t* pixels, const BITMAPINFOHEADER* format, const FieldParams* p);
  virtual void LoadMcu(const FieldParams* p, McuBlocks* mcu, int column, int row) const = 0;

 protected:
  const std::uint8_t* source_ = nullptr;
  std::int32_t height_ = 0, width_ = 0;
  int fieldCount_ = 2;
  std::intptr_t lineBytes_ = 0;
  int bytesPerPixel_ = 0;
  bool topDown_ = false;  // an RGB bitmap with a negative height
  InputConverter converter_ = nullptr;
  DWORD cpuClass_;

 private:
  DWORD chosenFor_[2] = {0xFFFFFFFFu, 0};  // the format (compression, bits) converter_ was chosen for
};

// BI_RGB, 24 or 32 bits a pixel; bottom-up (a negative height: top-down).
class RgbInputStage : public PixelInputStage {
 public:
  using PixelInputStage::PixelInputStage;
  void LoadMcu(const FieldParams* p, McuBlocks* mcu, int column, int row) const override;
};

// UYVY, YUY2, Y16, YVYU; top-down.
class YuvInputStage : public PixelInputStage {
 public:
  using PixelInputStage::PixelInputStage;
  void LoadMcu(const FieldParams* p, McuBlocks* mcu, int column, int row) const override;
};

class PixelOutputStage {
 public:
  explicit PixelOutputStage(DWORD cpuClass) : cpuClass_(cpuClass) {}
  virtual ~PixelOutputStage() = default;
  virtual void StoreMcu(const FieldParams* p, const McuBlocks* mcu, int column, int row) const = 0;
  // False when no converter takes the format and the field's sampling.
  virtual bool SetDestination(std::uint8_t* destination, const BITMAPINFOHEADER* format, const FieldParams* p) = 0;

 protected:
  bool Aim(std::uint8_t* destination, const BITMAPINFOHEADER* format, const FieldParams* p);
  // converter_ for the format: chosen by `choose` unless it was chosen for this format last.
  template <typename F>
  bool Choose(const BITMAPINFOHEADER* f, F&& choose) {
    if (f->biCompression != chosenFor_[0] || f->biBitCount != chosenFor_[1]) {
      converter_ = choose();
      chosenFor_[0] = f->biCompression, chosenFor_[1] = f->biBitCount;
    }
    return converter_ != nullptr;
  }
  std::uint8_t* destination_ = nullptr;
  std::intptr_t lineBytes_ = 0;
  OutputConverter converter_ = nullptr;
  int bytesPerPixel_ = 0;
  int fieldCount_ = 2;
  std::int32_t width_ = 0, lines_ = 0;
  bool topDown_ = false;
  DWORD cpuClass_;

 private:
  DWORD chosenFor_[2] = {0xFFFFFFFFu, 0};
};

class RgbOutputStage : public PixelOutputStage {
 public:
  using PixelOutputStage::PixelOutputStage;
  bool SetDestination(std::uint8_t* destination, const BITMAPINFOHEADER* format, const FieldParams* p) override;
  void StoreMcu(const FieldParams* p, const McuBlocks* mcu, int column, int row) const override;
};

class YuvOutputStage : public PixelOutputStage {
 public:
  using PixelOutputStage::PixelOutputStage;
  bool SetDestination(std::uint8_t* destination, const BITMAPINFOHEADER* format, const FieldParams* p) override;
  void StoreMcu(const FieldParams* p, const McuBlocks* mcu, int column, int row) const override;
};

}  // namespace kvmj
