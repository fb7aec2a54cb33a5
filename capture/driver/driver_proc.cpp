// vntdgrab.so's exports: DriverProc, and the mark by which the registration
// tool knows a capture driver.
#include "capture/driver/channels.h"

#define VNTDGRAB_EXPORT extern "C" __attribute__((visibility("default")))

VNTDGRAB_EXPORT LRESULT DriverProc(DWORD_PTR id, HDRVR driver, UINT msg, LPARAM p1, LPARAM p2) {
  try {
    return vantor::capture::DriverMessage(id, driver, msg, p1, p2);
  } catch (...) {
    // Nothing thrown inside reaches the client.
    return msg == DRV_OPEN ? 0 : DV_ERR_NONSPECIFIC;
  }
}

VNTDGRAB_EXPORT int VantorCaptureDriver() { return 1; }
