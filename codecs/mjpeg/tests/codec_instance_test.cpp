// The codec instance as the driver entry hands it messages: format queries, the
// state record, quality, frames through the handlers with and without the field
// order change, the registry settings and the dialogs (headless).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/common/codec_entry.h"
#include "codecs/common/yuv_defective.h"
#include "codecs/mjpeg/mjpeg_codec.h"
#include "codecs/mjpeg/tests/test_frames.h"
#include "platform/gui/headless.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace gui = vantor::gui;
using kvmj::test::Format;
// A made-up handle, not a loaded module; attach and detach must be given the same value.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x7100);
// The lambda drops the bool that InitGlobals returns, whereas LoadGlobals is passed as it is.
const CodecEntry kEntry = {0x40000, false, IDD_YUV_APPS, 1016, 1017, RegisterCodecResources,
                           MjpegCodec::LoadGlobals, [] { MjpegCodec::InitGlobals(); }, nullptr, nullptr};
constexpr const char* kCodecKey = "Software\\Korvane\\MJPG codec";

// Runs a whole attach and detach around each test, so a test starts with the settings that attach
// loaded or wrote. Attach comes after the base fixture's set-up and detach before its tear-down,
// which keeps the library's lifetime inside the temporary root's.
class KvmjCodec : public vantor::testing::TempRootTest {
 protected:
  KvmjCodec() : TempRootTest("kvmj_codec") {}
  void SetUp() override {
    // A fatal failure inside the base SetUp only leaves that function; the macro makes this one
    // return too, before the codec is attached.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    gui::ResetHeadless();
    CodecDllMain(kEntry, kModule, DLL_PROCESS_ATTACH);
  }
  void TearDown() override {
    gui::ResetHeadless();
    CodecDllMain(kEntry, kModule, DLL_PROCESS_DETACH);
    TempRootTest::TearDown();
  }
  // Gives 0xDEAD when the key or the value can't be read, so a missing setting shows up as a
  // mismatch instead of passing for 0.
  static DWORD RegDword(const char* key, const char* name) {
    HKEY k = nullptr;
    DWORD v = 0xDEAD, type = 0, size = 4;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0xDEAD;
    // The size goes in as the room available, 4 bytes; a longer value fails the query and also
    // yields 0xDEAD.
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) v = 0xDEAD;
    RegCloseKey(k);
    return v;
  }
  // Opens the key without creating it, so it relies on attach having written the settings. The
  // assertion returns from this helper alone; the calling test carries on.
  static void SetDword(const char* name, DWORD v) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kCodecKey, 0, KEY_WRITE, &k), ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(k);
  }
};

