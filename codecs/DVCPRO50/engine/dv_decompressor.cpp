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
  if (startSecondThread && vantor::codecs::WantSecondThread(threads)) {
    threadDecoder_ = CreateDecoder();
    if (threadDecoder_ && threadDecoder_->Init() && threadPool_.Allocate(blocks, false)) {
      threadDecoder_->Bind(&threadPool_);
      if (!helper_.Start([this] { return DecodeTickets(true, threadDecoder_, threadPool_); }, secondFault_)) {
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
  frame_ = frame;
  sequences_ = sequences;
  ends_.Reset(static_cast<std::uint32_t>(sequences) * DVFrame::kSegmentsPerSequence, DVFrame::kSegmentsPerSequence);
}

int SegmentHandout::NextRun(bool fromEnd, SegmentTicket* tickets, int most) {
  constexpr std::uint32_t kPerSequence = DVFrame::kSegmentsPerSequence;
  if (most < 1) return 0;
  // The rest of the sequence at this end while more than two sequences are
  // left, then shorter runs.
  const auto want = [most](std::uint32_t left, std::uint32_t rest) {
    const std::uint32_t n = left > 2 * kPerSequence ? rest : (left / 4 > 3 ? left / 4 : 3);
    return n < static_cast<std::uint32_t>(most) ? n : static_cast<std::uint32_t>(most);
  };
  std::uint32_t first = 0;
  const std::uint32_t taken = ends_.Take(fromEnd, want, first);
  // The even sequences come first and the odd ones last, so that the calling
  // thread decodes the even ones and the helper the odd ones, but where they
  // meet. Superblocks side by side in a row, whose lines share cache lines of
  // the picture, belong to sequences 2, 4 or 8 apart (and a picture line's
  // last superblock and the next line's first to sequences 2 apart): with
  // this order two threads almost never write one cache line.
  const auto sequences = static_cast<std::uint32_t>(sequences_);
  const std::uint32_t half = (sequences + 1) / 2;
  for (std::uint32_t i = 0; i < taken; ++i) {
    const std::uint32_t index = first + i, position = index / kPerSequence;
    const std::uint32_t sequence = position < half ? 2 * position : 2 * (sequences - 1 - position) + 1;
    const int number = static_cast<int>(index % kPerSequence);
    tickets[i].segment = DIFSegmentSource::At(frame_, sequence, number);
    tickets[i].sequence = sequence;
    tickets[i].number = number;
  }
  return static_cast<int>(taken);
}

bool SegmentHandout::DecodeAll(bool fromEnd, SegmentDecoder& decoder, SegmentBufferPool& pool,
                               SegmentWriter& writer) {
  bool ok = true;
  constexpr int kRun = DVFrame::kSegmentsPerSequence;
  SegmentTicket tickets[kRun];
  for (int n; (n = NextRun(fromEnd, tickets, kRun)) > 0;) {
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

bool DVDecompressor::DecodeTickets(bool fromEnd, SegmentDecoder* decoder, SegmentBufferPool& pool) {
  return handout_.DecodeAll(fromEnd, *decoder, pool, *writer_);
}

bool DVDecompressor::Decode(const std::uint8_t* input, std::size_t frameBytes, BITMAPINFOHEADER* outputFormat,
                            std::uint8_t* output) {
  if (!ready_ || !input || !output || frameBytes < FrameBytes()) return false;
  writer_->SetFrame(output);
  handout_.Start(input, sequences_);
  bool ok = true;
  if (helper_.Running()) {
    helper_.Hand();
    ok = DecodeTickets(false, decoder_, pool_);
    if (!ok) OutputDebugStringA(callingFault_);
    // The helper may still be writing into the frame: the frame is the
    // client's only once the helper has finished its share (or, not yet
    // begun, has none).
    if (!helper_.FinishOrWithdraw()) {
      OutputDebugStringA(secondFault_);
      ok = false;
    }
  } else {
    ok = DecodeTickets(false, decoder_, pool_);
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
