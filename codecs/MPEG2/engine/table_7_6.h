// quantiser_scale from quantiser_scale_code (Table 7-6): linear (q_scale_type 0)
// and non-linear (q_scale_type 1), and the default intra quantiser matrix.
#pragma once

#include <cstdint>

namespace kvif {

extern const std::uint8_t kNonLinearQuantiserScale[32];

// quantiser_scale for a code (1 to 31) and q_scale_type; code 0 (forbidden) gives 0.
inline int QuantiserScale(int code, int qScaleType) {
  code &= 31;
  return qScaleType ? kNonLinearQuantiserScale[code] : 2 * code;
}

// The default intra_quantiser_matrix in raster order (entry 8 x v + u).
extern const std::uint8_t kDefaultIntraMatrix[64];

}  // namespace kvif
