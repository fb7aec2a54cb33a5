// JPEG and PNG pictures through the libraries users' programs write them with
// (libjpeg-turbo, libpng): the converter is an outside component, not a codec
// of the system.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "picture_decoders.h"

namespace vnt::pictures {

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
  char damage[JMSG_LENGTH_MAX];  // the first warning of corrupt data, or empty
  JSAMPROW row;  // here, not in a local, so it survives the longjmp
  bool cut;      // the data ended before the end-of-image mark
};

constexpr const char* kJpegCut = "the JPEG file is cut short";
constexpr const char* kJpegDamaged = "the JPEG picture is damaged: ";

void JpegExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->text);
  std::longjmp(error->jump, 1);
}

// The library only warns when the data ends early or is corrupt, and goes on
// with grey or blurred blocks in place of what is missing: that would go on
// air as the picture. Its other warnings are about metadata.
void JpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* error = reinterpret_cast<JpegError*>(info->err);
  const int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF) {
    error->cut = true;
    return;
  }
  if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR || code == JWRN_TOO_MUCH_DATA || code == JWRN_BOGUS_ICC ||
      error->damage[0])
    return;
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  constexpr char kPrefix[] = "Corrupt JPEG data: ";
  const char* said = std::strncmp(text, kPrefix, sizeof kPrefix - 1) == 0 ? text + sizeof kPrefix - 1 : text;
  std::snprintf(error->damage, sizeof error->damage, "%s", said);
}

// A progressive picture is whole once its scans have brought every
// coefficient of every component to full precision; a file cut between two
// scans (and closed with an end mark) ends without a word from the library.
bool ProgressionComplete(const jpeg_decompress_struct& info) {
  if (!info.progressive_mode || !info.coef_bits) return true;
  for (int c = 0; c < info.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[c][k] != 0) return false;
  return true;
}

// The library's part, kept apart from objects with destructors because of its longjmp.
bool ReadJpeg(const std::uint8_t* data, std::size_t size, DecodedPicture& out, std::string& why) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegExit;
  error.manager.emit_message = JpegMessage;
  error.text[0] = 0;
  error.damage[0] = 0;
  error.row = nullptr;
  error.cut = false;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(error.row);
    error.row = nullptr;
    // A file cut inside its headers ends in whatever the library makes of the missing rest.
    why = error.cut ? kJpegCut : std::string("JPEG: ") + error.text;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  // A progressive file's scans are all read by now.
  const bool complete = ProgressionComplete(info);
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
  if (error.cut) {
    out = DecodedPicture{};
    why = kJpegCut;
    return false;
  }
  if (error.damage[0] || !complete) {
    out = DecodedPicture{};
    why = std::string(kJpegDamaged) +
          (error.damage[0] ? error.damage : "its progressive scans end before the picture is complete");
    return false;
  }
  return true;
}

struct PngSource {
  const std::uint8_t* data;
  std::size_t size, at;
  char text[256];
  png_bytep* rows;  // here, not in a local, so it survives the longjmp
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > source->size - source->at) png_error(png, "the file is cut short");
  std::memcpy(out, source->data + source->at, n);
  source->at += n;
}

void PngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->text, sizeof source->text, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Any PNG as 8-bit BGRA: palettes and small greys expanded, 16 bits cut to
// their high byte, transparency as alpha, no gamma applied (as the file's
// samples stand, which is what other readers show).
bool ReadPng(const std::uint8_t* data, std::size_t size, DecodedPicture& out, std::string& why) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    why = "it is not a PNG file";
    return false;
  }
  PngSource source{data, size, 0, {0}, nullptr};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    why = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(source.rows);
    source.rows = nullptr;
    why = std::string("PNG: ") + source.text;
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  const std::int64_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!PictureSizeOk(w, h)) png_error(png, "the picture is too large");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(w) * 4) png_error(png, "unexpected row size");
  if (!AllocatePicture(w, h, out)) png_error(png, "out of memory");
  source.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<std::size_t>(h)));
  if (!source.rows) png_error(png, "out of memory");
  for (std::int64_t y = 0; y < h; ++y) source.rows[y] = out.pixels.data() + (h - 1 - y) * w * 4;  // bottom-up
  png_read_image(png, source.rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(source.rows);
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
  return ReadPng(file.data(), file.size(), out, why) ? S_OK : E_FAIL;
}

}  // namespace vnt::pictures
