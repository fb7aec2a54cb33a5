// kvdv.so as Video-for-Windows clients see it: registration by FourCC, the
// driver dispatch, and frames through the codec host, ffmpeg's frames included.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dv_test_support.h"
#include "platform/gui/headless.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "vantor/testing/temp_root.h"

namespace {

constexpr DWORD kKVDV = MAKEFOURCC('K', 'V', 'D', 'V'), kDV50 = MAKEFOURCC('D', 'V', '5', '0');
constexpr DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');

class KvdvDriver : public vantor::testing::TempRootTest {
 protected:
  KvdvDriver() : TempRootTest("kvdv_driver") {}
  void SetUp() override {
    // A fatal failure inside the base set-up only returns from that function, so the wrapper is
    // what stops this one from going on after it.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    ASSERT_FALSE(vantor::testing::LibDir().empty());
    path_ = vantor::testing::LibDir() + "/kvdv.so";
  }
  // Returns null when the module or its DriverProc can't be found, so a caller must check before
  // calling through it. EXPECT is used because ASSERT needs a function that returns void. The
  // module isn't freed here, which keeps the returned pointer usable.
  DRIVERPROC Proc() {
    HMODULE m = LoadLibraryA("KVDV.DLL");
    EXPECT_NE(m, nullptr);
    return m ? reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(m, "DriverProc"))) : nullptr;
  }
  std::string path_;
};

// The first 40 is the byte size of the header itself. Width is fixed at 720 and planes at 1;
// `size` may be 0, as for the UYVY output below.
BITMAPINFOHEADER Header(DWORD compression, int bits, int lines, DWORD size) {
  return BITMAPINFOHEADER{40, 720, lines, 1, static_cast<WORD>(bits), compression, size, 0, 0, 0, 0};
}

TEST_F(KvdvDriver, RegistersForItsFourCCsAndDispatches) {
  const auto codes = vantor::vfw::RegisterCodecModule(path_);
  // Comparing vectors checks the order of the codes as well as their presence.
  EXPECT_EQ(codes, (std::vector<std::string>{"KVDV", "KV25", "KV50", "DVSD", "DSVD", "DV25", "DV50"}));
  // The code is given in lower case, while the registered one is DV25, so this open also needs
  // matching that ignores case.
  HIC c = ICOpen(ICTYPE_VIDEO, MAKEFOURCC('d', 'v', '2', '5'), ICMODE_DECOMPRESS);
  ASSERT_NE(c, nullptr);
  ICINFO info{};
  ASSERT_EQ(ICGetInfo(c, &info, sizeof info), static_cast<LRESULT>(sizeof info));
  EXPECT_EQ(info.fccHandler, MAKEFOURCC('K', 'V', '2', '5')) << "an open by an accepted FourCC gets its kind";
  EXPECT_EQ(std::u16string(info.szDescription), u"Korvane DVCPRO");
  ICClose(c);

  DRIVERPROC proc = Proc();
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc(0, nullptr, DRV_LOAD, 0, 0), 1);
  EXPECT_EQ(proc(0, nullptr, DRV_OPEN, 0, 0), -1) << "a configuration-only open";
  EXPECT_EQ(proc(0, nullptr, ICM_GETINFO, 0, 0), ICERR_ERROR) << "an instance message without an instance";
  EXPECT_EQ(proc(0, nullptr, ICM_GETDEFAULTQUALITY, 0, 0), ICERR_UNSUPPORTED);
  // With -1 the message only asks whether there is a configuration dialog, and ICERR_OK means yes;
  // nothing is shown.
  EXPECT_EQ(proc(0, nullptr, ICM_CONFIGURE, -1, 0), ICERR_OK);
  ICOPEN open{sizeof(ICOPEN), ICTYPE_VIDEO, kKVDV, 0, ICMODE_COMPRESS, 0, nullptr, nullptr, 0};
  // The value returned by DRV_OPEN identifies the instance and goes first in each later message,
  // until DRV_CLOSE ends it.
  const LRESULT id = proc(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open));
  ASSERT_NE(id, 0);
  // With no buffer given, the answer is the number of bytes the state needs.
  EXPECT_EQ(proc(static_cast<DWORD_PTR>(id), nullptr, ICM_GETSTATE, 0, 0), 1228);
  EXPECT_EQ(proc(static_cast<DWORD_PTR>(id), nullptr, ICM_DRAW_WINDOW, 0, 0), ICERR_UNSUPPORTED);
  EXPECT_EQ(proc(static_cast<DWORD_PTR>(id), nullptr, DRV_CLOSE, 0, 0), 1);
}

