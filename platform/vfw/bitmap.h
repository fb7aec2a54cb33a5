// Bitmap format records (no pointers: exact byte layouts).
#pragma once

#include "platform/win/types.h"

// Defines the headers of a device-independent bitmap: a file header, an info header and the colour
// table that follows it, with sizes checked at compile time.
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr DWORD BI_JPEG = 4;
inline constexpr DWORD BI_PNG = 5;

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
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

// Blue comes first, so the four bytes read as a little-endian DWORD give 0x00RRGGBB when the
// reserved byte is 0.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Stands for the first entry of a longer table: 256 colours take 40 + 256 * 4 = 1064 bytes in
  // all.
  RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO is 44 bytes");

#pragma pack(push, 2)
// Two-byte packing puts bfSize at offset 2; natural alignment would move it to 4 and make the
// record 16 bytes.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
