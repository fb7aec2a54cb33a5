// The DV codec instance driven directly: format negotiation, frames through the
// handlers, state and information, the registry settings and the dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/DVCPRO50/dv_codec.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/common/board_binding.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/host_name.h"
#include "codecs/common/yuv_defective.h"
#include "vantor/testing/bitmap_header.h"
#include "platform/gui/headless.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace gui = vantor::gui;

namespace {

using namespace vantor::codecs;

// Runs DVCodec objects through the handlers a video host would call and checks the return codes,
// the headers and structures they fill in, and what reaches the registry. Each instance is opened
// with a handler FourCC, which decides the formats it accepts and the captions it shows. Settings
// live twice: in an instance's own Settings() and in the process-wide DVLibraryGlobals(), which is
// loaded from and saved to the registry. The first fixture prepares heap, dialogs and settings
// before each test. A second one derives from it and adds a fake board library and drawer for the
// drawing handlers.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x7100);
constexpr const char* kCodecKey = "Software\\Korvane\\DV codec";
constexpr const char* kFamilyKey = "Software\\Velmora\\Vantor\\Codec";
const DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');

// Takes depth before width and height, while BitmapHeader wants it after them. A negative height
// describes a top-down picture.
BITMAPINFOHEADER Format(DWORD compression, int bits, LONG width, LONG height, DWORD size = 0) {
  return vantor::testing::BitmapHeader(width, height, bits, compression, size);
}

// Cuts the path after its last slash or backslash. With neither present, find_last_of gives npos,
// adding 1 wraps to 0, and the whole string is returned. The spare zeroed byte keeps the path
// terminated even if MAX_PATH characters are written.
std::string HostName() {
  char path[MAX_PATH + 1] = {};
  HostProgramPath(path, MAX_PATH);
  std::string name = path;
  return name.substr(name.find_last_of("\\/") + 1);
}

// Gives each test a temporary root, a reset headless GUI and settings that are loaded or freshly
// initialised, so that tests may change globals and registry values freely.
class DVCodecTest : public vantor::testing::TempRootTest {
 protected:
  DVCodecTest() : TempRootTest("kvdv_codec") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    gui::ResetHeadless();
    // The heap belongs to the process and no teardown here destroys it, so only the first test to
    // find none creates it.
    if (!CodecHeap()) {
      ASSERT_TRUE(CodecHeapCreate(0x40000));
    }
    SetDVCodecModule(kModule);
    RegisterDVCodecResources(kModule);
    YuvDefectiveAppList::SetDialogIds(IDD_DV_YUV_APPS, 3, 4);
    YuvDefectiveAppList::Attach(kModule);
    // Loading fails when the registry holds no usable configuration. InitGlobals then sets the
    // defaults and writes them out, which is why the registry test can read them straight away.
    if (!DVCodec::LoadGlobals()) DVCodec::InitGlobals();
  }
  void TearDown() override {
    gui::ResetHeadless();
    TempRootTest::TearDown();
  }
  // Fills in just the size, type and handler; the other fields stay zero. The result of Open is
  // not looked at, so a test notices a failed open through later calls.
  static void Open(DWORD fourCC, DVCodec* c) {
    ICOPEN o{};
    o.dwSize = sizeof o;
    o.fccType = ICTYPE_VIDEO;
    o.fccHandler = fourCC;
    c->Open(&o);
  }
  // Reads a value under HKEY_CLASSES_ROOT. A missing key or value gives 0xDEAD, which no test
  // expects, so absence shows up as a mismatch and not as a plausible zero.
  static DWORD RegDword(const char* key, const char* name) {
    HKEY k = nullptr;
    DWORD v = 0xDEAD, type = 0, size = 4;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0xDEAD;
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) v = 0xDEAD;
    RegCloseKey(k);
    return v;
  }
  // Creates the key if it is absent. A failed ASSERT leaves this helper alone; the calling test
  // runs on.
  static void SetDword(const char* key, const char* name, DWORD v) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(k);
  }
};

