// kvif.so as clients see it: registration by FourCC, the driver dispatch table,
// the library entry's defaults, and frames through the codec host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/gui/headless.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace {

// Exercises one codec library by two routes: calls straight into its exported driver procedure,
// and calls through the host's IC functions, which need the module registered before the first
// open. On either route an instance comes first, then the begin call for a direction, then frames,
// then the close. The dialog tests install a callback that plays the user and records the dialogs
// it meets. The frame tests carry the output header and the stream from a compressing instance to
// a separate decompressing one.
constexpr DWORD kKVIF = MAKEFOURCC('K', 'V', 'I', 'F');
constexpr DWORD kMMES = MAKEFOURCC('M', 'M', 'E', 'S');

class KvifDriver : public vantor::testing::TempRootTest {
 protected:
  KvifDriver() : TempRootTest("kvif_driver") {}
  // A fatal failure here, from the base class or from an empty library folder, keeps googletest
  // from running the test body, so the tests can use path_ without checking it.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    ASSERT_FALSE(vantor::testing::LibDir().empty()) << "VANTOR_LIBDIR is not set";
    path_ = vantor::testing::LibDir() + "/kvif.so";
  }

  // ASSERT macros return void and cannot be used in a function with a result, so a failed load is
  // recorded with EXPECT and comes back as null. A missing export gives null too; callers
  // therefore assert on the result before calling it.
  DRIVERPROC Proc() {
    HMODULE m = LoadLibraryA("KVIF.DLL");
    EXPECT_NE(m, nullptr);
    return m ? reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(m, "DriverProc"))) : nullptr;
  }
  std::string path_;
};

TEST_F(KvifDriver, RegistersForBothFourCCs) {
  auto codes = vantor::vfw::RegisterCodecModule(path_);
  EXPECT_EQ(codes, (std::vector<std::string>{"KVIF", "MMES"}));
  HIC kvif = ICOpen(ICTYPE_VIDEO, kKVIF, ICMODE_DECOMPRESS);
  HIC mmes = ICOpen(ICTYPE_VIDEO, kMMES, ICMODE_DECOMPRESS);
  ASSERT_NE(kvif, nullptr);
  ASSERT_NE(mmes, nullptr);
  ICINFO info{};
  // On success the return value is the number of bytes filled in, not ICERR_OK.
  ASSERT_EQ(ICGetInfo(mmes, &info, sizeof info), static_cast<LRESULT>(sizeof info));
  EXPECT_EQ(info.fccHandler, kMMES) << "the instance keeps the FourCC it was opened for";
  EXPECT_EQ(info.dwFlags, VIDCF_QUALITY);
  EXPECT_EQ(info.dwVersion, 2002u);
  EXPECT_EQ(std::u16string(info.szName), u"KVIF");
  ICClose(kvif);
  ICClose(mmes);
}

TEST_F(KvifDriver, AttachWritesTheDefaultsBeforeTheFirstOpen) {
  // Loading the library is the sole step before the registry is read. No driver instance is
  // opened, so the values found below cannot come from DRV_OPEN.
  ASSERT_NE(Proc(), nullptr);
  vantor::ForgetRegistryCache();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Software\\Korvane\\MPEG2 codec", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD v = 0, type = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(k, "MPEG2Name2", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, kMMES);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "SoftWare\\Korvane\\Common codec's settings\\YUV defective application", 0,
                          KEY_READ, &k),
            ERROR_SUCCESS);
  char text[64] = {};
  // The first query overwrote size with the length of its data, so it is set again. Offering 63 of
  // the 64 zeroed bytes leaves a terminator in place even if the stored string has none.
  size = sizeof text - 1;
  EXPECT_EQ(RegQueryValueExA(k, "Application00", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "WMPLAYER.EXE");
  RegCloseKey(k);
}

