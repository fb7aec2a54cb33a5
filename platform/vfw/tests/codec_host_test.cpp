// The codec host with the "TEST" codec: registration by FourCC, the driver
// handshake, ICM messages and a compress/decompress round trip.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "vantor/testing/temp_root.h"

namespace {

constexpr FOURCC kTest = MAKEFOURCC('T', 'E', 'S', 'T');

// Opens the codec library directly as well as through the host. Both share one loaded copy, so the
// log read here through log_ holds the messages the host sent.
class VfwCodecHost : public vantor::testing::TempRootTest {
 protected:
  VfwCodecHost() : TempRootTest("vantor-vfw") {}
  void SetUp() override {
    TempRootTest::SetUp();
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath((vantor::testing::LibDir(".") + "/vantor_test_codec.so").c_str(), resolved), nullptr);
    path_ = resolved;
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW);
    ASSERT_NE(handle_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "TestCodecLog"));
    clear_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "TestCodecClearLog"));
    ASSERT_TRUE(log_ && clear_);
    ASSERT_EQ(vantor::vfw::RegisterCodecModule(path_), std::vector<std::string>{"TEST"});
    // Drops whatever registration logged, so each test compares the log from its own first open.
    clear_();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a failed SetUp, when the library may not have been
    // opened.
    if (handle_) ::dlclose(handle_);
    TempRootTest::TearDown();
  }
  std::string path_;
  void* handle_ = nullptr;
  const char* (*log_)() = nullptr;
  void (*clear_)() = nullptr;
};

BITMAPINFOHEADER Rgb24(LONG w, LONG h) {
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b;
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = 24;
  b.biCompression = BI_RGB;
  // Rows are padded to a multiple of 4 bytes: a width of 7 needs 21 bytes and takes 24, so 7 by 5
  // gives 120. A width of 16 needs 48 and gets no padding.
  b.biSizeImage = static_cast<DWORD>(((w * 3 + 3) & ~3) * h);
  return b;
}

TEST_F(VfwCodecHost, OpenByFourCCAnswerInfoAndRoundTrip) {
  HIC hic = ICOpen(ICTYPE_VIDEO, MAKEFOURCC('t', 'e', 's', 't'), ICMODE_COMPRESS);  // handler case does not matter
  ASSERT_NE(hic, nullptr);

  ICINFO info;
  // Filled with a non-zero pattern so that a field nobody writes shows up in the comparisons
  // instead of passing as zero.
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(ICGetInfo(hic, &info, sizeof info), static_cast<LRESULT>(sizeof(ICINFO)));
  EXPECT_EQ(info.dwSize, sizeof(ICINFO));
  EXPECT_EQ(info.fccType, ICTYPE_VIDEO);
  EXPECT_EQ(std::u16string(info.szName), u"TEST");
  EXPECT_EQ(std::u16string(info.szDescription), u"Test inverting codec");
  // Widens the path byte by byte, which is right for plain ASCII; it must also fit in the 128
  // characters of szDriver.
  EXPECT_EQ(std::u16string(info.szDriver), std::u16string(path_.begin(), path_.end()));
  // Without a buffer the message answers with the size it needs. With one, a size of 100 is short
  // of the 568 bytes of ICINFO and is refused.
  EXPECT_EQ(ICSendMessage(hic, ICM_GETINFO, 0, 0), static_cast<LRESULT>(sizeof(ICINFO)));
  EXPECT_EQ(ICSendMessage(hic, ICM_GETINFO, reinterpret_cast<DWORD_PTR>(&info), 100), ICERR_BADSIZE);

  BITMAPINFOHEADER in = Rgb24(7, 5), out{}, bad = Rgb24(7, 5);
  bad.biBitCount = 16;
  EXPECT_EQ(ICCompressQuery(hic, &in, nullptr), ICERR_OK);
  EXPECT_EQ(ICCompressQuery(hic, &bad, nullptr), ICERR_BADFORMAT);
  EXPECT_EQ(ICCompressGetFormatSize(hic, &in), static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)));
  ASSERT_EQ(ICCompressGetFormat(hic, &in, &out), ICERR_OK);
  EXPECT_EQ(out.biCompression, kTest);
  // Inverting bytes does not shrink them, so the compressed size equals the source size and one
  // length serves all three buffers below.
  EXPECT_EQ(ICCompressGetSize(hic, &in, &out), static_cast<LRESULT>(in.biSizeImage));
  EXPECT_FALSE(ICQueryConfigure(hic));

  std::vector<BYTE> picture(in.biSizeImage), packed(in.biSizeImage), back(in.biSizeImage);
  // Neighbouring bytes differ, so shifted data would be noticed; the cast wraps, for example 37 *
  // 7 = 259 becomes 3.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(ICCompressBegin(hic, &in, &out), ICERR_OK);
  DWORD flags = 0, ckid = 0;
  ASSERT_EQ(ICCompress(hic, ICCOMPRESS_KEYFRAME, &out, packed.data(), &in, picture.data(), &ckid, &flags, 0, 0, 10000,
                       nullptr, nullptr),
            static_cast<DWORD>(ICERR_OK));
  // The variable started at 0, so the key frame flag must have been written by the codec through
  // the pointer.
  EXPECT_EQ(flags, AVIIF_KEYFRAME);
  // Byte 1 of the picture is 7, so its inverse is 248.
  EXPECT_EQ(packed[1], static_cast<BYTE>(~picture[1]));
  EXPECT_EQ(ICCompressEnd(hic), ICERR_OK);
  EXPECT_EQ(ICClose(hic), ICERR_OK);

  // A fresh instance decodes the data, using the format the compressor reported as input and the
  // original one as output.
  HIC dec = ICOpen(ICTYPE_VIDEO, kTest, ICMODE_DECOMPRESS);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(ICDecompressQuery(dec, &out, &in), ICERR_OK);
  ASSERT_EQ(ICDecompressBegin(dec, &out, &in), ICERR_OK);
  ASSERT_EQ(ICDecompress(dec, 0, &out, packed.data(), &in, back.data()), static_cast<DWORD>(ICERR_OK));
  EXPECT_EQ(back, picture);
  EXPECT_EQ(ICDecompressEnd(dec), ICERR_OK);
  EXPECT_EQ(ICClose(dec), ICERR_OK);

  // The first instance closes before the second opens, so the count reaches 0 in between and the
  // load handshake appears twice. The expected text has no entry for queries or decompression
  // calls.
  EXPECT_STREQ(log_(), "load enable open begin compress end close disable free load enable open close disable free");
}

