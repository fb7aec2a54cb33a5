// Play lists through the channel server on the emulated board, its clock
// stepped frame by frame: the states each item passes, the frame each take
// reaches the program output, cuts and fades, a failed preparation, and many
// preparations in a row.
#include <dlfcn.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "framework/app_services.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/channel/server.h"
#include "playout/engine/items/item_line.h"
#include "tools/playout/demo_media.h"
#include "tools/playout/list_runner.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::com::ComPtr;
using vantor::emu::BoardServer;

constexpr int kW = 720, kH = 576;

class ChannelScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    root_ = std::make_unique<vantor::testing::TempRoot>(
        "vntryno-scenario", vantor::testing::TempRoot::Layout::kFolder,
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "");
    unsetenv("VANTOR_BOARD");
    const std::string lib = vantor::testing::LibDir(".") + "/VntPlayServer.so";
    handle_ = ::dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(handle_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    vantor::emu::Board::Instance().Reset();
    vantor::emu::Board::Instance().SetManualClock(true);
    board().SetClockMode(vantor::emu::ClockMode::Stepped);
    board().Reset();
    SetMessageBoxPresenter(
        [](void* user, aStrd text, aStrd, aStrd, aStrd) {
          static_cast<ChannelScenarioTest*>(user)->boxes.push_back(text.Str());
          return 1;
        },
        this);
    boardObject_ = std::make_unique<VantorInterface>();
    server_ = std::make_unique<ChnServer>(std::make_unique<ForeChannel>());
    server_->SetNoticeSink([this](const std::string&, const std::string& text) { notices.push_back(text); });
    server_->SetClockSource([](SYSTEMTIME& t) {
      const std::int64_t ms = 10 * 3600000LL + BoardServer::Instance().BoardFrame() * 40;
      t = {};
      t.wYear = 2026, t.wMonth = 12, t.wDay = 14;
      t.wHour = static_cast<WORD>(ms / 3600000), t.wMinute = static_cast<WORD>(ms / 60000 % 60);
      t.wSecond = static_cast<WORD>(ms / 1000 % 60), t.wMilliseconds = static_cast<WORD>(ms % 1000);
    });
  }
  void TearDown() override {
    runner_.reset();
    server_.reset();
    boardObject_.reset();
    SetMessageBoxPresenter(nullptr, nullptr);
    board().Reset();
    if (handle_) ::dlclose(handle_);
    root_.reset();
  }
  static BoardServer& board() { return BoardServer::Instance(); }

  void Start(bool crossfadeOff) {
    ASSERT_TRUE(server_->Start(8, false, true, crossfadeOff, false));
    ASSERT_TRUE(server_->Output().IsOpen());
    server_->SetInputs(true, 0, 0, true, 0, 0, 0);
  }

  // A picture of one grey level (and a key box in the top right when alpha).
  std::string Picture(const std::string& name, int y, bool alpha = false) {
    ComPtr<IVntPlayYCrCbImage> image;
    EXPECT_EQ(CoCreateInstance(CLSID_VntPlayYCrCbImage, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayYCrCbImage,
                               image.OutVoid()),
              S_OK);
    ComPtr<IVntPlayYCrCbImageData> data;
    EXPECT_EQ(image.As(IID_IVntPlayYCrCbImageData, data), S_OK);
    std::vector<BYTE> bytes(static_cast<std::size_t>(kW) * kH * (alpha ? 3 : 2));
    for (std::size_t i = 0; i < static_cast<std::size_t>(kW) * kH * 2; i += 4)
      bytes[i] = 128, bytes[i + 1] = static_cast<BYTE>(y), bytes[i + 2] = 128, bytes[i + 3] = static_cast<BYTE>(y);
    if (alpha) {
      for (int line = 0; line < kH; ++line)
        for (int x = 560; x < 680; ++x)
          if (line >= 40 && line < 120)
            bytes[static_cast<std::size_t>(kW) * kH * 2 + ((line & 1) * (kH / 2) + line / 2) * kW + x] = 255;
    }
    EXPECT_EQ(data->SetImageData(alpha ? VntPlayYCrCbAlpha : VntPlayYCrCb, kW, kH, bytes.data(),
                                 static_cast<LONG>(bytes.size())),
              S_OK);
    const std::string path = root_->File(name);
    BSTR b = vantor::com::BstrFromUtf8(path);
    EXPECT_EQ(image->SaveToFile(b, 2, FALSE), S_OK);
    SysFreeString(b);
    return path;
  }

  // A 16-bit stereo 48 kHz WAV of `ms` of a tone.
  std::string Wav(const std::string& name, int ms) {
    const std::string path = root_->File(name);
    const std::uint32_t samples = 48 * ms, bytes = samples * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(2), u32(48000);
    u32(192000), u16(4), u16(16), out.write("data", 4), u32(bytes);
    for (std::uint32_t i = 0; i < samples; ++i) {
      const auto v = static_cast<std::int16_t>(8000 * ((i / 24) % 2 ? 1 : -1));
      u16(static_cast<std::uint16_t>(v)), u16(static_cast<std::uint16_t>(v));
    }
    return path;
  }

  // One channel tick, then one board frame once the worker is idle and every
  // FIFO's writer has delivered the frame or has nothing for it; the output's
  // centre and logo box are kept.
  // The list's take clock is told, as the program tells it, whether the worker was behind at the
  // last step; the test may hold the worker (`workerHeld_`), and the frame then goes on without it.
  void Frame() {
    server_->Tick();
    Observe();
    if (runner_) {
      runner_->Tick();
      runner_->NoteBehind({workerBehind_ ? "the clip-preparing worker" : "", nullptr}, {}, {});
    }
    Observe();
    for (int i = 0; i < 5000 && !workerHeld_ && !server_->Output().IsIdle(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workerBehind_ = !server_->Output().IsIdle();
    std::string waiting;
    ASSERT_TRUE(board().WaitReady(60000, &waiting)) << waiting;
    board().Step(1);
    const auto f = board().LastFrame();
    centre.push_back(f.Y(360, 400));
    box.push_back(f.Y(620, 80));
  }

  virtual void Observe() {}

  std::unique_ptr<vantor::testing::TempRoot> root_;
  void* handle_ = nullptr;
  std::unique_ptr<VantorInterface> boardObject_;
  std::unique_ptr<ChnServer> server_;
  std::unique_ptr<HeadlessListRunner> runner_;
  std::vector<std::string> notices, boxes;
  std::vector<int> centre, box;
  bool workerHeld_ = false, workerBehind_ = false;
};

// The first frame at or after `from` whose centre is `y`, or -1.
int FirstFrameWith(const std::vector<int>& values, std::size_t from, int y) {
  for (std::size_t i = from; i < values.size(); ++i)
    if (values[i] == y) return static_cast<int>(i);
  return -1;
}

class ListScenario : public ChannelScenarioTest {
 protected:
  // Writes and loads a list: picture A, live input 1, picture B, logo, a wait
  // time, a shout, picture A again; every timed item 1 s with the fade given.
  void LoadList(std::int32_t fade) {
    a_ = Picture("a.422", 180);
    b_ = Picture("b.422", 60);
    logo_ = Picture("logo.422", 235, true);
    std::string text;
    auto add = [&](std::int32_t kind, std::int32_t arg, const std::string& file, std::int32_t start = 0) {
      ChnItem i;
      i.Init(kind, arg, aStrd(file.c_str()));
      if (i.TakesFade()) i.SetFade(fade);
      if (i.TakesDuration()) i.SetDuration(1000);
      i.start = start;
      text += FormatItemLine(i, aStrd()).Strd().Str() + "\r\n";
    };
    add(ikPicture, 0, a_);
    add(ikVideo, 1, "");
    add(ikPicture, 0, b_);
    add(ikLogo, 0, logo_);
    add(ikWaitTime, 0, "", 10 * 3600000 + 6000);  // at 6 s
    add(ikShout, 0, "gpi2");
    add(ikPicture, 0, a_);
    const std::string list = root_->File("scenario.ryn");
    std::ofstream(list, std::ios::binary) << text;
    runner_ = std::make_unique<HeadlessListRunner>(*server_);
    std::string error;
    ASSERT_TRUE(runner_->Load(list, error)) << error;
  }

  // Plays the list to its end, noting every item's states, the log book's
  // lines and the board frame of each take (from its take lines); `before`
  // runs ahead of each frame.
  void Play(int maxFrames, const std::function<void()>& before = {}) {
    aLogSink sink;
    sink.enabled = [](void*, std::int32_t) { return true; };
    sink.write = [](void* user, std::int32_t, const aStrd* parts, std::int32_t count) {
      auto* self = static_cast<ListScenario*>(user);
      std::string line;
      for (std::int32_t i = 0; i < count; ++i) line += parts[i].Str();
      self->book.push_back(line);
      if (line.rfind(" List.Take:[", 0) == 0) {
        self->takes.push_back(line);
        self->takeFrames.push_back(self->centre.size());
      }
    };
    sink.user = this;
    SetLogSink(sink);
    SetGpiPulseHandler([](void* user, std::int32_t line) { static_cast<ListScenario*>(user)->pulses.push_back(line); },
                       this);
    items = runner_->PlayableItems();
    states.assign(items.size(), {});
    for (int f = 0; f < maxFrames && !runner_->Done(); ++f) {
      if (before) before();
      Frame();
    }
    SetLogSink(aLogSink{});
    SetGpiPulseHandler(nullptr, nullptr);
  }

  // Every item's and slot's state as it changes, seen after each step of a tick.
  void Observe() override {
    if (!runner_) return;
    for (std::size_t i = 0; i < items.size() && i < states.size(); ++i) {
      auto& s = states[i];
      const std::int32_t now = items[i]->state;
      if (s.empty() || s.back() != now) s.push_back(now);
    }
    for (int slot = 0; slot < ChnPlayer::kSlots; ++slot) {
      const auto& item = server_->SlotItem(slot);
      auto& s = slotStates[slot];
      if (item.kind != ikEmpty && (s.empty() || s.back() != item.state)) s.push_back(item.state);
    }
  }

  std::string a_, b_, logo_;
  std::vector<const ChnItem*> items;
  std::vector<std::vector<std::int32_t>> states;
  std::vector<std::int32_t> slotStates[ChnPlayer::kSlots];
  std::vector<std::string> takes, book;
  std::vector<std::size_t> takeFrames;
  std::vector<std::int32_t> pulses;
  std::string error_;
};

TEST_F(ListScenario, ItemsPassTheirStatesAndCutsReachTheOutputOnTheTakeFrame) {
  ASSERT_NO_FATAL_FAILURE(Start(true));  // crossfade off: every switch is a cut
  ASSERT_NO_FATAL_FAILURE(LoadList(400));
  Play(400);
  ASSERT_TRUE(runner_->Done());
  EXPECT_EQ(runner_->Errors(), 0);
  EXPECT_TRUE(notices.empty());
  ASSERT_EQ(takes.size(), 6u);
  EXPECT_THAT(takes[0], ::testing::HasSubstr("a.422"));
  EXPECT_THAT(takes[1], ::testing::HasSubstr("video1"));

  // Media items are prepared by the worker; the others are ready at once.
  // Every list item is new again once taken.
  using ::testing::ElementsAre;
  EXPECT_THAT(states[0], ElementsAre(isNew, isLoading, isReady, isNew));
  EXPECT_THAT(states[1], ElementsAre(isNew, isReady, isNew));
  EXPECT_THAT(states[2], ElementsAre(isNew, isLoading, isReady, isNew));
  EXPECT_THAT(states[3], ElementsAre(isNew, isLoading, isReady, isNew));
  EXPECT_THAT(states[4], ElementsAre(isNew, isReady, isNew));  // the shout
  // The video slot plays and finishes each background by its time.
  EXPECT_THAT(slotStates[ChnPlayer::kVideoSlot], ElementsAre(isPlaying, isFinished, isPlaying, isFinished, isPlaying,
                                                              isFinished, isPlaying, isFinished));
  EXPECT_THAT(pulses, ElementsAre(2));

  // Each take is on the output at once (the frame after the take's tick)
  // and, as a cut, without any frame between the two pictures.
  const int a = FirstFrameWith(centre, takeFrames[0], 180);
  EXPECT_LE(a - static_cast<int>(takeFrames[0]), 1);
  const int live = takeFrames[1];
  EXPECT_NE(centre[live], 180);  // the input's test pattern
  const int b = FirstFrameWith(centre, takeFrames[2], 60);
  EXPECT_LE(b - static_cast<int>(takeFrames[2]), 1);
  for (std::size_t i = 0; i < centre.size(); ++i) {
    EXPECT_TRUE(centre[i] == 180 || centre[i] == 60 || centre[i] == 16 || (i >= takeFrames[1] && i < takeFrames[2]))
        << "frame " << i << ": " << centre[i];
  }
  // Pictures last their second: B is up until the last take brings A back.
  EXPECT_EQ(centre[takeFrames[2] + 20], 60);
  // The logo is keyed over B in its box, fading in over its own 0.4 s
  // (crossfade off does not apply to the logo); the rest of B stays.
  EXPECT_GT(box[takeFrames[3] + 5], 60);
  EXPECT_LT(box[takeFrames[3] + 5], 235);
  EXPECT_EQ(box[takeFrames[3] + 12], 235);
  EXPECT_EQ(centre[takeFrames[3] + 5], 60);
  // The wait time holds the shout until 6 s (frame 150).
  EXPECT_GE(takeFrames[4], 149u);
  EXPECT_LE(takeFrames[4], 152u);
}

TEST_F(ListScenario, CrossfadeMixesTheTwoPicturesOverTheFade) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_NO_FATAL_FAILURE(LoadList(400));  // 0.4 s: 10 frames
  Play(400);
  ASSERT_TRUE(runner_->Done());
  // Black to A and A to the live input pass through levels between the two
  // for the fade's 10 frames.
  int between = 0;
  for (std::size_t i = takeFrames[0]; i < takeFrames[0] + 15; ++i)
    if (centre[i] > 16 && centre[i] < 180) ++between;
  EXPECT_GE(between, 8);
  EXPECT_GT(centre[takeFrames[1] + 4], 90);
  EXPECT_LT(centre[takeFrames[1] + 4], 175);
  // With the logo keyed a take is a cut into the program channel.
  EXPECT_EQ(centre[takeFrames[5]], 180);
  EXPECT_EQ(centre.back(), 180);
}

