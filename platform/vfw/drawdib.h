// DrawDib: drawing device-independent bitmaps into a window's device context.
// There is no display here: frames go to a sink that the window system (or a
// test) installs; without a sink drawing succeeds and shows nothing.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/vfw/bitmap.h"

using HDRAWDIB = HANDLE;

inline constexpr UINT DDF_UPDATE = 0x0002;
inline constexpr UINT DDF_SAME_HDC = 0x0004;
inline constexpr UINT DDF_SAME_DRAW = 0x0008;
inline constexpr UINT DDF_DONTDRAW = 0x0010;
inline constexpr UINT DDF_ANIMATE = 0x0020;
inline constexpr UINT DDF_BUFFER = 0x0040;
inline constexpr UINT DDF_JUSTDRAWIT = 0x0080;
inline constexpr UINT DDF_FULLSCREEN = 0x0100;
inline constexpr UINT DDF_BACKGROUNDPAL = 0x0200;
inline constexpr UINT DDF_NOTKEYFRAME = 0x0400;
inline constexpr UINT DDF_HURRYUP = 0x0800;
inline constexpr UINT DDF_HALFTONE = 0x1000;

extern "C" {
HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB hdd);
BOOL DrawDibBegin(HDRAWDIB hdd, HDC hdc, int dxDst, int dyDst, LPBITMAPINFOHEADER lpbi, int dxSrc, int dySrc,
                  UINT wFlags);
BOOL DrawDibEnd(HDRAWDIB hdd);
// FALSE for an unknown handle, a missing or implausible format, or missing
// bits; DDF_DONTDRAW and DDF_UPDATE without a frame to redraw draw nothing.
BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst, LPBITMAPINFOHEADER lpbi,
                 LPVOID lpBits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT wFlags);
UINT DrawDibRealize(HDRAWDIB hdd, HDC hdc, BOOL fBackground);
}

namespace vantor::vfw {

// One frame handed to the sink; the pointers are valid during the call only.
struct DrawDibFrame {
  HDC hdc;
  int xDst, yDst, dxDst, dyDst;
  const BITMAPINFOHEADER* header;
  const void* bits;
  std::size_t bytes;  // the image size the header describes
  int xSrc, ySrc, dxSrc, dySrc;
  UINT flags;
};
using DrawDibSink = std::function<void(const DrawDibFrame&)>;
// Installs the sink (an empty one removes it). Called on the drawing thread.
void SetDrawDibSink(DrawDibSink sink);

}  // namespace vantor::vfw
