// The instance's frame handlers: they own the engines and time every frame.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/MPEG2/mpeg2_codec.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/frame_format.h"
#include "platform/win/debug.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {

// Reads the processor's time-stamp counter. Elsewhere both ends of a frame read 0, so traceFrame
// prints zeros and still writes its line.
std::uint64_t ticks() {
#if defined(__x86_64__)
  return __rdtsc();
#else
  return 0;
#endif
}

// Ticks at the end of the previous frame, per direction, for the trace's "since
// last frame"; instances on other threads share them.
std::atomic<std::uint64_t> gLastCompress{0}, gLastDecompress{0};

// Swaps in the new end time atomically, so two threads finishing together do not both measure from
// the same previous frame. The spans are cut to signed 32 bits, so one of 2^31 ticks or more can
// print negative. A frame of 100000000 ticks prints "worked 100000", 3000 after "525 -" and 2500
// after "625 -".
void traceFrame(DWORD fourCC, const char* what, std::uint64_t start, std::uint64_t end, std::atomic<std::uint64_t>* last) {
  const std::uint64_t previous = last->exchange(end);
  const auto e = static_cast<std::int32_t>(static_cast<std::uint32_t>(end - start));
  const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(previous ? end - previous : 0));
  char text[160];
  char code[5] = {};
  std::memcpy(code, &fourCC, 4);
  // Widened first, because a 32-bit span times 30 would overflow 32 bits.
  const long long ee = e, ss = s;
  std::snprintf(text, sizeof text, "%.4s %s worked %lld. 525 - %lld(%lld) 625 - %lld(%lld) \n", code, what, ee / 1000,
                ee * 30 / 1000000, ss * 30 / 1000000, ee * 25 / 1000000, ss * 25 / 1000000);
  OutputDebugStringA(text);
}

// Builds an engine in memory from CodecAlloc and gives null when there is none. Such an engine
// must go back through deleteEngine, not through delete.
template <typename T>
T* newEngine() {
  void* memory = CodecAlloc(sizeof(T));
  return memory ? new (memory) T() : nullptr;
}

// Clears the owner's pointer before the tear-down, so a repeated release finds null and returns at
// once.
template <typename T>
void deleteEngine(T*& engine) {
  T* e = engine;
  engine = nullptr;
  if (!e) return;
  try {
    e->~T();
  } catch (...) {
    // A failing engine tear-down must not take the client with it.
  }
  CodecFree(e);
}

}  // namespace

// Covers a client that closes the instance without sending the End messages.
CMPEG2Codec::~CMPEG2Codec() {
  ReleaseDecompressor();
  ReleaseCompressor();
}

void CMPEG2Codec::ReleaseCompressor() { deleteEngine(compressor_); }
void CMPEG2Codec::ReleaseDecompressor() { deleteEngine(decompressor_); }

LRESULT CMPEG2Codec::CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  if (LRESULT r = CompressQuery(in, out); r != ICERR_OK) return r;
  // The query accepts a null output as a question about the input alone, but an engine needs both
  // formats.
  if (!out) return ICERR_BADFORMAT;
  ReleaseCompressor();
  compressor_ = newEngine<kvif::CFrameCompressor>();
  if (!compressor_) return ICERR_INTERNAL;
  // Begin takes the output format first, the reverse of this handler's own order. When it fails
  // the engine is released, so a later Compress gets ICERR_ERROR.
  if (!compressor_->Begin(out, in)) {
    ReleaseCompressor();
    return ICERR_BADFORMAT;
  }
  compressInput_ = *in;
  return ICERR_OK;
}

LRESULT CMPEG2Codec::Compress(ICCOMPRESS* record, std::size_t size) {
  if (!compressor_) return ICERR_ERROR;
  if (!record || size < sizeof(ICCOMPRESS) || !record->lpbiOutput || !record->lpOutput || !record->lpbiInput ||
      !record->lpInput)
    return ICERR_BADPARAM;
  if (!IsBegunPicture(record->lpbiInput, compressInput_)) return ICERR_BADFORMAT;
  compressor_->SetQuality(quality_);
  const std::uint64_t start = ticks();
  // The instance's quality went in through SetQuality; this is the record's own, passed with the
  // frame. ICQUALITY_DEFAULT becomes 8000 and 20000 becomes 10000.
  const long quality = NormaliseQuality(static_cast<LONG>(record->dwQuality));
  const long r = settings_.ChangeFieldsOrder == 1
                     ? compressor_->CompressFrameSwapped(record->lpbiOutput, record->lpOutput, record->lpbiInput,
                                                         record->lpInput, record->lpdwFlags, quality)
                     : compressor_->CompressFrame(record->lpbiOutput, record->lpOutput, record->lpbiInput,
                                                  record->lpInput, record->lpdwFlags, quality);
  traceFrame(settings_.fourCC, "compress", start, ticks(), &gLastCompress);
  return r;
}

LRESULT CMPEG2Codec::CompressEnd() {
  ReleaseCompressor();
  return ICERR_OK;
}

LRESULT CMPEG2Codec::DecompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  OutputDebugStringA("CMPEG2Codec::Decompress Begin\n");
  if (LRESULT r = DecompressQuery(in, out); r != ICERR_OK) return r;
  if (!out) return ICERR_BADFORMAT;
  ReleaseDecompressor();
  decompressor_ = newEngine<kvif::CFrameDecompressor>();
  if (!decompressor_) return ICERR_BADFORMAT;
  if (!decompressor_->Begin(out, in)) {
    ReleaseDecompressor();
    return ICERR_ERROR;
  }
  decompressOutput_ = *out;
  return ICERR_OK;
}

// Unlike Compress, which takes a larger record, this wants the exact record size. The result of
// the engine is handed back unchanged.
LRESULT CMPEG2Codec::Decompress(ICDECOMPRESS* record, std::size_t size) {
  OutputDebugStringA("CMPEG2Codec::Decompress\n");
  if (!record || size != sizeof(ICDECOMPRESS)) return ICERR_BADPARAM;
  if (!decompressor_) return ICERR_ERROR;
  // A null lpInput passes when biSizeImage is 0, so an empty frame still reaches the engine.
  if (!record->lpbiInput || !record->lpbiOutput || !record->lpOutput ||
      (!record->lpInput && record->lpbiInput->biSizeImage != 0))
    return ICERR_BADPARAM;
  if (!IsBegunPicture(record->lpbiOutput, decompressOutput_)) return ICERR_BADFORMAT;
  const std::uint64_t start = ticks();
  const long r = settings_.ChangeFieldsOrder == 1
                     ? decompressor_->DecompressFrameSwapped(record->lpbiInput, record->lpInput, record->lpbiOutput,
                                                             record->lpOutput)
                     : decompressor_->DecompressFrame(record->lpbiInput, record->lpInput, record->lpbiOutput,
                                                      record->lpOutput);
  traceFrame(settings_.fourCC, "Decompress", start, ticks(), &gLastDecompress);
  return r;
}

LRESULT CMPEG2Codec::DecompressEnd() {
  ReleaseDecompressor();
  return ICERR_OK;
}