TEST_F(DVCodecTest, CompressionQueries) {
  DVCodec dv, pro, fifty;
  Open(MAKEFOURCC('k', 'v', 'd', 'v'), &dv);
  Open(kFourCC_KV25, &pro);
  Open(kFourCC_KV50, &fifty);
  EXPECT_EQ(dv.Settings().fourCC, kFourCC_KVDV) << "the instance FourCC is upper-cased";
  const auto rgb = Format(BI_RGB, 24, 720, 576), rgb32 = Format(BI_RGB, 32, 720, 480);
  const auto dvsd = Format(kFourCC_DVSD, 24, 720, 576), dv25 = Format(kFourCC_DV25, 24, 720, 576);
  const auto lower = Format(MAKEFOURCC('d', 'v', 's', 'd'), 24, 720, 576);
  // A null out asks whether the input can be compressed at all; otherwise the pair of formats is
  // judged.
  struct Case {
    DVCodec* codec;
    BITMAPINFOHEADER in;
    const BITMAPINFOHEADER* out;
    LRESULT expected;
  } cases[] = {
      {&dv, rgb, nullptr, ICERR_OK},
      {&dv, rgb32, nullptr, ICERR_OK},
      {&dv, rgb, &dvsd, ICERR_OK},
      {&dv, rgb, &lower, ICERR_OK},
      {&dv, rgb, &dv25, ICERR_BADFORMAT},
      {&pro, rgb, &dv25, ICERR_OK},
      {&fifty, rgb, nullptr, ICERR_BADFORMAT},
      {&fifty, rgb, &dvsd, ICERR_BADFORMAT},
      {&dv, Format(kUYVY, 16, 720, 576), nullptr, ICERR_BADFORMAT},
      {&dv, Format(MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 720, 576), nullptr, ICERR_BADFORMAT},
      {&dv, Format(BI_RGB, 16, 720, 576), nullptr, ICERR_BADFORMAT},
      {&dv, Format(BI_RGB, 24, 704, 576), nullptr, ICERR_BADFORMAT},
      {&dv, Format(BI_RGB, 24, 720, 300), nullptr, ICERR_BADFORMAT},
  };
  // The pointer difference prints the index of the failing row.
  for (const auto& c : cases) EXPECT_EQ(c.codec->CompressQuery(&c.in, c.out), c.expected) << &c - cases;
  EXPECT_EQ(dv.CompressQuery(nullptr, nullptr), ICERR_BADFORMAT);

  const auto kv50 = Format(kFourCC_KV50, 24, 720, 576);
  // The size is the coded frame plus 4096 bytes: 144000 + 4096 = 148096 for 576 lines. KV50
  // doubles the frame, 288000 + 4096 = 292096, and 480 lines give 240000 or 120000 before the
  // 4096. The output FourCC decides, not the instance's own, since a KVDV instance answers for
  // KV50 here.
  EXPECT_EQ(dv.CompressGetSize(&rgb, &dvsd), 148096);
  EXPECT_EQ(dv.CompressGetSize(&rgb, &kv50), 292096);
  EXPECT_EQ(dv.CompressGetSize(&rgb32, &kv50), 244096);
  EXPECT_EQ(dv.CompressGetSize(&rgb32, nullptr), 124096);
  const auto odd = Format(BI_RGB, 24, 720, 300);
  // An unsupported height yields this huge size instead of an error code, so a caller cannot
  // recognise the refusal by a negative result.
  EXPECT_EQ(dv.CompressGetSize(&odd, nullptr), 0x3FFFFFFF);
  BITMAPINFOHEADER proposed{};
  // With no output header the call returns the bytes one needs, the 40 of a BITMAPINFOHEADER.
  EXPECT_EQ(pro.CompressGetFormat(&rgb, nullptr), 40);
  ASSERT_EQ(pro.CompressGetFormat(&rgb, &proposed), ICERR_OK);
  EXPECT_EQ(proposed.biCompression, kFourCC_KV25);
  // The input has 24 bits, so the proposed depth is not copied from it.
  EXPECT_EQ(proposed.biBitCount, 32);
  EXPECT_EQ(proposed.biSizeImage, 148096u);
}

