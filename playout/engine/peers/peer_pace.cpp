#include "playout/engine/peers/peer_pace.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

double Seconds(PeerPace::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Calls kept for a Held that comes once they are in.
constexpr std::size_t kRecentCalls = 16;

}  // namespace

PeerPace::PeerPace(PeerCaller& calls, Words words, PeerCaller::Now now)
    : calls_(calls), words_(std::move(words)), now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
}

void PeerPace::Report(Say say, const Call& call, double seconds, std::uint64_t count) {
  std::string text = words_(say, call, seconds, count);
  if (!text.empty()) reports_.push_back(std::move(text));
}

void PeerPace::Collect() {
  for (const Call& call : calls_.TakeEnded()) Judge(call);
}

void PeerPace::Judge(const Call& call) {
  Marks marks;
  if (const auto it = out_.find(call.number); it != out_.end()) {
    marks = it->second;
    out_.erase(it);
  }
  const PeerCaller::Result& result = call.result;
  const double seconds = Seconds(call.ended - call.asked);
  if (result.outcome != PeerCaller::Outcome::kAnswered) ++unanswered_;
  if (result.outcome == PeerCaller::Outcome::kCancelled) {
    // A program already said not to answer is not said again for a call the stop gave up.
    if (const auto it = peers_.find(call.peer); it == peers_.end() || !it->second.unanswered)
      Report(Say::kStopped, call, seconds);
    return;
  }
  Judged judged{call};
  Peer& peer = peers_[call.peer];
  // Whether the program answers at all.
  if (result.asked && result.outcome != PeerCaller::Outcome::kAnswered) {
    judged.unanswered = true;
    if (!peer.unanswered) {  // said once, while it answers nothing
      peer.unanswered = call;
      Report(Say::kUnanswered, call, seconds);
    }
  } else if (result.asked && peer.unanswered) {
    peer.unanswered.reset();
    Report(Say::kAnswersAgain, call, Seconds(call.ended - call.started));
  }
  // Its answer is said when it held a take, named as it was then.
  if (marks.held && !judged.unanswered) {
    judged.said = true;
    Call held = call;
    held.what = marks.heldAs;
    Report(Say::kAnsweredLate, held, seconds);
  }
  recent_.push_back(std::move(judged));
  if (recent_.size() > kRecentCalls) recent_.pop_front();
  // Whether it answers in time.
  if (!marks.late) {
    if (peer.late) {
      peer.inTimeSince = true;
      Settle(call.peer, peer, call.ended);
    }
    return;
  }
  ++peer.lateAnswers;
  peer.slowest = std::max(peer.slowest, seconds);
  peer.lastLate = call.ended;
  peer.inTimeSince = false;
}

void PeerPace::MarkLate(const Call& call, Clock::time_point now) {
  // Asked before the first tick, it held none (the channel was starting).
  Marks& marks = out_[call.number];
  marks.peer = call.peer;
  if (marks.late || !ticking_ || call.asked < firstTick_) return;
  marks.late = true;
  Peer& peer = peers_[call.peer];
  peer.lastLate = now;
  peer.inTimeSince = false;
  if (peer.late) return;
  peer.late = true;
  peer.lateAnswers = 0;
  peer.slowest = 0;
  Report(Say::kNotInTime, call, 0);
}

bool PeerPace::LateOut(std::int64_t peer) const {
  return std::any_of(out_.begin(), out_.end(),
                     [peer](const auto& entry) { return entry.second.peer == peer && entry.second.late; });
}

void PeerPace::Settle(std::int64_t id, Peer& peer, Clock::time_point now) {
  if (!peer.late || !peer.inTimeSince || now - peer.lastLate < std::chrono::milliseconds(kSettleMs) || LateOut(id))
    return;
  peer.late = false;
  Call call;
  call.peer = id;
  Report(Say::kInTimeAgain, call, peer.slowest, peer.lateAnswers);
}

