// The codec host: finds installable compressors by FourCC and talks to them
// through their DriverProc.
//
// Codecs are registered in the emulated registry like on the original
// platform: HKEY_LOCAL_MACHINE "Software\Microsoft\Windows NT\CurrentVersion\Drivers32",
// value "vidc.XXXX" (type and handler FourCC) = the absolute path of the codec's
// .so. ICInstall/ICRemove write and delete that value; codecs installed as a
// function (ICINSTALL_FUNCTION) live in this process only. A codec .so is loaded
// once per process and stays loaded; it receives DRV_LOAD and DRV_ENABLE before
// its first instance opens and DRV_DISABLE and DRV_FREE after its last closes.
#pragma once

#include <string>
#include <vector>

#include "platform/vfw/icm.h"

inline constexpr const char* kDrivers32Key = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

extern "C" {
// ICINSTALL_DRIVER: lParam is the .so path (LPCSTR); ICINSTALL_FUNCTION:
// lParam is a DRIVERPROC.
BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM lParam, LPSTR szDesc, UINT wFlags);
BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT wFlags);
// fccHandler below 256 enumerates: the n-th installed codec of fccType (0: any type).
BOOL ICInfo(DWORD fccType, DWORD fccHandler, ICINFO* info);
// Null when no codec of that FourCC is installed, it cannot be loaded, or it refuses the open.
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT wMode);
HIC ICOpenFunction(DWORD fccType, DWORD fccHandler, UINT wMode, DRIVERPROC handler);
LRESULT ICClose(HIC hic);
// ICERR_BADHANDLE for a handle that is not open.
LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR dw1, DWORD_PTR dw2);
// ICM_GETINFO, then the host fills szDriver with the codec's path.
LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD cb);
// The first installed codec that accepts the formats in the given mode
// (ICMODE_COMPRESS, ICMODE_DECOMPRESS, ICMODE_FASTDECOMPRESS, ICMODE_DRAW).
HIC ICLocate(DWORD fccType, DWORD fccHandler, LPBITMAPINFOHEADER lpbiIn, LPBITMAPINFOHEADER lpbiOut, WORD wFlags);

DWORD ICCompress(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiOutput, LPVOID lpData, LPBITMAPINFOHEADER lpbiInput,
                 LPVOID lpBits, LPDWORD lpckid, LPDWORD lpdwFlags, LONG lFrameNum, DWORD dwFrameSize,
                 DWORD dwQuality, LPBITMAPINFOHEADER lpbiPrev, LPVOID lpPrev);
DWORD ICDecompress(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiFormat, LPVOID lpData, LPBITMAPINFOHEADER lpbi,
                   LPVOID lpBits);
LRESULT ICDecompressEx(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiSrc, LPVOID lpSrc, int xSrc, int ySrc,
                       int dxSrc, int dySrc, LPBITMAPINFOHEADER lpbiDst, LPVOID lpDst, int xDst, int yDst, int dxDst,
                       int dyDst);
LRESULT ICDecompressExQuery(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiSrc, LPVOID lpSrc, int xSrc, int ySrc,
                            int dxSrc, int dySrc, LPBITMAPINFOHEADER lpbiDst, LPVOID lpDst, int xDst, int yDst,
                            int dxDst, int dyDst);
LRESULT ICDecompressExBegin(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiSrc, LPVOID lpSrc, int xSrc, int ySrc,
                            int dxSrc, int dySrc, LPBITMAPINFOHEADER lpbiDst, LPVOID lpDst, int xDst, int yDst,
                            int dxDst, int dyDst);
