// Device contexts over windows' surfaces, DIB transfer, brushes, icons, the
// painting of owner-drawn buttons and custom-drawn track bars, and the DrawDib
// sink that draws video frames into the window of a device context.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gui/host.h"
#include "platform/gui/window_impl.h"
#include "platform/vfw/drawdib.h"

namespace vantor::gui::detail {
namespace {

// Gives each window a pixel surface to draw on and keeps the tables behind the handles that
// drawing uses. GetDC ties a new handle to a window, the drawing calls find the surface again
// through DcWindow, and ReleaseDC drops the handle and reports the surface as changed. FillRect,
// DrawIconEx and DrawStateA do not report changes themselves, so their callers depend on that
// release. Pictures are registered per module and id, and LoadImageA makes scaled copies with
// handles of their own. Access to the tables is guarded by Lock(), but pixels are written outside
// it.
struct Gdi {
  // Holds the window's handle rather than a pointer, so each use looks the window up again and can
  // notice that it is gone.
  std::map<HDC, HWND> dcs;
  std::map<HICON, std::unique_ptr<Icon>> icons;
  std::map<std::pair<HINSTANCE, int>, Icon> iconResources;
  std::map<std::pair<HINSTANCE, int>, Icon> bitmapResources;
  std::map<HBRUSH, COLORREF> brushes;
  // One counter numbers device contexts, brushes and pictures alike, so a value handed out for one
  // kind is not handed out for another. DeleteObject relies on this when it tries one table after
  // the other.
  std::uintptr_t next = 0x20000;
};

// Created on first use and never freed, so calls made while static objects are being destroyed
// still find the tables.
Gdi& gdi() {
  static auto* g = new Gdi;
  return *g;
}

// A COLORREF keeps red in its low byte, while surfaces keep blue there, so the two are swapped and
// full alpha is added: 0x00112233 becomes 0xFF332211.
std::uint32_t FromColorRef(COLORREF c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Points outside the surface are dropped here, so callers may pass any coordinates. An alpha of 0
// leaves the pixel as it was.
void Put(Surface& s, int x, int y, std::uint32_t argb) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return;
  std::uint32_t& d = s.argb[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)];
  const std::uint32_t a = argb >> 24;
  if (a == 0xFF) {
    d = argb;
  } else if (a) {
    // Blends one channel and leaves it at its own bit position, so the three results can simply be
    // ORed together. A value of 200 over 100 with alpha 128 gives (25600 + 12700) / 255 = 150.
    auto mix = [&](int shift) {
      const std::uint32_t f = (argb >> shift) & 0xFF, b = (d >> shift) & 0xFF;
      return ((f * a + b * (255 - a)) / 255) << shift;
    };
    d = 0xFF000000u | mix(16) | mix(8) | mix(0);
  }
}

// The right and bottom edges are excluded. Clamping the loops themselves keeps a huge rectangle
// from costing more than the surface's own pixels.
void Fill(Surface& s, const RECT& r, std::uint32_t argb) {
  for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, s.height); ++y)
    for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, s.width); ++x) Put(s, x, y, argb);
}

void DrawIcon(Surface& s, const Icon& icon, int x0, int y0, int cx, int cy, bool greyed) {
  if (cx <= 0) cx = icon.width;
  if (cy <= 0) cy = icon.height;
  cx = std::min(cx, s.width), cy = std::min(cy, s.height);  // nothing is drawn beyond the surface
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x) {
      // Scales by picking the nearest earlier source pixel: a 32-pixel-wide icon drawn 16 wide
      // takes column 5 * 32 / 16 = 10 for x = 5.
      std::uint32_t p = icon.argb[static_cast<size_t>(y * icon.height / cy) * static_cast<size_t>(icon.width) +
                                  static_cast<size_t>(x * icon.width / cx)];
      if (greyed) {
        // The weights add up to 256, so the shift by 8 is the division. Halving the grey and
        // adding 128 keeps the result between 128 (black) and 255 (white), which looks washed out;
        // alpha is kept.
        const std::uint32_t grey = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8;
        const std::uint32_t light = 128 + grey / 2;
        p = (p & 0xFF000000u) | (light << 16) | (light << 8) | light;
      }
      Put(s, x0 + x, y0 + y, p);
    }
}

