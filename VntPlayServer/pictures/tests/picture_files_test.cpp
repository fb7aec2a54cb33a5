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
      // Sides near 2^32 make a size past 2^64 that wraps to the size field.
      {"size wraps in 64 bits", Header("YUV ", 0, 4294705160u, 2147614724u, 16, 64), false, kWrongForm},
      {"size wraps in 64 bits, title rule", Header("YUV ", 0, 4294705160u, 2147614724u, 16, 64), true, kWrongForm},
      {"size wraps twice over in 64 bits", Header("YUVA", 0, 4294887028u, 1431682522u, 24, 2146822232u), false,
       kWrongForm},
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

// A BMP file: 14-byte file header, then `info` (its first word its size), then `data`.
std::vector<std::uint8_t> BmpFile(std::vector<std::uint8_t> info, const std::vector<std::uint8_t>& palette,
                                  const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> f(14, 0);
  f[0] = 'B', f[1] = 'M';
  Put32(&f[10], static_cast<std::uint32_t>(14 + info.size() + palette.size()));
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), palette.begin(), palette.end());
  f.insert(f.end(), data.begin(), data.end());
  Put32(&f[2], static_cast<std::uint32_t>(f.size()));
  return f;
}

std::vector<std::uint8_t> Info(std::uint32_t size, int w, int h, int bits, std::uint32_t compression) {
  std::vector<std::uint8_t> i(size, 0);
  Put32(&i[0], size);
  if (size == 12) {
    Put16(&i[4], static_cast<std::uint16_t>(w)), Put16(&i[6], static_cast<std::uint16_t>(h));
    Put16(&i[8], 1), Put16(&i[10], static_cast<std::uint16_t>(bits));
    return i;
  }
  Put32(&i[4], static_cast<std::uint32_t>(w)), Put32(&i[8], static_cast<std::uint32_t>(h));
  Put16(&i[12], 1), Put16(&i[14], static_cast<std::uint16_t>(bits)), Put32(&i[16], compression);
  return i;
}

