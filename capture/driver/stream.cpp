// Capture streaming and single frames.
#include "capture/driver/stream.h"

#include <algorithm>
#include <mutex>

#include "capture/driver/config.h"
#include "capture/driver/overlay.h"
#include "capture/grab/grab_library.h"
#include "platform/mm/driver_callback.h"
#include "platform/mm/timer.h"
#include "platform/win/sync.h"

namespace vantor::capture {

using namespace vantor::grab;

// Delivers the board's shots to the client, as a timed stream or one at a time. The client opens
// the stream, queues prepared headers and starts it; a timer tick then takes ready shots, copies
// those due at the client's rate into the oldest header and reports them through the callback.
// Client calls and the timer thread share the header queue, so a lock guards it. InStreamClose
// refuses while headers wait, and InStreamReset hands them back.
VIDEO_STREAM_INIT_PARMS CaptureStreamParms = {};
std::atomic<bool> fVideoOpen{false}, gfVideoInStarted{false};
std::atomic<LONG> start_shot{0}, last_shot{0}, his_shot{0};
// Both are microseconds per frame: shots_rate is the board's interval, shots_true_rate the one the
// client asked for.
DWORD shots_rate = 40000, shots_true_rate = 40000;
std::atomic<DWORD> dwFramesSkipped{0};

namespace {

std::mutex myDrvCritSec;
// Headers are linked through dwReserved[0], oldest first, with 0 at the end.
LPVIDEOHDR lpVHdrFirst = nullptr, lpVHdrLast = nullptr;

// Enter and leave the header queue's lock; Critical holds it for a scope.
void IncCritical() { myDrvCritSec.lock(); }
void DecCritical() { myDrvCritSec.unlock(); }
struct Critical {
  Critical() { IncCritical(); }
  ~Critical() { DecCritical(); }
  Critical(const Critical&) = delete;
  Critical& operator=(const Critical&) = delete;
};
UINT gwTimerId = 0;

constexpr DWORD kSingleFrameWaitMs = 250;

void videoCallback(UINT msg, DWORD_PTR parameter) {
  const VIDEO_STREAM_INIT_PARMS& p = CaptureStreamParms;
  if (!p.dwCallback) return;
  // The open flags carry the callback type in the high word, where DriverCallback wants it low:
  // CALLBACK_FUNCTION, 0x00030000, becomes 3.
  DriverCallback(p.dwCallback, HIWORD(p.dwFlags), reinterpret_cast<HDRVR>(p.hVideo), msg, p.dwCallbackInst, parameter,
                 0);
}

// Milliseconds of shots since the stream started, in the board's frame rate.
DWORD ShotTime(LONG shot) {
  // With start_shot 100, shot 150 at 25 a second gives 50000 / 25 = 2000 ms. The unsigned
  // difference survives wrapping of either product, as long as no more than 4294967 shots lie
  // between them.
  const DWORD ticks = static_cast<DWORD>(shot) * 1000u - static_cast<DWORD>(start_shot.load()) * 1000u;
  return ticks / (gfEurope ? 25u : 30u);
}

void MyTimeProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { InStreamISR(); }

void EmptyQueue() {
  Critical lk;
  lpVHdrFirst = lpVHdrLast = nullptr;
}

}  // namespace

bool FlipWanted() { return gwDestFormat == GRAB_UYVY ? gwUYVY_VFlip != 0 : false; }

bool HeadersQueued() {
  Critical lk;
  return lpVHdrFirst != nullptr;
}

std::size_t ReadFrameData(void* destination, std::size_t size, bool flipWanted, std::size_t capacity) {
  if (!destination) return 0;
  // A shot may be larger than the image asked for (a JPEG shot): never more
  // than the destination holds.
  if (flipWanted == gfNeed_VFlip) {
    const std::size_t n = std::min(size, capacity);
    return GRAB_ReadData(0, static_cast<LONG>(n), destination) == 0 ? n : 0;
  }
  const std::size_t line = gwWidthBytesDest;
  if (line == 0) return 0;
  const LONG lines = static_cast<LONG>(std::min<std::size_t>(static_cast<std::size_t>(std::max<LONG>(gwHeight, 0)),
                                                             capacity / line));
  if (lines <= 0) return 0;
  // Starts at the last line and steps upward: 240 lines of 640 bytes begin at 239 * 640 = 152960
  // with a step of -640. A capacity of 100000 limits the copy to 156 whole lines, 99840 bytes.
  const LONG first = static_cast<LONG>((static_cast<std::size_t>(gwHeight) - 1) * line);
  if (GRAB_ReadDataExt(first, static_cast<LONG>(line), -static_cast<LONG>(line), lines, destination) != 0) return 0;
  return static_cast<std::size_t>(lines) * line;
}

void QueHeader(LPVIDEOHDR header) {
  header->dwReserved[0] = 0;
  header->dwFlags &= ~VHDR_DONE;
  header->dwFlags |= VHDR_INQUEUE;
  Critical lk;
  if (lpVHdrLast)
    lpVHdrLast->dwReserved[0] = reinterpret_cast<DWORD_PTR>(header);
  else
    lpVHdrFirst = header;
  lpVHdrLast = header;
}

// Clears VHDR_INQUEUE but leaves VHDR_DONE to the caller. The lock is released on return, so a
// client may queue a header from inside its callback without blocking on the non-recursive mutex.
LPVIDEOHDR DeQueHeader() {
  Critical lk;
  LPVIDEOHDR h = lpVHdrFirst;
  if (!h) return nullptr;
  lpVHdrFirst = reinterpret_cast<LPVIDEOHDR>(h->dwReserved[0]);
  if (!lpVHdrFirst) lpVHdrLast = nullptr;
  h->dwReserved[0] = 0;
  h->dwFlags &= ~VHDR_INQUEUE;
  return h;
}

void InStreamISR() {
  if (GRAB_SettingModeCnt.load() != 0 || !gfVideoInStarted) return;
  LONG ready = 0;
  GRAB_Shots_In_Buffer(&ready);
  if (ready <= 0) return;
  Shot_Info info{};
  GRAB_SetCurrFrame(&info);
  if (info.shotNumber == -1) return;
  last_shot = info.shotNumber;
  // The overlay's tick is idle while streaming, so the preview gets its picture here. The buffer
  // is left alone while the last copy still waits to be drawn.
  if (gfOverlayRunning && !fMyMessageInProcess && VFlipBuffer()) {
    ReadFrameData(VFlipBuffer(), info.size, false, VFlipBufferSize());
    fMyMessageInProcess = true;
    PostMessageA(hMyWnd, WM_DRAW_CAPTURE_COPY, 0, 0);
  }
  // Scales the shot number to the client's rate; a shot is delivered only when the result changes.
  // At 40000 against 80000, shots 10, 11 and 12 give 5, 5 and 6, so 11 is passed over. The
  // remainder keeps the product within 32 bits: 39999 * 40000 is 1599960000.
  const DWORD k = ((static_cast<DWORD>(info.shotNumber) % 40000u) * shots_rate) / shots_true_rate;
  if (static_cast<LONG>(k) != his_shot) {
    his_shot = static_cast<LONG>(k);
    if (LPVIDEOHDR h = DeQueHeader()) {
      const std::size_t copied = ReadFrameData(h->lpData, info.size, FlipWanted(), h->dwBufferLength);
      h->dwFlags |= VHDR_DONE | VHDR_KEYFRAME;
      h->dwBytesUsed = static_cast<DWORD>(copied);
      h->dwTimeCaptured = ShotTime(info.shotNumber);
      videoCallback(MM_DRVM_DATA, reinterpret_cast<DWORD_PTR>(h));
    } else {
      const DWORD skipped = ++dwFramesSkipped;
      videoCallback(MM_DRVM_ERROR, skipped);
    }
  }
  GRAB_FreeFrame();
}

DWORD InStreamOpen(const VIDEO_STREAM_INIT_PARMS* parms) {
  if (fVideoOpen) return DV_ERR_NONSPECIFIC;
  if (!parms) return DV_ERR_PARAM1;
  CaptureStreamParms = *parms;
  dwFramesSkipped = 0;
  EmptyQueue();
  fVideoOpen = true;
  videoCallback(MM_DRVM_OPEN, 0);
  shots_rate = gfEurope ? 40000 : 33333;
  // Zero selects the board's own rate; it must not be stored, because the tick divides by this
  // value.
  shots_true_rate = parms->dwMicroSecPerFrame ? parms->dwMicroSecPerFrame : shots_rate;
  GRAB_SetGrabShotsRate(1, 1);
  return DV_ERR_OK;
}

DWORD InStreamClose() {
  if (!fVideoOpen) return DV_ERR_NONSPECIFIC;
  if (HeadersQueued()) return DV_ERR_STILLPLAYING;
  InStreamStop();
  fVideoOpen = false;
  EmptyQueue();
  videoCallback(MM_DRVM_CLOSE, 0);
  return DV_ERR_OK;
}

DWORD InStreamAddBuffer(LPVIDEOHDR header) {
  if (!fVideoOpen || !header) return DV_ERR_NONSPECIFIC;
  if (!(header->dwFlags & VHDR_PREPARED)) return DV_ERR_UNPREPARED;
  // Queueing a header twice would break the links: one that is already last would point to itself.
  if (header->dwFlags & VHDR_INQUEUE) return DV_ERR_NONSPECIFIC;
  if (header->dwBufferLength < biDest.biSizeImage) return DV_ERR_NONSPECIFIC;
  header->dwBytesUsed = 0;
  QueHeader(header);
  return DV_ERR_OK;
}

DWORD InStreamStart() {
  if (!fVideoOpen) return DV_ERR_NONSPECIFIC;
  if (gfVideoInStarted) return DV_ERR_OK;
  if (timeBeginPeriod(10) != TIMERR_NOERROR) return DV_ERR_NONSPECIFIC;
  // The tick does nothing until the start below is complete.
  gwTimerId = timeSetEvent(10, 10, MyTimeProc, 0, TIME_PERIODIC);
  if (!gwTimerId) {
    timeEndPeriod(10);
    return DV_ERR_NONSPECIFIC;
  }
  const LONG now = GRAB_GetShotNumber();
  start_shot = now;
  last_shot = now;
  his_shot = 0;
  GRAB_StartGrab();
  // Set last, this lets the tick work and makes the overlay's tick leave the shots to the stream.
  gfVideoInStarted = true;
  return DV_ERR_OK;
}

DWORD InStreamStop() {
  if (!fVideoOpen) return DV_ERR_NONSPECIFIC;
  if (gfVideoInStarted) {
    // Cleared before the timer is killed, so a tick that starts meanwhile returns at its first
    // test.
    gfVideoInStarted = false;
    timeKillEvent(gwTimerId);
    gwTimerId = 0;
    timeEndPeriod(10);
    GRAB_StopGrab();
  }
  return DV_ERR_OK;
}

// The tick stops first, then each waiting header goes back as done with dwBytesUsed still 0. The
// stream stays open and can be started again.
DWORD InStreamReset() {
  if (!fVideoOpen) return DV_ERR_NONSPECIFIC;
  InStreamStop();
  while (LPVIDEOHDR h = DeQueHeader()) {
    h->dwFlags |= VHDR_DONE;
    videoCallback(MM_DRVM_DATA, reinterpret_cast<DWORD_PTR>(h));
  }
  return DV_ERR_OK;
}

DWORD InStreamError(LPDWORD error, LPDWORD skipped) {
  // Reading and clearing in one step loses no skip that the tick counts at the same moment.
  const DWORD count = dwFramesSkipped.exchange(0);
  if (error) *error = count ? DV_ERR_NO_BUFFERS : DV_ERR_OK;
  if (skipped) *skipped = count;
  return DV_ERR_OK;
}

DWORD InStreamGetPos(LPMMTIME time, DWORD size) {
  if (size != sizeof(MMTIME)) return DV_ERR_NOTSUPPORTED;
  if (!time) return DV_ERR_PARAM1;
  time->wType = TIME_MS;
  time->u.ms = ShotTime(last_shot);
  return DV_ERR_OK;
}

// Polls for a shot for about 250 ms. A running stream is refused because its tick uses the same
// current frame. The time stamp is system time, not time since a stream's start.
DWORD CaptureFrame(LPVIDEOHDR header) {
  if (gfVideoInStarted) return DV_ERR_STILLPLAYING;
  if (!header) return DV_ERR_PARAM1;
  if (header->dwBufferLength < biDest.biSizeImage) return DV_ERR_SIZEFIELD;
  Shot_Info info{};
  const DWORD first = timeGetTime();
  for (;;) {
    GRAB_SetCurrFrame(&info);
    if (info.shotNumber != -1) break;
    if (timeGetTime() - first > kSingleFrameWaitMs) return DV_ERR_NONSPECIFIC;
    Sleep(2);
  }
  const std::size_t copied = ReadFrameData(header->lpData, info.size, FlipWanted(), header->dwBufferLength);
  GRAB_FreeFrame();
  header->dwBytesUsed = static_cast<DWORD>(copied);
  header->dwFlags |= VHDR_KEYFRAME;
  header->dwTimeCaptured = timeGetTime();
  return DV_ERR_OK;
}

// Drops queued headers without marking them done and sends no callback, unlike InStreamReset and
// InStreamClose.
void ResetStream() {
  if (fVideoOpen) {
    InStreamStop();
    fVideoOpen = false;
  }
  EmptyQueue();
  CaptureStreamParms = {};
  start_shot = last_shot = his_shot = 0;
  shots_rate = shots_true_rate = 40000;
  dwFramesSkipped = 0;
}

}  // namespace vantor::capture
