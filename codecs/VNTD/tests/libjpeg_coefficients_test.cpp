// A colour field re-wrapped as a standard baseline JPEG (markers, the Annex K
// tables, byte stuffing) must give libjpeg exactly the coefficients that the
// codec's own decoder reads from it.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "formats/boardjpeg/annex_k_tables.h"
#include "codecs/VNTD/engine/board_entropy.h"
#include "codecs/VNTD/engine/vntt_engines.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/cpu_features.h"

namespace vntd {
namespace {

// Compresses an RGB picture, rebuilds its first field as a JPEG file in memory and reads that
// field twice: with libjpeg from the rebuilt file and with the codec's decoder from the original
// bytes. Rewrap writes the file through Marker, whose segment length is big-endian and counts its
// own two bytes; ReadCoefficients has libjpeg stop after entropy decoding. Quantised integers are
// compared, so the match must be exact.
void Marker(std::vector<std::uint8_t>& j, std::uint8_t m, const std::vector<std::uint8_t>& body) {
  j.insert(j.end(), {0xFF, m, static_cast<std::uint8_t>((body.size() + 2) >> 8), static_cast<std::uint8_t>(body.size() + 2)});
  j.insert(j.end(), body.begin(), body.end());
}

std::vector<std::uint8_t> Rewrap(const std::uint8_t* record, std::size_t size, int width, int lines) {
  std::vector<std::uint8_t> j = {0xFF, 0xD8};
  for (int t = 0; t < 2; ++t) {
    std::vector<std::uint8_t> dqt = {static_cast<std::uint8_t>(t)};
    // The two tables start at offsets 2 and 132 with two bytes per entry; the 8-bit DQT form takes
    // the low one. libjpeg insists on having the tables, though the coefficients it returns are
    // not dequantised.
    for (int k = 0; k < 64; ++k) dqt.push_back(record[2 + 130 * t + 2 * k]);
    Marker(j, 0xDB, dqt);
  }
  // Component 1 is sampled 2 x 1 and the others 1 x 1, so an MCU covers 16 x 8 pixels and holds
  // two luma blocks, one Cb and one Cr, the order of a BlockSet.
  Marker(j, 0xC0, {8, static_cast<std::uint8_t>(lines >> 8), static_cast<std::uint8_t>(lines), static_cast<std::uint8_t>(width >> 8),
                   static_cast<std::uint8_t>(width), 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1});
  // The order has to match the ids below, whose high digit is 0 for DC and 1 for AC and whose low
  // digit is the table number.
  const vnt::boardjpeg::HuffmanSpec* specs[4] = {&vnt::boardjpeg::kTableK3, &vnt::boardjpeg::kTableK5,
                                                 &vnt::boardjpeg::kTableK4, &vnt::boardjpeg::kTableK6};
  const std::uint8_t ids[4] = {0x00, 0x10, 0x01, 0x11};
  for (int i = 0; i < 4; ++i) {
    std::vector<std::uint8_t> dht = {ids[i]};
    dht.insert(dht.end(), specs[i]->bits, specs[i]->bits + 16);
    dht.insert(dht.end(), specs[i]->values, specs[i]->values + specs[i]->count);
    Marker(j, 0xC4, dht);
  }
  Marker(j, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  // The record keeps the bit stream in 16-bit words with the low byte first, so the bytes of a
  // pair are swapped: 34 12 becomes 12 34. An FF gets a 00 after it, or a JPEG reader would take
  // it for a marker.
  for (std::size_t i = kColourHeaderBytes; i + 1 < size; i += 2) {
    for (std::uint8_t b : {record[i + 1], record[i]}) {
      j.push_back(b);
      if (b == 0xFF) j.push_back(0);
    }
  }
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

struct ErrorExit {
  // This has to stay the first member: the error handler gets a pointer to it and casts that to
  // ErrorExit.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Every block of the three components, row after row, natural order.
bool ReadCoefficients(const std::vector<std::uint8_t>& jpeg, std::vector<JCOEF> (&out)[3]) {
  jpeg_decompress_struct cinfo{};
  ErrorExit err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // The default handler ends the process, and a replacement may not return to libjpeg, so it jumps
  // back to the setjmp below.
  err.mgr.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<ErrorExit*>(ci->err)->jump, 1); };
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  for (int ci = 0; ci < 3; ++ci) {
    const jpeg_component_info& comp = cinfo.comp_info[ci];
    for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), arrays[ci], row, 1, FALSE);
      for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col) out[ci].insert(out[ci].end(), blocks[0][col], blocks[0][col] + 64);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

TEST(VntdLibjpegInterop, ColourFieldCoefficients) {
  const int w = 128, h = 96;
  std::vector<std::uint8_t> rgb(w * h * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 37 + (i / (w * 3)) * 11) % 256);
  BITMAPINFOHEADER in{};
  in.biSize = sizeof in, in.biWidth = w, in.biHeight = h, in.biPlanes = 1, in.biBitCount = 24;
  BITMAPINFOHEADER out = in;
  out.biSizeImage = static_cast<DWORD>(2 * rgb.size());
  std::vector<std::uint8_t> frame(out.biSizeImage);
  for (DWORD quality : {10000u, 8000u, 2000u}) {
    VntdCompressorRGBT c({kCpuSse2, kFeaturesSse2, 1});
    ASSERT_TRUE(c.Begin(in, {}));
    ICCOMPRESS ic{};
    ic.lpbiInput = &in, ic.lpInput = rgb.data(), ic.lpbiOutput = &out, ic.lpOutput = frame.data(), ic.dwQuality = quality;
    out.biSizeImage = static_cast<DWORD>(frame.size());
    ASSERT_EQ(c.Compress(&ic), ICERR_OK);
    const std::uint32_t s0 = frame[8] | (frame[9] << 8) | (frame[10] << 16) | (static_cast<std::uint32_t>(frame[11]) << 24);
    const std::uint8_t* record = frame.data() + 12;
    const std::vector<std::uint8_t> jpeg = Rewrap(record, s0, w, h / 2);

    std::vector<JCOEF> coefficients[3];
    ASSERT_TRUE(ReadCoefficients(jpeg, coefficients)) << "libjpeg refused the re-wrapped field";
    BoardJpegDecoder decoder;
    ASSERT_TRUE(decoder.BuildTables());
    decoder.BeginField(record + kColourHeaderBytes, s0 - kColourHeaderBytes);
    long nonZero = 0;
    for (int my = 0; my < h / 16; ++my) {
      for (int mx = 0; mx < w / 16; ++mx) {
        BlockSet blocks;
        decoder.DecodeMcu(blocks);
        const std::size_t lumaRow = static_cast<std::size_t>(my) * (w / 8), chromaRow = static_cast<std::size_t>(my) * (w / 16);
        // With 16 luma and 8 chroma blocks to a row, MCU 3 of row 2 has luma blocks 38 and 39 and
        // chroma block 19.
        const JCOEF* theirs[4] = {&coefficients[0][(lumaRow + 2 * mx) * 64], &coefficients[0][(lumaRow + 2 * mx + 1) * 64],
                                  &coefficients[1][(chromaRow + mx) * 64], &coefficients[2][(chromaRow + mx) * 64]};
        for (int b = 0; b < 4; ++b)
          for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(blocks.block[b][i], theirs[b][i]) << "quality " << quality << " mcu " << mx << "," << my << " block " << b << " " << i;
            nonZero += blocks.block[b][i] != 0;
          }
      }
    }
    // Two empty results would agree as well; this makes sure that there was something to compare.
    EXPECT_GT(nonZero, 1000);
  }
}

}  // namespace
}  // namespace vntd
