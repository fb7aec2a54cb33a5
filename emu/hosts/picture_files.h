// 32-bit pictures for the emulated editor: BMP (BI_RGB or BI_BITFIELDS with
// the blue-green-red-alpha masks, either row order) and Targa (uncompressed or
// run-length, either origin). In memory a picture is blue, green, red, alpha
// bytes, top row first, with no gap between rows.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vantor::emu {

struct Picture {
  LONG width = 0, height = 0;
  std::vector<BYTE> pixels;  // width * height * 4
};

// Pictures larger than this either way are refused: the effect's counts are 16-bit.
inline constexpr LONG kMaxPictureSide = 32767;

// False with a reason for anything but a whole 32-bit picture.
bool DecodeBmp(const std::vector<BYTE>& file, Picture& picture, std::string& error);
bool DecodeTarga(const std::vector<BYTE>& file, Picture& picture, std::string& error);
// BMP: 40-byte header, BI_RGB, bottom-up. Targa: uncompressed, top-left origin, 8 alpha bits.
std::vector<BYTE> EncodeBmp(const Picture& picture);
std::vector<BYTE> EncodeTarga(const Picture& picture);

// A BMP starts with "BM"; anything else is read as Targa.
bool ReadPicture(const std::string& path, Picture& picture, std::string& error);
// The format follows the extension: ".bmp" or ".tga" (any case). The file is
// written to a temporary name and renamed.
bool WritePicture(const std::string& path, const Picture& picture, std::string& error);

}  // namespace vantor::emu
