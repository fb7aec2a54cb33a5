// VntPlayYCrCbImage through COM: ".422" files, the converter path, saving,
// expanding, type changes, data access, and what Show and PutImageDataToFifo
// hand to the board.
#include <gtest/gtest.h>

#include <random>

#include "VntPlayServer/pictures/packed_pages.h"
#include "VntPlayServer/pictures/picture_files.h"
#include "play_server_client.h"

namespace vnt::pictures::test {
namespace {

// Checks a field-based video picture through COM, from files and raw buffers to what reaches a
// board or a FIFO. Set stores a known pattern, Data and ExpectInfo read back the bytes and the
// form, and NativeFile builds files that tests can damage. A picture holds a colour plane, an
// alpha plane or both, laid out as colour field 1, colour field 2, alpha field 1, alpha field 2.
// Most index arithmetic below follows from that: for w x h, a colour field takes w * h bytes and
// an alpha field half as many. FakeBoard and FakeFifo record the calls they receive for
// comparison.
class YCrCbImageTest : public PlayServerTest {
 protected:
  void SetUp() override {
    // Stops here if the base setup failed, since a fatal assertion inside it would otherwise
    // return only from that call.
    ASSERT_NO_FATAL_FAILURE(PlayServerTest::SetUp());
    ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, img_), S_OK);
    ASSERT_EQ(img_->QueryInterface(IID_IVntPlayYCrCbImageData, data_.outVoid()), S_OK);
  }
  void TearDown() override {
    // The interfaces are released first, while the base fixture's environment still stands.
    data_.Reset();
    img_.Reset();
    PlayServerTest::TearDown();
  }
  // Bit 1 of the type asks for a colour plane and bit 16 for an alpha plane, so one helper serves
  // the three picture types. The result is returned so that the calling test can assert on it.
  HRESULT Set(int type, int w, int h) {
    auto d = PatternPlanes(w, h, type & 1, type & 16);
    return data_->SetImageData(static_cast<VntPlayDataType>(type), w, h, d.data(), static_cast<LONG>(d.size()));
  }
  std::vector<std::uint8_t> Data() {
    VntPlayDataType t;
    LONG w, h;
    img_->GetImageInfo(&t, &w, &h);
    // Two bytes per pixel for colour and one for alpha: 8 x 2 with both is 16 * 3 = 48 bytes. The
    // size has to be exact, because the image refuses other sizes.
    std::vector<std::uint8_t> d(static_cast<std::size_t>(w) * h * ((t & 1 ? 2 : 0) + (t & 16 ? 1 : 0)));
    EXPECT_EQ(data_->GetImageData(d.data(), static_cast<LONG>(d.size())), S_OK);
    return d;
  }
  void ExpectInfo(int type, int w, int h) {
    VntPlayDataType t;
    LONG ww, hh;
    EXPECT_EQ(img_->GetImageInfo(&t, &ww, &hh), S_OK);
    EXPECT_EQ(t, type);
    EXPECT_EQ(ww, w);
    EXPECT_EQ(hh, h);
  }
  // Returns the bytes instead of writing them, so a test can spoil single header fields first.
  // Payload byte i is 5 * i modulo 256, which ties each pixel to its file offset.
  std::vector<std::uint8_t> NativeFile(const char* magic, int w, int h, int bpp) {
    std::vector<std::uint8_t> f(32, 0);
    std::memcpy(f.data(), magic, 4);
    Put32(&f[16], w);
    Put32(&f[20], h);
    Put32(&f[24], 8 * bpp);
    Put32(&f[28], w * h * bpp);
    for (int i = 0; i < w * h * bpp; ++i) f.push_back(static_cast<std::uint8_t>(i * 5));
    return f;
  }

  Ref<IVntPlayYCrCbImage> img_;
  Ref<IVntPlayYCrCbImageData> data_;
};

TEST_F(YCrCbImageTest, NativeFilesRoundTripForEveryType) {
  for (int type : {VntPlayYCrCb, VntPlayYCrCbAlpha, VntPlayAlpha}) {
    ASSERT_EQ(Set(type, 16, 6), S_OK);
    const auto before = Data();
    ASSERT_EQ(img_->SaveToFile(Bstr(File("p")), 2, TRUE), S_OK);
    const auto file = vantor::testing::ReadBytes(File("p.422"));
    ASSERT_EQ(file.size(), 32 + before.size());
    EXPECT_EQ(Get32(&file[24]), type == VntPlayYCrCb ? 16u : type == VntPlayAlpha ? 8u : 24u);
    // Switches to another type before loading, so the type and planes checked next can only come
    // from the file.
    ASSERT_EQ(img_->ChangeDataType(type == VntPlayAlpha ? VntPlayYCrCb : VntPlayAlpha), S_OK);
    ASSERT_EQ(img_->LoadFromFile(Bstr(File("p.422")), 0), S_OK);
    ExpectInfo(type, 16, 6);
    EXPECT_EQ(Data(), before);
  }
}

