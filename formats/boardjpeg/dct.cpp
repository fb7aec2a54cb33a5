/*
 * Transforms an 8x8 block in place, as eight column passes, eight row passes and a rounding
 * division that removes the gain the passes leave. The order and each intermediate shift are part
 * of the result, because the passes round as they go and the SSE2 kernels must reproduce the same
 * values. The two directions undo each other up to that rounding.
 */
#include "dct.h"

namespace vnt::boardjpeg {

namespace {

// One 8-point forward pass on p[0], p[step], ..., p[7*step]. The column pass
// scales its inputs by 4 and the row pass halves them, so the whole transform
// carries a gain of 8 that the final rounding takes out.
template <bool kColumn>
void ForwardPass(int* p, int step) {
  // All eight inputs are read before anything is stored, since the outputs overwrite the same
  // places.
  const int x0 = p[0], x1 = p[step], x2 = p[2 * step], x3 = p[3 * step];
  const int x4 = p[4 * step], x5 = p[5 * step], x6 = p[6 * step], x7 = p[7 * step];
  int s07, s16, s25, s34, t, u, d0, d3;
  if constexpr (kColumn) {
    s07 = 4 * (x0 + x7);
    s16 = 4 * (x1 + x6);
    s25 = 4 * (x2 + x5);
    s34 = 4 * (x3 + x4);
    t = ((x1 - x6) + (x2 - x5)) * 1448 >> 9;
    u = ((x1 - x6) - (x2 - x5)) * 1448 >> 9;
    d0 = 4 * (x0 - x7);
    d3 = 4 * (x3 - x4);
  } else {
    s07 = (x0 + x7) >> 1;
    s16 = (x1 + x6) >> 1;
    s25 = (x2 + x5) >> 1;
    s34 = (x3 + x4) >> 1;
    // Each difference is floored by its own shift before the two are combined, as in the SSE2
    // form. Halving the sum instead would turn differences of 1 and 1 into 1 rather than 0.
    t = (((x1 - x6) >> 1) + ((x2 - x5) >> 1)) * 362 >> 9;
    u = (((x1 - x6) >> 1) - ((x2 - x5) >> 1)) * 362 >> 9;
    d0 = (x0 - x7) >> 1;
    d3 = (x3 - x4) >> 1;
  }
  p[0] = (s25 + s16 + s34 + s07) * 362 >> 9;
  p[4 * step] = (s34 + s07 - s25 - s16) * 362 >> 9;
  p[2 * step] = ((s07 - s34) * 473 + (s16 - s25) * 196) >> 9;
  p[6 * step] = ((s07 - s34) * 196 - (s16 - s25) * 473) >> 9;
  p[step] = ((d0 + t) * 502 + (d3 + u) * 100) >> 9;
  p[3 * step] = ((d0 - t) * 426 - (d3 - u) * 284) >> 9;
  p[5 * step] = ((d3 - u) * 426 + (d0 - t) * 284) >> 9;
  p[7 * step] = ((d0 + t) * 100 - (d3 + u) * 502) >> 9;
}

// One 8-point inverse pass; the row pass uses the column constants divided by 4.
template <int kDiv>
void InversePass(int* p, int step) {
  const int X0 = p[0], X1 = p[step], X2 = p[2 * step], X3 = p[3 * step];
  const int X4 = p[4 * step], X5 = p[5 * step], X6 = p[6 * step], X7 = p[7 * step];
  // These constants all divide by 4 without remainder, so the row pass loses no precision in them.
  constexpr int c1136 = 1136 / kDiv, c1704 = 1704 / kDiv, c400 = 400 / kDiv, c2008 = 2008 / kDiv;
  constexpr int c784 = 784 / kDiv, c1892 = 1892 / kDiv, c1448 = 1448 / kDiv;
  const int e0 = (X5 * c1136 + X3 * c1704) >> 9;
  const int e1 = (X7 * c400 + X1 * c2008) >> 9;
  const int e2 = (X6 * c784 + X2 * c1892) >> 9;
  const int e3 = (X4 + X0) * c1448 >> 9;
  const int f3 = (X0 - X4) * c1448 >> 9;
  const int f2 = (X2 * c784 - X6 * c1892) >> 9;
  const int f0 = (X5 * c1704 - X3 * c1136) >> 9;
  const int f1 = (X1 * c400 - X7 * c2008) >> 9;
  const int g = (e1 + f1 - e0 - f0) * 362 >> 9;
  const int h = (e1 + f0 - e0 - f1) * 362 >> 9;
  p[0] = e0 + e1 + e2 + e3;
  p[step] = f3 + f2 + g;
  p[2 * step] = f3 + h - f2;
  p[3 * step] = f0 + f1 + e3 - e2;
  p[4 * step] = e3 - e2 - f0 - f1;
  p[5 * step] = f3 - f2 - h;
  p[6 * step] = f3 + f2 - g;
  p[7 * step] = e2 + e3 - e0 - e1;
}

}  // namespace

void ForwardDct(int block[64]) {
  for (int c = 0; c < 8; ++c) ForwardPass<true>(block + c, 8);
  for (int r = 0; r < 8; ++r) ForwardPass<false>(block + 8 * r, 1);
  // Rounds to nearest, halves away from zero: 12 gives 2 and -12 gives -2. A flat block of 10
  // leaves the column pass as 226 and the row pass as 639, so its DC becomes 643 / 8 = 80.
  for (int i = 0; i < 64; ++i) {
    const int v = block[i];
    block[i] = v < 0 ? (v - 4) / 8 : (v + 4) / 8;
  }
}

void InverseDct(int block[64]) {
  for (int c = 0; c < 8; ++c) InversePass<1>(block + c, 8);
  for (int r = 0; r < 8; ++r) InversePass<4>(block + 8 * r, 1);
  // Same rounding, for a gain of 16. A lone DC of 80 becomes 226, then 159, and (159 + 8) / 16
  // restores the flat 10.
  for (int i = 0; i < 64; ++i) {
    const int v = block[i];
    block[i] = v < 0 ? (v - 8) / 16 : (v + 8) / 16;
  }
}

}  // namespace vnt::boardjpeg
