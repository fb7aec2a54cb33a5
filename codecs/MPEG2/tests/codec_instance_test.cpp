// The codec instance driven directly: format queries, the format header, quality,
// state, the registry settings, the dialogs (headless) and a frame round trip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "codecs/MPEG2/mpeg2_codec.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/host_name.h"
#include "codecs/common/yuv_defective.h"
#include "platform/gui/headless.h"
#include "platform/gui/resource.h"
#include "platform/win/debug.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace gui = vantor::gui;

namespace {

// A made-up handle that is not dereferenced here. It is the key under which the dialogs and
// strings are registered and later looked up.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x7000);

using kvif::test::Format;

// Gives the tests a registered module, a codec heap and loaded library settings. Those settings
// are shared by the whole process, so SetUp loads them again before a test instead of trusting
// what the previous one left.
class CodecTest : public vantor::testing::TempRootTest {
 protected:
  CodecTest() : TempRootTest("kvif_codec") {}
  // The order matters: the base class comes first, and its fatal failure stops the rest. The heap
  // must exist before a Begin call allocates an engine, and the resources must be registered
  // before a dialog or string is asked for.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    gui::ResetHeadless();
    ASSERT_TRUE(CodecHeapCreate(0x40000));
    SetCodecModule(kModule);
    RegisterCodecResources(kModule);
    YuvDefectiveAppList::SetDialogIds(IDD_YUV_APPS, 3, 4);
    YuvDefectiveAppList::Attach(kModule);
    // With no usable settings in the registry the load fails and InitGlobals writes the defaults,
    // which DefaultsAreWrittenAndLoadedBack then checks.
    if (!CMPEG2Codec::LoadGlobals()) CMPEG2Codec::InitGlobals();
  }
  void TearDown() override {
    gui::ResetHeadless();
    TempRootTest::TearDown();
  }
  // Gives 0xDEAD when the key or the value is missing, so a test can check absence with the same
  // comparison as a number. A value longer than four bytes does not fit and also gives 0xDEAD.
  static DWORD RegDword(const char* key, const char* name) {
    HKEY k = nullptr;
    DWORD v = 0xFFFFFFFF, type = 0, size = 4;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0xDEAD;
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) v = 0xDEAD;
    RegCloseKey(k);
    return v;
  }
  // Tells a missing key from a missing value by the text it returns. The buffer starts zeroed and
  // the last byte is held back from the query, so the result ends even if the stored text has no
  // terminator.
  static std::string RegText(const char* key, const char* name) {
    HKEY k = nullptr;
    char buf[128] = {};
    DWORD type = 0, size = sizeof buf - 1;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
      std::strcpy(buf, "<missing>");
    RegCloseKey(k);
    return buf;
  }
  // Creates the key if it is absent. A failed ASSERT leaves this helper but not the test that
  // called it, which carries on with the failure recorded.
  static void SetDword(const char* key, const char* name, DWORD v) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(k);
  }
  static void SetText(const char* key, const char* name, const char* v) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    // The stored length counts the terminating zero, as REG_SZ data should.
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v), static_cast<DWORD>(std::strlen(v) + 1));
    RegCloseKey(k);
  }
  // Opens the caller's instance for a FourCC and returns the same pointer. Ownership stays with
  // the caller, whose codec is a local in these tests.
  static CMPEG2Codec* Open(DWORD fourCC, CMPEG2Codec* codec) {
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = fourCC;
    codec->Open(&open);
    return codec;
  }
  // Both keys lie under HKEY_CLASSES_ROOT. This one holds the field order and the accepted
  // FourCCs; the next holds the host list, which InitGlobals treats separately.
  static constexpr const char* kCodecKey = "Software\\Korvane\\MPEG2 codec";
  static constexpr const char* kFamilyKey = "Software\\Velmora\\Vantor\\Codec";
};

// Runs a table of input and output pairs. Sizes must be multiples of 16: 580 is 36 x 16 + 4 and
// 712 is 44 x 16 + 8, so both are refused, while 720 x 576 passes.
TEST_F(CodecTest, CompressQueryTable) {
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  struct Case { BITMAPINFOHEADER in; bool noOut; DWORD outCC; LONG ow, oh; LRESULT want; const char* what; };
  const DWORD lowerKvif = MAKEFOURCC('k', 'v', 'i', 'f');
  const Case cases[] = {
      {Format(BI_RGB, 24, 720, 576), false, kFourCC_KVIF, 720, 576, ICERR_OK, "RGB24 to KVIF"},
      {Format(BI_RGB, 32, 720, 576), false, kFourCC_MMES, 720, 576, ICERR_OK, "RGB32 to MMES"},
      {Format(BI_RGB, 24, 720, 576), false, lowerKvif, 720, 576, ICERR_OK, "lower-case output FourCC"},
      {Format(BI_RGB, 24, 720, 580), true, 0, 0, 0, ICERR_BADFORMAT, "height not a multiple of 16"},
      {Format(BI_RGB, 24, 712, 576), true, 0, 0, 0, ICERR_BADFORMAT, "width not a multiple of 16"},
      {Format(BI_RGB, 24, 720, 576), true, 0, 0, 0, ICERR_OK, "no output"},
      {Format(BI_RGB, 24, 720, 576), false, MAKEFOURCC('D', 'V', 'S', 'D'), 720, 576, ICERR_BADFORMAT, "other FourCC"},
      {Format(BI_RGB, 24, 720, 576), false, kFourCC_KVIF, 720, 560, ICERR_BADFORMAT, "other size"},
      {Format(BI_RGB, 16, 720, 576), true, 0, 0, 0, ICERR_BADFORMAT, "RGB16"},
      {Format(kvif::kFourCC_UYVY, 16, 720, 576), false, kFourCC_KVIF, 720, 576, ICERR_OK, "UYVY"},
      {Format(kvif::kFourCC_Y16A, 24, 720, 576), false, kFourCC_KVIF, 720, 576, ICERR_OK, "Y16A input"},
      {Format(kvif::kFourCC_UYVY, 24, 720, 576), true, 0, 0, 0, ICERR_BADFORMAT, "UYVY at 24 bits"},
      {Format(BI_RGB, 24, 720, -576), true, 0, 0, 0, ICERR_BADFORMAT, "top-down input refused"},
      {Format(BI_RGB, 24, 1 << 16, 576), true, 0, 0, 0, ICERR_BADFORMAT, "huge width"},
      {Format(BI_RGB, 24, 0, 0), true, 0, 0, 0, ICERR_BADFORMAT, "empty"},
  };
  for (const auto& k : cases) {
    // Built for each case, but a case marked noOut passes null instead, which asks about the input
    // alone.
    BITMAPINFOHEADER out = Format(k.outCC, 24, k.ow, k.oh);
    EXPECT_EQ(c.CompressQuery(&k.in, k.noOut ? nullptr : &out), k.want) << k.what;
  }
  // A null input is a bad format here, whereas DecompressQuery calls it a bad parameter.
  EXPECT_EQ(c.CompressQuery(nullptr, nullptr), ICERR_BADFORMAT);
  auto in = Format(BI_RGB, 24, 720, 576);
  // The buffer size for 720 x 576 at 24 bits is 1244160 bytes, as large as the raw picture.
  EXPECT_EQ(c.CompressGetSize(&in, nullptr), 720 * 576 * 3);
}