DWORD ICDrawBegin(HIC hic, DWORD dwFlags, HPALETTE hpal, HWND hwnd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                  LPBITMAPINFOHEADER lpbi, int xSrc, int ySrc, int dxSrc, int dySrc, DWORD dwRate, DWORD dwScale);
DWORD ICDraw(HIC hic, DWORD dwFlags, LPVOID lpFormat, LPVOID lpData, DWORD cbData, LONG lTime);
LRESULT ICDrawSuggestFormat(HIC hic, LPBITMAPINFOHEADER lpbiIn, LPBITMAPINFOHEADER lpbiOut, int dxSrc, int dySrc,
                            int dxDst, int dyDst, HIC hicDecomp);

// What an installable driver answers for messages it leaves to the system:
// 1 for DRV_LOAD, DRV_FREE, DRV_ENABLE, DRV_DISABLE, DRV_INSTALL and DRV_REMOVE
// (DRVCNF_OK), 0 for everything else.
LRESULT DefDriverProc(DWORD_PTR driverId, HDRVR driver, UINT msg, LPARAM lParam1, LPARAM lParam2);
// The module holding the driver behind a handle the hosts pass to DriverProc
// (from DRV_LOAD of its open to DRV_FREE of its close); null for any other value.
HMODULE GetDriverModuleHandle(HDRVR driver);
}