TEST_F(KvmjCodec, CompressQuery) {
  MjpegCodec c;
  const auto rgb = Format(0, 24, 720, 576);
  struct Case { BITMAPINFOHEADER in; bool withOut; DWORD outFourCC; LONG outW, outH; LRESULT want; const char* what; };
  // Height is checked by magnitude in steps of 16: 576 is 36 x 16 and passes, as does -576, while
  // 578 leaves 2 over. With an output given, its size must match the input's and its FourCC must
  // be accepted in either case of letters.
  const Case cases[] = {
      {rgb, false, 0, 0, 0, ICERR_OK, "RGB24 720 x 576"},
      {Format(0, 24, 720, 578), false, 0, 0, 0, ICERR_BADFORMAT, "height not a multiple of 16"},
      {Format(0, 24, 720, -576), false, 0, 0, 0, ICERR_OK, "top-down"},
      {Format(0, 16, 720, 576), false, 0, 0, 0, ICERR_BADFORMAT, "RGB16"},
      {Format(kvmj::kFourCC_Y16, 16, 64, 32), false, 0, 0, 0, ICERR_OK, "Y16"},
      {Format(MAKEFOURCC('I', '4', '2', '0'), 12, 64, 32), false, 0, 0, 0, ICERR_BADFORMAT, "other class"},
      {rgb, true, MAKEFOURCC('m', 'j', 'p', 'g'), 720, 576, ICERR_OK, "lower-case output FourCC"},
      {rgb, true, kvmj::kFourCC_MJPG, 720, 288, ICERR_BADFORMAT, "output of another size"},
      {rgb, true, MAKEFOURCC('X', 'V', 'I', 'D'), 720, 576, ICERR_BADFORMAT, "FourCC not accepted"},
  };
  for (const auto& k : cases) {
    // Built for every case but passed only where withOut is set; a null output asks about the
    // input alone.
    BITMAPINFOHEADER out = Format(k.outFourCC, 24, k.outW, k.outH);
    EXPECT_EQ(c.CompressQuery(&k.in, k.withOut ? &out : nullptr), k.want) << k.what;
  }
  EXPECT_EQ(c.CompressQuery(nullptr, nullptr), ICERR_BADFORMAT);
  // A host on the YUV-defective list gets no packed-YUV input.
  char path[4096] = {};
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
  std::string self = path;
  self = self.substr(self.rfind('/') + 1);
  // Puts this test program's own file name on the list, which makes the running process the
  // defective host.
  std::strncpy(YuvDefectiveAppList::Entries()[0], self.c_str(), YuvDefectiveAppList::kEntrySize - 1);
  const auto yuy2 = Format(kvmj::kFourCC_YUY2, 16, 64, 32);
  EXPECT_EQ(c.CompressQuery(&yuy2, nullptr), ICERR_BADFORMAT);
  EXPECT_EQ(c.DecompressQuery(&rgb, &yuy2), ICERR_BADFORMAT);
}

TEST_F(KvmjCodec, FormatsAndSizes) {
  MjpegCodec c;
  const auto in = Format(0, 32, 720, -576);
  // A null output asks for the size of the format record instead of filling it; a null input is an
  // error even then.
  EXPECT_EQ(c.CompressGetFormat(&in, nullptr), 68);
  EXPECT_EQ(c.CompressGetFormat(nullptr, nullptr), ICERR_ERROR);
  std::uint8_t record[68];
  // The filler makes a word that the call leaves unwritten differ from the expected zeros.
  std::memset(record, 0xAA, sizeof record);
  ASSERT_EQ(c.CompressGetFormat(&in, reinterpret_cast<BITMAPINFOHEADER*>(record)), ICERR_OK);
  // The first ten words are the 40-byte BITMAPINFOHEADER, the other seven fill it up to 68. The
  // fourth word packs two fields: 1 plane in the low half and 0x18, 24 bits, in the high half,
  // although the input has 32. The negative height is handed through unchanged.
  const std::uint32_t want[17] = {68, 720, static_cast<std::uint32_t>(-576), 0x00180001, kvmj::kFourCC_KVMJ, 0, 0, 0, 0, 0,
                                  44, 24, 0, 2, 8, 2, 1};
  for (int i = 0; i < 17; ++i) {
    std::uint32_t v;
    // Copied out bytewise because the record is a plain byte array with no promise of alignment
    // for 32-bit reads.
    std::memcpy(&v, record + 4 * i, 4);
    EXPECT_EQ(v, want[i]) << "word at " << 4 * i;
  }
  // The bound is the raw picture plus 1024 bytes, with the height's sign dropped: 720 x 4 x 576 =
  // 1658880, so 1659904.
  EXPECT_EQ(c.CompressGetSize(&in, nullptr), 720 * 4 * 576 + 1024);
  EXPECT_EQ(c.DecompressGetFormat(&in, nullptr), 40);
  EXPECT_EQ(c.DecompressGetFormat(nullptr, reinterpret_cast<BITMAPINFOHEADER*>(record)), ICERR_ERROR);
  BITMAPINFOHEADER out{};
  ASSERT_EQ(c.DecompressGetFormat(&in, &out), ICERR_OK);
  EXPECT_EQ(out.biBitCount, 32);
  EXPECT_EQ(out.biSizeImage, 720u * 4 * 576);
  ICINFO info{};
  EXPECT_EQ(c.GetInfo(nullptr, 0), 568);
  EXPECT_EQ(c.GetInfo(&info, 100), ICERR_BADSIZE);
  // Success is reported as the byte count, 568, and not as ICERR_OK; a null pointer gets the same
  // number as a size query.
  ASSERT_EQ(c.GetInfo(&info, sizeof info), 568);
  EXPECT_EQ(info.fccHandler, kvmj::kFourCC_KVMJ);
  EXPECT_EQ(info.dwFlags, VIDCF_QUALITY);
  EXPECT_EQ(info.dwVersion, 2002u);
  EXPECT_EQ(std::u16string(info.szName), u"KVMJ (MJPG)");
  EXPECT_EQ(std::u16string(info.szDescription), u"Korvane M-JPEG");
}

