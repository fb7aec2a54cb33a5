// The driver's front: driver messages, the three channels a capture client
// opens, and the dispatch of channel messages to capture, overlay,
// configuration and the settings dialogs.
#pragma once

#include "platform/vfw/capture.h"

namespace vantor::capture {

// One open channel; its address is the driver identifier of later messages.
struct CHANNEL {
  FOURCC fccType;  // 'vcap'
  DWORD dwOpenType;
  DWORD dwOpenFlags;
  DWORD dwReserved[2];
};

extern WORD gwCaptureUsage, gwDisplayUsage, gwVideoInUsage, gwDriverUsage;
extern bool fDeviceInitialized;
extern HINSTANCE ghModule;

// Everything DriverProc answers.
LRESULT DriverMessage(DWORD_PTR id, HDRVR driver, UINT msg, LPARAM p1, LPARAM p2);

CHANNEL* VideoOpen(VIDEO_OPEN_PARMS* parms);
DWORD VideoClose(CHANNEL* channel);
DWORD VideoProcessMessage(CHANNEL* channel, UINT msg, LPARAM p1, LPARAM p2);

// Every process-wide value of the driver back to its value at load (tests).
void ResetDriverState();

}  // namespace vantor::capture