TEST_F(YCrCbImageTest, BadNativeFilesAreRefusedAndTheImageStays) {
  ASSERT_EQ(Set(VntPlayYCrCb, 8, 2), S_OK);
  const auto before = Data();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    HRESULT expect;
    const char* why;  // what the image leaves for the caller's notice
  };
  // Its size and bits agree with 8 x 3, which leaves the odd height as the only reason to refuse
  // it.
  auto odd = NativeFile("YUV ", 8, 3, 2);
  // 718 is even but not a multiple of 4. A title image takes this width; this class does not.
  auto w718 = NativeFile("YUV ", 718, 2, 2);
  auto bits = NativeFile("YUVA", 8, 2, 3);
  Put32(&bits[24], 16);
  auto size = NativeFile("YUV ", 8, 2, 2);
  Put32(&size[28], 31);
  auto shortData = NativeFile("YUVA", 16, 4, 3);
  shortData.resize(shortData.size() - 1);
  // The header agrees with itself, as 0x8000 * 0x8000 * 1 is 0x40000000, so the load has to notice
  // that the file holds just 16 bytes of data.
  auto huge = NativeFile("   A", 8, 2, 1);
  Put32(&huge[16], 0x8000);
  Put32(&huge[20], 0x8000);
  Put32(&huge[28], 0x40000000);  // a gigabyte promised by a tiny file
  // The width is 2^32 - 262136 and twice the height is 2^32 + 262152. Their product is 2^64 + 64,
  // which wraps to 64 in 64 bits and so matches the size field. A check that only multiplies would
  // accept it.
  auto wraps = NativeFile("YUV ", 16, 2, 2);  // 64 bytes, which sides near 2^32 claim in 64 bits wrapped
  Put32(&wraps[16], 4294705160u);
  Put32(&wraps[20], 2147614724u);
  const char* header = "its .422 header is not valid";
  const char* cut = "the .422 file is cut short";
  const Case cases[] = {
      {"odd height", odd, kWrongForm, header},        {"width not a multiple of 4", w718, kWrongForm, header},
      {"bits disagree", bits, kWrongForm, header},    {"size field wrong", size, kWrongForm, header},
      {"data cut short", shortData, kShortRead, cut}, {"size past the file", huge, kShortRead, cut},
      {"size that wraps in 64 bits", wraps, kWrongForm, header},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(vantor::testing::WriteBytes(File("bad.422"), c.file));
    // Clears the thread's error object, so the text read below must come from this load and not
    // from the previous case.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(img_->LoadFromFile(Bstr(File("bad.422")), 0), c.expect) << c.name;
    EXPECT_EQ(TakeErrorText(), c.why) << c.name;
    ExpectInfo(VntPlayYCrCb, 8, 2);
    // A refused load must leave type, size and pixels as they were; each case starts from the same
    // picture.
    EXPECT_EQ(Data(), before) << c.name;
  }
  // The native entry is the last of the import filter, after the converter's five.
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("missing.422")), 6), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The import filter has six entries, so 7 lies just past its end.
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("bad.422")), 7), E_INVALIDARG);
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("bad.422")), -1), E_INVALIDARG);
}

TEST_F(YCrCbImageTest, DamagedNativeFilesAreRefusedCleanly) {
  // The fixed seed gives the same 300 files on every run, so a failure can be repeated.
  std::mt19937 rng(17);
  const auto good = NativeFile("YUVA", 16, 4, 3);
  int loaded = 0;
  for (int n = 0; n < 300; ++n) {
    auto f = good;
    // One to four edits, all within the 32 header bytes, where the sizes and the magic are.
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 4); e < edits; ++e) f[rng() % 32] = static_cast<std::uint8_t>(rng());
    // About one file in four is also cut to a random length, which may be zero or end inside the
    // header.
    if (rng() % 4 == 0) f.resize(rng() % f.size());
    ASSERT_TRUE(vantor::testing::WriteBytes(File("f.422"), f));
    loaded += img_->LoadFromFile(Bstr(File("f.422")), 0) == S_OK;
    // The result is ignored: either outcome is fine for a damaged file, and the test only needs
    // the call to return.
    img_->LoadAlphaFromFile(Bstr(File("f.422")), 0);
  }
  // Guards the test itself: if no file loaded, the edits would have exercised only the refusals.
  EXPECT_GT(loaded, 0);
}

TEST_F(YCrCbImageTest, AlphaFromNativeFiles) {
  ASSERT_TRUE(vantor::testing::WriteBytes(File("y.422"), NativeFile("YUV ", 8, 2, 2)));
  ASSERT_EQ(img_->LoadAlphaFromFile(Bstr(File("y.422")), 0), S_OK);
  ExpectInfo(VntPlayAlpha, 8, 2);
  auto a = Data();
  // Without an alpha plane the luma is taken instead. Bytes run Cb, Y, Cr, Y, so the luma of pixel
  // i is byte 2 * i + 1.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], static_cast<std::uint8_t>((2 * i + 1) * 5)) << "luma " << i;
  ASSERT_TRUE(vantor::testing::WriteBytes(File("a.422"), NativeFile("YUVA", 8, 2, 3)));
  ASSERT_EQ(img_->LoadAlphaFromFile(Bstr(File("a.422")), 0), S_OK);
  a = Data();
  // The alpha plane follows 8 * 2 * 2 = 32 colour bytes and is copied in its stored order.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], static_cast<std::uint8_t>((32 + i) * 5));
}