TEST_F(KvifDriver, DispatchTable) {
  DRIVERPROC proc = Proc();
  ASSERT_NE(proc, nullptr);
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = ICTYPE_VIDEO;
  open.fccHandler = kKVIF;
  // The driver procedure returns the new identifier as its result. Both 0 and -1 mean that there
  // is no instance, hence the two assertions that follow.
  const DWORD_PTR id = static_cast<DWORD_PTR>(proc(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
  ASSERT_NE(id, 0u);
  ASSERT_NE(id, static_cast<DWORD_PTR>(-1));
  const DWORD_PTR none = static_cast<DWORD_PTR>(-1);
  const DWORD_PTR stray = id + 8;  // not an instance this library handed out
  struct Case { DWORD_PTR id; UINT msg; LPARAM p1, p2; LRESULT want; const char* what; };
  // The rows run in order against the one open instance, so a row must not begin compression or
  // close id, or later expectations change. With a null buffer ICM_GETINFO answers the size
  // needed: six 4-byte fields and 16 + 128 + 128 two-byte characters, 24 + 544 = 568.
  const Case cases[] = {
      {0, DRV_LOAD, 0, 0, 1, "load"},
      {0, DRV_ENABLE, 0, 0, 1, "enable"},
      {0, DRV_DISABLE, 0, 0, 1, "disable"},
      {0, DRV_FREE, 0, 0, 1, "free"},
      {0, DRV_QUERYCONFIGURE, 0, 0, 1, "query configure"},
      {0, DRV_INSTALL, 0, 0, 1, "install"},
      {0, DRV_REMOVE, 0, 0, 1, "remove"},
      {0, DRV_CONFIGURE, 0, 0, 0, "configure without a parent"},
      {0, DRV_CLOSE, 0, 0, 1, "close of identifier 0"},
      {0, DRV_OPEN, 0, 0, -1, "open without ICOPEN"},
      {none, ICM_GETINFO, 0, 0, ICERR_ERROR, "no instance"},
      {0, ICM_GETSTATE, 0, 0, ICERR_ERROR, "identifier 0"},
      {stray, ICM_GETSTATE, 0, 0, ICERR_ERROR, "stray identifier"},
      {none, ICM_CONFIGURE, -1, 0, ICERR_OK, "has configure dialog"},
      {none, ICM_ABOUT, -1, 0, ICERR_OK, "has about dialog"},
      {id, ICM_GETINFO, 0, 0, 568, "info size"},
      {id, ICM_GETSTATE, 0, 0, 1096, "state size"},
      {id, ICM_COMPRESS_GET_FORMAT, 0, 0, ICERR_BADFORMAT, "no input format"},
      {id, ICM_DECOMPRESS_QUERY, 0, 0, ICERR_BADPARAM, "no input format"},
      {id, ICM_COMPRESS, 0, 0, ICERR_ERROR, "compress before begin"},
      {id, ICM_DECOMPRESS, 0, 0, ICERR_BADPARAM, "decompress without a record"},
      {id, ICM_DRAW_BEGIN, 0, 0, ICERR_ERROR, "draw begin"},
      {id, ICM_DRAW, 0, 0, ICERR_ERROR, "draw"},
      {id, ICM_GETBUFFERSWANTED, 0, 0, ICERR_ERROR, "buffers wanted"},
      {id, ICM_DRAW_WINDOW, 0, 0, ICERR_UNSUPPORTED, "draw window"},
      {id, ICM_DRAW_REALIZE, 0, 0, ICERR_UNSUPPORTED, "draw realize"},
      {id, ICM_COMPRESS_FRAMES_INFO, 0, 0, ICERR_UNSUPPORTED, "frames info"},
      {id, ICM_DECOMPRESSEX_BEGIN, 0, 0, ICERR_UNSUPPORTED, "decompress ex"},
      {id, DRV_EXITSESSION, 0, 0, 0, "left to the default driver procedure"},
  };
  for (const auto& c : cases) EXPECT_EQ(proc(c.id, nullptr, c.msg, c.p1, c.p2), c.want) << c.what;
  // Every message the instance serves answers ICERR_ERROR without one, before anything is read.
  const UINT served[] = {ICM_COMPRESS_GET_FORMAT, ICM_COMPRESS_GET_SIZE, ICM_COMPRESS_QUERY, ICM_COMPRESS_BEGIN,
                         ICM_COMPRESS, ICM_COMPRESS_END, ICM_DECOMPRESS_GET_FORMAT, ICM_DECOMPRESS_QUERY,
                         ICM_DECOMPRESS_BEGIN, ICM_DECOMPRESS, ICM_DECOMPRESS_END, ICM_DRAW_BEGIN, ICM_DRAW_START,
                         ICM_DRAW_STOP, ICM_DRAW_END, ICM_DRAW_QUERY, ICM_DRAW_GETTIME, ICM_DRAW, ICM_DRAW_SETTIME,
                         ICM_DRAW_FLUSH, ICM_GETBUFFERSWANTED, ICM_GETSTATE, ICM_SETSTATE, ICM_GETINFO,
                         ICM_CONFIGURE, ICM_ABOUT, ICM_GETDEFAULTQUALITY, ICM_GETQUALITY, ICM_SETQUALITY};
  // Here the first parameter is 0, so ICM_CONFIGURE and ICM_ABOUT ask to open a dialog and fail
  // without an instance. The table's -1 asks whether the dialog exists, which is answered without
  // one.
  for (UINT msg : served) {
    EXPECT_EQ(proc(none, nullptr, msg, 0, 0), ICERR_ERROR) << std::hex << msg;
    EXPECT_EQ(proc(0, nullptr, msg, 0, 0), ICERR_ERROR) << std::hex << msg;
  }
  // With an instance, the drawing messages reach handlers that refuse them.
  for (UINT msg : {ICM_DRAW_START, ICM_DRAW_STOP, ICM_DRAW_END, ICM_DRAW_QUERY, ICM_DRAW_GETTIME, ICM_DRAW_SETTIME,
                   ICM_DRAW_FLUSH})
    EXPECT_EQ(proc(id, nullptr, msg, 0, 0), ICERR_ERROR) << std::hex << msg;
  // Quality travels by pointer in the first parameter. Starting got at 0 makes a handler that
  // reports success but writes nothing fail the comparison.
  DWORD set = 5000, got = 0;
  EXPECT_EQ(proc(id, nullptr, ICM_SETQUALITY, reinterpret_cast<LPARAM>(&set), 0), ICERR_OK);
  EXPECT_EQ(proc(id, nullptr, ICM_GETQUALITY, reinterpret_cast<LPARAM>(&got), 0), ICERR_OK);
  EXPECT_EQ(got, 5000u);
  // A buffer of 100 bytes is below the 568 needed, and the filler shows that the refusal comes
  // before a partial copy.
  std::vector<std::uint8_t> info(568, 0xEE);
  EXPECT_EQ(proc(id, nullptr, ICM_GETINFO, reinterpret_cast<LPARAM>(info.data()), 100), ICERR_BADSIZE);
  EXPECT_EQ(info, std::vector<std::uint8_t>(568, 0xEE)) << "nothing written";
  // The default must stay 8000 although this instance was set to 5000 just above.
  DWORD q = 0;
  EXPECT_EQ(proc(id, nullptr, ICM_GETDEFAULTQUALITY, reinterpret_cast<LPARAM>(&q), 0), ICERR_OK);
  EXPECT_EQ(q, 8000u);
  // The close comes last because the earlier checks need the instance. The same number must then
  // be refused like a stray identifier.
  EXPECT_EQ(proc(id, nullptr, DRV_CLOSE, 0, 0), 1);
  EXPECT_EQ(proc(id, nullptr, ICM_GETSTATE, 0, 0), ICERR_ERROR) << "closed";
}

TEST_F(KvifDriver, DialogsRunThroughTheDialogLayer) {
  DRIVERPROC proc = Proc();
  ASSERT_NE(proc, nullptr);
  std::vector<int> shown;
  // The id is recorded before the clicks, so shown holds the order of opening: 101, then 103
  // through button 1001, then 106 through button 3.
  vantor::gui::SetDialogDriver([&](HWND dlg, int id) {
    shown.push_back(id);
    if (id == 101) {
      EXPECT_EQ(vantor::gui::Caption(dlg), "Configure your MPEG2");
      vantor::gui::Click(dlg, 1001);  // "I frames only"
      vantor::gui::Click(dlg, IDCANCEL);
    } else if (id == 103) {
      vantor::gui::Click(dlg, 3);  // "Advanced": the YUV defective application list
      vantor::gui::Click(dlg, IDOK);
    } else {
      vantor::gui::Click(dlg, IDCANCEL);
    }
  });
  HWND parent = reinterpret_cast<HWND>(0x10);
  EXPECT_EQ(proc(0, nullptr, DRV_CONFIGURE, reinterpret_cast<LPARAM>(parent), 0), 0);
  // The result 0 proves little, as the call without a parent gives it too; this list shows that
  // the dialogs really opened.
  EXPECT_EQ(shown, (std::vector<int>{101, 103, 106}));

  vantor::vfw::RegisterCodecModule(path_);
  HIC c = ICOpen(ICTYPE_VIDEO, kKVIF, ICMODE_COMPRESS);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(ICQueryConfigure(c));
  EXPECT_TRUE(ICQueryAbout(c));
  // The first callback stays installed for ICConfigure, which starts at 103 rather than 101. The
  // list is not cleared again before ICAbout, so the later check expects 103, 106 and 102
  // together.
  shown.clear();
  EXPECT_EQ(ICConfigure(c, parent), 1);
  std::string about;
  vantor::gui::SetDialogDriver([&](HWND dlg, int id) {
    shown.push_back(id);
    // The text is copied while the dialog is open, since the click on OK dismisses it.
    about = vantor::gui::Text(dlg, 1000);
    vantor::gui::Click(dlg, IDOK);
  });
  EXPECT_EQ(ICAbout(c, parent), 1);
  EXPECT_EQ(shown, (std::vector<int>{103, 106, 102}));
  // The about text ends with the build date from the library's version block.
  EXPECT_EQ(about.rfind("Driver for video in format MPEG2 I-frames only.", 0), 0u);
  const size_t build = about.find("\n\nBuild: ");
  ASSERT_NE(build, std::string::npos);
  // The marker is nine characters long, two line feeds and seven for the label. The rest of the
  // text must be the date alone, ten characters with a dot at index 2.
  const std::string date = about.substr(build + 9);
  EXPECT_EQ(date.size(), 10u) << date;
  EXPECT_EQ(date[2], '.');
  ICClose(c);
  // The installed callback refers to locals of this test, so the reset comes before they go out of
  // scope.
  vantor::gui::ResetHeadless();
}

// Peak signal-to-noise ratio in decibels over all bytes, luma and chroma alike; b must be at least
// as long as a. Equal buffers give 99 instead of a division by zero. If every byte is off by 3,
// the mean square is 9 and the result 10 * log10(65025 / 9), about 38.6.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

TEST_F(KvifDriver, FramesThroughTheCodecHost) {
  vantor::vfw::RegisterCodecModule(path_);
  HIC c = ICOpen(ICTYPE_VIDEO, kKVIF, ICMODE_COMPRESS);
  ASSERT_NE(c, nullptr);
  const int w = 96, h = 64;
  BITMAPINFOHEADER in{40, w, h, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), static_cast<DWORD>(w * h * 2), 0, 0, 0, 0};
  // The codec's format is longer than the 40-byte structure, so it lives in a byte vector with out
  // pointing at its front. That vector must not be resized while out is in use.
  std::vector<std::uint8_t> header(static_cast<size_t>(ICCompressGetFormatSize(c, &in)));
  ASSERT_EQ(header.size(), 252u);
  auto* out = reinterpret_cast<BITMAPINFOHEADER*>(header.data());
  ASSERT_EQ(ICCompressGetFormat(c, &in, out), ICERR_OK);
  ASSERT_EQ(ICCompressBegin(c, &in, out), ICERR_OK);
  std::vector<std::uint8_t> frame(w * h * 2), stream(static_cast<size_t>(ICCompressGetSize(c, &in, out)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // YUY2 stores luma in even bytes and alternates U and V in odd ones, so even x writes U and
      // odd x writes V. The first four bytes are 40, 150, 41, 100. Luma peaks at 40 + 95 + 63 =
      // 198, so nothing wraps and the gradients stay smooth.
      frame[(y * w + x) * 2] = static_cast<std::uint8_t>(40 + x + y);                      // luma
      frame[(y * w + x) * 2 + 1] = static_cast<std::uint8_t>(x % 2 ? 100 + y : 150 - x / 2);  // chroma
    }
  DWORD flags = 0, ckid = 0;
  ASSERT_EQ(ICCompress(c, ICCOMPRESS_KEYFRAME, out, stream.data(), &in, frame.data(), &ckid, &flags, 0, 0, 9000,
                       nullptr, nullptr),
            static_cast<DWORD>(ICERR_OK));
  EXPECT_NE(flags & AVIIF_KEYFRAME, 0u);
  ICCompressEnd(c);
  ICClose(c);

  HIC d = ICOpen(ICTYPE_VIDEO, kMMES, ICMODE_DECOMPRESS);
  ASSERT_NE(d, nullptr);
  // Decoding to the source's own layout lets the two buffers be compared byte by byte.
  BITMAPINFOHEADER yuy2 = in;
  ASSERT_EQ(ICDecompressQuery(d, out, &yuy2), ICERR_OK);
  ASSERT_EQ(ICDecompressBegin(d, out, &yuy2), ICERR_OK);
  std::vector<std::uint8_t> decoded(frame.size());
  // ICDecompress has no length argument; the size of the frame is passed in the biSizeImage field
  // of the input header.
  ASSERT_EQ(ICDecompress(d, 0, out, stream.data(), &yuy2, decoded.data()), static_cast<DWORD>(ICERR_OK));
  EXPECT_GT(Psnr(frame, decoded), 38.0);
  ICDecompressEnd(d);
  ICClose(d);
}

}  // namespace

namespace {

// Damaged frames through the whole instance path (queries, engine, converters):
// every answer is a result, never a fault, and nothing lands outside the output.
TEST_F(KvifDriver, TruncatedAndDamagedFramesAnswerWithoutFaults) {
  vantor::vfw::RegisterCodecModule(path_);
  HIC c = ICOpen(ICTYPE_VIDEO, kKVIF, ICMODE_COMPRESS);
  ASSERT_NE(c, nullptr);
  const int w = 64, h = 48;
  BITMAPINFOHEADER in{40, w, h, 1, 24, 0, static_cast<DWORD>(w * h * 3), 0, 0, 0, 0};
  std::vector<std::uint8_t> header(252);
  auto* fmt = reinterpret_cast<BITMAPINFOHEADER*>(header.data());
  ASSERT_EQ(ICCompressGetFormat(c, &in, fmt), ICERR_OK);
  ASSERT_EQ(ICCompressBegin(c, &in, fmt), ICERR_OK);
  // The fixed seed makes the pixels and the damage repeatable. One generator feeds both, so an
  // added or removed draw changes every later trial.
  std::mt19937 rng(99);
  std::vector<std::uint8_t> pixels(w * h * 3), stream(w * h * 3);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(rng());
  DWORD flags = 0, ckid = 0;
  ASSERT_EQ(ICCompress(c, 0, fmt, stream.data(), &in, pixels.data(), &ckid, &flags, 0, 0, 10000, nullptr, nullptr),
            static_cast<DWORD>(ICERR_OK));
  // Compression leaves the length of the frame in the output header; stream itself is larger, and
  // the bytes past this length are not part of the frame.
  const DWORD size = fmt->biSizeImage;
  ICClose(c);

  HIC d = ICOpen(ICTYPE_VIDEO, kKVIF, ICMODE_DECOMPRESS);
  ASSERT_NE(d, nullptr);
  BITMAPINFOHEADER out{40, w, h, 1, 32, 0, static_cast<DWORD>(w * h * 4), 0, 0, 0, 0};
  ASSERT_EQ(ICDecompressBegin(d, fmt, &out), ICERR_OK);
  // The output sits between guard bytes that must survive every frame.
  std::vector<std::uint8_t> frame(w * h * 4 + 256, 0xA5);
  // The picture takes 64 * 48 * 4 = 12288 bytes, from offset 128 up to 12416, with 128 guard bytes
  // on either side.
  std::uint8_t* bits = frame.data() + 128;
  int errors = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<std::uint8_t> damaged(stream.begin(), stream.begin() + size);
    // The remainder is below size, so at least one byte is lost, and the frame may become empty.
    // Trials divisible by 14 are neither cut nor altered, so intact frames are mixed in with the
    // damaged ones on the same instance.
    if (trial % 2) damaged.resize(rng() % size);  // truncated
    for (int flips = trial % 7; flips > 0 && !damaged.empty(); --flips)
      damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    // The shortened length goes into a copy, so fmt keeps the intact header for the next trial.
    BITMAPINFOHEADER src = *fmt;
    src.biSizeImage = static_cast<DWORD>(damaged.size());
    const DWORD r = ICDecompress(d, 0, &src, damaged.empty() ? nullptr : damaged.data(), &out, bits);
    // Error codes are negative but arrive as an unsigned DWORD, hence the cast back to LONG.
    // Success is accepted too, since altered bytes can still form a decodable stream.
    EXPECT_TRUE(r == static_cast<DWORD>(ICERR_OK) || static_cast<LONG>(r) < 0) << trial;
    errors += r != static_cast<DWORD>(ICERR_OK);
  }
  EXPECT_GT(errors, 0) << "truncated frames are reported";
  // One index walks the front guard upwards and the rear guard back from the end. The check
  // follows all the trials, so a failure does not tell which one wrote there.
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(frame[i], 0xA5);
    ASSERT_EQ(frame[frame.size() - 1 - i], 0xA5);
  }
  ICDecompressEnd(d);
  ICClose(d);
}

}  // namespace
