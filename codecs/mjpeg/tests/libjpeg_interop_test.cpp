// kvmj against libjpeg-turbo and ffmpeg: every field is a baseline JPEG that
// libjpeg reads back to exactly our quantised coefficients, our entropy data
// are libjpeg's for the same coefficients, libjpeg's h2v1 fields decode in our
// decoder, and a frame wrapped in AVI decodes in ffmpeg with the right field order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "codecs/mjpeg/convert/pixel_stages.h"
#include "codecs/mjpeg/engine/forward_kernels.h"
#include "codecs/mjpeg/engine/huffman_tables.h"
#include "codecs/mjpeg/tests/test_frames.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace kvmj::test {
namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and onError casts that
// pointer to the whole struct to reach the jump buffer.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default handler ends the process. Jumping
// lets the test report the failure and carry on; the 1 is what setjmp then returns.
void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

// The top byte is widened to unsigned before the shift, because a value of 128 or more shifted by
// 24 would not fit an int.
std::uint32_t be32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The two fields of a frame.
std::vector<std::vector<std::uint8_t>> Fields(const std::vector<std::uint8_t>& frame) {
  // Bytes 40 to 43 of a frame hold the size of its first field, high byte first; the second field
  // is everything after it. The frame must therefore be at least 44 bytes long.
  const std::size_t size1 = be32(frame.data() + 40);
  return {std::vector<std::uint8_t>(frame.begin(), frame.begin() + static_cast<long>(size1)),
          std::vector<std::uint8_t>(frame.begin() + static_cast<long>(size1), frame.end())};
}

// Our quantised coefficients of every MCU of one field, in zig-zag order, as the
// encoder's kernels for the class make them.
std::vector<std::int16_t> OurCoefficients(const BITMAPINFOHEADER& f, const std::vector<std::uint8_t>& pixels, int cls,
                                          const FieldParams& tables, int fieldIndex) {
  // A copy, so that choosing the field does not alter the encoder's own parameters.
  FieldParams p = tables;
  p.fieldIndex = static_cast<std::uint8_t>(fieldIndex);
  alignas(16) std::int16_t area[256];
  McuBlocks m{area, 4, nullptr};
  const EncoderKernels k = EncoderKernelsFor(static_cast<DWORD>(cls));
  YuvInputStage stage(static_cast<DWORD>(cls));
  EXPECT_TRUE(stage.SetSource(pixels.data(), &f, &p));
  std::vector<std::int16_t> all;
  // An MCU covers 16 pixels across and 8 lines of one field, which are 16 lines of the frame. A
  // 96x64 frame thus gives 4 rows of 6 MCUs per field. A negative height is accepted through its
  // absolute value.
  for (int r = 0; r < std::abs(f.biHeight) / 16; ++r)
    for (int c = 0; c < f.biWidth / 16; ++c) {
      stage.LoadMcu(&p, &m, c, r);
      // The three kernels run in this order on the same area, as a combined kernel in the
      // quantiser's slot relies on the other two having been called as no-ops and on finding the
      // loaded samples untouched.
      k.dct(&m);
      k.reorder(&m);
      k.quantise(&p, &m);
      // Each MCU adds 256 values, so MCU (r, c) starts at 256 * (r * columns + c), which
      // CoefficientMismatches relies on.
      all.insert(all.end(), area, area + 256);
    }
  return all;
}

class Reader {
 public:
  // The error manager has to be in place before the decompressor is created. jpeg_mem_src keeps a
  // pointer to the bytes and does not copy them, so the vector must outlive the reader.
  explicit Reader(const std::vector<std::uint8_t>& jpeg) {
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  }
  ~Reader() { jpeg_destroy_decompress(&info); }
  jpeg_decompress_struct info{};
  ErrorManager err{};
};

