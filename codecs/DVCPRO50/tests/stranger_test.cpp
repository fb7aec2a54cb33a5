// kvdv.so as a stranger's client sees it: loaded by path, DriverProc called with
// records of a stranger's own (stranger_vfw.h: the 64-bit Video-for-Windows
// layouts), no project header. It compresses a 625-line frame to DV and
// decompresses it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vantor/testing/stranger_vfw.h"

namespace {

using namespace vantor::testing::stranger;

// The whole exchange runs through the one exported DriverProc: open returns an id, every later
// message carries it, and close ends it. The halves cannot be swapped, because compressing fills
// both the header `dv` and the buffer `frame` that the decompress messages then take as input.
TEST(KvdvStranger, CompressesAndDecompressesA625LineFrame) {
  char folder[] = "/tmp/kvdv-stranger-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("VANTOR_ROOT", folder, 1);  // keeps the library's registry writes out of the user's own
  const char* lib = std::getenv("VANTOR_LIBDIR");
  ASSERT_NE(lib, nullptr);
  void* handle = dlopen((std::string(lib) + "/kvdv.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto proc = reinterpret_cast<Proc>(dlsym(handle, "DriverProc"));
  auto list = reinterpret_cast<const char* (*)()>(dlsym(handle, "VantorCodecFourCCs"));
  ASSERT_NE(proc, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(std::strstr(list(), "KVDV"), nullptr);
  // Both parameters travel as integers wide enough for a pointer, so records pass by address and
  // nothing checks their type.
  auto send = [&](std::uintptr_t id, unsigned msg, const void* p1, std::intptr_t p2) {
    return proc(id, nullptr, msg, reinterpret_cast<std::intptr_t>(p1), p2);
  };

  Open open{sizeof(Open), fourCC("vidc"), fourCC("KVDV"), 0, 3, 0, nullptr, nullptr, 0};
  const auto id = static_cast<std::uintptr_t>(proc(0, nullptr, kDrvOpen, 0, reinterpret_cast<std::intptr_t>(&open)));
  ASSERT_NE(id, 0u);
  const int w = 720, h = 576;
  Bih in{40, w, h, 1, 32, 0, static_cast<std::uint32_t>(w * h * 4), 0, 0, 0, 0};
  std::vector<std::uint8_t> pixels(in.imageSize);
  // A grey ramp: all four bytes of a pixel get 64 plus its column divided by 8, from 64 at the
  // left to 64 + 719 / 8 = 153 at the right, the same on every line. Such flat, mid-range content
  // loses little in compression, which the error bound below relies on.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(64 + (i / 4) % 720 / 8);
  Bih dv{};
  ASSERT_EQ(send(id, kCompressGetFormat, &in, reinterpret_cast<std::intptr_t>(&dv)), 0);
  ASSERT_EQ(send(id, kCompressBegin, &in, reinterpret_cast<std::intptr_t>(&dv)), 0);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(send(id, kGetSize, &in, reinterpret_cast<std::intptr_t>(&dv))));
  // 144000 is 12 sequences of 150 blocks of 80 bytes.
  ASSERT_GE(frame.size(), 144000u);
  std::uint32_t ckid = 0, flags = 0;
  Compress c{1, &dv, frame.data(), &in, pixels.data(), &ckid, &flags, 0, 0, 0, nullptr, nullptr};
  ASSERT_EQ(send(id, kCompress, &c, sizeof c), 0);
  EXPECT_EQ(dv.imageSize, 144000u) << "a 625-line DV frame";
  send(id, kCompressEnd, nullptr, 0);

  Bih rgb{40, w, h, 1, 32, 0, static_cast<std::uint32_t>(w * h * 4), 0, 0, 0, 0};
  ASSERT_EQ(send(id, kDecompressBegin, &dv, reinterpret_cast<std::intptr_t>(&rgb)), 0);
  std::vector<std::uint8_t> back(rgb.imageSize);
  Decompress d{0, &dv, frame.data(), &rgb, back.data(), 0};
  ASSERT_EQ(send(id, kDecompress, &d, sizeof d), 0);
  // Byte 1 of each four is green. The division truncates, so the sum over 414720 pixels must stay
  // below 2488320.
  long long error = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) error += std::abs(back[i + 1] - pixels[i + 1]);
  EXPECT_LT(error / (w * h), 6) << "mean error of the green channel";
  send(id, kDecompressEnd, nullptr, 0);
  // `proc` points into the library, so the close has to come before dlclose.
  EXPECT_EQ(proc(id, nullptr, kDrvClose, 0, 0), 1);
  dlclose(handle);
  std::filesystem::remove_all(folder);
}

}  // namespace
