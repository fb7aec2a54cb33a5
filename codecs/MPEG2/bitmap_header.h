// The bitmap header that describes every frame format passed to the codec.
#pragma once

#include "platform/win/types.h"

#if __has_include("platform/vfw/vfw.h")
#include "platform/vfw/vfw.h"
#else
#ifndef VANTOR_BITMAPINFOHEADER_DEFINED
#define VANTOR_BITMAPINFOHEADER_DEFINED
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header is 40 bytes");
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
inline constexpr DWORD BI_RGB = 0;
#endif
#endif
