// SSE2 kernels of the SIMD input families: the same samples as the portable
// kernels of each family (the MMX family's x64 luma arithmetic or the x128 of the
// SSE and SSE2 families), eight pixels per operation. Every x86-64 processor has
// SSE2, so all three families run these.
#pragma once

#include "codecs/MPEG2/convert/converters.h"

namespace kvif::sse2 {

// BGR 24/32 kernels; null for other layouts or a build without SSE2.
InputKernel InputKernelBgr(InputLayout layout, bool field, bool mmxArithmetic);
// Packed 4:2:2 kernels (UYVY, YUY2, YVYU) of the SIMD families: samples x 8;
// null for other layouts or a build without SSE2.
InputKernel InputKernelYuv(InputLayout layout, bool field);

}  // namespace kvif::sse2