// Unattended, a list that begins with a wait time starts at that time, not
// at once as the operator's start would take it.
TEST_F(ListScenario, AFirstWaitTimeIsKept) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  a_ = Picture("a.422", 180);
  const std::string list = root_->File("wait.ryn");
  std::ofstream(list, std::ios::binary) << "wait time 10:00:03.00\r\npicture 0:00:01.00 " << a_ << "\r\n";
  runner_ = std::make_unique<HeadlessListRunner>(*server_);
  std::string error;
  ASSERT_TRUE(runner_->Load(list, error)) << error;
  Play(300);
  ASSERT_TRUE(runner_->Done());
  ASSERT_EQ(takes.size(), 1u);
  // 3 s from 10:00:00 is frame 75; the list takes 40 ms ahead.
  EXPECT_GE(takeFrames[0], 73u);
  EXPECT_LE(takeFrames[0], 76u);
  const int shown = FirstFrameWith(centre, 0, 180);
  EXPECT_GE(shown, static_cast<int>(takeFrames[0]));
  EXPECT_LE(shown, static_cast<int>(takeFrames[0]) + 1);
}

// An animated logo from a movie with no key (DV) says so, as a still logo
// without alpha does, and none of its pictures reach the output: neither
// through an empty key nor through the key a logo before it left on the
// board. Its sound plays for its time.
TEST_F(ListScenario, AnAnimatedLogoWithoutAKeyIsNotSeenAndSaysSo) {
  const std::string bin = vantor::testing::LibDir();
  ASSERT_EQ(vantor::testing::RunProgram(bin + "/vantor-register", {"--root", root_->Root(), bin}).exitCode, 0);
  ASSERT_NO_FATAL_FAILURE(Start(true));
  b_ = Picture("b.422", 60);
  logo_ = Picture("logo.422", 235, true);
  // A DV clip with sound, as a camera or ffmpeg makes it: no key.
  const std::string clip = root_->File("clip.avi");
  const auto made = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                          "sine=r=48000", "-t", "1", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", clip});
  if (made.exitCode != 0) GTEST_SKIP() << "ffmpeg cannot make a DV clip: " << made.output;
  const struct {
    const char* what;
    bool logoBefore;
  } cases[] = {{"no logo before it", false}, {"after a logo", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    notices.clear(), takes.clear(), takeFrames.clear(), centre.clear(), box.clear();
    for (auto& s : slotStates) s.clear();
    std::string text = "picture 0:00:01.00 " + b_ + "\r\n";
    if (c.logoBefore) text += "logo 0:00:01.00 " + logo_ + "\r\n";
    text += "animlogo 0:00:01.00 " + clip + "\r\n";
    const std::string list = root_->File("animlogo.ryn");
    std::ofstream(list, std::ios::binary) << text;
    runner_ = std::make_unique<HeadlessListRunner>(*server_);
    ASSERT_TRUE(runner_->Load(list, error_)) << error_;
    Play(300);
    ASSERT_TRUE(runner_->Done());
    EXPECT_EQ(runner_->Errors(), 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], clip + "\nThe movie has no alpha: the logo is not seen");
    ASSERT_EQ(takes.size(), c.logoBefore ? 3u : 2u);
    const std::size_t taken = takeFrames.back();
    ASSERT_GE(centre.size(), taken + 20);
    // The picture stays; the logo's box shows the logo or the picture, never the clip.
    for (std::size_t i = taken; i < taken + 20; ++i) {
      EXPECT_EQ(centre[i], 60) << "frame " << i;
      EXPECT_EQ(box[i], c.logoBefore ? 235 : 60) << "frame " << i;
    }
    // It runs its time in the title slot, as an animated logo does.
    EXPECT_THAT(slotStates[ChnPlayer::kTitleSlot], ::testing::Contains(isPlaying));
    runner_.reset();
  }
}

