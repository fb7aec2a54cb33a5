// The picture readers of the image-file converter, one per file format. Each
// takes a whole file's bytes and delivers 32-bit pixels (blue, green, red,
// alpha; rows bottom-up), alpha 255 where the file has none. On failure they
// return E_FAIL and say why in words (for the operator's notice).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vnt::pictures {

// A decoded picture: blue, green, red, alpha; rows bottom-up.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Windows bitmaps: core, info, v2-v5 headers; 1, 4, 8 bits with a palette
// (RLE4, RLE8), 16 and 32 bits (masks, alpha mask), 24 bits; either row order.
HRESULT DecodeBmp(const std::vector<std::uint8_t>& file, DecodedPicture& out, std::string& why);
// Targa: colour-mapped, true-colour and grey, plain or run-length coded;
// 8, 15, 16, 24 and 32 bits; any origin.
HRESULT DecodeTarga(const std::vector<std::uint8_t>& file, DecodedPicture& out, std::string& why);
// JPEG (libjpeg-turbo) and PNG (libpng).
HRESULT DecodeJpeg(const std::vector<std::uint8_t>& file, DecodedPicture& out, std::string& why);
HRESULT DecodePng(const std::vector<std::uint8_t>& file, DecodedPicture& out, std::string& why);

// The largest picture the converter delivers: 64 megapixels, far past any
// picture the board shows, and bounded because a run-length file of a few
// bytes can claim a picture of any size (the interfaces' LONG byte counts
// would allow 512 megapixels, seconds of work for nothing).
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 26;
// The limit in force (kMaxPicturePixels unless lowered: a fuzzing run lowers
// it, since it would otherwise spend its time filling honest large pictures).
std::uint64_t MaxPicturePixels();
void SetMaxPicturePixels(std::uint64_t pixels);
bool PictureSizeOk(std::int64_t width, std::int64_t height);
// Sets out's size and pixel buffer (zeroed); false when too large.
bool AllocatePicture(std::int64_t width, std::int64_t height, DecodedPicture& out);

}  // namespace vnt::pictures