// Compares the proposed format byte for byte with a fixed image. Numbers in it are little-endian,
// so d0020000 is 720 and 40020000 is 576. The outer header at offset 0 carries the instance's
// FourCC, while the inner header at offset 188 says MMES even for an instance opened as KVIF.
TEST_F(CodecTest, FormatHeaderGoldenBytes) {
  static const char* kGolden =
      "fc000000d002000040020000010018004b564946985d0f0000000000000000000000000000000000"
      "2c000000"
      "7669647300001000800000aa00389b71"
      "26806de046dbcf11b4d100805f6cbbea"
      "000000000000000000000000"
      "e3806de046dbcf11b4d100805f6cbbea"
      "000000008800000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000"
      "80f0fa0200000000"
      "801a060000000000"
      "000000000000000000000000000000000000000000000000"
      "28000000d002000040020000010018004d4d4553985d0f0000000000000000000000000000000000"
      "000000000000000006000000020000000000000000000000";
  // Catches a slip in the hex text before it is parsed: two digits for each of the 252 bytes.
  ASSERT_EQ(std::strlen(kGolden), 2u * 252);
  std::vector<std::uint8_t> golden(252);
  // Takes the digits in pairs, so "d0" at position 8 becomes byte 4 with the value 208.
  for (size_t i = 0; i < 252; ++i) golden[i] = static_cast<std::uint8_t>(std::stoi(std::string(kGolden + 2 * i, 2), nullptr, 16));

  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  auto in = Format(BI_RGB, 24, 720, 576);
  // A null output asks for the size of the format instead of the format.
  EXPECT_EQ(c.CompressGetFormat(&in, nullptr), 252);
  // The 48 spare bytes keep their 0xEE unless the codec writes too far.
  std::vector<std::uint8_t> out(300, 0xEE);
  ASSERT_EQ(c.CompressGetFormat(&in, reinterpret_cast<BITMAPINFOHEADER*>(out.data())), ICERR_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 252), golden);
  EXPECT_EQ(out[252], 0xEE) << "nothing past the 252 bytes";
  // The media-type record starts at offset 44, after the 40-byte bitmap header and a 4-byte field.
  EXPECT_EQ(std::memcmp(out.data() + 44, "vids", 4), 0);

  // An instance opened for MMES labels the stream so; other sizes follow the input.
  CMPEG2Codec m;
  Open(kFourCC_MMES, &m);
  auto yuv = Format(kvif::kFourCC_YUY2, 16, 1920, 1088);
  ASSERT_EQ(m.CompressGetFormat(&yuv, reinterpret_cast<BITMAPINFOHEADER*>(out.data())), ICERR_OK);
  EXPECT_EQ(std::memcmp(out.data() + 16, "MMES", 4), 0);
  EXPECT_EQ(reinterpret_cast<BITMAPINFOHEADER*>(out.data())->biWidth, 1920);
  // Offset 188 is the inner bitmap header, which must follow the input's size too; 1088 is 68 x
  // 16.
  EXPECT_EQ(reinterpret_cast<BITMAPINFOHEADER*>(out.data() + 188)->biHeight, 1088);
  auto bad = Format(BI_RGB, 24, 720, 580);
  // The proposal refuses what CompressQuery refuses, here a height that is not a multiple of 16.
  EXPECT_EQ(c.CompressGetFormat(&bad, reinterpret_cast<BITMAPINFOHEADER*>(out.data())), ICERR_BADFORMAT);
}

