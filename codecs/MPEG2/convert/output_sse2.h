// SSE2 kernels of the SIMD output families (the three give the same results):
// the results of the portable SIMD kernels, a whole 16-pixel macroblock row per
// step. Every x86-64 processor has SSE2, so all three families run these.
#pragma once

#include "codecs/MPEG2/convert/converters.h"

namespace kvif::sse2 {

// Null when the build has no SSE2.
OutputKernel OutputKernel422(OutputLayout layout, bool field);

}  // namespace kvif::sse2