// A title off starts nothing the list waits for: the item after it is taken
// as soon as it is ready, so the frames its preparation is held past that by
// the worker (the test holds every disk turn of the machine, which a sound's
// first reading waits for) make its take late by as many frames, said with
// its cause, against the take the same list makes unheld. Counted from the
// title off's listed length instead (a second), they went unsaid.
TEST_F(ListScenario, TheTakeAfterATitleOffHeldByTheWorkerIsLateByTheFramesItWasHeld) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  a_ = Picture("a.422", 180);
  std::string text;
  auto add = [&text](std::int32_t kind, const std::string& file) {
    ChnItem i;
    i.Init(kind, 0, aStrd(file.c_str()));
    if (i.TakesDuration()) i.SetDuration(1000);
    text += FormatItemLine(i, aStrd()).Strd().Str() + "\r\n";
  };
  add(ikPicture, a_);
  add(ikTitleOff, "");
  const std::string tone = Wav("tone.wav", 1000);
  add(ikSound, tone);
  const std::string list = root_->File("titleoff.ryn");
  std::ofstream(list, std::ios::binary) << text;
  const std::string turns = vantor::BoardFolder() + "/disk_turns.txt";
  std::size_t unheld = 0;  // the sound's take after the title off's, unheld
  for (const int frames : {0, 4}) {
    SCOPED_TRACE("held " + std::to_string(frames) + " frames");
    takes.clear(), takeFrames.clear(), book.clear();
    runner_ = std::make_unique<HeadlessListRunner>(*server_);
    ASSERT_TRUE(runner_->Load(list, error_)) << error_;
    int held = 0;
    const std::size_t start = centre.size();  // the runner's first tick: its output frame 0
    // Held from the frame its preparation is asked for, for `frames` frames.
    Play(300, [&] {
      const ChnItem* offered = server_->CurrentItem();
      if (frames > 0 && held == 0 && offered && offered->kind == ikSound && offered->state == isNew) {
        ASSERT_TRUE(vantor::testing::WriteText(turns, std::to_string(getpid()) + " 1 10\n"));
        workerHeld_ = true;
      }
      if (workerHeld_ && ++held > frames) {
        ASSERT_TRUE(vantor::testing::WriteText(turns, ""));
        workerHeld_ = false;
      }
    });
    ASSERT_TRUE(runner_->Done());
    EXPECT_EQ(runner_->Errors(), 0);
    ASSERT_EQ(takes.size(), 3u);
    const std::size_t after = takeFrames[2] - takeFrames[1];
    std::string late;
    for (const std::string& line : book)
      if (line.rfind(" Late: List.Take:[", 0) == 0) late += line + "\n";
    if (frames == 0) {
      unheld = after;
      EXPECT_EQ(late, "");
      continue;
    }
    EXPECT_EQ(after, unheld + frames);
    EXPECT_EQ(late, " Late: List.Take:[sound 0:00:01.00 " + tone + "] came " + std::to_string(frames) +
                        " frames late: due at output frame " + std::to_string(takeFrames[1] - start + unheld) +
                        ", its item held by the clip-preparing worker\n");
    EXPECT_EQ(runner_->LateTakes(), 1);
  }
}

