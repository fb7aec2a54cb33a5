// The FIFO player against the emulated board: state requests and how the
// owner's state follows the board, room at the wrap point, blocks and end
// marks as the board consumes them, deactivation ending the writer's waits,
// and the first write error.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VntPlayServer/timeline/fifo_player.h"
#include "emu/board/tests/board_server_fixture.h"

namespace vnt::timeline {
namespace {

using vantor::emu::testing::BoardServerTest;
using vantor::emu::testing::Ref;

constexpr HRESULT kNotYet = -1;

class FifoPlayerTest : public BoardServerTest {
 protected:
  void Open(LONG size, LONG type = kFifoAllImages) {
    Adopt(NewFifo(size));
    ASSERT_TRUE(fifo_.p);
    LONG contiguous = 0;
    ASSERT_EQ(fifo_->Allocate(0, 0, &contiguous, nullptr, nullptr, nullptr), S_OK);
    size_ = contiguous;  // the ring's actual size
    ASSERT_EQ(player_.OpenFifoPlayer(fifo_, size_, 0, size_, type, 0x137), S_OK);
    ASSERT_EQ(player_.Reset(0, type), S_OK);
  }
  void Adopt(Ref<IVntFifo>&& fifo) { std::swap(fifo_.p, fifo.p); }
  LONG FifoState() {
    LONG s = 0;
    EXPECT_EQ(fifo_->GetState(&s), S_OK);
    return s;
  }
  // One block of `size` bytes at `frame` and the frame's end mark.
  void WriteFrame(LONG frame, LONG size) {
    BYTE* at = nullptr;
    ASSERT_EQ(player_.WaitRoom(size, &at), S_OK);
    ASSERT_NE(at, nullptr);
    ASSERT_EQ(player_.AddData(frame, 0, VntKindFiller, size), S_OK);
    ASSERT_EQ(player_.EndFrame(frame), S_OK);
  }

  Ref<IVntFifo> fifo_;
  LONG size_ = 0;
  FifoPlayer player_;
};

TEST_F(FifoPlayerTest, OpenChecksTheFifoAndGivesTheAudioPartItsShareInWholePages) {
  FifoPlayer none;
  EXPECT_EQ(none.OpenFifoPlayer(nullptr, 1 << 20, 0, 1 << 20, kFifoAllImages, 0x137), E_UNEXPECTED);

  Adopt(NewFifo(1 << 20));
  // 1000 bytes of audio beside 512 KiB of video in 513 KiB + 1000: 1002 bytes, one page.
  ASSERT_EQ(player_.OpenFifoPlayer(fifo_, 513 * 1024 + 1000, 1000, 512 * 1024, kFifoRealTime, 0x1137), S_OK);
  EXPECT_EQ(player_.AudioBufferSize(), 4096);
  EXPECT_EQ(player_.SpeedScale(), 1.0);
  EXPECT_EQ(player_.State(), kStopped);
  Ref<IVntFifoAudio> audio;
  ASSERT_EQ(fifo_.As(IID_IVntFifoAudio, audio), S_OK);
  LONG room = 0;
  EXPECT_EQ(audio->GetRoom(4096, 0, &room), S_OK);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(audio->GetRoom(8192, 0, &room), S_OK);
  EXPECT_EQ(room, 0);
}

TEST_F(FifoPlayerTest, StateRequestsMoveTheFifoAndSyncFollowsWhatTheBoardDid) {
  ASSERT_NO_FATAL_FAILURE(Open(1 << 20));
  ASSERT_EQ(player_.Prepare(), S_OK);
  EXPECT_EQ(player_.State(), kPreparing);
  EXPECT_EQ(FifoState(), 3);
  EXPECT_EQ(player_.SignalPrepared(), S_OK);
  EXPECT_EQ(player_.WaitPrepared(), S_OK);
  EXPECT_EQ(player_.State(), kPrepared);

  ASSERT_EQ(player_.Play(), S_OK);
  EXPECT_EQ(player_.State(), kPlaying);
  EXPECT_EQ(FifoState(), 2);
  ASSERT_EQ(player_.Pause(), S_OK);
  EXPECT_EQ(player_.State(), kPaused);
  EXPECT_EQ(FifoState(), 1);
  ASSERT_EQ(player_.Hold(), S_OK);
  EXPECT_EQ(player_.State(), kPrepared);

  // The board moves the FIFO by itself (a timed change, a FIFO run dry).
  struct Case {
    LONG from, boardState, expected;
  };
  const Case cases[] = {
      {kPlaying, 3, kPrepared}, {kPaused, 3, kPrepared}, {kPlaying, 1, kPaused},  {kPrepared, 1, kPaused},
      {kPaused, 2, kPlaying},   {kPrepared, 2, kPlaying}, {kPlaying, 2, kPlaying}, {kPreparing, 2, kPreparing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.from << ", board " << c.boardState);
    const LONG request = c.from == kPlaying ? 2 : c.from == kPaused ? 1 : 3;
    if (c.from == kPreparing) {
      ASSERT_EQ(player_.Prepare(), S_OK);
    } else {
      ASSERT_EQ(c.from == kPlaying ? player_.Play() : c.from == kPaused ? player_.Pause() : player_.Hold(), S_OK);
    }
    ASSERT_EQ(FifoState(), request);
    ASSERT_EQ(fifo_->SetState(c.boardState), S_OK);
    EXPECT_EQ(player_.SyncState(), S_OK);
    EXPECT_EQ(player_.State(), c.expected);
  }

  // Stop on error stays whatever the board does, until the owner stops.
  ASSERT_EQ(player_.Fail(E_ACCESSDENIED), S_OK);
  ASSERT_EQ(fifo_->SetState(2), S_OK);
  player_.SyncState();
  EXPECT_EQ(player_.State(), kStopOnError);
  EXPECT_EQ(player_.Error(), E_ACCESSDENIED);
  player_.Fail(S_OK);  // no error, no change
  EXPECT_EQ(player_.Error(), E_ACCESSDENIED);
  player_.MarkStopped();
  EXPECT_EQ(player_.State(), kStopped);
}

TEST_F(FifoPlayerTest, ReadTurnsWeighTenWhilePlayingAndFourOtherwise) {
  ASSERT_NO_FATAL_FAILURE(Open(1 << 20));
  LONG weight = -1;
  EXPECT_EQ(player_.TakeReadTurn(nullptr, &weight), S_OK);
  EXPECT_EQ(weight, -1);
  Ref<IVntFileReader> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_VntFileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IVntFileReader,
                             reinterpret_cast<void**>(&reader.p)),
            S_OK);
  EXPECT_EQ(player_.TakeReadTurn(reader, &weight), S_FALSE);  // not active
  ASSERT_EQ(player_.Prepare(), S_OK);
  ASSERT_EQ(player_.TakeReadTurn(reader, &weight), S_OK);
  EXPECT_EQ(weight, 4);
  player_.ReturnReadTurn(reader, weight);
  ASSERT_EQ(player_.Play(), S_OK);
  ASSERT_EQ(player_.TakeReadTurn(reader, &weight), S_OK);
  EXPECT_EQ(weight, 10);
  player_.ReturnReadTurn(reader, weight);
}