TEST_F(YCrCbImageTest, ConverterPicturesAreCutToWholePairsAndLines) {
  // 10 x 7 bitmap, bottom-up; colour tells the picture line and column.
  const int w = 10, h = 7;
  auto bmp = BmpHeader(w, h, 32, w * h * 4);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      const int line = h - 1 - row;
      // Column 9 is 5 brighter than the others and lies in the part that is cut off on the right.
      const std::uint8_t grey = static_cast<std::uint8_t>(line * 30 + (x == 9 ? 5 : 0));
      bmp.insert(bmp.end(), {grey, grey, grey, static_cast<std::uint8_t>(x == 0 ? 128 : 255)});
    }
  ASSERT_TRUE(vantor::testing::WriteBytes(File("p.bmp"), bmp));
  ASSERT_EQ(img_->LoadFromFile(Bstr(File("p.bmp")), 0), S_OK);
  // The width goes down from 10 to a multiple of 4 and the height from 7 to an even number. Alpha
  // is kept because column 0 is not opaque.
  ExpectInfo(VntPlayYCrCbAlpha, 8, 6);
  const auto d = Data();
  for (int line = 0; line < 6; ++line) {
    const std::size_t at = (line & 1) * 8 * 6 + (line / 2) * 16;
    EXPECT_EQ(d[at + 1], line * 30) << line;              // top six lines, in order
    EXPECT_EQ(d[at + 15], line * 30) << line;             // columns 0..7 only
    EXPECT_EQ(d[2 * 8 * 6 + (line & 1) * 24 + (line / 2) * 8], 128);
  }
  // Alpha from a picture without alpha is its luma.
  auto opaque = bmp;
  // With alpha at 255 throughout, the load treats the picture as having none and gives the plain
  // colour type.
  for (std::size_t i = 54 + 3; i < opaque.size(); i += 4) opaque[i] = 255;
  ASSERT_TRUE(vantor::testing::WriteBytes(File("o.bmp"), opaque));
  ASSERT_EQ(img_->LoadFromFile(Bstr(File("o.bmp")), 0), S_OK);
  ExpectInfo(VntPlayYCrCb, 8, 6);
  ASSERT_EQ(img_->LoadAlphaFromFile(Bstr(File("o.bmp")), 2), S_OK);
  ExpectInfo(VntPlayAlpha, 8, 6);
  EXPECT_EQ(Data()[8], 60);  // field 1 line 1 = picture line 2
  // Too narrow.
  auto narrow = BmpHeader(3, 2, 24, 24);
  // Three 24-bit pixels take 9 bytes, padded to 12 per row, hence 24 bytes for two rows. A width
  // of 3 has no whole group of 4 pixels to keep.
  narrow.resize(54 + 24, 9);
  ASSERT_TRUE(vantor::testing::WriteBytes(File("n.bmp"), narrow));
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("n.bmp")), 0), kWrongForm);
  ASSERT_TRUE(vantor::testing::WriteBytes(File("junk.bmp"), {'B', 'M', 1, 2}));
  EXPECT_EQ(img_->LoadFromFile(Bstr(File("junk.bmp")), 0), E_FAIL);
}

