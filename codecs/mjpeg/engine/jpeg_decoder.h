// The decompressing member of a codec instance: a frame of two JPEG fields in,
// an RGB or packed 4:2:2 picture out, field 1 on the even lines and field 2 on
// the odd ones. Both fields' headers are read and checked before any pixel is
// written; with two or more processors field 2 runs on the worker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"
#include "codecs/mjpeg/engine/field_threads.h"
#include "codecs/mjpeg/engine/header_parser.h"
#include "codecs/mjpeg/engine/jpeg_encoder.h"  // MjpegOptions
#include "codecs/mjpeg/engine/kernel_select.h"
#include "platform/vfw/bitmap.h"

namespace kvmj {

class JpegDecoder {
 public:
  JpegDecoder() = default;
  virtual ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  void SetOptions(const MjpegOptions& o) { options_ = o; }
  // 0 or -2 (ICERR_BADFORMAT).
  static long Query(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
  // 0, -2 for an input or output it does not take, -100 when the heap has no room.
  long Begin(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
  // 0, or -100 when not begun or when the frame cannot be decoded. The frame is
  // input->biSizeImage bytes; nothing past it is read.
  long DecodeFrame(const BITMAPINFOHEADER* outputFormat, std::uint8_t* destination,
                   const BITMAPINFOHEADER* inputFormat, const std::uint8_t* frame);
  long End();
  // Decodes one field with the given records and stage and this decoder's output
  // stage and kernels (the worker runs the same loop); 0 or -100.
  int DecodeField(FieldParams* p, McuBlocks* mcu, EntropyDecoderStage* stage);

  bool Begun() const { return begun_; }
  bool HasWorker() const { return worker_.Running(); }

 private:
  bool begun_ = false;
  DecoderThread worker_;
  DecoderKernels kernels_{};
  PixelOutputStage* output_ = nullptr;
  int processors_ = 1;
  EntropyDecoderStage* stage1_ = nullptr;
  EntropyDecoderStage* stage2_ = nullptr;
  MjpegHeaderParser parser_;
  FieldParams fp1_{}, fp2_{};
  McuBlocks mcu1_{}, mcu2_{};
  MjpegOptions options_;
};

}  // namespace kvmj