// The lock covers only the table lookup and is released before Find runs. Gives null both for an
// unknown device context and for one whose window is no longer found.
Window* DcWindow(HDC dc) {
  HWND h = nullptr;
  {
    std::lock_guard g(Lock());
    auto it = gdi().dcs.find(dc);
    if (it == gdi().dcs.end()) return nullptr;
    h = it->second;
  }
  return Find(h);
}

// Callers let through only 16, 24 and 32 bits, so the default case is 32, whose fourth byte is
// ignored. 16-bit pixels are read low byte first as 5-5-5, each channel stretched from 0..31 to
// 0..255: 31 gives 255 and 16 gives 131.
std::uint32_t DibPixel(const BITMAPINFOHEADER& h, const std::uint8_t* row, int x) {
  switch (h.biBitCount) {
    case 16: {
      const unsigned v = static_cast<unsigned>(row[2 * x] | (row[2 * x + 1] << 8));
      auto c = [&](int shift) { return ((v >> shift) & 0x1F) * 255 / 31; };
      return 0xFF000000u | (c(10) << 16) | (c(5) << 8) | c(0);
    }
    case 24: return 0xFF000000u | (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x];
    default: return 0xFF000000u | (row[4 * x + 2] << 16) | (row[4 * x + 1] << 8) | row[4 * x];
  }
}

// Draws frames handed to DrawDib into the window of their device context.
struct InstallDrawDibSink {
  InstallDrawDibSink() {
    vantor::vfw::SetDrawDibSink([](const vantor::vfw::DrawDibFrame& f) {
      const BITMAPINFOHEADER& h = *f.header;
      if (h.biCompression != BI_RGB || (h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)) return;
      BITMAPINFO info{};
      info.bmiHeader = h;
      const int lines = std::abs(h.biHeight);
      SetDIBitsToDevice(f.hdc, f.xDst, f.yDst, static_cast<DWORD>(f.dxSrc), static_cast<DWORD>(f.dySrc), f.xSrc,
                        h.biHeight > 0 ? lines - f.ySrc - f.dySrc : f.ySrc, 0, static_cast<UINT>(lines), f.bits,
                        &info, DIB_RGB_COLORS);
    });
  }
} g_installSink;

}  // namespace

// The pointer is used after the lock is released and stays valid only until the picture's handle
// is destroyed.
Icon* FindIcon(HICON i) {
  std::lock_guard g(Lock());
  auto it = gdi().icons.find(i);
  return it == gdi().icons.end() ? nullptr : it->second.get();
}

Window* WindowOfDC(HDC dc) { return DcWindow(dc); }

