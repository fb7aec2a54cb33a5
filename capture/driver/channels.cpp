// Driver messages and channels.
#include "capture/driver/channels.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "capture/driver/config.h"
#include "capture/driver/dialogs.h"
#include "capture/driver/overlay.h"
#include "capture/driver/stream.h"
#include "capture/grab/grab_library.h"
#include "platform/gui/resource.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"

namespace vantor::capture {

using namespace vantor::grab;

// Answers the driver's messages and hands those for an open channel to the capture stream, the
// overlay, the configuration or the dialogs. DriverMessage is the entry: an open creates a CHANNEL
// whose address becomes the identifier of later messages, and VideoProcessMessage sorts those by
// message and by the channel's type. The usage words allow one channel of each type at a time,
// while gwDriverUsage counts them together. The first open configures the board and the last close
// saves the settings and shuts it down, so fDeviceInitialized holds only between the two.
WORD gwCaptureUsage = 0, gwDisplayUsage = 0, gwVideoInUsage = 0, gwDriverUsage = 0;
bool fDeviceInitialized = false;
HINSTANCE ghModule = nullptr;

namespace {

// The channel type sits in the low three bits of the open flags; the remaining bits are kept in
// dwOpenFlags but do not choose the type.
constexpr DWORD kTypeMask = 7;

// Identifiers 0 and 1 carry no channel: an open without parameters answers 1, and that value must
// never be used as a pointer.
bool IsChannel(DWORD_PTR id) { return id > 1; }

DWORD VideoDialog(DWORD type, HWND parent, DWORD flags) {
  if (type != VIDEO_EXTERNALIN && type != VIDEO_IN) return DV_ERR_NOTSUPPORTED;
  // A query only asks whether the dialog exists, so it is answered without showing one.
  if (flags & VIDEO_DLG_QUERY) return DV_ERR_OK;
  if (type == VIDEO_EXTERNALIN)
    VideoSourceDialog(parent);
  else
    VideoFormatDialog(parent);
  return DV_ERR_OK;
}

DWORD VideoChannelCaps(CHANNEL* channel, CHANNEL_CAPS* caps, DWORD size) {
  const DWORD type = channel->dwOpenType;
  if (type != VIDEO_EXTERNALIN && type != VIDEO_EXTERNALOUT && type != VIDEO_IN) return DV_ERR_NOTSUPPORTED;
  if (!caps) return DV_ERR_PARAM1;
  // The caller's record must hold what is written.
  if (size < sizeof(CHANNEL_CAPS)) return DV_ERR_SIZEFIELD;
  caps->dwFlags = type == VIDEO_EXTERNALOUT ? VCAPS_OVERLAY : 0;
  caps->dwSrcRectXMod = caps->dwSrcRectWidthMod = caps->dwDstRectXMod = caps->dwDstRectWidthMod = 4;
  caps->dwSrcRectYMod = caps->dwSrcRectHeightMod = caps->dwDstRectYMod = caps->dwDstRectHeightMod = 2;
  return DV_ERR_OK;
}

// Stores the rectangle for the overlay and draws nothing itself. Only an external-out channel has
// these rectangles, and they can be set but not read back.
DWORD VideoRectangles(CHANNEL* channel, bool source, const RECT* rect, DWORD flags) {
  if (!rect) return DV_ERR_PARAM1;
  if (channel->dwOpenType != VIDEO_EXTERNALOUT) return DV_ERR_NOTSUPPORTED;
  if (!(flags & VIDEO_CONFIGURE_SET)) return DV_ERR_NOTSUPPORTED;
  (source ? OverlaySourceRect : OverlayDestRect) = *rect;
  return DV_ERR_OK;
}

// Answers format and palette requests of the video-in channel. The flags are compared as a whole,
// not bit by bit, so a combination that is not listed is refused. A palette can be sized and read
// but not set.
DWORD VideoConfigureMessage(CHANNEL* channel, UINT msg, DWORD flags, VIDEOCONFIGPARMS* parms) {
  if (channel->dwOpenType != VIDEO_IN) return DV_ERR_NOTSUPPORTED;
  constexpr DWORD Q = VIDEO_CONFIGURE_QUERY, S = VIDEO_CONFIGURE_SET, G = VIDEO_CONFIGURE_GET,
                  QS = VIDEO_CONFIGURE_QUERYSIZE, C = VIDEO_CONFIGURE_CURRENT;
  // Sizes go back through lpdwReturn, so a request without the parameter block or without that
  // pointer is refused rather than written.
  auto answer = [&](DWORD value) {
    if (!parms || !parms->lpdwReturn) return DV_ERR_PARAM2;
    *parms->lpdwReturn = value;
    return DV_ERR_OK;
  };
  void* data = parms ? parms->lpData1 : nullptr;
  const DWORD size = parms ? parms->dwSize1 : 0;
  if (msg == DVM_FORMAT) {
    if (flags == QS || flags == (G | QS)) return answer(sizeof(BITMAPINFOHEADER));
    if (flags == S || flags == (S | C)) return SetDestFormat(static_cast<const BITMAPINFOHEADER*>(data), size);
    if (flags == G || flags == (G | C)) return GetDestFormat(static_cast<BITMAPINFOHEADER*>(data), size);
    if (flags == (Q | S) || flags == (Q | G)) return DV_ERR_OK;
    return DV_ERR_NOTSUPPORTED;
  }
  // A palette is a 4-byte head and 4 bytes for each entry: 256 entries give 1028 bytes, none give
  // 4.
  if (flags == QS || flags == (G | QS)) return answer(4 + 4 * static_cast<DWORD>(PaletteEntries()));
  if (flags == G || flags == (G | C)) return GetDestPalette(data, size);
  if (flags == (Q | G)) return DV_ERR_OK;
  return DV_ERR_NOTSUPPORTED;
}

// Only the video-in channel has a real stream. External-in accepts init and fini without doing
// anything, and external-out uses them to switch the overlay on and off.
DWORD VideoStreamMessage(CHANNEL* channel, UINT msg, LPARAM p1, LPARAM p2) {
  switch (channel->dwOpenType) {
    case VIDEO_EXTERNALIN:
      return msg == DVM_STREAM_INIT || msg == DVM_STREAM_FINI ? DV_ERR_OK : DV_ERR_NOTSUPPORTED;
    case VIDEO_EXTERNALOUT:
      if (msg != DVM_STREAM_INIT && msg != DVM_STREAM_FINI) return DV_ERR_NOTSUPPORTED;
      OverlayEnable(msg == DVM_STREAM_INIT);
      return DV_ERR_OK;
    case VIDEO_IN:
      switch (msg) {
        case DVM_STREAM_INIT: return InStreamOpen(reinterpret_cast<const VIDEO_STREAM_INIT_PARMS*>(p1));
        case DVM_STREAM_FINI: return InStreamClose();
        case DVM_STREAM_ADDBUFFER: return InStreamAddBuffer(reinterpret_cast<LPVIDEOHDR>(p1));
        case DVM_STREAM_GETERROR: return InStreamError(reinterpret_cast<LPDWORD>(p1), reinterpret_cast<LPDWORD>(p2));
        case DVM_STREAM_GETPOSITION: return InStreamGetPos(reinterpret_cast<LPMMTIME>(p1), static_cast<DWORD>(p2));
        case DVM_STREAM_RESET: return InStreamReset();
        case DVM_STREAM_START: return InStreamStart();
        case DVM_STREAM_STOP: return InStreamStop();
        default: return DV_ERR_NOTSUPPORTED;  // the system prepares headers itself
      }
    default:
      return DV_ERR_NOTSUPPORTED;
  }
}

}  // namespace

// Opens one channel, configuring the board first if none is open. Each failure after that step
// runs undoFirstOpen, which acts only when this call did the configuring, so other open channels
// keep their board. On success the caller holds the CHANNEL until VideoClose deletes it.
CHANNEL* VideoOpen(VIDEO_OPEN_PARMS* parms) {
  parms->dwError = DV_ERR_OK;
  const bool firstOpen = !fDeviceInitialized;
  if (firstOpen) {
    if (!ConfigInit()) {
      parms->dwError = DV_ERR_NOTDETECTED;
      return nullptr;
    }
    fDeviceInitialized = true;
  }
  // A first open that fails after configuring leaves the board as it was.
  auto undoFirstOpen = [&] {
    if (!firstOpen) return;
    // Cleared so that a failed open does not lead to the settings being written later.
    save_graber_setting = false;
    GRAB_GrabExit();
    fDeviceInitialized = false;
  };
  auto* channel = new (std::nothrow) CHANNEL;
  if (!channel) {
    undoFirstOpen();
    return nullptr;
  }
  const DWORD type = parms->dwFlags & kTypeMask;
  WORD* usage = type == VIDEO_EXTERNALIN    ? &gwCaptureUsage
                : type == VIDEO_EXTERNALOUT ? &gwDisplayUsage
                : type == VIDEO_IN          ? &gwVideoInUsage
                                            : nullptr;
  // A type outside the three known ones has no usage word and gets the same answer as a type
  // already in use.
  if (!usage || *usage != 0) {
    delete channel;
    parms->dwError = DV_ERR_ALLOCATED;
    undoFirstOpen();
    return nullptr;
  }
  *usage = 1;
  *channel = {FOURCC_VCAP, type, parms->dwFlags, {0, 0}};
  ++gwDriverUsage;
  GRAB_StartInMem();
  return channel;
}

// Closes a channel and frees it; after DV_ERR_OK the pointer is dead. The refusal for a busy
// stream comes before any count changes, so the channel stays valid and the close can be tried
// again.
DWORD VideoClose(CHANNEL* channel) {
  switch (channel->dwOpenType) {
    case VIDEO_IN:
      if (gfVideoInStarted || HeadersQueued()) return DV_ERR_STILLPLAYING;
      // A stream left initialised goes with its channel.
      if (fVideoOpen) InStreamClose();
      gwVideoInUsage = 0;
      break;
    case VIDEO_EXTERNALIN:
      --gwCaptureUsage;
      break;
    case VIDEO_EXTERNALOUT:
      // The preview's timer does not outlive its channel.
      if (gfOverlayEnable || gfOverlayRunning) OverlayEnable(false);
      --gwDisplayUsage;
      break;
    default:
      break;
  }
  // The last channel shuts the board down. The settings and the cable type are read from the grab
  // library, so both steps come before GRAB_GrabExit.
  if (--gwDriverUsage == 0) {
    save_settings();
    const LONG type = GRAB_GetType();
    GRAB_GrabExit();
    if ((GRAB_TypCaps & 4) && type == 2) SignalTunerProgram();
    fDeviceInitialized = false;
  }
  channel->fccType = 0;
  delete channel;
  return DV_ERR_OK;
}

DWORD VideoProcessMessage(CHANNEL* channel, UINT msg, LPARAM p1, LPARAM p2) {
  const DWORD type = channel->dwOpenType;
  switch (msg) {
    case DVM_PALETTE:
    case DVM_FORMAT:
      return VideoConfigureMessage(channel, msg, static_cast<DWORD>(p1), reinterpret_cast<VIDEOCONFIGPARMS*>(p2));
    case DVM_SRC_RECT:
    case DVM_DST_RECT: {
      auto* parms = reinterpret_cast<VIDEOCONFIGPARMS*>(p2);
      return VideoRectangles(channel, msg == DVM_SRC_RECT, parms ? static_cast<const RECT*>(parms->lpData1) : nullptr,
                             static_cast<DWORD>(p1));
    }
    case DVM_GETERRORTEXT: {
      // The driver's only words: why it refused the last format it was given.
      auto* parms = reinterpret_cast<VIDEO_GETERRORTEXT_PARMS*>(p1);
      if (!parms || !parms->lpText || parms->dwLength == 0) return DV_ERR_PARAM1;
      const std::string& why = FormatRefusal();
      // Text exists only for a bad format whose refusal was put into words; other errors have none
      // here.
      if (parms->dwErrorNumber != DV_ERR_BADFORMAT || why.empty()) return DV_ERR_PARAM1;
      // One byte is kept for the terminator: with a 32-byte buffer, at most 31 characters are
      // copied.
      const std::size_t n = std::min<std::size_t>(why.size(), parms->dwLength - 1);
      std::memcpy(parms->lpText, why.data(), n);
      parms->lpText[n] = '\0';
      return DV_ERR_OK;
    }
    case DVM_DIALOG:
      return VideoDialog(type, reinterpret_cast<HWND>(p1), static_cast<DWORD>(p2));
    case DVM_GET_CHANNEL_CAPS:
      return VideoChannelCaps(channel, reinterpret_cast<CHANNEL_CAPS*>(p1), static_cast<DWORD>(p2));
    case DVM_UPDATE:
      if (type != VIDEO_EXTERNALOUT) return DV_ERR_NOTSUPPORTED;
      OverlayUpdate(reinterpret_cast<HWND>(p1), reinterpret_cast<HDC>(p2));
      return DV_ERR_OK;
    case DVM_FRAME:
      if (type != VIDEO_IN) return DV_ERR_NOTSUPPORTED;
      return CaptureFrame(reinterpret_cast<LPVIDEOHDR>(p1));
    default:
      if (msg >= DVM_STREAM_MSG_START && msg <= DVM_STREAM_MSG_END) return VideoStreamMessage(channel, msg, p1, p2);
      return DV_ERR_NOTSUPPORTED;
  }
}

// Clears the counts without freeing anything: a CHANNEL still open is not deleted here, so its
// owner must close it first.
void ResetDriverState() {
  ResetStream();
  OverlayEnable(false);
  ResetConfiguration();
  ResetGrabLibrary();
  gwCaptureUsage = gwDisplayUsage = gwVideoInUsage = gwDriverUsage = 0;
  fDeviceInitialized = false;
}

// Driver-wide messages are handled here. For the rest, a channel identifier leads to
// VideoProcessMessage and any other goes to the system's default handler.
LRESULT DriverMessage(DWORD_PTR id, HDRVR driver, UINT msg, LPARAM p1, LPARAM p2) {
  switch (msg) {
    case DRV_LOAD:
      // The module is found from the address of this function, so no handle has to be passed in.
      // It is looked up once and kept for later loads.
      if (!ghModule) ghModule = vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(&DriverMessage));
      CreateMyWindow(ghModule);
      RegisterDialogs(ghModule);
      save_graber_setting = false;
      return 1;
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_INSTALL:
      return 1;
    case DRV_OPEN:
      if (!p2) return 1;
      return reinterpret_cast<LRESULT>(VideoOpen(reinterpret_cast<VIDEO_OPEN_PARMS*>(p2)));
    case DRV_CLOSE:
      if (!IsChannel(id)) return 1;
      // Driver messages answer 1 for success, so the channel's error code is turned round: a
      // stream still playing gives 0 and stays open.
      return VideoClose(reinterpret_cast<CHANNEL*>(id)) == DV_ERR_OK ? 1 : 0;
    case DRV_FREE:
      DeleteMyWindow();
      if (ghModule) VantorUnregisterResources(ghModule);
      return 1;
    case DRV_QUERYCONFIGURE:
      return 0;
    case DRV_REMOVE:
      ConfigRemove();
      return 1;
    case DVM_GETVIDEOAPIVER:
      if (!p1) return DV_ERR_PARAM1;
      *reinterpret_cast<LPDWORD>(p1) = VIDEOAPIVERSION;
      return DV_ERR_OK;
    default:
      if (!IsChannel(id)) return DefDriverProc(id, driver, msg, p1, p2);
      return VideoProcessMessage(reinterpret_cast<CHANNEL*>(id), msg, p1, p2);
  }
}

}  // namespace vantor::capture
