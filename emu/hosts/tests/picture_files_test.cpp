// The emulated editor's picture files: both row orders and origins, run-length
// Targa, and damaged headers refused with a reason.
#include "emu/hosts/picture_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using vantor::emu::Picture;

// Pixel i is (i, 10 + i, 20 + i, 200 + i), so no byte value occurs twice and a swapped row, pixel
// or channel shows up in a comparison. The top row is pixels 0 to 2.
Picture ThreeByTwo() {
  Picture p;
  p.width = 3;
  p.height = 2;
  for (int i = 0; i < 6; ++i) p.pixels.insert(p.pixels.end(), {BYTE(i), BYTE(10 + i), BYTE(20 + i), BYTE(200 + i)});
  return p;
}

void Put32(std::vector<BYTE>& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<BYTE>(v >> (8 * i));
}

TEST(PictureFiles, WrittenPicturesReadBackInEveryLayout) {
  const Picture p = ThreeByTwo();
  std::string error;
  Picture got;

  std::vector<BYTE> bmp = vantor::emu::EncodeBmp(p);
  ASSERT_EQ(bmp.size(), 54u + 24);
  // Byte 54 is the first pixel byte, and 3 is the blue of pixel 3, the first one of the lower row.
  EXPECT_EQ(bmp[54], 3) << "bottom row first";
  ASSERT_TRUE(vantor::emu::DecodeBmp(bmp, got, error)) << error;
  EXPECT_EQ(got.pixels, p.pixels);
  // Top-down: a negative height and the rows in picture order.
  std::vector<BYTE> topDown = bmp;
  Put32(topDown, 22, static_cast<std::uint32_t>(-2));
  std::copy(p.pixels.begin(), p.pixels.end(), topDown.begin() + 54);
  ASSERT_TRUE(vantor::emu::DecodeBmp(topDown, got, error)) << error;
  EXPECT_EQ(got.pixels, p.pixels);
  // BI_BITFIELDS with the blue, green, red masks.
  std::vector<BYTE> fields = bmp;
  // The 12 mask bytes go between header and pixels, so the data offset moves from 54 to 66. The
  // size fields keep their old values, which DecodeBmp does not read.
  fields.insert(fields.begin() + 54, 12, 0);
  Put32(fields, 10, 66), Put32(fields, 30, 3);
  Put32(fields, 54, 0x00FF0000), Put32(fields, 58, 0x0000FF00), Put32(fields, 62, 0x000000FF);
  ASSERT_TRUE(vantor::emu::DecodeBmp(fields, got, error)) << error;
  EXPECT_EQ(got.pixels, p.pixels);

  std::vector<BYTE> tga = vantor::emu::EncodeTarga(p);
  ASSERT_TRUE(vantor::emu::DecodeTarga(tga, got, error)) << error;
  EXPECT_EQ(got.pixels, p.pixels);
  // Bottom-left origin: rows stored bottom up.
  std::vector<BYTE> bottomUp = tga;
  // 0x08 keeps the alpha bit count and drops 0x20, so DecodeTarga flips the rows.
  bottomUp[17] = 0x08;
  // A row is 3 * 4 = 12 bytes: the lower row goes to 18, the upper one to 30.
  std::copy(p.pixels.begin() + 12, p.pixels.end(), bottomUp.begin() + 18);
  std::copy(p.pixels.begin(), p.pixels.begin() + 12, bottomUp.begin() + 30);
  ASSERT_TRUE(vantor::emu::DecodeTarga(bottomUp, got, error)) << error;
  EXPECT_EQ(got.pixels, p.pixels);
}

