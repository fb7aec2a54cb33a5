// Our image-file converter: the COM object the picture classes read files
// other than ".422" through. It reads the pictures users have (BMP, Targa,
// JPEG, PNG; see picture_decoders.h) and delivers 32-bit pixels, rows
// bottom-up, with alpha where the file has it. A file it cannot read fails
// with error info that says why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/pictures/picture_decoders.h"

namespace vnt::pictures {

inline constexpr char kConverterFilter[] =
    "All images (*.bmp;*.dib;*.tga;*.jpg;*.jpeg;*.png)|*.bmp;*.dib;*.tga;*.jpg;*.jpeg;*.png|"
    "Windows bitmap files (*.bmp;*.dib)|*.bmp;*.dib|TARGA files (*.tga)|*.tga|"
    "JPEG files (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG files (*.png)|*.png|";

// Decodes a whole file's bytes; `index` 0 chooses by the name's extension
// (by the content for any other), 1 by the content, 2 BMP, 3 Targa, 4 JPEG,
// 5 PNG. S_OK, or E_FAIL with `why` for what it cannot read.
HRESULT DecodePictureFile(const std::vector<std::uint8_t>& bytes, const std::string& name, LONG index,
                          DecodedPicture& out, std::string& why);
inline HRESULT DecodePictureFile(const std::vector<std::uint8_t>& bytes, const std::string& name, LONG index,
                                 DecodedPicture& out) {
  std::string why;
  return DecodePictureFile(bytes, name, index, out, why);
}

HRESULT CreateImageFileConverter(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace vnt::pictures
