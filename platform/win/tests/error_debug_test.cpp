#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win/debug.h"
#include "platform/win/error.h"
#include "platform/win/heap.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::SubfolderRootTest;
class WinErrorTest : public SubfolderRootTest {};

// The Win32 facility carries the error code in the low word; success stays 0.
static_assert(HRESULT_FROM_WIN32(ERROR_SUCCESS) == S_OK);
static_assert(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) == 0x80070002u);
static_assert(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) == E_ACCESSDENIED &&
              HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER) == E_INVALIDARG &&
              HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY) == E_OUTOFMEMORY);
static_assert(HRESULT_CODE(HRESULT_FROM_WIN32(ERROR_DISK_FULL)) == 112 &&
              HRESULT_FACILITY(HRESULT_FROM_WIN32(ERROR_DISK_FULL)) == FACILITY_WIN32);
static_assert(ERROR_DATATYPE_MISMATCH == 1629 && ERROR_UNSUPPORTED_TYPE == 1630);

TEST_F(WinErrorTest, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(WinErrorTest, TextsForCodesAndWin32HResults) {
  EXPECT_EQ(vantor::win::Win32ErrorText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
  EXPECT_EQ(vantor::win::Win32ErrorText(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))),
            "Access is denied.");
  EXPECT_EQ(vantor::win::Win32ErrorText(99999), "Unknown error 99999.");
  EXPECT_EQ(vantor::win::Win32ErrorText(ERROR_DATATYPE_MISMATCH), "The data supplied is of the wrong type.");
  char buf[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_DISK_FULL, 0, buf,
                           sizeof buf, nullptr);
  EXPECT_EQ(std::string(buf, n), "There is not enough space on the disk.\r\n");
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_DISK_FULL, 0, buf, 5, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char* allocated = nullptr;
  n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_SHARING_VIOLATION, 0,
                     reinterpret_cast<LPSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::string(allocated, n).substr(0, 27), "The process cannot access t");
  EXPECT_EQ(LocalFree(allocated), nullptr);
}

TEST_F(WinErrorTest, DebugOutputGoesToTheInstalledSink) {
  std::vector<std::string> got;
  auto old = vantor::win::SetDebugSink([&](const std::string& s) { got.push_back(s); });
  OutputDebugStringA("one\n");
  OutputDebugStringA(nullptr);
  OutputDebugStringA("two");
  vantor::win::SetDebugSink(old);
  OutputDebugStringA("after");  // silent unless VANTOR_DEBUG is set
  EXPECT_EQ(got, (std::vector<std::string>{"one\n", "two"}));
}

}  // namespace