// Walks the record through its size query, a read, refused writes, an accepted write and the reset
// by null.
TEST_F(KvmjCodec, StateRecord) {
  MjpegCodec c;
  EXPECT_EQ(c.GetState(nullptr, 0), 8264);
  std::vector<std::uint8_t> small(100);
  EXPECT_EQ(c.GetState(small.data(), small.size()), ICERR_BADSIZE);
  MjpegCodecGlobals g{};
  ASSERT_EQ(c.GetState(&g, sizeof g), ICERR_OK);
  EXPECT_EQ(g.fourCC, kvmj::kFourCC_KVMJ);
  EXPECT_EQ(g.acceptedFourCC[1], kvmj::kFourCC_MJPG);
  EXPECT_STREQ(g.fullScreenHosts[1], "QUELDAN.EXE");

  MjpegCodecGlobals other = g;
  // The record's own FourCC has to be KVMJ. MJPG is an accepted stream format but not a valid tag
  // here, and the whole record is refused, including the changed field order.
  other.fourCC = kvmj::kFourCC_MJPG;
  other.ChangeFieldsOrder = 1;
  EXPECT_EQ(c.SetState(&other, sizeof other), ICERR_ERROR);
  EXPECT_EQ(c.Settings().ChangeFieldsOrder, 0u) << "unchanged";
  EXPECT_EQ(c.SetState(&g, 8000), ICERR_BADSIZE) << "a short record is not read";
  g.ChangeFieldsOrder = 1;
  // Fills all 512 bytes of the slot. SetState must cut the name to 511 characters and a
  // terminator, or the strlen below would run on into the next slot.
  std::memset(g.fullScreenHosts[3], 'x', 512);  // no terminator
  // An accepted record returns its size, 8264, whereas the null reset further down returns
  // ICERR_OK.
  EXPECT_EQ(c.SetState(&g, sizeof g), 8264);
  EXPECT_EQ(c.Settings().ChangeFieldsOrder, 1u);
  EXPECT_EQ(std::strlen(c.Settings().fullScreenHosts[3]), 511u);
  EXPECT_EQ(c.SetState(nullptr, 0), ICERR_OK);
  EXPECT_EQ(c.Settings().ChangeFieldsOrder, 0u) << "back to the library's settings";
}