TEST_F(FifoPlayerTest, RoomTooShortBeforeTheWrapGetsAFillerAtTheNextFrame) {
  ASSERT_NO_FATAL_FAILURE(Open(1 << 20));
  ASSERT_EQ(player_.Prepare(), S_OK);
  ASSERT_EQ(player_.Play(), S_OK);
  BYTE* start = nullptr;
  ASSERT_EQ(player_.WaitRoom(4096, &start), S_OK);
  ASSERT_NO_FATAL_FAILURE(WriteFrame(0, 4096));
  ASSERT_NO_FATAL_FAILURE(WriteFrame(1, size_ - 4096 - 300));  // 300 bytes left before the wrap
  EXPECT_EQ(player_.NextFrame(), 2);
  server().Step(1);  // frame 0 shown: its 4096 bytes at the ring's start are free again

  BYTE* at = nullptr;
  ASSERT_EQ(player_.WaitRoom(400, &at), S_OK);
  EXPECT_EQ(at, start);
  ASSERT_EQ(player_.AddData(2, 0, VntKindFiller, 400), S_OK);
  ASSERT_EQ(player_.EndFrame(2), S_OK);
  server().Step(2);

  std::vector<vantor::emu::ConsumedBlock> frame2;
  for (const auto& b : server().Consumed())
    if (b.frame == 2) frame2.push_back(b);
  ASSERT_EQ(frame2.size(), 3u);
  EXPECT_EQ(frame2[0].kind, VntKindFiller);
  EXPECT_EQ(frame2[0].bytes, 300);
  EXPECT_EQ(frame2[1].bytes, 400);
  EXPECT_EQ(frame2[2].kind, VntKindEndOfFrame);
}

