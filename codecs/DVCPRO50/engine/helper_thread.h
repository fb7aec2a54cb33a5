// The second thread of the DV frame engines: handed a frame, it runs the
// engine's job (taking segments from the engine's shared hand-out) at the
// priority of the thread that handed it over, then signals done. Compression,
// decompression and the play server's decoder all use it.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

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
  bool Start(std::function<void()> job);
  // Lets the thread run the job once; Finish waits until it has.
  void Hand();
  void Finish();
  // Ends and joins the thread.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Loop();

  std::function<void()> job_;
  std::thread thread_;
  void* startEvent_ = nullptr;
  void* doneEvent_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> priority_{0};
};

}  // namespace kvdv