// The height limit lies between 2800, which is 175 x 16 and passes, and 2816, which is 176 x 16
// and does not. Y16A shows that the two directions differ: it is taken as compression input but
// refused as decompression output.
TEST_F(CodecTest, DecompressQueryTableAndProposedFormat) {
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  struct Case { BITMAPINFOHEADER in; bool noOut; BITMAPINFOHEADER out; LRESULT want; const char* what; };
  // This local does not hide the namespace of the same name, because the name before :: is looked
  // up among namespaces and types, not variables.
  const auto kvif = Format(kFourCC_KVIF, 24, 720, 576);
  const Case cases[] = {
      {Format(MAKEFOURCC('k', 'v', 'i', 'f'), 24, 720, 576), true, {}, ICERR_OK, "lower-case input FourCC"},
      {Format(kFourCC_MMES, 24, 720, 576), true, {}, ICERR_OK, "MMES"},
      {Format(MAKEFOURCC('X', 'V', 'I', 'D'), 24, 720, 576), true, {}, ICERR_BADFORMAT, "not accepted"},
      {Format(kFourCC_KVIF, 24, 720, 2800), true, {}, ICERR_OK, "height 2800"},
      {Format(kFourCC_KVIF, 24, 720, 2816), true, {}, ICERR_BADFORMAT, "height 2816"},
      {Format(kFourCC_KVIF, 24, 718, 576), true, {}, ICERR_BADFORMAT, "width"},
      {Format(kFourCC_KVIF, 24, 720, -576), true, {}, ICERR_BADFORMAT, "negative height"},
      {kvif, false, Format(BI_RGB, 32, 720, 576), ICERR_OK, "RGB32"},
      {kvif, false, Format(BI_RGB, 24, 720, 576), ICERR_OK, "RGB24"},
      {kvif, false, Format(kvif::kFourCC_UYVY, 16, 720, 576), ICERR_OK, "UYVY"},
      {kvif, false, Format(kvif::kFourCC_Y16, 16, 720, 576), ICERR_OK, "Y16"},
      {kvif, false, Format(kvif::kFourCC_Y16A, 24, 720, 576), ICERR_BADFORMAT, "Y16A output"},
      {kvif, false, Format(BI_RGB, 32, 720, -576), ICERR_BADFORMAT, "top-down output"},
      {kvif, false, Format(BI_RGB, 32, 704, 576), ICERR_BADFORMAT, "other width"},
      {kvif, false, Format(BI_RGB, 8, 720, 576), ICERR_BADFORMAT, "8-bit"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.DecompressQuery(&k.in, k.noOut ? nullptr : &k.out), k.want) << k.what;
  EXPECT_EQ(c.DecompressQuery(nullptr, nullptr), ICERR_BADPARAM);

  EXPECT_EQ(c.DecompressGetFormat(&kvif, nullptr), 40);
  BITMAPINFOHEADER out;
  // Fills the header with 0xEE, so a field that DecompressGetFormat leaves unset cannot pass for
  // zero in the checks below.
  std::memset(&out, 0xEE, sizeof out);
  ASSERT_EQ(c.DecompressGetFormat(&kvif, &out), ICERR_OK);
  EXPECT_EQ(out.biSize, 40u);
  EXPECT_EQ(out.biWidth, 720);
  EXPECT_EQ(out.biHeight, 576);
  EXPECT_EQ(out.biPlanes, 1);
  EXPECT_EQ(out.biBitCount, 32);
  EXPECT_EQ(out.biCompression, BI_RGB);
  // That is 720 x 576 x 4 = 1658880 bytes for the 32-bit picture plus 4096 more. Code that expects
  // the bare picture size will not match it.
  EXPECT_EQ(out.biSizeImage, 1662976u);
  // The fields are joined with OR, so one comparison shows that all three are zero.
  EXPECT_EQ(out.biClrUsed | out.biClrImportant | static_cast<DWORD>(out.biXPelsPerMeter), 0u);
}

// Puts the test program itself on the list of hosts that get no YUV output. The same UYVY request
// is refused while the name is listed and accepted once it is gone, and RGB works throughout.
TEST_F(CodecTest, HostOnYuvDefectiveListGetsRgbOnly) {
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  char path[MAX_PATH + 1];
  ASSERT_TRUE(HostProgramPath(path, MAX_PATH));
  std::string name = path;
  // The list holds bare file names, so the path is cut after its last slash or backslash. Without
  // a separator npos + 1 wraps to 0 and the whole name stays.
  name = name.substr(name.find_last_of("\\/") + 1);
  std::strcpy(YuvDefectiveAppList::Entries()[1], name.c_str());
  const auto in = Format(kFourCC_KVIF, 24, 720, 576);
  const auto uyvy = Format(kvif::kFourCC_UYVY, 16, 720, 576), rgb = Format(BI_RGB, 32, 720, 576);
  EXPECT_EQ(c.DecompressQuery(&in, &uyvy), ICERR_BADFORMAT);
  EXPECT_EQ(c.DecompressQuery(&in, &rgb), ICERR_OK);
  // An entry that starts with a zero counts as empty. Clearing it also keeps the name out of later
  // tests, since the list is not part of the instance.
  YuvDefectiveAppList::Entries()[1][0] = '\0';
  EXPECT_EQ(c.DecompressQuery(&in, &uyvy), ICERR_OK);
}

// Sets a value and reads back what was kept. 20000 is cut to 10000 and -7 is raised to 0, but -1
// is ICQUALITY_DEFAULT and becomes 8000. The codec is not opened first, so the quality must work
// without it.
TEST_F(CodecTest, QualityIsHeldToTheTable) {
  CMPEG2Codec c;
  DWORD q = 0;
  EXPECT_EQ(c.CompressGetDefaultQuality(&q), ICERR_OK);
  EXPECT_EQ(q, 8000u);
  c.CompressGetQuality(&q);
  EXPECT_EQ(q, 8000u);
  struct Case { DWORD set, get; };
  const Case cases[] = {{5000, 5000}, {0, 0}, {10000, 10000}, {20000, 10000}, {static_cast<DWORD>(-1), 8000},
                        {static_cast<DWORD>(-7), 0}};
  for (const auto& k : cases) {
    EXPECT_EQ(c.CompressSetQuality(&k.set), ICERR_OK);
    c.CompressGetQuality(&q);
    EXPECT_EQ(q, k.get) << static_cast<LONG>(k.set);
  }
  // A null pointer is answered with success in both directions, not with an error.
  EXPECT_EQ(c.CompressSetQuality(nullptr), ICERR_OK);
  EXPECT_EQ(c.CompressGetQuality(nullptr), ICERR_OK);
  EXPECT_EQ(NormaliseQuality(ICQUALITY_DEFAULT), 8000);
}

// Covers saving and restoring the settings block: the size query, short and oversized buffers, a
// foreign FourCC, repair of odd values, and the null image that means the library's settings.
TEST_F(CodecTest, StateImage) {
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  EXPECT_EQ(c.GetState(nullptr, 0), 1096);
  std::vector<std::uint8_t> buf(1200, 0xEE);
  // A buffer below 1096 bytes is refused before a byte is written, which the untouched 0xEE shows.
  EXPECT_EQ(c.GetState(buf.data(), 1000), ICERR_BADSIZE);
  EXPECT_EQ(buf[0], 0xEE);
  ASSERT_EQ(c.GetState(buf.data(), buf.size()), ICERR_OK);
  Mpeg2CodecGlobals s;
  std::memcpy(&s, buf.data(), sizeof s);
  EXPECT_EQ(s.fourCC, kFourCC_KVIF);
  EXPECT_EQ(s.acceptedFourCC[1], kFourCC_MMES);
  // The buffer was larger than the image, and the first byte after it must stay as it was.
  EXPECT_EQ(buf[1096], 0xEE);

  // Another FourCC's state is refused and changes nothing.
  Mpeg2CodecGlobals other = s;
  other.fourCC = kFourCC_MMES;
  other.ChangeFieldsOrder = 1;
  EXPECT_EQ(c.SetState(&other, sizeof other), ICERR_ERROR);
  // The refused image had this field at 1, so a partial copy made before the FourCC check would
  // show here.
  EXPECT_EQ(c.Settings().ChangeFieldsOrder, 0u);
  // A short image is refused instead of read past its end.
  EXPECT_EQ(c.SetState(&s, 100), ICERR_BADSIZE);

  Mpeg2CodecGlobals mine = s;
  // A nonzero value is stored as 1. The frame handlers swap fields only when the setting equals 1,
  // so a raw 7 would switch the swap off.
  mine.ChangeFieldsOrder = 7;
  mine.acceptedFourCC[2] = MAKEFOURCC('A', 'B', 'C', 'D');
  std::memset(mine.fullScreenHosts[3], 'x', 64);  // no terminator
  // A size above 1096 is accepted and comes back as the result, so success here is 2000 and not
  // ICERR_OK. The image itself is still 1096 bytes.
  EXPECT_EQ(c.SetState(&mine, 2000), 2000);
  EXPECT_EQ(c.Settings().ChangeFieldsOrder, 1u);
  EXPECT_TRUE(c.IsAcceptedFourCC(MAKEFOURCC('A', 'B', 'C', 'D')));
  // All 64 bytes were 'x'; the last one is replaced by a zero, which leaves 63 characters.
  EXPECT_EQ(std::strlen(c.Settings().fullScreenHosts[3]), 63u);

  // A null image takes the library-wide settings but keeps the instance's FourCC.
  CMPEG2Codec m;
  Open(kFourCC_MMES, &m);
  LibraryGlobals().ChangeFieldsOrder = 1;
  EXPECT_EQ(m.SetState(nullptr, 0), ICERR_OK);
  EXPECT_EQ(m.Settings().fourCC, kFourCC_MMES);
  EXPECT_EQ(m.Settings().ChangeFieldsOrder, 1u);
  // Puts the shared settings back after the test changed them.
  LibraryGlobals().ChangeFieldsOrder = 0;
}

// Checks the ICINFO answer. Its size is 568 bytes: six 32-bit fields, then 16, 128 and 128
// characters of two bytes, or 24 + 32 + 256 + 256.
TEST_F(CodecTest, InfoRecord) {
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  EXPECT_EQ(c.GetInfo(nullptr, 0), 568);
  std::vector<std::uint8_t> small(568, 0xEE);
  EXPECT_EQ(c.GetInfo(reinterpret_cast<ICINFO*>(small.data()), 100), ICERR_BADSIZE);
  // A refused call leaves the whole record alone, not just its first field.
  EXPECT_EQ(small, std::vector<std::uint8_t>(568, 0xEE));
  ICINFO info;
  std::memset(&info, 0xEE, sizeof info);
  // Success is reported as the number of bytes filled in, not as ICERR_OK.
  ASSERT_EQ(c.GetInfo(&info, sizeof info), 568);
  EXPECT_EQ(info.dwSize, 568u);
  EXPECT_EQ(info.dwFlags, VIDCF_QUALITY);
  EXPECT_EQ(info.dwVersion, 2002u);
  EXPECT_EQ(info.dwVersionICM, 0x104u);
  EXPECT_EQ(info.fccHandler, kFourCC_KVIF);
  EXPECT_EQ(info.fccType, ICTYPE_VIDEO);
  EXPECT_EQ(std::u16string(info.szName), u"KVIF");
  EXPECT_EQ(std::u16string(info.szDescription), u"Korvane MPEG2 I-frames");
  EXPECT_EQ(info.szDriver[0], 0);
  // The first and last characters are both zero although the record was filled with 0xEE, so the
  // unused name is cleared and not merely left.
  EXPECT_EQ(info.szDriver[127], 0);
  // A field too small for its text is still terminated.
  WCHAR field[4];
  // The count is the full length of the text, 22, even though three characters and the terminator
  // are all that fit. It is not a count of what was stored.
  EXPECT_EQ(LoadInfoString(kModule, 4, field, 4), 22);
  EXPECT_EQ(std::u16string(field), u"Kor");
  // An unknown id gives 0 and an empty field, so a caller may use the field without looking at the
  // count.
  EXPECT_EQ(LoadInfoString(kModule, 99, field, 4), 0);
  EXPECT_EQ(field[0], 0);
}

// SetUp has already written the defaults; this reads them raw and then through LoadGlobals.
// Registry names count from 1 and the arrays from 0, so MPEG2Name1 fills acceptedFourCC[0] and
// App2 fills fullScreenHosts[1].
TEST_F(CodecTest, DefaultsAreWrittenAndLoadedBack) {
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 0u);
  EXPECT_EQ(RegDword(kCodecKey, "MPEG2NameCount"), 2u);
  EXPECT_EQ(RegDword(kCodecKey, "MPEG2Name1"), kFourCC_KVIF);
  EXPECT_EQ(RegDword(kCodecKey, "MPEG2Name2"), kFourCC_MMES);
  EXPECT_EQ(RegDword(kFamilyKey, "AppCount"), 2u);
  EXPECT_EQ(RegText(kFamilyKey, "App1"), "PREMIERE.EXE");
  EXPECT_EQ(RegText(kFamilyKey, "App2"), "QUELDAN.EXE");
  ASSERT_TRUE(CMPEG2Codec::LoadGlobals());
  const auto& g = LibraryGlobals();
  EXPECT_EQ(g.fourCC, kFourCC_KVIF);
  EXPECT_EQ(g.acceptedFourCC[0], kFourCC_KVIF);
  // With two names stored, the third entry is the zero that ends the list.
  EXPECT_EQ(g.acceptedFourCC[2], 0u);
  EXPECT_STREQ(g.fullScreenHosts[1], "QUELDAN.EXE");
}