TEST_F(DVCodecTest, DecompressionQueries) {
  DVCodec dv, fifty;
  Open(kFourCC_KVDV, &dv);
  Open(kFourCC_KV50, &fifty);
  const auto dvsd = Format(MAKEFOURCC('d', 'v', 's', 'd'), 24, 720, 480);
  const auto uyvy = Format(kUYVY, 16, 720, 480), lowerUyvy = Format(MAKEFOURCC('u', 'y', 'v', 'y'), 16, 720, 480);
  const auto rgb = Format(BI_RGB, 32, 720, 480), topDown = Format(BI_RGB, 32, 720, -480);
  EXPECT_EQ(dv.DecompressQuery(nullptr, nullptr), ICERR_BADPARAM);
  EXPECT_EQ(dv.DecompressQuery(&dvsd, nullptr), ICERR_OK) << "the input FourCC is upper-cased first";
  EXPECT_EQ(dv.DecompressQuery(&dvsd, &uyvy), ICERR_OK);
  EXPECT_EQ(dv.DecompressQuery(&dvsd, &lowerUyvy), ICERR_BADFORMAT) << "raw FourCCs keep their case";
  // A negative height is refused for RGB output: the picture must be bottom-up.
  EXPECT_EQ(dv.DecompressQuery(&dvsd, &topDown), ICERR_BADFORMAT);
  EXPECT_EQ(fifty.DecompressQuery(&dvsd, nullptr), ICERR_BADFORMAT);
  const auto dv50 = Format(kFourCC_DV50, 24, 720, 576);
  EXPECT_EQ(fifty.DecompressQuery(&dv50, nullptr), ICERR_OK);

  // Naming the running program in the list makes the codec refuse it UYVY output, while RGB stays
  // available.
  std::strcpy(YuvDefectiveAppList::Entries()[1], HostName().c_str());
  EXPECT_EQ(dv.DecompressQuery(&dvsd, &uyvy), ICERR_BADFORMAT);
  EXPECT_EQ(dv.DecompressQuery(&dvsd, &rgb), ICERR_OK);
  // The list is static and the DecompressExQuery below must accept UYVY again, so the host has to
  // come off it first.
  YuvDefectiveAppList::Entries()[1][0] = '\0';

  BITMAPINFOHEADER proposed{};
  ASSERT_EQ(dv.DecompressGetFormat(&dvsd, &proposed), ICERR_OK);
  EXPECT_EQ(proposed.biCompression, static_cast<DWORD>(BI_RGB));
  // The proposal is 32-bit RGB: 720 * 480 * 4 = 1382400 bytes, plus 4096.
  EXPECT_EQ(proposed.biSizeImage, 720u * 480 * 4 + 4096);

  // The source rectangle stays all zero and is still accepted; the destination must cover the
  // picture from its corner.
  ICDECOMPRESSEX ex{};
  ex.lpbiSrc = const_cast<BITMAPINFOHEADER*>(&dvsd);
  ex.lpbiDst = const_cast<BITMAPINFOHEADER*>(&uyvy);
  ex.dxDst = 720;
  ex.dyDst = 480;
  EXPECT_EQ(dv.DecompressExQuery(&ex, sizeof ex), ICERR_OK);
  // Moving the destination by two pixels is reported as a bad parameter, not as a bad format,
  // although both formats are unchanged.
  ex.xDst = 2;
  EXPECT_EQ(dv.DecompressExQuery(&ex, sizeof ex), ICERR_BADPARAM);
}

