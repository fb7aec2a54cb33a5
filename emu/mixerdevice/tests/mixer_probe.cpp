// A second program on the machine: prints the number of mixer devices, and
// with "<control> <value>" sets that control of device 0 (one channel for all).
#include <cstdio>
#include <cstdlib>

#include "platform/mm/mixer.h"

int main(int argc, char** argv) {
  std::printf("devices %u\n", mixerGetNumDevs());
  if (argc < 3) return 0;
  MIXERCONTROLDETAILS_UNSIGNED value{static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0))};
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 0));
  d.cChannels = 1;
  d.cbDetails = sizeof value;
  d.paDetails = &value;
  const MMRESULT r = mixerSetControlDetails(nullptr, &d, MIXER_OBJECTF_MIXER | MIXER_SETCONTROLDETAILSF_VALUE);
  std::printf("set %u\n", r);
  return r == MMSYSERR_NOERROR ? 0 : 1;
}
