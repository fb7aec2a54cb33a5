// SSE2 members of the SIMD input family (x128 luma arithmetic): the same samples
// as the portable members of the SSE family, eight pixels per operation.
#pragma once

#include "codecs/MPEG2/convert/converters.h"

namespace kvif::sse2 {

// BGR 24/32 kernels; null for other layouts or a build without SSE2.
InputKernel InputKernelBgr(InputLayout layout, bool field);

}  // namespace kvif::sse2