TEST_F(VfwCodecHost, DriverLoadsOnceForSeveralInstances) {
  HIC a = ICOpen(ICTYPE_VIDEO, kTest, ICMODE_COMPRESS);
  HIC b = ICOpen(ICTYPE_VIDEO, kTest, ICMODE_DECOMPRESS);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(ICClose(a), ICERR_OK);
  EXPECT_EQ(ICClose(b), ICERR_OK);
  // The count goes 1, 2, 1, 0: the second open finds the driver loaded, and disable and free wait
  // for the second close.
  EXPECT_STREQ(log_(), "load enable open open close close disable free");
}

TEST_F(VfwCodecHost, UnknownFourCCAndBadHandlesFailCleanly) {
  EXPECT_EQ(ICOpen(ICTYPE_VIDEO, MAKEFOURCC('N', 'O', 'N', 'E'), ICMODE_COMPRESS), nullptr);
  // The handler exists, but under the video type; both parts have to match.
  EXPECT_EQ(ICOpen(ICTYPE_AUDIO, kTest, ICMODE_COMPRESS), nullptr);
  EXPECT_EQ(ICSendMessage(nullptr, ICM_GETINFO, 0, 0), ICERR_BADHANDLE);
  HIC h = ICOpen(ICTYPE_VIDEO, kTest, ICMODE_QUERY);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ICClose(h), ICERR_OK);
  // A handle that was closed must be recognised as stale by the host, for a second close as well
  // as for a message.
  EXPECT_EQ(ICClose(h), ICERR_BADHANDLE);
  EXPECT_EQ(ICSendMessage(h, ICM_GETINFO, 0, 0), ICERR_BADHANDLE);

  // A registered path that is not a codec, and one that is missing.
  const char* notCodec = "/dev/null";
  // Installing records the path without trying it, so it succeeds even for something that is no
  // codec; the failure shows at ICOpen, when the module has to be loaded.
  ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, MAKEFOURCC('N', 'U', 'L', 'L'), reinterpret_cast<LPARAM>(notCodec), nullptr,
                        ICINSTALL_DRIVER));
  EXPECT_EQ(ICOpen(ICTYPE_VIDEO, MAKEFOURCC('N', 'U', 'L', 'L'), ICMODE_COMPRESS), nullptr);
  const std::string missing = Root() + "/missing.so";
  ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, MAKEFOURCC('M', 'I', 'S', 'S'), reinterpret_cast<LPARAM>(missing.c_str()),
                        nullptr, ICINSTALL_DRIVER));
  EXPECT_EQ(ICOpen(ICTYPE_VIDEO, MAKEFOURCC('M', 'I', 'S', 'S'), ICMODE_COMPRESS), nullptr);
  // Relative paths are never installed: they would be looked up somewhere.
  EXPECT_FALSE(ICInstall(ICTYPE_VIDEO, MAKEFOURCC('R', 'E', 'L', ' '), reinterpret_cast<LPARAM>("codec.so"), nullptr,
                         ICINSTALL_DRIVER));
}

