// The overlay preview: a 10 ms timer notices ready shots and the hidden
// window's procedure draws them into the client's window.
#include "capture/driver/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/driver/config.h"
#include "capture/driver/stream.h"
#include "capture/grab/grab_library.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"
#include "platform/mm/timer.h"
#include "platform/vfw/drawdib.h"

namespace vantor::capture {

using namespace vantor::grab;

// Shows live shots in the client's window. A timer tick looks for ready shots and posts a message
// to a hidden window, whose procedure fetches, draws and frees them through OverlayUpdate. While a
// capture stream runs, the stream's own tick fills VFlip_Buffer and posts a copy message instead.
// fMyMessageInProcess links the two sides: the ticks set it and post nothing more until the window
// procedure clears it. CreateMyWindow must come before OverlayStart, and the overlay tick stays
// idle until OverlayUpdate has been given a window.
HWND hMyWnd = nullptr;
std::atomic<bool> gfOverlayEnable{false}, gfOverlayRunning{false};
std::atomic<HWND> hOverlayWnd{nullptr};
std::atomic<bool> fMyMessageInProcess{false};
bool gfSerface_8_bit = false;
RECT OverlaySourceRect = {0, 0, 0, 0}, OverlayDestRect = {0, 0, 0, 0};
std::atomic<unsigned> timeouts{0};
std::uintptr_t hpBufMem = 0, VxDBufferLinear = 0;

namespace {

constexpr const char* kClassName = "VantorDrvClass";
constexpr int kPassesPerMessage = 5;
constexpr unsigned kTimeoutsPerMessage = 4;

UINT gwOverlayTimerId = 0;
HDRAWDIB hdd = nullptr;
HINSTANCE g_module = nullptr;
std::vector<std::uint8_t> VFlip_Buffer;
// UYVY frames become RGB555 here, never in the board's capture buffer.
std::vector<std::uint8_t> g_rgb555;

std::mutex g_tableLock;
std::unique_ptr<std::uint16_t[]> lame555;

// One pixel of the table: luma and two chroma bytes from a 15-bit index.
class YUV {
 public:
  // The index holds luma in bits 14 to 10, V in 9 to 5 and U in 4 to 0, as Rgb555Index packs them.
  // Scaling by 8 turns 31 into 248 and the neutral chroma 16 into 128.
  explicit YUV(unsigned index)
      : y_(static_cast<int>((index >> 10) & 31) * 8),
        v_(static_cast<int>((index >> 5) & 31) * 8),
        u_(static_cast<int>(index & 31) * 8) {}
  // The sums leave the byte range: y 248 with v 248 gives 248 + 1.375 * 120 = 413, stored as 255,
  // and y 0 with v 0 gives -176, stored as 0.
  static int Byte(double v) {
    const int t = static_cast<int>(v);  // toward zero
    return std::clamp(t, 0, 255);
  }
  double RR() const { return y_ + 1.375 * (v_ - 128); }
  double GG() const { return y_ - 0.703125 * (v_ - 128) - 0.34375 * (u_ - 128); }
  double BB() const { return y_ + 1.734375 * (u_ - 128); }
  int R() const { return Byte(RR()); }
  int G() const { return Byte(GG()); }
  int B() const { return Byte(BB()); }
  std::uint16_t W555() const { return static_cast<std::uint16_t>(((R() >> 3) << 10) | ((G() >> 3) << 5) | (B() >> 3)); }

