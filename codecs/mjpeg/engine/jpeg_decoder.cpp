/*
 * Decodes a frame of two JPEG fields into one picture. Begin picks the kernels and sets up an
 * entropy decoder and a pair of records for each field; DecodeFrame parses both headers, sets the
 * destination and sends each field through RunDecoderField. The fields share the output stage and
 * the kernels, but keep their own parameters, coefficients and input, so they can run at the same
 * time. DecodeFrame needs a successful Begin, and End also cleans up after a Begin that fails
 * halfway.
 */
#include "codecs/mjpeg/engine/jpeg_decoder.h"

#include <cstdlib>
#include <new>

#include "codecs/common/codec_heap.h"
#include "codecs/common/yuv_defective.h"
#include "codecs/mjpeg/convert/pixel_stages.h"
#include "codecs/mjpeg/engine/entropy_decoder.h"
#include "codecs/mjpeg/engine/huffman_tables.h"
#include "codecs/mjpeg/pixel_formats.h"

namespace kvmj {
namespace {

// The second pointer of each pair skips the 512 primary entries and starts at the part for codes
// longer than 9 bits.
void aimField(FieldParams* p, int index) {
  const DecoderTables& t = SharedDecoderTables();
  p->fieldCount = 2;
  p->fieldIndex = static_cast<std::uint8_t>(index);
  p->acLookup[0] = t.lumaAc;
  p->acLookup[1] = t.lumaAc + 512;
  p->acLookup[2] = t.chromaAc;
  p->acLookup[3] = t.chromaAc + 512;
}

// A field holds half the picture's lines: a 720 x 288 field fits a biHeight of 576 or -576.
bool fieldFits(const FieldParams& p, const BITMAPINFOHEADER* out) {
  return Is422(p) && p.width == out->biWidth && static_cast<long>(p.height) * 2 == std::labs(out->biHeight);
}

}  // namespace

JpegDecoder::~JpegDecoder() { End(); }

long JpegDecoder::Query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  // With a height divisible by 16 each field has a multiple of 8 lines, so it divides into whole
  // 16 x 8 MCUs of 4:2:2.
  if (!in || in->biSize < 40 || in->biWidth % 16 || in->biHeight % 16) return -2;
  if (!out) return 0;
  if (out->biWidth != in->biWidth || out->biHeight != in->biHeight) return -2;
  switch (FormatClassOf(out)) {
    case FormatClassRgb: return out->biBitCount == 24 || out->biBitCount == 32 ? 0 : -2;
    case FormatClassYuv: return out->biBitCount == 16 && !YuvDefectiveAppList::IsHostListed() ? 0 : -2;
    default: return -2;
  }
}

long JpegDecoder::Begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  End();
  if (!in || !out) return -2;
  const DWORD cpuClass = ResolveCpuClass(options_);
  kernels_ = DecoderKernelsFor(cpuClass);
  stage1_ = NewEntropyDecoder(cpuClass);
  stage2_ = NewEntropyDecoder(cpuClass);
  const int formatClass = FormatClassOf(out);
  if (formatClass == FormatClassRgb)
    output_ = NewStage<RgbOutputStage>(cpuClass);
  else if (formatClass == FormatClassYuv)
    output_ = NewStage<YuvOutputStage>(cpuClass);
  else {
    End();
    return -2;
  }
  processors_ = ResolveProcessors(options_);
  bool ok = output_ && stage1_ && stage2_ && PrepareFieldRecords(&fp1_, &mcu1_) && PrepareFieldRecords(&fp2_, &mcu2_);
  if (ok && processors_ >= 2) ok = worker_.Start();
  if (!ok) {
    End();
    return -100;
  }
  SharedDecoderTables();  // built before any field runs
  begun_ = true;
  return 0;
}

int JpegDecoder::DecodeField(FieldParams* p, McuBlocks* mcu, EntropyDecoderStage* stage) {
  return RunDecoderField({p, mcu, stage, output_, kernels_.inverseDct, kernels_.reorder, kernels_.dequantise});
}

long JpegDecoder::DecodeFrame(const BITMAPINFOHEADER* outFormat, std::uint8_t* destination,
                              const BITMAPINFOHEADER* inFormat, const std::uint8_t* frame) {
  if (!begun_ || !frame || !destination) return -100;
  const std::size_t size = inFormat->biSizeImage;
  aimField(&fp1_, 0);
  aimField(&fp2_, 1);

  // Both fields' headers first: a frame that fails its checks writes nothing.
  const std::size_t l1 = ParseMjpegHeader(frame, size, &fp1_);
  if (!l1 || !fieldFits(fp1_, outFormat)) return -100;
  std::size_t second = FindNextField(frame, size);
  // The offset counts only if it lies past the first header and holds the start-of-image marker FF
  // D8; otherwise the search is repeated from the end of that header.
  if (second <= l1 || second + 2 > size || frame[second] != 0xFF || frame[second + 1] != 0xD8)
    second = FindFieldAfter(frame, size, l1);
  if (!second) return -100;
  const std::size_t l2 = ParseMjpegHeader(frame + second, size - second, &fp2_);
  if (!l2 || !fieldFits(fp2_, outFormat)) return -100;
  if (!output_->SetDestination(destination, outFormat, &fp1_)) return -100;

  stage1_->SetInput(frame + l1, frame + second);
  stage2_->SetInput(frame + second + l2, frame + size);
  const DecoderJob job2{&fp2_, &mcu2_, stage2_, output_, kernels_.inverseDct, kernels_.reorder, kernels_.dequantise};
  if (processors_ >= 2) {
    worker_.Post(job2);
    const int r1 = DecodeField(&fp1_, &mcu1_, stage1_);
    // The wait comes before either result is judged: even if field 1 has failed, the worker may
    // still be using fp2_, mcu2_ and the destination.
    const int r2 = worker_.WaitDone();
    return r1 != 0 || r2 != 0 ? -100 : 0;
  }
  if (DecodeField(&fp1_, &mcu1_, stage1_) != 0) return -100;
  return DecodeField(&fp2_, &mcu2_, stage2_) != 0 ? -100 : 0;
}

long JpegDecoder::End() {
  begun_ = false;
  // The worker stops before the release of what its job points to: the second records, the output
  // stage and stage2_.
  worker_.Stop();
  ReleaseFieldRecords(&fp1_, &mcu1_);
  ReleaseFieldRecords(&fp2_, &mcu2_);
  DeleteStage(output_);
  DeleteStage(stage1_);
  DeleteStage(stage2_);
  return 0;
}

}  // namespace kvmj