TEST_F(DVCodecTest, FramesThroughTheHandlersAndTheirFaults) {
  DVCodec c;
  Open(kFourCC_KVDV, &c);
  c.SetThreads(2);
  auto rgb = Format(BI_RGB, 24, 720, 576), dv = Format(kFourCC_DVSD, 24, 720, 576);
  std::vector<std::uint8_t> picture(720 * 576 * 3);
  // A horizontal ramp: the column divided by 3, plus 0, 20 or 40 for the three bytes of a pixel.
  // The cast wraps large sums, so byte 2159 (column 719, third byte) is 239 + 40 = 279, stored as
  // 23.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>((i / 3 % 720) / 3 + i % 3 * 20);
  // Sized as CompressGetSize advises for 576 lines, 4096 bytes more than the coded frame fills.
  std::vector<std::uint8_t> frame(148096);
  DWORD ckid = 0, flags = 0;
  ICCOMPRESS cr{};
  cr.lpbiInput = &rgb;
  cr.lpInput = picture.data();
  cr.lpbiOutput = &dv;
  cr.lpOutput = frame.data();
  cr.lpckid = &ckid;
  cr.lpdwFlags = &flags;
  EXPECT_EQ(c.Compress(&cr, sizeof cr), ICERR_ERROR) << "no compression begun";
  ASSERT_EQ(c.CompressBegin(&rgb, &dv), ICERR_OK);
  // The size argument is checked against the structure. Its twelve fields would fit in 48 bytes
  // only with 4-byte pointers.
  EXPECT_EQ(c.Compress(&cr, 48), ICERR_BADPARAM);
  ASSERT_EQ(c.Compress(&cr, sizeof cr), ICERR_OK);
  // Compress writes the coded size back into the output header. The same header then serves as the
  // decoder's input, so this value matters again below.
  EXPECT_EQ(dv.biSizeImage, 144000u);
  EXPECT_EQ(ckid, 0x6364u);
  EXPECT_EQ(flags, 0x12u);
  EXPECT_EQ(c.CompressEnd(), ICERR_OK);

  auto uyvy = Format(kUYVY, 16, 720, 576);
  // A UYVY line takes 1440 bytes, two for each of 720 pixels.
  std::vector<std::uint8_t> out(1440 * 576), shifted(1440 * 576);
  ICDECOMPRESS dr{};
  dr.lpbiInput = &dv;
  dr.lpInput = frame.data();
  dr.lpbiOutput = &uyvy;
  dr.lpOutput = out.data();
  ASSERT_EQ(c.DecompressBegin(&dv, &uyvy), ICERR_OK);
  ASSERT_EQ(c.Decompress(&dr, sizeof dr), ICERR_OK);
  EXPECT_EQ(uyvy.biSizeImage, 1440u * 576);
  // A frame shorter than 144000 bytes is refused before anything is read.
  std::vector<std::uint8_t> untouched(out.size(), 0x5A);
  dr.lpOutput = untouched.data();
  // One byte below the 144000 a 576-line frame needs. The length is taken from the input header,
  // as the buffer itself has not changed.
  dv.biSizeImage = 143999;
  EXPECT_EQ(c.Decompress(&dr, sizeof dr), ICERR_BADFORMAT);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(out.size(), 0x5A));
  dv.biSizeImage = 144000;
  // The field order change moves the picture down by a line, its bottom line on top.
  c.Settings().ChangeFieldsOrder = 1;
  dr.lpOutput = shifted.data();
  ASSERT_EQ(c.Decompress(&dr, sizeof dr), ICERR_OK);
  EXPECT_TRUE(std::equal(shifted.begin() + 1440, shifted.end(), out.begin()));
  EXPECT_TRUE(std::equal(shifted.begin(), shifted.begin() + 1440, out.end() - 1440));
  EXPECT_EQ(c.DecompressEnd(), ICERR_OK);
  EXPECT_EQ(c.Decompress(&dr, sizeof dr), ICERR_ERROR);
}

