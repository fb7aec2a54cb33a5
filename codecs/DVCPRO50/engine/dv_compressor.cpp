/*
 * Turns one 720-pixel-wide RGB picture into a DV frame, video segment by video segment. Begin
 * builds the working parts and must succeed before Compress, which points the reader and the block
 * cursor at the new frame and refills the hand-out. RunSegments then claims segments from that
 * hand-out: the cursor places each one, the reader fills a pool and the encoder codes the pool
 * into the output. An optional helper thread runs the same loop from the frame's other end;
 * reader, cursor and hand-out are shared, while encoder and pool belong to one thread.
 */
#include "codecs/DVCPRO50/engine/dv_compressor.h"

#include <cstring>
#include <new>

#include "codecs/DVCPRO50/engine/engine_heap.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/fast_mem.h"
#include "platform/win/debug.h"

namespace kvdv {
namespace {

constexpr DWORD kKeyFrame = 0x10, kTwoCC = 0x02;

}  // namespace

void DifBlockCursor::SetSystem(const BITMAPINFOHEADER* sourceFormat, bool dvcpro) {
  const bool pal = sourceFormat && sourceFormat->biHeight == 576;
  header_[3] = pal ? 0xBF : 0x3F;
  // A 480-line frame keeps the plain DV marks even when dvcpro is asked for; a null format counts
  // as 480 lines.
  dvcpro_ = dvcpro && pal;
  // Application IDs: 0 for DV, 1 for DVCPRO.
  const std::uint8_t apt = dvcpro_ ? 1 : 0;
  header_[4] = static_cast<std::uint8_t>(0x48 | apt);
  for (int i = 5; i < 8; ++i) header_[i] = static_cast<std::uint8_t>(0x78 | apt);
}

void DifBlockCursor::Reset(std::uint8_t* output) {
  output_ = output;
  next_ = 0;
}

// Reset must come first, and the caller stops after the frame's last segment: 270 calls for ten
// sequences, 324 for twelve.
std::uint8_t* DifBlockCursor::Next(DifHeader* headers) {
  const int k = next_++;
  return At(k / 27, k % 27, headers);
}

// Sequence 2, segment 13 is the second segment of group 4, so its video starts at 2 * 12000 + 80 *
// (7 + 64 + 5) = 30080, with video numbers 65 to 69. No member is changed here, which lets two
// threads call it at once for different segments.
std::uint8_t* DifBlockCursor::At(int sequence, int segment, DifHeader* headers) const {
  // A sequence: header, two subcode, three VAUX blocks, then nine groups of an
  // audio block and fifteen video blocks (three segments).
  std::uint8_t* const base = output_ + static_cast<std::ptrdiff_t>(sequence) * 150 * 80;
  const auto id1 = static_cast<std::uint8_t>(sequence * 16 + 7);
  const int group = segment / 3;
  // 560 bytes are the six leading blocks and the first audio block, so the fill has to precede the
  // IDs written below. Segments that do not open a group write nothing to the output, hence a
  // frame is complete only when each sequence's opening segments have been asked for too.
  if (segment == 0) {
    std::memset(base, 0xFF, 560);
    std::memcpy(base, header_, 8);
    base[1] = id1;
    for (int i = 0; i < 2; ++i) {
      std::uint8_t* b = base + 80 * (1 + i);
      b[0] = 0x3F, b[1] = id1, b[2] = static_cast<std::uint8_t>(i);
    }
    for (int i = 0; i < 3; ++i) {
      std::uint8_t* b = base + 80 * (3 + i);
      b[0] = 0x5F, b[1] = id1, b[2] = static_cast<std::uint8_t>(i);
    }
    if (dvcpro_) {
      // Video source pack of the third VAUX block: 625/50, sampling type 0.
      static constexpr std::uint8_t kSourcePack[5] = {0x60, 0xFF, 0xFF, 0x20, 0xFF};
      std::memcpy(base + 80 * 5 + 48, kSourcePack, 5);
    }
    std::uint8_t* audio = base + 80 * 6;
    audio[0] = 0x7F, audio[1] = id1, audio[2] = 0;
  } else if (segment % 3 == 0) {
    std::uint8_t* audio = base + 80 * (6 + 16 * group);
    audio[0] = 0x7F, audio[1] = id1, audio[2] = static_cast<std::uint8_t>(group);
    std::memset(audio + 3, 0xFF, 77);
  }
  // Video blocks are counted without the header, subcode, VAUX and audio blocks.
  const int videoIndex = 5 * segment;
  for (int i = 0; i < 5; ++i) {
    headers[i].id[0] = 0x9F;
    headers[i].id[1] = id1;
    headers[i].id[2] = static_cast<std::uint8_t>(videoIndex + i);
    headers[i].staQno = 0;
  }
  return base + 80 * (7 + 16 * group + 5 * (segment % 3));
}

DVCompressor::DVCompressor(int lines, DWORD readerFormat) : lines_(lines), readerFormat_(readerFormat) {}

DVCompressor::~DVCompressor() {
  Stop();
  threadPool_.Free();
  pool_.Free();
}

bool DVCompressor::Begin(const BITMAPINFOHEADER* source, int fastCompress, bool startSecondThread, int threads) {
  Stop();
  if (!source || source->biWidth != 720 || source->biHeight != lines_) return false;
  // The extra 4096 bytes let CompressShifted round the start up to a page boundary and still fit a
  // whole picture.
  shift_ = static_cast<std::uint8_t*>(CodecAlloc(static_cast<std::size_t>(720) * lines_ * (source->biBitCount / 8) + 4096));
  if (!shift_) return false;
  if (!pool_.Allocate(6, true)) return false;
  cursor_ = HeapNew<DifBlockCursor>();
  if (!cursor_) return false;
  cursor_->SetSystem(source, readerFormat_ == kFourCC_KV25);
  if (source->biCompression != BI_RGB) return false;
  reader_ = lines_ == 480 ? static_cast<SegmentReader*>(HeapNew<SegmentReader525>()) : HeapNew<SegmentReader625>();
  if (!reader_) return false;
  BITMAPINFOHEADER compressed = *source;
  compressed.biCompression = readerFormat_;
  if (!reader_->Init(&compressed, source)) return false;
  encoder_ = HeapNew<SegmentEncoder>();
  if (!encoder_ || !encoder_->Init(fastCompress)) return false;
  encoder_->SetPool(&pool_);
  fastCompress_ = fastCompress;
  // The second thread is optional: when a step here fails, Begin still succeeds and Compress does
  // all segments on the calling thread.
  if (startSecondThread && vantor::codecs::WantSecondThread(threads) && threadPool_.Allocate(6, true)) {
    threadEncoder_ = HeapNew<SegmentEncoder>();
    if (threadEncoder_ && threadEncoder_->Init(fastCompress)) {
      threadEncoder_->SetPool(&threadPool_);
      if (!helper_.Start([this] { return RunSegments(true, reader_, threadEncoder_, threadPool_); },
                         "DVCompressor: exception in second compressing thread\n")) {
        HeapDelete(threadEncoder_);
        threadEncoder_ = nullptr;
      }
    }
  }
  ready_ = true;
  return true;
}

// Index 40 gives sequence 1, segment 13. When nothing is left, only the sequence is set, to one
// past the last.
bool DVCompressor::NextSegment(SegmentAssignment& a) {
  std::uint32_t index = 0;
  if (!handOut_.Take(false, [](std::uint32_t, std::uint32_t) { return 1u; }, index)) {
    a.sequence = static_cast<std::uint32_t>(sequencesPerFrame_);
    return false;
  }
  a.sequence = index / static_cast<std::uint32_t>(segmentsPerSequence_);
  a.segment = static_cast<int>(index % static_cast<std::uint32_t>(segmentsPerSequence_));
  a.firstBlock = cursor_->At(static_cast<int>(a.sequence), a.segment, a.headers);
  return true;
}

bool DVCompressor::RunSegments(bool fromEnd, SegmentReader* reader, SegmentEncoder* encoder, SegmentBufferPool& pool) {
  // A few segments a claim (each claim moves the hand-out's cache line from
  // the other thread's processor), one at a time once little is left, so that
  // the threads finish together.
  const auto perSequence = static_cast<std::uint32_t>(segmentsPerSequence_);
  // With 27 segments a sequence, three are asked for while more than 54 are left, then one.
  const auto want = [perSequence](std::uint32_t left, std::uint32_t) { return left > 2 * perSequence ? 3u : 1u; };
  bool ok = true;
  std::uint32_t first = 0;
  for (std::uint32_t n; (n = handOut_.Take(fromEnd, want, first)) > 0;) {
    for (std::uint32_t i = 0; i < n; ++i) {
      // The calling thread goes forwards, the helper backwards.
      const int index = static_cast<int>(fromEnd ? first + n - 1 - i : first + i);
      const int sequence = index / segmentsPerSequence_, segment = index % segmentsPerSequence_;
      // The neighbour in this thread's direction, passed to the reader; -1 when it would lie
      // outside the sequence, as for segment 0 going backwards or 26 going forwards.
      const int ahead = fromEnd ? segment - 1 : (segment + 1 < segmentsPerSequence_ ? segment + 1 : -1);
      DifHeader headers[5];
      // Caught per segment, so that after a fault the loop goes on with the next segment and the
      // caller learns of it from the result.
      try {
        std::uint8_t* firstBlock = cursor_->At(sequence, segment, headers);
        reader->FillSegment(pool, static_cast<std::uint32_t>(sequence), segment, ahead);
        encoder->EncodeSegment(firstBlock, headers, pool);
      } catch (...) {
        ok = false;
      }
    }
  }
  return ok;
}

bool DVCompressor::Compress(const BITMAPINFOHEADER* input, const std::uint8_t* bits, BITMAPINFOHEADER* outputFormat,
                            std::uint8_t* output, DWORD* chunkId, DWORD* flags) {
  if (!ready_ || !bits || !output) return false;
  reader_->SetFrame(input, bits);
  cursor_->Reset(output);
  const int n = lines_ == 480 ? 10 : 12;
  bool ok = true;
  // Set before the helper is handed the frame, which orders them for it.
  segmentsPerSequence_ = 27;
  sequencesPerFrame_ = n;
  handOut_.Reset(static_cast<std::uint32_t>(segmentsPerSequence_ * n), static_cast<std::uint32_t>(segmentsPerSequence_));
  if (helper_.Running()) {
    helper_.Hand();
    ok = RunSegments(false, reader_, encoder_, pool_);
    if (!ok) OutputDebugStringA("DVCompressor: exception while compressing\n");
    // The frame is the client's only once the helper has finished its share
    // (or, not yet begun, has none).
    if (!helper_.FinishOrWithdraw()) {
      OutputDebugStringA("DVCompressor: exception in second compressing thread\n");
      ok = false;
    }
  } else {
    ok = RunSegments(false, reader_, encoder_, pool_);
  }
  // The size, chunk id and flags are set after a fault too; only the return value tells.
  if (outputFormat) outputFormat->biSizeImage = static_cast<DWORD>(FrameBytes());
  if (chunkId) *chunkId = 0x6364;  // "dc"
  if (flags) *flags |= kKeyFrame | kTwoCC;
  return ok;
}

bool DVCompressor::CompressShifted(const BITMAPINFOHEADER* input, const std::uint8_t* bits,
                                   BITMAPINFOHEADER* outputFormat, std::uint8_t* output, DWORD* chunkId,
                                   DWORD* flags) {
  if (!ready_ || !bits || !input) return false;
  // Rounds up to a multiple of 4096: 0x12345 becomes 0x13000.
  auto* buffer = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(shift_) + 4095) & ~std::uintptr_t{4095});
  // The bit count must not exceed the one given to Begin, which sized the buffer.
  const std::size_t row = static_cast<std::size_t>(720) * (input->biBitCount / 8);
  const int h = lines_;
  // Bottom-up rows: memory row 0 is the bottom line. The picture moves up one
  // line and its top line becomes the bottom line.
  for (int r = 0; r < h - 1; ++r) FastMemCopy(buffer + (r + 1) * row, bits + r * row, row);
  FastMemCopy(buffer, bits + (h - 1) * row, row);
  return Compress(input, buffer, outputFormat, output, chunkId, flags);
}