TEST(Converter, ReadsTheBmpFormsOfOtherWriters) {
  std::string why;
  DecodedPicture p;
  // v5 header, 32-bit bit fields with an alpha mask (A R G B from the top byte).
  auto v5 = Info(124, 2, 1, 32, 3);
  Put32(&v5[40], 0x00FF0000), Put32(&v5[44], 0x0000FF00), Put32(&v5[48], 0x000000FF), Put32(&v5[52], 0xFF000000);
  ASSERT_EQ(DecodePictureFile(BmpFile(v5, {}, {3, 2, 1, 40, 6, 5, 4, 0}), "a.bmp", 0, p, why), S_OK) << why;
  EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{3, 2, 1, 40, 6, 5, 4, 0}));
  // 16-bit 5-6-5 fields after a 40-byte header: white and pure green.
  std::vector<std::uint8_t> masks(12);
  Put32(&masks[0], 0xF800), Put32(&masks[4], 0x07E0), Put32(&masks[8], 0x001F);
  ASSERT_EQ(DecodePictureFile(BmpFile(Info(40, 2, 1, 16, 3), masks, {0xFF, 0xFF, 0xE0, 0x07}), "a.bmp", 0, p, why),
            S_OK)
      << why;
  EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 255, 0, 255}));
  // RLE8, 4 x 2: a run of 3 of colour 1 and one absolute-coded pixel... over two lines.
  const std::vector<std::uint8_t> palette = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
  const std::vector<std::uint8_t> rle8 = {3, 1, 1, 2, 0, 0, 0, 3, 2, 1, 0, 0, 0, 1};  // end of line, absolute 3, end
  ASSERT_EQ(DecodePictureFile(BmpFile(Info(40, 4, 2, 8, 1), palette, rle8), "a.bmp", 0, p, why), S_OK) << why;
  const std::vector<std::uint8_t> c0 = {10, 20, 30, 255}, c1 = {40, 50, 60, 255}, c2 = {70, 80, 90, 255};
  std::vector<std::uint8_t> expect;
  for (const auto* c : {&c1, &c1, &c1, &c2, &c2, &c1, &c0, &c0}) expect.insert(expect.end(), c->begin(), c->end());
  EXPECT_EQ(p.pixels, expect);
  // RLE4: a run of 4 alternating 1 and 2, end of picture.
  ASSERT_EQ(DecodePictureFile(BmpFile(Info(40, 4, 1, 4, 2), palette, {4, 0x12, 0, 1}), "a.bmp", 0, p, why), S_OK)
      << why;
  expect.clear();
  for (const auto* c : {&c1, &c2, &c1, &c2}) expect.insert(expect.end(), c->begin(), c->end());
  EXPECT_EQ(p.pixels, expect);
  // OS/2 core header, 1 bit, three-byte palette; the top-down flag does not exist there.
  ASSERT_EQ(DecodePictureFile(BmpFile(Info(12, 3, 1, 1, 0), {0, 0, 0, 255, 255, 255}, {0xA0, 0, 0, 0}), "a.bmp", 0, p,
                              why),
            S_OK)
      << why;
  EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
  // An embedded JPEG is no BMP the converter reads, and says so.
  EXPECT_EQ(DecodePictureFile(BmpFile(Info(40, 4, 1, 24, 4), {}, std::vector<std::uint8_t>(16)), "a.bmp", 0, p, why),
            E_FAIL);
  EXPECT_EQ(why, "BMP compression 4 is not supported");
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
  rle.resize(18);
  rle[2] = 10;
  rle.insert(rle.end(), {0x80 | 3, 1, 2, 3});  // a run of 4 pixels of the 32, then nothing
  std::string why;
  EXPECT_EQ(DecodePictureFile(rle, "a.tga", 0, p, why), E_FAIL);
  EXPECT_EQ(why, "its run-length data is cut off");
  EXPECT_EQ(DecodePictureFile(Bmp(8, 4, 24, false), "a.bmp", 9, p), E_FAIL);

  // A 70-byte file that claims 8000x8000 pixels is refused before the
  // picture's 256 MB are taken (fuzzing found such files taking seconds).
  {
    auto huge = Bmp(8, 4, 24, false);
    huge.resize(70);
    Put32(&huge[18], 8000u);
    Put32(&huge[22], 8000u);
    DecodedPicture fresh;
    EXPECT_EQ(DecodePictureFile(huge, "a.bmp", 0, fresh, why), E_FAIL);
    EXPECT_EQ(why, "the BMP file is cut short");
    EXPECT_EQ(fresh.pixels.capacity(), 0u);
    // A run-length picture can be short for any size: past 64 megapixels it is refused.
    auto rle8 = Bmp(8, 4, 8, false);
    Put32(&rle8[18], 8257576u);
    Put32(&rle8[22], 32u);
    Put32(&rle8[30], 1u);  // RLE8
    EXPECT_EQ(DecodePictureFile(rle8, "a.bmp", 0, fresh, why), E_FAIL);
    EXPECT_EQ(why, "8257576x32 is too large");
    EXPECT_EQ(fresh.pixels.capacity(), 0u);
    // The limit can be lowered (fuzzing does), never raised.
    SetMaxPicturePixels(64);
    EXPECT_EQ(DecodePictureFile(Bmp(9, 8, 24, false), "a.bmp", 0, fresh, why), E_FAIL);
    EXPECT_EQ(why, "9x8 is too large");
    EXPECT_EQ(DecodePictureFile(Bmp(8, 8, 24, false), "a.bmp", 0, fresh, why), S_OK);
    SetMaxPicturePixels(~std::uint64_t{0});
    EXPECT_EQ(MaxPicturePixels(), kMaxPicturePixels);
  }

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
