// The video capture driver interface: DVM messages, DV_ERR codes, channel
// flags and records (64-bit layouts), and the capture-driver host through
// which a client opens a capture driver's channels and streams frames.
#pragma once

#include <cstddef>

#include "platform/mm/driver_callback.h"
#include "platform/mm/mmsystem.h"
#include "platform/vfw/icm.h"

// Sets out the contract between a capture client, the host functions and a driver. A client opens
// a channel, and each later call on its handle becomes one DVM message with two pointer-sized
// parameters, often the address of a record defined here. For streaming, the usual order is init,
// prepare and add buffers, start, then stop or reset, unprepare, fini and close. Drivers are built
// against the same numbers and layouts, so changing either breaks them.
inline constexpr DWORD VIDEOAPIVERSION = 4;
inline constexpr FOURCC FOURCC_VCAP = MAKEFOURCC('v', 'c', 'a', 'p');

// ---- messages -------------------------------------------------------------------
inline constexpr UINT DVM_START = DRV_USER;
// Shares the value of DVM_START, so the driver-specific range begins with a real message and not
// with a spare marker.
inline constexpr UINT DVM_GETERRORTEXT = DVM_START + 0;
inline constexpr UINT DVM_GETVIDEOAPIVER = DVM_START + 1;
inline constexpr UINT DVM_DIALOG = DVM_START + 100;
inline constexpr UINT DVM_CONFIGURESTORAGE = DVM_START + 101;
inline constexpr UINT DVM_GET_CHANNEL_CAPS = DVM_START + 102;
inline constexpr UINT DVM_UPDATE = DVM_START + 103;
inline constexpr UINT DVM_FRAME = DVM_START + 200;
// The two bounds are inclusive and reserve 100 numbers for stream messages, of which the first ten
// are assigned below. DVM_STREAM_ADDBUFFER equals the lower bound.
inline constexpr UINT DVM_STREAM_MSG_START = DVM_START + 300;
inline constexpr UINT DVM_STREAM_MSG_END = DVM_START + 399;
inline constexpr UINT DVM_STREAM_ADDBUFFER = DVM_START + 300;
inline constexpr UINT DVM_STREAM_FINI = DVM_START + 301;
inline constexpr UINT DVM_STREAM_GETERROR = DVM_START + 302;
inline constexpr UINT DVM_STREAM_GETPOSITION = DVM_START + 303;
inline constexpr UINT DVM_STREAM_INIT = DVM_START + 304;
inline constexpr UINT DVM_STREAM_PREPAREHEADER = DVM_START + 305;
inline constexpr UINT DVM_STREAM_RESET = DVM_START + 306;
inline constexpr UINT DVM_STREAM_START = DVM_START + 307;
inline constexpr UINT DVM_STREAM_STOP = DVM_START + 308;
inline constexpr UINT DVM_STREAM_UNPREPAREHEADER = DVM_START + 309;
// Configuration messages have a fixed range of their own and do not count up from DVM_START. They
// are the values to pass as `msg` to videoConfigure, which forwards the number without checking it
// against these bounds.
inline constexpr UINT DVM_CONFIGURE_START = 0x1000;
inline constexpr UINT DVM_CONFIGURE_END = 0x1FFF;
inline constexpr UINT DVM_PALETTE = DVM_CONFIGURE_START + 1;
inline constexpr UINT DVM_FORMAT = DVM_CONFIGURE_START + 2;
inline constexpr UINT DVM_PALETTERGB555 = DVM_CONFIGURE_START + 3;
inline constexpr UINT DVM_SRC_RECT = DVM_CONFIGURE_START + 4;
inline constexpr UINT DVM_DST_RECT = DVM_CONFIGURE_START + 5;

// Callback messages of a capture stream.
inline constexpr UINT MM_VIDEO_OPEN = MM_DRVM_OPEN;
inline constexpr UINT MM_VIDEO_CLOSE = MM_DRVM_CLOSE;
inline constexpr UINT MM_VIDEO_DATA = MM_DRVM_DATA;
inline constexpr UINT MM_VIDEO_ERROR = MM_DRVM_ERROR;

