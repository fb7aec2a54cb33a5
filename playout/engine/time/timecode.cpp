/*
 * Converts packed timecodes to and from signed frame counts, and to milliseconds. The arithmetic
 * runs on the magnitude in 64 bits and the sign goes on last; the no-time value is answered before
 * any of it.
 */
#include "playout/engine/time/timecode.h"

#include <algorithm>

namespace {
constexpr std::int32_t kNoCount = static_cast<std::int32_t>(0x80000000u);
}

std::int32_t TimecodeToFrames(Timecode t, std::int32_t rate) {
  if (t == NoTime) return kNoCount;
  // 64-bit sum: a large rate cannot overflow before the result is cut to 32 bits.
  const std::int64_t seconds = TimecodeHours(t) * 3600LL + TimecodeMinutes(t) * 60LL + TimecodeSeconds(t);
  const std::int64_t frames = seconds * rate + TimecodeFrames(t);
  return static_cast<std::int32_t>(TimecodeNegative(t) ? -frames : frames);
}

Timecode FramesToTimecode(std::int32_t frames, std::int32_t rate) {
  // Turning away rates of 0 and below also keeps the divisions below from dividing by zero.
  if (frames == kNoCount || rate <= 0) return NoTime;
  const bool negative = frames < 0;
  const std::int64_t n = negative ? -static_cast<std::int64_t>(frames) : frames;
  const unsigned f = static_cast<unsigned>(n % rate);
  const unsigned s = static_cast<unsigned>((n / rate) % 60);
  const unsigned m = static_cast<unsigned>((n / rate / 60) % 60);
  const unsigned h = static_cast<unsigned>((n / rate / 3600) % 128);
  return MakeTimecode(h, m, s, f, negative);
}

// Fractions of a millisecond are dropped: frame 1 at rate 30 gives 33. A rate of 0 or less takes
// the drop-frame branches, where frame 29 of a shortened second gives 27 * 1000 / 28 = 964.
std::int32_t TimecodeToMs(Timecode t, std::int32_t rate) {
  if (t == NoTime) return kNoCount;
  const std::int32_t frames = static_cast<std::int32_t>(TimecodeFrames(t));
  std::int64_t part;
  if (rate > 0) {
    part = frames * 1000LL / rate;
  } else if (TimecodeSeconds(t) == 0 && TimecodeMinutes(t) % 10 != 0) {
    // Drop-frame: the first second of such a minute has the 28 frames 2..29.
    part = std::min(std::max(frames - 2, 0), 27) * 1000LL / 28;
  } else {
    part = frames * 1000LL / 30;
  }
  const std::int64_t ms =
      TimecodeHours(t) * 3600000LL + TimecodeMinutes(t) * 60000LL + TimecodeSeconds(t) * 1000LL + part;
  return static_cast<std::int32_t>(TimecodeNegative(t) ? -ms : ms);
}
