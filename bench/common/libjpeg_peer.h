// libjpeg-turbo as the peer of our 4:2:2 field coders (kvmj, the board JPEG
// coder): a frame of packed 4:2:2 (UYVY, or the board's Cb Y Cr Y, the same
// byte order) coded as two JPEG fields and decoded back, the way a program
// built on libjpeg-turbo would do it at its best.
//
// - A frame's fields are either interleaved (kvmj: field 1 on the even lines)
//   or stacked (the board: field 1's lines, then field 2's).
// - The compress and decompress objects are made once and their settings
//   (4:2:2 sampling, quality, raw planes in and out, the DCT) made once, as a
//   codec instance keeps them; each field only names its output or input and
//   runs start / raw data / finish.
// - The two fields go into one frame buffer the peer owns, sized for the worst
//   case, handed to jpeg_mem_dest with its room left each time: libjpeg-turbo
//   never allocates, grows or copies an output buffer (given no room, or a size
//   of 0, it would allocate a fresh one every field and leave the caller to
//   free it). Were the room ever too small, libjpeg-turbo's own buffer is
//   freed at once and BufferReused() says so.
// - libjpeg-turbo codes planes and has no packed 4:2:2 form, so the peer
//   splits the frame's lines into the field's planes on encode and packs the
//   planes back on decode with whole-register shuffles (what kvmj does inside
//   its own input and output stages); both are counted in its time.
#pragma once

#include <emmintrin.h>
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bench/common/fine_quality.h"

