// A small capture driver for the tests: one VIDEO_IN channel that streams
// frames (each filled with its frame number) from a multimedia timer into the
// client's queued buffers, telling the client through DriverCallback.
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/mm/timer.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/codec_host.h"

namespace {

// One is allocated per successful DRV_OPEN, and its address is the id that later messages carry,
// until DRV_CLOSE deletes it.
struct Channel {
  DWORD type;
};

std::mutex gLock;  // queue and stream state
std::deque<VIDEOHDR*> gQueue;
VIDEO_STREAM_INIT_PARMS gStream{};
bool gStreamOpen = false;
UINT gTimer = 0;
// Atomic because Tick reads it without taking gLock.
std::atomic<bool> gCapturing{false};
DWORD gFrame = 0;
DWORD gSkipped = 0;
// Stays at 0 or 1, since a second VIDEO_IN open is undone at once.
int gVideoInOpen = 0;
std::string gLog;

// Takes the callback, its type and its instance from gStream, so DVM_STREAM_INIT must have filled
// that first. The type is the high word of the flags: 0x30000 gives 3, DCB_FUNCTION.
void Notify(UINT msg, DWORD_PTR p1) {
  DriverCallback(gStream.dwCallback, HIWORD(gStream.dwFlags), reinterpret_cast<HDRVR>(gStream.hVideo), msg,
                 gStream.dwCallbackInst, p1, 0);
}

void Tick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  if (!gCapturing.load()) return;
  VIDEOHDR* hdr = nullptr;
  DWORD frame;
  {
    std::lock_guard lock(gLock);
    // The number advances even when no buffer is waiting, so a client sees a gap in frame numbers
    // and times after a skipped frame.
    frame = gFrame++;
    if (!gQueue.empty()) {
      hdr = gQueue.front();
      gQueue.pop_front();
    } else {
      ++gSkipped;
    }
  }
  // Notifying happens outside the lock, because a client that requeues a buffer from its callback
  // enters DVM_STREAM_ADDBUFFER, which takes the non-recursive gLock.
  if (!hdr) {
    Notify(MM_DRVM_ERROR, gSkipped);
    return;
  }
  std::memset(hdr->lpData, static_cast<int>(frame & 0xFF), hdr->dwBufferLength);
  hdr->dwBytesUsed = hdr->dwBufferLength;
  // The time comes from the frame number, not a clock: frame 3 is stamped 120 and filled with
  // bytes of 3, whatever the timer period.
  hdr->dwTimeCaptured = frame * 40;
  // The flags are final before the client hears of the buffer. VHDR_PREPARED survives, so it can
  // be queued again: 6 becomes 0xB.
  hdr->dwFlags = (hdr->dwFlags & ~VHDR_INQUEUE) | VHDR_DONE | VHDR_KEYFRAME;
  Notify(MM_DRVM_DATA, reinterpret_cast<DWORD_PTR>(hdr));
}

DWORD Stop() {
  // The exchange lets only the call that ends capturing kill the timer; stopping again still
  // reports success.
  if (gCapturing.exchange(false)) {
    timeKillEvent(gTimer);
    gTimer = 0;
  }
  return DV_ERR_OK;
}

