// The compressed format the codec proposes: 252 bytes made of a bitmap
// header, a media-type record and an MPEG-2 video format block, so that both
// this codec's and other vendors' readers of the stream take it.
#pragma once

#include <cstdint>

#include "codecs/MPEG2/bitmap_header.h"

namespace kvif {

inline constexpr int kFormatHeaderSize = 252;

// Fills all 252 bytes for frames of the input format under the FourCC.
void BuildMPEG2FormatHeader(std::uint8_t* out, const BITMAPINFOHEADER& input, DWORD fourcc);

}  // namespace kvif
