// The numbers behind a panel column: a mixer volume shown in percent or in
// decibels, the balance of a stereo line, and the channel values a slider or
// spin position writes back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mm/mixer.h"

namespace vantor::mixer {

// Decibels of v on the range min..max (v is not reduced by min); limit is the
// lower end of the scale.
int ToDecibels(DWORD v, DWORD min, DWORD max, int limit);
// The value that d decibels stand for.
int FromDecibels(int d, DWORD min, DWORD max, int limit);

// Percent shown for v; one channel divides unsigned, two signed. A range of
// zero shows 0.
int PercentOf(DWORD v, DWORD range, bool stereo);
// The value a percent slider position writes (0 is the top, the loud end).
DWORD PercentSliderValue(DWORD range, int position);

// Balance from -100 (left only) to 100 (right only) when a column is set up.
int SetupBalance(DWORD left, DWORD right, DWORD min);
// Balance when the mixer reports a change: false when the balance controls
// keep their positions (a channel at its minimum).
bool NotifiedBalance(DWORD left, DWORD right, DWORD min, int& balance);

// The channel values for a volume u with balance b and dead zone z; a stereo
// line lowers the channel away from the balance. Empty for other channel counts.
std::vector<DWORD> VolumeValues(DWORD u, DWORD channels, int balance, int deadZone, bool decibels);

}  // namespace vantor::mixer
