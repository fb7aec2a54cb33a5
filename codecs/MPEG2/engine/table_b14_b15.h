// DCT coefficient codes (dct_coef_next) of Table B-14 (intra_vlc_format 0) and
// Table B-15 (intra_vlc_format 1). Each entry lacks its trailing sign bit; the
// end-of-block and escape codes are listed apart.
#pragma once

#include <cstddef>

#include "codecs/MPEG2/engine/vlc_code.h"

namespace kvif {

inline constexpr std::size_t kRunLevelCodeCount = 111;
extern const RunLevelCode kTableB14[kRunLevelCodeCount];
extern const RunLevelCode kTableB15[kRunLevelCodeCount];

// End of block: "10" in Table B-14, "0110" in Table B-15. Escape: "000001" in both.
inline constexpr SizeCode kEobB14{0b10, 2};
inline constexpr SizeCode kEobB15{0b0110, 4};
inline constexpr SizeCode kEscape{0b000001, 6};

// Largest level with its own code, per run (0 for runs 32 to 63); both tables
// code the same (run, level) pairs.
int MaxCodedLevel(int run);

}  // namespace kvif
