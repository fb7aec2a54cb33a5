// JPEG and PNG pictures through the libraries users' programs write them with
// (libjpeg-turbo, libpng): the converter is an outside component, not a codec
// of the system.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "picture_decoders.h"

namespace vnt::pictures {

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
  JSAMPROW row;  // here, not in a local, so it survives the longjmp
};

void JpegExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->text);
  std::longjmp(error->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

// The library's part, kept apart from objects with destructors because of its longjmp.
bool ReadJpeg(const std::uint8_t* data, std::size_t size, DecodedPicture& out, std::string& why) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegExit;
  error.manager.output_message = JpegQuiet;
  error.text[0] = 0;
  error.row = nullptr;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(error.row);
    error.row = nullptr;
    why = std::string("JPEG: ") + error.text;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  const std::int64_t w = info.output_width, h = info.output_height;
  if (!AllocatePicture(w, h, out)) {
    jpeg_destroy_decompress(&info);
    why = std::to_string(w) + "x" + std::to_string(h) + " is too large";
    return false;
  }
  error.row = static_cast<JSAMPROW>(std::malloc(static_cast<std::size_t>(w) * info.output_components));
  JSAMPROW row = error.row;
  if (!row) {
    jpeg_destroy_decompress(&info);
    why = "out of memory";
    return false;
  }
  // Adobe's CMYK JPEGs store the inks inverted.
  const bool inverted = cmyk && info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    const std::int64_t line = info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
    std::uint8_t* d = out.pixels.data() + (h - 1 - line) * w * 4;
    for (std::int64_t x = 0; x < w; ++x, d += 4) {
      const std::uint8_t* s = row + x * info.output_components;
      if (cmyk) {
        int c = s[0], m = s[1], y = s[2], k = s[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        d[0] = static_cast<std::uint8_t>(y * k / 255);
        d[1] = static_cast<std::uint8_t>(m * k / 255);
        d[2] = static_cast<std::uint8_t>(c * k / 255);
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      }
      d[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::free(error.row);
  return true;
}

}  // namespace

HRESULT DecodeJpeg(const std::vector<std::uint8_t>& file, DecodedPicture& out, std::string& why) {
  if (file.size() < 3 || file[0] != 0xFF || file[1] != 0xD8) {
    why = "it is not a JPEG file";
    return E_FAIL;
  }
  return ReadJpeg(file.data(), file.size(), out, why) ? S_OK : E_FAIL;
}

HRESULT DecodePng(const std::vector<std::uint8_t>& file, DecodedPicture& out, std::string& why) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    why = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return E_FAIL;
  }
  image.format = PNG_FORMAT_BGRA;  // opaque files get alpha 255
  if (!AllocatePicture(image.width, image.height, out)) {
    why = std::to_string(image.width) + "x" + std::to_string(image.height) + " is too large";
    png_image_free(&image);
    return E_FAIL;
  }
  // A negative stride writes the rows bottom-up, as the converter delivers them.
  const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), stride, nullptr)) {
    why = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace vnt::pictures
