#include "playout/engine/peers/title_client.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "framework/app_services.h"
#include "framework/translation.h"

namespace {

struct TitleMessages {
  std::int32_t notFound = -1, error = -1;
  TitleMessages() {
    RegisterMessage(notFound, "notitleserver",
                    "Title Server not found\nThe play-out starts its title server itself while titles are on, and "
                    "it could not: titles do not play. See the log book, then restart the play-out or switch "
                    "titles off in the settings.");
    RegisterMessage(error, "Error", "");
  }
};

const TitleMessages& TitleClientTexts() {
  static const TitleMessages m;
  return m;
}

const char* StateName(std::int32_t state) {
  switch (state) {
    case kTitleIdle: return "idle";
    case kTitleLoading: return "loading";
    case kTitleLoaded: return "loaded";
    case kTitleStarting: return "starting";
    case kTitleRunning: return "running a title";
    case kTitleCued: return "cued";
    case kTitleFailed: return "unable to play its title";
    case kTitleUnknown: return "not known until it answers";
    default: return "unknown";
  }
}

// What the log book calls the search for the server.
constexpr const char* kSearch = "the search for it";

}  // namespace

PlayService::PlayService()
    : calls_([this](PeerCaller::Say say, const PeerCaller::Call& call, double seconds, std::uint64_t count) {
        return Words(say, call, seconds, count);
      }) {
  disabled = true;
}

PlayService::~PlayService() { Disconnect(); }

void PlayService::Disconnect() {
  if (disconnected_) return;
  disconnected_ = true;
  const TVantorMessager* messager = TVantorMessager::Current();
  const int half = (messager ? messager->EndWait() : 0) / 2;
  // What is still queued is not sent any more; the call out has its time,
  // then the goodbye has its own.
  calls_.Drop();
  if (!calls_.Drain(half)) calls_.Abandon();
  if (TitleServer() != 0 && messager) {
    Queue("the goodbye", [this] {
      if (SendWhenReady(kTitleClientGone, {})) return;
      const std::int32_t state = LastState();
      if (state == kTitleLoading || state == kTitleStarting) {
        std::lock_guard lk(lock_);
        goodbyeHeld_ = state;
      }
    });
  }
  const std::vector<PeerCaller::Call> left = calls_.Stop(PeerCaller::Clock::now() + std::chrono::milliseconds(half));
  const auto now = PeerCaller::Clock::now();
  for (const PeerCaller::Call& call : left) {
    if (!call.made) continue;  // never asked
    char after[64];
    std::snprintf(after, sizeof after, "%.2f s", std::chrono::duration<double>(now - call.asked).count());
    endLines_.push_back("The title server has not answered " + call.what + ": the channel stopped " + after +
                        " after it was asked, without its answer");
  }
  // A server busy loading or starting is not sent commands, the goodbye among them.
  std::lock_guard lk(lock_);
  if (goodbyeHeld_ != 0)
    endLines_.push_back("The goodbye was not sent to the title server: it was busy, its state " +
                        std::to_string(goodbyeHeld_) + " (" + StateName(goodbyeHeld_) + ")");
  ForeChannel::Disconnect();
}

std::string PlayService::Words(PeerCaller::Say say, const PeerCaller::Call& call, double seconds,
                               std::uint64_t count) {
  std::int32_t state = 0;
  bool asked = false, found = false;
  {
    std::lock_guard lk(lock_);
    asked = changesOut_ > 0;
    state = asked ? intended_ : lastState_;
    found = window_ != 0;
  }
  const std::string known = std::to_string(state) + " (" + StateName(state) + ")";
  char after[64];
  std::snprintf(after, sizeof after, "%.2f s", seconds);
  switch (say) {
    case PeerCaller::Say::kBehind: return "the title server's answer to " + call.what;
    case PeerCaller::Say::kNotInTime:
      return "The title server has not answered " + call.what + " in time: the channel goes on " +
             (!asked                      ? "with its last known state, " + known
              : state == kTitleUnknown ? std::string("with its state not known until it answers")
                                       : "with the state it asked for, " + known) +
             ", and says when the server is in time again";
    case PeerCaller::Say::kAnsweredLate:
      // The search asks every program: it ends, finding the server or not.
      if (call.what == kSearch)
        return std::string("The search for the title server ended ") + after + " after it was asked: " +
               (found ? "it found it" : "it found none, and no title plays until one is found");
      return "The title server answered " + call.what + " " + after + " after it was asked: its state is " + known;
    case PeerCaller::Say::kInTimeAgain:
      return "The title server answers in time again: " + std::to_string(count) + " of its answers came late, the " +
             "slowest " + after + " after it was asked";
    case PeerCaller::Say::kUnanswered:
      return "The title server has not answered " + call.what + ": its call " +
             (call.end == PeerCaller::Call::End::kTimedOut ? "timed out " : "ended without an answer ") + after +
             " after it was asked; no title plays until it answers again";
    case PeerCaller::Say::kAnswersAgain:
      return "The title server answers again: it answered " + call.what + " " + after + " after it was sent";
  }
  return {};
}

