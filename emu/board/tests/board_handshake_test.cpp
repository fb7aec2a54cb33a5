// The frame handshake between the board's unthrottled clock and the writers
// of its FIFOs (VntFifoProducer.h): the clock waits for a producing writer's
// fields and, while its audio is open, its samples; never for an idle writer,
// a skipped frame or a FIFO whose writer takes no part.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "VntFifoProducer.h"
#include "emu/board/tests/board_server_fixture.h"

namespace {

using vantor::emu::ClockMode;
using vantor::emu::testing::BoardServerTest;
using vantor::emu::testing::Ref;

class BoardHandshakeTest : public BoardServerTest {
 protected:
  // A real-time FIFO from frame 0 with an audio part, running, its writer producing.
  void Open(Ref<IVntFifo>& fifo, Ref<IVntFifoProducer>& producer, Ref<IVntFifoAudio>& audio) {
    Ref<IVntFifo> made = NewFifo(8 * 720 * 576 * 2);
    std::swap(fifo.p, made.p);
    ASSERT_EQ(fifo->SetMode(VntFifoModeRealTime, 0), S_OK);
    ASSERT_EQ(fifo.As(IID_IVntFifoProducer, producer), S_OK);
    ASSERT_EQ(fifo.As(IID_IVntFifoAudio, audio), S_OK);
    ASSERT_EQ(audio->SetBufferSize(48000 * 4), S_OK);
    ASSERT_EQ(producer->SetProducing(TRUE), S_OK);
    ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  }
  // Whether the coming frame may be taken now (no waiting: a short guard).
  static bool Ready() { return server().WaitReady(0); }
};

TEST_F(BoardHandshakeTest, ProducingWriterIsWaitedForUntilItsFrameIsComplete) {
  Ref<IVntFifo> fifo;
  Ref<IVntFifoProducer> producer;
  Ref<IVntFifoAudio> audio;
  ASSERT_NO_FATAL_FAILURE(Open(fifo, producer, audio));
  std::string waiting;
  EXPECT_FALSE(server().WaitReady(0, &waiting));
  EXPECT_NE(waiting.find("fields of its frame 0"), std::string::npos) << waiting;

  // A frame's first field is not the frame.
  auto field = Field(720, 288, 90);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindField, static_cast<LONG>(field.size()), field.data()), S_OK);
  EXPECT_FALSE(Ready());
  ASSERT_EQ(fifo->AddData(0, 1, VntKindField, static_cast<LONG>(field.size()), field.data()), S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  EXPECT_TRUE(Ready());
  server().Step(1);

  // Frame 1 on its way and frame 2 ended are not frame 1: the clock would
  // show it late.
  EXPECT_FALSE(Ready());
  ASSERT_EQ(producer->SkipTo(2), S_OK);  // nothing comes for frame 1
  EXPECT_TRUE(Ready());
  server().Step(1);
  EXPECT_FALSE(Ready()) << "a skip covers only the frames before it";

  // An idle writer has nothing owed: what is queued plays.
  ASSERT_EQ(producer->SetProducing(FALSE), S_OK);
  EXPECT_TRUE(Ready());
}

TEST_F(BoardHandshakeTest, OpenAudioIsWaitedForUntilTheFramesSamplesAreQueued) {
  Ref<IVntFifo> fifo;
  Ref<IVntFifoProducer> producer;
  Ref<IVntFifoAudio> audio;
  ASSERT_NO_FATAL_FAILURE(Open(fifo, producer, audio));
  AddFrame(fifo, 0, 50);
  AddFrame(fifo, 1, 60);
  ASSERT_EQ(audio->SetStartTime(0), S_OK);
  ASSERT_EQ(producer->SetAudioOpen(TRUE), S_OK);
  EXPECT_FALSE(Ready()) << "frame 0 has no samples yet";
  std::vector<BYTE> samples(1919 * 4, 1);
  ASSERT_EQ(audio->Write(static_cast<LONG>(samples.size()), samples.data()), S_OK);
  EXPECT_FALSE(Ready()) << "one sample short of a frame (1920 at 25 frames a second)";
  ASSERT_EQ(audio->Write(4, samples.data()), S_OK);
  EXPECT_TRUE(Ready());
  server().Step(1);
  EXPECT_FALSE(Ready()) << "frame 1's samples";
  ASSERT_EQ(producer->SetAudioOpen(FALSE), S_OK);  // the piece's last samples were written
  EXPECT_TRUE(Ready());
}

