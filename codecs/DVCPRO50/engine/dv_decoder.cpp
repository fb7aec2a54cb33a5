#include "codecs/DVCPRO50/engine/dv_decoder.h"

#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "platform/win/debug.h"

namespace kvdv {

bool DVDecoder::Open(const BITMAPINFOHEADER* output, int threads) {
  Close();
  if (!output) return false;
  std::lock_guard guard(lock_);
  const int lines = output->biHeight == 480 ? 480 : 576;
  if (output->biHeight != lines) return false;
  decompressor_ = CreateDVDecompressor(kFourCC_KVDV, lines);
  if (!decompressor_) return false;
  decompressor_->SetFaultTexts("DV decompress proc: Exception in frame decompression (first thread)\n",
                               "DV decompress proc: Exception in second thread frame decompression\n");
  BITMAPINFOHEADER board = *output;
  board.biCompression = kFourCC_BoardLayout;
  board.biBitCount = 16;
  if (!decompressor_->Begin(&board, true, threads)) {
    DeleteDVDecompressor(decompressor_);
    decompressor_ = nullptr;
    return false;
  }
  return true;
}

int DVDecoder::DecodeFrame(const std::uint8_t* source, std::uint8_t* destination) {
  std::lock_guard guard(lock_);
  if (!decompressor_ || !source || !destination) return 0;
  try {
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