TEST_F(YCrCbImageTest, FiltersAndNamesOfSaving) {
  BSTR f = nullptr;
  ASSERT_EQ(img_->GetImportFilter(&f), S_OK);
  EXPECT_EQ(Text(f),
            "All images (*.bmp;*.dib;*.tga;*.jpg;*.jpeg;*.png;*.422)|*.bmp;*.dib;*.tga;*.jpg;*.jpeg;*.png;*.422|"
            "Windows bitmap files (*.bmp;*.dib)|*.bmp;*.dib|TARGA files (*.tga)|*.tga|"
            "JPEG files (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG files (*.png)|*.png|Vantor native images (*.422)|*.422|");
  ASSERT_EQ(img_->GetExportFilter(&f), S_OK);
  EXPECT_EQ(Text(f), "Windows bitmap files (*.bmp)|*.bmp|Vantor native image (*.422)|*.422|");

  EXPECT_EQ(img_->SaveToFile(Bstr(File("e")), 1, TRUE), E_ACCESSDENIED);
  ASSERT_EQ(Set(VntPlayYCrCb, 8, 2), S_OK);
  // The low 16 bits of 0x10000 are zero, so the flag reads as false and no extension is added.
  EXPECT_EQ(img_->SaveToFile(Bstr(File("picture")), 1, 0x10000), S_OK);  // only the low 16 bits count
  EXPECT_FALSE(std::filesystem::exists(File("picture.bmp")));
  EXPECT_EQ(img_->SaveToFile(Bstr(File("picture")), 1, TRUE), S_OK);
  EXPECT_TRUE(std::filesystem::exists(File("picture.bmp")));
  std::filesystem::create_directory(File("dir.x"));
  EXPECT_EQ(img_->SaveToFile(Bstr(File("dir.x/picture")), 2, TRUE), S_OK);
  EXPECT_TRUE(std::filesystem::exists(File("dir.x/picture")));
  EXPECT_EQ(img_->SaveToFile(Bstr(File("x")), 3, TRUE), E_INVALIDARG);
  EXPECT_EQ(img_->SaveAlphaToFile(Bstr(File("x")), 1, TRUE), kWrongForm);  // no alpha
  EXPECT_EQ(img_->SaveToFile(Bstr(File("no/such/folder/x.bmp")), 1, FALSE), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  ASSERT_EQ(Set(VntPlayAlpha, 8, 2), S_OK);
  // A colour file needs a colour plane, so an alpha-only picture can be saved as a bitmap only
  // through SaveAlphaToFile.
  EXPECT_EQ(img_->SaveToFile(Bstr(File("x.bmp")), 1, FALSE), kWrongForm);
  ASSERT_EQ(img_->SaveAlphaToFile(Bstr(File("grey")), 1, TRUE), S_OK);
  const auto grey = vantor::testing::ReadBytes(File("grey.bmp"));
  // Alpha is written as 24-bit grey: 8 pixels take 24 bytes per row, already a multiple of 4, so
  // there is no padding.
  ASSERT_EQ(grey.size(), 54u + 24 * 2);
  EXPECT_EQ(grey[28], 24);
  // Bottom row first: picture line 1 is field 2 line 0, alpha index 8.
  EXPECT_EQ(grey[54], Data()[8]);
  EXPECT_EQ(grey[55], Data()[8]);
}

TEST_F(YCrCbImageTest, ExpandByColorPlacesEachFieldAndFills) {
  ASSERT_EQ(Set(VntPlayYCrCbAlpha, 720, 576), S_OK);
  const auto before = Data();
  // 720 + 1 + 1 is 722, not a multiple of 4, so the amounts are refused before anything changes.
  EXPECT_EQ(img_->ExpandByColor(1, 1, 2, 2, 0), E_INVALIDARG);
  EXPECT_EQ(img_->ExpandByColor(2, 0, 2, 2, 0), E_INVALIDARG);  // 722 wide
  ASSERT_EQ(img_->ExpandByColor(2, 2, 2, 2, 0x7F0000FFu), S_OK);  // blue (the lowest byte), alpha 0x7F
  ExpectInfo(VntPlayYCrCbAlpha, 724, 580);
  const auto d = Data();
  // A field has 290 lines of 724 * 2 bytes, which equals 724 * 580. The alpha fields start at 2 *
  // nf and take nf / 2 each.
  const std::size_t nf = 724 * 580;  // YCrCb field size
  // One new line at the top of each field, in the fill colour (blue: Cb 255, Y 30, Cr 107).
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(d[f * nf + 0], 255);
    EXPECT_EQ(d[f * nf + 1], 30);
    EXPECT_EQ(d[f * nf + 2], 107);
    EXPECT_EQ(d[2 * nf + f * nf / 2 + 5], 0x7F);
    // Field line 1 holds old field line 0, two pixels in.
    EXPECT_EQ(d[f * nf + 2 * 724 + 4], before[f * 720 * 576 + 0]);
    EXPECT_EQ(d[f * nf + 2 * 724 + 4 + 1439], before[f * 720 * 576 + 1439]);
    EXPECT_EQ(d[2 * nf + f * nf / 2 + 724 + 2], before[2 * 720 * 576 + f * 720 * 288]);
    // And the last field line is new again.
    EXPECT_EQ(d[f * nf + 289 * 2 * 724 + 1], 30);
  }
  // Cutting: negative amounts.
  ASSERT_EQ(img_->ExpandByColor(-2, -2, -2, -2, 0), S_OK);
  // Taking the same amounts off again must restore every byte, which shows that both fields were
  // shifted alike.
  EXPECT_EQ(Data(), before);

  Ref<IVntPlayYCrCbImage> empty;
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, empty), S_OK);
  // An empty image counts as 0 x 0 here, so 360 + 360 by 288 + 288 creates a filled picture with
  // both planes.
  ASSERT_EQ(empty->ExpandByColor(360, 360, 288, 288, 0xFF000000u), S_OK);
  VntPlayDataType t;
  LONG w, h;
  empty->GetImageInfo(&t, &w, &h);
  EXPECT_EQ(t, VntPlayYCrCbAlpha);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
}