 private:
  int y_, v_, u_;
};

// Runs on the timer's thread, so it only posts and leaves drawing to the window's thread. It
// stands back while settings change and while the stream takes the shots.
void OverlayStreamISR(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  if (GRAB_SettingModeCnt.load() != 0 || !gfOverlayRunning || gfVideoInStarted) return;
  LONG ready = 0;
  GRAB_Shots_In_Buffer(&ready);
  if (ready < 1 || !hOverlayWnd.load() || fMyMessageInProcess) return;
  // Set before posting: if the message were handled first, its clear would precede this store and
  // the flag would stay set, stopping the preview.
  fMyMessageInProcess = true;
  PostMessageA(hMyWnd, WM_DRAW_READY_SHOTS, 0, 0);
}

// Draws one frame of the destination format into the client's window.
void draw_dib(const void* data, std::size_t bytes, bool flip, HDC dc) {
  if (!gfOverlayRunning || !data) return;
  BITMAPINFOHEADER hdr = biDest;
  RECT client{};
  GetClientRect(hOverlayWnd.load(), &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  const int left = OverlaySourceRect.left, top = OverlaySourceRect.top;
  if (!gfDrawDib && !gfSerface_8_bit) {
    if (gwDestFormat == GRAB_UYVY) {
      g_rgb555.resize(hdr.biSizeImage);
      // Both formats take two bytes a pixel, so the converted frame fits a buffer of biSizeImage
      // bytes. A short shot converts only the bytes that came.
      yuv_to_rgb555(static_cast<const std::uint8_t*>(data), std::min<std::size_t>(bytes, hdr.biSizeImage),
                    reinterpret_cast<std::uint16_t*>(g_rgb555.data()));
      data = g_rgb555.data();
      hdr.biCompression = BI_RGB;
      hdr.biBitCount = 16;
    } else if (bytes < hdr.biSizeImage) {
      return;  // a short shot is not drawn past its end
    }
    BITMAPINFO bmi{};
    bmi.bmiHeader = hdr;
    // The source row counts from the bottom of a bottom-up image: with biHeight 240, top 10 and a
    // client height of 100 it is 130.
    int ySrc = hdr.biHeight - top - h;
    if (flip) {
      bmi.bmiHeader.biHeight = -hdr.biHeight;
      ySrc = top;
    }
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), left, ySrc, 0,
                      static_cast<UINT>(hdr.biHeight), data, &bmi, DIB_RGB_COLORS);
    return;
  }
  // This path ignores `flip`; OverlayUpdate gives it rows already turned in VFlip_Buffer.
  DrawDibBegin(hdd, dc, -1, -1, &hdr, w, h, 0);
  DrawDibRealize(hdd, dc, FALSE);
  DrawDibDraw(hdd, dc, 0, 0, -1, -1, &hdr, const_cast<void*>(data), left, top, w, h, DDF_SAME_HDC | DDF_SAME_DRAW);
}

LRESULT MyWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DRAW_READY_SHOTS: {
      if (!gfVideoInStarted) {
        const unsigned before = timeouts;
        for (int pass = 0; pass < kPassesPerMessage; ++pass) {
          LONG ready = 0;
          GRAB_Shots_In_Buffer(&ready);
          // Stops once more than four timeouts were added since the message began. The unsigned
          // difference stays right when the counter wraps.
          if (ready < 1 || timeouts - before > kTimeoutsPerMessage) break;
          HWND target = hOverlayWnd;
          if (!IsWindow(target)) continue;
          if (HDC dc = GetDC(target)) {
            OverlayUpdate(target, dc);
            ReleaseDC(target, dc);
          }
        }
      }
      // Cleared whether or not anything was drawn; otherwise the ticks would never post again.
      fMyMessageInProcess = false;
      return 1;
    }
    case WM_DRAW_CAPTURE_COPY: {
      HWND target = hOverlayWnd;
      if (IsWindow(target) && !VFlip_Buffer.empty()) {
        if (HDC dc = GetDC(target)) {
          draw_dib(VFlip_Buffer.data(), VFlip_Buffer.size(), false, dc);
          ReleaseDC(target, dc);
        }
      }
      fMyMessageInProcess = false;
      return 1;
    }
    default:
      return DefWindowProcA(window, msg, wParam, lParam);
  }
}

}  // namespace

// Built on first use. The lock covers building and freeing only, so the pointer must not be used
// after DeleteMyWindow.
const std::uint16_t* W555FromLame() {
  std::lock_guard lk(g_tableLock);
  if (!lame555) {
    lame555 = std::make_unique<std::uint16_t[]>(32768);
    for (unsigned i = 0; i < 32768; ++i) lame555[i] = YUV(i).W555();
  }
  return lame555.get();
}

void yuv_to_rgb555(const std::uint8_t* frame, std::size_t bytes, std::uint16_t* out) {
  const std::uint16_t* table = W555FromLame();
  for (std::size_t g = 0; g + 4 <= bytes; g += 4) {
    const unsigned u = frame[g], y0 = frame[g + 1], v = frame[g + 2], y1 = frame[g + 3];
    out[g / 2] = table[Rgb555Index(y0, v, u)];
    out[g / 2 + 1] = table[Rgb555Index(y1, v, u)];
  }
}