// ---- the caller's thread ---------------------------------------------------------

PeerCaller::Answer PlayService::FetchState(bool probe) {
  PeerCaller::Answer answer;
  answer.asked = false;
  TVantorMessager* messager = TVantorMessager::Current();
  MessagerWindow window = 0;
  std::int64_t state = 0;
  {
    std::lock_guard lk(lock_);
    window = window_;
    state = lastState_;
  }
  if (window == 0 || !messager) return answer;
  const std::int64_t known = state;
  const int timeout = messager->Timeout();
  state = vantor::ipc::ReadUserData(window, timeout).value_or(state);
  // The running title's state comes from the server itself; so does the
  // state of a server that has not answered, which tells whether it answers again.
  if (state == kTitleRunning || (probe && calls_.Unanswered())) {
    vantor::ipc::Message m;
    m.msg = kTitleServerCommand;
    m.wparam = kTitleState;
    m.lparam = 0;
    m.from = messager->Handle();
    const auto said = vantor::ipc::Send(window, m, timeout);
    answer.asked = true;
    answer.heard = said.has_value();
    if (state == kTitleRunning) state = said.value_or(0);
  }
  // A read finding the state as it was known told the tick nothing.
  answer.changed = state != known;
  std::lock_guard lk(lock_);
  lastState_ = static_cast<std::int32_t>(state);
  return answer;
}

std::optional<std::int64_t> PlayService::SendWhenReady(std::uint32_t command, const std::string& text, bool* sent) {
  if (sent) *sent = false;
  TVantorMessager* messager = TVantorMessager::Current();
  FetchState();
  MessagerWindow window = 0;
  {
    std::lock_guard lk(lock_);
    if (lastState_ == kTitleLoading || lastState_ == kTitleStarting) return std::nullopt;
    window = window_;
  }
  if (window == 0 || !messager) return std::nullopt;
  if (sent) *sent = true;
  return messager->CallTitleServer(window, command, text);
}

PeerCaller::Answer PlayService::Command(std::uint32_t command, const std::string& text) {
  PeerCaller::Answer answer;
  const auto said = SendWhenReady(command, text, &answer.asked);
  answer.heard = said.has_value();
  // The tick that asked goes on with the state asked for; the next reads the server's.
  answer.changed = false;
  FetchState();
  return answer;
}

// ---- the channel's side ----------------------------------------------------------

std::uint64_t PlayService::Queue(std::string what, std::function<void()> run) {
  return calls_.Queue(std::move(what), [run = std::move(run)] {
    run();
    return std::string();
  });
}

bool PlayService::Make(std::string what, std::function<void()> run) {
  return calls_.Await(Queue(std::move(what), std::move(run)));
}

std::uint64_t PlayService::QueueChange(std::string what, std::optional<std::int32_t> intended,
                                       std::function<PeerCaller::Answer()> run) {
  // Counted out from now until its state has been read after it, or until
  // it is dropped unmade (its run then goes with it).
  struct Out {
    PlayService* self = nullptr;
    ~Out() { End(); }
    void End() {
      if (!self) return;
      std::lock_guard lk(self->lock_);
      --self->changesOut_;
      self = nullptr;
    }
  };
  std::shared_ptr<Out> out;
  if (intended) {
    std::lock_guard lk(lock_);
    ++changesOut_;
    intended_ = *intended;
    out = std::make_shared<Out>();
    out->self = this;
  }
  return calls_.Queue(PeerCaller::Kind::kChange, std::move(what), [out, run = std::move(run)] {
    PeerCaller::Answer answer = run();
    if (out) out->End();
    return answer;
  });
}

