// Files the pictures write, read back by ffmpeg: BMP-24, BMP-32 and Targa
// decode to the expected pixels the right way up, and ".422" data equals
// ffmpeg's uyvy422 of the same picture (full-range BT.601, pixel pairs of one
// colour so that no chroma filter can differ).
#include <gtest/gtest.h>

#include "VntPlayServer/pictures/picture_files.h"
#include "play_server_client.h"
#include "vantor/testing/run_program.h"

namespace vnt::pictures::test {
namespace {

class FfmpegInteropTest : public PlayServerTest {
 protected:
  // ffmpeg's raw frame of a file, in the given pixel format.
  std::vector<std::uint8_t> Raw(const std::string& file, const std::string& format, const std::string& extra = {}) {
    std::vector<std::string> args = {"-v", "error", "-y", "-i", file};
    if (!extra.empty()) args.insert(args.end(), {"-vf", extra});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", format, File("raw.bin")});
    const auto r = vantor::testing::RunProgram("/usr/bin/ffmpeg", args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return vantor::testing::ReadBytes(File("raw.bin"));
  }
};

// Picture pixel (x, y) of the test picture, blue, green, red, alpha; pairs share a colour.
std::array<std::uint8_t, 4> PixelAt(int x, int y) {
  const int p = x / 2;
  return {static_cast<std::uint8_t>(20 + p * 23 % 200), static_cast<std::uint8_t>(40 + y * 17 % 190),
          static_cast<std::uint8_t>(p * 31 % 256), static_cast<std::uint8_t>(x * 9 + y)};
}

TEST_F(FfmpegInteropTest, BitmapsAndTargaDecodeUpright) {
  const int w = 16, h = 6;
  // Bottom-up BGRA for the YCrCb image; top-down for the title image.
  std::vector<std::uint8_t> up(w * h * 4), down(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto px = PixelAt(x, y);
      std::memcpy(&up[((h - 1 - y) * w + x) * 4], px.data(), 4);
      std::memcpy(&down[(y * w + x) * 4], px.data(), 4);
    }
  Ref<IVntPlayYCrCbImage> img;
  Ref<IVntPlayYCrCbImageData> data;
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, img), S_OK);
  ASSERT_EQ(img->QueryInterface(IID_IVntPlayYCrCbImageData, data.outVoid()), S_OK);
  Ref<IVntPlayTitleImage> title;
  Ref<IVntPlayTitleImageData> titleData;
  ASSERT_EQ(Make(CLSID_VntPlayTitleImage, IID_IVntPlayTitleImage, title), S_OK);
  ASSERT_EQ(title->QueryInterface(IID_IVntPlayTitleImageData, titleData.outVoid()), S_OK);
  ASSERT_EQ(titleData->SetRGBData(w, h, down.data(), w * h * 4), S_OK);

  struct Case {
    const char* name;
    int bits;  // 24 or 32
  };
  for (const Case c : {Case{"bmp24", 24}, Case{"bmp32", 32}, Case{"tga", 32}}) {
    const std::string file = File(std::string(c.name) + (c.name[0] == 't' ? ".tga" : ".bmp"));
    std::vector<std::uint8_t> expect(w * h * 4);  // top-down BGRA as the picture holds it
    if (c.name[0] == 't') {
      ASSERT_EQ(title->SaveToFile(Bstr(file), 2, FALSE), S_OK);
      ASSERT_EQ(titleData->GetRGBData(expect.data(), w * h * 4), S_OK);
    } else {
      ASSERT_EQ(data->SetRGBData(c.bits == 32 ? VntPlayYCrCbAlpha : VntPlayYCrCb, w, h, up.data(), w * h * 4), S_OK);
      ASSERT_EQ(img->SaveToFile(Bstr(file), 1, FALSE), S_OK);
      std::vector<std::uint8_t> bottomUp(w * h * 4);
      ASSERT_EQ(data->GetRGBData(bottomUp.data(), w * h * 4), S_OK);
      for (int y = 0; y < h; ++y) std::memcpy(&expect[y * w * 4], &bottomUp[(h - 1 - y) * w * 4], w * 4);
    }
    const auto got = Raw(file, "bgra");
    ASSERT_EQ(got.size(), expect.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (i % 4 == 3 && c.bits == 24) {
        EXPECT_EQ(got[i], 255) << c.name;
        continue;
      }
      ASSERT_EQ(got[i], expect[i]) << c.name << " byte " << i << " (line " << i / (4 * w) << ")";
    }
  }
}

TEST_F(FfmpegInteropTest, NativeDataMatchesFfmpegUyvy422) {
  const int w = 32, h = 8;
  auto bmp = BmpHeader(w, h, 24, w * h * 3);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      const auto px = PixelAt(x, h - 1 - row);
      bmp.insert(bmp.end(), px.begin(), px.begin() + 3);
    }
  ASSERT_TRUE(vantor::testing::WriteBytes(File("src.bmp"), bmp));
  Ref<IVntPlayYCrCbImage> img;
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, img), S_OK);
  ASSERT_EQ(img->LoadFromFile(Bstr(File("src.bmp")), 0), S_OK);
  ASSERT_EQ(img->SaveToFile(Bstr(File("p.422")), 2, FALSE), S_OK);
  const auto native = vantor::testing::ReadBytes(File("p.422"));
  ASSERT_EQ(native.size(), 32u + 2 * w * h);
  const auto uyvy = Raw(File("src.bmp"), "uyvy422", "scale=out_range=full:out_color_matrix=bt601");
  ASSERT_EQ(uyvy.size(), 2u * w * h);
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* ours = native.data() + 32 + (y & 1) * w * h + (y / 2) * 2 * w;
    const std::uint8_t* theirs = uyvy.data() + y * 2 * w;
    for (int i = 0; i < 2 * w; ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  }
  EXPECT_LE(worst, 2);  // the same matrix to within its rounded constants
}

}  // namespace
}  // namespace vnt::pictures::test
