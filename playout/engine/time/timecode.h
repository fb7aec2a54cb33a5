// The four-byte timecode value and its conversions: byte 0 frames (or
// hundredths), byte 1 seconds, byte 2 minutes, byte 3 hours in bits 0..6 with
// bit 7 marking a negative value. 0x80000000 is "no time".
#pragma once

#include <cstdint>

using Timecode = std::uint32_t;
inline constexpr Timecode NoTime = 0x80000000u;

constexpr Timecode MakeTimecode(unsigned hours, unsigned minutes, unsigned seconds, unsigned frames,
                                bool negative = false) {
  return (frames & 255u) | (seconds & 255u) << 8 | (minutes & 255u) << 16 | ((hours & 127u) | (negative ? 128u : 0u))
                                                                                  << 24;
}
constexpr unsigned TimecodeFrames(Timecode t) { return t & 255u; }
constexpr unsigned TimecodeSeconds(Timecode t) { return (t >> 8) & 255u; }
constexpr unsigned TimecodeMinutes(Timecode t) { return (t >> 16) & 255u; }
constexpr unsigned TimecodeHours(Timecode t) { return (t >> 24) & 127u; }
constexpr bool TimecodeNegative(Timecode t) { return (t >> 31) != 0; }

// Frames of a timecode at a rate above 0; NoTime gives NoTime (as a count).
std::int32_t TimecodeToFrames(Timecode timecode, std::int32_t rate);
// A frame count at a rate above 0; the count 0x80000000 gives NoTime.
Timecode FramesToTimecode(std::int32_t frames, std::int32_t rate);
// Milliseconds; rate 0 is 30-frame drop-frame timecode (29.97 frames/s).
std::int32_t TimecodeToMs(Timecode timecode, std::int32_t rate);