TEST_F(DVCodecTest, StateImageAndInformation) {
  DVCodec c, pro;
  Open(kFourCC_KVDV, &c);
  Open(kFourCC_KV25, &pro);
  std::vector<std::uint8_t> image(1228);
  // A null buffer asks for the size of the state. A buffer one byte smaller is refused.
  EXPECT_EQ(c.GetState(nullptr, 0), 1228);
  EXPECT_EQ(c.GetState(image.data(), 1227), ICERR_BADSIZE);
  ASSERT_EQ(c.GetState(image.data(), image.size()), ICERR_OK);
  DVCodecGlobals g;
  // The state image is the raw DVCodecGlobals structure, so its layout is the format that GetState
  // and SetState exchange.
  std::memcpy(&g, image.data(), sizeof g);
  EXPECT_EQ(g.dvsdList[0], kFourCC_DVSD);
  EXPECT_EQ(pro.SetState(image.data(), image.size()), ICERR_BADPARAM) << "a block of another kind";
  g.FastCompress = 1;
  // All 64 bytes of the slot are filled. SetState must end the name itself, which leaves 63
  // characters and keeps later string calls inside the slot.
  std::memset(g.fullScreenApps[3], 'x', 64);  // no terminator
  EXPECT_EQ(c.SetState(&g, sizeof g), 1228);
  EXPECT_EQ(c.Settings().FastCompress, 1u);
  EXPECT_EQ(std::strlen(c.Settings().fullScreenApps[3]), 63u);
  // A null state returns the size, as GetState does.
  EXPECT_EQ(c.SetState(nullptr, 0), 1228);

  ICINFO info{};
  EXPECT_EQ(c.GetInfo(&info, sizeof info - 1), ICERR_BADSIZE);
  ASSERT_EQ(pro.GetInfo(&info, sizeof info), static_cast<LRESULT>(sizeof info));
  EXPECT_EQ(info.fccHandler, kFourCC_KV25);
  EXPECT_EQ(info.dwVersion, 2001u);
  // The names in ICINFO are 16-bit strings, hence the u16string comparison.
  EXPECT_EQ(std::u16string(info.szName), u"KV25");
  EXPECT_EQ(std::u16string(info.szDescription), u"Korvane DVCPRO");
}

TEST_F(DVCodecTest, SettingsInTheRegistry) {
  // These are the defaults left by SetUp. Names are numbered from 1 in the registry but from 0 in
  // the arrays, so DV50Name2 is the second entry.
  EXPECT_EQ(RegDword(kCodecKey, "DVSDNameCount"), 3u);
  EXPECT_EQ(RegDword(kCodecKey, "DV50Name2"), kFourCC_KV50);
  EXPECT_EQ(RegDword(kFamilyKey, "AppCount"), 2u);

  SetDword(kCodecKey, "FastCompress", 2);
  SetDword(kCodecKey, "ChangeFieldsOrder", 1);
  // Written in lower case to show that loading upper-cases the list names.
  SetDword(kCodecKey, "DV25Name1", MAKEFOURCC('d', 'v', 'c', 'p'));
  ASSERT_TRUE(DVCodec::LoadGlobals());
  EXPECT_EQ(DVLibraryGlobals().FastCompress, 0u) << "only 0 and 1 are read";
  EXPECT_EQ(DVLibraryGlobals().ChangeFieldsOrder, 1u);
  EXPECT_EQ(DVLibraryGlobals().dv25List[0], MAKEFOURCC('D', 'V', 'C', 'P'));

  SetDword(kCodecKey, "DVSDNameCount", 17);
  EXPECT_FALSE(DVCodec::LoadGlobals()) << "a count above 16 damages the whole configuration";
  // Writing the defaults again replaces the refused count of 17.
  DVCodec::InitGlobals();
  EXPECT_EQ(RegDword(kCodecKey, "DVSDNameCount"), 3u);

  // Saving closes gaps: with entry 1 gone, the third name moves up to DVSDName2 and the count
  // drops from 3 to 2. The application in slot 5 likewise joins the two defaults as the third,
  // with nothing stored for the empty slots between.
  DVLibraryGlobals().dvsdList[1] = 0;  // a hole in the middle
  std::strcpy(DVLibraryGlobals().fullScreenApps[5], "late.exe");
  ASSERT_TRUE(DVCodec::SaveGlobals());
  EXPECT_EQ(RegDword(kCodecKey, "DVSDNameCount"), 2u);
  EXPECT_EQ(RegDword(kCodecKey, "DVSDName2"), kFourCC_DSVD);
  EXPECT_EQ(RegDword(kFamilyKey, "AppCount"), 3u);
  RegDeleteKeyA(HKEY_CLASSES_ROOT, kCodecKey);
  EXPECT_FALSE(DVCodec::SaveGlobals()) << "a save that cannot open its key says so";
}

