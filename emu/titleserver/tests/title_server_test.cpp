// The title server in a process of its own making: a script is loaded on the
// server's own thread, so whoever ticks it (a channel putting out frames)
// goes on while it loads; stepped, a load ends at its busy moment's tick
// however long it takes.
#include "emu/titleserver/title_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/ipc/ipc.h"
#include "vantor/testing/temp_root.h"

namespace {

constexpr std::uint32_t kCommand = 0x401;  // WM_USER + 1
constexpr std::int64_t kFrameMs = 40;

class TitleServerTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  std::int64_t Ask(vantor::titleserver::TitleServer&, std::uint64_t command, const std::string& text = "") {
    const auto found = vantor::ipc::FindEndpoints("TVantorMessager");
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? -1 : vantor::ipc::Send(found.front(), {kCommand, command, 0, text}).ValueOr(-1);
  }
  vantor::testing::TempRoot root_{"titleserver"};
};

TEST_F(TitleServerTest, TicksGoOnWhileAScriptLoads) {
  std::promise<void> release, entered;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> made{0};
  vantor::titleserver::TitleServer server(1000, false);
  server.SetTitleMaker([&](const std::string&, std::string&) -> IVntPlayTitleMove* {
    if (++made == 1) entered.set_value();
    released.wait();
    return nullptr;  // no title the play server makes: it lasts the set time
  });
  ASSERT_TRUE(server.Open());
  Ask(server, 2, "/titles/news.spt");
  server.Tick(0);  // starts the load
  EXPECT_EQ(server.LoadBehind(), "") << "within its busy moment";
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // A hundred frames while the load is held: each tick returns, loading, and
  // past the busy moment (60 ms) says the load is behind where a stepped
  // server would have waited for it.
  std::int64_t frame = 1;
  for (; frame <= 100; ++frame) {
    server.Tick(frame * kFrameMs);
    ASSERT_EQ(server.State(), 1) << "frame " << frame;
    ASSERT_EQ(server.LoadBehind(), frame * kFrameMs >= 60 ? "/titles/news.spt" : "") << "frame " << frame;
  }
  EXPECT_EQ(made, 1);
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.State() == 1 && std::chrono::steady_clock::now() < deadline) {
    server.Tick(++frame * kFrameMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server.State(), 2);
  EXPECT_EQ(server.LoadBehind(), "");
  EXPECT_EQ(Ask(server, 4), 1000);
  EXPECT_EQ(made, 1);
  server.Close();
}

// Playing here, a title started on a frame (the channel's take) runs its
// length from that frame: one second, 25 frames, and the server is idle on
// the frame the next take is due (it was one frame later: it was timed from
// the tick after the start), paused and started again it runs the rest.
TEST_F(TitleServerTest, ATitleStartedOnAFrameEndsItsLengthAfterIt) {
  vantor::titleserver::TitleServer server(1000, true, true);
  server.SetTitleMaker([](const std::string&, std::string&) -> IVntPlayTitleMove* { return nullptr; });
  ASSERT_TRUE(server.Open());
  Ask(server, 2, "/titles/news.spt");
  std::int64_t frame = 0;
  for (; frame < 10 && server.State() != 2; ++frame) server.Tick(frame * kFrameMs);
  ASSERT_EQ(server.State(), 2);
  const std::int64_t take = frame;
  server.Tick(take * kFrameMs);
  Ask(server, 6);  // after the frame's tick, as the channel's tick starts it
  for (frame = take + 1; frame < take + 25; ++frame) {
    server.Tick(frame * kFrameMs);
    ASSERT_EQ(server.State(), 4) << "frame " << frame - take << " of its 25";
  }
  server.Tick(frame * kFrameMs);
  EXPECT_EQ(server.State(), 0) << "on the frame its length ends";

  // Paused after 10 frames and started again 5 later: it runs its 15 frames left from there.
  Ask(server, 2, "/titles/news.spt");
  for (const std::int64_t end = frame + 10; frame < end && server.State() != 2; ++frame) server.Tick(frame * kFrameMs);
  ASSERT_EQ(server.State(), 2);
  server.Tick(frame * kFrameMs);
  Ask(server, 6);
  for (const std::int64_t end = frame + 10; frame < end;) server.Tick(++frame * kFrameMs);
  Ask(server, 11);
  ASSERT_EQ(server.State(), 5);
  frame += 5;
  server.Tick(frame * kFrameMs);
  Ask(server, 6);
  for (const std::int64_t end = frame + 15; frame + 1 < end;) {
    server.Tick(++frame * kFrameMs);
    ASSERT_EQ(server.State(), 4) << "frame " << frame;
  }
  server.Tick(++frame * kFrameMs);
  EXPECT_EQ(server.State(), 0);
  server.Close();
}

