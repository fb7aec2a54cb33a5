// The overlay preview: shots drawn into the client's window by a hidden window
// of the driver, with the RGB555 table for UYVY frames.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/gui/window.h"
#include "platform/vfw/capture.h"

namespace vantor::capture {

inline constexpr UINT WM_DRAW_READY_SHOTS = WM_USER + 201;
inline constexpr UINT WM_DRAW_CAPTURE_COPY = WM_USER + 202;

extern HWND hMyWnd;
extern std::atomic<bool> gfOverlayEnable, gfOverlayRunning;
extern std::atomic<HWND> hOverlayWnd;
extern std::atomic<bool> fMyMessageInProcess;
extern bool gfSerface_8_bit;
extern RECT OverlaySourceRect, OverlayDestRect;
extern std::atomic<unsigned> timeouts;
// Where this process sees the capture buffer, as an offset from its linear
// addresses (hpBufMem - VxDBufferLinear); both 0, so a shot's linear address
// is its data address here.
extern std::uintptr_t hpBufMem, VxDBufferLinear;

// The hidden window and the queue lock (driver load) and their end (driver free).
bool CreateMyWindow(HINSTANCE module);
void DeleteMyWindow();

void OverlayEnable(bool on);
void OverlayStart();
void OverlayStop();
DWORD OverlayUpdate(HWND window, HDC dc);

// The buffer the capture tick copies a shot into for the preview.
std::uint8_t* VFlipBuffer();
std::size_t VFlipBufferSize();

// The RGB555 table (built once, freed with the driver) and the conversion of
// UYVY frames: each 4 bytes (U, Y0, V, Y1) become two entries in `out`.
const std::uint16_t* W555FromLame();
void yuv_to_rgb555(const std::uint8_t* frame, std::size_t bytes, std::uint16_t* out);
// Index of the table for one pixel.
inline unsigned Rgb555Index(unsigned y, unsigned v, unsigned u) { return ((y >> 3) << 10) | ((v >> 3) << 5) | (u >> 3); }

}  // namespace vantor::capture
