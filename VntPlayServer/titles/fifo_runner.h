// What the title mover and the slide show share: one title FIFO driven by a
// worker thread in runs. The owner's thread asks for states (stop, prepare,
// prepare and wait, pause, play); a prepare starts a run that fills the FIFO
// from the owner's queue until the run is stopped.
#pragma once

#include <atomic>
#include <thread>

#include "VntBoardSrv.h"
#include "VntPlayServer/timeline/fifo_player.h"
#include "platform/com/com_ptr.h"

namespace vnt::titles {

using vantor::com::ComPtr;

// The accepted kinds a title FIFO's player is opened with (our own bit: no
// data source of a timeline carries it).
inline constexpr LONG VntPlayTitle = 0x2000;

// The FIFO player of a title FIFO, with its title memory and window and the
// resource owner the window is shown for.
class MoverFifoPlayer {
 public:
  ~MoverFifoPlayer() { Close(); }
  HRESULT Open(IVntFifo* fifo, LONG size);  // owner, region interface, player (real time)
  void Close();
  // Shown for pause and play, hidden otherwise; a poll shows or hides on a change.
  HRESULT ShowRegion(LONG x0, LONG y0, LONG dx, LONG dy);
  void HideRegion();
  void Poll(LONG x0, LONG y0, LONG dx, LONG dy);
  // 4 play, 3 pause, 2 prepared at a board time (FIFO codes 2, 1, 3).
  HRESULT SetStateAtBoardTime(LONG state, double boardTime, LONG x0, LONG y0, LONG dx, LONG dy);

  timeline::FifoPlayer player;
  ComPtr<IVntFifo> fifo;
  ComPtr<IVntFifoRegion> region;
  ComPtr<IVntResourceCallBack> owner;

 private:
  LONG polled_ = timeline::kStopped;
};

class FifoRunner {
 public:
  FifoRunner(const FifoRunner&) = delete;
  FifoRunner& operator=(const FifoRunner&) = delete;

  // 0 stop, 1 prepare, 2 prepare and wait, 3 pause, 4 play.
  HRESULT SetState(LONG state);
  HRESULT SetStateAtBoardTime(LONG state, double boardTime);
  LONG GetState();  // after a poll
  void Region(LONG* x0, LONG* y0, LONG* dx, LONG* dy) const;
  // True until the worker has started, and again once it is being ended.
  bool Finished() const { return finished_.load(); }

 protected:
  FifoRunner(LONG x0, LONG y0, LONG dx, LONG dy) : x0_(x0), y0_(y0), dx_(dx), dy_(dy) {}
  FifoRunner() = default;
  virtual ~FifoRunner();

  HRESULT StartWorker(int priority);
  // Stops, ends and joins the worker and closes the FIFO; the owner calls it
  // first in its destructor, as the worker runs the owner's Run.
  void Shutdown();

  // One run: fill the FIFO until Stopping(); its result fails the player when negative.
  virtual HRESULT Run() = 0;
  virtual bool QueueEmpty() = 0;
  bool Stopping() const { return stop_.load(); }
  void NotifyQueued();
  void WaitQueued(DWORD milliseconds);

  LONG x0_ = 0, y0_ = 0, dx_ = 0, dy_ = 0;  // the region on the output
  MoverFifoPlayer fifo_;

 private:
  void Worker(int priority);

  HANDLE start_ = nullptr, queued_ = nullptr, runFinished_ = nullptr, threadFinished_ = nullptr;
  std::atomic<bool> stop_{true}, finished_{true};
  std::thread thread_;
};

}  // namespace vnt::titles