TEST_F(YCrCbImageTest, ChangeDataTypeAddsBlackAndOpaquePlanes) {
  // An empty image has no planes to change, so this is refused although the type itself is valid.
  EXPECT_EQ(img_->ChangeDataType(VntPlayYCrCb), E_ACCESSDENIED);
  ASSERT_EQ(Set(VntPlayAlpha, 8, 2), S_OK);
  const auto alpha = Data();
  EXPECT_EQ(img_->ChangeDataType(VntPlayJPEG), E_INVALIDARG);
  ASSERT_EQ(img_->ChangeDataType(VntPlayYCrCbAlpha), S_OK);
  auto d = Data();
  // Four bytes hold two pixels, Cb, Y, Cr, Y: neutral chroma of 0x80 with luma 0 is black.
  for (int i = 0; i < 32; i += 4) {
    EXPECT_EQ(d[i], 0x80);
    EXPECT_EQ(d[i + 1], 0);
    EXPECT_EQ(d[i + 2], 0x80);
    EXPECT_EQ(d[i + 3], 0);
  }
  // The old alpha now sits behind the 32 new colour bytes, unchanged.
  EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), d.begin() + 32));
  ASSERT_EQ(Set(VntPlayYCrCb, 8, 2), S_OK);
  const auto colour = Data();
  ASSERT_EQ(img_->ChangeDataType(VntPlayYCrCbAlpha), S_OK);
  d = Data();
  EXPECT_TRUE(std::equal(colour.begin(), colour.end(), d.begin()));
  EXPECT_TRUE(std::all_of(d.begin() + 32, d.end(), [](std::uint8_t b) { return b == 255; }));
  // Asking for the type the picture already has succeeds.
  EXPECT_EQ(img_->ChangeDataType(VntPlayYCrCbAlpha), S_OK);
}

TEST_F(YCrCbImageTest, DataAccessChecks) {
  std::vector<std::uint8_t> buf(64);
  // An empty image refuses to give data, but the null check on the next line comes before that
  // one.
  EXPECT_EQ(data_->GetImageData(buf.data(), 32), E_ACCESSDENIED);
  EXPECT_EQ(data_->GetImageData(nullptr, 32), E_POINTER);
  struct Case {
    int type, w, h;
    LONG size;
    HRESULT expect;
  };
  // In the 6 x 2 and 8 x 3 rows the byte count is right for the size, so only the dimensions can
  // cause the refusal. The 33 and 0 rows test the count alone.
  const Case sets[] = {
      {VntPlayYCrCb, 8, 2, 32, S_OK},       {VntPlayYCrCb, 6, 2, 24, E_INVALIDARG}, {VntPlayYCrCb, 8, 3, 48, E_INVALIDARG},
      {VntPlayYCrCb, 8, 2, 33, E_INVALIDARG}, {VntPlayJPEG, 8, 2, 32, E_INVALIDARG}, {VntPlayAlpha, 8, 2, 16, S_OK},
      {VntPlayYCrCbAlpha, 8, 2, 48, S_OK},  {VntPlayYCrCbAlpha, 8, 2, 0, E_INVALIDARG},
  };
  for (const Case& c : sets)
    EXPECT_EQ(data_->SetImageData(static_cast<VntPlayDataType>(c.type), c.w, c.h, buf.data(), c.size), c.expect)
        << c.type << " " << c.w << "x" << c.h << " " << c.size;
  // The last set that succeeded left 8 x 2 with both planes, giving 32 colour bytes and 16 alpha
  // bytes.
  EXPECT_EQ(data_->GetYCrCbData(buf.data(), 32), S_OK);
  EXPECT_EQ(data_->GetYCrCbData(buf.data(), 31), E_INVALIDARG);
  EXPECT_EQ(data_->GetAlphaData(buf.data(), 16), S_OK);
  ASSERT_EQ(Set(VntPlayYCrCb, 8, 2), S_OK);
  EXPECT_EQ(data_->GetAlphaData(buf.data(), 16), E_ACCESSDENIED);
  LONG size = 0;
  EXPECT_EQ(data_->GetBufferSize(VntPlayYCrCbAlpha, &size), S_OK);
  // Only planes the image has are counted: both were asked for, but this one has colour alone.
  // Asking for alpha alone leaves nothing and is an error.
  EXPECT_EQ(size, 32);
  EXPECT_EQ(data_->GetBufferSize(VntPlayAlpha, &size), E_INVALIDARG);
  EXPECT_EQ(data_->GetBufferSize(VntPlayYCrCb, nullptr), E_POINTER);
  ASSERT_EQ(Set(VntPlayYCrCbAlpha, 720, 576), S_OK);
  EXPECT_EQ(data_->GetBufferSize(VntPlayYCrCbAlpha, &size), S_OK);
  // More than the 720 * 576 * 3 = 1244160 bytes of pixels: two packed fields of 622688 bytes plus
  // 4096 and 4000 bytes of room for aligning each to a page.
  EXPECT_EQ(size, 1253472);
  EXPECT_EQ(img_->Filtrate(0, 0), S_FALSE);
}

