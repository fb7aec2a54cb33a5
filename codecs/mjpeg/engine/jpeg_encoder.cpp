/*
 * Codes a picture as two JPEG fields, one after the other in the output buffer. Begin chooses the
 * stages and kernels and allocates the tables, SetQuality fills the quantiser tables, and
 * EncodeFrame writes each field's headers, coded data and end marker. With two or more processors
 * the worker codes field 2 into a buffer of its own, which is copied behind field 1 once that
 * field's length is known; otherwise one coder does both in turn. EncodeFrame needs a successful
 * Begin, and End returns the object to its unset state.
 */
#include "codecs/mjpeg/engine/jpeg_encoder.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "codecs/common/codec_heap.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/fast_mem.h"
#include "codecs/common/helper_thread.h"
#include "codecs/mjpeg/convert/pixel_stages.h"
#include "codecs/mjpeg/engine/annex_k_tables.h"
#include "codecs/mjpeg/engine/forward_kernels.h"
#include "codecs/mjpeg/engine/huffman_encoder.h"
#include "codecs/mjpeg/engine/huffman_tables.h"
#include "codecs/mjpeg/pixel_formats.h"

namespace kvmj {

// A negative cpuClass asks for detection.
DWORD ResolveCpuClass(const MjpegOptions& o) { return o.cpuClass >= 0 ? static_cast<DWORD>(o.cpuClass) : GetCpuClass(); }

int ResolveProcessors(const MjpegOptions& o) {
  // The processors this process may run on: held to one, a second field thread would only take turns.
  return o.processors > 0 ? o.processors : vantor::codecs::AllowedProcessors();
}

namespace {

}  // namespace

JpegEncoder::~JpegEncoder() { End(); }

// Values below 400 are raised to 400; those above 10000 are refused and the old quality stays.
// Before Begin has done its allocations the value is only stored, since MakeTables writes into
// memory that Begin provides.
long JpegEncoder::SetQuality(DWORD q) {
  if (q == 0xFFFFFFFFu) q = kDefaultQuality;  // ICQUALITY_DEFAULT
  if (q > 10000) return -1;
  if (q == quality_) return 0;
  quality_ = q < 400 ? 400 : q;
  if (begun_) MakeTables();
  return 0;
}

void JpegEncoder::MakeTables() {
  const DWORD q = quality_;
  // Both branches give 2000 at quality 5000. At 10000 d is 0, and the clamp below makes every step
  // 1.
  const DWORD d = q < 5000 ? 10000000u / q : 4000u - (q * 4u) / 10u;
  for (int t = 0; t < 2; ++t) {
    const std::uint8_t* base = t == 0 ? kTableK1 : kTableK2;
    for (int k = 0; k < 64; ++k) {
      // At quality 2500 d is 4000, a factor of 0.4: a base entry of 16 becomes (64000 + 5000) /
      // 10000 = 6, and its reciprocal 32767 / 6 = 5461.
      auto v = static_cast<std::int16_t>((d * base[k] + 5000u) / 10000u);
      // The floor of 1 keeps the division below from a zero divisor; 255 is the most an 8-bit JPEG
      // table entry can hold.
      v = v <= 0 ? 1 : v > 255 ? 255 : v;
      fp1_.quant[64 * t + k] = v;
      reciprocals_[64 * t + k] = static_cast<std::int16_t>(32767 / v);
    }
  }
  fp1_.tableCount = 2;
}

long JpegEncoder::Begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER*) {
  // Read before End, which resets quality_, so that a quality set ahead of Begin survives.
  const DWORD keptQuality = quality_;
  End();
  if (!in) return -100;
  cpuClass_ = ResolveCpuClass(options_);
  kernels_ = EncoderKernelsFor(cpuClass_);
  coder1_ = NewHuffmanEncoder(cpuClass_);
  coder2_ = NewHuffmanEncoder(cpuClass_);
  if (in->biCompression == 0)
    input_ = NewStage<RgbInputStage>(cpuClass_);
  else if (in->biCompression == kFourCC_UYVY || in->biCompression == kFourCC_YUY2 ||
           in->biCompression == kFourCC_Y16 || in->biCompression == kFourCC_YVYU)
    input_ = NewStage<YuvInputStage>(cpuClass_);
  if (!input_ || !coder1_ || !coder2_ || !InputConverterFor(in->biCompression, in->biBitCount, cpuClass_)) {
    End();
    return -100;
  }
  lineBytes_ = static_cast<std::size_t>(in->biBitCount / 8) * static_cast<std::size_t>(in->biWidth);
  processors_ = ResolveProcessors(options_);
  bool ok = PrepareFieldRecords(&fp1_, &mcu1_);
  if (ok && processors_ >= 2) {
    ok = PrepareFieldRecords(&fp2_, &mcu2_);
    // Sized by the whole picture's height although it takes one field: 720 x 576 at 16 bits gives
    // 1440 x 576 + 4096 = 833536 bytes.
    field2Capacity_ = lineBytes_ * static_cast<std::size_t>(std::abs(in->biHeight)) + 4096;
    field2_ = ok ? static_cast<std::uint8_t*>(AllocAligned(field2Capacity_, &field2Allocation_)) : nullptr;
    ok = field2_ && worker_.Start();
  }
  // 256 bytes are two tables of 64 16-bit reciprocals; the 1024 below are 256 32-bit codes.
  reciprocals_ = ok ? static_cast<std::int16_t*>(AllocAligned(256, &reciprocalAllocation_)) : nullptr;
  for (int t = 0; t < 2 && ok; ++t) {
    acCodes_[t] = static_cast<std::uint32_t*>(AllocAligned(1024, &acAllocation_[t]));
    if (acCodes_[t]) BuildAcCodeTable(t == 1, *reinterpret_cast<std::uint32_t(*)[256]>(acCodes_[t]));
    ok = acCodes_[t] != nullptr;
  }
  if (!ok || !reciprocals_) {
    End();
    return -100;
  }
  ForwardDctConstants();  // made before any field runs
  begun_ = true;
  quality_ = kQualityUnset;
  // Comes after begun_ is set, because SetQuality makes the tables only then.
  if (keptQuality <= 10000) SetQuality(keptQuality);
  return 0;
}

