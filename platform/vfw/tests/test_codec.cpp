// A tiny codec for the tests, FourCC "TEST": it compresses 24-bit RGB by
// inverting every byte (and decompresses the same way), and records the
// messages it receives so tests can check their order.
#include <cstring>
#include <mutex>
#include <string>

#include "platform/vfw/codec_host.h"

namespace {

std::mutex gLogLock;
std::string gLog;

// Puts a blank only between entries, so the log reads "load enable open" with no trailing blank.
void Log(const char* what) {
  std::lock_guard lock(gLogLock);
  if (!gLog.empty()) gLog += ' ';
  gLog += what;
}

constexpr FOURCC kTest = MAKEFOURCC('T', 'E', 'S', 'T');

// One per successful open, owned by the id returned from DRV_OPEN and freed on DRV_CLOSE. The
// handler is the code the caller opened with, and ICM_GETINFO reports it back unchanged.
struct Instance {
  FOURCC handler;
  bool compressing = false;
};

// Accepts top-down images (negative height). The 4096 limits keep ImageSize well within a DWORD:
// 4096 * 3 * 4096 is 50331648.
bool IsRgb24(const BITMAPINFOHEADER* b) {
  return b && b->biSize >= sizeof(BITMAPINFOHEADER) && b->biCompression == BI_RGB && b->biBitCount == 24 &&
         b->biWidth > 0 && b->biWidth <= 4096 && b->biHeight != 0 && b->biHeight <= 4096 && b->biHeight >= -4096;
}
// Unlike the RGB side, a compressed format must have a positive height, which is why
// ICM_COMPRESS_GET_FORMAT drops the sign.
bool IsTest(const BITMAPINFOHEADER* b) {
  return b && b->biSize >= sizeof(BITMAPINFOHEADER) && b->biCompression == kTest && b->biWidth > 0 &&
         b->biWidth <= 4096 && b->biHeight > 0 && b->biHeight <= 4096;
}
DWORD ImageSize(const BITMAPINFOHEADER* b) {
  // Rows round up to 4 bytes: width 5 gives 15, then 16, so three rows take 48 whether the height
  // is 3 or -3.
  const DWORD stride = (static_cast<DWORD>(b->biWidth) * 3 + 3) & ~3u;
  return stride * static_cast<DWORD>(b->biHeight < 0 ? -b->biHeight : b->biHeight);
}

// Inverting twice restores the input (0x12 becomes 0xED, then 0x12), so one routine serves both
// directions. It covers row padding too.
void Invert(const BYTE* in, BYTE* out, DWORD n) {
  for (DWORD i = 0; i < n; ++i) out[i] = static_cast<BYTE>(~in[i]);
}

// Writes no terminator and checks no length: the field must be zeroed beforehand, as GetInfo does,
// and the text must be shorter than it.
void SetWide(WCHAR* field, const char* text) {
  for (int i = 0; text[i]; ++i) field[i] = static_cast<WCHAR>(text[i]);
}

LRESULT GetInfo(Instance* inst, ICINFO* info, DWORD size) {
  // A null record asks for the size needed. Filling one also returns that size, so success here is
  // 568, not ICERR_OK.
  if (!info) return sizeof(ICINFO);
  if (size < sizeof(ICINFO)) return ICERR_BADSIZE;
  std::memset(info, 0, sizeof *info);
  info->dwSize = sizeof(ICINFO);
  info->fccType = ICTYPE_VIDEO;
  info->fccHandler = inst->handler;
  info->dwFlags = VIDCF_QUALITY;
  info->dwVersion = 1;
  info->dwVersionICM = ICVERSION;
  SetWide(info->szName, "TEST");
  SetWide(info->szDescription, "Test inverting codec");
  return sizeof(ICINFO);
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char* VantorCodecFourCCs() { return "TEST"; }

EXPORT const char* TestCodecLog() {
  // The static copy keeps the text readable after the lock is released, until the next call
  // overwrites it.
  static std::string copy;
  std::lock_guard lock(gLogLock);
  copy = gLog;
  return copy.c_str();
}
EXPORT void TestCodecClearLog() {
  std::lock_guard lock(gLogLock);
  gLog.clear();
}

EXPORT LRESULT DriverProc(DWORD_PTR id, HDRVR drv, UINT msg, LPARAM p1, LPARAM p2) {
  // An open without ICOPEN parameters returns -1, so that id, like 0, has no Instance behind it.
  auto* inst = (id == 0 || id == static_cast<DWORD_PTR>(-1)) ? nullptr : reinterpret_cast<Instance*>(id);
  switch (msg) {
    case DRV_LOAD: Log("load"); return 1;
    case DRV_ENABLE: Log("enable"); return 1;
    case DRV_DISABLE: Log("disable"); return 1;
    case DRV_FREE: Log("free"); return 1;
    case DRV_OPEN: {
      Log("open");
      auto* open = reinterpret_cast<ICOPEN*>(p2);
      if (!open) return -1;
      // Zero refuses the open, since this codec handles video only.
      if (open->fccType != ICTYPE_VIDEO) return 0;
      return reinterpret_cast<LRESULT>(new Instance{open->fccHandler});
    }
    case DRV_CLOSE:
      Log("close");
      delete inst;
      return 1;
  }
  // Installable driver messages need no instance and get the default handling; from DRV_USER up,
  // an instance is required.
  if (msg < DRV_USER) return DefDriverProc(id, drv, msg, p1, p2);
  if (!inst) return ICERR_ERROR;
  auto* in = reinterpret_cast<BITMAPINFOHEADER*>(p1);
  auto* out = reinterpret_cast<BITMAPINFOHEADER*>(p2);
  switch (msg) {
    case ICM_GETINFO: return GetInfo(inst, reinterpret_cast<ICINFO*>(p1), static_cast<DWORD>(p2));
    case ICM_COMPRESS_QUERY:
      // With no output format the question is only whether the input can be compressed. With one,
      // the widths must match too.
      return IsRgb24(in) && (!out || (IsTest(out) && out->biWidth == in->biWidth)) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_COMPRESS_GET_FORMAT:
      if (!IsRgb24(in)) return ICERR_BADFORMAT;
      if (!out) return sizeof(BITMAPINFOHEADER);
      *out = *in;
      out->biCompression = kTest;
      // A top-down height of -3 becomes 3, so that the result passes IsTest.
      out->biHeight = in->biHeight < 0 ? -in->biHeight : in->biHeight;
      out->biSizeImage = ImageSize(in);
      return ICERR_OK;
    // Inverting never changes the length, so the worst case is exactly the raw image size.
    case ICM_COMPRESS_GET_SIZE: return IsRgb24(in) ? static_cast<LRESULT>(ImageSize(in)) : 0;
    case ICM_COMPRESS_BEGIN:
      if (!IsRgb24(in) || !IsTest(out)) return ICERR_BADFORMAT;
      inst->compressing = true;
      Log("begin");
      return ICERR_OK;
    case ICM_COMPRESS: {
      auto* c = reinterpret_cast<ICCOMPRESS*>(p1);
      // ICM_COMPRESS works only between ICM_COMPRESS_BEGIN and ICM_COMPRESS_END; decompression
      // keeps no such state.
      if (!inst->compressing) return ICERR_ERROR;
      if (!c || static_cast<DWORD>(p2) < sizeof(ICCOMPRESS) || !IsRgb24(c->lpbiInput) || !c->lpInput || !c->lpOutput)
        return ICERR_BADPARAM;
      DWORD n = ImageSize(c->lpbiInput);
      Invert(static_cast<const BYTE*>(c->lpInput), static_cast<BYTE*>(c->lpOutput), n);
      c->lpbiOutput->biSizeImage = n;
      // Each frame is coded without reference to another, so every one is a key frame.
      if (c->lpdwFlags) *c->lpdwFlags = AVIIF_KEYFRAME;
      Log("compress");
      return ICERR_OK;
    }
    case ICM_COMPRESS_END:
      inst->compressing = false;
      Log("end");
      return ICERR_OK;
    case ICM_DECOMPRESS_QUERY: return IsTest(in) && (!out || IsRgb24(out)) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_DECOMPRESS_BEGIN: return IsTest(in) && IsRgb24(out) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_DECOMPRESS: {
      auto* d = reinterpret_cast<ICDECOMPRESS*>(p1);
      if (!d || static_cast<DWORD>(p2) < sizeof(ICDECOMPRESS) || !IsTest(d->lpbiInput) || !IsRgb24(d->lpbiOutput))
        return ICERR_BADPARAM;
      DWORD n = ImageSize(d->lpbiOutput);
      // As many bytes are read as written, so an input declared shorter than the output image
      // would be overrun; a 5 by 3 image needs 48.
      if (d->lpbiInput->biSizeImage < n) return ICERR_BADSIZE;
      Invert(static_cast<const BYTE*>(d->lpInput), static_cast<BYTE*>(d->lpOutput), n);
      return ICERR_OK;
    }
    case ICM_DECOMPRESS_END: return ICERR_OK;
    case ICM_CONFIGURE:
    // A p1 of -1 only asks whether a dialog exists.
    case ICM_ABOUT: return p1 == -1 ? ICERR_UNSUPPORTED : ICERR_OK;  // no dialogs
    case ICM_GETSTATE: return 0;
    default: return ICERR_UNSUPPORTED;
  }
}
