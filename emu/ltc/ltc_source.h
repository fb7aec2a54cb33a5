// The emulated LTC server's time source, driven by tests: by default it reads
// the machine's local time as 25-frame timecode; a test can instead give it a
// fixed reading (with its tick stamp) or take the signal away.
#pragma once

#include <cstdint>

#define VNTLTC_TEST_API __attribute__((visibility("default")))

namespace vantor::emu::ltc {

struct Reading {
  std::int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  std::uint32_t stamp = 0;  // 0: no valid timecode
};

VNTLTC_TEST_API void UseLocalClock();
VNTLTC_TEST_API void SetReading(const Reading& reading);
VNTLTC_TEST_API void SetNoSignal();
// What the server was last told: the device it reads on (-1 stopped) and the level.
VNTLTC_TEST_API std::int32_t Device();
VNTLTC_TEST_API std::int32_t Level();

}  // namespace vantor::emu::ltc
