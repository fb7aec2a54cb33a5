// The LTC source against the emulated LTC server: readings to a system time,
// extrapolation between readings, midnight, hour offset, drop-outs and
// glitches, and the server's start and status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emu/ltc/ltc_source.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/tests/board_test_support.h"
#include "playout/engine/time/ltc_source.h"
#include "platform/win/module.h"

namespace {

using engine::testing::BoardTest;
namespace ltc = vantor::emu::ltc;

class LtcTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // The LTC server, registered in this test's machine by its own entry.
    HMODULE server = LoadLibraryA("VntLTCServer.dll");
    ASSERT_NE(server, nullptr);
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    FreeLibrary(server);
    ltc::UseLocalClock();
  }
  // A connection whose ticks and local date the test sets.
  void Drive(TLtcConnect& c) {
    c.SetClock([this] { return ticks; },
               [this](SYSTEMTIME& t) {
                 t = {};
                 t.wYear = 2026;
                 t.wMonth = 12;
                 t.wDay = day;
                 t.wHour = 12;
               });
  }
  static void Read(int h, int m, int s, int f, DWORD stamp) { ltc::SetReading({h, m, s, f, stamp}); }

  DWORD ticks = 100000;
  WORD day = 31;
};

TEST_F(LtcTest, ReadingBecomesTheTimeAndIsCarriedOn) {
  VantorInterface board;
  TLTCServer server;
  TLtcConnect& c = server.Connection();
  Drive(c);
  ASSERT_TRUE(server.Start(3, 0, 25, 40));
  EXPECT_EQ(ltc::Device(), 3);
  EXPECT_EQ(ltc::Level(), 40);
  Read(10, 20, 30, 12, ticks - 100);  // read 100 ms ago
  SYSTEMTIME t{};
  server.GetTime(t);
  EXPECT_EQ(t.wHour, 10);
  EXPECT_EQ(t.wMinute, 20);
  EXPECT_EQ(t.wSecond, 30);
  EXPECT_EQ(t.wMilliseconds, 480 + 100);
  EXPECT_EQ(t.wDay, 31);
  // 400 ms later, without asking the server again.
  Read(1, 1, 1, 1, ticks);
  ticks += 400;
  server.GetTime(t);
  EXPECT_EQ(t.wHour, 10);
  EXPECT_EQ(t.wSecond, 30);
  EXPECT_EQ(t.wMilliseconds, 980);
  EXPECT_THAT(server.StatusText().Str(), ::testing::HasSubstr("LTC"));
}

TEST_F(LtcTest, MidnightMovesTheDateOnceAndGlitchesDoNot) {
  VantorInterface board;
  TLTCServer server;
  Drive(server.Connection());
  ASSERT_TRUE(server.Start(0, 0, 25, 50));
  Read(23, 59, 59, 24, ticks);
  SYSTEMTIME t{};
  server.GetTime(t);
  EXPECT_EQ(t.wDay, 31);
  ticks += 1200;
  Read(0, 0, 0, 5, ticks);
  server.GetTime(t);
  EXPECT_EQ(server.Connection().DayCount(), 1);
  EXPECT_EQ(t.wMonth, 1);  // December 31st rolls into the new year
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wYear, 2027);
  // A backwards glitch and a drop-out leave the day alone.
  ticks += 1200;
  Read(0, 0, 0, 2, ticks);
  server.GetTime(t);
  ticks += 1200;
  ltc::SetNoSignal();
  server.GetTime(t);
  EXPECT_EQ(t.wDay, 31);  // no signal: the local time
  ticks += 1200;
  Read(0, 0, 5, 0, ticks);
  server.GetTime(t);
  EXPECT_EQ(server.Connection().DayCount(), 1);
  EXPECT_EQ(t.wDay, 1);
  // The local clock's own date changing while LTC is read moves nothing.
  day = 30;
  ticks += 1200;
  Read(0, 0, 7, 0, ticks);
  server.GetTime(t);
  EXPECT_EQ(t.wDay, 1);
}

TEST_F(LtcTest, HourOffsetAndDropFrameRate) {
  VantorInterface board;
  TLTCServer server;
  Drive(server.Connection());
  ASSERT_TRUE(server.Start(0, -2, 25, 50));
  Read(1, 0, 0, 0, ticks);
  SYSTEMTIME t{};
  server.GetTime(t);
  EXPECT_EQ(t.wHour, 23);
  EXPECT_EQ(t.wDay, 30);  // the day before
  ASSERT_TRUE(server.Start(0, 0, 0, 50));
  Read(0, 1, 0, 2, ticks);
  server.GetTime(t);
  EXPECT_EQ(t.wMinute, 1);
  EXPECT_EQ(t.wSecond, 0);
  EXPECT_EQ(t.wMilliseconds, 0);
}

TEST_F(LtcTest, WithoutBoardNoServerIsMade) {
  UseLibraryFolder(TestLibFolder("none"));
  VantorInterface board;
  TLTCServer server;
  EXPECT_FALSE(server.Start(0, 0, 25, 50));
  EXPECT_FALSE(server.Connection().Created());
  EXPECT_EQ(server.StatusText().Str(), "VntLTCServer not connected");
  EXPECT_EQ(server.DeviceName(-1).Str(), "No device");
  EXPECT_EQ(server.DeviceName(999).Str(), "NONAME");
  SYSTEMTIME t{};
  server.GetTime(t);  // local time
  EXPECT_GT(t.wYear, 2000);
}

TEST_F(LtcTest, StoppedConnectionReadsNothing) {
  VantorInterface board;
  TLTCServer server;
  Drive(server.Connection());
  ASSERT_TRUE(server.Start(-1, 0, 25, 50));
  EXPECT_TRUE(server.Connection().Created());
  EXPECT_FALSE(server.Connection().Running());
  EXPECT_EQ(ltc::Device(), -1);
  EXPECT_EQ(server.StatusText().Str(), "Stopped");
}

}  // namespace
