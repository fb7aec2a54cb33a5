// The controller in front of one board playback FIFO: the owner's playback
// state, state requests turned into FIFO state changes, room and blocks for
// one writer thread, the first write error, and the state reconciled with
// what the board did to the FIFO by itself. Not a COM object: the timeline
// embeds it.
//
// Two threads use it: the owner's client thread (state requests, queries)
// and one writer thread. The control lock (state, error) is always taken
// before the data lock (every FIFO write); a write failure found under the
// data lock is recorded only after the data lock is released.
#pragma once

#include <atomic>
#include <mutex>

#include "VntBoardSrv.h"
#include "VntFifoProducer.h"
#include "platform/win/types.h"

namespace vnt::timeline {

// VntPlaybackState.
enum PlaybackState : LONG {
  kStopped = 0,
  kPreparing = 1,
  kPrepared = 2,
  kPaused = 3,
  kPlaying = 4,
  kStopOnError = 5,
};

// VntPlayFifoType.
enum FifoType : LONG { kFifoRealTime = 0, kFifoAllImages = 1 };

// Kinds of FIFO data beside pictures and sound: bytes that only pad a frame
// to its declared size or the board's 4 KiB alignment, and the mark ending a frame.
inline constexpr LONG kFillerKind = 5;
inline constexpr LONG kEndOfFrameKind = 4;

class FifoPlayer {
 public:
  FifoPlayer() = default;
  ~FifoPlayer();
  FifoPlayer(const FifoPlayer&) = delete;
  FifoPlayer& operator=(const FifoPlayer&) = delete;

  // S_FALSE: the FIFO has no audio part or refused the audio share.
  HRESULT OpenFifoPlayer(IVntFifo* fifo, LONG fifoSize, LONG audioSize, LONG videoSize, LONG fifoType,
                         LONG acceptedKinds);
  HRESULT Close();
  HRESULT Reset(LONG startFrame, LONG fifoType);

  HRESULT Prepare();
  HRESULT WaitPrepared();
  HRESULT SignalPrepared();
  HRESULT Hold() { return Request(3, kPrepared); }
  HRESULT Pause() { return Request(1, kPaused); }
  HRESULT Play() { return Request(2, kPlaying); }
  HRESULT Deactivate();
  HRESULT MarkStopped();
  HRESULT Fail(HRESULT error);
  HRESULT SyncState();

  HRESULT WaitRoom(LONG size, BYTE** write);
  HRESULT WaitAudioRoom(IVntFifoAudio* audio, LONG size);
  HRESULT AddData(LONG frame, LONG field, LONG kind, LONG size);
  HRESULT EndFrame(LONG frame);
  HRESULT BeginWrite();
  void EndWrite();
  HRESULT CurrentFrame(LONG* frame);
  HRESULT TakeReadTurn(IVntFileReader* reader, LONG* weight);
  void ReturnReadTurn(IVntFileReader* reader, LONG weight);

  // Speed scale (the owner's FrameRateScale): stored here, set on the FIFO by the owner.
  double SpeedScale() const { return speedScale_.load(); }
  void SetSpeedScale(double scale) { speedScale_.store(scale); }

  IVntFifo* Fifo() const { return fifo_; }
  LONG FifoSize() const { return fifoSize_; }
  LONG AudioBufferSize() const { return audioBufferSize_; }
  LONG AcceptedKinds() const { return acceptedKinds_; }
  LONG Type() const { return fifoType_.load(); }
  LONG State() const { return state_.load(); }
  HRESULT Error() const { return error_.load(); }
  bool Active() const { return active_.load(); }
  LONG StartFrame() const { return startFrame_.load(); }
  LONG NextFrame() const { return nextFrame_.load(); }
  // A frame left out (a title standing still): the next frame moves on without blocks.
  void SkipFrame();

  // The writer's side of the emulated board's frame handshake (a board
  // without it ignores these): producing while there is something to write,
  // audio open while a piece's samples are still coming.
  void SetProducing(bool producing);
  void SetAudioOpen(bool open);
  // Whether the board waits for this writer (so a writer waiting for the
  // board to move polls briefly: the board may be running far ahead of real time).
  bool Handshake() const { return producer_ != nullptr; }

 private:
  HRESULT Request(LONG fifoState, LONG newState);
  // Waits for the board to free room (polls on a board without the handshake).
  void WaitForRoom(LONG videoBytes, LONG audioBytes);

  IVntFifo* fifo_ = nullptr;
  IVntFifoProducer* producer_ = nullptr;  // the FIFO's handshake, when its board has one
  LONG fifoSize_ = 0;
  LONG audioBufferSize_ = 0;
  std::atomic<double> speedScale_{1.0};
  LONG acceptedKinds_ = 0;
  std::atomic<LONG> fifoType_{kFifoRealTime};
  std::atomic<bool> active_{false};
  std::atomic<LONG> startFrame_{0}, nextFrame_{0};
  HANDLE event_ = nullptr;
  // Recursive as the writer may hold the data lock (BeginWrite) across calls that take it again.
  std::recursive_mutex dataLock_;
  std::recursive_mutex controlLock_;
  std::atomic<LONG> state_{kStopped};
  std::atomic<HRESULT> error_{S_OK};
};

}  // namespace vnt::timeline