// Short room that ends where the board still reads is not the wrap point:
// the writer waits for the board instead of padding it, or the ring would
// fill with fillers the board never reaches.
TEST_F(FifoPlayerTest, ShortRoomBeforeTheBoardsReadIsWaitedForNotPadded) {
  ASSERT_NO_FATAL_FAILURE(Open(1 << 20));
  ASSERT_EQ(player_.Prepare(), S_OK);
  ASSERT_EQ(player_.Play(), S_OK);
  const LONG third = size_ / 3;
  ASSERT_NO_FATAL_FAILURE(WriteFrame(0, third));
  ASSERT_NO_FATAL_FAILURE(WriteFrame(1, third));
  ASSERT_NO_FATAL_FAILURE(WriteFrame(2, size_ - 2 * third));  // full, up to the wrap point
  server().Step(1);  // frame 0's third is free again, at the ring's start

  std::atomic<HRESULT> result{kNotYet};
  std::thread writer([&] {
    BYTE* at = nullptr;
    result = player_.WaitRoom(third + 4096, &at);  // more than the free third
  });
  EXPECT_EQ(player_.WaitPrepared(), S_OK);  // the writer waits for room
  EXPECT_EQ(result.load(), kNotYet);
  server().Step(1);  // frame 1 shown: two thirds free in one piece
  writer.join();
  EXPECT_EQ(result.load(), S_OK);
  LONG used = 0;
  ASSERT_EQ(fifo_->Allocate(0, 0, nullptr, nullptr, nullptr, &used), S_OK);
  EXPECT_EQ(used, size_ - 2 * third) << "only frame 2 is queued: nothing padded the free room";
}

TEST_F(FifoPlayerTest, AFullFifoSignalsPreparedAndDeactivateEndsTheWait) {
  ASSERT_NO_FATAL_FAILURE(Open(1 << 20));
  ASSERT_EQ(player_.Prepare(), S_OK);
  ASSERT_NO_FATAL_FAILURE(WriteFrame(0, size_));  // the ring is full and held

  std::atomic<HRESULT> result{kNotYet};
  std::thread writer([&] {
    BYTE* at = nullptr;
    result = player_.WaitRoom(4, &at);
  });
  EXPECT_EQ(player_.WaitPrepared(), S_OK);  // the writer found the FIFO full
  EXPECT_EQ(player_.State(), kPrepared);
  EXPECT_EQ(result.load(), kNotYet);
  EXPECT_EQ(player_.Deactivate(), S_OK);
  writer.join();
  EXPECT_EQ(result.load(), S_FALSE);

  EXPECT_EQ(player_.AddData(1, 0, VntKindFiller, 4), S_FALSE);
  EXPECT_EQ(player_.EndFrame(1), S_FALSE);
  EXPECT_EQ(player_.BeginWrite(), S_FALSE);
  EXPECT_EQ(player_.NextFrame(), 1);
}

TEST_F(FifoPlayerTest, AudioRoomIsWaitedForUntilDeactivated) {
  Adopt(NewFifo(1 << 20));
  ASSERT_EQ(player_.OpenFifoPlayer(fifo_, 513 * 1024 + 1000, 1000, 512 * 1024, kFifoRealTime, 0x1137), S_OK);
  Ref<IVntFifoAudio> audio;
  ASSERT_EQ(fifo_.As(IID_IVntFifoAudio, audio), S_OK);
  EXPECT_EQ(player_.WaitAudioRoom(audio, 4), S_FALSE);  // not active
  ASSERT_EQ(player_.Prepare(), S_OK);
  ASSERT_EQ(player_.WaitAudioRoom(audio, 4096), S_OK);
  std::vector<BYTE> samples(4096);
  ASSERT_EQ(audio->Write(4096, samples.data()), S_OK);  // the audio part is full

  std::atomic<HRESULT> result{kNotYet};
  std::thread writer([&] { result = player_.WaitAudioRoom(audio, 4); });
  EXPECT_EQ(player_.WaitPrepared(), S_OK);  // a full audio part counts as prepared too
  EXPECT_EQ(result.load(), kNotYet);
  player_.Deactivate();
  writer.join();
  EXPECT_EQ(result.load(), S_FALSE);
}

TEST_F(FifoPlayerTest, AFailedWriteIsTheErrorPreparingEndsWith) {
  ASSERT_NO_FATAL_FAILURE(Open(1 << 20));
  ASSERT_EQ(player_.Prepare(), S_OK);
  EXPECT_EQ(player_.EndFrame(7), S_OK);
  EXPECT_EQ(player_.NextFrame(), 8);
  EXPECT_EQ(player_.AddData(8, 2, VntKindFiller, 0), E_INVALIDARG);  // no such field
  EXPECT_EQ(player_.State(), kStopOnError);
  player_.SignalPrepared();
  EXPECT_EQ(player_.WaitPrepared(), E_INVALIDARG);
}

// A failure found under the data lock is recorded after it is released: a
// client thread taking control then data never meets a writer holding them
// the other way round.
TEST_F(FifoPlayerTest, FailingWritesBesideStateRequestsNeverDeadlock) {
  ASSERT_NO_FATAL_FAILURE(Open(1 << 20));
  ASSERT_EQ(player_.Prepare(), S_OK);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      player_.AddData(0, 0, 99, 0);
      ASSERT_EQ(player_.BeginWrite(), S_OK);
      player_.EndWrite();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    player_.MarkStopped();
    player_.Play();
    player_.SyncState();
  }
  writer.join();
  player_.Fail(E_FAIL);
  EXPECT_EQ(player_.State(), kStopOnError);
}

}  // namespace
}  // namespace vnt::timeline
