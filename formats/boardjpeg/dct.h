// The board's integer 8x8 transforms (9-bit fixed-point constants): columns
// first, then rows, in place on a block in natural order.
#pragma once

namespace vnt::boardjpeg {

// Samples (already less 128) to coefficients.
void ForwardDct(int block[64]);
// Dequantised coefficients to samples (still less 128).
void InverseDct(int block[64]);

}  // namespace vnt::boardjpeg