TEST_F(KvmjCodec, Quality) {
  MjpegCodec c;
  DWORD q = 0;
  // Outside a compression session the call fails but still writes 10001, one above the top of the
  // 0 to 10000 range, so a caller can tell it from a real quality.
  EXPECT_EQ(c.CompressGetQuality(&q), ICERR_UNSUPPORTED);
  EXPECT_EQ(q, 10001u);
  EXPECT_EQ(c.CompressGetDefaultQuality(&q), ICERR_OK);
  EXPECT_EQ(q, 7000u);
  const auto in = Format(0, 24, 64, 32);
  BITMAPINFOHEADER out = Format(kvmj::kFourCC_KVMJ, 24, 64, 32);
  // Set while no session is open: the call succeeds and the value is held until CompressBegin.
  const DWORD early = 3000;
  EXPECT_EQ(c.CompressSetQuality(&early), ICERR_OK);
  ASSERT_EQ(c.CompressBegin(&in, &out), ICERR_OK);
  EXPECT_EQ(c.CompressGetQuality(&q), ICERR_OK);
  EXPECT_EQ(q, 3000u) << "a quality set before begin survives it";
  const DWORD five = 5000, high = 10001;
  EXPECT_EQ(c.CompressSetQuality(&five), ICERR_OK);
  // An out-of-range quality is refused without touching the current one, hence the 5000 read back
  // next.
  EXPECT_EQ(c.CompressSetQuality(&high), ICERR_UNSUPPORTED);
  c.CompressGetQuality(&q);
  EXPECT_EQ(q, 5000u);
  c.CompressEnd();
  // Ending the session brings back the same answer as before the first begin.
  EXPECT_EQ(c.CompressGetQuality(&q), ICERR_UNSUPPORTED);
  EXPECT_EQ(q, 10001u);
}

// Frames through the handlers: key frames, record sizes, and the field-order
// change moving the picture by one line each way.
TEST_F(KvmjCodec, FramesThroughTheHandlers) {
  for (DWORD order : {0u, 1u}) {
    MjpegCodec c;
    // Kernel class 31 with two processors; the plain decoder below uses one, so the coded frame
    // must not depend on the count.
    c.SetEngineOptions({31, 2});
    MjpegCodecGlobals g;
    c.GetState(&g, sizeof g);
    g.ChangeFieldsOrder = order;
    ASSERT_EQ(c.SetState(&g, sizeof g), 8264);
    auto in = Format(kvmj::kFourCC_UYVY, 16, 64, 32);
    std::vector<std::uint8_t> pixels(in.biSizeImage);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) pixels[(y * 64 + x) * 2] = 128, pixels[(y * 64 + x) * 2 + 1] = static_cast<std::uint8_t>(20 + y * 7);
    BITMAPINFOHEADER out = Format(kvmj::kFourCC_KVMJ, 24, 64, 32);
    ASSERT_EQ(c.CompressBegin(&in, &out), ICERR_OK);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(c.CompressGetSize(&in, &out)));
    DWORD flags = 0, ckid = 0;
    ICCOMPRESS cc{};
    cc.lpbiOutput = &out;
    cc.lpOutput = frame.data();
    cc.lpbiInput = &in;
    cc.lpInput = pixels.data();
    cc.lpckid = &ckid;
    cc.lpdwFlags = &flags;
    cc.dwQuality = static_cast<DWORD>(ICQUALITY_DEFAULT);
    // 44 bytes is less than the whole ICCOMPRESS, so the call is refused before a frame is made.
    EXPECT_EQ(c.Compress(&cc, 44), ICERR_ERROR);
    ASSERT_EQ(c.Compress(&cc, sizeof cc), ICERR_OK);
    EXPECT_EQ(flags, AVIIF_KEYFRAME);
    auto larger = Format(kvmj::kFourCC_UYVY, 16, 128, 32);
    cc.lpbiInput = &larger;
    EXPECT_EQ(c.Compress(&cc, sizeof cc), ICERR_BADFORMAT) << "only frames of the begun format";
    cc.lpbiInput = &in;
    // Cuts the worst-case buffer down to biSizeImage, the length that the decoder is also told
    // through the same header.
    frame.resize(out.biSizeImage);

    BITMAPINFOHEADER dec = in;
    // Compression has not been ended at this point, so the instance has its encoder and decoder
    // begun together.
    ASSERT_EQ(c.DecompressBegin(&out, &dec), ICERR_OK);
    std::vector<std::uint8_t> back(in.biSizeImage);
    ICDECOMPRESS dc{};
    dc.lpbiInput = &out;
    dc.lpInput = frame.data();
    dc.lpbiOutput = &dec;
    dc.lpOutput = back.data();
    EXPECT_EQ(c.Decompress(&dc, 20), ICERR_BADPARAM);
    ASSERT_EQ(c.Decompress(&dc, sizeof dc), ICERR_OK);
    // Holds for both settings: with the order change on, the shift made while compressing is
    // undone while decompressing. Luma sits at the odd bytes of UYVY, here in column 5.
    for (int y = 0; y < 32; ++y) EXPECT_NEAR(back[(y * 64 + 5) * 2 + 1], 20 + y * 7, 2) << "line " << y;
    if (order == 1) {
      // The coded picture itself is moved down a line: decoding it plainly shows that.
      MjpegCodec plain;
      // A new instance takes the library's settings, where the order change is off, so it shows
      // the coded lines where they really lie.
      plain.SetEngineOptions({31, 1});
      ASSERT_EQ(plain.DecompressBegin(&out, &dec), ICERR_OK);
      ASSERT_EQ(plain.Decompress(&dc, sizeof dc), ICERR_OK);
      EXPECT_NEAR(back[(0 * 64 + 5) * 2 + 1], 20 + 31 * 7, 2) << "the bottom line on top";
      EXPECT_NEAR(back[(5 * 64 + 5) * 2 + 1], 20 + 4 * 7, 2);
    }
  }
}

