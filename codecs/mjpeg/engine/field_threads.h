// The field worker: with two or more processors the calling thread codes (or
// decodes) field 1 while one worker does field 2. The two meet through a pair
// of auto-reset events (start, done). A job that fails in any way, including
// an exception, still signals done with a failure, so the caller never waits
// for a worker that is gone.
#pragma once

#include <atomic>
#include <cstddef>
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

  // Makes the events and starts the thread; false (nothing running) when either fails.
  bool Start();
  // Ends the thread and closes the events; does nothing when not started.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // Waits, without limit, for the job posted last; its result (0 or -100).
  int WaitDone();

 protected:
  void Signal();
  // Runs the posted job; 0 or -100.
  virtual int RunJob() = 0;

 private:
  // Holds the events itself: once it has signalled done, the owner may be gone
  // at any moment (a client that exits without closing frees the codec's heap
  // at detach), so nothing of the owner is touched again until a start signal
  // comes, and a wait that does not end by that signal ends the thread.
  void Loop(HANDLE startEvent, HANDLE doneEvent);
  HANDLE doneEvent_ = nullptr;
  HANDLE startEvent_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{true};
  int result_ = 0;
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
