#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// A machine notice is handed to the sink with no lock held: while one
// thread's notice is inside the sink (a log book being written, held here until
// the other has come), another thread's notice reaches the sink too, at once.
// A sink replaced is let go only once no thread is inside it, so what it uses
// may go as soon as the replacing returns. Notices were said under one lock
// of the process: the second waited until the first was written (here the
// first one's 30 s).
TEST(WinMachineNotices, ANoticeIsHandedOnWhileAnotherIsBeingWritten) {
  using namespace std::chrono_literals;
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> inside;
  bool both = false, release = false;
  std::atomic<bool> left{false};
  vantor::win::SetMachineNoticeSink(
      [&](const std::string& text) {
        std::unique_lock lk(mu);
        inside.push_back(text);
        changed.notify_all();
        if (text != "first") return;
        both = changed.wait_for(lk, 30s, [&] { return inside.size() == 2; });
        changed.wait_for(lk, 30s, [&] { return release; });
        lk.unlock();
        std::this_thread::sleep_for(100ms);  // a replacing that does not wait is back before this
        left = true;
      },
      true);
  std::thread writing([] { vantor::win::SayMachineNotice("first"); });
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(changed.wait_for(lk, 60s, [&] { return !inside.empty(); }));  // a bound only a hang reaches
  }
  vantor::win::SayMachineNotice("second");
  {
    std::lock_guard lk(mu);
    release = true;
  }
  changed.notify_all();
  vantor::win::SetMachineNoticeSink(nullptr);
  const bool leftFirst = left;
  writing.join();
  EXPECT_TRUE(both) << "the second notice waited for the first to be written";
  EXPECT_TRUE(leftFirst) << "the sink was let go while a thread was inside it";
}

}  // namespace