// ---- results ----------------------------------------------------------------------
inline constexpr DWORD DV_ERR_OK = 0;
// The base is itself the first error, so DV_ERR_BASE and DV_ERR_NONSPECIFIC cannot be told apart
// by value.
inline constexpr DWORD DV_ERR_BASE = 1;
inline constexpr DWORD DV_ERR_NONSPECIFIC = 1;
inline constexpr DWORD DV_ERR_BADFORMAT = 2;
inline constexpr DWORD DV_ERR_STILLPLAYING = 3;
inline constexpr DWORD DV_ERR_UNPREPARED = 4;
inline constexpr DWORD DV_ERR_SYNC = 5;
inline constexpr DWORD DV_ERR_TOOMANYCHANNELS = 6;
inline constexpr DWORD DV_ERR_NOTDETECTED = 7;
inline constexpr DWORD DV_ERR_BADINSTALL = 8;
inline constexpr DWORD DV_ERR_CREATEPALETTE = 9;
inline constexpr DWORD DV_ERR_SIZEFIELD = 10;
inline constexpr DWORD DV_ERR_PARAM1 = 11;
inline constexpr DWORD DV_ERR_PARAM2 = 12;
inline constexpr DWORD DV_ERR_CONFIG1 = 13;
inline constexpr DWORD DV_ERR_CONFIG2 = 14;
inline constexpr DWORD DV_ERR_FLAGS = 15;
// The 13 in the name is not the value, which is 16.
inline constexpr DWORD DV_ERR_13 = 16;
inline constexpr DWORD DV_ERR_NOTSUPPORTED = 17;
inline constexpr DWORD DV_ERR_NOMEM = 18;
inline constexpr DWORD DV_ERR_ALLOCATED = 19;
inline constexpr DWORD DV_ERR_BADDEVICEID = 20;
inline constexpr DWORD DV_ERR_INVALHANDLE = 21;
inline constexpr DWORD DV_ERR_BADERRNUM = 22;
inline constexpr DWORD DV_ERR_NO_BUFFERS = 23;
inline constexpr DWORD DV_ERR_MEM_CONFLICT = 24;
inline constexpr DWORD DV_ERR_IO_CONFLICT = 25;
inline constexpr DWORD DV_ERR_DMA_CONFLICT = 26;
inline constexpr DWORD DV_ERR_INT_CONFLICT = 27;
inline constexpr DWORD DV_ERR_PROTECT_ONLY = 28;
// Repeats the highest standard code, so it has to move if another code is added after
// DV_ERR_PROTECT_ONLY.
inline constexpr DWORD DV_ERR_LASTERROR = 28;
// Works out to 1001, well clear of the standard codes that end at 28.
inline constexpr DWORD DV_ERR_USER_MSG = DV_ERR_BASE + 1000;

// ---- flags ------------------------------------------------------------------------
// Channel types (the low bits of VIDEO_OPEN_PARMS.dwFlags).
inline constexpr DWORD VIDEO_EXTERNALIN = 0x0001;
inline constexpr DWORD VIDEO_EXTERNALOUT = 0x0002;
inline constexpr DWORD VIDEO_IN = 0x0004;
inline constexpr DWORD VIDEO_OUT = 0x0008;

// Goes in the dwFlags of videoDialog, which reaches the driver as the second message parameter.
inline constexpr DWORD VIDEO_DLG_QUERY = 0x0010;

// The high bits choose the operation and the low bits qualify it, so they are combined:
// VIDEO_CONFIGURE_GET | VIDEO_CONFIGURE_CURRENT is 0x2010. VIDEO_CONFIGURE_SET has the same number
// as DVM_CONFIGURE_START, but the one travels as a flag and the other as a message.
inline constexpr DWORD VIDEO_CONFIGURE_QUERY = 0x8000;
inline constexpr DWORD VIDEO_CONFIGURE_SET = 0x1000;
inline constexpr DWORD VIDEO_CONFIGURE_GET = 0x2000;
inline constexpr DWORD VIDEO_CONFIGURE_QUERYSIZE = 0x0001;
inline constexpr DWORD VIDEO_CONFIGURE_CURRENT = 0x0010;
inline constexpr DWORD VIDEO_CONFIGURE_NOMINAL = 0x0020;
inline constexpr DWORD VIDEO_CONFIGURE_MIN = 0x0040;
inline constexpr DWORD VIDEO_CONFIGURE_MAX = 0x0080;

// State bits of VIDEOHDR.dwFlags. The host itself touches VHDR_PREPARED when a driver does not
// support header preparation, and it refuses to unprepare a header that still has VHDR_INQUEUE.
inline constexpr DWORD VHDR_DONE = 0x00000001;
inline constexpr DWORD VHDR_PREPARED = 0x00000002;
inline constexpr DWORD VHDR_INQUEUE = 0x00000004;
inline constexpr DWORD VHDR_KEYFRAME = 0x00000008;
// The union of the four bits above (1 + 2 + 4 + 8 = 15); a new flag would have to be added here
// too.
inline constexpr DWORD VHDR_VALID = 0x0000000F;