namespace vantor::bench {

enum class FieldLayout { Interleaved, Stacked };

// A frame's two JPEG fields, wherever they were coded.
struct JpegFields {
  std::array<const std::uint8_t*, 2> data{};
  std::array<std::size_t, 2> size{};
};

class LibjpegFieldPeer {
 public:
  // A frame of width x height (width a multiple of 16, height of 16), coded at
  // libjpeg's quality scale with the Annex K tables.
  LibjpegFieldPeer(int width, int height, int quality, FieldLayout layout = FieldLayout::Interleaved)
      : w_(width), lines_(height / 2), layout_(layout), y_(static_cast<std::size_t>(width) * lines_),
        cb_(y_.size() / 2), cr_(y_.size() / 2), frame_(2 * static_cast<std::size_t>(width) * height * 2 + 65536) {
    c_.err = jpeg_std_error(&cerr_);
    jpeg_create_compress(&c_);
    d_.err = jpeg_std_error(&derr_);
    // Fields padded past their last block (the board's are, to whole 32-bit
    // groups) only warn; the warning would be printed once per object.
    derr_.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&d_);
    c_.image_width = static_cast<JDIMENSION>(w_), c_.image_height = static_cast<JDIMENSION>(lines_);
    c_.input_components = 3, c_.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c_);
    jpeg_set_colorspace(&c_, JCS_YCbCr);
    jpeg_set_quality(&c_, quality, TRUE);
    c_.raw_data_in = TRUE;
    c_.comp_info[0].h_samp_factor = 2, c_.comp_info[0].v_samp_factor = 1;
    for (int i = 1; i < 3; ++i) c_.comp_info[i].h_samp_factor = c_.comp_info[i].v_samp_factor = 1;
    SetDct(JDCT_ISLOW, JDCT_ISLOW);
  }
  ~LibjpegFieldPeer() {
    jpeg_destroy_compress(&c_);
    jpeg_destroy_decompress(&d_);
  }
  LibjpegFieldPeer(const LibjpegFieldPeer&) = delete;
  LibjpegFieldPeer& operator=(const LibjpegFieldPeer&) = delete;

  void SetDct(J_DCT_METHOD encode, J_DCT_METHOD decode) { c_.dct_method = encode, decodeDct_ = decode; }
  // A quality in hundredths in place of the whole one it was made with (fine_quality.h).
  void SetFineQuality(int hundredths) { vantor::bench::SetFineQuality(&c_, hundredths); }

  // A UYVY frame into two JPEG fields in the peer's frame buffer; the bytes
  // of both (0 when the room ran out, which BufferReused() then tells).
  std::size_t Encode(const std::uint8_t* uyvy) {
    std::size_t used = 0;
    for (int f = 0; f < 2; ++f) {
      Split(uyvy, f);
      unsigned char* out = frame_.data() + used;
      unsigned long room = static_cast<unsigned long>(frame_.size() - used);
      jpeg_mem_dest(&c_, &out, &room);
      jpeg_start_compress(&c_, TRUE);
      ForEachBand([&](JSAMPIMAGE planes) { jpeg_write_raw_data(&c_, planes, 8); });
      jpeg_finish_compress(&c_);
      if (out != frame_.data() + used) {  // libjpeg-turbo found memory of its own
        std::free(out);
        reused_ = false;
        return 0;
      }
      field_[f] = used, size_[f] = room;
      used += room;
    }
    return used;
  }
  const std::uint8_t* Field(int f) const { return frame_.data() + field_[f]; }
  std::size_t FieldSize(int f) const { return size_[f]; }
  JpegFields Fields() const { return {{Field(0), Field(1)}, {size_[0], size_[1]}}; }
  bool BufferReused() const { return reused_; }

  // Two JPEG fields into a UYVY frame.
  bool Decode(const std::uint8_t* const field[2], const std::size_t size[2], std::uint8_t* uyvy) {
    for (int f = 0; f < 2; ++f) {
      jpeg_mem_src(&d_, field[f], static_cast<unsigned long>(size[f]));
      if (jpeg_read_header(&d_, TRUE) != JPEG_HEADER_OK || static_cast<int>(d_.image_width) != w_ ||
          static_cast<int>(d_.image_height) != lines_) {
        jpeg_abort_decompress(&d_);
        return false;
      }
      d_.raw_data_out = TRUE;
      d_.out_color_space = JCS_YCbCr;
      d_.dct_method = decodeDct_;
      jpeg_start_decompress(&d_);
      ForEachBand([&](JSAMPIMAGE planes) { jpeg_read_raw_data(&d_, planes, 8); });
      jpeg_finish_decompress(&d_);
      Pack(f, uyvy);
    }
    return true;
  }
  bool Decode(const JpegFields& fields, std::uint8_t* uyvy) { return Decode(fields.data.data(), fields.size.data(), uyvy); }

 private:
  // The field's planes eight lines at a time, as the raw data calls take and give them.
  template <typename Band>
  void ForEachBand(Band&& band) {
    JSAMPROW rows[3][8];
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    for (int line = 0; line < lines_; line += 8) {
      for (int i = 0; i < 8; ++i) {
        rows[0][i] = y_.data() + static_cast<std::size_t>(line + i) * w_;
        rows[1][i] = cb_.data() + static_cast<std::size_t>(line + i) * w_ / 2;
        rows[2][i] = cr_.data() + static_cast<std::size_t>(line + i) * w_ / 2;
      }
      band(planes);
    }
  }

  // Line `line` of field f in the frame.
  std::size_t Row(int f, int line) const {
    const int row = layout_ == FieldLayout::Interleaved ? 2 * line + f : f * lines_ + line;
    return static_cast<std::size_t>(row) * w_ * 2;
  }

  // Field f's UYVY lines into the field's planes.
  void Split(const std::uint8_t* uyvy, int f) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (int line = 0; line < lines_; ++line) {
      const std::uint8_t* row = uyvy + Row(f, line);
      std::uint8_t* y = y_.data() + static_cast<std::size_t>(line) * w_;
      std::uint8_t* cb = cb_.data() + static_cast<std::size_t>(line) * w_ / 2;
      std::uint8_t* cr = cr_.data() + static_cast<std::size_t>(line) * w_ / 2;
      for (int x = 0; x < w_; x += 16) {  // 16 pixels, 32 bytes
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        const __m128i c = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));  // U V U V ...
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), _mm_packus_epi16(_mm_and_si128(c, low), _mm_setzero_si128()));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_setzero_si128()));
      }
    }
  }

  // The field's planes back into field f's lines of a UYVY frame.
  void Pack(int f, std::uint8_t* uyvy) const {
    for (int line = 0; line < lines_; ++line) {
      std::uint8_t* row = uyvy + Row(f, line);
      const std::uint8_t* y = y_.data() + static_cast<std::size_t>(line) * w_;
      const std::uint8_t* cb = cb_.data() + static_cast<std::size_t>(line) * w_ / 2;
      const std::uint8_t* cr = cr_.data() + static_cast<std::size_t>(line) * w_ / 2;
      for (int x = 0; x < w_; x += 16) {
        const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x), _mm_unpacklo_epi8(uv, yy));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x + 16), _mm_unpackhi_epi8(uv, yy));
      }
    }
  }

  int w_, lines_;
  FieldLayout layout_;
  std::vector<std::uint8_t> y_, cb_, cr_, frame_;
  std::size_t field_[2] = {}, size_[2] = {};
  bool reused_ = true;
  J_DCT_METHOD decodeDct_ = JDCT_ISLOW;
  jpeg_compress_struct c_{};
  jpeg_decompress_struct d_{};
  jpeg_error_mgr cerr_{}, derr_{};
};

}  // namespace vantor::bench
