/*
 * Turns the flat video* functions into messages to a capture driver's entry point. Opening finds
 * the module, has the driver create an instance and records the new channel in a process-wide set.
 * Later calls go through Send, which looks the handle up in that set before using it, and closing
 * undoes the steps of opening. The mutex guards the set alone and is not held while a driver runs,
 * so a driver may call back into these functions.
 */
#include <mutex>
#include <set>
#include <string>

#include "platform/vfw/capture.h"
#include "platform/vfw/driver_module.h"

using vantor::vfw::detail::DriverModule;

// One open channel of a capture driver; HVIDEO points at one.
struct HVIDEO__ {
  DriverModule* module;
  // The driver's own instance value, returned by DRV_OPEN and passed back with each later message;
  // 0 until the open succeeds.
  DWORD_PTR driverId = 0;
  DWORD channel;
};

namespace {

std::mutex gLock;
// The set is allocated once and not freed, so it is still usable while static objects are
// destroyed at exit.
std::set<HVIDEO>& Channels() {
  static auto* s = new std::set<HVIDEO>;
  return *s;
}

// Compares the pointer value without following it, so a closed handle is refused before its freed
// memory would be read.
bool Valid(HVIDEO h) {
  std::lock_guard lock(gLock);
  return h && Channels().count(h) != 0;
}

// The channel's address doubles as the driver handle, and the driver's result is narrowed to a
// 32-bit DV_ERR code.
DWORD Send(HVIDEO h, UINT msg, DWORD_PTR p1, DWORD_PTR p2) {
  if (!Valid(h)) return DV_ERR_INVALHANDLE;
  return static_cast<DWORD>(
      h->module->proc(h->driverId, reinterpret_cast<HDRVR>(h), msg, static_cast<LPARAM>(p1), static_cast<LPARAM>(p2)));
}

std::string CaptureDriverPath(DWORD device) {
  // Device 0 maps to "msvideo" and device 3 to "msvideo3"; from 10 on the path is empty, which
  // videoOpen reports as DV_ERR_BADDEVICEID.
  if (device > 9) return {};
  return vantor::vfw::detail::RegisteredPath(device == 0 ? "msvideo" : "msvideo" + std::to_string(device), false);
}

}  // namespace

extern "C" {

DWORD videoOpenDriver(LPCSTR path, DWORD dwFlags, LPHVIDEO phVideo) {
  if (!phVideo) return DV_ERR_PARAM1;
  *phVideo = nullptr;
  DriverModule* m = path ? vantor::vfw::detail::ModuleForPath(path) : nullptr;
  if (!m) return DV_ERR_BADINSTALL;
  // Created before the driver is called because its address is the handle the driver receives in
  // DRV_OPEN.
  auto* h = new HVIDEO__{m, 0, dwFlags};
  HDRVR drv = reinterpret_cast<HDRVR>(h);
  if (!vantor::vfw::detail::BeginOpen(m, drv)) {
    delete h;
    return DV_ERR_NOTDETECTED;
  }
  VIDEO_OPEN_PARMS open{};
  open.dwSize = sizeof open;
  open.fccType = FOURCC_VCAP;
  open.dwVersion = VIDEOAPIVERSION;
  open.dwFlags = dwFlags;
  // The driver id is 0 here because no instance exists yet; the non-zero result becomes that id.
  LRESULT id = m->proc(0, drv, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open));
  if (id == 0) {
    // BeginOpen has succeeded by now, so this path must pair it with EndOpen, unlike the failure
    // above.
    vantor::vfw::detail::EndOpen(m, drv);
    delete h;
    // Prefers the reason the driver wrote into the record and falls back when it left 0.
    return open.dwError ? open.dwError : DV_ERR_NOTDETECTED;
  }
  h->driverId = static_cast<DWORD_PTR>(id);
  {
    std::lock_guard lock(gLock);
    // Entered only once driverId is set, so a handle that passes Valid can be sent messages. Calls
    // a driver makes with it during DRV_OPEN get DV_ERR_INVALHANDLE.
    Channels().insert(h);
  }
  *phVideo = h;
  return DV_ERR_OK;
}

