// The picture files and pages: ".422" header checks, the packed page layout
// and its sizes, the import filter list, and the converter's BMP and Targa
// reading with a short fuzz run over damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "VntPlayServer/pictures/image_file_converter.h"
#include "VntPlayServer/pictures/import_filter.h"
#include "VntPlayServer/pictures/packed_pages.h"
#include "VntPlayServer/pictures/picture_files.h"

namespace vnt::pictures {
namespace {

std::vector<std::uint8_t> Header(const char* magic, std::uint32_t format, std::uint32_t w, std::uint32_t h,
                                 std::uint32_t bits, std::uint32_t size) {
  std::vector<std::uint8_t> b(32, 0);
  std::memcpy(b.data(), magic, 4);
  Put32(&b[4], format);
  Put32(&b[16], w);
  Put32(&b[20], h);
  Put32(&b[24], bits);
  Put32(&b[28], size);
  return b;
}

TEST(YCrCbImageFile, AcceptsAndRefuses) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> header;
    bool evenWidthOnly;
    HRESULT expect;
  };
  const Case cases[] = {
      {"YUV ", Header("YUV ", 0, 720, 576, 16, 720 * 576 * 2), false, S_OK},
      {"YUVA", Header("YUVA", 0x1234, 720, 576, 24, 720 * 576 * 3), false, S_OK},  // low half of the format word is free
      {"alpha", Header("   A", 0, 8, 2, 8, 16), false, S_OK},
      {"width 718", Header("YUV ", 0, 718, 576, 16, 718 * 576 * 2), false, kWrongForm},
      {"width 718, title rule", Header("YUV ", 0, 718, 576, 16, 718 * 576 * 2), true, S_OK},
      {"odd width, title rule", Header("YUV ", 0, 719, 576, 16, 719 * 576 * 2), true, kWrongForm},
      {"odd height", Header("YUV ", 0, 720, 575, 16, 720 * 575 * 2), false, kWrongForm},
      {"bits disagree", Header("YUVA", 0, 720, 576, 16, 720 * 576 * 3), false, kWrongForm},
      {"size wrong", Header("YUV ", 0, 720, 576, 16, 720 * 576 * 2 + 1), false, kWrongForm},
      {"format upper half", Header("YUV ", 0x10000, 720, 576, 16, 720 * 576 * 2), false, kWrongForm},
      {"magic", Header("YUV2", 0, 720, 576, 16, 720 * 576 * 2), false, kWrongForm},
      {"empty", Header("YUV ", 0, 0, 0, 16, 0), false, kWrongForm},
      // 65536 x 65536 x 2 wraps to 0 in 32 bits: the size must hold in 64.
      {"size wraps", Header("YUV ", 0, 65536, 65536, 16, 0), false, kWrongForm},
      {"too large", Header("   A", 0, 65536, 65534, 8, 65536u * 65534u), false, kWrongForm},
  };
  for (const Case& c : cases) {
    YCrCbImageFile h;
    EXPECT_EQ(ParseNativeHeader(c.header.data(), c.evenWidthOnly, h), c.expect) << c.name;
  }
}

TEST(PackedPages, SizesFollowThePageFormula) {
  const std::size_t units = 180 * 288;  // 720 x 576
  EXPECT_EQ(PackedFieldSize(units), 622688u);
  EXPECT_EQ(PackedBufferSize(units), 1253472u);
  EXPECT_EQ(PackedFieldSize(341), 4096u);
  EXPECT_EQ(PackedBufferSize(341), 2 * 4096u + 4096u);
}

TEST(PackedPages, UnitOrderAndPageSkip) {
  // 4 pixels: Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 = 1..8, alpha 11..14.
  const int w = 4 * 342;  // 342 units on one line: the 342nd starts the second page
  std::vector<std::uint8_t> y(2 * w), a(w), out(8192, 0xEE);
  for (int u = 0; u < w / 4; ++u) {
    for (int i = 0; i < 8; ++i) y[8 * u + i] = static_cast<std::uint8_t>(1 + i);
    for (int i = 0; i < 4; ++i) a[4 * u + i] = static_cast<std::uint8_t>(11 + i);
  }
  PackField(y.data(), 2 * w, a.data(), w, w, 1, out.data());
  const std::uint8_t unit[12] = {1, 2, 11, 8, 3, 4, 7, 12, 5, 6, 13, 14};
  EXPECT_EQ(0, std::memcmp(out.data(), unit, 12));
  EXPECT_EQ(0, std::memcmp(out.data() + 4092, "\0\0\0\0", 4));  // the page's last 4 bytes
  EXPECT_EQ(0, std::memcmp(out.data() + 4096, unit, 12));
  EXPECT_EQ(out[4096 + 12], 0xEE);
}