TEST_F(ChannelScenarioTest, FailedPreparationMarksTheItemAndGivesOneNotice) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ChnItem missing;
  missing.Init(ikPicture, 0, aStrd(root_->File("missing.422").c_str()));
  server_->SetCurrentItem(&missing);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(missing.state, isError);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Cannot load\n" + root_->File("missing.422") + ": file not found");
  EXPECT_FALSE(server_->Output().HasFailed());

  ChnItem movie;
  movie.Init(ikMovie, 0, aStrd(root_->File("missing.avi").c_str()));
  server_->SetCurrentItem(&movie);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(movie.state, isError);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_THAT(notices[1], ::testing::StartsWith("VntPlayServer error\nMovieOpenFile\nReturn code:\n"));
  EXPECT_THAT(notices[1], ::testing::EndsWith("\n" + root_->File("missing.avi") + ": file not found"));
}

TEST_F(ChannelScenarioTest, ThousandPreparationsRunCleanAndCloseJoinsTheWorker) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const std::string good = Picture("p.422", 100);
  const std::string bad = root_->File("none.422");
  aVantorPrepare& prepare = server_->Output();
  int prepared = 0, failed = 0;
  for (int i = 0; i < 1000; ++i) {
    prepare.Prepare(i % 10 == 9 ? bad : good, aVantorPrepare::kPicture);
    while (!prepare.IsIdle()) std::this_thread::yield();
    if (prepare.IsPrepared()) ++prepared;
    if (prepare.HasFailed()) {
      ++failed;
      EXPECT_EQ(prepare.ErrorText(), "Cannot load\n" + bad + ": file not found");
    }
    if (i % 100 == 0) prepare.PlayPrepared(0, 100);
  }
  EXPECT_EQ(prepared, 900);
  EXPECT_EQ(failed, 100);
  // A job still running when the channel stops is waited for.
  prepare.Prepare(good, aVantorPrepare::kPicture);
  server_->Stop();
  EXPECT_FALSE(prepare.IsOpen());
  EXPECT_TRUE(prepare.IsPrepared());
}

