// Picture files (BMP, Targa: what the converter reads) given to the image-file converter's
// decoder, chosen by content as the converter does for an unknown name.
// Seeds are ffmpeg's files of a small test picture.
#include <cstdint>
#include <vector>

#include "VntPlayServer/pictures/image_file_converter.h"
#include "VntPlayServer/pictures/picture_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A few run-length bytes may honestly describe a picture of tens of
  // megapixels; filling those only costs time, so the run keeps pictures to
  // 1 megapixel and spends it on the readers' paths instead.
  static const bool limited = (vnt::pictures::SetMaxPicturePixels(std::uint64_t{1} << 20), true);
  (void)limited;
  const std::vector<std::uint8_t> bytes(data, data + size);
  vnt::pictures::DecodedPicture picture;
  for (LONG index : {1, 2, 3}) vnt::pictures::DecodePictureFile(bytes, "input", index, picture);
  return 0;
}