TEST(PictureFiles, RunLengthTargaExpandsRunsAndLiterals) {
  // 4 x 1, top-left origin: a run of 3 pixels (1,2,3,4), then one literal pixel (5,6,7,8).
  std::vector<BYTE> f(18, 0);
  f[2] = 10, f[12] = 4, f[14] = 1, f[16] = 32, f[17] = 0x28;
  // 0x82 has the top bit set and 2 in the low bits, a run of 3 that fills 12 bytes; 0x00 is a
  // literal packet of 1 that fills the last 4.
  f.insert(f.end(), {0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8});
  Picture got;
  std::string error;
  ASSERT_TRUE(vantor::emu::DecodeTarga(f, got, error)) << error;
  EXPECT_EQ(got.pixels, (std::vector<BYTE>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
  f.pop_back();
  EXPECT_FALSE(vantor::emu::DecodeTarga(f, got, error)) << "a literal cut short";
}

TEST(PictureFiles, DamagedHeadersAreRefused) {
  const std::vector<BYTE> bmp = vantor::emu::EncodeBmp(ThreeByTwo());
  const std::vector<BYTE> tga = vantor::emu::EncodeTarga(ThreeByTwo());
  auto with = [](std::vector<BYTE> f, std::size_t at, std::uint32_t v, int bytes = 4) {
    for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<BYTE>(v >> (8 * i));
    return f;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> file;
    bool bmp;
  };
  // The Targa id length of 255 moves the pixel start to 18 + 255 = 273, beyond the 42-byte file.
  // 0x38 is the usual 0x28 with the right-to-left bit 0x10 added. The file with other masks is 78
  // bytes long, enough to reach the mask comparison.
  const Case cases[] = {
      {"BMP of 24 bits", with(bmp, 28, 24, 2), true},
      {"compressed BMP", with(bmp, 30, 1), true},
      {"BMP pixels past the end", std::vector<BYTE>(bmp.begin(), bmp.end() - 1), true},
      {"BMP data offset past the end", with(bmp, 10, 0xFFFFFFF0u), true},
      {"BMP header size past the end", with(bmp, 14, 0x7FFFFFFF), true},
      {"BMP of zero width", with(bmp, 18, 0), true},
      {"BMP of a height no picture has", with(bmp, 22, 0x80000000u), true},
      {"BMP wider than 32767", with(bmp, 18, 40000), true},
      {"BI_BITFIELDS with other masks", with(with(bmp, 30, 3), 54, 0xFF), true},
      {"Targa with a colour map", with(tga, 2, 1, 1), false},
      {"Targa of 24 bits", with(tga, 16, 24, 1), false},
      {"right-to-left Targa", with(tga, 17, 0x38, 1), false},
      {"Targa pixels past the end", std::vector<BYTE>(tga.begin(), tga.end() - 1), false},
      {"Targa id past the end", with(tga, 0, 255, 1), false},
      {"Targa header cut", std::vector<BYTE>(tga.begin(), tga.begin() + 10), false},
  };
  for (const Case& c : cases) {
    // Picture and error are new for each case, so a text left from an earlier one cannot satisfy
    // the check below.
    Picture got;
    std::string error;
    const bool ok = c.bmp ? vantor::emu::DecodeBmp(c.file, got, error) : vantor::emu::DecodeTarga(c.file, got, error);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }

  // Random damage to a run-length Targa never reads out of bounds (the sanitizer build watches).
  std::vector<BYTE> rle(18, 0);
  rle[2] = 10, rle[12] = 8, rle[14] = 8, rle[16] = 32;
  // Sixteen runs of 4 pixels make the 64 pixels of 8 x 8, so the undamaged file decodes in full.
  for (int i = 0; i < 16; ++i) rle.insert(rle.end(), {0x83, BYTE(i), 2, 3, 4});
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 rng(9);
  for (int round = 0; round < 2000; ++round) {
    std::vector<BYTE> f = rle;
    for (int k = 0; k < 3; ++k) f[rng() % f.size()] = static_cast<BYTE>(rng());
    if (round % 2) f.resize(rng() % f.size());
    Picture got;
    std::string error;
    // Damage may still leave a valid file, so both results are allowed; a success must have pixels
    // that match its dimensions.
    if (vantor::emu::DecodeTarga(f, got, error)) {
      EXPECT_EQ(got.pixels.size(), std::size_t(got.width) * got.height * 4);
    }
  }
}

}  // namespace

namespace {

// What the user reads when a file is not the picture it was taken for.
TEST(PictureFiles, AFileOfAnotherKindIsNamedAsNotATarga) {
  std::vector<BYTE> tga = vantor::emu::EncodeTarga(ThreeByTwo());
  std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Padding to 64 bytes gets the file past the 18-byte length check, so the refusal comes from the
  // type byte and the signature is looked at.
  png.resize(64, 0);
  std::vector<BYTE> jpeg(64, 0);
  jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF, jpeg[3] = 0xE0;
  std::vector<BYTE> text(64, 'x');
  std::vector<BYTE> grey = tga;
  // Type 3 is a known Targa kind, so this file passes the first type check and gets the message
  // about its type.
  grey[2] = 3;
  const struct {
    const char* what;
    std::vector<BYTE> file;
    const char* said;
  } cases[] = {
      {"PNG", png, "not a Targa file (it is a PNG picture)"},
      {"JPEG", jpeg, "not a Targa file (it is a JPEG picture)"},
      {"text", text, "not a Targa file"},
      {"grey Targa", grey, "Targa type 3 is not true colour"},
  };
  const std::string dir = ::testing::TempDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/not-a-targa.tga";
    {
      // The inner scope closes the stream, which flushes it, before ReadPicture opens the path.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    }
    Picture got;
    std::string error;
    EXPECT_FALSE(vantor::emu::ReadPicture(path, got, error));
    EXPECT_EQ(error, path + ": " + c.said);
    std::remove(path.c_str());
  }
}

}  // namespace
