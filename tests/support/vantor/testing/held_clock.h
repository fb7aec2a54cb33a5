// A steady clock moved by the test alone, for what takes its clock as a
// function (the peers' callers): a wait on it ends when the test says.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace vantor::testing {

class HeldClock {
 public:
  using Clock = std::chrono::steady_clock;
  std::function<Clock::time_point()> Now() {
    return [this] { return Clock::time_point(Clock::duration(at_.load())); };
  }
  void Advance(std::chrono::milliseconds ms) { at_ += std::chrono::duration_cast<Clock::duration>(ms).count(); }

 private:
  std::atomic<Clock::rep> at_{1'000'000'000};
};

}  // namespace vantor::testing