// How many of one field's coefficients libjpeg reads other than ours (-1 when it
// refuses the field). Like every function here that calls libjpeg, it sets the
// jump its errors take in a frame of its own.
int CoefficientMismatches(const std::vector<std::uint8_t>& field, const std::vector<std::int16_t>& want) {
  // Built before setjmp, so that after an error the reader still exists in this frame and its
  // destructor releases libjpeg's memory on return.
  Reader rd(field);
  if (setjmp(rd.err.jump)) {
    ADD_FAILURE() << "libjpeg refused the field";
    return -1;
  }
  if (jpeg_read_header(&rd.info, TRUE) != JPEG_HEADER_OK) return -1;
  // A field has the full width but half the lines of the 96x64 frame.
  EXPECT_EQ(rd.info.image_width, 96u);
  EXPECT_EQ(rd.info.image_height, 32u);
  if (rd.info.num_components != 3) return -1;
  EXPECT_FALSE(rd.info.progressive_mode);
  EXPECT_EQ(rd.info.comp_info[0].h_samp_factor, 2);
  EXPECT_EQ(rd.info.comp_info[0].v_samp_factor, 1);
  EXPECT_EQ(rd.info.comp_info[1].h_samp_factor, 1);
  // This stops after entropy decoding: the values are the quantised coefficients as stored, with
  // no dequantisation or inverse DCT to blur a comparison.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&rd.info);
  if (!arrays) return -1;
  int mismatches = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) {
      const std::int16_t* mcu = want.data() + 256 * (r * 6 + c);
      for (int b = 0; b < 4; ++b) {
        // Blocks 0 and 1 are luma, block 2 is component 1 and block 3 component 2. Luma has two
        // blocks per MCU across, so MCU column 5 covers luma columns 10 and 11 but chroma column
        // 5.
        const int component = b < 2 ? 0 : b - 1;
        const int column = b < 2 ? 2 * c + b : c;
        // All vertical factors are 1, so a component's block row is simply the MCU row.
        JBLOCKARRAY row = rd.info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&rd.info), arrays[component],
                                                          static_cast<JDIMENSION>(r), 1, FALSE);
        const JCOEF* theirs = row[0][column];
        // libjpeg stores a block in natural order and ours is in zig-zag order, so each natural
        // index is mapped to its zig-zag place before comparing.
        for (int n = 0; n < 64; ++n)
          if (theirs[n] != mcu[64 * b + kZigZagOfNatural[n]]) ++mismatches;
      }
    }
  jpeg_finish_decompress(&rd.info);
  return mismatches;
}

TEST(KvmjInterop, FieldsAreBaselineJpegsWithOurCoefficients) {
  const auto f = Format(kFourCC_YUY2, 16, 96, 64);
  const auto pixels = Picture(f, 5);
  // One class from each kernel family.
  for (int cls : {0, 31}) {
    JpegEncoder e;
    e.SetOptions({cls, 2});
    BITMAPINFOHEADER out = Format(kFourCC_KVMJ, 24, 96, 64);
    ASSERT_EQ(e.Begin(&f, &out), 0);
    // Room for four bytes a pixel plus headers; EncodeFrame gets this as its limit and the size
    // really used comes back in biSizeImage.
    std::vector<std::uint8_t> frame(96 * 64 * 4 + 1024);
    ASSERT_EQ(e.EncodeFrame(&out, frame.data(), frame.size(), &f, pixels.data(), 8500), 0);
    frame.resize(out.biSizeImage);
    const auto fields = Fields(frame);
    // Both fields are recomputed with the first field's parameters; OurCoefficients changes only
    // the field index, so the fields must share their quantiser tables.
    for (int field = 0; field < 2; ++field)
      EXPECT_EQ(CoefficientMismatches(fields[field], OurCoefficients(f, pixels, cls, e.Field1(), field)), 0)
          << "class " << cls << " field " << field;
  }
}