// Bits for CHANNEL_CAPS.dwFlags.
inline constexpr DWORD VCAPS_OVERLAY = 0x00000001;
inline constexpr DWORD VCAPS_SRC_CAN_CLIP = 0x00000002;
inline constexpr DWORD VCAPS_DST_CAN_CLIP = 0x00000004;
inline constexpr DWORD VCAPS_CAN_SCALE = 0x00000008;

// ---- records ------------------------------------------------------------------------
struct VIDEOHDR {
  LPBYTE lpData;
  // The capacity of lpData, whereas dwBytesUsed tells how much of it a captured frame fills.
  DWORD dwBufferLength;
  DWORD dwBytesUsed;
  DWORD dwTimeCaptured;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD_PTR dwReserved[4];  // [0] links the driver's queue
};
using LPVIDEOHDR = VIDEOHDR*;
// The pointer and three DWORDs end at byte 20, so 4 bytes of padding bring dwUser to 24. Another 4
// follow dwFlags to bring dwReserved to 40, and its four 8-byte slots end at 72.
static_assert(sizeof(VIDEOHDR) == 72 && offsetof(VIDEOHDR, dwUser) == 24 && offsetof(VIDEOHDR, dwFlags) == 32 &&
                  offsetof(VIDEOHDR, dwReserved) == 40,
              "VIDEOHDR has its 64-bit layout");

// The driver fills this in for DVM_GET_CHANNEL_CAPS; the caller's record size travels beside it as
// the second parameter. The Mod fields give the granularity of rectangle positions and sizes.
struct CHANNEL_CAPS {
  DWORD dwFlags;
  DWORD dwSrcRectXMod;
  DWORD dwSrcRectYMod;
  DWORD dwSrcRectWidthMod;
  DWORD dwSrcRectHeightMod;
  DWORD dwDstRectXMod;
  DWORD dwDstRectYMod;
  DWORD dwDstRectWidthMod;
  DWORD dwDstRectHeightMod;
};
using LPCHANNEL_CAPS = CHANNEL_CAPS*;
static_assert(sizeof(CHANNEL_CAPS) == 36, "CHANNEL_CAPS is 36 bytes");

// videoOpenDriver builds this on its own stack for DRV_OPEN, so a driver must copy what it wants
// to keep. Fields the host does not set arrive as zero.
struct VIDEO_OPEN_PARMS {
  DWORD dwSize;
  FOURCC fccType;
  FOURCC fccComp;
  DWORD dwVersion;
  DWORD dwFlags;  // channel type
  DWORD dwError;  // the driver's reason when the open fails
  LPVOID pV1Reserved;
  LPVOID pV2Reserved;
  DWORD dnDevNode;
};
using LPVIDEO_OPEN_PARMS = VIDEO_OPEN_PARMS*;
// Six DWORDs fill the first 24 bytes, so the pointers need no padding before them; 4 bytes after
// dnDevNode round the size up to 48.
static_assert(sizeof(VIDEO_OPEN_PARMS) == 48 && offsetof(VIDEO_OPEN_PARMS, pV1Reserved) == 24,
              "VIDEO_OPEN_PARMS has its 64-bit layout");

// Lives only for the length of the DVM_STREAM_INIT call, so the driver has to save the callback
// and its instance value before returning.
struct VIDEO_STREAM_INIT_PARMS {
  DWORD dwMicroSecPerFrame;
  DWORD_PTR dwCallback;
  DWORD_PTR dwCallbackInst;
  DWORD dwFlags;  // CALLBACK_ kind in the high word
  // The host's own channel handle as an integer.
  DWORD_PTR hVideo;
};
using LPVIDEO_STREAM_INIT_PARMS = VIDEO_STREAM_INIT_PARMS*;
static_assert(sizeof(VIDEO_STREAM_INIT_PARMS) == 40, "VIDEO_STREAM_INIT_PARMS has its 64-bit layout");

// lpText points straight at the buffer of the videoGetErrorText caller and dwLength is its full
// size, so the terminating zero must fit within it.
struct VIDEO_GETERRORTEXT_PARMS {
  DWORD dwErrorNumber;
  LPSTR lpText;
  DWORD dwLength;
};
static_assert(sizeof(VIDEO_GETERRORTEXT_PARMS) == 24, "VIDEO_GETERRORTEXT_PARMS has its 64-bit layout");

