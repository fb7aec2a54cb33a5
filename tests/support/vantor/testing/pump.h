// Message pumping for tests of windows on the platform's gui: serve what the
// code under test posted to this thread until nothing is left, however slow
// the machine (the bound only ends a hang).
#pragma once

#include "platform/gui/driver.h"
#include "platform/win/message.h"

namespace vantor::testing {

// Pumps `ms` as before, then on until no posted or sent message waits.
inline void PumpUntilQuiet(DWORD ms = 0) {
  if (ms) vantor::gui::PumpMessages(ms);
  vantor::gui::PumpMessages(60000, [] { return (GetQueueStatus(QS_POSTMESSAGE | QS_SENDMESSAGE) & 0xFFFF) == 0; });
}

}  // namespace vantor::testing