// The entropy-coded segment libjpeg writes, with the standard tables, for the
// coefficients it read from a field (empty when it fails).
std::vector<std::uint8_t> LibjpegEntropyData(const std::vector<std::uint8_t>& field) {
  Reader rd(field);
  // Zeroed so that the error path may destroy it even when the failure comes before
  // jpeg_create_compress: libjpeg skips a struct that has no memory manager.
  jpeg_compress_struct w{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  w.err = &rd.err.pub;  // one error manager: the writer's errors take the same jump
  if (setjmp(rd.err.jump)) {
    ADD_FAILURE() << "libjpeg failed";
    jpeg_destroy_compress(&w);
    std::free(buffer);
    return {};
  }
  jpeg_read_header(&rd.info, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&rd.info);
  jpeg_create_compress(&w);
  jpeg_mem_dest(&w, &buffer, &size);
  // This also resets the writer to libjpeg's defaults, so the settings below must come after it.
  jpeg_copy_critical_parameters(&rd.info, &w);
  // Optimised coding would build Huffman tables to suit the picture, and the bytes could no longer
  // match ours.
  w.optimize_coding = FALSE;
  w.restart_interval = 0;
  w.write_JFIF_header = FALSE;
  // The arrays belong to the reader and are only coded during jpeg_finish_compress, so the reader
  // must not be finished before that.
  jpeg_write_coefficients(&w, arrays);
  jpeg_finish_compress(&w);
  // After the SOS segment, up to the closing EOI.
  std::vector<std::uint8_t> theirs;
  // Starts past the two-byte SOI. A segment is a two-byte marker followed by a big-endian length
  // that counts itself, so each step is 2 plus that length until the SOS marker turns up.
  std::size_t at = 2;
  while (at + 4 < size && !(buffer[at] == 0xFF && buffer[at + 1] == 0xDA)) at += 2 + ((buffer[at + 2] << 8) | buffer[at + 3]);
  if (at + 4 < size) {
    at += 2 + ((buffer[at + 2] << 8) | buffer[at + 3]);
    // The last two bytes are the EOI marker and are left out, as they are on our side.
    if (at + 2 <= size) theirs.assign(buffer + at, buffer + size - 2);
  }
  std::free(buffer);
  jpeg_destroy_compress(&w);
  jpeg_finish_decompress(&rd.info);
  return theirs;
}

// libjpeg writes the coefficients it read from our field with the standard
// tables: its entropy-coded segment is byte for byte ours.
TEST(KvmjInterop, EntropyDataEqualsLibjpegsForTheSameCoefficients) {
  const auto f = Format(kFourCC_UYVY, 16, 128, 64);
  auto pixels = Picture(f, 9);
  // The step of 7 is odd, so both luma and chroma bytes are replaced, which gives the coder many
  // more non-zero coefficients than the smooth picture would.
  for (std::size_t i = 0; i < pixels.size(); i += 7) pixels[i] = static_cast<std::uint8_t>(i * 31);  // detail
  for (int cls : {0, 31}) {
    for (DWORD quality : {3000u, 9900u}) {
      const auto frame = Encode(f, pixels, cls, 1, quality);
      ASSERT_FALSE(frame.empty());
      for (const auto& field : Fields(frame)) {
        // A field's headers take up 237 bytes, and the EOI the last two.
        const std::vector<std::uint8_t> ours(field.begin() + 237, field.end() - 2);
        EXPECT_EQ(ours, LibjpegEntropyData(field)) << "class " << cls << " quality " << quality;
      }
    }
  }
}

// A field made by libjpeg from raw 4:2:2 planes (width x lines).
std::vector<std::uint8_t> LibjpegField(const std::vector<std::uint8_t>& Y, const std::vector<std::uint8_t>& Cb,
                                       const std::vector<std::uint8_t>& Cr, int width, int lines, bool optimize) {
  jpeg_compress_struct w{};
  ErrorManager err{};
  w.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  jpeg_create_compress(&w);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&w, &buffer, &size);
  w.image_width = static_cast<JDIMENSION>(width);
  w.image_height = static_cast<JDIMENSION>(lines);
  w.input_components = 3;
  w.in_color_space = JCS_YCbCr;
  // The defaults depend on in_color_space, so that is set first. They also choose sampling
  // factors, as does jpeg_set_colorspace, so the 4:2:2 factors further down must follow both
  // calls.
  jpeg_set_defaults(&w);
  jpeg_set_colorspace(&w, JCS_YCbCr);
  jpeg_set_quality(&w, 90, TRUE);
  // The planes go in already subsampled, bypassing libjpeg's colour conversion and downsampling.
  w.raw_data_in = TRUE;
  w.optimize_coding = optimize ? TRUE : FALSE;
  w.comp_info[0].h_samp_factor = 2;
  w.comp_info[0].v_samp_factor = 1;
  w.comp_info[1].h_samp_factor = w.comp_info[2].h_samp_factor = 1;
  w.comp_info[1].v_samp_factor = w.comp_info[2].v_samp_factor = 1;
  jpeg_start_compress(&w, TRUE);
  // With vertical factors of 1, one call takes exactly 8 lines of every plane. The line count must
  // be a multiple of 8 and the width a multiple of 16, or the rows would be read past their ends.
  for (int y = 0; y < lines; y += 8) {
    JSAMPROW rows[3][8];
    for (int i = 0; i < 8; ++i) {
      rows[0][i] = const_cast<JSAMPROW>(Y.data() + (y + i) * width);
      rows[1][i] = const_cast<JSAMPROW>(Cb.data() + (y + i) * width / 2);
      rows[2][i] = const_cast<JSAMPROW>(Cr.data() + (y + i) * width / 2);
    }
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    jpeg_write_raw_data(&w, planes, 8);
  }
  jpeg_finish_compress(&w);
  // jpeg_mem_dest allocates the buffer with malloc and leaves it to the caller, so it is copied
  // out and then freed.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&w);
  return out;
}

