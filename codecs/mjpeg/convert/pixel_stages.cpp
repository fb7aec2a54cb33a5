/*
 * Turns a macroblock's column and row within a field into an address in the client's picture, and
 * hands it to a format converter with the distance between two lines of that field. A stage must
 * first be pointed at a picture by SetSource or SetDestination, and its macroblocks may be moved
 * only if that returned true, since the converter is called without a null check. The RGB stages
 * also turn picture lines into stored lines, as bitmaps may run bottom-up or top-down.
 */
#include "codecs/mjpeg/convert/pixel_stages.h"

#include <cstdlib>

#include "codecs/mjpeg/engine/kernel_select.h"

namespace kvmj {

// The line length is width times bytes a pixel, with no padding: 720 pixels of 24 bits take 2160
// bytes.
bool PixelInputStage::SetSource(const std::uint8_t* pixels, const BITMAPINFOHEADER* f, const FieldParams* p) {
  source_ = pixels;
  bytesPerPixel_ = f->biBitCount / 8;
  width_ = f->biWidth;
  height_ = std::abs(f->biHeight);
  // A negative height means top-down only for compression 0 (BI_RGB); for other formats only its
  // magnitude is used.
  topDown_ = f->biCompression == 0 && f->biHeight < 0;
  lineBytes_ = static_cast<std::intptr_t>(bytesPerPixel_) * width_;
  fieldCount_ = p->fieldCount;
  if (f->biCompression != chosenFor_[0] || f->biBitCount != chosenFor_[1]) {
    converter_ = InputConverterFor(f->biCompression, f->biBitCount, cpuClass_);
    // The format is recorded even when no converter was found, so a repeat of it fails again
    // without another lookup.
    chosenFor_[0] = f->biCompression, chosenFor_[1] = f->biBitCount;
  }
  return converter_ != nullptr;
}

void YuvInputStage::LoadMcu(const FieldParams* p, McuBlocks* mcu, int c, int r) const {
  const std::intptr_t y = p->fieldIndex + 16 * r;
  converter_(source_ + y * lineBytes_ + 16 * c * bytesPerPixel_, mcu, static_cast<std::int32_t>(fieldCount_ * lineBytes_));
}

void RgbInputStage::LoadMcu(const FieldParams* p, McuBlocks* mcu, int c, int r) const {
  const std::intptr_t y = p->fieldIndex + 16 * r;
  const std::intptr_t step = fieldCount_ * lineBytes_;
  // The converters step towards lower addresses; a top-down bitmap gets a negative step.
  if (topDown_)
    converter_(source_ + y * lineBytes_ + 16 * c * bytesPerPixel_, mcu, static_cast<std::int32_t>(-step));
  else
    converter_(source_ + (height_ - 1 - y) * lineBytes_ + 16 * c * bytesPerPixel_, mcu, static_cast<std::int32_t>(step));
}

// Width and line count come from the field parameters, not the bitmap header; the header supplies
// only the pixel size and the direction.
bool PixelOutputStage::Aim(std::uint8_t* destination, const BITMAPINFOHEADER* f, const FieldParams* p) {
  destination_ = destination;
  bytesPerPixel_ = f->biBitCount / 8;
  lineBytes_ = static_cast<std::intptr_t>(bytesPerPixel_) * p->width;
  fieldCount_ = p->fieldCount;
  width_ = p->width;
  lines_ = p->height;
  topDown_ = f->biCompression == 0 && f->biHeight < 0;
  return Is422(*p);
}

bool RgbOutputStage::SetDestination(std::uint8_t* destination, const BITMAPINFOHEADER* f, const FieldParams* p) {
  return Aim(destination, f, p) && Choose(f, [&] { return RgbOutputConverterFor(f->biBitCount, cpuClass_); });
}

void RgbOutputStage::StoreMcu(const FieldParams* p, const McuBlocks* mcu, int c, int r) const {
  const std::intptr_t y = p->fieldIndex + 16 * r;
  // lines_ counts one field's lines, so the whole picture has that many times the field count: 2 *
  // 240 = 480.
  const std::intptr_t frameLines = static_cast<std::intptr_t>(fieldCount_) * lines_;
  const std::intptr_t step = fieldCount_ * lineBytes_;
  if (topDown_)
    converter_(destination_ + y * lineBytes_ + 16 * c * bytesPerPixel_, mcu, static_cast<std::int32_t>(-step));
  else
    converter_(destination_ + (frameLines - 1 - y) * lineBytes_ + 16 * c * bytesPerPixel_, mcu,
               static_cast<std::int32_t>(step));
}

bool YuvOutputStage::SetDestination(std::uint8_t* destination, const BITMAPINFOHEADER* f, const FieldParams* p) {
  // Aim must run first, because it sets bytesPerPixel_. If either test fails, Choose is skipped
  // and the remembered converter stays as it was.
  return Aim(destination, f, p) && bytesPerPixel_ == 2 &&
         Choose(f, [&] { return YuvOutputConverterFor(f->biCompression, cpuClass_); });
}

void YuvOutputStage::StoreMcu(const FieldParams* p, const McuBlocks* mcu, int c, int r) const {
  converter_(destination_ + p->fieldIndex * lineBytes_ + c * 16 * bytesPerPixel_ +
                 static_cast<std::intptr_t>(r) * 8 * fieldCount_ * lineBytes_,
             mcu, static_cast<std::int32_t>(fieldCount_ * lineBytes_));
}

}  // namespace kvmj