TEST_F(KvdvDriver, FfmpegFramesAndOurOwnThroughTheCodecHost) {
  vantor::vfw::RegisterCodecModule(path_);
  const auto& f = kvdv::testing::kDvcpro50_625;
  const std::string folder = kvdv::testing::ScratchFolder();
  auto clip = kvdv::testing::MakeDvClip(folder, f, 1);
  // The clip holds one frame and no file header, so its bytes can go to the decoder as they are.
  ASSERT_EQ(clip.size(), f.frameBytes);
  HIC d = ICOpen(ICTYPE_VIDEO, kDV50, ICMODE_DECOMPRESS);
  ASSERT_NE(d, nullptr);
  BITMAPINFOHEADER in = Header(kDV50, 24, 576, static_cast<DWORD>(f.frameBytes)), out = Header(kUYVY, 16, 576, 0);
  ASSERT_EQ(ICDecompressBegin(d, &in, &out), ICERR_OK);
  // UYVY takes two bytes a pixel, so a line is 720 * 2 = 1440 bytes.
  std::vector<std::uint8_t> picture(1440 * 576);
  ASSERT_EQ(ICDecompress(d, 0, &in, clip.data(), &out, picture.data()), static_cast<DWORD>(ICERR_OK));
  kvdv::testing::Planar ref;
  ASSERT_TRUE(kvdv::testing::FfmpegDecode(folder + "/" + f.name + ".dv", 0, f, &ref, nullptr));
  const auto diff = kvdv::testing::CompareUyvy(picture.data(), ref, f.sampling);
  EXPECT_LE(diff.maxLuma, 3);
  EXPECT_LE(diff.maxChroma, 3);
  // A short frame, damaged frames and random bytes answer without a fault.
  in.biSizeImage = 1000;
  // Only the size in the header shrinks; the buffer still holds the whole frame. The refusal must
  // therefore come from biSizeImage.
  EXPECT_EQ(ICDecompress(d, 0, &in, clip.data(), &out, picture.data()), static_cast<DWORD>(ICERR_BADFORMAT));
  in.biSizeImage = static_cast<DWORD>(f.frameBytes);
  std::mt19937 rng(13);
  for (int round = 0; round < 8; ++round) {
    auto damaged = clip;
    // Positions may repeat, so at most 2000 of the 288000 bytes change. The fixed seed gives the
    // same damage on every run.
    for (int i = 0; i < 2000; ++i) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    // The last round replaces the whole frame with random bytes, headers included.
    if (round == 7)
      for (auto& b : damaged) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(ICDecompress(d, 0, &in, damaged.data(), &out, picture.data()), static_cast<DWORD>(ICERR_OK));
  }
  ICDecompressEnd(d);
  ICClose(d);

  // Compression through the host, read back by the DV kind.
  HIC c = ICOpen(ICTYPE_VIDEO, kKVDV, ICMODE_COMPRESS);
  ASSERT_NE(c, nullptr);
  BITMAPINFOHEADER rgb = Header(BI_RGB, 32, 480, 720 * 480 * 4);
  std::vector<std::uint8_t> pixels(720 * 480 * 4);
  // The value rises by one about every 585 bytes and wraps past 255: byte 585 gives 4095 / 4096 =
  // 0, byte 586 gives 4102 / 4096 = 1.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 / 4096);
  BITMAPINFOHEADER dv{};
  ASSERT_EQ(ICCompressGetFormat(c, &rgb, &dv), ICERR_OK);
  ASSERT_EQ(ICCompressBegin(c, &rgb, &dv), ICERR_OK);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(ICCompressGetSize(c, &rgb, &dv)));
  // The buffer size asked for is a bound, not the coded size: 4096 bytes more than the 120000 the
  // frame takes.
  ASSERT_EQ(frame.size(), 124096u);
  DWORD flags = 0, ckid = 0;
  ASSERT_EQ(ICCompress(c, ICCOMPRESS_KEYFRAME, &dv, frame.data(), &rgb, pixels.data(), &ckid, &flags, 0, 0, 0, nullptr,
                       nullptr),
            static_cast<DWORD>(ICERR_OK));
  EXPECT_EQ(dv.biSizeImage, 120000u);
  // Read low byte first, 0x64 0x63 is "dc", the AVI chunk type for a compressed picture.
  EXPECT_EQ(ckid, 0x6364u);
  ICCompressEnd(c);
  ICClose(c);
  std::filesystem::remove_all(folder);
}

}  // namespace
