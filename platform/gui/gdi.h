// Drawing into windows: device contexts over a window's pixel surface, DIB
// transfer, icons (resources registered as pixels) drawn plain or greyed.
// Every window has a surface of its client size; the headless host keeps it
// for tests to read, the Qt host shows it for owner-drawn controls and plain windows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/window.h"
#include "platform/vfw/bitmap.h"

inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr UINT DIB_RGB_COLORS = 0;

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0;
inline constexpr UINT LR_DEFAULTSIZE = 0x40;
inline constexpr UINT LR_SHARED = 0x8000;
inline constexpr UINT DI_NORMAL = 0x3;
inline constexpr UINT DST_ICON = 0x3;
inline constexpr UINT DSS_NORMAL = 0x0;
inline constexpr UINT DSS_DISABLED = 0x20;

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

using DRAWSTATEPROC = BOOL (*)(HDC, LPARAM, WPARAM, int, int);

extern "C" {
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HWND WindowFromDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
// Bottom-up (positive height) or top-down DIBs of 16 (RGB555), 24 or 32 bits, BI_RGB; the scan lines
// startScan..startScan+lines of the source are available. Returns the lines drawn, 0 on a bad argument.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT colorUse);
HBRUSH CreateSolidBrush(COLORREF color);  // 0x00BBGGRR
BOOL DeleteObject(HANDLE object);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// IMAGE_ICON or IMAGE_BITMAP; a size of 0 takes the picture's own (or, for an icon with LR_DEFAULTSIZE,
// the system's) size. Names are MAKEINTRESOURCEA ids or "#id".
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH brush, UINT flags);
// DST_ICON only (lParam the icon); DSS_DISABLED draws it greyed.
BOOL DrawStateA(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM wData, int x, int y, int cx, int cy,
                UINT flags);
// Registers icon `id` of `module`: width x height pixels, 0xAARRGGBB, rows top-down (copied).
void VantorRegisterIcon(HINSTANCE module, int id, int width, int height, const std::uint32_t* pixels);
}

namespace vantor::gui {
// A copy of a window's surface (0xAARRGGBB, rows top-down), for tests and hosts.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  std::uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
Pixels WindowPixels(HWND window);
// The display's depth GetDeviceCaps(BITSPIXEL) reports (32 by default); tests set 8, 16 or 24 to
// meet a display of that depth (pixels are still kept as 32-bit colours).
void SetDisplayBitsPerPixel(int bits);
int DisplayBitsPerPixel();
}  // namespace vantor::gui
