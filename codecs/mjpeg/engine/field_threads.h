// The field worker: with two or more processors the calling thread codes (or
// decodes) field 1 while one worker does field 2. The two meet through a start
// and a done signal, each a count the other side waits on (a futex wait: no
// lock shared with the process's other waits and nothing taken from the heap
// per frame). A job that fails in any way, including an exception, still
// signals done with a failure, so the caller never waits for a worker that is gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "codecs/mjpeg/engine/field_records.h"
#include "platform/win/types.h"

namespace kvmj {

class HuffmanEncoder;
class EntropyDecoderStage;
class PixelInputStage;
class PixelOutputStage;

class FieldWorker {
 public:
  FieldWorker() = default;
  virtual ~FieldWorker() { Stop(); }
  FieldWorker(const FieldWorker&) = delete;
  FieldWorker& operator=(const FieldWorker&) = delete;

  // Starts the thread; false (nothing running) when it cannot be had.
  bool Start();
  // Ends and joins the thread; does nothing when not started.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // Waits, without limit, for the job posted last; its result (0 or -100).
  int WaitDone();

 protected:
  // Posts one job; the next waits for WaitDone.
  void Signal();
  // Runs the posted job; 0 or -100.
  virtual int RunJob() = 0;

 private:
  struct Control;
  // Holds the signals itself: once it has signalled done, the owner may be
  // gone at any moment (a client that exits without closing frees the
  // codec's heap at detach), so nothing of the owner is touched again until a
  // start signal comes.
  void Loop(std::shared_ptr<Control> control);
  std::shared_ptr<Control> control_;
  std::uint32_t posted_ = 0;
  std::thread thread_;
};

struct EncoderJob {
  FieldParams* params;
  McuBlocks* mcu;
  HuffmanEncoder* coder;
  const PixelInputStage* input;
  McuKernel dct;
  McuKernel reorder;
  QuantKernel quantise;
};

class EncoderThread : public FieldWorker {
 public:
  // Codes the field into the coder's output; the byte count goes to *count.
  void Post(const EncoderJob& job, std::size_t* count) {
    job_ = job;
    count_ = count;
    Signal();
  }

 protected:
  int RunJob() override;

 private:
  EncoderJob job_{};
  std::size_t* count_ = nullptr;
};

struct DecoderJob {
  FieldParams* params;
  McuBlocks* mcu;
  EntropyDecoderStage* stage;
  const PixelOutputStage* output;
  McuKernel inverseDct;
  McuKernel reorder;
  QuantKernel dequantise;
};

class DecoderThread : public FieldWorker {
 public:
  void Post(const DecoderJob& job) {
    job_ = job;
    Signal();
  }

 protected:
  int RunJob() override;

 private:
  DecoderJob job_{};
};

// The field loops both threads run.
std::size_t RunEncoderField(const EncoderJob& job);
int RunDecoderField(const DecoderJob& job);

}  // namespace kvmj
