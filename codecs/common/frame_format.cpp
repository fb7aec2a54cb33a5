/*
 * Computes a picture's byte count and checks a call's frame description against the begun one.
 */
#include "codecs/common/frame_format.h"

#include <cstdlib>

std::size_t PictureBytes(const BITMAPINFOHEADER& p) {
  // Absolute values drop the direction sign: 320 x -240 at 24 bits gives 230400.
  return static_cast<std::size_t>(std::labs(p.biWidth)) * static_cast<std::size_t>(std::labs(p.biHeight)) *
         (p.biBitCount / 8u);
}

bool IsBegunPicture(const BITMAPINFOHEADER* frame, const BITMAPINFOHEADER& begun) {
  if (frame == nullptr) return false;
  if (frame->biWidth != begun.biWidth || frame->biHeight != begun.biHeight || frame->biBitCount != begun.biBitCount ||
      frame->biCompression != begun.biCompression)
    return false;
  // A zero size means none was stated.
  return frame->biSizeImage == 0 || frame->biSizeImage >= PictureBytes(begun);
}
