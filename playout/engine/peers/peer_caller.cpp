#include "playout/engine/peers/peer_caller.h"

#include <algorithm>
#include <utility>

namespace {
thread_local bool t_notItsPeers = false;  // the run under way said NotItsPeersCalls
}  // namespace

void PeerCaller::NotItsPeersCalls() { t_notItsPeers = true; }

PeerCaller::PeerCaller(Words words) : words_(std::move(words)) {
  thread_ = std::thread([this] { Run(); });
}

PeerCaller::~PeerCaller() { Stop(Clock::now()); }

void PeerCaller::Run() {
  // Abandon ends the call this thread waits in.
  const vantor::ipc::CallCancel::Watch watch(cancel_);
  std::unique_lock lk(lock_);
  for (;;) {
    changed_.wait(lk, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    running_ = std::move(next.call);
    running_->made = true;
    lk.unlock();
    const vantor::ipc::CallCounts before = vantor::ipc::ThisThreadsCalls();
    t_notItsPeers = false;
    std::string answer = next.run();
    const vantor::ipc::CallCounts after = vantor::ipc::ThisThreadsCalls();
    lk.lock();
    running_->answer = std::move(answer);
    running_->end = after.cancelled > before.cancelled     ? Call::End::kAbandoned
                    : t_notItsPeers                          ? Call::End::kAnswered
                    : after.timedOut > before.timedOut       ? Call::End::kTimedOut
                    : after.unanswered > before.unanswered   ? Call::End::kNoAnswer
                                                             : Call::End::kAnswered;
    if (abandoning_) {
      cancel_.Rearm();  // the calls after it are made as ever
      abandoning_ = false;
    }
    if (running_->end != Call::End::kAnswered) ++unanswered_;
    if (running_->end == Call::End::kAbandoned)
      abandoned_.push_back(*running_);  // the stop says it
    else if (lateSaid_ == running_->number)
      reports_.push_back(words_(Say::kAnsweredLate, *running_,
                                std::chrono::duration<double>(Clock::now() - running_->asked).count()));
    running_.reset();
    changed_.notify_all();
  }
}

bool PeerCaller::Done(std::uint64_t number) const {
  if (running_ && running_->number <= number) return false;
  return queue_.empty() || queue_.front().call.number > number;
}

const PeerCaller::Call* PeerCaller::Waiting() const {
  if (running_) return &*running_;
  return queue_.empty() ? nullptr : &queue_.front().call;
}

std::uint64_t PeerCaller::Queue(std::string what, std::function<std::string()> run, std::int64_t peer) {
  std::uint64_t number = 0;
  {
    std::lock_guard lk(lock_);
    if (stopped_) return 0;
    number = ++queued_;
    Queued q;
    q.call.number = number;
    q.call.peer = peer;
    q.call.what = std::move(what);
    q.call.asked = Clock::now();
    q.run = std::move(run);
    queue_.push_back(std::move(q));
  }
  changed_.notify_all();
  return number;
}

bool PeerCaller::Await(std::uint64_t number) {
  std::unique_lock lk(lock_);
  auto done = [&] { return Done(number); };
  if (waitMs_ < 0) changed_.wait(lk, done);
  else changed_.wait_until(lk, deadline_, done);
  if (done()) return true;
  // The tick goes on without the answer; said once a call.
  const Call& late = *Waiting();
  behind_ = words_(Say::kBehind, late, 0);
  if (lateSaid_ < late.number) {
    lateSaid_ = late.number;
    reports_.push_back(words_(Say::kNotInTime, late, 0));
  }
  return false;
}

bool PeerCaller::AwaitQueued() {
  std::uint64_t last = 0;
  {
    std::lock_guard lk(lock_);
    last = queued_;
  }
  return Await(last);
}

bool PeerCaller::Drain(int ms) {
  std::unique_lock lk(lock_);
  auto idle = [this] { return !running_ && queue_.empty(); };
  if (ms < 0) changed_.wait(lk, idle);
  else changed_.wait_for(lk, std::chrono::milliseconds(ms), idle);
  return idle();
}

std::vector<PeerCaller::Call> PeerCaller::Drop() {
  std::vector<Call> dropped;
  {
    std::lock_guard lk(lock_);
    for (Queued& q : queue_) dropped.push_back(std::move(q.call));
    queue_.clear();
  }
  changed_.notify_all();
  return dropped;
}

void PeerCaller::Abandon() {
  std::lock_guard lk(lock_);
  if (!running_ || abandoning_) return;
  abandoning_ = true;
  cancel_.Cancel();
}

std::vector<PeerCaller::Call> PeerCaller::Stop(Clock::time_point by) {
  std::vector<Call> given;
  {
    std::unique_lock lk(lock_);
    if (stopped_ && !thread_.joinable()) return given;
    stopped_ = true;
    changed_.wait_until(lk, by, [this] { return !running_ && queue_.empty(); });
    for (Queued& q : queue_) given.push_back(std::move(q.call));
    queue_.clear();
    stop_ = true;
    if (running_ && !abandoning_) {
      abandoning_ = true;
      cancel_.Cancel();
    }
  }
  changed_.notify_all();
  thread_.join();
  std::lock_guard lk(lock_);
  given.insert(given.end(), abandoned_.begin(), abandoned_.end());
  abandoned_.clear();
  std::sort(given.begin(), given.end(), [](const Call& a, const Call& b) { return a.number < b.number; });
  return given;
}

std::uint64_t PeerCaller::UnansweredCalls() {
  std::lock_guard lk(lock_);
  return unanswered_;
}

void PeerCaller::SetWait(int ms) {
  std::lock_guard lk(lock_);
  waitMs_ = ms;
}

void PeerCaller::BeginTick() {
  std::lock_guard lk(lock_);
  const auto now = Clock::now();
  deadline_ = now + std::chrono::milliseconds(std::max(0, waitMs_));
  behind_.clear();
  // A call no tick waits for (a shout) is late as one waited for would be.
  if (waitMs_ < 0) return;
  const Call* call = Waiting();
  if (call && lateSaid_ < call->number && now - call->asked > std::chrono::milliseconds(waitMs_)) {
    lateSaid_ = call->number;
    reports_.push_back(words_(Say::kNotInTime, *call, 0));
  }
}

std::string PeerCaller::Behind() {
  std::lock_guard lk(lock_);
  return behind_;
}

std::vector<std::string> PeerCaller::TakeReports() {
  std::lock_guard lk(lock_);
  return std::exchange(reports_, {});
}
