// 8 x 8 discrete cosine transforms and the (de)quantisers, in place on one
// block of 64 signed 16-bit values in raster order.
//
// Scales: the plain kernels take and give the standard's scales (samples as
// they are, coefficients with the DC at 8 x the block mean). The SSE2 kernels
// pair with the SIMD pixel converters: the forward transform takes samples x 8
// and gives coefficients x 8; the dequantiser gives coefficients x 16 and the
// inverse transform samples x 32.
#pragma once

#include <cstdint>

namespace kvif {

void ForwardDctPlain(std::int16_t* block);
void InverseDctPlain(std::int16_t* block);

// Plain quantiser, DC untouched: QF = (32 x F) / (2 x scale x W[j]),
// truncating toward zero. w: W in raster order.
void QuantisePlain(std::int16_t* block, int scale, const std::uint8_t* w);

// Dequantiser with saturation to [-2048, 2047] and mismatch control; the DC
// (already scaled to the intra DC precision) is kept. w: W in raster order.
void DequantisePlain(std::int16_t* block, int scale, const std::uint16_t* w);

// 32768 / scale, the SIMD quantisers' companion of the quantiser scale
// (32767 for scale 1, 0 for scale 0).
int QuantiserReciprocal(int scale);

// Multiplier tables of the SIMD (de)quantisers for a quantiser scale.
// Compression: m[j] = ((S x R[j]) >> 16) x 4 with S = QuantiserReciprocal(scale)
// (32767 at the DC), R the reciprocal weights.
void BuildQuantiserMultipliers(std::uint16_t* m, const std::uint16_t* reciprocal, int scale);
// Decompression: m[j] = scale x W[j], m[0] = 16.
void BuildDequantiserMultipliers(std::uint16_t* m, const std::uint16_t* w, int scale);

#if defined(__SSE2__)
void ForwardDctSse2(std::int16_t* block);
void InverseDctSse2(std::int16_t* block);
// SIMD quantiser (the MMX and SSE2 families share it: the same arithmetic,
// 8 values at a time): v = ((F8 x m[j]) >> 16) + 2 on the signed product's
// high half, saturated to 16 bits; QF = v >> 2 (rounding half up).
void QuantiseSse2(std::int16_t* block, const std::uint16_t* m);
// SIMD dequantiser: the plain dequantiser's result x 16, from m of
// BuildDequantiserMultipliers.
void DequantiseSse2(std::int16_t* block, const std::uint16_t* m);
#endif

// ForwardDctSse2, QuantiseSse2 with m1 (m2) and the zigzag or alternate scan
// on two blocks at once, the same results bit for bit (second == first codes
// one block). AVX2 only: callers check the processor (HasWideKernels) first.
void ForwardQuantiseScanAvx2(std::int16_t* first, const std::uint16_t* m1, std::int16_t* second,
                             const std::uint16_t* m2, bool alternate);
// DequantiseSse2 with m1 (m2) followed by InverseDctSse2 on two blocks at once,
// the same results bit for bit (second == first decodes one block). AVX2 only.
void DequantiseInverseDctAvx2(std::int16_t* first, const std::uint16_t* m1, std::int16_t* second,
                              const std::uint16_t* m2);
// True where the processor (as probed, a forced class included) has AVX2, BMI1
// and BMI2: the wide forms (the block step above, the stream writer's block
// coder) then take the place of the SSE2 ones, with the same results.
bool HasWideKernels();

}  // namespace kvif