TEST_F(ChannelScenarioTest, ASoundPlaysItsLengthInTheClipSlot) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ChnItem sound;
  sound.Init(ikSound, 0, aStrd(Wav("tone.wav", 1000).c_str()));
  server_->SetCurrentItem(&sound);
  for (int i = 0; i < 50 && sound.state != isReady; ++i) Frame();
  ASSERT_EQ(sound.state, isReady);
  EXPECT_EQ(sound.duration, 1000);  // the prepared length
  server_->Dispatch();
  const std::size_t taken = centre.size();
  const ChnPlayItem& clip = server_->SlotItem(ChnPlayer::kClipSlot);
  EXPECT_EQ(clip.state, isPlaying);
  while (clip.state == isPlaying && centre.size() < taken + 100) Frame();
  EXPECT_EQ(clip.state, isFinished);
  EXPECT_NEAR(static_cast<double>(centre.size() - taken), 25.0, 3.0);
}

TEST_F(ChannelScenarioTest, ACuedClipThatWasNotTakenIsNotPreparedOver) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const std::string first = Wav("first.wav", 1000), second = Wav("second.wav", 500);
  aVantorPrepare& prepare = server_->Output();
  prepare.Prepare(first, aVantorPrepare::kSoundClip);
  while (!prepare.IsIdle()) std::this_thread::yield();
  ASSERT_TRUE(prepare.IsPrepared());
  prepare.Cue(0);  // on the output's timeline, not taken
  IVntPlayTimeline* cued = prepare.CurrentTimeline();
  ASSERT_EQ(cued, prepare.TimelineB());
  prepare.Prepare(second, aVantorPrepare::kSoundClip);
  EXPECT_NE(prepare.TimelineB(), cued);  // the worker prepares into the other timeline
  while (!prepare.IsIdle()) std::this_thread::yield();
  ASSERT_TRUE(prepare.IsPrepared());
  double rest = 0;
  ASSERT_EQ(cued->get_RestTime(&rest), S_OK);
  EXPECT_DOUBLE_EQ(rest, 1.0);  // the cued clip is still all there
  prepare.PlayPrepared(0, 100);
  EXPECT_EQ(prepare.CurrentTimeline(), prepare.TimelineA());
}

