#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/win/device.h"
#include "platform/win/error.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::SubfolderRootTest;

// CTL_CODE packs device type, access, function and method into one DWORD: kEcho is 0x80002000 and
// kSum 0x80002004.
constexpr DWORD kEcho = CTL_CODE(0x8000, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kSum = CTL_CODE(0x8000, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);

// Echoes its input; sums 32-bit words into one word.
class TestDevice : public vantor::win::Device {
 public:
  // On success Control sets *returned to the bytes written; on failure it sets the last error and
  // returns FALSE. It does not check in or out for null.
  BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    if (code == kEcho) {
      DWORD n = inSize < outSize ? inSize : outSize;
      std::memcpy(out, in, n);
      *returned = n;
      return TRUE;
    }
    if (code == kSum) {
      // The loop reads whole words, so an input of 6 bytes would make it read past the end. An
      // empty input is accepted and sums to 0.
      if (outSize < 4 || inSize % 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      DWORD sum = 0, w;
      // memcpy is used because the input need not be aligned for a DWORD. The comma keeps the
      // addition inside the loop body, and the sum wraps at 32 bits.
      for (DWORD i = 0; i < inSize; i += 4) std::memcpy(&w, static_cast<const char*>(in) + i, 4), sum += w;
      std::memcpy(out, &sum, 4);
      *returned = 4;
      return TRUE;
    }
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
};

class WinDeviceTest : public SubfolderRootTest {
 protected:
  void TearDown() override {
    // The first test registers the name as "VnTest", so this removal relies on provider names
    // matching in any case.
    vantor::win::UnregisterDeviceProvider("vntest");
    SubfolderRootTest::TearDown();
  }
};

TEST_F(WinDeviceTest, RegisteredProviderAnswersDeviceIoControl) {
  std::atomic<int> opens{0};
  ASSERT_TRUE(vantor::win::RegisterDeviceProvider("VnTest", [&](const std::string& name, DWORD) {
    // The factory is given VNTEST, not the spelling used at registration.
    EXPECT_EQ(name, "VNTEST");
    ++opens;
    return std::make_shared<TestDevice>();
  }));
  HANDLE h = CreateFileA("\\\\.\\VNTEST", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(opens.load(), 1);

  DWORD words[3] = {1, 2, 39}, sum = 0, got = 0;
  ASSERT_TRUE(DeviceIoControl(h, kSum, words, sizeof words, &sum, sizeof sum, &got, nullptr));
  EXPECT_EQ(sum, 42u);
  EXPECT_EQ(got, 4u);
  char echo[4] = {};
  ASSERT_TRUE(DeviceIoControl(h, kEcho, const_cast<char*>("abcdef"), 6, echo, sizeof echo, &got, nullptr));
  EXPECT_EQ(got, 4u) << "never more than the caller's buffer";
  EXPECT_EQ(std::memcmp(echo, "abcd", 4), 0);
  EXPECT_FALSE(DeviceIoControl(h, 0x1234, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  // Sizes 8 and 4 would pass kSum's own check and its memcpy would read from null, so
  // DeviceIoControl must refuse this call before it reaches Control.
  EXPECT_FALSE(DeviceIoControl(h, kSum, nullptr, 8, &sum, 4, &got, nullptr)) << "a size without a buffer";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(h);
  EXPECT_FALSE(DeviceIoControl(h, kSum, words, sizeof words, &sum, sizeof sum, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinDeviceTest, UnknownDevicesAndRefusingFactoriesFail) {
  EXPECT_EQ(CreateFileA("\\\\.\\nothing-here", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  vantor::win::RegisterDeviceProvider("vntest", [](const std::string&, DWORD) -> std::shared_ptr<vantor::win::Device> {
    // The factory's own error must reach the caller of CreateFileA, distinct from the
    // ERROR_FILE_NOT_FOUND of a name nobody provides.
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  });
  EXPECT_EQ(CreateFileA("\\\\.\\vntest", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A file handle is no device.
  std::string file = Dir() + "/plain";
  // This handle is valid but has no device behind it, so the error is ERROR_INVALID_FUNCTION, not
  // the ERROR_INVALID_HANDLE of a closed one.
  HANDLE f = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD got;
  EXPECT_FALSE(DeviceIoControl(f, kEcho, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(f);
}

TEST_F(WinDeviceTest, LoadersMayRegisterOnFirstOpen) {
  std::atomic<int> asked{0};
  vantor::win::AddDeviceProviderLoader([&](const std::string& name) {
    ++asked;
    // The loader returns true only when it has registered a provider for the name asked for.
    if (name != "vntest") return false;
    return vantor::win::RegisterDeviceProvider(
        "vntest", [](const std::string&, DWORD) { return std::make_shared<TestDevice>(); });
  });
  HANDLE h = CreateFileA("\\\\.\\vntest", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The count is saved instead of being compared with 1, so one open may ask the loader more than
  // once; only the second open must add nothing.
  const int after = asked.load();
  EXPECT_GE(after, 1);
  h = CreateFileA("\\\\.\\vntest", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CloseHandle(h);
  EXPECT_EQ(asked.load(), after) << "a registered provider needs no loader";
}

}  // namespace