void PaintControl(Window* w) {
  if (!w) return;
  // The handle is taken up front because the parent's handlers may destroy the control: after each
  // message to the parent, `w` may be used only if Find still knows this handle.
  HWND h = H(w);
  if (w->kind == Kind::Button && (w->style & BS_TYPEMASK) == BS_OWNERDRAW && w->parent) {
    // The background is laid down before the parent is asked, so whatever the parent leaves
    // undrawn shows plain grey.
    Fill(w->surface, RECT{0, 0, w->surface.width, w->surface.height}, 0xFFF0F0F0u);
    HDC dc = GetDC(h);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(w->id);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (w->pushed ? ODS_SELECTED : 0) | ((w->style & WS_DISABLED) ? ODS_DISABLED : 0) |
                    (GetFocus() == h ? ODS_FOCUS : 0) | (w->check == BST_CHECKED ? ODS_CHECKED : 0);
    dis.hwndItem = h;
    dis.hDC = dc;
    GetClientRect(h, &dis.rcItem);
    Send(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
    ReleaseDC(h, dc);
    if (Find(h)) Changed(w, kSurface);
  } else if (w->kind == Kind::TrackBar && w->parent) {
    Fill(w->surface, RECT{0, 0, w->surface.width, w->surface.height}, 0xFFF0F0F0u);
    HDC dc = GetDC(h);
    NMCUSTOMDRAW nm{};
    nm.hdr.code = NM_CUSTOMDRAW;
    nm.dwDrawStage = CDDS_PREPAINT;
    nm.hdc = dc;
    GetClientRect(h, &nm.rc);
    const LRESULT asked = NotifyParent(w, &nm.hdr);
    if (!Find(h)) return;
    const RECT& c = nm.rc;
    const bool vertical = (w->style & TBS_VERT) != 0;
    // A strip 4 pixels thick along the middle: a horizontal bar of 200 by 30 gets {0, 13, 200,
    // 17}.
    const RECT channel = vertical ? RECT{c.right / 2 - 2, 0, c.right / 2 + 2, c.bottom}
                                  : RECT{0, c.bottom / 2 - 2, c.right, c.bottom / 2 + 2};
    Fill(w->surface, channel, 0xFFA0A0A0u);
    bool drawThumb = true;
    // The parent hears about the thumb only if its answer to the first stage asked for item
    // drawing; otherwise the default thumb is drawn.
    if (asked & CDRF_NOTIFYITEMDRAW) {
      nm.dwDrawStage = CDDS_ITEMPREPAINT;
      nm.dwItemSpec = TBCD_THUMB;
      nm.rc = ThumbRect(w);
      nm.uItemState = (w->style & WS_DISABLED) ? CDIS_DISABLED : 0;
      drawThumb = !(NotifyParent(w, &nm.hdr) & CDRF_SKIPDEFAULT);
      if (!Find(h)) return;
    }
    if (drawThumb) Fill(w->surface, ThumbRect(w), 0xFF404040u);
    // Records that the parent answered CDRF_SKIPDEFAULT for the thumb and so took over its
    // drawing.
    w->thumbDrawn = !drawThumb;
    ReleaseDC(h, dc);
    Changed(w, kSurface);
  } else {
    Send(w, WM_PAINT, 0, 0);
  }
}

}  // namespace vantor::gui::detail

using namespace vantor::gui::detail;

