/*
 * Runs queued calls one by one on a worker thread while other threads queue, wait, look and
 * cancel. A call goes from queue_ to running_ to ended_ under lock_, but its run is made with the
 * lock free. The worker and the waiters share changed_, so a wait tests its own condition again at
 * every wake. Stop closes the queue first, lets it drain until its time, then ends the thread and
 * joins it.
 */
#include "playout/engine/peers/peer_caller.h"

#include <algorithm>
#include <utility>

PeerCaller::PeerCaller(Now now) : now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
  thread_ = std::thread([this] { Thread(); });
}

PeerCaller::~PeerCaller() { Stop(now_()); }

void PeerCaller::Thread() {
  std::unique_lock lk(lock_);
  for (;;) {
    changed_.wait(lk, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    running_ = std::move(next.call);
    running_->made = true;
    running_->started = now_();
    auto cancel = std::make_shared<vantor::ipc::CallCancel>();
    cancel_ = cancel;
    const int timeoutMs = running_->timeoutMs;
    // The run goes without the lock: Asking and Answered take lock_ themselves and would otherwise
    // block on their own thread.
    lk.unlock();
    // A negative time-out gives a deadline of now, not one in the past. Asking and Answered write
    // to running_, which stays filled until the run has returned, so a run must not keep them for
    // later.
    Context context{timeoutMs, cancel.get(),
                    vantor::ipc::Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs)),
                    [this](std::string what) {
                      std::lock_guard named(lock_);
                      running_->what = std::move(what);
                    },
                    [this] {
                      {
                        std::lock_guard answered(lock_);
                        running_->answered = true;
                      }
                      changed_.notify_all();
                    }};
    Result result = next.run(context);
    next.run = nullptr;  // what it holds goes before the call is said to have ended
    lk.lock();
    running_->result = std::move(result);
    running_->ended = now_();
    // Cleared in the same locked step that ends the call, so a read asked from here on gets a call
    // of its own.
    if (read_ == running_->number) read_ = 0;
    ended_.push_back(std::move(*running_));
    running_.reset();
    cancel_.reset();
    changed_.notify_all();
  }
}

bool PeerCaller::Out(std::uint64_t number, bool orBefore) const {
  auto out = [&](const Call& call) { return orBefore ? call.number <= number : call.number == number; };
  if (running_ && out(*running_)) return true;
  return std::any_of(queue_.begin(), queue_.end(), [&](const Queued& q) { return out(q.call); });
}

bool PeerCaller::WaitFor(std::unique_lock<std::mutex>& lk, std::optional<Clock::time_point> until,
                         std::optional<Clock::duration> atMost, const std::function<bool()>& done) {
  if (!until && !atMost) {
    changed_.wait(lk, done);
    return true;
  }
  // The deadline is on the caller's clock, which a test may hold: it is
  // looked at again at least every 20 ms of the steady clock.
  const auto steadyEnd = atMost ? std::optional(Clock::now() + *atMost) : std::nullopt;
  for (;;) {
    // Looked at before the time left, so a call that has ended counts even when the deadline is
    // past. With 5 ms left of either bound the sleep is 5 ms, not 20.
    if (done()) return true;
    auto left = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(20));
    if (until) left = std::min(left, *until - now_());
    if (steadyEnd) left = std::min(left, *steadyEnd - Clock::now());
    if (left <= Clock::duration::zero()) return false;
    changed_.wait_for(lk, left);
  }
}

std::uint64_t PeerCaller::Queue(Kind kind, std::string what, Run run, std::int64_t peer, int timeoutMs) {
  std::uint64_t number = 0;
  {
    std::lock_guard lk(lock_);
    if (stopped_) return 0;
    if (kind == Kind::kRead && read_ != 0) return read_;
    number = ++queued_;
    Queued q;
    q.call.number = number;
    q.call.peer = peer;
    q.call.what = std::move(what);
    q.call.kind = kind;
    q.call.asked = now_();
    q.run = std::move(run);
    q.call.timeoutMs = timeoutMs;
    // A change goes before the first queued read: 1 other, 2 read, 3 other becomes 1, 4, 2, 3, and
    // a next change 5 lands after 4. With no read in the queue it goes last.
    auto at = queue_.end();
    if (kind == Kind::kChange)
      at = std::find_if(queue_.begin(), queue_.end(), [](const Queued& w) { return w.call.kind == Kind::kRead; });
    queue_.insert(at, std::move(q));
    if (kind == Kind::kRead) read_ = number;
  }
  changed_.notify_all();
  return number;
}

bool PeerCaller::Await(std::uint64_t number, std::optional<Clock::time_point> until,
                       std::optional<Clock::duration> atMost) {
  // A number that is not out counts as ended, so 0 and a dropped call return true at once.
  std::unique_lock lk(lock_);
  return WaitFor(lk, until, atMost,
                 [&] { return !Out(number, false) || (running_ && running_->number == number && running_->answered); });
}

bool PeerCaller::AwaitQueued(std::optional<Clock::time_point> until, std::optional<Clock::duration> atMost) {
  std::unique_lock lk(lock_);
  // Fixed before the wait: a call queued meanwhile has a higher number and is not itself waited
  // for.
  const std::uint64_t last = queued_;
  return WaitFor(lk, until, atMost, [&] { return !Out(last, true); });
}

bool PeerCaller::IsOut(std::uint64_t number) {
  std::lock_guard lk(lock_);
  return Out(number, false);
}

std::optional<PeerCaller::Call> PeerCaller::Waiting() {
  std::lock_guard lk(lock_);
  if (running_) return running_;
  if (!queue_.empty()) return queue_.front().call;
  return std::nullopt;
}

std::optional<PeerCaller::Call> PeerCaller::Find(std::uint64_t number) {
  std::lock_guard lk(lock_);
  if (running_ && running_->number == number) return running_;
  for (const Queued& q : queue_)
    if (q.call.number == number) return q.call;
  return std::nullopt;
}

std::optional<PeerCaller::Call> PeerCaller::Last() {
  std::lock_guard lk(lock_);
  if (!queue_.empty()) return queue_.back().call;
  return running_;
}

std::vector<PeerCaller::Call> PeerCaller::TakeEnded() {
  std::lock_guard lk(lock_);
  return std::exchange(ended_, {});
}

std::vector<PeerCaller::Call> PeerCaller::Drop() {
  std::vector<Call> dropped;
  {
    std::lock_guard lk(lock_);
    for (Queued& q : queue_) {
      // Without this, later reads would be given the number of a dropped one that is not going to
      // run.
      if (q.call.number == read_) read_ = 0;
      dropped.push_back(std::move(q.call));
    }
    queue_.clear();
  }
  changed_.notify_all();
  return dropped;
}

void PeerCaller::Cancel() {
  std::lock_guard lk(lock_);
  if (cancel_) cancel_->Cancel();
}

std::vector<PeerCaller::Call> PeerCaller::Stop(Clock::time_point by) {
  std::vector<Call> dropped;
  {
    std::unique_lock lk(lock_);
    if (stopped_ && !thread_.joinable()) return dropped;
    // Set before the wait, which lets go of the lock: otherwise new calls could be queued while
    // the line drains.
    stopped_ = true;
    WaitFor(lk, by, std::nullopt, [this] { return !running_ && queue_.empty(); });
    for (Queued& q : queue_) dropped.push_back(std::move(q.call));
    queue_.clear();
    read_ = 0;
    stop_ = true;
    if (cancel_) cancel_->Cancel();  // its run's calls end at once
  }
  changed_.notify_all();
  // Joined with the lock free, as the thread needs it to put its last call in ended_.
  thread_.join();
  return dropped;
}