TEST_F(DVCodecTest, FullScreenHostsIgnoreCaseAndFolders) {
  EXPECT_FALSE(IsFullScreenHost());
  std::string upper = HostName();
  // toupper is undefined for negative values, so a signed char has to pass through unsigned char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Slots 2 to 6 are empty, so the search must go on past empty entries to find the host in slot
  // 7.
  std::strcpy(DVLibraryGlobals().fullScreenApps[7], upper.c_str());
  EXPECT_TRUE(IsFullScreenHost());
}

TEST_F(DVCodecTest, ConfigureDialogWritesTheLibrarySettings) {
  DVCodec c;
  Open(kFourCC_KV25, &c);
  // The driver plays the user once the dialog is up. A failed ASSERT inside it returns from the
  // lambda, not from the test.
  gui::SetDialogDriver([&](HWND dlg, int id) {
    ASSERT_EQ(id, IDD_DV_CONFIGURE);
    EXPECT_EQ(gui::Caption(dlg), "Configure Korvane DVCPRO");
    EXPECT_EQ(gui::Items(dlg, 1001), (std::vector<std::string>{"DV25", "KV25"}));
    EXPECT_EQ(gui::Items(dlg, 1007), (std::vector<std::string>{"premiere.exe", "queldan.exe"}));
    // Typed in lower case, yet stored as upper-case DVCP, which the checks after the dialog
    // confirm.
    gui::SetText(dlg, 1002, "dvcp");
    gui::Click(dlg, 1003);
    // The list holds DV25, KV25 and the name just added. Thirteen of these fourteen fill it to 16,
    // and the last one brings up the message box.
    for (int i = 0; i < 14; ++i) {
      gui::SetText(dlg, 1002, "X" + std::to_string(i));
      gui::Click(dlg, 1003);
    }
    EXPECT_EQ(gui::Items(dlg, 1001).size(), 16u);
    EXPECT_EQ(gui::MessageBoxLog().back().text, "Max count of FCC abbreviation is 16");
    EXPECT_EQ(gui::MessageBoxLog().back().caption, "Non critical error");
    // A full path is reduced to its lower-case file name before it enters the list.
    gui::SetText(dlg, 1005, "C:\\Tools\\EDITOR.EXE");
    gui::Click(dlg, 1008);
    EXPECT_EQ(gui::Items(dlg, 1007).back(), "editor.exe");
    gui::Click(dlg, 1012);  // fast DCT
    gui::Click(dlg, IDOK);
  });
  // Any non-null handle will do as the parent; 1 stands for no real window.
  EXPECT_EQ(c.Configure(reinterpret_cast<HWND>(0x1)), 0);
  EXPECT_EQ(c.Settings().FastCompress, 1u);
  // Index 2 follows the two default names and is saved as DV25Name3. OK changes the instance, the
  // library settings and the registry together.
  EXPECT_EQ(DVLibraryGlobals().dv25List[2], MAKEFOURCC('D', 'V', 'C', 'P'));
  EXPECT_EQ(DVLibraryGlobals().dvsdList[0], kFourCC_DVSD) << "the other kinds' lists stay";
  EXPECT_STREQ(DVLibraryGlobals().fullScreenApps[2], "editor.exe");
  EXPECT_EQ(RegDword(kCodecKey, "FastCompress"), 1u);
  EXPECT_EQ(RegDword(kCodecKey, "DV25Name3"), MAKEFOURCC('D', 'V', 'C', 'P'));
  gui::SetDialogDriver(nullptr);
  EXPECT_EQ(c.Configure(nullptr), 0) << "without a window nothing runs";
}

