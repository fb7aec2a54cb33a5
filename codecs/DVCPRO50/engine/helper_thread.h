// The second thread of the DV frame engines: handed a frame, it runs the
// engine's job (taking segments from the engine's shared hand-out) at the
// priority of the thread that handed it over, then signals done. Compression,
// decompression and the play server's decoder all use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/win/types.h"

namespace kvdv {

// Processors of the machine, or the number the caller forces (1 or 2).
bool WantSecondThread(int threads);

class HelperThread {
 public:
  HelperThread() = default;
  ~HelperThread() { Stop(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // False, with no thread, when the events or the thread cannot be had.
  // `faultText` goes to the debugger when the job throws (the frame is then
  // left as the fault left it, and the thread waits for the next one).
  bool Start(std::function<void()> job, const char* faultText = "HelperThread: exception in second thread\n");
  // Lets the thread run the job once; Finish waits until it has.
  void Hand();
  void Finish();
  // Ends and joins the thread.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  // The thread's entry: its loop, then exit code 12.
  static DWORD ThreadProc(HelperThread* self, HANDLE startEvent, HANDLE doneEvent);
  // Runs the job each time it is started until it is told to stop. Holds the
  // events itself: once it has signalled done, the owner may be gone at any
  // moment (a client that exits without closing frees the codec's heap at
  // detach), so nothing of the owner is touched again until a start signal
  // comes, and a wait that does not end by that signal ends the thread.
  void ThreadLoop(HANDLE startEvent, HANDLE doneEvent);

  std::function<void()> job_;
  const char* faultText_ = nullptr;
  std::thread thread_;
  void* startEvent_ = nullptr;
  void* doneEvent_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> priority_{0};
};

}  // namespace kvdv
