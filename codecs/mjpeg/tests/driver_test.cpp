// kvmj.so as a stranger's client sees it: loaded by path, DriverProc called with
// records of a stranger's own (stranger_vfw.h: the 64-bit Video-for-Windows
// layouts), no project header. It opens an instance, compresses a frame,
// decompresses it and closes with both still begun.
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

// Drives the library through one function pointer: SetUp loads it and looks up its two exports,
// the test sends messages through Send, and TearDown unloads it. The identifier that the open call
// returns goes into each later message to that instance. The fixture sets VANTOR_ROOT to a fresh
// folder before dlopen, so the library can't come up with the user's own setting, and removes the
// folder only after dlclose.
class KvmjStranger : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/kvmj-stranger-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    setenv("VANTOR_ROOT", folder, 1);  // keeps the library's registry writes out of the user's own
    const char* lib = std::getenv("VANTOR_LIBDIR");
    ASSERT_NE(lib, nullptr);
    handle_ = dlopen((std::string(lib) + "/kvmj.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    proc_ = reinterpret_cast<Proc>(dlsym(handle_, "DriverProc"));
    ASSERT_NE(proc_, nullptr);
    auto list = reinterpret_cast<const char* (*)()>(dlsym(handle_, "VantorCodecFourCCs"));
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list(), "KVMJ MJPG");
  }
  void TearDown() override {
    // TearDown runs even when an assertion stopped SetUp, so the handle can still be null here.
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

TEST_F(KvmjStranger, OpensCodesAFrameAndCloses) {
  EXPECT_EQ(Send(static_cast<std::uintptr_t>(-1), kConfigure, reinterpret_cast<void*>(-1)), 0);
  EXPECT_EQ(proc_(0, nullptr, kDrvOpen, 0, 0), -1) << "no ICOPEN: open for configuration only";
  Open open{sizeof(Open), fourCC("vidc"), fourCC("MJPG"), 0, 1, 0, nullptr, nullptr, 0};
  const auto id = static_cast<std::uintptr_t>(proc_(0, nullptr, kDrvOpen, 0, reinterpret_cast<std::intptr_t>(&open)));
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Send(id, kGetState), 8264);
  EXPECT_EQ(Send(id, kGetInfo), 568);
  EXPECT_EQ(Send(id, kDrawQuery), -100);
  EXPECT_EQ(Send(id, kUser + 0x3000), -1) << "unknown message";

  const int w = 64, h = 32;
  Bih in{40, w, h, 1, 24, 0, static_cast<std::uint32_t>(w * h * 3), 0, 0, 0, 0};
  std::vector<std::uint8_t> pixels(in.imageSize);
  // A ramp over x, the same in each row, with the three channels 30 apart. The largest value is 60
  // + 63 + 60 = 183, so nothing wraps in the byte and the picture stays smooth enough for the
  // tight bound at the end.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(60 + (i / 3) % 64 + (i % 3) * 30);
  Bih out{40, w, h, 1, 24, fourCC("KVMJ"), 0, 0, 0, 0, 0};
  ASSERT_EQ(Send(id, kCompressBegin, &in, reinterpret_cast<std::intptr_t>(&out)), 0);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(Send(id, kGetSize, &in, reinterpret_cast<std::intptr_t>(&out))));
  std::uint32_t ckid = 0, flags = 0;
  Compress c{0, &out, frame.data(), &in, pixels.data(), &ckid, &flags, 0, 0, static_cast<std::uint32_t>(-1), nullptr, nullptr};
  ASSERT_EQ(Send(id, kCompress, &c, sizeof c), 0);
  EXPECT_EQ(flags, 0x10u) << "a key frame";
  // 478 is twice 239, a field's 237 header bytes and its two-byte end marker, so a larger size
  // means that coded data is present.
  ASSERT_GT(out.imageSize, 478u);
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xD8);

  // The copy keeps the image size that compression stored in the header, which tells the decoder
  // how long the frame is.
  Bih mjpg = out;
  mjpg.compression = fourCC("MJPG");
  Bih rgb{40, w, h, 1, 32, 0, static_cast<std::uint32_t>(w * h * 4), 0, 0, 0, 0};
  ASSERT_EQ(Send(id, kDecompressBegin, &mjpg, reinterpret_cast<std::intptr_t>(&rgb)), 0);
  std::vector<std::uint8_t> back(rgb.imageSize);
  Decompress d{0, &mjpg, frame.data(), &rgb, back.data(), 0};
  ASSERT_EQ(Send(id, kDecompress, &d, sizeof d), 0);
  int worst = 0;
  // Compares green, byte 1 of the pixel in both layouts. Both pictures have a positive height, so
  // rows match without a flip, and a step of 7 over rows of 64 reaches every column.
  for (int i = 0; i < w * h; i += 7) worst = std::max(worst, std::abs(back[4 * i + 1] - pixels[3 * i + 1]));
  EXPECT_LT(worst, 24);
  // Closing with compression and decompression still begun ends both.
  EXPECT_EQ(proc_(id, nullptr, kDrvClose, 0, 0), 1);
  EXPECT_EQ(Send(id, kGetState), -100) << "the identifier no longer names an instance";
}

}  // namespace
