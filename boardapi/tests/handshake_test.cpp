// The attach handshake with an injected console-program launcher and sleeper,
// the device handles, and the blocking GPI wait on the second handle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "boardapi/VntInter.h"
#include "boardapi/tests/board_root.h"
#include "boardapi/src/vxd_core.h"
#include "emu/board/board.h"
#include "emu/board/board_state.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace vntinter::testing {
namespace {

using vantor::emu::Board;

// Replaces the console program's start and the sleep with recorders, so the whole handshake runs
// without a process or real waiting, and the tests read what it did from the members and the
// board's log.
class VntInterHandshake : public BoardRootTest {
 protected:
  VntInterHandshake() : BoardRootTest("vantor-handshake") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardRootTest::SetUp());
    // Captures this, so TearDown must take the launcher and sleeper out again before the fixture
    // goes away.
    SetLauncher([this](const std::string& program, const std::vector<std::string>& argv) {
      launches_.push_back(program);
      argv_ = argv;
      return launcherWorks_;
    });
    SetSleeper([this](DWORD ms) {
      ++sleeps_;
      EXPECT_EQ(ms, 1000u);
      // Plays the console program's part by raising the ready bit during the chosen sleep. The
      // count is already at least 1 here, so the default of -1 matches no sleep.
      if (sleeps_ == setBitAfterSleep_) vantor::emu::SaveUserBits(VDC_USER_BIT_READY);
    });
    // The handshake phase belongs to the process, not the fixture; without this a test would
    // inherit the finished handshake of the one before.
    ProcessAttach();
  }
  void TearDown() override {
    ProcessDetach();
    SetLauncher(nullptr);
    SetSleeper(nullptr);
    BoardRootTest::TearDown();
  }
  // Leaves the ready bit clear, so the handshake must go on past its first check to the status and
  // the console program. Call it before the first export, which runs the handshake.
  void ColdBoard() {
    setenv("VANTOR_BOARD", "cold", 1);
    ASSERT_EQ(vantor::emu::LoadUserBits(), 0u);
  }
  bool Asked(vxd_word group) const {
    for (const auto& r : Board::Instance().Log())
      if (!r.words.empty() && r.words[0] == group) return true;
    return false;
  }

  std::vector<std::string> launches_;
  std::vector<std::string> argv_;
  bool launcherWorks_ = true;
  int sleeps_ = 0;
  int setBitAfterSleep_ = -1;
};

TEST_F(VntInterHandshake, AttachSendsNothingUntilTheFirstCall) {
  EXPECT_EQ(Board::Instance().OpenCount(), 0u);
  EXPECT_TRUE(Board::Instance().Log().empty());
  EXPECT_EQ(vntdll_status(), 1);
  EXPECT_EQ(Board::Instance().OpenCount(), 2u);
}

TEST_F(VntInterHandshake, BitAlreadySetIsReadyAtOnceWithoutAskingTheStatus) {
  EXPECT_EQ(vntdll_status(), 1);
  EXPECT_FALSE(Asked(VXD_STATUS));
  EXPECT_TRUE(launches_.empty());
}

TEST_F(VntInterHandshake, VersionOtherThan1073IsNotReady) {
  // One below the expected version. RunHandshake returns at the version test without closing,
  // which is why the version can still be read below.
  Board::Instance().SetVersion(1072);
  ColdBoard();
  EXPECT_EQ(vntdll_status(), 0);
  EXPECT_TRUE(launches_.empty());
  EXPECT_EQ(vdc_get_version(), 1072) << "the device stays open";
}

TEST_F(VntInterHandshake, BitSetAtTheTwentiethCheckIsReady) {
  ColdBoard();
  // Checks and sleeps alternate, starting with a check, so the 19th sleep is followed by the 20th
  // and last check.
  setBitAfterSleep_ = 19;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vntdll_status(), 1);
  // Nineteen real pauses would take 19 seconds; finishing within one shows that the injected
  // sleeper was used.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(sleeps_, 19);
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0], ConsoleProgramPath());
  EXPECT_EQ(launches_[0].front(), '/') << "an absolute path, never a search";
  EXPECT_EQ(argv_, (std::vector<std::string>{"VNTCON.EXE", "/HIDE"}));
  EXPECT_TRUE(Asked(VXD_STATUS));
}

