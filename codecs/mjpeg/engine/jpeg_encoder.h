// The compressing member of a codec instance: one uncompressed frame in, the
// two JPEG fields of the KVMJ format out. Field 2 runs on the worker when there
// are two or more processors; the bytes are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"
#include "codecs/mjpeg/engine/field_threads.h"
#include "codecs/mjpeg/engine/kernel_select.h"
#include "codecs/mjpeg/engine/stream_writer.h"
#include "platform/vfw/bitmap.h"

namespace kvmj {

// How an engine runs: the processor class to choose kernels by (-1: ask
// GetCpuClass) and the processors to count with (0: those this process may run on).
struct MjpegOptions {
  int cpuClass = -1;
  int processors = 0;
};
DWORD ResolveCpuClass(const MjpegOptions& o);
int ResolveProcessors(const MjpegOptions& o);

inline constexpr DWORD kQualityUnset = 10001;
inline constexpr DWORD kDefaultQuality = 7000;

class JpegEncoder {
 public:
  JpegEncoder() = default;
  virtual ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  void SetOptions(const MjpegOptions& o) { options_ = o; }
  // 0, or -100 when the input has no stage or the heap no room.
  long Begin(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
  // Codes one frame into `output` (capacity bytes) and stores its size in the
  // output format; -100 when not begun, without any quality, or when the frame
  // does not fit.
  long EncodeFrame(BITMAPINFOHEADER* outputFormat, std::uint8_t* output, std::size_t capacity,
                   const BITMAPINFOHEADER* inputFormat, const std::uint8_t* input, DWORD quality);
  // Codes one field with the given coder, records and this encoder's stage and
  // kernels (the worker runs the same loop); the entropy-coded bytes written.
  std::size_t EncodeField(HuffmanEncoder* coder, FieldParams* p, McuBlocks* mcu);
  // 0, or -1 above 10000 (nothing changes). ICQUALITY_DEFAULT (-1) is 7000.
  // Before Begin the quality is kept and its tables are made at Begin.
  long SetQuality(DWORD quality);
  DWORD Quality() const { return quality_; }
  long End();

  bool Begun() const { return begun_; }
  bool HasWorker() const { return worker_.Running(); }
  DWORD CpuClass() const { return cpuClass_; }
  const FieldParams& Field1() const { return fp1_; }

 private:
  void MakeTables();

  bool begun_ = false;
  PixelInputStage* input_ = nullptr;
  EncoderKernels kernels_{};
  HuffmanEncoder* coder1_ = nullptr;
  HuffmanEncoder* coder2_ = nullptr;
  int processors_ = 1;
  EncoderThread worker_;
  void* field2Allocation_ = nullptr;
  std::uint8_t* field2_ = nullptr;
  std::size_t field2Capacity_ = 0;
  McuBlocks mcu1_{}, mcu2_{};
  FieldParams fp1_{}, fp2_{};
  JpegStreamWriter writer_;
  void* reciprocalAllocation_ = nullptr;
  std::int16_t* reciprocals_ = nullptr;
  void* acAllocation_[2] = {nullptr, nullptr};
  std::uint32_t* acCodes_[2] = {nullptr, nullptr};
  std::size_t lineBytes_ = 0;
  DWORD quality_ = kQualityUnset;
  DWORD cpuClass_ = 0;
  MjpegOptions options_;
};

}  // namespace kvmj