extern "C" {

VANTOR_GUI_API HDC GetDC(HWND window) {
  if (!Find(window)) return nullptr;
  std::lock_guard g(Lock());
  HDC dc = reinterpret_cast<HDC>(gdi().next++);
  gdi().dcs[dc] = window;
  return dc;
}

VANTOR_GUI_API int ReleaseDC(HWND, HDC dc) {
  // The window must be looked up before the entry is erased, since that entry is the only link
  // from the device context to it.
  Window* w = DcWindow(dc);
  {
    std::lock_guard g(Lock());
    if (!gdi().dcs.erase(dc)) return 0;
  }
  if (w) Changed(w, kSurface);
  return 1;
}

VANTOR_GUI_API HWND WindowFromDC(HDC dc) { return H(DcWindow(dc)); }

VANTOR_GUI_API int GetDeviceCaps(HDC dc, int index) {
  if (!DcWindow(dc)) return 0;
  switch (index) {
    case BITSPIXEL: return vantor::gui::DisplayBitsPerPixel();
    case PLANES: return 1;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case LOGPIXELSX: case LOGPIXELSY: return 96;
    default: return 0;
  }
}

VANTOR_GUI_API int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                                     UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
  Window* w = DcWindow(dc);
  if (!w || !bits || !info) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Beyond the supported formats, this bounds the dimensions, so the size and stride arithmetic
  // below works on limited, nonzero values.
  if (h.biCompression != BI_RGB || (h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth <= 0 ||
      h.biHeight == 0 || h.biWidth > 16384 || std::abs(h.biHeight) > 16384)
    return 0;
  const int bmpHeight = std::abs(h.biHeight);
  const bool bottomUp = h.biHeight > 0;
  // Nothing lies beyond the bitmap: a larger rectangle (or a negative size passed as DWORD) is cut to it.
  width = std::min<DWORD>(width, static_cast<DWORD>(h.biWidth));
  height = std::min<DWORD>(height, static_cast<DWORD>(bmpHeight));
  // DIB rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and are stored
  // in 16.
  const size_t stride = (static_cast<size_t>(h.biWidth) * h.biBitCount / 8 + 3) & ~size_t{3};
  const auto* base = static_cast<const std::uint8_t*>(bits);
  int drawn = 0;
  // Source coordinates count from the bitmap's bottom line for a bottom-up DIB, as on the platform.
  for (DWORD dy = 0; dy < height; ++dy) {
    const int srcLine = bottomUp ? ySrc + static_cast<int>(height - 1 - dy) : ySrc + static_cast<int>(dy);
    // `bits` holds only the band of `lines` lines that starts at startScan, so lines outside it
    // are skipped, and the row offset below is counted from startScan.
    if (srcLine < static_cast<int>(startScan) || srcLine >= static_cast<int>(startScan + lines) || srcLine >= bmpHeight)
      continue;
    const int stored = bottomUp ? srcLine : srcLine;
    const std::uint8_t* row = base + static_cast<size_t>(stored - static_cast<int>(startScan)) * stride;
    for (DWORD dx = 0; dx < width; ++dx) {
      const int sx = xSrc + static_cast<int>(dx);
      if (sx < 0 || sx >= h.biWidth) continue;
      Put(w->surface, xDest + static_cast<int>(dx), yDest + static_cast<int>(dy), DibPixel(h, row, sx));
    }
    ++drawn;
  }
  Changed(w, kSurface);
  // Counts the source lines found in the band, including those that Put clipped away at the
  // surface's edge.
  return drawn;
}

VANTOR_GUI_API HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard g(Lock());
  HBRUSH b = reinterpret_cast<HBRUSH>(gdi().next++);
  gdi().brushes[b] = color;
  return b;
}

VANTOR_GUI_API BOOL DeleteObject(HANDLE object) {
  std::lock_guard g(Lock());
  if (gdi().icons.erase(static_cast<HICON>(object))) return TRUE;  // a bitmap
  return gdi().brushes.erase(object) ? TRUE : FALSE;
}

VANTOR_GUI_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Window* w = DcWindow(dc);
  COLORREF color = 0;
  {
    std::lock_guard g(Lock());
    auto it = gdi().brushes.find(brush);
    if (it == gdi().brushes.end()) return 0;
    color = it->second;
  }
  // Reached only with a known brush; an unknown one has already returned 0 under the lock.
  if (!w || !rect) return 0;
  Fill(w->surface, *rect, FromColorRef(color));
  return 1;
}

VANTOR_GUI_API void VantorRegisterIcon(HINSTANCE module, int id, int width, int height, const std::uint32_t* pixels) {
  if (width <= 0 || height <= 0 || width > 512 || height > 512 || !pixels) return;
  // The pixels are copied, so the caller's array need not outlive the call. Registering the same
  // module and id again replaces the picture.
  Icon icon{width, height, std::vector<std::uint32_t>(pixels, pixels + width * height)};
  std::lock_guard g(Lock());
  gdi().iconResources[{module, id}] = std::move(icon);
}

VANTOR_GUI_API void VantorRegisterBitmap(HINSTANCE module, int id, int width, int height, const std::uint32_t* pixels) {
  if (width <= 0 || height <= 0 || width > 2048 || height > 2048 || !pixels) return;
  Icon bitmap{width, height, std::vector<std::uint32_t>(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height))};
  std::lock_guard g(Lock());
  gdi().bitmapResources[{module, id}] = std::move(bitmap);
}