TEST_F(KvmjCodec, SettingsComeFromTheRegistry) {
  EXPECT_EQ(RegDword(kCodecKey, "MJPGNameCount"), 2u) << "attach wrote the defaults";
  // ChangeFieldsOrder 2 is not a setting: the defaults come back.
  SetDword("ChangeFieldsOrder", 2);
  // A marker name: seeing KVMJ in its place afterwards proves that the defaults were written over
  // the stored list.
  SetDword("MJPGName1", MAKEFOURCC('a', 'b', 'c', 'd'));
  // Loading only reports the bad value; it is InitGlobals that puts the defaults into the
  // registry.
  EXPECT_FALSE(MjpegCodec::LoadGlobals());
  MjpegCodec::InitGlobals();
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 0u);
  EXPECT_EQ(RegDword(kCodecKey, "MJPGName1"), kvmj::kFourCC_KVMJ);
  // Twenty names: sixteen are read, upper-cased.
  SetDword("MJPGNameCount", 20);
  // Name n ends in the letter n places after 'a', so name 16 is "aaaq" and name 20 "aaau"; all
  // stay letters and can be upper-cased.
  for (int n = 1; n <= 20; ++n) SetDword(("MJPGName" + std::to_string(n)).c_str(), MAKEFOURCC('a', 'a', 'a', 'a' + n));
  ASSERT_TRUE(MjpegCodec::LoadGlobals());
  // Slot 15 holds name 16, "AAAQ" once upper-cased; names 17 to 20 find no slot.
  EXPECT_EQ(LibraryGlobals().acceptedFourCC[15], MAKEFOURCC('A', 'A', 'A', 'A' + 16));
  // Saving after removing the first of three writes two, numbered from 1.
  auto& g = LibraryGlobals();
  // Clearing the list leaves slot 0 empty before the two names. Saving has to step over that gap
  // and close it up.
  std::memset(g.acceptedFourCC, 0, sizeof g.acceptedFourCC);
  g.acceptedFourCC[1] = kvmj::kFourCC_MJPG;
  g.acceptedFourCC[2] = MAKEFOURCC('A', 'V', 'R', 'n');
  EXPECT_TRUE(MjpegCodec::SaveGlobals());
  EXPECT_EQ(RegDword(kCodecKey, "MJPGNameCount"), 2u);
  EXPECT_EQ(RegDword(kCodecKey, "MJPGName1"), kvmj::kFourCC_MJPG);
  // The lower-case 'n' survives: saving writes the name as stored, and the upper-casing belongs to
  // loading.
  EXPECT_EQ(RegDword(kCodecKey, "MJPGName2"), MAKEFOURCC('A', 'V', 'R', 'n'));
}