std::size_t JpegEncoder::EncodeField(HuffmanEncoder* coder, FieldParams* p, McuBlocks* mcu) {
  return RunEncoderField({p, mcu, coder, input_, kernels_.dct, kernels_.reorder, kernels_.quantise});
}

long JpegEncoder::EncodeFrame(BITMAPINFOHEADER* outFormat, std::uint8_t* out, std::size_t capacity,
                              const BITMAPINFOHEADER* inFormat, const std::uint8_t* in, DWORD q) {
  if (!begun_) return -100;
  if (q == 0xFFFFFFFFu) q = kDefaultQuality;
  if (q != quality_) SetQuality(q);
  // Above 10000 only while no quality has been set, when the tables have not been made.
  if (quality_ > 10000) return -100;
  // WriteFieldHeaders is given no limit, so room for both fields' headers and 2-byte end markers
  // is checked first.
  if (capacity < 2 * (kFieldHeaderLength + 2)) return -100;

  fp1_.fieldCount = 2;
  fp1_.fieldIndex = 0;
  fp1_.width = inFormat->biWidth;
  fp1_.height = std::abs(inFormat->biHeight);
  // Two luma blocks side by side, then one Cb and one Cr: 4:2:2 with four blocks per MCU.
  const std::uint8_t sampling[6] = {2, 1, 1, 1, 1, 1};
  std::memcpy(fp1_.sampling, sampling, 6);
  fp1_.acCodes[0] = acCodes_[0];
  fp1_.acCodes[1] = acCodes_[1];
  fp1_.reciprocals = reciprocals_;
  if (!input_->SetSource(in, inFormat, &fp1_)) return -100;
  const std::size_t h = writer_.WriteFieldHeaders(out, fp1_);
  std::uint8_t* const end = out + capacity;

  std::size_t d1 = 0, d2 = 0, h2 = 0;
  if (processors_ >= 2) {
    // The assignment below copies pointers too. Without saving and restoring these two, both
    // records would point to field 1's quantiser memory and field 2's own would be lost.
    std::int16_t* const quant2 = fp2_.quant;
    void* const quantAllocation2 = fp2_.quantAllocation;
    fp2_ = fp1_;
    fp2_.quant = quant2;
    fp2_.quantAllocation = quantAllocation2;
    fp2_.fieldIndex = 1;
    FastMemCopy(fp2_.quant, fp1_.quant, 256);
    JpegStreamWriter writer2;
    h2 = writer2.WriteFieldHeaders(field2_, fp2_);
    // The limit leaves 2 bytes for the end marker, which is written after the overflow check.
    coder2_->SetOutput(field2_ + h2, field2_ + field2Capacity_ - 2);
    coder1_->SetOutput(out + h, end - 2);
    worker_.Post({&fp2_, &mcu2_, coder2_, input_, kernels_.dct, kernels_.reorder, kernels_.quantise}, &d2);
    d1 = EncodeField(coder1_, &fp1_, &mcu1_);
    // d2 and coder2_ may be read only after this wait.
    const int r2 = worker_.WaitDone();
    if (r2 != 0 || coder1_->Overflowed() || coder2_->Overflowed()) return -100;
    const std::size_t size1 = h + d1 + 2, size2 = h2 + d2 + 2;
    // Field 2 was coded outside the output buffer, so the joint size is checked before the copy.
    if (size1 + size2 > capacity) return -100;
    writer_.WriteFieldEnd(out, out + h + d1, 0);
    writer2.WriteFieldEnd(field2_, field2_ + h2 + d2, 1);
    FastMemCopy(out + size1, field2_, size2);
  } else {
    coder1_->SetOutput(out + h, end - 2);
    d1 = EncodeField(coder1_, &fp1_, &mcu1_);
    if (coder1_->Overflowed()) return -100;
    writer_.WriteFieldEnd(out, out + h + d1, 0);
    std::uint8_t* const second = out + h + d1 + 2;
    if (static_cast<std::size_t>(end - second) < kFieldHeaderLength + 2) return -100;
    fp1_.fieldIndex = 1;
    h2 = writer_.WriteFieldHeaders(second, fp1_);
    coder1_->SetOutput(second + h2, end - 2);
    d2 = EncodeField(coder1_, &fp1_, &mcu1_);
    // Restored before the overflow check, so a failed frame leaves it at 0 too.
    fp1_.fieldIndex = 0;
    if (coder1_->Overflowed()) return -100;
    writer_.WriteFieldEnd(second, second + h2 + d2, 1);
  }
  // The 4 stands for the two 2-byte end markers.
  outFormat->biSizeImage = static_cast<DWORD>(d1 + d2 + h + h2 + 4);
  return 0;
}

long JpegEncoder::End() {
  begun_ = false;
  ReleaseFieldRecords(&fp1_, &mcu1_);
  // Stops the worker before its records, output buffer, coder and input stage are released.
  worker_.Stop();
  ReleaseFieldRecords(&fp2_, &mcu2_);
  FreeAligned(&field2Allocation_);
  field2_ = nullptr;
  FreeAligned(&reciprocalAllocation_);
  reciprocals_ = nullptr;
  for (int t = 0; t < 2; ++t) {
    FreeAligned(&acAllocation_[t]);
    acCodes_[t] = nullptr;
  }
  DeleteStage(coder1_);
  DeleteStage(coder2_);
  DeleteStage(input_);
  quality_ = kQualityUnset;
  return 0;
}

}  // namespace kvmj
