// Result codes and small records shared by the multimedia calls.
#pragma once

#include "platform/win/types.h"

using MMRESULT = UINT;
using MMVERSION = UINT;

// Zero is success, so a caller can test an MMRESULT against it whichever family the code comes
// from. The codes here stay below 256, where mmio.h starts its MMIOERR_ values, so one MMRESULT
// from an mmio call can carry either kind without overlap.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// Time formats of MMTIME.
inline constexpr UINT TIME_MS = 0x0001;
// Some of these bits have the same values as timer flags in timer.h: 0x0010 is also
// TIME_CALLBACK_EVENT_SET and 0x0020 also TIME_CALLBACK_EVENT_PULSE. They belong in wType, not in
// the flags of timeSetEvent.
inline constexpr UINT TIME_SAMPLES = 0x0002;
inline constexpr UINT TIME_BYTES = 0x0004;
inline constexpr UINT TIME_SMPTE = 0x0008;
inline constexpr UINT TIME_MIDI = 0x0010;
inline constexpr UINT TIME_TICKS = 0x0020;

// wType says which union member holds the value: timeGetSystemTime stores TIME_MS there and then
// fills u.ms.
struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
    DWORD ticks;
    // Six byte fields and two of padding make 8 bytes, the largest union member, so the record is
    // 4 + 8 = 12 bytes.
    struct {
      BYTE hour, min, sec, frame, fps, dummy;
      BYTE pad[2];
    } smpte;
    struct {
      DWORD songptrpos;
    } midi;
  } u;
};
using LPMMTIME = MMTIME*;
// timeGetSystemTime compares the caller's size with this one and answers TIMERR_STRUCT when it is
// smaller.
static_assert(sizeof(MMTIME) == 12, "MMTIME is 12 bytes");

// Driver messages every installable driver receives (the DRV_ family).
inline constexpr UINT DRV_LOAD = 0x0001;
inline constexpr UINT DRV_ENABLE = 0x0002;
inline constexpr UINT DRV_OPEN = 0x0003;
inline constexpr UINT DRV_CLOSE = 0x0004;
inline constexpr UINT DRV_DISABLE = 0x0005;
inline constexpr UINT DRV_FREE = 0x0006;
inline constexpr UINT DRV_CONFIGURE = 0x0007;
inline constexpr UINT DRV_QUERYCONFIGURE = 0x0008;
inline constexpr UINT DRV_INSTALL = 0x0009;
inline constexpr UINT DRV_REMOVE = 0x000A;
inline constexpr UINT DRV_EXITSESSION = 0x000B;
inline constexpr UINT DRV_POWER = 0x000F;
inline constexpr UINT DRV_RESERVED = 0x0800;
inline constexpr UINT DRV_USER = 0x4000;

// Answers to DRV_CONFIGURE / DRV_INSTALL.
inline constexpr LRESULT DRVCNF_CANCEL = 0x0000;
inline constexpr LRESULT DRVCNF_OK = 0x0001;
inline constexpr LRESULT DRVCNF_RESTART = 0x0002;

// Driver callback messages (capture and other installable drivers).
inline constexpr UINT MM_DRVM_OPEN = 0x3D0;
inline constexpr UINT MM_DRVM_CLOSE = 0x3D1;
inline constexpr UINT MM_DRVM_DATA = 0x3D2;
inline constexpr UINT MM_DRVM_ERROR = 0x3D3;