// libjpeg's own decoding of a field into its planes.
void LibjpegPlanes(const std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t> (&planes)[3]) {
  Reader rd(jpeg);
  if (setjmp(rd.err.jump)) {
    ADD_FAILURE() << "libjpeg could not decode its own field";
    return;
  }
  jpeg_read_header(&rd.info, TRUE);
  // Output options count only between reading the header and starting decompression. Raw output
  // returns the planes without chroma upsampling or colour conversion, so the comparison sees only
  // the inverse DCT's rounding.
  rd.info.raw_data_out = TRUE;
  rd.info.out_color_space = JCS_YCbCr;
  rd.info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&rd.info);
  const int width = static_cast<int>(rd.info.image_width);
  // Chroma planes have half the width but all the lines.
  for (int c = 0; c < 3; ++c) planes[c].assign(static_cast<std::size_t>(width * rd.info.image_height / (c ? 2 : 1)), 0);
  for (int y = 0; y < static_cast<int>(rd.info.image_height); y += 8) {
    JSAMPROW rows[3][8];
    for (int i = 0; i < 8; ++i)
      for (int c = 0; c < 3; ++c) rows[c][i] = planes[c].data() + (y + i) * width / (c ? 2 : 1);
    JSAMPARRAY arrays[3] = {rows[0], rows[1], rows[2]};
    jpeg_read_raw_data(&rd.info, arrays, 8);
  }
  jpeg_finish_decompress(&rd.info);
}

