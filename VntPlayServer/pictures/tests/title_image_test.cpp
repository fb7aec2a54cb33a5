// VntPlayTitleImage and VntPlayTitleImageReference through COM: loading
// ".422" and converter files, saving BMP and Targa, expanding, locking, and
// the reference's lazy loading.
#include <gtest/gtest.h>

#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/pictures/picture_files.h"
#include "play_server_client.h"

namespace vnt::pictures::test {
namespace {

// Drives a title image and its lazy reference through COM and checks the pixels that come back.
// Each test gets a fresh object with two interfaces: img_ loads, saves, resizes and locks, while
// data_ moves raw bytes in and out of the same picture. Pixels travel as four bytes, Cb, Y, Cr and
// alpha, in picture line order from the top, although native files store one field after the
// other. Tests put a picture in with Fill or a written file, run one operation, then read the
// result with Pixels or from the saved file.
class TitleImageTest : public PlayServerTest {
 protected:
  void SetUp() override {
    // A fatal assertion returns only from the function it stands in, so without this wrapper a
    // failed base setup would run on into Make.
    ASSERT_NO_FATAL_FAILURE(PlayServerTest::SetUp());
    ASSERT_EQ(Make(CLSID_VntPlayTitleImage, IID_IVntPlayTitleImage, img_), S_OK);
    ASSERT_EQ(img_->QueryInterface(IID_IVntPlayTitleImageData, data_.outVoid()), S_OK);
  }
  void TearDown() override {
    // Both interfaces go before the base fixture is torn down, so the picture object does not
    // outlive what that teardown ends.
    data_.Reset();
    img_.Reset();
    PlayServerTest::TearDown();
  }
  // Builds a 32-byte header (magic at 0, width at 16, height at 20, bits per pixel at 24, data
  // size at 28) and a payload whose byte i is 3 * i modulo 256, so an expected pixel can be
  // computed from its file offset.
  void WriteNative(const std::string& name, const char* magic, int w, int h, int bpp) {
    std::vector<std::uint8_t> f(32, 0);
    std::memcpy(f.data(), magic, 4);
    Put32(&f[16], w);
    Put32(&f[20], h);
    Put32(&f[24], 8 * bpp);
    Put32(&f[28], w * h * bpp);
    for (int i = 0; i < w * h * bpp; ++i) f.push_back(static_cast<std::uint8_t>(i * 3));
    ASSERT_TRUE(vantor::testing::WriteBytes(File(name), f));
  }
  // Sizes the buffer from the image itself. It returns a value, so it has to use EXPECT: ASSERT
  // works only in functions returning void.
  std::vector<std::uint8_t> Pixels() {
    LONG w = 0, h = 0;
    img_->GetImageInfo(&w, &h);
    std::vector<std::uint8_t> p(4 * w * h);
    EXPECT_EQ(data_->GetImageData(p.data(), static_cast<LONG>(p.size())), S_OK);
    return p;
  }
  void Fill(int w, int h) {
    std::vector<std::uint8_t> p(4 * w * h);
    for (int i = 0; i < w * h; ++i) {
      p[4 * i] = 128;
      p[4 * i + 1] = static_cast<std::uint8_t>(i % w);  // luma tells the column
      p[4 * i + 2] = 128;
      p[4 * i + 3] = static_cast<std::uint8_t>(i / w);  // alpha tells the line
    }
    ASSERT_EQ(data_->SetImageData(w, h, p.data(), static_cast<LONG>(p.size())), S_OK);
  }

  Ref<IVntPlayTitleImage> img_;
  Ref<IVntPlayTitleImageData> data_;
};

TEST_F(TitleImageTest, NativeFilesNeedOnlyAnEvenWidth) {
  WriteNative("w718.422", "YUV ", 718, 2, 2);
  ASSERT_EQ(img_->LoadFromFile(Bstr(File("w718.422")), 0), S_OK);
  LONG w, h;
  img_->GetImageInfo(&w, &h);
  EXPECT_EQ(w, 718);
  auto p = Pixels();
  // Line 1 comes from field 2 line 0; both pixels of a pair share its chroma.
  const std::size_t f2 = 718 * 2;
  EXPECT_EQ(p[4 * 718 + 0], static_cast<std::uint8_t>(3 * f2));
  EXPECT_EQ(p[4 * 718 + 1], static_cast<std::uint8_t>(3 * (f2 + 1)));
  EXPECT_EQ(p[4 * 718 + 4], static_cast<std::uint8_t>(3 * f2));
  EXPECT_EQ(p[4 * 718 + 5], static_cast<std::uint8_t>(3 * (f2 + 3)));
  EXPECT_EQ(p[3], 255);

  WriteNative("a.422", "   A", 4, 2, 1);
  ASSERT_EQ(img_->LoadFromFile(Bstr(File("a.422")), 0), S_OK);
  p = Pixels();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(p[4 * i], 128);
    EXPECT_EQ(p[4 * i + 1], p[4 * i + 3]);  // grey whose luma is its alpha
  }
  EXPECT_EQ(p[4 * 4 + 3], 3 * 4);  // line 1 = field 2

