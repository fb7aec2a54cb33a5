// vntd.so as a stranger's client sees it: loaded by path, DriverProc called with
// records of a stranger's own (stranger_vfw.h: the 64-bit Video-for-Windows
// layouts), no project header. It opens an instance, compresses a frame with a
// key channel, decompresses it, draws it on the (emulated) board that VntInter
// beside the codec reaches, and closes with everything still begun.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vantor/testing/stranger_vfw.h"

namespace {

using namespace vantor::testing::stranger;

// Loads the codec library at run time and talks to it through its exported DriverProc, as Video
// for Windows would. SetUp makes a temporary root, points VANTOR_ROOT at it, loads the library and
// looks up its entry points; Send wraps DriverProc for messages whose first parameter is a
// pointer. The test follows one instance from open to close: the frame it compresses is the one it
// then decompresses, compares with the source and draws, so the steps depend on their order.
class VntdStranger : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/vntd-stranger-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    setenv("VANTOR_ROOT", folder, 1);
    const char* lib = std::getenv("VANTOR_LIBDIR");
    ASSERT_NE(lib, nullptr);
    // The root is set before this call so that code run during loading already sees it. RTLD_NOW
    // makes an unresolved symbol fail here, not at the first call.
    handle_ = dlopen((std::string(lib) + "/vntd.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    proc_ = reinterpret_cast<Proc>(dlsym(handle_, "DriverProc"));
    ASSERT_NE(proc_, nullptr);
    auto list = reinterpret_cast<const char* (*)()>(dlsym(handle_, "VantorCodecFourCCs"));
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list(), "VNTT");
  }
  void TearDown() override {
    // TearDown runs even when an assertion stopped SetUp, so the handle may still be null.
    if (handle_) dlclose(handle_);
    std::filesystem::remove_all(root_);
  }
  std::intptr_t Send(std::uintptr_t id, unsigned msg, const void* p1 = nullptr, std::intptr_t p2 = 0) {
    return proc_(id, nullptr, msg, reinterpret_cast<std::intptr_t>(p1), p2);
  }
  void* handle_ = nullptr;
  Proc proc_ = nullptr;
  std::string root_;
};

TEST_F(VntdStranger, OpensCodesAFrameWithAlphaAndCloses) {
  constexpr unsigned kGetDefaultQuality = kUser + 0x1000 + 30;
  EXPECT_EQ(proc_(0, nullptr, kDrvLoad, 0, 0), 1);
  EXPECT_EQ(proc_(0, nullptr, kDrvOpen, 0, 0), -1);
  std::uint32_t quality = 0;
  EXPECT_EQ(Send(0, kGetDefaultQuality, &quality), 0);
  EXPECT_EQ(quality, 8000u);
  Open open{sizeof(Open), fourCC("vidc"), fourCC("VNTT"), 0, 1, 0, nullptr, nullptr, 0};
  const auto id = static_cast<std::uintptr_t>(proc_(0, nullptr, kDrvOpen, 0, reinterpret_cast<std::intptr_t>(&open)));
  ASSERT_NE(id, 0u);
  // With no buffer the message answers the size of the state, which is the length handed over
  // below.
  EXPECT_EQ(Send(id, kGetState), 12);
  // The key channel's filter off, so that alpha comes back exactly.
  const std::uint8_t state[12] = {'V', 'N', 'T', 'T', 0x40, 0x1F, 0, 0, 0, 0, 1, 1};
  EXPECT_EQ(Send(id, kGetState + 1, state, sizeof state), 12);
  // 568 bytes are six 32-bit fields and three strings of 16, 128 and 128 two-byte characters: 24 +
  // 32 + 256 + 256. The flags are the fourth field, hence offset 12.
  std::vector<std::uint8_t> info(568);
  ASSERT_EQ(Send(id, kGetInfo, info.data(), 568), 568);
  EXPECT_EQ(info[12], 0x11) << "quality, and drawing: the board library beside it finds the board";

  const int w = 64, h = 32;
  Bih in{40, w, h, 1, 32, 0, static_cast<std::uint32_t>(w * h * 4), 0, 0, 0, 0};
  std::vector<std::uint8_t> pixels(in.imageSize);
  // The largest value is 60 + 63 + 90 = 213, so nothing wraps, and the alpha bytes run from 150 to
  // 213.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(60 + (i / 4) % 64 + (i % 4) * 30);
  Bih out{40, w, h, 1, 32, fourCC("VNTT"), 0, 0, 0, 0, 0};
  ASSERT_EQ(Send(id, kCompressBegin, &in, reinterpret_cast<std::intptr_t>(&out)), 0);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(Send(id, kGetSize, &in, reinterpret_cast<std::intptr_t>(&out))));
  std::uint32_t ckid = 0, flags = 0;
  // Quality -1 is the Video for Windows value for the default. No previous frame is passed, as the
  // result is a key frame: flag 0x10 in the check below.
  Compress c{0, &out, frame.data(), &in, pixels.data(), &ckid, &flags, 0, 0, static_cast<std::uint32_t>(-1), nullptr, nullptr};
  ASSERT_EQ(Send(id, kCompress, &c, sizeof c), 0);
  EXPECT_EQ(flags & 0x12, 0x12u);
  EXPECT_EQ(std::memcmp(frame.data(), "VNT1", 4), 0);

  Bih rgb{40, w, h, 1, 32, 0, static_cast<std::uint32_t>(w * h * 4), 0, 0, 0, 0};
  ASSERT_EQ(Send(id, kDecompressBegin, &out, reinterpret_cast<std::intptr_t>(&rgb)), 0);
  std::vector<std::uint8_t> back(rgb.imageSize);
  Decompress d{0, &out, frame.data(), &rgb, back.data(), 0};
  ASSERT_EQ(Send(id, kDecompress, &d, sizeof d), 0);
  for (std::size_t i = 3; i < back.size(); i += 4) ASSERT_EQ(back[i], pixels[i]) << "alpha exact";
  int worst = 0;
  for (std::size_t i = 0; i < back.size(); i += 4) worst = std::max(worst, std::abs(back[i + 1] - pixels[i + 1]));
  EXPECT_LT(worst, 24);
  // Without a format the query is refused with -2, the same error that the cut frame gets below.
  EXPECT_EQ(Send(id, kDrawQuery), -2);
  EXPECT_EQ(Send(id, kDrawQuery, &out), 0);
  DrawBegin begin{};
  begin.flags = 2;  // full screen
  begin.format = &out;
  begin.rate = 25;
  begin.scale = 1;
  ASSERT_EQ(Send(id, kDrawBegin, &begin, sizeof begin), 0);
  EXPECT_EQ(Send(id, kDrawStart), 0);
  Draw draw{0, &out, frame.data(), out.imageSize, 1};
  EXPECT_EQ(Send(id, kDraw, &draw, sizeof draw), 0);
  draw.bytes = 20;
  EXPECT_EQ(Send(id, kDraw, &draw, sizeof draw), -2) << "a cut frame is refused";
  EXPECT_EQ(proc_(id, nullptr, kDrvClose, 0, 0), 1);
  EXPECT_EQ(Send(id, kGetState), 0) << "the identifier no longer names an instance";
}

}  // namespace