TEST_F(TitleServerTest, SteppedALoadEndsAtItsBusyMomentHoweverLongItTakes) {
  vantor::titleserver::TitleServer server(1000, false, true);
  server.SetTitleMaker([](const std::string&, std::string& why) -> IVntPlayTitleMove* {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    why = "refused here";
    return nullptr;
  });
  ASSERT_TRUE(server.Open());
  Ask(server, 2, "/titles/news.spt");
  server.Tick(0);
  EXPECT_EQ(server.State(), 1);
  server.Tick(kFrameMs);
  EXPECT_EQ(server.State(), 1);  // busy for 60 ms: the load may go on
  server.Tick(2 * kFrameMs);
  EXPECT_EQ(server.State(), 6);  // due: waited for, refused at this tick
  EXPECT_EQ(server.LoadBehind(), "") << "a stepped server is never behind its load";
  server.Close();
}

// A load overtaken by a newer request is not the newer title's: its length
// and its failure go with it, and the newer script is loaded in its turn.
TEST_F(TitleServerTest, ASupersededLoadIsNotTakenForTheNewerTitle) {
  std::promise<void> release, entered;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> enteredOnce{false};
  std::mutex madeLock;
  std::vector<std::string> made;
  vantor::titleserver::TitleServer server(1000, false);
  server.SetTitleMaker([&](const std::string& file, std::string& why) -> IVntPlayTitleMove* {
    {
      std::lock_guard lk(madeLock);
      made.push_back(file);
    }
    if (file == "/titles/old.spt") {
      if (!enteredOnce.exchange(true)) entered.set_value();
      released.wait();
      why = "the old script makes no title";
    }
    return nullptr;
  });
  ASSERT_TRUE(server.Open());
  Ask(server, 2, "/titles/old.spt");
  server.Tick(0);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  Ask(server, 2, "/titles/new.spt");  // asked while the old one loads
  release.set_value();
  std::int64_t frame = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.State() == 1 && std::chrono::steady_clock::now() < deadline) {
    server.Tick(++frame * kFrameMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server.State(), 2) << "the newer title is ready, not failed with the old one's reason";
  std::lock_guard lk(madeLock);
  EXPECT_EQ(made, (std::vector<std::string>{"/titles/old.spt", "/titles/new.spt"}));
  server.Close();
}

// A server closed while a script still loads lets the load go: Close returns
// at once (a program ending goes on to its end), and the load, once through,
// frees what it made by itself.
TEST_F(TitleServerTest, ClosingLetsALoadStillRunningGo) {
  std::promise<void> release, entered;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> through{false};
  auto server = std::make_unique<vantor::titleserver::TitleServer>(1000, false);
  server->SetTitleMaker([&](const std::string&, std::string&) -> IVntPlayTitleMove* {
    entered.set_value();
    released.wait_for(std::chrono::seconds(60));  // the bound only ends a hang
    through = true;
    return nullptr;
  });
  ASSERT_TRUE(server->Open());
  Ask(*server, 2, "/titles/long.spt");
  server->Tick(0);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  server.reset();
  EXPECT_FALSE(through) << "the server waited for its load";
  EXPECT_EQ(vantor::titleserver::TitleServer::LoadsLetGo(), 1);
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (vantor::titleserver::TitleServer::LoadsLetGo() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(vantor::titleserver::TitleServer::LoadsLetGo(), 0);
}

}  // namespace
