/*
 * Converts between raw mixer volumes and what a panel column shows: decibels, percent and balance.
 * Reading goes from channel values to a scale position, writing from a position back to channel
 * values. The functions keep no state, and they deal with zero ranges and silent channels before
 * they divide or take a logarithm.
 */
#include "mixer/model/control_values.h"

#include <algorithm>
#include <cmath>

namespace vantor::mixer {

int ToDecibels(DWORD v, DWORD min, DWORD max, int limit) {
  // Zero has no logarithm, and a value with the top bit set is negative as LONG; both give the
  // scale's lower end.
  if (static_cast<LONG>(v) <= 0) return limit;
  const DWORD range = max - min;
  if (range == 0) return 0;  // a range of one value: v can only be the loud end
  const double x = 20.0 * std::log10(static_cast<double>(v) / static_cast<double>(range));
  if (x < limit) return limit;
  // Taking off a half before truncation rounds negatives to the nearest: half volume, -6.02,
  // becomes -6.52 and then -6.
  return static_cast<int>(x - 0.5);
}

int FromDecibels(int d, DWORD min, DWORD max, int limit) {
  if (d < limit) return static_cast<int>(min);
  if (d >= 0) return static_cast<int>(max);
  // The single-precision twentieth, multiplied in extended precision, as the
  // stored states and the other programs of the machine have it.
  const long double e = static_cast<long double>(d) * static_cast<long double>(0.05f);
  // -6 dB on 0..65535 gives 0.5012 x 65535 + 0.5, truncated to 32845.
  const long double v = std::pow(10.0L, e) * static_cast<long double>(max - min) + min + 0.5L;
  return static_cast<int>(v);
}

int PercentOf(DWORD v, DWORD range, bool stereo) {
  if (range == 0) return 0;
  if (stereo) return static_cast<int>(static_cast<LONG>(v) * 100LL / static_cast<LONG>(range));
  return static_cast<int>(static_cast<DWORD>(v * 100u / range));
}

DWORD PercentSliderValue(DWORD range, int position) {
  return range - static_cast<DWORD>(range * static_cast<DWORD>(position) / 100u);
}

int SetupBalance(DWORD left, DWORD right, DWORD min) {
  const DWORD e = std::max(left, right);
  if ((left <= min && right <= min) || e == 0) return 0;
  return static_cast<int>(std::int64_t{right} * 100 / e - std::int64_t{left} * 100 / e);
}

bool NotifiedBalance(DWORD left, DWORD right, DWORD min, int& balance) {
  if (left <= min || right <= min) return false;
  const std::int64_t e = std::max(left, right);
  // Rounds both shares, where SetupBalance truncates: left 65535 and right 45000 give 69 - 100 =
  // -31 here, but 68 - 100 = -32 there.
  balance = static_cast<int>((e / 2 + std::int64_t{right} * 100) / e - (e / 2 + std::int64_t{left} * 100) / e);
  return true;
}

std::vector<DWORD> VolumeValues(DWORD u, DWORD channels, int b, int z, bool decibels) {
  if (channels == 1) return {u};
  if (channels != 2) return {};
  std::vector<DWORD> out{u, u};
  const std::int64_t s = static_cast<LONG>(u);
  // For volume 999 and balance 25, decibels take off 250 (rounded) and percent 249 (truncated).
  if (b > z) out[0] = static_cast<DWORD>(decibels ? s - (s * b + 50) / 100 : s - s * b / 100);
  if (b < -z) out[1] = static_cast<DWORD>(decibels ? s + (s * b - 50) / 100 : s + s * b / 100);
  return out;
}

}  // namespace vantor::mixer