std::optional<PeerPace::Clock::time_point> PeerPace::Until() {
  if (waitMs_ < 0) return std::nullopt;
  // Before the first tick, the wait from now.
  return ticking_ ? deadline_ : now_() + std::chrono::milliseconds(waitMs_);
}

bool PeerPace::Await(std::uint64_t number) { return Awaited(number, false); }

bool PeerPace::AwaitQueued() { return Awaited(0, true); }

bool PeerPace::HeldBySilence() {
  Collect();
  const std::optional<Call> out = calls_.Waiting();
  if (!out) return false;
  const auto it = peers_.find(out->peer);
  return it != peers_.end() && it->second.unanswered.has_value();
}

bool PeerPace::Awaited(std::uint64_t number, bool queued) {
  // Looked at again every so often of the machine's clock: a peer found
  // silent meanwhile, or the end asked, ends the wait.
  constexpr auto kLook = std::chrono::milliseconds(20);
  std::optional<Clock::time_point> until = Until();
  // Without a tick's wait, never past the call's deadline from when it was
  // asked (a call queued behind another does not wait out both).
  if (!until)
    if (const std::optional<Call> call = queued ? calls_.Last() : calls_.Find(number))
      until = call->asked + std::chrono::milliseconds(call->timeoutMs);
  for (;;) {
    if (HeldBySilence() || EndAsked()) break;
    if (queued ? calls_.AwaitQueued(until, kLook) : calls_.Await(number, until, kLook)) return true;
    if (until && now_() >= *until) break;
  }
  // The tick goes on without the answer (which is late once a tick finds it
  // still out a frame's time after it was asked).
  const std::optional<Call> behind = calls_.Waiting();
  if (!behind || (!queued && !calls_.IsOut(number))) return true;  // it ended meanwhile
  behind_ = {words_(Say::kBehind, *behind, 0, 0), behind->number, behind->what};
  return false;
}

void PeerPace::BeginTick() {
  Collect();
  const auto now = now_();
  if (!ticking_) firstTick_ = now;
  ticking_ = true;
  deadline_ = now + std::chrono::milliseconds(std::max(0, waitMs_));
  behind_ = {};
  if (waitMs_ < 0) return;
  // A call still out a frame's time after it was asked (and past the wait)
  // is late, whether a tick waited for it or not (a shout): its answer
  // misses the next frame.
  const auto late = std::chrono::milliseconds(std::max(waitMs_, kLateMs));
  if (const std::optional<Call> out = calls_.Waiting(); out && now - out->asked > late) MarkLate(*out, now);
  for (auto& [id, peer] : peers_) Settle(id, peer, now);
}

void PeerPace::MarkHeld(std::uint64_t number, const std::string& what) {
  if (number == 0) return;
  Collect();
  if (calls_.IsOut(number)) {
    // Said when it ends (marked before it is judged, if it ends meanwhile).
    Marks& marks = out_[number];
    marks.held = true;
    marks.heldAs = what;
    return;
  }
  // Answered since the tick went on without it: said now.
  for (Judged& judged : recent_)
    if (judged.call.number == number && !judged.said && !judged.unanswered) {
      judged.said = true;
      Call held = judged.call;
      held.what = what;
      Report(Say::kAnsweredLate, held, Seconds(judged.call.ended - judged.call.asked));
    }
}

std::optional<PeerPace::Call> PeerPace::Unanswered(std::int64_t peer) {
  Collect();
  const auto it = peers_.find(peer);
  if (it == peers_.end()) return std::nullopt;
  return it->second.unanswered;
}

void PeerPace::Forget(std::int64_t peer) {
  Collect();
  peers_.erase(peer);
}

std::uint64_t PeerPace::UnansweredCalls() {
  Collect();
  return unanswered_;
}

void PeerPace::NotMade(const std::vector<Call>& calls) {
  Collect();  // what the stop cancelled is said first
  for (const Call& call : calls) {
    out_.erase(call.number);
    Report(Say::kNotMade, call, 0);
  }
}

std::vector<std::string> PeerPace::TakeReports() {
  Collect();
  return std::exchange(reports_, {});
}
