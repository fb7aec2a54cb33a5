// dct_dc_size codes for luminance (Table B-12) and chrominance (Table B-13).
#pragma once

#include "codecs/MPEG2/engine/vlc_code.h"

namespace kvif {

extern const SizeCode kDcSizeLuma[12];
extern const SizeCode kDcSizeChroma[12];

}  // namespace kvif