TEST(ImportFilter, NativePatternJoinsTheFirstEntry) {
  ImportFilter f = MakeImportFilter("All images (*.bmp)|*.bmp|Targa (*.tga)|*.tga|");
  EXPECT_EQ(f.text,
            "All images (*.bmp;*.422)|*.bmp;*.422|Targa (*.tga)|*.tga|Vantor native images (*.422)|*.422|");
  EXPECT_EQ(f.count, 3);
  f = MakeImportFilter("odd text without parentheses|x|");
  EXPECT_EQ(f.text, "odd text without parentheses|x|Vantor native images (*.422)|*.422|");
  EXPECT_EQ(f.count, 2);
  // A converter text too long for the list keeps whole entries and the native one last.
  std::string big;
  for (int i = 0; i < 100; ++i) big += "Format " + std::to_string(i) + " (*.f" + std::to_string(i) + ")|*.f" + std::to_string(i) + "|";
  f = MakeImportFilter(big);
  EXPECT_LE(f.text.size(), 2047u);
  EXPECT_EQ(f.text.substr(f.text.size() - 35), "Vantor native images (*.422)|*.422|");
  EXPECT_EQ(f.count * 2, static_cast<int>(std::count(f.text.begin(), f.text.end(), '|')));
}

std::vector<std::uint8_t> Bmp(int w, int h, int bits, bool topDown) {
  const std::size_t row = bits == 32 ? 4 * w : (3 * w + 3) & ~3;
  auto head = BmpHeader(w, topDown ? -h : h, bits, static_cast<std::uint32_t>(row * h));
  for (int r = 0; r < h; ++r) {
    std::vector<std::uint8_t> line(row, 0);
    const int pictureLine = topDown ? r : h - 1 - r;  // stored rows
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &line[x * (bits / 8)];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(pictureLine);
      p[2] = 7;
      if (bits == 32) p[3] = static_cast<std::uint8_t>(100 + x);
    }
    head.insert(head.end(), line.begin(), line.end());
  }
  return head;
}

std::vector<std::uint8_t> Tga(int w, int h, int bits, bool topDown) {
  std::vector<std::uint8_t> f(18, 0);
  f[2] = 2;
  Put16(&f[12], static_cast<std::uint16_t>(w));
  Put16(&f[14], static_cast<std::uint16_t>(h));
  f[16] = static_cast<std::uint8_t>(bits);
  f[17] = static_cast<std::uint8_t>((bits == 32 ? 8 : 0) | (topDown ? 0x20 : 0));
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      const int pictureLine = topDown ? r : h - 1 - r;
      f.push_back(static_cast<std::uint8_t>(x));
      f.push_back(static_cast<std::uint8_t>(pictureLine));
      f.push_back(7);
      if (bits == 32) f.push_back(static_cast<std::uint8_t>(100 + x));
    }
  return f;
}

TEST(Converter, ReadsBmpAndTargaInEitherRowOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    LONG index;
    bool alpha;
  };
  const Case cases[] = {
      {"bmp 24 bottom-up", Bmp(5, 3, 24, false), 0, false}, {"bmp 24 top-down", Bmp(5, 3, 24, true), 1, false},
      {"bmp 32", Bmp(5, 3, 32, false), 2, true},            {"tga 24 bottom-left", Tga(5, 3, 24, false), 3, false},
      {"tga 32 top-left", Tga(5, 3, 32, true), 0, true},
  };
  for (const Case& c : cases) {
    DecodedPicture p;
    ASSERT_EQ(DecodePictureFile(c.file, std::string("x.") + (c.file[0] == 'B' ? "bmp" : "tga"), c.index, p), S_OK)
        << c.name;
    ASSERT_EQ(p.width, 5);
    ASSERT_EQ(p.height, 3);
    // Delivered rows are bottom-up: row 0 is picture line 2.
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 5; ++x) {
        const std::uint8_t* px = &p.pixels[(r * 5 + x) * 4];
        EXPECT_EQ(px[0], x) << c.name;
        EXPECT_EQ(px[1], 2 - r) << c.name;
        EXPECT_EQ(px[3], c.alpha ? 100 + x : 255) << c.name;
      }
  }
}

TEST(Converter, RefusesDamagedFilesWithoutReadingPastThem) {
  DecodedPicture p;
  auto bmp = Bmp(8, 4, 24, false);
  Put32(&bmp[18], 0x40000000u);  // width far past the data
  EXPECT_EQ(DecodePictureFile(bmp, "a.bmp", 0, p), E_FAIL);
  auto tga = Tga(8, 4, 32, false);
  tga.pop_back();
  EXPECT_EQ(DecodePictureFile(tga, "a.tga", 0, p), E_FAIL);
  auto rle = Tga(8, 4, 24, false);
  rle[2] = 10;  // run-length Targa is not read
  EXPECT_EQ(DecodePictureFile(rle, "a.tga", 0, p), E_FAIL);
  EXPECT_EQ(DecodePictureFile(Bmp(8, 4, 24, false), "a.bmp", 9, p), E_FAIL);

  std::mt19937 rng(99);
  const std::vector<std::uint8_t> seeds[] = {Bmp(16, 8, 32, false), Bmp(9, 7, 24, true), Tga(16, 8, 32, true),
                                             Tga(9, 7, 24, false)};
  int read = 0;
  for (int n = 0; n < 2000; ++n) {
    std::vector<std::uint8_t> f = seeds[n % 4];
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 6); e < edits; ++e)
      f[rng() % std::min<std::size_t>(f.size(), 40)] = static_cast<std::uint8_t>(rng());
    if (rng() % 3 == 0) f.resize(rng() % f.size());
    read += DecodePictureFile(f, "f", static_cast<LONG>(rng() % 4), p) == S_OK;
  }
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace vnt::pictures
