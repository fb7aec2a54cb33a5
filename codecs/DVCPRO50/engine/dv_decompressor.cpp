#include "codecs/DVCPRO50/engine/dv_decompressor.h"

#include <cstring>
#include <new>

#include "codecs/DVCPRO50/engine/board_writers.h"
#include "codecs/DVCPRO50/engine/engine_heap.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/fast_mem.h"
#include "platform/win/debug.h"

namespace kvdv {
DVDecompressor::DVDecompressor(DWORD tag, int lines)
    : tag_(tag), lines_(lines), sequences_(DVFrame::Sequences(lines, tag == kFourCC_KV50)) {}

DVDecompressor::~DVDecompressor() {
  End();
  threadPool_.Free();
  pool_.Free();
}

SegmentWriter* DVDecompressor::CreateWriter(const BITMAPINFOHEADER* output) const {
  const bool ntsc = lines_ == 480;
  if (output->biCompression == BI_RGB) {
    const bool rgb24 = output->biBitCount == 24;
    if (tag_ == kFourCC_KV50) {
      if (ntsc) return rgb24 ? static_cast<SegmentWriter*>(HeapNew<RGB24SegmentWriterNTSC50>()) : HeapNew<RGB32SegmentWriterNTSC50>();
      return rgb24 ? static_cast<SegmentWriter*>(HeapNew<RGB24SegmentWriterPAL50>()) : HeapNew<RGB32SegmentWriterPAL50>();
    }
    if (ntsc) return rgb24 ? static_cast<SegmentWriter*>(HeapNew<RGB24SegmentWriterNTSC>()) : HeapNew<RGB32SegmentWriterNTSC>();
    if (tag_ == kFourCC_KV25)
      return rgb24 ? static_cast<SegmentWriter*>(HeapNew<RGB24SegmentWriterPAL25>()) : HeapNew<RGB32SegmentWriterPAL25>();
    return rgb24 ? static_cast<SegmentWriter*>(HeapNew<RGB24SegmentWriterPAL>()) : HeapNew<RGB32SegmentWriterPAL>();
  }
  const DWORD c = output->biCompression;
  if (c == kFourCC_BoardLayout) {
    // DVCPRO and DVCPRO50 go through the drawer's writers, which know their
    // sampling (720 or 768-pixel lines).
    if (tag_ != kFourCC_KVDV) {
      DevSegmentWriter* writer = CreateDevSegmentWriter(tag_, lines_, static_cast<int>(output->biWidth));
      if (writer) writer->SetEvenLinesFirst(true);
      return writer;
    }
    return HeapNew<BoardSegmentWriter>(static_cast<int>(output->biWidth), lines_);
  }
  if (c == kFourCC_Y16 || c == kFourCC_YUY2 || c == kFourCC_YVYU || c == kFourCC_UYVY)
    return ntsc ? static_cast<SegmentWriter*>(HeapNew<UYVYSegmentWriterNTSC>()) : HeapNew<UYVYSegmentWriterPAL>();
  return nullptr;
}

SegmentDecoder* DVDecompressor::CreateDecoder() const {
  return tag_ == kFourCC_KV50 ? static_cast<SegmentDecoder*>(HeapNew<SegmentDecoder50>()) : HeapNew<SegmentDecoder>();
}

bool DVDecompressor::Begin(const BITMAPINFOHEADER* output, bool startSecondThread, int threads) {
  End();
  if (!output || output->biHeight != lines_) return false;
  const bool board = output->biCompression == kFourCC_BoardLayout;
  if (board ? (output->biWidth < 720 || output->biWidth > 4096) : output->biWidth != 720) return false;
  spareBytes_ = static_cast<std::size_t>(output->biBitCount / 8) * static_cast<std::size_t>(output->biWidth) * lines_ + 4096;
  spare_ = static_cast<std::uint8_t*>(CodecAlloc(spareBytes_));
  if (!spare_) return false;
  const int blocks = tag_ == kFourCC_KV50 ? 4 : 6;
  if (!pool_.Allocate(blocks, false)) return false;
  writer_ = CreateWriter(output);
  if (!writer_) return false;
  output_ = *output;
  BITMAPINFOHEADER source = *output;
  source.biCompression = tag_;
  if (!writer_->Init(output, &source)) return false;
  decoder_ = CreateDecoder();
  if (!decoder_ || !decoder_->Init()) return false;
  decoder_->Bind(&pool_);
  if (startSecondThread && WantSecondThread(threads)) {
    threadDecoder_ = CreateDecoder();
    if (threadDecoder_ && threadDecoder_->Init() && threadPool_.Allocate(blocks, false)) {
      threadDecoder_->Bind(&threadPool_);
      if (!helper_.Start([this] {
            if (!DecodeTickets(threadDecoder_, threadPool_)) helperFailed_ = true;
          }, secondFault_)) {
        HeapDelete(threadDecoder_);
        threadDecoder_ = nullptr;
      }
    } else {
      HeapDelete(threadDecoder_);
      threadDecoder_ = nullptr;
    }
  }
  handout_.Close();
  ready_ = true;
  return true;
}

void SegmentHandout::Start(const std::uint8_t* frame, int sequences) {
  std::lock_guard guard(lock_);
  source_.Reset(frame);
  sequences_ = sequences;
  sequence_ = 0;
  segment_ = 0;
  handed_ = 0;
}

void SegmentHandout::Close() {
  std::lock_guard guard(lock_);
  sequence_ = 0x7FFF;
  segment_ = 27;
}

bool SegmentHandout::Next(SegmentTicket& ticket) {
  std::lock_guard guard(lock_);
  return NextLocked(ticket);
}

int SegmentHandout::NextRun(SegmentTicket* tickets, int most) {
  std::lock_guard guard(lock_);
  // The rest of the current DIF sequence while more than two are left (a
  // sequence's macroblocks lie in superblocks no other sequence writes), then
  // shorter runs, so that the threads finish together.
  const int left = sequences_ * 27 - handed_;
  const int rest = segment_ > 26 ? 27 : 27 - segment_;
  int want = left > 2 * 27 ? rest : (left / 4 > 3 ? left / 4 : 3);
  if (want > rest) want = rest;
  if (want > most) want = most;
  int n = 0;
  while (n < want && NextLocked(tickets[n])) ++n;
  return n;
}

bool SegmentHandout::NextLocked(SegmentTicket& ticket) {
  if (segment_ > 26 || sequence_ >= sequences_) {
    segment_ = 0;
    if (sequence_ < sequences_) ++sequence_;
    if (sequence_ >= sequences_) {
      ticket.sequence = static_cast<std::uint32_t>(sequence_);
      return false;
    }
  }
  ticket.segment = source_.Next();
  ticket.sequence = static_cast<std::uint32_t>(sequence_);
  ticket.number = segment_++;
  ++handed_;
  return true;
}

bool SegmentHandout::DecodeAll(SegmentDecoder& decoder, SegmentBufferPool& pool, SegmentWriter& writer) {
  bool ok = true;
  constexpr int kRun = 27;
  SegmentTicket tickets[kRun];
  for (int n; (n = NextRun(tickets, kRun)) > 0;) {
    for (int i = 0; i < n; ++i) {
      try {
        decoder.Decode(pool, tickets[i].segment);
        writer.PutSegment(pool, tickets[i].sequence, tickets[i].number);
      } catch (...) {
        ok = false;
      }
    }
  }
  return ok;
}

bool DVDecompressor::DecodeTickets(SegmentDecoder* decoder, SegmentBufferPool& pool) {
  return handout_.DecodeAll(*decoder, pool, *writer_);
}

bool DVDecompressor::Decode(const std::uint8_t* input, std::size_t frameBytes, BITMAPINFOHEADER* outputFormat,
                            std::uint8_t* output) {
  if (!ready_ || !input || !output || frameBytes < FrameBytes()) return false;
  writer_->SetFrame(output);
  handout_.Start(input, sequences_);
  bool ok = true;
  if (helper_.Running()) {
    helperFailed_ = false;
    helper_.Hand();
    ok = DecodeTickets(decoder_, pool_);
    if (!ok) OutputDebugStringA(callingFault_);
    // The helper may still be writing into the frame: the frame is the
    // client's only once the helper has finished its share.
    helper_.Finish();
    if (helperFailed_) {
      OutputDebugStringA(secondFault_);
      ok = false;
    }
  } else {
    ok = DecodeTickets(decoder_, pool_);
    if (!ok) OutputDebugStringA(callingFault_);
  }
  if (outputFormat)
    outputFormat->biSizeImage = static_cast<DWORD>(outputFormat->biBitCount) * (lines_ == 480 ? 345600u : 414720u) / 8;
  return ok;
}

bool DVDecompressor::DecodeShifted(const std::uint8_t* input, std::size_t frameBytes, BITMAPINFOHEADER* outputFormat,
                                   std::uint8_t* output) {
  if (!ready_ || !output) return false;
  auto* spare = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(spare_) + 4095) & ~std::uintptr_t{4095});
  if (!Decode(input, frameBytes, outputFormat, spare)) return false;
  const std::size_t row = static_cast<std::size_t>(720) * (output_.biBitCount / 8);
  const int h = lines_;
  // Memory rows: RGB frames are bottom-up, YUV frames top-down; either way the
  // picture moves down one line and its bottom line goes to the top.
  if (output_.biCompression == BI_RGB) {
    for (int r = 1; r < h; ++r) FastMemCopy(output + (r - 1) * row, spare + r * row, row);
    FastMemCopy(output + (h - 1) * row, spare, row);
  } else {
    for (int r = 0; r < h - 1; ++r) FastMemCopy(output + (r + 1) * row, spare + r * row, row);
    FastMemCopy(output, spare + (h - 1) * row, row);
  }
  return true;
}

void DVDecompressor::End() {
  helper_.Stop();
  HeapDelete(decoder_);
  HeapDelete(writer_);
  HeapDelete(threadDecoder_);
  decoder_ = nullptr;
  writer_ = nullptr;
  threadDecoder_ = nullptr;
  if (spare_) CodecFree(spare_);
  spare_ = nullptr;
  handout_.Close();
  ready_ = false;
}

DVDecompressor* CreateDVDecompressor(DWORD kind, int lines) {
  if (lines != 480 && lines != 576) return nullptr;
  const DWORD tag = (kind == kFourCC_KV25 || kind == kFourCC_KV50) ? kind : kFourCC_KVDV;
  return HeapNew<DVDecompressor>(tag, lines);
}

void DeleteDVDecompressor(DVDecompressor* decompressor) { HeapDelete(decompressor); }

}  // namespace kvdv