// Stores 20 names for 16 places. Name i ends in the letter 'a' + i, so name 1 loads as ABCB into
// entry 0 and name 16 as ABCQ into entry 15. Reading on would run into fullScreenHosts, the next
// field of the block.
TEST_F(CodecTest, LoadReadsAtMostSixteenNamesUpperCased) {
  SetDword(kCodecKey, "MPEG2NameCount", 20);
  for (int i = 1; i <= 20; ++i)
    SetDword(kCodecKey, ("MPEG2Name" + std::to_string(i)).c_str(), MAKEFOURCC('a', 'b', 'c', static_cast<char>('a' + i)));
  ASSERT_TRUE(CMPEG2Codec::LoadGlobals());
  EXPECT_EQ(LibraryGlobals().acceptedFourCC[0], MAKEFOURCC('A', 'B', 'C', 'B'));
  EXPECT_EQ(LibraryGlobals().acceptedFourCC[15], MAKEFOURCC('A', 'B', 'C', 'Q'));
}

// The two keys are judged and repaired apart. First the codec key is bad and the host list good,
// then the other way round, and InitGlobals must reset the bad one while it keeps and loads the
// good one.
TEST_F(CodecTest, DamagedCodecKeyIsDefaultedButTheSharedHostListStays) {
  SetDword(kFamilyKey, "AppCount", 3);
  SetText(kFamilyKey, "App3", "MYEDITOR.EXE");
  // The field order may be 0 or 1; a 2 makes the load fail.
  SetDword(kCodecKey, "ChangeFieldsOrder", 2);
  SetDword(kCodecKey, "MPEG2NameCount", 1);
  ASSERT_FALSE(CMPEG2Codec::LoadGlobals());
  CMPEG2Codec::InitGlobals();
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 0u);
  EXPECT_EQ(RegDword(kCodecKey, "MPEG2NameCount"), 2u);
  EXPECT_EQ(RegDword(kFamilyKey, "AppCount"), 3u) << "the family's list is not overwritten";
  EXPECT_EQ(RegText(kFamilyKey, "App3"), "MYEDITOR.EXE");
  // The third host comes from the registry and not from the defaults, which have two.
  EXPECT_STREQ(LibraryGlobals().fullScreenHosts[2], "MYEDITOR.EXE");
  EXPECT_EQ(LibraryGlobals().acceptedFourCC[1], kFourCC_MMES);

  // A damaged host list with a good codec key: the codec key stays as it is.
  SetDword(kCodecKey, "ChangeFieldsOrder", 1);
  SetDword(kFamilyKey, "AppCount", 2);
  SetDword(kFamilyKey, "App2", 5);  // not a text
  ASSERT_FALSE(CMPEG2Codec::LoadGlobals());
  CMPEG2Codec::InitGlobals();
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 1u);
  // The good codec key is also loaded into memory, so a repaired host list does not cost the user
  // the field order.
  EXPECT_EQ(LibraryGlobals().ChangeFieldsOrder, 1u);
  EXPECT_EQ(RegText(kFamilyKey, "App2"), "QUELDAN.EXE");
}

