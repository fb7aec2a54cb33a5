// Multimedia timers and the millisecond clock. Timer callbacks run on one
// timer thread shared by all timers of the process, in the order they fall due.
#pragma once

#include "platform/mm/mmsystem.h"

using LPTIMECALLBACK = void (*)(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
inline constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;
inline constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x0020;
inline constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr MMRESULT TIMERR_STRUCT = 129;

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

extern "C" {
// Starts a timer; returns its id (never 0), or 0 when delay is 0 or the
// callback is missing. With TIME_CALLBACK_EVENT_SET/PULSE the callback
// argument is an event handle that is set (or pulsed) instead of a call.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Stops a timer. When it returns, the timer's callback is not running and
// will not run again, unless it is called from that callback itself.
MMRESULT timeKillEvent(UINT timerId);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
// Milliseconds since an arbitrary start, 32-bit (wraps after 49.7 days).
DWORD timeGetTime();
MMRESULT timeGetSystemTime(LPMMTIME time, UINT size);
}