TEST_F(DVCodecTest, SetupDialogSavesWhatItsSubDialogsAccepted) {
  std::vector<int> seen;
  // Called again, nested, for each dialog a click opens: the click on 1020 returns only after the
  // configure dialog has been handled. That gives the order expected in seen.
  gui::SetDialogDriver([&](HWND dlg, int id) {
    seen.push_back(id);
    if (id == IDD_DV_SETUP) {
      gui::Click(dlg, 1020);  // DVCPRO50
      gui::Click(dlg, 1017);  // about
      // Cancelling the setup dialog does not undo what the configure dialog has already saved with
      // OK.
      gui::Click(dlg, IDCANCEL);
    } else if (id == IDD_DV_CONFIGURE) {
      EXPECT_EQ(gui::Caption(dlg), "Configure Korvane DVCPRO50");
      gui::Click(dlg, 1016);  // change fields order
      gui::Click(dlg, IDOK);
    } else {
      EXPECT_NE(GetDlgItemTextA(dlg, 1012, nullptr, 0), -1);
    }
  });
  DialogBoxParamA(kModule, MAKEINTRESOURCEA(IDD_DV_SETUP), nullptr, CodecSetupDialog, 0);
  EXPECT_EQ(seen, (std::vector<int>{IDD_DV_SETUP, IDD_DV_CONFIGURE, IDD_DV_ABOUT}));
  EXPECT_EQ(DVLibraryGlobals().ChangeFieldsOrder, 1u);
  // Configuring DVCPRO50 from here must not leave its FourCC in the library settings.
  EXPECT_EQ(DVLibraryGlobals().fourCC, kFourCC_KVDV);
  EXPECT_EQ(RegDword(kCodecKey, "ChangeFieldsOrder"), 1u);
}

TEST_F(DVCodecTest, DrawingNeedsTheBoard) {
  DVCodec c;
  Open(kFourCC_KVDV, &c);
  const auto dvsd = Format(kFourCC_DVSD, 24, 720, 576);
  ICDRAWBEGIN begin{};
  begin.lpbi = const_cast<BITMAPINFOHEADER*>(&dvsd);
  DWORD wanted = 0;
  // A precondition: a board library left loaded by another test would turn the refusals below into
  // successes.
  ASSERT_FALSE(DVBoardPresent());
  EXPECT_EQ(c.DrawQuery(&dvsd), ICERR_UNSUPPORTED);
  EXPECT_EQ(c.DrawBegin(&begin, sizeof begin), ICERR_UNSUPPORTED);
  EXPECT_EQ(c.GetBuffersWanted(&wanted), ICERR_UNSUPPORTED);
  ICDRAW draw{};
  // With no drawing begun, Draw and DrawStart report an internal error, whereas DrawEnd succeeds,
  // so a host may call it regardless.
  EXPECT_EQ(c.Draw(&draw, sizeof draw), ICERR_INTERNAL);
  EXPECT_EQ(c.DrawStart(), ICERR_INTERNAL);
  EXPECT_EQ(c.DrawEnd(), ICERR_OK);
}

}  // namespace