TEST_F(ChannelScenarioTest, ADvMovieTakesTheOutputForItsLengthThenEnds) {
  // The DV codec and the AVI writer are reached by their registration.
  const std::string bin = vantor::testing::LibDir();
  ASSERT_EQ(vantor::testing::RunProgram(bin + "/vantor-register", {"--root", root_->Root(), bin}).exitCode, 0);
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const std::string clipFile = root_->File("clip.avi");
  std::string error;
  ASSERT_TRUE(WriteDemoClip(clipFile, 25, error)) << error;

  ChnItem background;
  background.Init(ikPicture, 0, aStrd(Picture("grey.422", 60).c_str()));
  ChnItem movie;
  movie.Init(ikMovie, 0, aStrd(clipFile.c_str()));
  for (ChnItem* item : {&background, &movie}) {
    server_->SetCurrentItem(item);
    for (int i = 0; i < 50 && item->state != isReady; ++i) Frame();
    ASSERT_EQ(item->state, isReady) << notices.size();
    server_->SetHold(false);
    server_->Dispatch();
    Frame();
  }
  EXPECT_EQ(movie.duration, 1000);  // the prepared length of 25 frames
  const std::size_t taken = centre.size() - 1;
  const ChnPlayItem& clip = server_->SlotItem(ChnPlayer::kClipSlot);
  while (clip.state == isPlaying && centre.size() < taken + 100) Frame();
  EXPECT_EQ(clip.state, isFinished);
  EXPECT_NEAR(static_cast<double>(centre.size() - taken), 25.0, 3.0);
  // The clip's bars, not the grey picture, are on the output from the take on.
  EXPECT_EQ(centre[taken - 1], 60);
  int shown = 0;
  for (std::size_t i = taken; i < taken + 20; ++i)
    if (centre[i] != 60) ++shown;
  EXPECT_GE(shown, 18);
  EXPECT_TRUE(notices.empty());
}

}  // namespace

