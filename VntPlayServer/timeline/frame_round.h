// Times in seconds to whole frames or samples. A time may be anything a
// client or a file says (a huge stream time scale, an undefined value): the
// count saturates at what a LONG holds, and an undefined time counts as 0.
#pragma once

#include <limits>

#include "platform/win/types.h"

namespace vnt::timeline {

inline LONG RoundSaturated(double x) {
  const double r = x + 0.5;
  if (!(r == r)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  if (r <= static_cast<double>(std::numeric_limits<LONG>::min())) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(r);
}

}  // namespace vnt::timeline
