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

// Plain quantiser, DC untouched: |QF| = 32 |F| / (2 scale W[j]) rounded with
// a dead zone (kQuantiserBiasEighths / 8 of a step). w: W in raster order.
void QuantisePlain(std::int16_t* block, int scale, const std::uint8_t* w);

// Dequantiser with saturation to [-2048, 2047] and mismatch control; the DC
// (already scaled to the intra DC precision) is kept. w: W in raster order.
void DequantisePlain(std::int16_t* block, int scale, const std::uint16_t* w);

// Multiplier tables of the SIMD (de)quantisers for a quantiser scale.
// Compression: m[j] = ((S x R[j]) >> 16) x 8 with S = 32768 / scale (32767 at
// the DC and for scale 1), R the reciprocal weights.
void BuildQuantiserMultipliers(std::uint16_t* m, const std::uint16_t* reciprocal, int scale);
// Decompression: m[j] = scale x W[j], m[0] = 16.
void BuildDequantiserMultipliers(std::uint16_t* m, const std::uint16_t* w, int scale);

// The quantisers' rounding offset, in eighths of a step: below a half, so small
// levels fall to zero where they cost more bits than they buy.
inline constexpr int kQuantiserBiasEighths = 3;

#if defined(__SSE2__)
void ForwardDctSse2(std::int16_t* block);
void InverseDctSse2(std::int16_t* block);
// SIMD quantiser: level = sign(F8) ((|F8| x m[j] >> 16) + bias) >> 3, the bias
// 4 (a half) at the DC and kQuantiserBiasEighths for the AC levels.
void QuantiseSse2(std::int16_t* block, const std::uint16_t* m);
// SIMD dequantiser: the plain dequantiser's result x 16, from m of
// BuildDequantiserMultipliers.
void DequantiseSse2(std::int16_t* block, const std::uint16_t* m);
#endif

}  // namespace kvif