std::uint8_t* VFlipBuffer() { return VFlip_Buffer.empty() ? nullptr : VFlip_Buffer.data(); }
std::size_t VFlipBufferSize() { return VFlip_Buffer.size(); }

bool CreateMyWindow(HINSTANCE module) {
  g_module = module;
  WNDCLASSA wc{};
  wc.lpfnWndProc = MyWndProc;
  wc.hInstance = module;
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);
  hMyWnd = CreateWindowExA(0, kClassName, "Vantor Driver Hiden Window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module, nullptr);
  return hMyWnd != nullptr;
}

// The timer stops before the window and buffers go, since the ticks and the drawing use them. The
// class can be unregistered only once its window is gone.
void DeleteMyWindow() {
  OverlayStop();
  if (hMyWnd) {
    SendMessageA(hMyWnd, WM_CLOSE, 0, 0);
    if (IsWindow(hMyWnd)) DestroyWindow(hMyWnd);
  }
  hMyWnd = nullptr;
  UnregisterClassA(kClassName, g_module);
  VFlip_Buffer.clear();
  VFlip_Buffer.shrink_to_fit();
  g_rgb555.clear();
  g_rgb555.shrink_to_fit();
  std::lock_guard lk(g_tableLock);
  lame555.reset();
}

void OverlayEnable(bool on) {
  if (gfOverlayRunning) OverlayStop();
  hOverlayWnd = nullptr;
  gfOverlayEnable = on;
  if (on) OverlayStart();
}

void OverlayStart() {
  if (!gwOverlayTimerId) {
    timeBeginPeriod(10);
    gwOverlayTimerId = timeSetEvent(10, 10, OverlayStreamISR, 0, TIME_PERIODIC);
    // Each timeBeginPeriod needs one timeEndPeriod, so a failed timer gives the period back here
    // and OverlayStop does it for a live one.
    if (!gwOverlayTimerId) timeEndPeriod(10);
  }
  if (!hdd) hdd = DrawDibOpen();
  if (hMyWnd) {
    HDC dc = GetDC(hMyWnd);
    gfSerface_8_bit = dc && GetDeviceCaps(dc, BITSPIXEL) == 8;
    if (dc) ReleaseDC(hMyWnd, dc);
  }
  VFlip_Buffer.assign(biDest.biSizeImage, 0);
  W555FromLame();
  // Set last: on a fresh start the ticks do nothing until the buffer and the table are ready.
  gfOverlayRunning = true;
}

void OverlayStop() {
  gfOverlayRunning = false;
  if (gwOverlayTimerId) {
    timeKillEvent(gwOverlayTimerId);
    gwOverlayTimerId = 0;
    timeEndPeriod(10);
  }
  if (hdd) {
    DrawDibClose(hdd);
    hdd = nullptr;
  }
}

DWORD OverlayUpdate(HWND window, HDC dc) {
  // Stored before the tests, so the overlay tick learns the window even when this call draws
  // nothing; a null window silences it.
  hOverlayWnd = window;
  if (gfVideoInStarted || !gfOverlayRunning || !window || !IsWindow(window) || !dc) return DV_ERR_OK;
  Shot_Info info{};
  GRAB_SetCurrFrame(&info);
  if (info.shotNumber == -1) return DV_ERR_OK;
  timeouts += info.timeouts;
  if ((gfDrawDib || gfSerface_8_bit) && gfNeed_VFlip) {
    if (!VFlip_Buffer.empty()) {
      // Asking for unflipped rows while gfNeed_VFlip is set makes ReadFrameData copy from the last
      // line upward, which turns the picture for DrawDib.
      const std::size_t n = ReadFrameData(VFlip_Buffer.data(), info.size, false, VFlip_Buffer.size());
      draw_dib(VFlip_Buffer.data(), n, false, dc);
    }
  } else {
    draw_dib(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(info.address) + hpBufMem - VxDBufferLinear),
             info.size, gfNeed_VFlip, dc);
  }
  GRAB_FreeFrame();
  return DV_ERR_OK;
}

}  // namespace vantor::capture