namespace {

// A drawer that records what the codec asks of it.
struct RecordingDrawer : DVDrawer {
  static inline int begun = 0;
  bool Begin(LONG, LONG, DWORD, DWORD) override { return ++begun > 0; }
  bool Draw(const ICDRAW*) override { return true; }
  void Start() override {}
  void Stop() override {}
  void Flush() override {}
  void SetTime(LONG) override {}
  // The fixed 7 here and the 3 of BuffersWanted differ from the codec's own answers, which shows
  // the test that a call really reached the drawer.
  void GetTime(LONG* t) override { *t = 7; }
  LONG BuffersWanted() override { return 3; }
};

// Adds a replaceable board library and undoes it after each test.
class DVCodecBoardTest : public DVCodecTest {
 protected:
  // Library, path and drawer factory are process-wide, so they are cleared before the base
  // teardown; otherwise the tests that expect no board would find one.
  void TearDown() override {
    UnloadBoardLibrary();
    SetBoardLibraryPath(nullptr);
    SetDVDrawerFactory(nullptr);
    DVCodecTest::TearDown();
  }
  // Unloads the previous library first, so that Init binds the newly named one. The form selects
  // which fake library file is used.
  static void Load(const std::string& form) {
    UnloadBoardLibrary();
    SetBoardLibraryPath((vantor::testing::LibDir() + "/fake_vntinter_" + form + ".so").c_str());
    EXPECT_TRUE(DVCodec::Init()) << "the driver loads whatever the board";
  }
};

TEST_F(DVCodecBoardTest, BindingDecidesTheDrawFlag) {
  struct Case {
    const char* form;
    bool present;
  } cases[] = {{"absent", false}, {"notready", false}, {"nolast", false}, {"1072", false}, {"1073", true}};
  // Of the five forms just 1073 counts as a board. Init succeeds for the others too, and the codec
  // merely stops offering to draw.
  for (const auto& c : cases) {
    Load(c.form);
    EXPECT_EQ(DVBoardPresent(), c.present) << c.form;
    DVCodec codec;
    Open(kFourCC_KVDV, &codec);
    ICINFO info{};
    ASSERT_EQ(codec.GetInfo(&info, sizeof info), static_cast<LRESULT>(sizeof info));
    // Compared as a whole, so no flag besides VIDCF_DRAW may be set.
    EXPECT_EQ(info.dwFlags, c.present ? VIDCF_DRAW : 0u) << c.form;
  }
}

TEST_F(DVCodecBoardTest, DrawingGoesFullScreenOnly) {
  Load("1073");
  // The test keeps no pointer to the drawer; once the factory returns it, its lifetime is the
  // codec's affair.
  SetDVDrawerFactory([](DWORD) -> DVDrawer* { return new RecordingDrawer; });
  DVCodec c;
  Open(kFourCC_KVDV, &c);
  auto wide = Format(kFourCC_DVSD, 24, 768, 576), odd = Format(kFourCC_DVSD, 24, 640, 576);
  EXPECT_EQ(c.DrawQuery(&wide), ICERR_OK);
  EXPECT_EQ(c.DrawQuery(&odd), ICERR_BADFORMAT);
  DWORD wanted = 0;
  EXPECT_EQ(c.GetBuffersWanted(&wanted), ICERR_OK);
  // Before drawing begins the codec gives its own figure, 5. After DrawBegin the drawer's 3 is
  // passed on.
  EXPECT_EQ(wanted, 5u);
  ICDRAWBEGIN begin{};
  begin.lpbi = &wide;
  begin.dwFlags = ICDRAW_HDC;
  EXPECT_EQ(c.DrawBegin(&begin, sizeof begin), ICERR_UNSUPPORTED) << "a window is never drawn into";
  // With the host listed, the same request for a window is accepted, and DrawBegin rewrites the
  // caller's flags in place.
  std::strcpy(DVLibraryGlobals().fullScreenApps[4], HostName().c_str());
  ASSERT_EQ(c.DrawBegin(&begin, sizeof begin), ICERR_OK);
  EXPECT_EQ(begin.dwFlags, ICDRAW_FULLSCREEN) << "a full-screen host's window begin becomes a full-screen one";
  EXPECT_EQ(c.GetBuffersWanted(&wanted), ICERR_OK);
  EXPECT_EQ(wanted, 3u);
  LONG time = 0;
  EXPECT_EQ(c.DrawGetTime(&time), ICERR_OK);
  EXPECT_EQ(time, 7);
  EXPECT_EQ(c.DrawEnd(), ICERR_OK);
}

}  // namespace