// Every list that reaches its last item ends: a logo item whose counterpart
// never comes ends when its own time is up. The list's length bounds the run.
TEST_F(ChannelScenarioTest, ListsWithALogoItemAndNoCounterpartEndWithTheirTime) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  struct Case {
    const char* text;
    std::int64_t lengthMs;
  } cases[] = {
      {"logoOff 0:00:01.00\r\npause 0:00:01.00\r\n", 2000},
      {"logoOn 0:00:01.00\r\npause 0:00:01.00\r\n", 2000},
      {"logoOff 0:00:01.00\r\n", 1000},
      {"pause 0:00:02.00\r\nwait time 10:00:05.00\r\nlogoOn 0:00:01.00\r\n", 6000},
      {"pause 0:00:02.00\r\npause 0:00:01.00\r\npauseAllFinish\r\nlogoOff 0:00:01.00\r\n", 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string list = root_->File("logo.ryn");
    std::ofstream(list, std::ios::binary) << c.text;
    runner_ = std::make_unique<HeadlessListRunner>(*server_);
    std::string error;
    ASSERT_TRUE(runner_->Load(list, error)) << error;
    EXPECT_EQ(runner_->LengthMs(10 * 3600000), c.lengthMs);
    const std::int64_t start = board().BoardFrame();
    const std::int64_t limit = c.lengthMs / 40 + 100;
    while (!runner_->Done() && board().BoardFrame() - start < limit) Frame();
    EXPECT_TRUE(runner_->Done()) << "still running after " << limit << " frames";
    EXPECT_EQ(runner_->Errors(), 0);
    runner_.reset();
  }
}