DWORD StreamMessage(UINT msg, LPARAM p1, LPARAM p2) {
  switch (msg) {
    case DVM_STREAM_INIT: {
      if (gStreamOpen) return DV_ERR_NONSPECIFIC;
      auto* parms = reinterpret_cast<VIDEO_STREAM_INIT_PARMS*>(p1);
      if (!parms || static_cast<DWORD>(p2) < sizeof *parms) return DV_ERR_PARAM1;
      // The parameters are copied before Notify, which reads them from gStream.
      gStream = *parms;
      gStreamOpen = true;
      gSkipped = 0;
      Notify(MM_DRVM_OPEN, 0);
      return DV_ERR_OK;
    }
    case DVM_STREAM_ADDBUFFER: {
      auto* hdr = reinterpret_cast<VIDEOHDR*>(p1);
      if (!gStreamOpen || !hdr) return DV_ERR_NONSPECIFIC;
      if (!(hdr->dwFlags & VHDR_PREPARED)) return DV_ERR_UNPREPARED;
      // Refusing a header already in the queue keeps the same buffer from being filled twice or
      // handed back twice.
      if (hdr->dwFlags & VHDR_INQUEUE) return DV_ERR_NONSPECIFIC;
      // Flags and byte count are set before the push, since Tick may take the header as soon as it
      // is in the queue.
      hdr->dwFlags = (hdr->dwFlags & ~VHDR_DONE) | VHDR_INQUEUE;
      hdr->dwBytesUsed = 0;
      std::lock_guard lock(gLock);
      gQueue.push_back(hdr);
      return DV_ERR_OK;
    }
    case DVM_STREAM_START:
      if (!gStreamOpen) return DV_ERR_NONSPECIFIC;
      // Set before the timer starts, since Tick returns at once while this is false.
      gCapturing = true;
      gTimer = timeSetEvent(5, 1, Tick, 0, TIME_PERIODIC);
      return gTimer ? DV_ERR_OK : DV_ERR_NONSPECIFIC;
    case DVM_STREAM_STOP: return Stop();
    case DVM_STREAM_RESET: {
      // Stopping comes first, then the whole queue is swapped out under the lock and handed back
      // without it, so a callback may queue buffers again. Returned headers still have dwBytesUsed
      // at 0 from queuing, which tells them from filled frames.
      Stop();
      std::deque<VIDEOHDR*> back;
      {
        std::lock_guard lock(gLock);
        back.swap(gQueue);
      }
      for (VIDEOHDR* h : back) {
        h->dwFlags = (h->dwFlags & ~VHDR_INQUEUE) | VHDR_DONE;
        Notify(MM_DRVM_DATA, reinterpret_cast<DWORD_PTR>(h));
      }
      return DV_ERR_OK;
    }
    case DVM_STREAM_GETERROR: {
      auto* err = reinterpret_cast<DWORD*>(p1);
      auto* skipped = reinterpret_cast<DWORD*>(p2);
      std::lock_guard lock(gLock);
      if (err) *err = gSkipped ? DV_ERR_NO_BUFFERS : DV_ERR_OK;
      if (skipped) *skipped = gSkipped;
      // Reading clears the count: after three skips the first call reports DV_ERR_NO_BUFFERS and
      // 3, the next DV_ERR_OK and 0.
      gSkipped = 0;
      return DV_ERR_OK;
    }
    case DVM_STREAM_FINI: {
      if (!gStreamOpen) return DV_ERR_NONSPECIFIC;
      {
        std::lock_guard lock(gLock);
        // The driver won't close the stream while it still holds client buffers; DVM_STREAM_RESET
        // gives them back.
        if (!gQueue.empty()) return DV_ERR_STILLPLAYING;
      }
      Stop();
      gStreamOpen = false;
      Notify(MM_DRVM_CLOSE, 0);
      return DV_ERR_OK;
    }
    default:
      return DV_ERR_NOTSUPPORTED;  // the host prepares headers itself
  }
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

// The pointer leads into gLog itself, so a later append can invalidate it.
EXPORT const char* TestCaptureLog() { return gLog.c_str(); }

EXPORT LRESULT DriverProc(DWORD_PTR id, HDRVR drv, UINT msg, LPARAM p1, LPARAM p2) {
  // Id 1 is what DRV_OPEN returns when it gets no open parameters, so like 0 it stands for no
  // channel and must not be dereferenced.
  auto* ch = (id == 0 || id == 1) ? nullptr : reinterpret_cast<Channel*>(id);
  switch (msg) {
    case DRV_LOAD: gLog += "load "; return 1;
    case DRV_ENABLE: gLog += "enable "; return 1;
    case DRV_DISABLE: gLog += "disable "; return 1;
    case DRV_FREE: gLog += "free "; return 1;
    case DRV_OPEN: {
      auto* open = reinterpret_cast<VIDEO_OPEN_PARMS*>(p2);
      if (!open) return 1;
      open->dwError = DV_ERR_OK;
      const DWORD type = open->dwFlags & 7;
      if (type != VIDEO_IN && type != VIDEO_EXTERNALIN) {
        open->dwError = DV_ERR_ALLOCATED;
        return 0;
      }
      // The first open sees 0 and leaves 1; a second sees 1, raises it to 2 and puts it back
      // before refusing.
      if (type == VIDEO_IN && gVideoInOpen++) {
        --gVideoInOpen;
        open->dwError = DV_ERR_ALLOCATED;
        return 0;
      }
      gLog += "open ";
      return reinterpret_cast<LRESULT>(new Channel{type});
    }
    case DRV_CLOSE:
      if (!ch) return 1;
      if (ch->type == VIDEO_IN) {
        if (gStreamOpen) return 0;  // refuse while streaming
        --gVideoInOpen;
      }
      gLog += "close ";
      delete ch;
      return 1;
    // Answered before the channel check, so the version can be asked without an open channel.
    case DVM_GETVIDEOAPIVER:
      if (!p1) return DV_ERR_PARAM1;
      *reinterpret_cast<DWORD*>(p1) = VIDEOAPIVERSION;
      return DV_ERR_OK;
  }
  if (!ch) return DefDriverProc(id, drv, msg, p1, p2);
  if (msg == DVM_GET_CHANNEL_CAPS) {
    auto* caps = reinterpret_cast<CHANNEL_CAPS*>(p1);
    std::memset(caps, 0, sizeof *caps);
    caps->dwSrcRectXMod = caps->dwSrcRectWidthMod = 4;
    caps->dwSrcRectYMod = caps->dwSrcRectHeightMod = 2;
    return DV_ERR_OK;
  }
  if (msg >= DVM_STREAM_MSG_START && msg <= DVM_STREAM_MSG_END) {
    // An external channel can be opened but never reaches the stream state, which belongs to the
    // single VIDEO_IN channel.
    if (ch->type != VIDEO_IN) return DV_ERR_NOTSUPPORTED;
    return StreamMessage(msg, p1, p2);
  }
  return DV_ERR_NOTSUPPORTED;
}

// Marks the module as a capture driver for vantor-register.
EXPORT int VantorCaptureDriver() { return 1; }
