// vntdgrab.so as a stranger's client sees it: loaded by path, DriverProc called
// with records the client defines itself (the 64-bit Video-for-Windows
// layouts), no project header. The driver finds the emulated board beside it
// and the machine's root through VANTOR_ROOT, which the test points at a fresh
// folder holding only the size list.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Proc = std::intptr_t (*)(std::uintptr_t, void*, unsigned, std::intptr_t, std::intptr_t);

// Six 4-byte fields take 24 bytes, two pointers 16 and the last field 4; alignment to 8 rounds the
// 44 up to 48. The driver writes its error into this record.
struct OpenParms {
  std::uint32_t size, type, handler, version, flags, error;
  void *reserved1, *reserved2;
  std::uint32_t devNode;
};
struct Caps {
  std::uint32_t flags, srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight;
};
// Fails the build where these layouts do not hold: with 4-byte pointers OpenParms would be only 36
// bytes long.
static_assert(sizeof(OpenParms) == 48 && sizeof(Caps) == 36);

constexpr unsigned kDrvLoad = 1, kDrvEnable = 2, kDrvOpen = 3, kDrvClose = 4, kDrvDisable = 5, kDrvFree = 6;
// Video messages are numbered from 0x4000, so these are 0x4001 and 0x4066.
constexpr unsigned kUser = 0x4000, kGetApiVersion = kUser + 1, kGetChannelCaps = kUser + 102;
constexpr std::uint32_t kExternalIn = 1, kExternalOut = 2, kIn = 4;
constexpr std::intptr_t kOk = 0, kSizeField = 10;
constexpr std::uint32_t kAllocated = 19;
// The first letter goes into the lowest byte: "vcap" becomes 0x70616376. The last is cast so that
// it is shifted as an unsigned number.
constexpr std::uint32_t fourCC(const char* s) {
  return s[0] | s[1] << 8 | s[2] << 16 | static_cast<std::uint32_t>(s[3]) << 24;
}

TEST(VntdgrabStranger, OpensChannelsAnswersTheirCapsAndClosesWritingItsSettings) {
  // A writable array, because mkdtemp replaces the X letters in place.
  char folder[] = "/tmp/vntdgrab-stranger-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = folder;
  // Removes the folder in its destructor, so that a failed ASSERT, which returns early, cleans up
  // too.
  struct Cleanup {
    std::string path;
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{root};
  // Set before the library is loaded, so the driver cannot look at another root first.
  setenv("VANTOR_ROOT", folder, 1);
  const char* lib = std::getenv("VANTOR_LIBDIR");
  ASSERT_NE(lib, nullptr);
  std::filesystem::create_directories(root + "/system");
  std::filesystem::copy_file(std::string(lib) + "/vntdgrab.res", root + "/system/vntdgrab.res");

  // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in a later call;
  // RTLD_LOCAL keeps the driver's names out of the rest of the process.
  void* handle = dlopen((std::string(lib) + "/vntdgrab.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto proc = reinterpret_cast<Proc>(dlsym(handle, "DriverProc"));
  ASSERT_NE(proc, nullptr);
  EXPECT_NE(dlsym(handle, "VantorCaptureDriver"), nullptr);
  auto send = [&](std::uintptr_t id, unsigned msg, const void* p1 = nullptr, std::intptr_t p2 = 0) {
    return proc(id, nullptr, msg, reinterpret_cast<std::intptr_t>(p1), p2);
  };
  auto open = [&](std::uint32_t type, std::uint32_t* error) {
    // The error field starts as 0xDEAD, so a 0 read back later was written by the driver.
    OpenParms p{sizeof(OpenParms), fourCC("vcap"), 0, 4, type, 0xDEAD, nullptr, nullptr, 0};
    const auto id = static_cast<std::uintptr_t>(send(0, kDrvOpen, nullptr, reinterpret_cast<std::intptr_t>(&p)));
    *error = p.error;
    return id;
  };

  EXPECT_EQ(send(0, kDrvLoad), 1);
  EXPECT_EQ(send(0, kDrvEnable), 1);
  std::uint32_t version = 0;
  EXPECT_EQ(send(0, kGetApiVersion, &version), kOk);
  EXPECT_EQ(version, 4u);

  std::uint32_t error = 0;
  const auto in = open(kIn, &error);
  // An id of 0 means refused and 1 is the answer to an open without a record, so a channel's id
  // must be larger.
  ASSERT_GT(in, 1u) << "the capture channel opens on the emulated board";
  EXPECT_EQ(error, 0u) << "the driver clears the error field of the client's record";
  const auto overlay = open(kExternalOut, &error);
  ASSERT_GT(overlay, 1u);
  EXPECT_EQ(open(kIn, &error), 0u) << "one capture channel at a time";
  EXPECT_EQ(error, kAllocated);

  Caps caps;
  // Filled beforehand so that a field the driver leaves out keeps 0xEE bytes and fails its check.
  std::memset(&caps, 0xEE, sizeof caps);
  ASSERT_EQ(send(in, kGetChannelCaps, &caps, sizeof caps), kOk);
  EXPECT_EQ(caps.flags, 0u);
  EXPECT_EQ(caps.srcX, 4u);
  EXPECT_EQ(caps.dstWidth, 4u);
  EXPECT_EQ(caps.srcY, 2u);
  EXPECT_EQ(caps.dstHeight, 2u) << "the last word of the record is written";
  ASSERT_EQ(send(overlay, kGetChannelCaps, &caps, sizeof caps), kOk);
  EXPECT_EQ(caps.flags, 1u) << "the overlay channel says it overlays";
  unsigned char shortRecord[8];
  std::memset(shortRecord, 0xEE, sizeof shortRecord);
  EXPECT_EQ(send(in, kGetChannelCaps, shortRecord, sizeof shortRecord), kSizeField);
  for (unsigned char b : shortRecord) EXPECT_EQ(b, 0xEE) << "nothing written into a short record";

  // The capture channel is still open, so this is not yet the last close.
  EXPECT_EQ(send(overlay, kDrvClose), 1);
  EXPECT_FALSE(std::filesystem::exists(root + "/system.ini")) << "settings wait for the last close";
  EXPECT_EQ(send(in, kDrvClose), 1);
  std::ifstream ini(root + "/system.ini");
  ASSERT_TRUE(ini.is_open()) << "the last close writes the settings";
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("[vntdgrab.drv]"), std::string::npos) << text.str();

  // Uses the third type, so the restart does not depend on the channels opened before.
  const auto again = open(kExternalIn, &error);
  ASSERT_GT(again, 1u) << "the board opens anew after the last close";
  EXPECT_EQ(send(again, kDrvClose), 1);
  // Load and enable are undone in reverse order, after the last channel has closed and before the
  // library is unloaded.
  EXPECT_EQ(send(0, kDrvDisable), 1);
  EXPECT_EQ(send(0, kDrvFree), 1);
  dlclose(handle);
}

}  // namespace