TEST(KvmjInterop, LibjpegFieldsDecodeWithinTwoLevels) {
  const int width = 96, lines = 32;
  std::vector<std::uint8_t> field1, field2;
  std::vector<std::uint8_t> planes[2][3];
  for (int fi = 0; fi < 2; ++fi) {
    std::vector<std::uint8_t> Y(width * lines), Cb(width * lines / 2), Cr(width * lines / 2);
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < width; ++x) {
        // The second field's luma is shifted by 40, so a decoder that swapped the fields would
        // miss the limit by far.
        Y[y * width + x] = static_cast<std::uint8_t>(30 + (x * 2 + y * 5 + fi * 40) % 190);
        if (x < width / 2) {
          Cb[y * width / 2 + x] = static_cast<std::uint8_t>(60 + (x * 3 + y) % 120);
          Cr[y * width / 2 + x] = static_cast<std::uint8_t>(200 - (x + 2 * y) % 130);
        }
      }
    auto& field = fi ? field2 : field1;
    field = LibjpegField(Y, Cb, Cr, width, lines, false);
    LibjpegPlanes(field, planes[fi]);
  }
  // The frame is two complete JPEG streams end to end, as libjpeg wrote them.
  std::vector<std::uint8_t> frame = field1;
  frame.insert(frame.end(), field2.begin(), field2.end());
  const auto out = Format(kFourCC_YUY2, 16, width, 2 * lines);
  for (int cls : {0, 1, 15, 31, 143})
    for (int processors : {1, 2}) {
      long r = 1;
      const auto picture = Decode(frame, out, cls, processors, &r);
      ASSERT_EQ(r, 0) << cls;
      int worst = 0;
      for (int line = 0; line < 2 * lines; ++line)
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* px = picture.data() + (line * width + x) * 2;
          const auto& p = planes[line % 2];
          const int fy = line / 2;
          worst = std::max(worst, std::abs(px[0] - p[0][fy * width + x]));
          const int chroma = std::abs(px[1] - p[(x & 1) ? 2 : 1][fy * width / 2 + x / 2]);
          worst = std::max(worst, chroma);
        }
      EXPECT_LE(worst, 2) << "class " << cls;
    }
  // The same fields with optimised (non-standard) Huffman tables are refused.
  std::vector<std::uint8_t> Y(width * lines, 100), C(width * lines / 2, 128);
  // The start value of 0 for r below means that a decode which succeeds, or leaves r alone, fails
  // the check.
  auto odd = LibjpegField(Y, C, C, width, lines, true);
  auto oddFrame = odd;
  oddFrame.insert(oddFrame.end(), odd.begin(), odd.end());
  long r = 0;
  Decode(oddFrame, out, 31, 1, &r);
  EXPECT_EQ(r, -100);
}

// ------------------------------------------------------------------ ffmpeg

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  // Low byte first, as RIFF files store numbers.
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
// Writes four bytes and drops the upper two, which are the last ones in little-endian order.
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) { put32(v, x), v.resize(v.size() - 2); }
void tag(std::vector<std::uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); }
// Leaves the size as zero and returns the position just after it, where the contents begin.
// closeChunk takes that position to fill in the size, so inner chunks must be closed before the
// ones around them.
std::size_t openChunk(std::vector<std::uint8_t>& v, const char* id) {
  tag(v, id);
  put32(v, 0);
  return v.size();
}
void closeChunk(std::vector<std::uint8_t>& v, std::size_t start) {
  if (v.size() % 2) v.push_back(0);
  const auto n = static_cast<std::uint32_t>(v.size() - start);
  std::memcpy(v.data() + start - 4, &n, 4);
}

