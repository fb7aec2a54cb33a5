// A program that opens the board without linking the emulator gets it: the
// platform's device open loads the emulator library from beside the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "formats/vxd/vxd_request.h"
#include "platform/win/device.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "vantor/testing/temp_root.h"

namespace {

// Opens devices by path through the platform's own calls and checks either the version a handle
// answers or the error a refused open leaves. SetUp and TearDown both clear VANTOR_BOARD, because
// the environment belongs to the whole process and a value set in one test would otherwise decide
// the opens of the next.
class BoardAutoload : public vantor::testing::TempRootTest {
 protected:
  BoardAutoload() : TempRootTest("vantor-autoload") {}
  void SetUp() override {
    // A fatal failure in the base SetUp returns only from that call; the macro makes this one
    // return too.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    unsetenv("VANTOR_BOARD");
  }
  void TearDown() override {
    unsetenv("VANTOR_BOARD");
    TempRootTest::TearDown();
  }
  static LONG Version(HANDLE device) {
    LONG version = 0;
    // The answer comes back through the address in the second word, not through `out`, so
    // `version` has to outlive the call.
    vxd_word record[2] = {VXD_VERSION, vxd_address(&version)};
    DWORD out = 0, returned = 0;
    if (!DeviceIoControl(device, IOCTL_VXD_REQUEST, record, sizeof record, &out, sizeof out, &returned, nullptr))
      return -1;
    return version;
  }
};

TEST_F(BoardAutoload, BothDeviceNamesReachTheEmulator) {
  HANDLE nt = CreateFileA("\\\\.\\vantor", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nt, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(Version(nt), VDC_INTERFACE_VERSION);
  // The 95-family form, as the capture driver spells it.
  HANDLE vxd = CreateFileA("\\\\.\\VANTOR.VXD", 0, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(vxd, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(Version(vxd), VDC_INTERFACE_VERSION);
  EXPECT_TRUE(CloseHandle(vxd));
  EXPECT_TRUE(CloseHandle(nt));
  // -1 is Version's result for a failed request, so this expects DeviceIoControl itself to refuse
  // the handle.
  EXPECT_EQ(Version(nt), -1) << "a closed handle reaches nothing";
}

TEST_F(BoardAutoload, NoBoardMeansTheOpenFails) {
  setenv("VANTOR_BOARD", "none", 1);
  EXPECT_EQ(CreateFileA("\\\\.\\vantor", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The name is the known one plus a letter, so matching by prefix would fail here; VANTOR_BOARD is
// unset, which leaves the name as the only reason to refuse.
TEST_F(BoardAutoload, OtherDeviceNamesLoadNothing) {
  EXPECT_EQ(CreateFileA("\\\\.\\vantorx", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