TEST_F(VfwCodecHost, EnumerateLocateAndRemove) {
  ICINFO info{};
  ASSERT_TRUE(ICInfo(ICTYPE_VIDEO, kTest, &info));
  EXPECT_EQ(info.fccHandler, kTest);
  bool found = false;
  // The second argument is a FourCC in the call above and a running index here; the loop ends when
  // the index passes the last codec.
  for (DWORD i = 0; ICInfo(ICTYPE_VIDEO, i, &info); ++i) found = found || info.fccHandler == kTest;
  EXPECT_TRUE(found);

  BITMAPINFOHEADER in = Rgb24(16, 16), bad = Rgb24(16, 16);
  bad.biBitCount = 8;
  // A handler of 0 names no codec, so ICLocate looks for one that accepts the format. The 8-bit
  // header finds none, as this codec refuses it.
  HIC h = ICLocate(ICTYPE_VIDEO, 0, &in, nullptr, ICMODE_COMPRESS);
  ASSERT_NE(h, nullptr);
  ICClose(h);
  EXPECT_EQ(ICLocate(ICTYPE_VIDEO, 0, &bad, nullptr, ICMODE_COMPRESS), nullptr);

  // Returns the codes it removed; afterwards both lookup and open must fail, although the library
  // itself stays loaded through the fixture.
  EXPECT_EQ(vantor::vfw::UnregisterCodecModule(path_), std::vector<std::string>{"TEST"});
  EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, kTest, &info));
  EXPECT_EQ(ICOpen(ICTYPE_VIDEO, kTest, ICMODE_COMPRESS), nullptr);
}

// The value returned for DRV_OPEN becomes the id passed with later messages, and ICM_GETSTATE
// hands it back for the test to see. DRV_LOAD and DRV_ENABLE go to DefDriverProc, whose non-zero
// answer BeginOpen needs.
LRESULT InProcessProc(DWORD_PTR id, HDRVR drv, UINT msg, LPARAM p1, LPARAM p2) {
  if (msg == DRV_OPEN) return 42;
  if (msg == ICM_GETSTATE) return static_cast<LRESULT>(id);
  return DefDriverProc(id, drv, msg, p1, p2);
}

TEST_F(VfwCodecHost, FunctionCodecsLiveInTheProcess) {
  const FOURCC f = MAKEFOURCC('F', 'U', 'N', 'C');
  ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, f, reinterpret_cast<LPARAM>(&InProcessProc), nullptr, ICINSTALL_FUNCTION));
  HIC h = ICOpen(ICTYPE_VIDEO, f, ICMODE_DECOMPRESS);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ICGetStateSize(h), 42) << "the driver id from DRV_OPEN comes back with every message";
  EXPECT_EQ(ICClose(h), ICERR_OK);
  EXPECT_TRUE(ICRemove(ICTYPE_VIDEO, f, 0));
  EXPECT_EQ(ICOpen(ICTYPE_VIDEO, f, ICMODE_DECOMPRESS), nullptr);
}

// A global, because a DriverProc has no user pointer through which it could reach the test's
// variables.
HMODULE gModuleAtLoad = nullptr;
LRESULT ModuleAskingProc(DWORD_PTR id, HDRVR drv, UINT msg, LPARAM p1, LPARAM p2) {
  if (msg == DRV_LOAD) gModuleAtLoad = GetDriverModuleHandle(drv);
  if (msg == DRV_OPEN) return 1;
  return DefDriverProc(id, drv, msg, p1, p2);
}