TEST_F(BoardHandshakeTest, FifosWithoutAProducingWriterAreNotWaitedFor) {
  Ref<IVntFifo> other = NewFifo(720 * 576 * 2 * 2);  // its writer never asks for the handshake
  ASSERT_EQ(other->SetMode(VntFifoModeRealTime, 0), S_OK);
  ASSERT_EQ(other->SetState(VntFifoRun), S_OK);
  EXPECT_TRUE(Ready());
  Ref<IVntFifo> held = NewFifo(720 * 576 * 2 * 2);
  Ref<IVntFifoProducer> producer;
  ASSERT_EQ(held.As(IID_IVntFifoProducer, producer), S_OK);
  ASSERT_EQ(producer->SetProducing(TRUE), S_OK);
  ASSERT_EQ(held->SetState(VntFifoHold), S_OK);
  EXPECT_TRUE(Ready()) << "a held FIFO shows nothing";
  // One due to run by a timed change at this board time is waited for.
  Ref<IVntFifoTimer> timer;
  ASSERT_EQ(held.As(IID_IVntFifoTimer, timer), S_OK);
  ASSERT_EQ(timer->SetStateAtTime(VntFifoRun, 0.04 * static_cast<double>(server().BoardFrame())), S_OK);
  EXPECT_FALSE(Ready());
}

TEST_F(BoardHandshakeTest, WaitRoomEndsWhenTheBoardTakesAFrame) {
  Ref<IVntFifo> fifo = NewFifo(720 * 576 * 2 * 2);
  ASSERT_EQ(fifo->SetMode(VntFifoModeRealTime, 0), S_OK);
  Ref<IVntFifoProducer> producer;
  ASSERT_EQ(fifo.As(IID_IVntFifoProducer, producer), S_OK);
  LONG contiguous = 0;
  BYTE* at = nullptr;
  while (fifo->Allocate(4, 0, &contiguous, nullptr, &at, nullptr), contiguous >= 720 * 288 * 2 * 2)
    AddFrame(fifo, 0, 10);
  if (contiguous > 0) {
    ASSERT_EQ(fifo->AddData(0, 0, VntKindFiller, contiguous, nullptr), S_OK);
  }
  EXPECT_EQ(producer->WaitRoom(4, 0, 0), S_FALSE) << "full";
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  std::thread board([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server().Step(1);
  });
  EXPECT_EQ(producer->WaitRoom(4, 0, 60000), S_OK);
  board.join();
}

// A wait for the writers wakes on the program's end request: beside a
// producing writer that delivers nothing, a wait guarded for a minute ends
// once the end is asked, saying nothing is ready. It waited out its guard.
TEST_F(BoardHandshakeTest, AWaitForTheWritersEndsOnTheEndRequest) {
  Ref<IVntFifo> fifo;
  Ref<IVntFifoProducer> producer;
  Ref<IVntFifoAudio> audio;
  ASSERT_NO_FATAL_FAILURE(Open(fifo, producer, audio));
  std::atomic<bool> asked{false};
  std::thread asking([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    asked = true;
  });
  const auto from = std::chrono::steady_clock::now();
  std::string waiting = "unchanged";
  EXPECT_FALSE(server().WaitReady(60000, &waiting, [&] { return asked.load(); }));
  const auto took = std::chrono::steady_clock::now() - from;
  asking.join();
  EXPECT_EQ(waiting, "unchanged");
  // A fraction of a second; the bound is far below the guard a wait that does not look runs to.
  EXPECT_LT(took, std::chrono::seconds(20));
}

// The unthrottled clock follows a slow writer frame by frame: every frame is
// shown exactly once, however long the writer takes for it.
TEST_F(BoardHandshakeTest, UnthrottledClockShowsEveryFrameOfASlowWriter) {
  SetMixer(vdc_mixer_blender, 1);
  Ref<IVntFifo> fifo = NewFifo(4 * 720 * 576 * 2);
  ASSERT_EQ(fifo->SetMode(VntFifoModeRealTime, 0), S_OK);
  Ref<IVntFifoProducer> producer;
  ASSERT_EQ(fifo.As(IID_IVntFifoProducer, producer), S_OK);
  ASSERT_EQ(producer->SetProducing(TRUE), S_OK);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  const auto start = server().BoardFrame();
  server().ClearConsumed();
  server().SetClockMode(ClockMode::Unthrottled);
  constexpr LONG kFrames = 8;
  for (LONG f = 0; f < kFrames; ++f) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // longer than any short wait of the clock
    ASSERT_EQ(producer->WaitRoom(720 * 288 * 2, 0, 60000), S_OK);
    AddFrame(fifo, f, static_cast<BYTE>(20 + f));
  }
  ASSERT_EQ(producer->SetProducing(FALSE), S_OK);
  while (server().BoardFrame() < start + kFrames + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server().SetClockMode(ClockMode::Stepped);
  std::vector<std::int64_t> shownOn;
  for (const auto& b : server().Consumed())
    if (b.kind == VntKindEndOfFrame) {
      EXPECT_EQ(b.frame, static_cast<LONG>(shownOn.size()));
      shownOn.push_back(b.boardFrame);
    }
  ASSERT_EQ(shownOn.size(), static_cast<std::size_t>(kFrames));
  for (std::size_t i = 0; i < shownOn.size(); ++i) EXPECT_EQ(shownOn[i], start + static_cast<std::int64_t>(i)) << i;
}

}  // namespace