TEST_F(VntInterHandshake, BitNeverSetIsNotReadyAfterTwentyChecks) {
  ColdBoard();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vntdll_status(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(sleeps_, 20);
  int checks = 0;
  // Code 15 is vdc_get_user_bits, the request behind each check of the ready bit.
  for (const auto& r : Board::Instance().Log())
    if (r.words.size() >= 2 && r.words[0] == VXD_CORE && r.words[1] == 15) ++checks;
  EXPECT_EQ(checks, 21) << "one before the console program, twenty after";
}

TEST_F(VntInterHandshake, BoardStatusOrConsoleFailureIsNotReady) {
  ColdBoard();
  Board::Instance().SetStatus(2);
  EXPECT_EQ(vntdll_status(), 0);
  EXPECT_TRUE(launches_.empty());

  // A failed handshake counts as finished, so another vntdll_status call alone would not run it
  // again; detach and attach put the phase back to pending.
  ProcessDetach();
  ProcessAttach();
  Board::Instance().SetStatus(0);
  launcherWorks_ = false;
  EXPECT_EQ(vntdll_status(), 0);
  // The recorder notes the launch before it answers false, hence one entry, and a failed launch
  // skips the checks and so the sleeps.
  EXPECT_EQ(launches_.size(), 1u);
  EXPECT_EQ(sleeps_, 0);
}

TEST_F(VntInterHandshake, NoDevice) {
  setenv("VANTOR_BOARD", "none", 1);
  EXPECT_EQ(vntdll_status(), 0);
  EXPECT_EQ(open_vxd(), 0);
  EXPECT_EQ(vdc_get_version(), 0);
  // Failure looks different by kind of procedure: a plain getter or setter answers 0, but an
  // in-out one hands its argument back, so 5 could pass for a result and the last error has to
  // settle it.
  EXPECT_EQ(vdc_register(5), 5);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED) << "how our callers tell the unchanged argument";
  EXPECT_EQ(vdc_mixer_a_set(1), 0);
  // Starts non-zero so that the 0 expected below proves the failed call cleared it.
  LONG count = 9;
  char text[8] = "x";
  EXPECT_EQ(vdc_get_diags(text, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(vdc_GetGPIValue(3), 3);
}

TEST_F(VntInterHandshake, HandlesOpenAndCloseInPairs) {
  EXPECT_EQ(open_vxd(), 1);
  EXPECT_EQ(open_vxd(), 1) << "already open";
  EXPECT_EQ(Board::Instance().OpenCount(), 2u);
  EXPECT_NE(close_vxd(), 0);
  EXPECT_EQ(close_vxd(), 0);
  // The handshake has already run and does not reopen a device that the caller closed, so this
  // finds no handle.
  EXPECT_EQ(vdc_get_version(), 0);
  EXPECT_EQ(open_vxd(), 1) << "reopened after a close";
  EXPECT_EQ(vdc_get_version(), VDC_INTERFACE_VERSION);
}

TEST_F(VntInterHandshake, OpensTheDeviceAsTheSystemFamilyWants) {
  struct Case {
    const char* family;
    const char* name;
    DWORD access;
  };
  for (const Case& c : {Case{nullptr, "vantor", GENERIC_READ}, Case{"95", "vantor.vxd", 0}}) {
    SCOPED_TRACE(c.name);
    // The family must be set before open_vxd, because OpenOne reads it at each open. The close at
    // the end of the pass makes the next one open afresh.
    if (c.family)
      setenv("VANTOR_WINDOWS_FAMILY", c.family, 1);
    else
      unsetenv("VANTOR_WINDOWS_FAMILY");
    Board::Instance().Reset();
    ASSERT_EQ(open_vxd(), 1);
    for (unsigned device : {1u, 2u}) {
      const auto opened = Board::Instance().OpenedAs(device);
      EXPECT_STRCASEEQ(opened.name.c_str(), c.name);
      EXPECT_EQ(opened.access, c.access);
    }
    EXPECT_EQ(vdc_get_version(), VDC_INTERFACE_VERSION);
    EXPECT_NE(close_vxd(), 0);
  }
  unsetenv("VANTOR_WINDOWS_FAMILY");
}

TEST_F(VntInterHandshake, RefusedAllocationAnswersNoAddress) {
  ASSERT_EQ(vntdll_status(), 1);
  LONG size = 0;  // nothing asked for: the board refuses
  EXPECT_EQ(vdc_AllocVideoFifo(reinterpret_cast<LONG_PTR>(&size)), 0);
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(vdc_AllocTitleBuffer(reinterpret_cast<LONG_PTR>(&size)), 0);
  size = 8192;
  const LONG_PTR ring = vdc_AllocVideoFifo(reinterpret_cast<LONG_PTR>(&size));
  ASSERT_NE(ring, 0);
  // An allocation is in-out like vdc_register, but a refusal must give 0: the unchanged argument
  // would be the address of size and look like a granted buffer.
  EXPECT_NE(ring, reinterpret_cast<LONG_PTR>(&size));
  EXPECT_EQ(size, 8192) << "the granted size";
  EXPECT_EQ(vdc_ReleaseVideoFifo(), 1);
}

TEST_F(VntInterHandshake, CallersOwnRecordsGoOutAsGiven) {
  ASSERT_EQ(vntdll_status(), 1);
  LONG version = 0;
  // The second word is the address the board writes its answer to, so version changes although the
  // record is const.
  const vxd_word record[2] = {VXD_VERSION, vxd_address(&version)};
  Board::Instance().ClearLog();
  EXPECT_EQ(call_vxd(record, sizeof record), 1);
  EXPECT_EQ(version, VDC_INTERFACE_VERSION);
  EXPECT_EQ(call_vxd_2(record, sizeof record), 1);
  EXPECT_EQ(call_vxd(record, 4), 0) << "shorter than a word: the board refuses it";
  // A null record and a length of -8 are turned away in SendBytes, while the 4-byte record passes
  // its test and is refused by the board, so the log holds three entries.
  EXPECT_EQ(call_vxd(nullptr, 16), 0);
  EXPECT_EQ(call_vxd(record, -8), 0);
  const auto log = Board::Instance().Log();
  ASSERT_EQ(log.size(), 3u) << "records that cannot be sent never reach the board";
  EXPECT_EQ(log[0].device, 1u);
  EXPECT_EQ(log[1].device, 2u);
  EXPECT_FALSE(log[2].accepted);
}

TEST_F(VntInterHandshake, WaitWithoutTheSecondHandleReturnsAtOnce) {
  // Lets the main handle open and makes the second fail, which OpenDevice accepts by leaving hVxD2
  // null.
  Board::Instance().LimitOpenDevices(1);
  EXPECT_EQ(vntdll_status(), 1) << "a failed second open is not reported";
  // The answer is the mask handed back unchanged, since the send fails before it reaches the board
  // and nothing waits despite the -1.
  EXPECT_EQ(vdc_WaitGPIEvent(0x1, -1), 0x1);
  EXPECT_EQ(vdc_SeizeGPI(4), 4);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(vdc_get_version(), VDC_INTERFACE_VERSION) << "the main handle still works";
}

TEST_F(VntInterHandshake, GpiWaitIsCancelledFromAnotherThread) {
  ASSERT_EQ(vntdll_status(), 1);
  std::atomic<LONG> answer{0};
  // The wait occupies the second handle, leaving the main one free for the cancel. Polling for a
  // pending wait first keeps the cancel from going out before there is anything to cancel.
  std::thread waiter([&] { answer = vdc_WaitGPIEvent(0x3, -1); });
  while (Board::Instance().PendingGpiWaits() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(vdc_CancelWaitGPIEvent(0x3, 0), 1) << "one wait cancelled, sent on the main handle";
  waiter.join();
  EXPECT_EQ(answer, VDC_GPI_WAIT_CANCELLED);
}

TEST_F(VntInterHandshake, ClosingTheDeviceEndsAPendingWait) {
  ASSERT_EQ(vntdll_status(), 1);
  std::atomic<LONG> answer{0};
  // Time-limited only so that a fault shows as a time-out rather than a hang.
  std::thread waiter([&] { answer = vdc_WaitGPIEvent(0x1, 5000); });
  while (Board::Instance().PendingGpiWaits() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // CloseDevice closes both handles, and closing the second is what ends the wait blocked on it.
  EXPECT_NE(close_vxd(), 0);
  waiter.join();
  EXPECT_EQ(answer, VDC_GPI_WAIT_CANCELLED);
}

TEST_F(VntInterHandshake, GpiEdgeEndsTheWaitWithItsLine) {
  ASSERT_EQ(vntdll_status(), 1);
  ASSERT_NE(vdc_SeizeGPI(6), 0);
  ASSERT_EQ(vdc_SetGPIInfo(6, 0, 1), 1);
  // Taken as a baseline, so the test depends on the one pulse and not on the counter starting at
  // 0.
  const LONG before = vdc_GetGPIEventCnt(6);
  std::atomic<LONG> answer{0};
  std::thread waiter([&] { answer = vdc_WaitGPIEvent(1 << 6, 5000); });
  while (Board::Instance().PendingGpiWaits() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Board::Instance().PulseGpiInput(6);
  waiter.join();
  EXPECT_EQ(answer, 6);
  EXPECT_EQ(vdc_GetGPIEventCnt(6), before + 1);
}

TEST_F(VntInterHandshake, RunAfterWaitStartsPlaybackOnTheEdge) {
  ASSERT_EQ(vntdll_status(), 1);
  std::atomic<LONG> answer{0};
  std::thread waiter([&] { answer = vdc_RunAfterWaitGPI(1 << 2, 5000); });
  while (Board::Instance().PendingGpiWaits() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Still stopped while the wait is pending, which shows that the edge starts playback and not the
  // call itself.
  EXPECT_EQ(vdc_GetState(), VDC_FIFO_STOPPED);
  Board::Instance().PulseGpiInput(2);
  waiter.join();
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(vdc_GetState(), VDC_FIFO_RUNNING);
}

TEST_F(VntInterHandshake, BufferProceduresAlwaysEndInATerminator) {
  ASSERT_EQ(vntdll_status(), 1);
  // 600 characters against a buffer of 512: 511 are kept and the last byte holds the terminator.
  Board::Instance().SetIdentity(std::string(600, 'i'));
  const char* id = vxd_get_id();
  EXPECT_EQ(std::string(id), std::string(511, 'i'));
}

}  // namespace
}  // namespace vntinter::testing