TEST_F(VfwCodecHost, DriverModuleHandleFromLoadToClose) {
  // A codec in a library: the handle the host passes names that library.
  HIC hic = ICOpen(ICTYPE_VIDEO, kTest, ICMODE_COMPRESS);
  ASSERT_NE(hic, nullptr);
  // The address of the library's own DriverProc gives the expected module without going through
  // the host.
  const HMODULE library = vantor::win::ModuleFromAddress(::dlsym(handle_, "DriverProc"));
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GetDriverModuleHandle(hic), library);
  ASSERT_EQ(ICClose(hic), ICERR_OK);
  EXPECT_EQ(GetDriverModuleHandle(hic), nullptr) << "a closed handle names nothing";

  // A codec in the program, asked already while it loads.
  const FOURCC f = MAKEFOURCC('M', 'O', 'D', 'H');
  ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, f, reinterpret_cast<LPARAM>(&ModuleAskingProc), nullptr, ICINSTALL_FUNCTION));
  // Cleared first, so the value checked below must come from the DRV_LOAD sent during this open.
  gModuleAtLoad = nullptr;
  HIC own = ICOpen(ICTYPE_VIDEO, f, ICMODE_DECOMPRESS);
  ASSERT_NE(own, nullptr);
  // A function compiled into the test belongs to the program's own module, which the next check
  // tells apart from the codec library.
  EXPECT_EQ(gModuleAtLoad, vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(&ModuleAskingProc)));
  EXPECT_NE(gModuleAtLoad, library);
  EXPECT_EQ(ICClose(own), ICERR_OK);
  EXPECT_TRUE(ICRemove(ICTYPE_VIDEO, f, 0));

  // The address of a local variable is non-null but was never given out as a handle.
  // ModuleForHandle just looks it up and does not follow it, so the answer is null.
  int notAHandle = 0;
  EXPECT_EQ(GetDriverModuleHandle(nullptr), nullptr);
  EXPECT_EQ(GetDriverModuleHandle(&notAHandle), nullptr);
}

// Keeps the records the host builds for the helper calls.
ICDECOMPRESSEX gEx;
// The records are copied whole inside the call, since the host's own need not exist once the
// helper returns. RecordingProc returns its second parameter, so the helper's result shows the
// record size that was passed along.
ICDRAWBEGIN gBegin;
ICDRAW gDraw;
ICCOMPRESS gCompress;
LRESULT RecordingProc(DWORD_PTR id, HDRVR drv, UINT msg, LPARAM p1, LPARAM p2) {
  switch (msg) {
    case DRV_OPEN: return 1;
    case ICM_DECOMPRESSEX: gEx = *reinterpret_cast<ICDECOMPRESSEX*>(p1); return p2;
    case ICM_DRAW_BEGIN: gBegin = *reinterpret_cast<ICDRAWBEGIN*>(p1); return p2;
    case ICM_DRAW: gDraw = *reinterpret_cast<ICDRAW*>(p1); return p2;
    case ICM_COMPRESS: gCompress = *reinterpret_cast<ICCOMPRESS*>(p1); return p2;
    default: return DefDriverProc(id, drv, msg, p1, p2);
  }
}