// Entries with gaps between them are saved without gaps. FourCCs at indexes 0 and 3 become
// MPEG2Name1 and MPEG2Name2, and the host at index 2 becomes App1.
TEST_F(CodecTest, SaveNumbersTheNonEmptyEntries) {
  auto& g = LibraryGlobals();
  g.ChangeFieldsOrder = 1;
  std::memset(g.acceptedFourCC, 0, sizeof g.acceptedFourCC);
  g.acceptedFourCC[0] = kFourCC_KVIF;
  g.acceptedFourCC[3] = MAKEFOURCC('X', 'Y', 'Z', ' ');
  std::memset(g.fullScreenHosts, 0, sizeof g.fullScreenHosts);
  std::strcpy(g.fullScreenHosts[2], "a.exe");
  CMPEG2Codec::SaveGlobals();
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 1u);
  EXPECT_EQ(RegDword(kCodecKey, "MPEG2NameCount"), 2u);
  EXPECT_EQ(RegDword(kCodecKey, "MPEG2Name2"), MAKEFOURCC('X', 'Y', 'Z', ' '));
  // The count is what retires the old App2: it stays in the registry, but a load that honours a
  // count of 1 does not reach it.
  EXPECT_EQ(RegDword(kFamilyKey, "AppCount"), 1u);
  EXPECT_EQ(RegText(kFamilyKey, "App1"), "a.exe");
  EXPECT_EQ(RegText(kFamilyKey, "App2"), "QUELDAN.EXE") << "older entries are not deleted";
}