DWORD videoOpen(LPHVIDEO phVideo, DWORD dwDevice, DWORD dwFlags) {
  if (!phVideo) return DV_ERR_PARAM1;
  *phVideo = nullptr;
  const std::string path = CaptureDriverPath(dwDevice);
  if (path.empty()) return DV_ERR_BADDEVICEID;
  return videoOpenDriver(path.c_str(), dwFlags, phVideo);
}

DWORD videoClose(HVIDEO hVideo) {
  if (!Valid(hVideo)) return DV_ERR_INVALHANDLE;
  HDRVR drv = reinterpret_cast<HDRVR>(hVideo);
  // A driver may refuse (a stream still running): the channel then stays open.
  if (hVideo->module->proc(hVideo->driverId, drv, DRV_CLOSE, 0, 0) == 0) return DV_ERR_STILLPLAYING;
  {
    std::lock_guard lock(gLock);
    // Leaves the set before the memory is freed, so later lookups fail. The delete comes last
    // because EndOpen still needs the module pointer.
    Channels().erase(hVideo);
  }
  vantor::vfw::detail::EndOpen(hVideo->module, drv);
  delete hVideo;
  return DV_ERR_OK;
}

DWORD videoMessage(HVIDEO hVideo, UINT msg, DWORD_PTR dwP1, DWORD_PTR dwP2) { return Send(hVideo, msg, dwP1, dwP2); }

DWORD videoGetDriverAPIVersion(HVIDEO hVideo, LPDWORD version) {
  return Send(hVideo, DVM_GETVIDEOAPIVER, reinterpret_cast<DWORD_PTR>(version), 0);
}

DWORD videoGetChannelCaps(HVIDEO hVideo, LPCHANNEL_CAPS caps, DWORD size) {
  if (!caps) return DV_ERR_PARAM1;
  return Send(hVideo, DVM_GET_CHANNEL_CAPS, reinterpret_cast<DWORD_PTR>(caps), size);
}

DWORD videoConfigure(HVIDEO hVideo, UINT msg, DWORD dwFlags, LPDWORD lpdwReturn, LPVOID lpData1, DWORD dwSize1,
                     LPVOID lpData2, DWORD dwSize2) {
  // Lives on this stack frame, so the driver may use the pointer only until Send returns.
  VIDEOCONFIGPARMS p{lpdwReturn, lpData1, dwSize1, lpData2, dwSize2};
  return Send(hVideo, msg, dwFlags, reinterpret_cast<DWORD_PTR>(&p));
}

DWORD videoDialog(HVIDEO hVideo, HWND parent, DWORD dwFlags) {
  return Send(hVideo, DVM_DIALOG, reinterpret_cast<DWORD_PTR>(parent), dwFlags);
}

DWORD videoGetErrorText(HVIDEO hVideo, UINT error, LPSTR text, UINT size) {
  if (!text || size == 0) return DV_ERR_PARAM2;
  // Cleared first, so the caller has an empty text even if the handle is invalid or the driver
  // writes nothing.
  text[0] = '\0';
  VIDEO_GETERRORTEXT_PARMS p{error, text, size};
  return Send(hVideo, DVM_GETERRORTEXT, reinterpret_cast<DWORD_PTR>(&p), 0);
}

DWORD videoUpdate(HVIDEO hVideo, HWND window, HDC dc) {
  return Send(hVideo, DVM_UPDATE, reinterpret_cast<DWORD_PTR>(window), reinterpret_cast<DWORD_PTR>(dc));
}

DWORD videoFrame(HVIDEO hVideo, LPVIDEOHDR hdr) {
  if (!hdr) return DV_ERR_PARAM1;
  // The caller gives no size here, so the host supplies that of its own record.
  return Send(hVideo, DVM_FRAME, reinterpret_cast<DWORD_PTR>(hdr), sizeof(VIDEOHDR));
}

