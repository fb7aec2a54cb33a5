/*
 * Decodes DV frames into the board's field layout for one fixed output size. Open keeps the output
 * format and starts a plain DV decompressor; the DecodeFrame that takes a size reads the kind from
 * the frame and has Start replace the decompressor when it differs, while the other one uses
 * whatever is current. The mutex covers the decompressor and the stored format, so opening,
 * decoding and closing exclude each other.
 */
#include "codecs/DVCPRO50/engine/dv_decoder.h"

#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/dv_fourcc.h"
#include "codecs/DVCPRO50/engine/dv_frame_profile.h"
#include "codecs/common/codec_heap.h"
#include "platform/win/debug.h"

namespace kvdv {

namespace {
// Shared by all decoders, so two that open at once cannot both create the heap.
std::once_flag gHeapOnce;
}

bool DVDecoder::Open(const BITMAPINFOHEADER* output, int threads) {
  // Comes before the guard below: Close takes the same non-recursive mutex and would deadlock
  // under it.
  Close();
  if (!output) return false;
  // The decoder's parts live on the codec heap; a library that carries the
  // decoder without being a codec gets one on first use.
  std::call_once(gHeapOnce, [] {
    if (!CodecHeap()) CodecHeapCreate(0x40000);
  });
  std::lock_guard guard(lock_);
  const int lines = output->biHeight == 480 ? 480 : 576;
  if (output->biHeight != lines) return false;
  output_ = *output;
  threads_ = threads;
  return Start(kFourCC_KVDV, threads);
}

// The caller holds the lock. On failure no decompressor remains, so no frame is decoded until the
// next successful Open.
bool DVDecoder::Start(DWORD kind, int threads) {
  DeleteDVDecompressor(decompressor_);
  decompressor_ = CreateDVDecompressor(kind, static_cast<int>(output_.biHeight));
  if (!decompressor_) return false;
  // Set before Begin, which hands the second text to the helper thread.
  decompressor_->SetFaultTexts("DV decompress proc: Exception in frame decompression (first thread)\n",
                               "DV decompress proc: Exception in second thread frame decompression\n");
  BITMAPINFOHEADER board = output_;
  board.biCompression = kFourCC_BoardLayout;
  board.biBitCount = 16;
  if (!decompressor_->Begin(&board, true, threads)) {
    DeleteDVDecompressor(decompressor_);
    decompressor_ = nullptr;
    return false;
  }
  return true;
}

bool DVDecoder::DecodeFrame(const std::uint8_t* source, std::size_t size, std::uint8_t* destination,
                            std::string* why) {
  std::string text;
  std::string& reason = why ? *why : text;
  DvFrameProfile profile;
  if (!ReadDvFrameProfile(source, size, profile, reason)) return false;
  std::lock_guard guard(lock_);
  if (!decompressor_ || !destination) {
    reason = "the DV decoder is not open";
    return false;
  }
  if (profile.lines != output_.biHeight) {
    reason = "720x" + std::to_string(profile.lines) + " does not fit the " + std::to_string(output_.biWidth) + "x" +
             std::to_string(output_.biHeight) + " output";
    return false;
  }
  if (decompressor_->Tag() != profile.kind && !Start(profile.kind, threads_)) {
    reason = std::string(profile.name) + " frames cannot be decoded into " + std::to_string(output_.biWidth) +
             "-pixel lines";
    return false;
  }
  try {
    // The result is not used: true from this method means the frame was accepted, and a decoding
    // fault shows only in the debugger.
    decompressor_->Decode(source, decompressor_->FrameBytes(), nullptr, destination);
  } catch (...) {
    OutputDebugStringA("DV decompress proc: Exception in frame decompression (first thread)\n");
  }
  return true;
}

int DVDecoder::DecodeFrame(const std::uint8_t* source, std::uint8_t* destination) {
  std::lock_guard guard(lock_);
  if (!decompressor_ || !source || !destination) return 0;
  try {
    // With no size passed, source must hold the FrameBytes() of the current kind.
    decompressor_->Decode(source, decompressor_->FrameBytes(), nullptr, destination);
  } catch (...) {
    OutputDebugStringA("DV decompress proc: Exception in frame decompression (first thread)\n");
  }
  return 0;
}

void DVDecoder::Close() {
  std::lock_guard guard(lock_);
  DeleteDVDecompressor(decompressor_);
  decompressor_ = nullptr;
}

bool DVDecoder::HasHelperThread() const { return decompressor_ && decompressor_->HasSecondThread(); }

}  // namespace kvdv
