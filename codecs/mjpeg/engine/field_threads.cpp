/*
 * Runs one field through its MCU loop, on the calling thread or as a worker's posted job. Encoding
 * loads, transforms, reorders, quantises and codes each MCU; decoding takes the opposite steps in
 * reverse order. Both loops first reset the coder or stage, then set the block count from the
 * sampling factors.
 */
#include "codecs/mjpeg/engine/field_threads.h"

#include "codecs/mjpeg/convert/pixel_stages.h"
#include "codecs/mjpeg/engine/entropy_decoder.h"
#include "codecs/mjpeg/engine/huffman_encoder.h"

namespace kvmj {

bool FieldWorker::Start() {
  return helper_.Start([this] { return RunJob() == 0; }, "kvmj: exception in the field worker\n");
}

std::size_t RunEncoderField(const EncoderJob& job) {
  FieldParams* p = job.params;
  McuBlocks* m = job.mcu;
  job.coder->BeginField(p);
  m->blockCount = static_cast<std::uint16_t>(LumaBlocks(*p) + CbBlocks(*p) + CrBlocks(*p));
  // The height is the whole frame's, hence the division by fieldCount: 480 lines in two fields
  // with V1 = 1 make 30 rows.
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
  // Asked once after the last MCU, so a truncated field fails with its MCUs already stored.
  return job.stage->Truncated() ? -100 : 0;
}

int EncoderThread::RunJob() {
  *count_ = RunEncoderField(job_);
  return 0;
}

int DecoderThread::RunJob() { return RunDecoderField(job_); }

}  // namespace kvmj