  WriteNative("odd.422", "YUV ", 719, 2, 2);
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("odd.422")), 0), kWrongForm);
  // The filter index is refused before the file's form matters: the same odd file gives a
  // different error here.
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("odd.422")), 99), E_INVALIDARG);
}

TEST_F(TitleImageTest, ConverterPicturesKeepTheTopLineFirst) {
  // A 3 x 2 Targa, bottom-left origin: the first stored row is the bottom line.
  std::vector<std::uint8_t> tga = TargaHeader(3, 2);
  // Row 0 gets alpha 100 and row 1 gets 200, so alpha 200 on the first line read back proves the
  // rows were turned over. The width of 3 also shows that converter pictures may be odd.
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 3; ++x) tga.insert(tga.end(), {0, 0, 0, static_cast<std::uint8_t>(row ? 200 : 100)});
  ASSERT_TRUE(vantor::testing::WriteBytes(File("t.tga"), tga));
  ASSERT_EQ(img_->LoadFromFile(Bstr(File("t.tga")), 0), S_OK);
  const auto p = Pixels();
  EXPECT_EQ(p[3], 200);
  EXPECT_EQ(p[4 * 3 + 3], 100);
  EXPECT_EQ(p[1], 0);
}

TEST_F(TitleImageTest, SavesBmpAndTargaBottomLineFirst) {
  EXPECT_EQ(img_->SaveToFile(Bstr(File("x")), 1, TRUE), E_ACCESSDENIED);
  Fill(5, 3);
  EXPECT_EQ(img_->SaveToFile(Bstr(File("x")), 3, TRUE), E_INVALIDARG);
  // With TRUE as the last argument the extension is added to the bare name, giving logo.tga.
  ASSERT_EQ(img_->SaveToFile(Bstr(File("logo")), 2, TRUE), S_OK);
  const auto tga = vantor::testing::ReadBytes(File("logo.tga"));
  ASSERT_EQ(tga.size(), 18u + 5 * 3 * 4);
  EXPECT_EQ(tga[2], 2);
  EXPECT_EQ(Get16(&tga[12]), 5);
  EXPECT_EQ(tga[16], 32);
  EXPECT_EQ(tga[17], 8);
  EXPECT_EQ(tga[18 + 3], 2);  // alpha of the bottom line first
  // Fill sets both chroma bytes to 128, the neutral value, so blue, green and red come out equal.
  EXPECT_EQ(tga[18 + 4 + 0], tga[18 + 4 + 1]);  // grey: blue = green
  ASSERT_EQ(img_->SaveToFile(Bstr(File("logo")), 1, TRUE), S_OK);
  const auto bmp = vantor::testing::ReadBytes(File("logo.bmp"));
  ASSERT_EQ(bmp.size(), 54u + 5 * 3 * 4);
  EXPECT_EQ(Get16(&bmp[28]), 32);
  // At 32 bits a bitmap row needs no padding, so the 60 pixel bytes after the two headers must
  // match exactly.
  EXPECT_EQ(0, std::memcmp(&bmp[54], &tga[18], 60));

  // Sizes a Targa header cannot hold are refused.
  std::vector<std::uint8_t> wide(4 * 70000, 0);
  ASSERT_EQ(data_->SetImageData(70000, 1, wide.data(), static_cast<LONG>(wide.size())), S_OK);
  EXPECT_EQ(img_->SaveToFile(Bstr(File("wide.tga")), 2, FALSE), E_INVALIDARG);
  EXPECT_EQ(img_->SaveToFile(Bstr(File("wide.bmp")), 1, FALSE), S_OK);
}

TEST_F(TitleImageTest, ExpandByColorCropsAndGrows) {
  Fill(100, 50);
  ASSERT_EQ(img_->ExpandByColor(-10, 0, 0, 0, 0), S_OK);
  LONG w, h;
  img_->GetImageInfo(&w, &h);
  EXPECT_EQ(w, 90);
  EXPECT_EQ(h, 50);
  EXPECT_EQ(Pixels()[1], 10);  // the left 10 columns are gone
  EXPECT_EQ(img_->ExpandByColor(-100, 0, 0, 0, 0), E_INVALIDARG);
  // The first amount is for the left side and the third for the top, which gives 90 + 1 by 50 + 3.
  // The colour's highest byte is alpha.
  ASSERT_EQ(img_->ExpandByColor(1, 0, 3, 0, 0x40FFFFFFu), S_OK);  // white, alpha 0x40
  img_->GetImageInfo(&w, &h);
  EXPECT_EQ(w, 91);
  EXPECT_EQ(h, 53);
  const auto p = Pixels();
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[3], 0x40);
  EXPECT_EQ(p[(3 * 91 + 1) * 4 + 1], 10);  // old top left at (1, 3)
}