// Drives the dialog through its control ids. 1004 lists the FourCCs, with 1005 as their edit, 1006
// to add and 1007 to remove. 1008 lists the hosts, with 1009 as their edit, 1010 to add, 1011 to
// remove and 1012 to browse. 1014 is the field order box.
TEST_F(CodecTest, ConfigureDialogEditsTheInstanceSettings) {
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  std::string fileAnswer = "C:\\Apps\\Cut.EXE";
  // Stands in for the file chooser. The dialog must reduce the answer to the lower-case file name,
  // cut.exe.
  gui::SetOpenFileAnswer([&](const OPENFILENAMEA& o) {
    EXPECT_STREQ(o.lpstrTitle, "Choose Application");
    return fileAnswer;
  });
  // The driver runs inside Configure, while the dialog is open, so its checks see the controls
  // before OK copies them into the settings.
  gui::SetDialogDriver([&](HWND dlg, int id) {
    ASSERT_EQ(id, IDD_CONFIGURE);
    EXPECT_EQ(gui::Caption(dlg), "Configure Korvane MPEG2 I-frames");
    EXPECT_EQ(gui::Items(dlg, 1004), (std::vector<std::string>{"KVIF", "MMES"}));
    // The registry holds these names in capitals; the dialog shows them in lower case.
    EXPECT_EQ(gui::Items(dlg, 1008), (std::vector<std::string>{"premiere.exe", "queldan.exe"}));
    EXPECT_EQ(SendDlgItemMessageA(dlg, 1004, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1014), BST_UNCHECKED);
    // Two letters are a valid entry: they are upper-cased and padded with spaces to "AB  ". Adding
    // also empties the edit.
    gui::SetText(dlg, 1005, "ab");
    gui::Click(dlg, 1006);
    EXPECT_EQ(gui::Text(dlg, 1005), "");
    gui::SetText(dlg, 1005, "mmes");
    gui::Click(dlg, 1006);  // already listed
    gui::SetText(dlg, 1005, "toolong");
    // The edit holds four characters, so the rest of the text is dropped before it can be added.
    EXPECT_EQ(gui::Text(dlg, 1005), "tool");
    gui::Click(dlg, 1006);
    EXPECT_EQ(gui::Items(dlg, 1004), (std::vector<std::string>{"KVIF", "MMES", "AB  ", "TOOL"}));
    // Removing KVIF leaves MMES, AB and TOOL, which is the starting point for filling the list
    // below.
    gui::Select(dlg, 1004, 0);
    gui::Click(dlg, 1007);
    EXPECT_EQ(gui::Items(dlg, 1004).front(), "MMES");
    // Three entries are left, so the first 13 additions reach 16 and the last one is refused with
    // the message.
    for (int i = 0; i < 14; ++i) {
      gui::SetText(dlg, 1005, "X" + std::to_string(i));
      gui::Click(dlg, 1006);
    }
    EXPECT_EQ(gui::Items(dlg, 1004).size(), 16u);
    EXPECT_EQ(gui::MessageBoxLog().back().text, "Max count of FCC abbreviation is 16");
    EXPECT_EQ(gui::MessageBoxLog().back().caption, "Non critical error");
    EXPECT_EQ(gui::MessageBoxLog().back().type & MB_ICONMASK, MB_ICONWARNING);
    // A path typed by hand is reduced like a chosen one, and it is stored as edit.exe.
    gui::SetText(dlg, 1009, "D:\\Tools\\Edit.EXE");
    gui::Click(dlg, 1010);
    gui::Click(dlg, 1012);
    EXPECT_EQ(gui::Text(dlg, 1009), "cut.exe");
    gui::Click(dlg, 1010);
    EXPECT_EQ(gui::Items(dlg, 1008).back(), "cut.exe");
    gui::Click(dlg, 1014);
    gui::Click(dlg, IDOK);
  });
  // Configure gives 1 when the dialog ends with OK and 0 when it is cancelled.
  EXPECT_EQ(c.Configure(nullptr), 1);
  const auto& s = c.Settings();
  EXPECT_EQ(s.ChangeFieldsOrder, 1u);
  EXPECT_EQ(s.acceptedFourCC[0], kFourCC_MMES);
  // The padding is part of the stored FourCC, so comparisons must use spaces and not zeros.
  EXPECT_EQ(s.acceptedFourCC[1], MAKEFOURCC('A', 'B', ' ', ' '));
  EXPECT_STREQ(s.fullScreenHosts[2], "edit.exe");
  EXPECT_STREQ(s.fullScreenHosts[3], "cut.exe");
  EXPECT_EQ(LibraryGlobals().ChangeFieldsOrder, 0u) << "only the instance changes";
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 0u) << "nothing is written";
}

// Changes all but the FourCC list and then cancels. The edits live in the controls until OK, so
// they vanish; the lower-casing is done on the settings themselves when the dialog opens and
// therefore stays.
TEST_F(CodecTest, ConfigureCancelKeepsTheSettingsExceptTheLowerCasedHosts) {
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  gui::SetDialogDriver([&](HWND dlg, int) {
    gui::Select(dlg, 1008, 0);
    gui::Click(dlg, 1011);  // remove "premiere.exe"
    EXPECT_EQ(gui::Items(dlg, 1008), (std::vector<std::string>{"queldan.exe"}));
    EXPECT_EQ(SendDlgItemMessageA(dlg, 1008, LB_GETCURSEL, 0, 0), 0) << "the item now at that index";
    // One host is left after the removal, so 15 additions fill the list and the sixteenth brings
    // up the message.
    for (int i = 0; i < 16; ++i) {
      gui::SetText(dlg, 1009, "tool" + std::to_string(i) + ".exe");
      gui::Click(dlg, 1010);
    }
    EXPECT_EQ(gui::Items(dlg, 1008).size(), 16u);
    EXPECT_EQ(gui::MessageBoxLog().back().text, "Max count of bad application is 16");
    EXPECT_EQ(gui::MessageBoxLog().back().caption, "Non critical error");
    EXPECT_EQ(gui::Text(dlg, 1009), "") << "the edit is cleared even when the list is full";
    gui::Click(dlg, 1014);
    gui::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(c.Configure(nullptr), 0);
  const auto& s = c.Settings();
  EXPECT_EQ(s.ChangeFieldsOrder, 0u);
  EXPECT_STREQ(s.fullScreenHosts[0], "premiere.exe") << "opening lower-cased the names in place";
  EXPECT_STREQ(s.fullScreenHosts[1], "queldan.exe");
  // None of the added tool names reached the settings, and the removed host is still at index 0.
  EXPECT_STREQ(s.fullScreenHosts[2], "");
  EXPECT_EQ(s.acceptedFourCC[1], kFourCC_MMES);
}

// Checks that these handlers announce themselves in the debug output, with the exact wording.
TEST_F(CodecTest, HandlersWriteTheirTraceLines) {
  std::string traces;
  // The sink is global and refers to a local string, so it has to be removed before the test ends.
  vantor::win::SetDebugSink([&](const std::string& t) { traces += t; });
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  DWORD q = 0;
  const auto in = Format(kFourCC_KVIF, 24, 720, 576);
  struct Case { std::function<void()> call; const char* line; };
  const Case cases[] = {
      {[] { CMPEG2Codec::Init(); }, "CMPEG2Codec::Init\n"},
      {[&] { c.CompressGetDefaultQuality(&q); }, "CMPEG2Codec::CompressGetDefaultQuality\n"},
      {[&] { c.CompressGetQuality(&q); }, "CMPEG2Codec::CompressGetQuality\n"},
      {[&] { c.CompressSetQuality(&q); }, "CMPEG2Codec::CompressSetQuality\n"},
      {[&] { c.DecompressGetFormat(&in, nullptr); }, "CMPEG2Codec::Decompress Get Format\n"},
      {[&] { c.DecompressQuery(&in, nullptr); }, "CMPEG2Codec::Decompress Query\n"},
      {[] { CMPEG2Codec::LoadGlobals(); }, "CMPEG2Codec::LoadGlobals\n"},
      {[] { CMPEG2Codec::InitGlobals(); }, "CMPEG2Codec::InitGlobals\n"},
      {[] { CMPEG2Codec::SaveGlobals(); }, "CMPEG2Codec::SaveGlobals\n"},
  };
  for (const auto& k : cases) {
    traces.clear();
    k.call();
    // Searching backwards from position 0 can match at the start alone, so this is a starts-with
    // test. A handler may write more lines after its own.
    EXPECT_EQ(traces.rfind(k.line, 0), 0u) << k.line << " got: " << traces;
  }
  vantor::win::SetDebugSink(nullptr);
}

// Damages the field order and adds a third name. The reset must delete the key first, because
// rewriting two names over it would leave MPEG2Name3 behind.
TEST_F(CodecTest, InitGlobalsRewritesTheCodecKeyFromScratch) {
  SetDword(kCodecKey, "ChangeFieldsOrder", 2);
  SetDword(kCodecKey, "MPEG2NameCount", 3);
  SetDword(kCodecKey, "MPEG2Name3", MAKEFOURCC('O', 'L', 'D', ' '));
  ASSERT_FALSE(CMPEG2Codec::LoadGlobals());
  CMPEG2Codec::InitGlobals();
  EXPECT_EQ(RegDword(kCodecKey, "MPEG2NameCount"), 2u);
  EXPECT_EQ(RegDword(kCodecKey, "MPEG2Name3"), 0xDEADu) << "the damaged key was deleted first";
  EXPECT_EQ(LibraryGlobals().acceptedFourCC[2], 0u);
  // A name that is not a 32-bit value fails the load, and the defaults return.
  SetText(kCodecKey, "MPEG2Name1", "KVIF");
  EXPECT_FALSE(CMPEG2Codec::LoadGlobals());
}

// The codec key decides for both: when it is missing, SaveGlobals stops before it touches the host
// list. The changed host in memory makes a write visible.
TEST_F(CodecTest, SaveWithoutTheCodecKeyWritesNothing) {
  ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kCodecKey), ERROR_SUCCESS);
  std::memset(LibraryGlobals().fullScreenHosts, 0, sizeof LibraryGlobals().fullScreenHosts);
  std::strcpy(LibraryGlobals().fullScreenHosts[0], "other.exe");
  CMPEG2Codec::SaveGlobals();
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 0xDEADu) << "the codec key is not created";
  EXPECT_EQ(RegText(kFamilyKey, "App1"), "PREMIERE.EXE") << "nor the family list written";
  EXPECT_EQ(RegDword(kFamilyKey, "AppCount"), 2u);
}

