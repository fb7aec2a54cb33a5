// Picture files (BMP, Targa: what the converter reads) given to the image-file converter's
// decoder, chosen by content as the converter does for an unknown name.
// Seeds are ffmpeg's files of a small test picture.
#include <cstdint>
#include <vector>

#include "VntPlayServer/pictures/image_file_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  vnt::pictures::DecodedPicture picture;
  for (LONG index : {1, 2, 3}) vnt::pictures::DecodePictureFile(bytes, "input", index, picture);
  return 0;
}
