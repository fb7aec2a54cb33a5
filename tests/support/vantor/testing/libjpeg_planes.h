// libjpeg-turbo as an oracle and a benchmark peer: decoding a baseline 4:2:2
// JPEG (luma sampled 2 x 1, one chroma sample per pair) to its raw Y, Cb and Cr
// planes, with no colour conversion or upsampling of its own in between.
// Link JPEG::JPEG beside vantor_test_support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace vantor::testing {

// Planes at their own resolution: y is width x lines, cb and cr width / 2 x lines.
struct Planes422 {
  std::vector<std::uint8_t> y, cb, cr;
};

// Decodes into `p` (resized to the picture; no allocation when it already has
// the size, so a benchmark can call it in its loop). False when the stream is
// not 4:2:2 with a width of whole macroblocks and a height of whole block rows,
// the shapes whose raw rows fit the planes exactly. A damaged stream ends the
// program through libjpeg's default error handler.
inline bool DecodeRaw422(const std::uint8_t* jpeg, std::size_t size, Planes422& p) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  const int width = static_cast<int>(d.image_width), lines = static_cast<int>(d.image_height);
  const bool is422 = d.num_components == 3 && d.comp_info[0].h_samp_factor == 2 &&
                     d.comp_info[0].v_samp_factor == 1 && d.comp_info[1].h_samp_factor == 1 &&
                     d.comp_info[1].v_samp_factor == 1 && d.comp_info[2].h_samp_factor == 1 &&
                     d.comp_info[2].v_samp_factor == 1;
  if (!is422 || width % 16 != 0 || lines % 8 != 0) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  d.raw_data_out = TRUE;
  jpeg_start_decompress(&d);
  p.y.resize(static_cast<std::size_t>(width) * lines);
  p.cb.resize(static_cast<std::size_t>(width / 2) * lines);
  p.cr.resize(static_cast<std::size_t>(width / 2) * lines);
  JSAMPROW rows[3][8];
  JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
  while (d.output_scanline < d.output_height) {
    const std::size_t top = d.output_scanline;
    for (std::size_t r = 0; r < 8; ++r) {
      rows[0][r] = p.y.data() + (top + r) * width;
      rows[1][r] = p.cb.data() + (top + r) * (width / 2);
      rows[2][r] = p.cr.data() + (top + r) * (width / 2);
    }
    jpeg_read_raw_data(&d, planes, 8);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

inline bool DecodeRaw422(const std::vector<std::uint8_t>& jpeg, Planes422& p) {
  return DecodeRaw422(jpeg.data(), jpeg.size(), p);
}

}  // namespace vantor::testing