// The library-wide counterpart of Configure. Settings changed through this dialog go to
// LibraryGlobals and, when it closes, to the registry.
TEST_F(CodecTest, SetupDialogConfiguresLibrarySettingsAndSavesOnClose) {
  int configureRuns = 0;
  std::string aboutText;
  // One driver serves three dialogs. The clicks on 1001 and 1002 open the configure and about
  // dialogs, which call the driver again with their own ids while the setup dialog is still open.
  gui::SetDialogDriver([&](HWND dlg, int id) {
    if (id == IDD_SETUP) {
      EXPECT_EQ(gui::Caption(dlg), "Configure your MPEG2");
      gui::Click(dlg, 1001);
      gui::Click(dlg, 1002);
      gui::Click(dlg, IDCANCEL);  // "OK", also what closing the window sends
    } else if (id == IDD_CONFIGURE) {
      ++configureRuns;
      gui::Click(dlg, 1014);
      gui::Click(dlg, IDOK);
    } else if (id == IDD_ABOUT) {
      aboutText = gui::Text(dlg, 1000);
      gui::Click(dlg, IDOK);
    }
  });
  LibraryGlobals().fourCC = kFourCC_KVIF;
  // The last argument is 0: no instance is passed, so the dialog works on the library's settings.
  EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(IDD_SETUP), nullptr, CodecSetupDialog, 0), 0);
  EXPECT_EQ(configureRuns, 1);
  EXPECT_EQ(LibraryGlobals().ChangeFieldsOrder, 1u);
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 1u);
  // Comparing from position 0 pins the start of the text; the rest of it is checked in
  // AboutTextFollowsTheFourCC.
  EXPECT_EQ(aboutText.rfind("Drivers for video in format MPEG2.", 0), 0u) << "parameter 0 gives the family text";
  EXPECT_NE(aboutText.find("\n\nBuild: "), std::string::npos);
}

