// The values of a control of mixer device 0 (the board's mixer in tests that
// load its emulator): channels x items words read or written. Test programs
// that include this link the platform's mm library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/mm/mixer.h"

namespace vantor::testing {

inline std::vector<LONG> MixerValues(DWORD id, DWORD channels, DWORD items = 0) {
  std::vector<LONG> v(channels * std::max<DWORD>(1, items), -7);
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = id;
  d.cChannels = channels;
  d.cMultipleItems = items;
  d.cbDetails = sizeof(LONG);
  d.paDetails = v.data();
  EXPECT_EQ(mixerGetControlDetailsA(nullptr, &d, MIXER_GETCONTROLDETAILSF_VALUE), 0u) << "control " << id;
  return v;
}

// One value per channel, or (items > 0) one per item of a list control.
inline void SetMixerValues(DWORD id, std::vector<LONG> values, DWORD items = 0) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = id;
  d.cChannels = items ? 1 : static_cast<DWORD>(values.size());
  d.cMultipleItems = items;
  d.cbDetails = sizeof(LONG);
  d.paDetails = values.data();
  ASSERT_EQ(mixerSetControlDetails(nullptr, &d, MIXER_SETCONTROLDETAILSF_VALUE), 0u) << "control " << id;
}

}  // namespace vantor::testing
