// For the tests of the peers' callers: a call that ends once the test lets it
// (or once it is cancelled, as a call to a program does), saying it has
// begun meanwhile and noting its name where asked; and a result that ended so.
#pragma once

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "playout/engine/peers/peer_caller.h"

namespace vantor::testing {

// A call's result that ended so (`asked`: it asked the program itself).
inline PeerCaller::Result EndedSo(PeerCaller::Outcome outcome, bool asked = true) {
  PeerCaller::Result result;
  result.outcome = outcome;
  result.asked = asked;
  return result;
}

// It outlives the caller that makes it.
class HeldCall {
 public:
  PeerCaller::Run Run(std::string name = {}, std::vector<std::string>* made = nullptr, std::mutex* lock = nullptr) {
    return [this, name, made, lock](const PeerCaller::Context& context) {
      if (made) {
        std::lock_guard lk(*lock);
        made->push_back(name);
      }
      begun_.set_value();
      while (answered_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        if (context.Cancelled()) return EndedSo(PeerCaller::Outcome::kCancelled);
      return answered_.get();
    };
  }
  void AwaitBegun() { ASSERT_EQ(begun_.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready); }
  void Answer(PeerCaller::Result result = {}) { answer_.set_value(std::move(result)); }

 private:
  std::promise<void> begun_;
  std::promise<PeerCaller::Result> answer_;
  std::shared_future<PeerCaller::Result> answered_ = answer_.get_future().share();
};

}  // namespace vantor::testing