// An instance opened for KVIF describes the I-frame driver, one opened for MMES the whole family.
// Both texts end with the same address and build line.
TEST_F(CodecTest, AboutTextFollowsTheFourCC) {
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  std::string text;
  gui::SetDialogDriver([&](HWND dlg, int) {
    // Copies the text while the dialog is open, since the controls cannot be read once it has
    // closed.
    text = gui::Text(dlg, 1000);
    gui::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(c.About(nullptr), 0);
  EXPECT_EQ(text.rfind("Driver for video in format MPEG2 I-frames only.", 0), 0u);

  // The whole texts, with the build line; this test module has no version block.
  char web[256] = {};
  const std::string s1 =
      "Drivers for video in format MPEG2.\n\nDrivers work via manager Video For Windows\nwith OS Windows "
      "95/98/ME/NT/2k.\nThese drivers are part of software suite for Vantor\u2122 video board\nand can play video in "
      "format MPEG2 on this board.\n\n";
  const std::string s2 =
      "Driver for video in format MPEG2 I-frames only.\n\nThis driver decompresses video in format MPEG2 I-frames "
      "(FOURCC is \"KVIF\"). Also it can decompress video in format MPEG2 I-frames, which have other FOURCC (for "
      "example \"MMES\"). Other FOURCC must be entered in corresponding listbox.\nDriver is compatible with \"Matrox "
      "MPEG2 I-frames\" codec.\n Driver works via manager Video For Windows with OS Windows 95/98/ME/NT/2k. This "
      "driver is a part of software suite for Vantor\u2122 video board and can plays video in format MPEG2 on this "
      "board.\n\n";
  ASSERT_GT(LoadStringA(kModule, 1, web, sizeof web), 0);
  const std::string string1 = web;
  ASSERT_EQ(string1.rfind(s1, 0), 0u);
  // The tail is taken from string 1 instead of being written out here, so the tests below hold
  // whatever the address is.
  const std::string address = string1.substr(s1.size());
  EXPECT_FALSE(address.empty()) << "the maker's web address ends the text";
  EXPECT_EQ(text, s2 + address + "\n\nBuild: not available.");
  CMPEG2Codec m;
  Open(kFourCC_MMES, &m);
  m.About(nullptr);
  EXPECT_EQ(text, s1 + address + "\n\nBuild: not available.");
  // The result is the length without the terminator: 32 characters here and 5 for "Build".
  EXPECT_EQ(LoadStringA(kModule, 3, web, sizeof web), 32);
  EXPECT_STREQ(web, "Configure Korvane MPEG2 I-frames");
  EXPECT_EQ(LoadStringA(kModule, 6, web, sizeof web), 5);
  EXPECT_STREQ(web, "Build");
}

// PSNR of two byte buffers.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double se = 0;
  // The bytes are promoted to int before the subtraction, so a negative difference is squared
  // correctly. The loop follows the length of a, so b must be at least as long.
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
  // Equal buffers would divide by zero and get 99 instead. The limit of 30 used below means a mean
  // squared error of about 65, since 65025 / 65 is roughly 1000.
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

// Takes one picture through the full order of calls: format, begin, frame and end, first
// compressing and then decompressing. The frame handlers must refuse work once their End call has
// released the engine.
TEST_F(CodecTest, FramesRoundTripThroughTheEngines) {
  std::string traces;
  vantor::win::SetDebugSink([&](const std::string& t) { traces += t; });
  CMPEG2Codec c;
  Open(kFourCC_KVIF, &c);
  // Both sides are multiples of 16, as the queries demand.
  const int w = 64, h = 48;
  auto in = Format(BI_RGB, 24, w, h);
  // The proposal is 252 bytes long although it is handled through a BITMAPINFOHEADER pointer, so a
  // plain header would be too small to receive it.
  std::vector<std::uint8_t> header(252);
  auto* out = reinterpret_cast<BITMAPINFOHEADER*>(header.data());
  ASSERT_EQ(c.CompressGetFormat(&in, out), ICERR_OK);
  ASSERT_EQ(c.CompressBegin(&in, out), ICERR_OK);
  std::vector<std::uint8_t> pixels(w * h * 3), stream(static_cast<size_t>(c.CompressGetSize(&in, out)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = pixels.data() + (y * w + x) * 3;
      // Smooth ramps that do not wrap: the three bytes reach at most 252, 235 and 191, and the
      // last one stays at 81 or above. A jump from 255 to 0 would make the picture harder to code
      // and lower the PSNR.
      p[0] = static_cast<std::uint8_t>(x * 4), p[1] = static_cast<std::uint8_t>(y * 5), p[2] = static_cast<std::uint8_t>(128 + x - y);
    }
  DWORD flags = 0, ckid = 0;
  ICCOMPRESS ic{};
  ic.lpbiOutput = out;
  ic.lpOutput = stream.data();
  ic.lpbiInput = &in;
  ic.lpInput = pixels.data();
  ic.lpckid = &ckid;
  ic.lpdwFlags = &flags;
  ic.dwQuality = static_cast<DWORD>(ICQUALITY_DEFAULT);
  ASSERT_EQ(c.Compress(&ic, sizeof ic), ICERR_OK);
  EXPECT_NE(flags & AVIIF_KEYFRAME, 0u);
  // Compressing writes the size of the frame into the output header, and the same header then
  // describes the input to the decompressor.
  EXPECT_GT(out->biSizeImage, 0u);
  EXPECT_EQ(c.CompressEnd(), ICERR_OK);
  EXPECT_EQ(c.Compress(&ic, sizeof ic), ICERR_ERROR) << "no engine after the end";

  auto rgb = Format(BI_RGB, 24, w, h);
  ASSERT_EQ(c.DecompressBegin(out, &rgb), ICERR_OK);
  std::vector<std::uint8_t> decoded(pixels.size());
  ICDECOMPRESS id{};
  id.lpbiInput = out;
  id.lpInput = stream.data();
  id.lpbiOutput = &rgb;
  id.lpOutput = decoded.data();
  // The engine has been begun, so the wrong record size is the reason for the refusal.
  EXPECT_EQ(c.Decompress(&id, 24), ICERR_BADPARAM) << "the record's own size only";
  ASSERT_EQ(c.Decompress(&id, sizeof id), ICERR_OK);
  EXPECT_GT(Psnr(pixels, decoded), 30.0);
  EXPECT_EQ(c.DecompressEnd(), ICERR_OK);
  EXPECT_EQ(c.Decompress(&id, sizeof id), ICERR_ERROR);
  vantor::win::SetDebugSink(nullptr);
  for (const char* line : {"KVIF compress worked ", "CMPEG2Codec::Decompress Begin\n", "CMPEG2Codec::Decompress\n",
                           "KVIF Decompress worked ", "CMPEG2Codec::Decompress Query\n"})
    EXPECT_NE(traces.find(line), std::string::npos) << line;
  // One line per frame: the FourCC, then the timings in their fixed wording.
  const std::regex line("KVIF (compress|Decompress) worked -?[0-9]+\\. 525 - -?[0-9]+\\(-?[0-9]+\\) 625 - -?[0-9]+\\(-?[0-9]+\\) \n");
  // Two frames were worked, one in each direction. The refused calls return before the timing, so
  // they add no line to the count.
  EXPECT_EQ(std::distance(std::sregex_iterator(traces.begin(), traces.end(), line), std::sregex_iterator()), 2) << traces;
}

}  // namespace