TEST_F(VfwCodecHost, HelpersBuildTheRecordsFieldByField) {
  // Opens straight from a function, so there is nothing to install before or remove afterwards.
  HIC h = ICOpenFunction(ICTYPE_VIDEO, MAKEFOURCC('R', 'E', 'C', ' '), ICMODE_DRAW, &RecordingProc);
  ASSERT_NE(h, nullptr);
  BITMAPINFOHEADER a{}, b{};
  // These variables serve for their addresses alone; RecordingProc does not read through the
  // pointers inside the records.
  int src = 0, dst = 0;
  // The eight coordinates all differ, so a field filled from the wrong argument would show. Here 1
  // to 4 are the source rectangle and 5 to 8 the destination.
  EXPECT_EQ(ICDecompressEx(h, ICDECOMPRESS_HURRYUP, &a, &src, 1, 2, 3, 4, &b, &dst, 5, 6, 7, 8),
            static_cast<LRESULT>(sizeof(ICDECOMPRESSEX)));
  EXPECT_EQ(gEx.dwFlags, ICDECOMPRESS_HURRYUP);
  EXPECT_EQ(gEx.lpbiSrc, &a);
  EXPECT_EQ(gEx.lpSrc, &src);
  EXPECT_EQ(gEx.lpbiDst, &b);
  EXPECT_EQ(gEx.lpDst, &dst);
  EXPECT_EQ(gEx.xSrc, 1);
  EXPECT_EQ(gEx.dySrc, 4);
  EXPECT_EQ(gEx.xDst, 5);
  EXPECT_EQ(gEx.dyDst, 8);

  // An arbitrary value that is compared and never used as a window.
  HWND wnd = reinterpret_cast<HWND>(0x77);
  // This helper takes the destination rectangle first, the opposite of ICDecompressEx, so here 1
  // to 4 must end up in the destination fields.
  EXPECT_EQ(ICDrawBegin(h, ICDRAW_HDC, nullptr, wnd, nullptr, 1, 2, 3, 4, &a, 5, 6, 7, 8, 25, 1),
            static_cast<DWORD>(sizeof(ICDRAWBEGIN)));
  EXPECT_EQ(gBegin.hwnd, wnd);
  EXPECT_EQ(gBegin.lpbi, &a);
  EXPECT_EQ(gBegin.xDst, 1);
  EXPECT_EQ(gBegin.dySrc, 8);
  EXPECT_EQ(gBegin.dwRate, 25u);
  EXPECT_EQ(gBegin.dwScale, 1u);

  EXPECT_EQ(ICDraw(h, ICDRAW_NOTKEYFRAME, &a, &src, 99, 12), static_cast<DWORD>(sizeof(ICDRAW)));
  EXPECT_EQ(gDraw.lpFormat, &a);
  EXPECT_EQ(gDraw.cbData, 99u);
  EXPECT_EQ(gDraw.lTime, 12);

  DWORD ckid = 0, flags = 0;
  // Output precedes input in the arguments, so b and dst are the result while a and src are the
  // source. The last pair, the previous frame, reuses the source addresses.
  ICCompress(h, ICCOMPRESS_KEYFRAME, &b, &dst, &a, &src, &ckid, &flags, 17, 1000, 7500, &a, &src);
  EXPECT_EQ(gCompress.lpbiOutput, &b);
  EXPECT_EQ(gCompress.lpInput, &src);
  EXPECT_EQ(gCompress.lpdwFlags, &flags);
  EXPECT_EQ(gCompress.lFrameNum, 17);
  EXPECT_EQ(gCompress.dwFrameSize, 1000u);
  EXPECT_EQ(gCompress.dwQuality, 7500u);
  EXPECT_EQ(gCompress.lpPrev, &src);
  EXPECT_EQ(ICClose(h), ICERR_OK);
}

}  // namespace

namespace {

TEST_F(VfwCodecHost, TypeAndHandlerCompareWithoutCase) {
  // The type differs in case from ICTYPE_VIDEO and the handler from the registered "TEST"; either
  // one compared exactly would make the open fail.
  HIC h = ICOpen(MAKEFOURCC('V', 'I', 'D', 'C'), MAKEFOURCC('T', 'e', 'S', 't'), ICMODE_DECOMPRESS);
  ASSERT_NE(h, nullptr);
  ICClose(h);
  ICINFO info{};
  EXPECT_TRUE(ICInfo(MAKEFOURCC('V', 'I', 'D', 'C'), MAKEFOURCC('t', 'e', 's', 't'), &info));
}

}  // namespace

#include <unistd.h>

namespace {

TEST_F(VfwCodecHost, OneDriverPerFileHoweverItIsNamed) {
  const std::string link = Root() + "/linked-codec.so";
  ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
  const FOURCC other = MAKEFOURCC('T', 'S', 'T', '2');
  // A second code is registered through the link, so the host sees two codes with two different
  // paths for one file.
  ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, other, reinterpret_cast<LPARAM>(link.c_str()), nullptr, ICINSTALL_DRIVER));
  HIC a = ICOpen(ICTYPE_VIDEO, kTest, ICMODE_DECOMPRESS);
  HIC b = ICOpen(ICTYPE_VIDEO, other, ICMODE_DECOMPRESS);
  ASSERT_TRUE(a && b);
  ICClose(b);
  ICClose(a);
  // Resolving the link leads both opens to the same record, whose count goes 1, 2, 1, 0. A record
  // for each name would have sent a second load and enable.
  EXPECT_STREQ(log_(), "load enable open open close close disable free");
}

}  // namespace