bool PlayService::Change(std::string what, std::optional<std::int32_t> intended,
                         std::function<PeerCaller::Answer()> run) {
  return calls_.Await(QueueChange(std::move(what), intended, std::move(run)));
}

void PlayService::SetAnswerWait(int ms) { calls_.SetWait(ms); }

void PlayService::BeginTick() { calls_.BeginTick(); }

bool PlayService::IsSearching() {
  std::lock_guard lk(lock_);
  return searching_ && !foundNone_;
}

std::string PlayService::Behind() { return calls_.Behind(); }

std::string PlayService::Lost() { return calls_.Lost(); }

void PlayService::Held() { calls_.LostHeld(); }

std::string PlayService::Unanswered() {
  const auto call = calls_.Unanswered();
  if (!call) return {};
  char after[32];
  std::snprintf(after, sizeof after, "%.2f s", call->seconds);
  return call->what + " (its call " +
         (call->end == PeerCaller::Call::End::kTimedOut ? "timed out " : "ended without an answer ") + after +
         " after it was asked)";
}

std::vector<std::string> PlayService::TakeReports() {
  std::vector<std::string> lines = calls_.TakeReports();
  lines.insert(lines.end(), endLines_.begin(), endLines_.end());
  endLines_.clear();
  return lines;
}

std::int32_t PlayService::LastState() {
  std::lock_guard lk(lock_);
  return changesOut_ > 0 ? intended_ : lastState_;
}

MessagerWindow PlayService::TitleServer() {
  std::lock_guard lk(lock_);
  return window_;
}

bool PlayService::Connect() {
  TVantorMessager* messager = TVantorMessager::Current();
  if (disabled || !messager) return false;
  const MessagerWindow known = TitleServer();
  if (known != 0 && vantor::ipc::EndpointAlive(known)) return true;
  bool search = false;
  {
    std::lock_guard lk(lock_);
    if (window_ == known) window_ = 0;
    if (!searching_) searching_ = search = true;
  }
  if (search) {
    Queue(kSearch, [this, messager] {
      // It asks every program of the machine: one that does not answer is not the title server.
      PeerCaller::NotItsPeersCalls();
      const MessagerWindow found = messager->FindTitleServer(2);
      std::lock_guard lk(lock_);
      window_ = found;
      searching_ = false;
      searched_ = true;
      foundNone_ = found == 0;
    });
  }
  calls_.AwaitQueued();
  bool none = false;
  {
    std::lock_guard lk(lock_);
    none = window_ == 0 && searched_ && (!searching_ || foundNone_);
    if (window_ != 0) return true;
  }
  if (none && !notFoundReported_) {
    notFoundReported_ = true;
    const TitleMessages& msg = TitleClientTexts();
    AppMessageBox(MessageText(msg.notFound), MessageText(msg.error), "!", "");
  }
  return false;
}

std::int32_t PlayService::ReadState() {
  if (!Connect()) return 0;
  // One state read out at a time: the tick asks the one out, if any.
  calls_.Await(calls_.Queue(PeerCaller::Kind::kRead, "the state asked", [this] { return FetchState(true); }));
  return LastState();
}

bool PlayService::IsReady() {
  const std::int32_t s = ReadState();
  return s != kTitleLoading && s != kTitleStarting;
}

std::int64_t PlayService::SendCommand(std::uint32_t command, aStrd text) {
  if (TitleServer() == 0 || !TVantorMessager::Current()) return 0;
  auto answer = std::make_shared<std::optional<std::int64_t>>();
  const std::string words = text.Str();
  if (!Make("command " + std::to_string(command), [this, answer, command, words] {
        *answer = SendWhenReady(command, words);
      }))
    return 0;
  return answer->value_or(0);
}

void PlayService::LoadTitle(aStrd file, bool logoOn) {
  const std::string name = file.Str();
  {
    std::lock_guard lk(lock_);
    ++load_;
    durationKnown_ = durationAsked_ = false;
    failureKnown_ = failureAsked_ = false;
    failure_.clear();
  }
  Change("the load of " + name, kTitleLoading,
         [this, name, logoOn] { return Command(logoOn ? kTitleLoadWithLogo : kTitleLoad, name); });
}

void PlayService::SetText(aStrd text) {
  const std::string words = text.Str();
  Change("the text " + words, std::nullopt, [this, words] { return Command(kTitleSetText, words); });
}