TEST_F(YCrCbImageTest, RgbDataByBitmapSize) {
  ASSERT_EQ(Set(VntPlayYCrCbAlpha, 8, 2), S_OK);
  std::vector<std::uint8_t> bgra(8 * 2 * 4), bgr(24 * 2), grey(8 * 2);
  // Pixel pairs of one colour survive the trip through 4:2:2 within rounding.
  std::vector<std::uint8_t> smooth(bgra.size());
  // Eight bytes are two pixels, so i / 8 gives both the same colour. Bytes 8 to 15, for instance,
  // are 60, 69, 78, 87 twice.
  for (std::size_t i = 0; i < smooth.size(); ++i) smooth[i] = static_cast<std::uint8_t>(40 + (i / 8) * 20 + (i % 4) * 9);
  // The buffer size chooses the bitmap format: 64 bytes mean 32 bits per pixel, 48 mean 24 bits
  // and 16 mean 8-bit grey taken from alpha. Any other count, such as 17, is refused.
  EXPECT_EQ(data_->GetRGBData(bgra.data(), static_cast<LONG>(bgra.size())), S_OK);
  EXPECT_EQ(data_->GetRGBData(bgr.data(), static_cast<LONG>(bgr.size())), S_OK);
  EXPECT_EQ(data_->GetRGBData(grey.data(), static_cast<LONG>(grey.size())), S_OK);
  EXPECT_EQ(data_->GetRGBData(grey.data(), 17), E_INVALIDARG);
  // Bottom row first: the grey bitmap's first row is picture line 1.
  EXPECT_EQ(grey[0], Data()[32 + 8]);
  EXPECT_EQ(bgra[3], Data()[32 + 8]);
  // The type includes alpha, which 24-bit pixels cannot supply.
  EXPECT_EQ(data_->SetRGBData(VntPlayYCrCbAlpha, 8, 2, bgr.data(), static_cast<LONG>(bgr.size())), E_INVALIDARG);
  EXPECT_EQ(data_->SetRGBData(VntPlayAlpha, 8, 2, grey.data(), static_cast<LONG>(grey.size())), S_OK);
  ExpectInfo(VntPlayAlpha, 8, 2);
  EXPECT_EQ(data_->GetRGBData(bgr.data(), static_cast<LONG>(bgr.size())), E_ACCESSDENIED);
  EXPECT_EQ(data_->SetRGBData(VntPlayYCrCbAlpha, 8, 2, smooth.data(), static_cast<LONG>(smooth.size())), S_OK);
  std::vector<std::uint8_t> again(smooth.size());
  EXPECT_EQ(data_->GetRGBData(again.data(), static_cast<LONG>(again.size())), S_OK);
  // Both directions turn the rows over, so the picture comes back in the order it was given.
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(again[i], smooth[i], 2) << i;
}

TEST_F(YCrCbImageTest, CombineTakesColourAndAlphaFromTwoImages) {
  Ref<IVntPlayYCrCbImage> other;
  Ref<IVntPlayYCrCbImageData> otherData;
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, other), S_OK);
  ASSERT_EQ(other->QueryInterface(IID_IVntPlayYCrCbImageData, otherData.outVoid()), S_OK);
  auto a = PatternPlanes(8, 2, false, true);
  // Changes the pattern so that this alpha differs from what Set would produce, and a mix-up of
  // sources shows.
  for (auto& b : a) b ^= 0x5A;
  ASSERT_EQ(otherData->SetImageData(VntPlayAlpha, 8, 2, a.data(), 16), S_OK);
  ASSERT_EQ(Set(VntPlayYCrCb, 8, 2), S_OK);
  const auto colour = Data();
  EXPECT_EQ(img_->CombineImageWithAlpha(img_.get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(img_->CombineImageWithAlpha(other.get(), img_.get()), kWrongForm);  // swapped
  // The target is also the colour source, so the call must not destroy its own colour before it
  // has been read.
  ASSERT_EQ(img_->CombineImageWithAlpha(img_.get(), other.get()), S_OK);
  ExpectInfo(VntPlayYCrCbAlpha, 8, 2);
  auto d = Data();
  EXPECT_TRUE(std::equal(colour.begin(), colour.end(), d.begin()));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), d.begin() + 32));
  ASSERT_EQ(img_->CombineImageWithAlpha(img_.get(), img_.get()), S_OK);  // itself with itself
  EXPECT_EQ(Data(), d);
  ASSERT_EQ(otherData->SetImageData(VntPlayAlpha, 12, 2, a.data(), 0) == E_INVALIDARG, true);
}