DWORD videoStreamInit(HVIDEO hVideo, DWORD dwMicroSecPerFrame, DWORD_PTR dwCallback, DWORD_PTR dwCallbackInst,
                      DWORD dwFlags) {
  VIDEO_STREAM_INIT_PARMS p{dwMicroSecPerFrame, dwCallback, dwCallbackInst, dwFlags,
                            reinterpret_cast<DWORD_PTR>(hVideo)};
  return Send(hVideo, DVM_STREAM_INIT, reinterpret_cast<DWORD_PTR>(&p), sizeof p);
}

DWORD videoStreamFini(HVIDEO hVideo) { return Send(hVideo, DVM_STREAM_FINI, 0, 0); }

DWORD videoStreamPrepareHeader(HVIDEO hVideo, LPVIDEOHDR hdr, DWORD size) {
  if (!hdr) return DV_ERR_PARAM1;
  if (size < sizeof(VIDEOHDR)) return DV_ERR_SIZEFIELD;
  DWORD r = Send(hVideo, DVM_STREAM_PREPAREHEADER, reinterpret_cast<DWORD_PTR>(hdr), size);
  // Only this result is replaced; other driver errors go back to the caller and leave the flag
  // alone.
  if (r == DV_ERR_NOTSUPPORTED) {
    hdr->dwFlags |= VHDR_PREPARED;
    r = DV_ERR_OK;
  }
  return r;
}

DWORD videoStreamUnprepareHeader(HVIDEO hVideo, LPVIDEOHDR hdr, DWORD size) {
  if (!hdr) return DV_ERR_PARAM1;
  if (size < sizeof(VIDEOHDR)) return DV_ERR_SIZEFIELD;
  // Checked before the driver is asked, since a queued buffer still belongs to the driver.
  if (hdr->dwFlags & VHDR_INQUEUE) return DV_ERR_STILLPLAYING;
  DWORD r = Send(hVideo, DVM_STREAM_UNPREPAREHEADER, reinterpret_cast<DWORD_PTR>(hdr), size);
  if (r == DV_ERR_NOTSUPPORTED) {
    // Mirrors videoStreamPrepareHeader: the host clears the bit when the driver leaves preparation
    // to it.
    hdr->dwFlags &= ~VHDR_PREPARED;
    r = DV_ERR_OK;
  }
  return r;
}

// The host checks the pointer and size only; whether the header was prepared is for the driver to
// judge.
DWORD videoStreamAddBuffer(HVIDEO hVideo, LPVIDEOHDR hdr, DWORD size) {
  if (!hdr) return DV_ERR_PARAM1;
  if (size < sizeof(VIDEOHDR)) return DV_ERR_SIZEFIELD;
  return Send(hVideo, DVM_STREAM_ADDBUFFER, reinterpret_cast<DWORD_PTR>(hdr), size);
}

DWORD videoStreamStart(HVIDEO hVideo) { return Send(hVideo, DVM_STREAM_START, 0, 0); }
DWORD videoStreamStop(HVIDEO hVideo) { return Send(hVideo, DVM_STREAM_STOP, 0, 0); }
DWORD videoStreamReset(HVIDEO hVideo) { return Send(hVideo, DVM_STREAM_RESET, 0, 0); }

DWORD videoStreamGetError(HVIDEO hVideo, LPDWORD error, LPDWORD framesSkipped) {
  // Both output pointers travel as the two message parameters, so the driver writes the results
  // directly into the caller's variables.
  return Send(hVideo, DVM_STREAM_GETERROR, reinterpret_cast<DWORD_PTR>(error),
              reinterpret_cast<DWORD_PTR>(framesSkipped));
}

DWORD videoStreamGetPosition(HVIDEO hVideo, LPMMTIME time, DWORD size) {
  return Send(hVideo, DVM_STREAM_GETPOSITION, reinterpret_cast<DWORD_PTR>(time), size);
}

}  // extern "C"
