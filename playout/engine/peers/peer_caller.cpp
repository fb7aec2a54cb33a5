#include "playout/engine/peers/peer_caller.h"

#include <algorithm>
#include <utility>

namespace {

thread_local bool t_notItsPeers = false;  // the run under way said NotItsPeersCalls

double Seconds(PeerCaller::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Answers kept for a Held that comes once they are in.
constexpr std::size_t kRecentAnswers = 16;

}  // namespace

void PeerCaller::NotItsPeersCalls() { t_notItsPeers = true; }

PeerCaller::PeerCaller(Words words, Now now) : words_(std::move(words)), now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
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
    running_->started = now_();
    lk.unlock();
    const vantor::ipc::CallCounts before = vantor::ipc::ThisThreadsCalls();
    t_notItsPeers = false;
    const Answer answer = next.run();
    const vantor::ipc::CallCounts after = vantor::ipc::ThisThreadsCalls();
    lk.lock();
    running_->end = after.cancelled > before.cancelled     ? Call::End::kAbandoned
                    : t_notItsPeers                          ? Call::End::kAnswered
                    : after.timedOut > before.timedOut       ? Call::End::kTimedOut
                    : after.unanswered > before.unanswered   ? Call::End::kNoAnswer
                                                             : Call::End::kAnswered;
    if (abandoning_) {
      cancel_.Rearm();  // the calls after it are made as ever
      abandoning_ = false;
    }
    if (running_->end == Call::End::kAbandoned) {
      running_->answer = answer.text;
      abandoned_.push_back(*running_);  // the stop says it
    } else {
      Answered(*running_, answer, now_());
    }
    if (running_->end != Call::End::kAnswered) ++unanswered_;
    if (read_ == running_->number) read_ = 0;
    running_.reset();
    changed_.notify_all();
  }
}

void PeerCaller::Report(PeerCaller::Say say, const Call& call, double seconds, std::uint64_t count) {
  std::string text = words_(say, call, seconds, count);
  if (!text.empty()) reports_.push_back(std::move(text));
}

void PeerCaller::MarkLate(Call& call, Clock::time_point now) {
  // Asked before the first tick, it held none (the channel was starting).
  if (call.late || !ticking_ || call.asked < firstTick_) return;
  call.late = true;
  Peer& peer = peers_[call.peer];
  peer.lastLate = now;
  peer.inTimeSince = false;
  if (peer.late) return;
  peer.late = true;
  peer.lateAnswers = 0;
  peer.slowest = 0;
  Report(Say::kNotInTime, call, 0);
}

void PeerCaller::MarkUnanswered(Call& call) {
  if (call.unanswered) return;
  call.unanswered = true;
  Peer& peer = peers_[call.peer];
  if (peer.unanswered) return;  // said once, while it answers nothing
  peer.unanswered = call;
  Report(Say::kUnanswered, call, call.seconds);
}

bool PeerCaller::LateOut(std::int64_t peer) const {
  if (running_ && running_->peer == peer && running_->late) return true;
  return std::any_of(queue_.begin(), queue_.end(),
                     [peer](const Queued& q) { return q.call.peer == peer && q.call.late; });
}

void PeerCaller::Settle(std::int64_t id, Peer& peer, Clock::time_point now) {
  if (!peer.late || !peer.inTimeSince || now - peer.lastLate < std::chrono::milliseconds(kSettleMs) || LateOut(id))
    return;
  peer.late = false;
  Call call;
  call.peer = id;
  Report(Say::kInTimeAgain, call, peer.slowest, peer.lateAnswers);
}

void PeerCaller::Answered(Call& call, const Answer& answer, Clock::time_point now) {
  call.answer = answer.text;
  call.changed = answer.changed;
  call.ended = true;
  call.seconds = Seconds(now - call.asked);
  Peer& peer = peers_[call.peer];
  // Whether the program answers at all.
  if (answer.asked && (call.end != Call::End::kAnswered || !answer.heard)) {
    if (call.end == Call::End::kAnswered) call.end = Call::End::kNoAnswer;
    MarkUnanswered(call);
  } else if (answer.asked && peer.unanswered) {
    peer.unanswered.reset();
    Report(Say::kAnswersAgain, call, Seconds(now - call.started));
  }
  // Its answer is said when it held a take or a frame.
  if (call.held && !call.said && !call.unanswered) {
    call.said = true;
    Report(Say::kAnsweredLate, call, call.seconds);
  }
  recent_.push_back(call);
  if (recent_.size() > kRecentAnswers) recent_.pop_front();
  // Whether it answers in time.
  if (!call.late) {
    if (peer.late) {
      peer.inTimeSince = true;
      Settle(call.peer, peer, now);
    }
    return;
  }
  ++peer.lateAnswers;
  peer.slowest = std::max(peer.slowest, call.seconds);
  peer.lastLate = now;
  peer.inTimeSince = false;
}

bool PeerCaller::Done(std::uint64_t number, bool before) const {
  auto out = [&](const Call& call) { return before ? call.number <= number : call.number == number; };
  if (running_ && out(*running_)) return false;
  return std::none_of(queue_.begin(), queue_.end(), [&](const Queued& q) { return out(q.call); });
}