TEST_F(YCrCbImageTest, ShowWritesTheBanksTheTypeAllows) {
  FakeBoard board;
  EXPECT_EQ(img_->Show(nullptr, VntPlayShowA), E_INVALIDARG);
  ASSERT_EQ(Set(VntPlayYCrCb, 8, 2), S_OK);
  // There is no alpha plane to show, so nothing is sent, and S_FALSE tells the caller so without
  // being an error.
  EXPECT_EQ(img_->Show(board.Unknown(), VntPlayShowAlpha), S_FALSE);
  EXPECT_TRUE(board.calls.empty());
  ASSERT_EQ(img_->Show(board.Unknown(), VntPlayShowB), S_OK);
  ASSERT_EQ(board.calls.size(), 1u);
  EXPECT_EQ(board.calls[0].slot, 3);
  EXPECT_EQ(board.calls[0].notBankA, 1);
  // One field of 8 x 2 is a single line of 8 pixels at two bytes each.
  EXPECT_EQ(board.calls[0].fieldBytes, 16);
  const auto d = Data();
  EXPECT_TRUE(std::equal(d.begin() + 16, d.end(), board.calls[0].field2.begin()));

  // The board's own result comes back.
  board.result = E_FAIL;
  EXPECT_EQ(img_->Show(board.Unknown(), VntPlayShowAB), E_FAIL);
  EXPECT_EQ(board.calls.back().notBankA, 0);
  board.result = S_OK;

  ASSERT_EQ(Set(VntPlayYCrCbAlpha, 8, 2), S_OK);
  // Colour and alpha together travel in one packed call of three bytes per pixel, 8 * 3 = 24 per
  // field, not as two separate calls.
  ASSERT_EQ(img_->Show(board.Unknown(), static_cast<VntPlayShowType>(VntPlayShowA | VntPlayShowAlpha)), S_OK);
  const BankCall& packed = board.calls.back();
  EXPECT_EQ(packed.slot, 8);
  EXPECT_EQ(packed.fieldBytes, 24);
  EXPECT_EQ(packed.notBankA, 0);
  EXPECT_EQ(packed.x, 0);  // both fields start on a page
  EXPECT_EQ(packed.y, 0);
  const auto all = Data();
  // Unit 0 of field 2: Cb0 Y0 A0 Y3 ... from field 2's first pixels.
  EXPECT_EQ(packed.field2[0], all[16]);
  EXPECT_EQ(packed.field2[2], all[32 + 8]);
  // Two bytes per pixel put Y3 at offset 2 * 3 + 1 = 7 of the colour field.
  EXPECT_EQ(packed.field2[3], all[16 + 7]);

  ASSERT_EQ(img_->Show(board.Unknown(), VntPlayShowAlpha), S_OK);
  EXPECT_EQ(board.calls.back().slot, 4);
  EXPECT_EQ(board.calls.back().fieldBytes, 8);
}

TEST_F(YCrCbImageTest, ShowClippedSendsTheRectangle) {
  FakeBoard board;
  ASSERT_EQ(Set(VntPlayYCrCbAlpha, 16, 8), S_OK);
  const auto d = Data();
  // The arguments are left, top, width and height: 2 + 8 = 10 goes past the 8 lines.
  EXPECT_EQ(img_->ShowClipped(board.Unknown(), VntPlayShowB, 4, 2, 12, 8), E_INVALIDARG);  // past the bottom
  EXPECT_EQ(img_->ShowClipped(board.Unknown(), VntPlayShowB, -4, 0, 8, 2), E_INVALIDARG);
  EXPECT_EQ(img_->ShowClipped(board.Unknown(), VntPlayShowB, 0, 0, 2, 2), E_INVALIDARG);
  // Left and width go down to multiples of 4, top and height to even numbers, so that pixel groups
  // and fields stay whole.
  ASSERT_EQ(img_->ShowClipped(board.Unknown(), VntPlayShowB, 5, 3, 9, 5), S_OK);  // 4, 2, 8, 4
  const BankCall& c = board.calls.back();
  EXPECT_EQ(c.slot, 3);
  EXPECT_EQ(c.fieldBytes, 8 * 4);
  // Field 1 from field line 1 (picture line 2), 8 pixels from pixel 4.
  EXPECT_TRUE(std::equal(c.field1.begin(), c.field1.begin() + 16, d.begin() + 32 + 8));
  EXPECT_TRUE(std::equal(c.field2.begin() + 16, c.field2.end(), d.begin() + 128 + 64 + 8));
  // A width of -1 stands for the picture's full width, here 16 bytes of alpha for the one line in
  // each field.
  ASSERT_EQ(img_->ShowClipped(board.Unknown(), VntPlayShowAlpha, 0, 2, -1, 2), S_OK);  // full width
  EXPECT_EQ(board.calls.back().fieldBytes, 16);
  EXPECT_TRUE(std::equal(board.calls.back().field1.begin(), board.calls.back().field1.end(), d.begin() + 256 + 16));
  ASSERT_EQ(img_->ShowClipped(board.Unknown(), VntPlayShowAB, 0, 0, 16, 8), S_OK);  // the whole picture
  EXPECT_EQ(board.calls.back().slot, 3);
  EXPECT_EQ(board.calls.back().fieldBytes, 128);
}