// A one-stream AVI of the frames, FourCC MJPG.
std::vector<std::uint8_t> Avi(const std::vector<std::vector<std::uint8_t>>& frames, int w, int h) {
  std::vector<std::uint8_t> v;
  const auto riff = openChunk(v, "RIFF");
  tag(v, "AVI ");
  const auto hdrl = openChunk(v, "LIST");
  tag(v, "hdrl");
  const auto avih = openChunk(v, "avih");
  // 40000 microseconds a frame agrees with the rate of 25 over a scale of 1 in the stream header,
  // and the flag 0x10 announces the index written at the end.
  put32(v, 40000), put32(v, 0), put32(v, 0), put32(v, 0x10), put32(v, static_cast<std::uint32_t>(frames.size()));
  put32(v, 0), put32(v, 1), put32(v, 0), put32(v, static_cast<std::uint32_t>(w)), put32(v, static_cast<std::uint32_t>(h));
  for (int i = 0; i < 4; ++i) put32(v, 0);
  closeChunk(v, avih);
  const auto strl = openChunk(v, "LIST");
  tag(v, "strl");
  const auto strh = openChunk(v, "strh");
  tag(v, "vids"), tag(v, "MJPG"), put32(v, 0), put32(v, 0), put32(v, 0), put32(v, 1), put32(v, 25), put32(v, 0);
  put32(v, static_cast<std::uint32_t>(frames.size())), put32(v, 0), put32(v, 0xFFFFFFFFu), put32(v, 0);
  put16(v, 0), put16(v, 0), put16(v, static_cast<std::uint16_t>(w)), put16(v, static_cast<std::uint16_t>(h));
  closeChunk(v, strh);
  const auto strf = openChunk(v, "strf");
  put32(v, 40), put32(v, static_cast<std::uint32_t>(w)), put32(v, static_cast<std::uint32_t>(h)), put16(v, 1), put16(v, 24);
  tag(v, "MJPG"), put32(v, static_cast<std::uint32_t>(w * h * 3)), put32(v, 0), put32(v, 0), put32(v, 0), put32(v, 0);
  closeChunk(v, strf);
  closeChunk(v, strl);
  closeChunk(v, hdrl);
  const auto movi = openChunk(v, "LIST");
  tag(v, "movi");
  std::vector<std::uint32_t> offsets;
  for (const auto& frame : frames) {
    // Index offsets count from the "movi" tag, which is where openChunk's position points, so the
    // first frame's chunk is at offset 4.
    offsets.push_back(static_cast<std::uint32_t>(v.size() - movi));
    const auto c = openChunk(v, "00dc");
    v.insert(v.end(), frame.begin(), frame.end());
    closeChunk(v, c);
  }
  closeChunk(v, movi);
  const auto idx = openChunk(v, "idx1");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The size listed is the frame's own length, and the flag 0x10 marks a key frame, as every one
    // is coded on its own.
    tag(v, "00dc"), put32(v, 0x10), put32(v, offsets[i]), put32(v, static_cast<std::uint32_t>(frames[i].size()));
  }
  closeChunk(v, idx);
  closeChunk(v, riff);
  return v;
}

// ffmpeg reads both fields of each AVI frame and interleaves them, whole lines
// from one field each. It does not read the APP0 polarity (every combination
// of the two bytes gives the same picture) and places a frame's first field on
// the odd lines: picture line 2k of ours is its line 2k + 1 and the other way round.
TEST(KvmjInterop, FfmpegDecodesAnAviFrameFieldByField) {
  const char* ffmpeg = "/usr/bin/ffmpeg";
  if (!std::filesystem::exists(ffmpeg)) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 64, h = 64;
  const auto f = Format(kFourCC_UYVY, 16, w, h);
  // Even lines light, odd lines dark; a gradient across so the picture is not flat.
  std::vector<std::uint8_t> pixels(f.biSizeImage);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // UYVY has luma in the second byte. Even lines run from 200 to 215 and odd ones from 40 to
      // 55, so a line taken from the wrong field is about 160 off, far beyond the limit of 3.
      pixels[(y * w + x) * 2 + 1] = static_cast<std::uint8_t>((y % 2 ? 40 : 200) + x / 4);
      pixels[(y * w + x) * 2] = 128;
    }
  const auto frame = Encode(f, pixels, 31, 2, 9500);
  ASSERT_FALSE(frame.empty());
  vantor::testing::TempRoot dir("kvmj-ffmpeg");
  ASSERT_TRUE(vantor::testing::WriteBytes(dir.File("f.avi"), Avi({frame}, w, h)));
  const auto run = vantor::testing::RunProgram(
      ffmpeg, {"-v", "error", "-i", dir.File("f.avi"), "-f", "rawvideo", "-pix_fmt", "gray", dir.File("f.gray")});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto gray = vantor::testing::ReadBytes(dir.File("f.gray"));
  ASSERT_EQ(gray.size(), static_cast<std::size_t>(w * h));
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    // Flipping the lowest bit swaps neighbouring lines: 0 with 1, 2 with 3.
    const int ours = y ^ 1;
    for (int x = 0; x < w; ++x) worst = std::max(worst, std::abs(gray[y * w + x] - pixels[(ours * w + x) * 2 + 1]));
  }
  EXPECT_LE(worst, 3) << "ffmpeg's line 0 is field 2's first line, its line 1 field 1's";
}

}  // namespace
}  // namespace kvmj::test