std::int32_t PlayService::GetDuration() {
  if (TitleServer() == 0) return 0;
  std::uint64_t load = 0;
  bool ask = false;
  {
    std::lock_guard lk(lock_);
    if (durationKnown_) return duration_;
    load = load_;
    ask = !durationAsked_;
    durationAsked_ = true;
  }
  auto fetch = [this, load] {
    const auto answer = SendWhenReady(kTitleDuration, {});
    std::lock_guard lk(lock_);
    if (load_ != load) return;  // another title is loaded meanwhile
    duration_ = static_cast<std::int32_t>(answer.value_or(0));
    durationKnown_ = answer.has_value();
    durationAsked_ = durationKnown_;
  };
  if (ask) Queue("the title's length asked", fetch);
  calls_.AwaitQueued();
  std::lock_guard lk(lock_);
  return durationKnown_ ? duration_ : 0;
}

void PlayService::StartTitle() {
  // On air from now until the server says it ended.
  Change("the start", kTitleRunning, [this] { return Command(kTitleStart, {}); });
}

void PlayService::PauseTitle() {
  Change("the pause", kTitleCued, [this] { return Command(kTitlePause, {}); });
}

void PlayService::StopTitle() {
  // A stop still out is the one asked again.
  std::uint64_t out = 0;
  {
    std::lock_guard lk(lock_);
    out = stopCall_;
  }
  if (out != 0 && calls_.IsOut(out)) {
    calls_.Await(out);
    return;
  }
  const std::uint64_t number = QueueChange("the stop", kTitleIdle, [this] { return Command(kTitleStop, {}); });
  {
    std::lock_guard lk(lock_);
    stopCall_ = number;
  }
  calls_.Await(number);
}

bool PlayService::CueTitle() {
  std::int32_t state = 0;
  std::uint64_t load = 0;
  bool cue = false, pending = false;
  {
    std::lock_guard lk(lock_);
    state = changesOut_ > 0 ? intended_ : lastState_;
    load = load_;
    if (state == kTitleCued && durationKnown_) return true;
    pending = cuePending_;
    cue = state == kTitleLoaded && !pending;
    cuePending_ = pending || cue;
  }
  if (cue) {
    // The cue, and once cued the title's length, which the channel takes next.
    Change("the cue", kTitleUnknown, [this, load] {
      PeerCaller::Answer said = Command(kTitleCue, {});
      bool cued = false;
      {
        std::lock_guard lk(lock_);
        cuePending_ = false;
        cued = lastState_ == kTitleCued && load_ == load && !durationKnown_;
        if (cued) durationAsked_ = true;
      }
      if (!cued) return said;
      bool sent = false;
      const auto answer = SendWhenReady(kTitleDuration, {}, &sent);
      if (sent) {
        said.asked = true;
        said.heard = said.heard && answer.has_value();
      }
      std::lock_guard lk(lock_);
      if (load_ != load) return said;
      duration_ = static_cast<std::int32_t>(answer.value_or(0));
      durationKnown_ = answer.has_value();
      durationAsked_ = durationKnown_;
      return said;
    });
    return false;
  }
  if (state != kTitleCued || pending) return false;
  // Cued without its length known yet (the answer came late, or it was cued otherwise).
  GetDuration();
  std::lock_guard lk(lock_);
  return durationKnown_;
}

bool PlayService::IsBusy() { return LastState() == kTitleRunning; }

std::string PlayService::LoadFailure() {
  std::uint64_t load = 0;
  bool ask = false;
  {
    std::lock_guard lk(lock_);
    if ((changesOut_ > 0 ? intended_ : lastState_) != kTitleFailed) return {};
    if (failureKnown_) return failure_;
    load = load_;
    ask = !failureAsked_;
    failureAsked_ = true;
  }
  if (ask) {
    Queue("why it cannot play the title", [this, load] {
      std::string why;
      if (TVantorMessager* messager = TVantorMessager::Current()) {
        messager->TakeTitleServerText();  // nothing left from before
        if (SendWhenReady(kTitleWhyFailed, {}).value_or(0) != 0) why = messager->TakeTitleServerText();
      }
      std::lock_guard lk(lock_);
      if (load_ != load) return;
      failure_ = why.empty() ? "the title server cannot play it" : why;
      failureKnown_ = true;
    });
  }
  calls_.AwaitQueued();
  std::lock_guard lk(lock_);
  return failureKnown_ ? failure_ : std::string();
}