TEST_F(KvmjCodec, ConfigureDialog) {
  MjpegCodec c;
  // The driver plays the user: it runs while Configure has the dialog open, so its checks see the
  // live controls.
  gui::SetDialogDriver([](HWND d, int id) {
    ASSERT_EQ(id, IDD_CONFIGURE);
    EXPECT_EQ(gui::Caption(d), "Configure Korvane M-JPEG");
    EXPECT_EQ(gui::Items(d, 1004), (std::vector<std::string>{"KVMJ", "MJPG"}));
    EXPECT_EQ(gui::Items(d, 1008), (std::vector<std::string>{"premiere.exe", "queldan.exe"}));
    gui::SetText(d, 1005, "y16");
    gui::Click(d, 1006);
    EXPECT_EQ(gui::Text(d, 1005), "");
    // Two names are listed already, so App0 to App13 fill the 16 slots and App14 is refused with
    // the message box checked below. Names lose their folder and are put in lower case.
    for (int i = 0; i < 15; ++i) {
      gui::SetText(d, 1009, "C:\\Tools\\App" + std::to_string(i) + ".EXE");
      gui::Click(d, 1010);
    }
    EXPECT_EQ(gui::Items(d, 1008).size(), 16u);
    EXPECT_EQ(gui::Items(d, 1008).back(), "app13.exe");
    gui::Click(d, 1014);
    gui::Click(d, IDOK);
  });
  // Unlike the setup dialog, this one is shown without an owner too.
  EXPECT_EQ(c.Configure(nullptr), 1);
  const auto boxes = gui::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Max count of bad application is 16");
  EXPECT_EQ(boxes[0].caption, "Non critical error");
  // Typed as "y16", stored upper-cased with a blank as the fourth character, so it differs from
  // kFourCC_Y16.
  EXPECT_EQ(c.Settings().acceptedFourCC[2], MAKEFOURCC('Y', '1', '6', ' ')) << "blank-padded, not Y16 with a zero";
  EXPECT_EQ(c.Settings().ChangeFieldsOrder, 1u);
  EXPECT_STREQ(c.Settings().fullScreenHosts[2], "app0.exe");
  EXPECT_EQ(LibraryGlobals().ChangeFieldsOrder, 0u) << "an instance's dialog edits only its copy";
}

TEST_F(KvmjCodec, SetupAndAboutDialogs) {
  std::vector<int> shown;
  std::string about;
  // One driver serves the nested dialogs as well: a click that opens another dialog calls it again
  // before the click returns, so shown lists them in opening order.
  gui::SetDialogDriver([&](HWND d, int id) {
    shown.push_back(id);
    if (id == IDD_SETUP) {
      gui::Click(d, 1001);
      gui::Click(d, 1002);
      gui::Click(d, IDCANCEL);  // the "OK" button
    } else if (id == IDD_CONFIGURE) {
      gui::Click(d, 1014);
      gui::Click(d, 1013);
      gui::Click(d, IDOK);
    } else if (id == IDD_ABOUT) {
      about = gui::Text(d, 1000);
      gui::Click(d, IDOK);
    }
  });
  EXPECT_EQ(RunSetupDialog(nullptr), 0);
  EXPECT_TRUE(shown.empty()) << "nothing without an owner";
  // Any non-null handle will do as the owner.
  EXPECT_EQ(RunSetupDialog(reinterpret_cast<HWND>(1)), 0);
  // Setup's first button opens Configure, whose button 1013 opens the first About; Setup's second
  // button then opens the other one.
  EXPECT_EQ(shown, (std::vector<int>{IDD_SETUP, IDD_CONFIGURE, IDD_ABOUT, IDD_ABOUT}));
  EXPECT_NE(about.find("Drivers for video in format M-JPEG."), std::string::npos) << "the general text";
  EXPECT_NE(about.find("\n\nBuild: not available."), std::string::npos) << about;
  // Opened from Setup, the configure dialog edits the process-wide settings, not an instance's
  // copy.
  EXPECT_EQ(LibraryGlobals().ChangeFieldsOrder, 1u);
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 1u) << "saved when the setup dialog closes";
}

}  // namespace
