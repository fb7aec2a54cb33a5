// The field worker: with two or more processors the calling thread codes (or
// decodes) field 1 while one worker does field 2, through the codecs' helper
// thread (codecs/common/helper_thread.h): a field 2 that the worker has not
// begun by the time field 1 is done is coded by the calling thread, with the
// same job, so the frame's bytes and pictures do not depend on which thread
// coded it. Nothing is taken from the heap per frame. A job that fails in any
// way, including an exception, ends with a failure, so the caller never waits
// for a worker that is gone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/helper_thread.h"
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
  void Stop() { helper_.Stop(); }
  bool Running() const { return helper_.Running(); }
  // The result (0 or -100) of the job posted last, once it has run: on the
  // worker, waited for without limit, or here when the worker had not begun it.
  int WaitDone() { return helper_.Finish() ? 0 : -100; }

 protected:
  // Posts one job; the next waits for WaitDone.
  void Signal() { helper_.Hand(); }
  // Runs the posted job; 0 or -100.
  virtual int RunJob() = 0;

 private:
  // Once it has finished a job the helper touches nothing of its owner until
  // the next is posted, so a client may exit without closing.
  vantor::codecs::HelperThread helper_;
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
