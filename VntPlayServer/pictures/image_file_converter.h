// Our image-file converter: the COM object the picture classes read files
// other than ".422" through. It reads Windows bitmaps (24 and 32 bits,
// uncompressed, either row order) and uncompressed Targa files (24 and 32
// bits, either origin) and delivers 32-bit pixels, rows bottom-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"

namespace vnt::pictures {

inline constexpr char kConverterFilter[] =
    "All images (*.bmp;*.tga)|*.bmp;*.tga|Windows bitmap files (*.bmp)|*.bmp|TARGA files (*.tga)|*.tga|";

// A decoded picture: blue, green, red, alpha; rows bottom-up.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes a whole file's bytes; `index` 0 chooses by the name's extension,
// 1 by the content, 2 BMP, 3 Targa. S_OK, or E_FAIL for what it cannot read.
HRESULT DecodePictureFile(const std::vector<std::uint8_t>& bytes, const std::string& name, LONG index,
                          DecodedPicture& out);

HRESULT CreateImageFileConverter(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace vnt::pictures
