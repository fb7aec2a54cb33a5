// SSE2 members of the SIMD output family: the same results as the portable
// members of that family, a whole 16-pixel macroblock row per step.
#pragma once

#include "codecs/MPEG2/convert/converters.h"

namespace kvif::sse2 {

// Null when the build has no SSE2.
OutputKernel OutputKernel422(OutputLayout layout, bool field);

}  // namespace kvif::sse2