// The message helpers of the interface (macros on the original platform).
inline LRESULT ICCompressGetFormat(HIC h, LPBITMAPINFOHEADER in, LPBITMAPINFOHEADER out) {
  return ICSendMessage(h, ICM_COMPRESS_GET_FORMAT, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICCompressGetFormatSize(HIC h, LPBITMAPINFOHEADER in) { return ICCompressGetFormat(h, in, nullptr); }
inline LRESULT ICCompressGetSize(HIC h, LPBITMAPINFOHEADER in, LPBITMAPINFOHEADER out) {
  return ICSendMessage(h, ICM_COMPRESS_GET_SIZE, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICCompressQuery(HIC h, LPBITMAPINFOHEADER in, LPBITMAPINFOHEADER out) {
  return ICSendMessage(h, ICM_COMPRESS_QUERY, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICCompressBegin(HIC h, LPBITMAPINFOHEADER in, LPBITMAPINFOHEADER out) {
  return ICSendMessage(h, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICCompressEnd(HIC h) { return ICSendMessage(h, ICM_COMPRESS_END, 0, 0); }
inline LRESULT ICDecompressQuery(HIC h, LPBITMAPINFOHEADER in, LPBITMAPINFOHEADER out) {
  return ICSendMessage(h, ICM_DECOMPRESS_QUERY, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICDecompressGetFormat(HIC h, LPBITMAPINFOHEADER in, LPBITMAPINFOHEADER out) {
  return ICSendMessage(h, ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICDecompressGetFormatSize(HIC h, LPBITMAPINFOHEADER in) { return ICDecompressGetFormat(h, in, nullptr); }
inline LRESULT ICDecompressBegin(HIC h, LPBITMAPINFOHEADER in, LPBITMAPINFOHEADER out) {
  return ICSendMessage(h, ICM_DECOMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(in), reinterpret_cast<DWORD_PTR>(out));
}
inline LRESULT ICDecompressEnd(HIC h) { return ICSendMessage(h, ICM_DECOMPRESS_END, 0, 0); }
inline LRESULT ICDecompressExEnd(HIC h) { return ICSendMessage(h, ICM_DECOMPRESSEX_END, 0, 0); }
inline LRESULT ICDrawQuery(HIC h, LPBITMAPINFOHEADER in) {
  return ICSendMessage(h, ICM_DRAW_QUERY, reinterpret_cast<DWORD_PTR>(in), 0);
}
inline LRESULT ICDrawChangePalette(HIC h, LPBITMAPINFOHEADER in) {
  return ICSendMessage(h, ICM_DRAW_CHANGEPALETTE, reinterpret_cast<DWORD_PTR>(in), 0);
}
inline LRESULT ICDrawStart(HIC h) { return ICSendMessage(h, ICM_DRAW_START, 0, 0); }
inline LRESULT ICDrawStop(HIC h) { return ICSendMessage(h, ICM_DRAW_STOP, 0, 0); }
inline LRESULT ICDrawEnd(HIC h) { return ICSendMessage(h, ICM_DRAW_END, 0, 0); }
inline LRESULT ICDrawFlush(HIC h) { return ICSendMessage(h, ICM_DRAW_FLUSH, 0, 0); }
inline LRESULT ICDrawRealize(HIC h, HDC hdc, BOOL background) {
  return ICSendMessage(h, ICM_DRAW_REALIZE, reinterpret_cast<DWORD_PTR>(hdc), static_cast<DWORD_PTR>(background));
}
inline LRESULT ICDrawWindow(HIC h, LPRECT rect) {
  return ICSendMessage(h, ICM_DRAW_WINDOW, reinterpret_cast<DWORD_PTR>(rect), sizeof(RECT));
}
inline LRESULT ICDrawSetTime(HIC h, LONG time) { return ICSendMessage(h, ICM_DRAW_SETTIME, static_cast<DWORD_PTR>(time), 0); }
inline LRESULT ICDrawGetTime(HIC h, LONG* time) {
  return ICSendMessage(h, ICM_DRAW_GETTIME, reinterpret_cast<DWORD_PTR>(time), 0);
}
inline LRESULT ICGetBuffersWanted(HIC h, LPDWORD buffers) {
  return ICSendMessage(h, ICM_GETBUFFERSWANTED, reinterpret_cast<DWORD_PTR>(buffers), 0);
}
inline LRESULT ICGetDefaultQuality(HIC h) {
  DWORD q = 0;
  ICSendMessage(h, ICM_GETDEFAULTQUALITY, reinterpret_cast<DWORD_PTR>(&q), sizeof q);
  return q;
}
inline LRESULT ICGetDefaultKeyFrameRate(HIC h) {
  DWORD r = 0;
  ICSendMessage(h, ICM_GETDEFAULTKEYFRAMERATE, reinterpret_cast<DWORD_PTR>(&r), 0);
  return r;
}
inline LRESULT ICGetState(HIC h, LPVOID data, DWORD size) {
  return ICSendMessage(h, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(data), size);
}
inline LRESULT ICGetStateSize(HIC h) { return ICGetState(h, nullptr, 0); }
inline LRESULT ICSetState(HIC h, LPVOID data, DWORD size) {
  return ICSendMessage(h, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(data), size);
}
inline LRESULT ICConfigure(HIC h, HWND parent) { return ICSendMessage(h, ICM_CONFIGURE, reinterpret_cast<DWORD_PTR>(parent), 0); }
inline BOOL ICQueryConfigure(HIC h) {
  return ICSendMessage(h, ICM_CONFIGURE, static_cast<DWORD_PTR>(-1), ICMF_CONFIGURE_QUERY) == ICERR_OK;
}
inline LRESULT ICAbout(HIC h, HWND parent) { return ICSendMessage(h, ICM_ABOUT, reinterpret_cast<DWORD_PTR>(parent), 0); }
inline BOOL ICQueryAbout(HIC h) {
  return ICSendMessage(h, ICM_ABOUT, static_cast<DWORD_PTR>(-1), ICMF_ABOUT_QUERY) == ICERR_OK;
}

namespace vantor::vfw {

// The seam by which a codec .so declares its FourCCs for registration: it
// exports  extern "C" const char* VantorCodecFourCCs()  returning the handler
// FourCCs separated by spaces ("KVIF MMES"). Registers each as "vidc.XXXX"
// pointing at the .so's absolute path, when it also exports DriverProc.
// Returns the FourCCs registered (empty when the .so is no codec).
std::vector<std::string> RegisterCodecModule(const std::string& path);
std::vector<std::string> UnregisterCodecModule(const std::string& path);

// "KVIF" for MAKEFOURCC('K','V','I','F').
std::string FourCCText(FOURCC code);

}  // namespace vantor::vfw