VANTOR_GUI_API HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_ICON && type != IMAGE_BITMAP) return nullptr;
  int id = 0;
  // The id comes either from MAKEINTRESOURCEA or from text such as "#101". Other names leave it at
  // 0 and are refused below.
  if (IS_INTRESOURCE(name)) id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
  else if (name && name[0] == '#') id = std::atoi(name + 1);
  if (id <= 0) return nullptr;
  std::lock_guard g(Lock());
  auto& table = type == IMAGE_ICON ? gdi().iconResources : gdi().bitmapResources;
  auto it = table.find({instance, id});
  if (it == table.end()) return nullptr;
  const Icon& src = it->second;
  // The 32 by 32 default applies only to icons asked for with LR_DEFAULTSIZE, and only to a
  // dimension the caller left at 0 or less; otherwise the picture's own size is used.
  const bool systemSize = type == IMAGE_ICON && (flags & LR_DEFAULTSIZE);
  if (cx <= 0) cx = systemSize ? 32 : src.width;
  if (cy <= 0) cy = systemSize ? 32 : src.height;
  if (cx > 2048 || cy > 2048) return nullptr;
  // The handle owns a scaled copy, so it stays usable after ForgetIconResources drops the
  // registered source.
  auto icon = std::make_unique<Icon>();
  icon->width = cx, icon->height = cy;
  icon->argb.resize(static_cast<size_t>(cx) * static_cast<size_t>(cy));
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x)
      icon->argb[static_cast<size_t>(y * cx + x)] =
          src.argb[static_cast<size_t>(y * src.height / cy) * static_cast<size_t>(src.width) + static_cast<size_t>(x * src.width / cx)];
  // Bitmaps and icons share one table of pictures; the handle says nothing of the kind.
  HICON h = reinterpret_cast<HICON>(gdi().next++);
  gdi().icons[h] = std::move(icon);
  return h;
}

VANTOR_GUI_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

// LR_DEFAULTSIZE with no size given means a 16 by 16 resource comes back as 32 by 32, while
// LoadBitmapA keeps the resource's own size.
VANTOR_GUI_API HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

VANTOR_GUI_API BOOL DestroyIcon(HICON icon) {
  std::lock_guard g(Lock());
  return gdi().icons.erase(icon) ? TRUE : FALSE;
}

VANTOR_GUI_API BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
  Window* w = DcWindow(dc);
  Icon* i = FindIcon(icon);
  if (!w || !i) return FALSE;
  DrawIcon(w->surface, *i, x, y, cx, cy, false);
  return TRUE;
}

// Only icons are supported, with the handle passed in `data`; the low four flag bits name the kind
// of picture. DSS_DISABLED selects the greyed drawing.
VANTOR_GUI_API BOOL DrawStateA(HDC dc, HBRUSH, DRAWSTATEPROC, LPARAM data, WPARAM, int x, int y, int cx, int cy,
                               UINT flags) {
  Window* w = DcWindow(dc);
  Icon* i = FindIcon(reinterpret_cast<HICON>(data));
  if (!w || !i || (flags & 0xF) != DST_ICON) return FALSE;
  DrawIcon(w->surface, *i, x, y, cx, cy, (flags & DSS_DISABLED) != 0);
  return TRUE;
}

}  // extern "C"

// Removes what the module registered in both resource tables, so later loads for that module find
// nothing until it registers again.
void vantor::gui::detail::ForgetIconResources(HINSTANCE module) {
  std::lock_guard g(Lock());
  std::erase_if(gdi().iconResources, [&](const auto& kv) { return kv.first.first == module; });
  std::erase_if(gdi().bitmapResources, [&](const auto& kv) { return kv.first.first == module; });
}

namespace vantor::gui {
// Returns a copy of the surface, so later drawing does not alter it; an unknown window gives a
// default Pixels.
VANTOR_GUI_API Pixels WindowPixels(HWND window) {
  Pixels p;
  if (Window* w = Find(window)) p = Pixels{w->surface.width, w->surface.height, w->surface.argb};
  return p;
}
}  // namespace vantor::gui