// The helper ends first because its function uses the reader, the cursor, its encoder and its
// pool. The pointers are cleared so that a later Stop does not free them again; the pools stay
// until the destructor.
void DVCompressor::Stop() {
  helper_.Stop();
  HeapDelete(reader_);
  HeapDelete(encoder_);
  HeapDelete(threadEncoder_);
  HeapDelete(cursor_);
  reader_ = nullptr;
  encoder_ = nullptr;
  threadEncoder_ = nullptr;
  cursor_ = nullptr;
  if (shift_) CodecFree(shift_);
  shift_ = nullptr;
  ready_ = false;
}

// Null also means an unsupported pair: KV50 has no compressor at either height, and 480 lines take
// only KVDV or KV25. KV25 at 480 lines yields the KVDV variant, so such frames carry no DVCPRO
// marks.
DVCompressor* CreateDVCompressor(DWORD kind, int lines) {
  if (lines == 480 && (kind == kFourCC_KVDV || kind == kFourCC_KV25)) return HeapNew<DVCompressor525>();
  if (lines == 576 && kind == kFourCC_KV25) return HeapNew<DVCproCompressor625>();
  if (lines == 576 && kind != kFourCC_KV50) return HeapNew<DVCompressor625>();
  return nullptr;
}

void DeleteDVCompressor(DVCompressor* compressor) { HeapDelete(compressor); }

}  // namespace kvdv