// Bundles the five arguments of videoConfigure that do not fit into two message parameters; the
// flags travel separately as the first one. What the two data blocks mean depends on the message.
struct VIDEOCONFIGPARMS {
  LPDWORD lpdwReturn;
  LPVOID lpData1;
  DWORD dwSize1;
  LPVOID lpData2;
  DWORD dwSize2;
};
using LPVIDEOCONFIGPARMS = VIDEOCONFIGPARMS*;
static_assert(sizeof(VIDEOCONFIGPARMS) == 40, "VIDEOCONFIGPARMS has its 64-bit layout");

// ---- the capture-driver host ----------------------------------------------------------
struct HVIDEO__;
using HVIDEO = HVIDEO__*;
using LPHVIDEO = HVIDEO*;

// Capture drivers are found like codecs: HKEY_LOCAL_MACHINE
// "Software\Microsoft\Windows NT\CurrentVersion\Drivers32", value "msvideo"
// (device 0) or "msvideo1".."msvideo9" = the absolute path of the driver's .so.
extern "C" {
// Opens one channel (VIDEO_IN, VIDEO_EXTERNALIN, VIDEO_EXTERNALOUT) of the
// driver at `path`; DV_ERR_OK, or the driver's error from the open.
DWORD videoOpenDriver(LPCSTR path, DWORD dwFlags, LPHVIDEO phVideo);
// Looks up the driver for device 0 to 9 and then opens it as videoOpenDriver does.
// DV_ERR_BADDEVICEID means that the number is out of range or no path was found.
DWORD videoOpen(LPHVIDEO phVideo, DWORD dwDevice, DWORD dwFlags);
// The handle is dead only after DV_ERR_OK; on DV_ERR_STILLPLAYING it stays open and the close can
// be tried again.
DWORD videoClose(HVIDEO hVideo);
// Sends any message to the channel; DV_ERR_INVALHANDLE for a handle not open.
DWORD videoMessage(HVIDEO hVideo, UINT msg, DWORD_PTR dwP1, DWORD_PTR dwP2);
DWORD videoGetDriverAPIVersion(HVIDEO hVideo, LPDWORD version);
DWORD videoGetChannelCaps(HVIDEO hVideo, LPCHANNEL_CAPS caps, DWORD size);
DWORD videoConfigure(HVIDEO hVideo, UINT msg, DWORD dwFlags, LPDWORD lpdwReturn, LPVOID lpData1, DWORD dwSize1,
                     LPVOID lpData2, DWORD dwSize2);
DWORD videoDialog(HVIDEO hVideo, HWND parent, DWORD dwFlags);
// The driver's own words for an error it returned (DVM_GETERRORTEXT), as a
// zero-ended text of at most `size` bytes; the driver's result (DV_ERR_PARAM1
// when it has none).
DWORD videoGetErrorText(HVIDEO hVideo, UINT error, LPSTR text, UINT size);
DWORD videoUpdate(HVIDEO hVideo, HWND window, HDC dc);
DWORD videoFrame(HVIDEO hVideo, LPVIDEOHDR hdr);
// The high word of dwFlags says how dwCallback is to be read.
DWORD videoStreamInit(HVIDEO hVideo, DWORD dwMicroSecPerFrame, DWORD_PTR dwCallback, DWORD_PTR dwCallbackInst,
                      DWORD dwFlags);
DWORD videoStreamFini(HVIDEO hVideo);
// When the driver leaves header preparation to the host (DV_ERR_NOTSUPPORTED),
// the host marks the header VHDR_PREPARED itself.
DWORD videoStreamPrepareHeader(HVIDEO hVideo, LPVIDEOHDR hdr, DWORD size);
// Refuses a header that is still queued with DV_ERR_STILLPLAYING.
DWORD videoStreamUnprepareHeader(HVIDEO hVideo, LPVIDEOHDR hdr, DWORD size);
DWORD videoStreamAddBuffer(HVIDEO hVideo, LPVIDEOHDR hdr, DWORD size);
DWORD videoStreamStart(HVIDEO hVideo);
DWORD videoStreamStop(HVIDEO hVideo);
DWORD videoStreamReset(HVIDEO hVideo);
DWORD videoStreamGetError(HVIDEO hVideo, LPDWORD error, LPDWORD framesSkipped);
DWORD videoStreamGetPosition(HVIDEO hVideo, LPMMTIME time, DWORD size);
}
