#include "codecs/mjpeg/engine/field_threads.h"

#include "codecs/mjpeg/convert/pixel_stages.h"
#include "codecs/mjpeg/engine/entropy_decoder.h"
#include "codecs/mjpeg/engine/huffman_encoder.h"

namespace kvmj {

struct FieldWorker::Control {
  std::atomic<std::uint32_t> starts{0};  // jobs posted, and the stop request
  std::atomic<std::uint32_t> dones{0};   // jobs finished
  std::atomic<bool> stop{false};
  std::atomic<int> result{0};
};

bool FieldWorker::Start() {
  Stop();
  try {
    control_ = std::make_shared<Control>();
    posted_ = 0;
    thread_ = std::thread(&FieldWorker::Loop, this, control_);
    return true;
  } catch (...) {
    control_.reset();
    return false;
  }
}

void FieldWorker::Stop() {
  if (thread_.joinable()) {
    control_->stop.store(true, std::memory_order_release);
    control_->starts.fetch_add(1, std::memory_order_release);
    control_->starts.notify_one();
    thread_.join();
  }
  control_.reset();
}

void FieldWorker::Signal() {
  ++posted_;
  control_->starts.fetch_add(1, std::memory_order_release);
  control_->starts.notify_one();
}

int FieldWorker::WaitDone() {
  Control& c = *control_;
  for (std::uint32_t d; (d = c.dones.load(std::memory_order_acquire)) != posted_;)
    c.dones.wait(d, std::memory_order_acquire);
  return c.result.load(std::memory_order_relaxed);
}

void FieldWorker::Loop(std::shared_ptr<Control> control) {
  Control& c = *control;
  std::uint32_t seen = 0;
  for (;;) {
    std::uint32_t s;
    while ((s = c.starts.load(std::memory_order_acquire)) == seen) c.starts.wait(seen, std::memory_order_acquire);
    seen = s;
    if (c.stop.load(std::memory_order_acquire)) return;
    int result;
    try {
      result = RunJob();
    } catch (...) {
      result = -100;  // the frame fails; the worker stays for the next one
    }
    c.result.store(result, std::memory_order_relaxed);
    c.dones.fetch_add(1, std::memory_order_release);
    c.dones.notify_one();
  }
}

std::size_t RunEncoderField(const EncoderJob& job) {
  FieldParams* p = job.params;
  McuBlocks* m = job.mcu;
  job.coder->BeginField(p);
  m->blockCount = static_cast<std::uint16_t>(LumaBlocks(*p) + CbBlocks(*p) + CrBlocks(*p));
  const int rows = p->height / (p->sampling[1] * 8 * p->fieldCount);
  const int columns = p->width / (p->sampling[0] * 8);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      job.input->LoadMcu(p, m, c, r);
      job.dct(m);
      job.reorder(m);
      job.quantise(p, m);
      job.coder->CodeMcu(m);
    }
  job.coder->FinishField();
  return job.coder->BytesWritten();
}

int RunDecoderField(const DecoderJob& job) {
  FieldParams* p = job.params;
  McuBlocks* m = job.mcu;
  if (p->tableCount != 2) return -100;
  job.stage->ResetForField(p);
  m->blockCount = static_cast<std::uint16_t>(LumaBlocks(*p) + CbBlocks(*p) + CrBlocks(*p));
  const int rows = p->height / (p->sampling[1] * 8);
  const int columns = p->width / (p->sampling[0] * 8);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      if (job.stage->DecodeMcu(m) != 0) return -100;
      job.dequantise(p, m);
      job.reorder(m);
      job.inverseDct(m);
      job.output->StoreMcu(p, m, c, r);
    }
  return job.stage->Truncated() ? -100 : 0;
}

int EncoderThread::RunJob() {
  *count_ = RunEncoderField(job_);
  return 0;
}

int DecoderThread::RunJob() { return RunDecoderField(job_); }

}  // namespace kvmj