TEST_F(YCrCbImageTest, PutImageDataToFifoSendsFieldsAndFillers) {
  FakeFifo fifo;
  // The 100 offsets the start of the memory from a page boundary, which is what makes filler
  // blocks necessary.
  FifoMemory mem(1253472, 100);
  fifo.base = mem.start;
  EXPECT_EQ(data_->PutImageDataToFifo(VntPlayYCrCbAlpha, VntPlayShowB, nullptr, 0, mem.start, 10), E_POINTER);
  ASSERT_EQ(Set(VntPlayYCrCbAlpha, 720, 576), S_OK);
  // One byte less than GetBufferSize reports is refused for packed data.
  EXPECT_EQ(data_->PutImageDataToFifo(VntPlayYCrCbAlpha, VntPlayShowB, &fifo, 3, mem.start, 1253471), E_INVALIDARG);
  ASSERT_EQ(data_->PutImageDataToFifo(VntPlayYCrCbAlpha, VntPlayShowB, &fifo, 3, mem.start, 1253472), S_OK);
  ASSERT_EQ(fifo.blocks.size(), 4u);
  const LONG kinds[4] = {VntKindFiller, VntKindPacked, VntKindFiller, VntKindPacked};
  // The start is 100 bytes into a page, so 4096 - 100 = 3996 bytes of filler come first. A packed
  // field ends 96 bytes into a page, as 622688 is 152 * 4096 + 96, so 4000 more bring field 2 to a
  // page start.
  const LONG sizes[4] = {3996, 622688, 4096 - 96, 622688};
  const LONG fields[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fifo.blocks[i].kind, kinds[i]) << i;
    EXPECT_EQ(fifo.blocks[i].size, sizes[i]) << i;
    EXPECT_EQ(fifo.blocks[i].field, fields[i]) << i;
    EXPECT_EQ(fifo.blocks[i].frame, 3);
  }
  EXPECT_EQ(fifo.blocks[1].offset, 3996);
  EXPECT_EQ(fifo.blocks[3].offset, 3996 + 622688 + 4000);

  fifo.blocks.clear();
  // Plain colour fields succeed with a size of 1, so the size limit seen above applies to packed
  // data.
  ASSERT_EQ(data_->PutImageDataToFifo(VntPlayYCrCb, VntPlayShowAB, &fifo, 0, mem.start, 1), S_OK);
  ASSERT_EQ(fifo.blocks.size(), 2u);
  EXPECT_EQ(fifo.blocks[0].kind, VntKindFieldBankA);
  EXPECT_EQ(fifo.blocks[0].size, 720 * 576);
  const auto d = Data();
  EXPECT_TRUE(std::equal(fifo.blocks[1].data.begin(), fifo.blocks[1].data.end(), d.begin() + 720 * 576));

  fifo.blocks.clear();
  ASSERT_EQ(data_->PutImageDataToFifo(VntPlayAlpha, VntPlayShowB, &fifo, 0, mem.start, 1), S_OK);
  ASSERT_EQ(fifo.blocks.size(), 2u);
  EXPECT_EQ(fifo.blocks[0].kind, VntKindKeyField);
  EXPECT_EQ(fifo.blocks[1].size, 720 * 288);
  // Alpha starts after the two colour fields, at 2 * 720 * 576, and its second field lies 720 *
  // 288 bytes further on.
  EXPECT_TRUE(std::equal(fifo.blocks[1].data.begin(), fifo.blocks[1].data.end(), d.begin() + 2 * 720 * 576 + 720 * 288));

  EXPECT_EQ(data_->PutImageDataToFifo(VntPlayJPEG, VntPlayShowB, &fifo, 0, mem.start, 1), S_FALSE);
  fifo.failAt = 1;
  fifo.blocks.clear();
  // The FIFO's own error comes back. The first field had already been sent by then, so a failure
  // can leave a frame half delivered.
  EXPECT_EQ(data_->PutImageDataToFifo(VntPlayYCrCb, VntPlayShowB, &fifo, 0, mem.start, 1), E_FAIL);
  EXPECT_EQ(fifo.blocks[0].kind, VntKindField);
}

TEST_F(YCrCbImageTest, AggregatesUnderAnOuterObject) {
  // A minimal outer object: it answers for IUnknown itself and passes other requests to the inner
  // object. It lives on the stack, so Release only counts and deletes nothing.
  struct Outer final : IUnknown {
    IUnknown* inner = nullptr;
    ULONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = this;
        ++refs;
        return S_OK;
      }
      return inner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
  } outer;
  void* p = nullptr;
  // COM lets an object be created inside another only when IUnknown is requested, since the outer
  // object needs the inner one's own IUnknown to control its lifetime.
  EXPECT_EQ(CoCreateInstance(CLSID_VntPlayYCrCbImage, &outer, CLSCTX_INPROC_SERVER, IID_IVntPlayYCrCbImage, &p),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(CLSID_VntPlayYCrCbImage, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  IVntPlayYCrCbImageData* data = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IVntPlayYCrCbImageData, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the inner object's interfaces count on the outer object
  IUnknown* identity = nullptr;
  ASSERT_EQ(data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // An interface of the inner object must lead back to the outer identity, or clients would see
  // two objects where there should be one.
  EXPECT_EQ(identity, &outer);
  identity->Release();
  data->Release();
  // The interface references are given back first. This last one is the inner object's own count,
  // and zero shows that nothing else still holds it.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

}  // namespace
}  // namespace vnt::pictures::test