PeerCaller::Call* PeerCaller::Waiting() {
  if (running_) return &*running_;
  return queue_.empty() ? nullptr : &queue_.front().call;
}

std::uint64_t PeerCaller::Queue(Kind kind, std::string what, std::function<Answer()> run, std::int64_t peer) {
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
    auto at = queue_.end();
    if (kind == Kind::kChange)
      at = std::find_if(queue_.begin(), queue_.end(), [](const Queued& w) { return w.call.kind == Kind::kRead; });
    queue_.insert(at, std::move(q));
    if (kind == Kind::kRead) read_ = number;
  }
  changed_.notify_all();
  return number;
}

std::uint64_t PeerCaller::Queue(std::string what, std::function<std::string()> run, std::int64_t peer) {
  return Queue(
      Kind::kOther, std::move(what),
      [run = std::move(run)] {
        Answer answer;
        answer.text = run();
        return answer;
      },
      peer);
}

bool PeerCaller::AwaitDone(std::unique_lock<std::mutex>& lk, const std::function<bool()>& done,
                           std::uint64_t awaited) {
  if (waitMs_ < 0) {
    changed_.wait(lk, done);
  } else {
    // The tick's deadline on the caller's clock, waited for on the steady
    // one; before the first tick, the wait from now.
    if (!ticking_) deadline_ = now_() + std::chrono::milliseconds(waitMs_);
    const auto left = deadline_ - now_();
    if (left > Clock::duration::zero()) changed_.wait_until(lk, Clock::now() + left, done);
  }
  if (done()) return true;
  // The tick goes on without the answer (which is late once a tick finds it
  // still out a frame's time after it was asked).
  const Call& behind = *Waiting();
  behind_ = words_(Say::kBehind, behind, 0, 0);
  behindCall_ = behind.number;
  awaited_.push_back(awaited != 0 ? awaited : behind.number);
  return false;
}

bool PeerCaller::Await(std::uint64_t number) {
  std::unique_lock lk(lock_);
  return AwaitDone(lk, [&] { return Done(number); }, number);
}

bool PeerCaller::AwaitQueued() {
  std::unique_lock lk(lock_);
  const std::uint64_t last = queued_;
  return AwaitDone(lk, [&] { return Done(last, true); }, 0);
}

bool PeerCaller::CostFrame(std::uint64_t number) const {
  if (!Done(number)) return true;
  for (const Call& call : recent_)
    if (call.number == number) return call.changed;
  return false;
}

bool PeerCaller::IsOut(std::uint64_t number) {
  std::lock_guard lk(lock_);
  return !Done(number);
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
    for (Queued& q : queue_) {
      if (q.call.number == read_) read_ = 0;
      dropped.push_back(std::move(q.call));
    }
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
  const auto now = now_();
  if (!ticking_) firstTick_ = now;
  ticking_ = true;
  deadline_ = now + std::chrono::milliseconds(std::max(0, waitMs_));
  // What the tick before went on without cost it its frame when it is out
  // still, or when its answer told something the tick would have used.
  lost_.clear();
  lostCall_ = 0;
  if (std::any_of(awaited_.begin(), awaited_.end(), [this](std::uint64_t n) { return CostFrame(n); })) {
    lost_ = behind_;
    lostCall_ = behindCall_;
  }
  awaited_.clear();
  behind_.clear();
  behindCall_ = 0;
  if (waitMs_ < 0) return;
  // A call still out a frame's time after it was asked (and past the wait)
  // is late, whether a tick waited for it or not (a shout): its answer
  // misses the next frame.
  const auto late = std::chrono::milliseconds(std::max(waitMs_, kLateMs));
  if (Call* call = Waiting(); call && now - call->asked > late) MarkLate(*call, now);
  for (auto& [id, peer] : peers_) Settle(id, peer, now);
}

std::string PeerCaller::Behind() {
  std::lock_guard lk(lock_);
  return behind_;
}

std::string PeerCaller::Lost() {
  std::lock_guard lk(lock_);
  return lost_;
}

void PeerCaller::Held() {
  std::lock_guard lk(lock_);
  MarkHeld(behindCall_);
}

void PeerCaller::LostHeld() {
  std::lock_guard lk(lock_);
  MarkHeld(lostCall_);
}

void PeerCaller::MarkHeld(std::uint64_t number) {
  if (number == 0) return;
  if (running_ && running_->number == number) {
    running_->held = true;
    return;
  }
  for (Queued& q : queue_)
    if (q.call.number == number) {
      q.call.held = true;
      return;
    }
  // Answered since the tick went on without it: said now.
  for (Call& call : recent_)
    if (call.number == number && !call.said && !call.unanswered) {
      call.said = true;
      Report(Say::kAnsweredLate, call, call.seconds);
    }
}

std::optional<PeerCaller::Call> PeerCaller::Unanswered(std::int64_t peer) {
  std::lock_guard lk(lock_);
  const auto it = peers_.find(peer);
  if (it == peers_.end()) return std::nullopt;
  return it->second.unanswered;
}

std::vector<std::string> PeerCaller::TakeReports() {
  std::lock_guard lk(lock_);
  return std::exchange(reports_, {});
}