TEST_F(TitleImageTest, LockGuardsTheSize) {
  Fill(4, 4);
  ASSERT_EQ(img_->Lock(), S_OK);
  WriteNative("p.422", "YUV ", 4, 2, 2);
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("p.422")), 0), E_ACCESSDENIED);
  EXPECT_EQ(img_->Filtrate(0x10, 0), E_ACCESSDENIED);
  EXPECT_EQ(img_->ExpandByColor(1, 1, 1, 1, 0), E_ACCESSDENIED);
  std::vector<std::uint8_t> p(64, 9), q(32, 9);
  // Replacing the pixels is allowed under the lock as long as the size stays 4 x 4; the 4 x 2
  // picture on the next line is refused.
  EXPECT_EQ(data_->SetImageData(4, 4, p.data(), 64), S_OK);
  EXPECT_EQ(data_->SetRGBData(4, 2, q.data(), 32), E_ACCESSDENIED);
  ASSERT_EQ(img_->Unlock(), S_OK);
  ASSERT_EQ(img_->Unlock(), S_OK);  // below zero counts as unlocked
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("p.422")), 0), S_OK);
  EXPECT_EQ(img_->Filtrate(0, 0), S_FALSE);
  EXPECT_EQ(data_->SetImageData(4, 4, p.data(), 63), E_INVALIDARG);
}

TEST_F(TitleImageTest, RgbDataConvertsWithoutFlipping) {
  std::vector<std::uint8_t> bgra = {0, 0, 255, 7, 255, 255, 255, 9};  // red, white
  ASSERT_EQ(data_->SetRGBData(1, 2, bgra.data(), 8), S_OK);
  const auto p = Pixels();
  // Red's luma is 0.299 * 255, about 76, with full-range levels.
  EXPECT_EQ(p[1], 76);
  EXPECT_EQ(p[3], 7);
  EXPECT_EQ(p[5], 255);
  std::vector<std::uint8_t> back(8);
  ASSERT_EQ(data_->GetRGBData(back.data(), 8), S_OK);
  EXPECT_EQ(back[7], 9);
  EXPECT_NEAR(back[2], 255, 1);
  EXPECT_NEAR(back[4], 255, 1);
}

TEST_F(TitleImageTest, ReferenceLoadsWhenAsked) {
  Ref<IVntPlayTitleImageReference> ref;
  ASSERT_EQ(Make(CLSID_VntPlayTitleImageReference, IID_IVntPlayTitleImageReference, ref), S_OK);
  Ref<IVntPlayTitleImage> loaded;
  EXPECT_EQ(ref->get_TitleImage(loaded.out()), E_ACCESSDENIED);
  WriteNative("p.422", "YUVA", 8, 4, 3);
  ASSERT_EQ(ref->Init(Bstr(File("p.422")), 0), S_OK);
  BSTR name = nullptr;
  LONG w = 0, h = 0;
  ASSERT_EQ(ref->GetImageInfo(&name, &w, &h), S_OK);
  EXPECT_EQ(Text(name), File("p.422"));
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  ASSERT_EQ(ref->get_TitleImage(loaded.out()), S_OK);
  loaded->GetImageInfo(&w, &h);
  EXPECT_EQ(w, 8);
  ASSERT_EQ(ref->Lock(), S_OK);
  EXPECT_EQ(ref->Init(Bstr(File("p.422")), 0), E_ACCESSDENIED);
  ASSERT_EQ(ref->Unlock(), S_OK);
  EXPECT_EQ(ref->Init(Bstr(File("missing.bmp")), 0), E_FAIL);
  // The file changed since Init: the load's own result comes back.
  ASSERT_TRUE(vantor::testing::WriteBytes(File("p.422"), {'Y', 'U', 'V', ' '}));
  // The previous Init failed, yet this result belongs to p.422, so a failed Init leaves the
  // earlier file in place. It also shows that the picture is read from disk again on this call.
  EXPECT_EQ(ref->get_TitleImage(loaded.out()), kShortRead);
}

TEST_F(TitleImageTest, TitleCodeLoadsImagesAndReferencesByName) {
  WriteNative("t.422", "YUVA", 6, 4, 3);
  IVntPlayTitleImage* image = nullptr;
  LONG w = 0, h = 0;
  ASSERT_EQ(LoadTitleImage(File("t.422").c_str(), &image, &w, &h), S_OK);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  // The caller owns the reference it was handed and has to release it.
  image->Release();
  IVntPlayTitleImageReference* ref = nullptr;
  ASSERT_EQ(LoadTitleImageReference(File("t.422").c_str(), &ref, &w, &h), S_OK);
  ref->Release();
  EXPECT_EQ(LoadTitleImage(File("missing.tga").c_str(), &image, &w, &h), E_FAIL);
  // The pointer still held the released image before the call, so null here shows that a failed
  // load clears it.
  EXPECT_EQ(image, nullptr);
}

}  // namespace
}  // namespace vnt::pictures::test
