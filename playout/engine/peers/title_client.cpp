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

// How a call that was not answered ended, as the log book says it.
std::string Ended(const PeerCaller::Call& call) {
  return call.result.outcome == vantor::ipc::Outcome::kTimedOut ? "timed out" : "ended without an answer";
}

// What the log book calls the search for the server.
constexpr const char* kSearch = "the search for it";

// A program by its endpoint, as the log book names it ("VntRoll, process 4242").
std::string ProgramOf(MessagerWindow window) {
  const std::string program = vantor::ipc::EndpointProgram(window);
  return (program.empty() ? std::string("a program") : program) + ", process " +
         std::to_string(vantor::ipc::EndpointProcess(window));
}

}  // namespace

PlayService::PlayService(PeerCaller::Now now)
    : now_(now ? std::move(now) : [] { return PeerCaller::Clock::now(); }),
      calls_(now_),
      pace_(calls_, [this](PeerPace::Say say, const PeerCaller::Call& call, double seconds,
                           std::uint64_t count) { return Words(say, call, seconds, count); },
            now_) {
  disabled = true;
}

PlayService::~PlayService() { Disconnect(); }

int PlayService::Timeout() const {
  const TVantorMessager* messager = TVantorMessager::Current();
  return messager ? messager->Timeout() : vantor::ipc::kDefaultTimeoutMs;
}

void PlayService::Disconnect() {
  if (disconnected_) return;
  disconnected_ = true;
  const TVantorMessager* messager = TVantorMessager::Current();
  const auto half = std::chrono::milliseconds((messager ? messager->EndWait() : 0) / 2);
  // What is still queued is not sent any more; the call out has its time,
  // then the goodbye has its own.
  calls_.Drop();
  // Whether a server that has not answered answers again is not waited for,
  // nor anything once the program is asked to end.
  if (pace_.Unanswered() || pace_.EndAsked() || !calls_.AwaitQueued(now_() + half)) calls_.Cancel();
  bool another = false;
  {
    std::lock_guard lk(lock_);
    another = drivenBy_ != 0;
  }
  if (const auto silent = pace_.Unanswered(); silent && TitleServer() != 0) {
    std::lock_guard lk(lock_);
    endLines_.push_back("The goodbye was not sent to the title server: it has not answered " + silent->what +
                        " nor anything since");
  } else if (TitleServer() != 0 && messager && !another) {  // another play-out's server hears nothing of this one
    Queue("the goodbye", [this](const Context& context) {
      Result result;
      const vantor::ipc::CallResult said = SendWhenReady(context, kTitleClientGone, {}, &result.asked);
      result.outcome = said.outcome;
      const std::int32_t state = LastState();
      if (!result.asked && (state == kTitleLoading || state == kTitleStarting)) {
        std::lock_guard lk(lock_);
        goodbyeHeld_ = state;
      }
      return result;
    });
  }
  calls_.Stop(now_() + half);  // what it dropped was never asked: nothing to say of it
  // A server busy loading or starting is not sent commands, the goodbye among them.
  std::lock_guard lk(lock_);
  if (goodbyeHeld_ != 0)
    endLines_.push_back("The goodbye was not sent to the title server: it was busy, its state " +
                        std::to_string(goodbyeHeld_) + " (" + StateName(goodbyeHeld_) + ")");
  ForeChannel::Disconnect();
}

std::string PlayService::Words(PeerPace::Say say, const PeerCaller::Call& call, double seconds,
                               std::uint64_t count) {
  using Say = PeerPace::Say;
  // The search asks every program of the machine: how it ended says nothing
  // of the server's answers (none found is said where a title needs one).
  const bool search = call.peer == kMachine;
  if (search && (say == Say::kNotInTime || say == Say::kUnanswered || say == Say::kAnswersAgain ||
                 say == Say::kInTimeAgain))
    return {};
  // A call the server's endpoint refused: it has gone, which is said once as such.
  if (say == Say::kUnanswered && call.result.outcome == vantor::ipc::Outcome::kRefused) {
    Gone("its endpoint refused " + call.what);
    return {};
  }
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
    case Say::kBehind: return "the title server's answer to " + call.what;
    case Say::kNotInTime:
      return "The title server has not answered " + call.what + " in time: the channel goes on " +
             (!asked                      ? "with its last known state, " + known
              : state == kTitleUnknown ? std::string("with its state not known until it answers")
                                       : "with the state it asked for, " + known) +
             ", and says when the server is in time again";
    case Say::kAnsweredLate:
      if (search)
        return std::string("The search for the title server ended ") + after + " after it was asked: " +
               (found ? "it found it" : "it found none, and no title plays until one is found");
      return "The title server answered " + call.what + " " + after + " after it was asked: its state is " + known;
    case Say::kInTimeAgain:
      return "The title server answers in time again: " + std::to_string(count) + " of its answers came late, the " +
             "slowest " + after + " after it was asked";
    case Say::kUnanswered:
      return "The title server has not answered " + call.what + ": its call " + Ended(call) + " " + after +
             " after it was asked; no title plays until it answers again";
    case Say::kAnswersAgain:
      return "The title server answers again: it answered " + call.what + " " + after + " after it was sent";
    case Say::kStopped:
      if (search)
        return std::string("The search for the title server was given up: the channel stopped ") + after +
               " after it was asked, before any program said it is the title server";
      return "The title server has not answered " + call.what + ": the channel stopped " + after +
             " after it was asked, without its answer";
    case Say::kNotMade: return {};  // never asked: nothing to say of it
  }
  return {};
}

void PlayService::Gone(const std::string& how) {
  std::lock_guard lk(lock_);
  if (window_ == 0 || !gone_.empty()) return;
  const std::string program = vantor::ipc::EndpointProgram(window_);
  gone_ = program.empty() ? "its program, process " + std::to_string(vantor::ipc::EndpointProcess(window_)) +
                                ", has ended"
                          : how + " (" + ProgramOf(window_) + ")";
  window_ = 0;  // searched for again as titles come
  said_.push_back("The title server has gone: " + gone_ + "; its titles are passed over until a title server is found");
}

void PlayService::Driven(std::int64_t answer) {
  const MessagerWindow by = DrivenByAnother(answer) ? -answer : 0;
  std::lock_guard lk(lock_);
  if (by == drivenBy_) return;
  said_.push_back(by != 0 ? "Another play-out drives the title server (" + ProgramOf(by) +
                                "): it does not take this play-out's titles, which are passed over while it does"
                          : "The title server takes this play-out's titles again");
  drivenBy_ = by;
}

// ---- the caller's thread ---------------------------------------------------------

PeerCaller::Result PlayService::FetchState(const Context& context, bool probe) {
  Result result;
  result.asked = false;
  TVantorMessager* messager = TVantorMessager::Current();
  const MessagerWindow window = TitleServer();
  if (window == 0 || !messager) return result;
  const vantor::ipc::CallResult shown = vantor::ipc::ReadUserData(window, context.Options());
  // What the server shows is no answer of its own, but its program serves
  // the read whatever the server does: unread, the server's program answers
  // nothing (stopped, hung or gone), and that is the server not answering.
  // The state stays as it was known.
  result.outcome = shown.outcome;
  if (!shown.Answered()) {
    result.asked = true;
    return result;
  }
  std::int64_t state = shown.value;
  bool another = false;
  {
    std::lock_guard lk(lock_);
    another = drivenBy_ != 0;
  }
  // The running title's state comes from the server itself; so does the
  // state of a server that has not answered, or that another play-out
  // drives, which tells whether that is still so.
  if (state == kTitleRunning || probe || another) {
    vantor::ipc::Message m;
    m.msg = kTitleServerCommand;
    m.wparam = kTitleState;
    m.lparam = 0;
    m.from = messager->Handle();
    const vantor::ipc::CallResult said = vantor::ipc::Send(window, m, context.Options());
    result.asked = true;
    result.outcome = said.outcome;
    if (said.Answered()) Driven(said.value);
    // An answer that has not come changes nothing: a title on air stays so.
    if (state == kTitleRunning) state = said.ValueOr(state);
  }
  std::lock_guard lk(lock_);
  // What another play-out's server shows is that play-out's title, not this one's.
  if (drivenBy_ == 0) lastState_ = static_cast<std::int32_t>(state);
  return result;
}

vantor::ipc::CallResult PlayService::SendWhenReady(const Context& context, std::uint32_t command,
                                                   const std::string& text, bool* sent) {
  if (sent) *sent = false;
  vantor::ipc::CallResult none;
  TVantorMessager* messager = TVantorMessager::Current();
  MessagerWindow window = 0;
  bool another = false;
  {
    std::lock_guard lk(lock_);
    window = window_;
    another = drivenBy_ != 0;
  }
  if (window == 0 || !messager) return none;
  // Busy is what the server shows (loading, starting): read without asking
  // the server itself, so a command waits for no answer but its own.
  const vantor::ipc::CallResult shown = vantor::ipc::ReadUserData(window, context.Options());
  if (!shown.Answered()) {
    // Its program answers nothing: the command would wait out a second time-out for the same silence.
    if (sent) *sent = true;
    return shown;
  }
  const auto state = static_cast<std::int32_t>(shown.value);
  // Another play-out's server is busy with that one's title: its answer to the command says whether it still is.
  if (!another) {
    if (state != kTitleRunning) {  // a running title's state is the server's answer, read after the command
      std::lock_guard lk(lock_);
      lastState_ = state;
    }
    if (state == kTitleLoading || state == kTitleStarting) return none;
  }
  if (sent) *sent = true;
  const vantor::ipc::CallResult said = messager->CallTitleServer(window, command, text, context.Options());
  if (said.Answered()) Driven(said.value);
  return said;
}

PeerCaller::Result PlayService::Command(const Context& context, std::uint32_t command, const std::string& text,
                                       bool askingOn, bool* answered) {
  Result result;
  result.outcome = SendWhenReady(context, command, text, &result.asked).outcome;
  if (answered) *answered = result.asked && result.outcome == vantor::ipc::Outcome::kAnswered;
  if (!result.asked) result.outcome = vantor::ipc::Outcome::kAnswered;  // nothing was asked
  // The tick that asked goes on with the state asked for; the next reads the
  // server's. That read is the call's from here, its outcome the call's (a
  // command not answered leaves it to the next tick's read).
  if (result.outcome != vantor::ipc::Outcome::kAnswered) return result;
  if (context.Asking) context.Asking("the state asked");
  if (context.Answered && !askingOn) context.Answered();  // the tick that asked goes on
  if (const Result read = FetchState(context); read.asked) result.outcome = read.outcome;
  return result;
}

// ---- the channel's side ----------------------------------------------------------

std::uint64_t PlayService::Queue(std::string what, PeerCaller::Run run, PeerCaller::Kind kind) {
  const bool search = what == kSearch;
  // A server that has not answered is asked nothing but whether it answers again (the state read).
  if (kind != PeerCaller::Kind::kRead && !search && pace_.Unanswered(kServer)) return 0;
  return calls_.Queue(kind, std::move(what), std::move(run), search ? kMachine : kServer, Timeout());
}

std::uint64_t PlayService::QueueChange(std::string what, std::optional<std::int32_t> intended, PeerCaller::Run run) {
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
  return Queue(
      std::move(what),
      [out, run = std::move(run)](const Context& context) {
        Result result = run(context);
        if (out) out->End();
        return result;
      },
      PeerCaller::Kind::kChange);
}

bool PlayService::Change(std::string what, std::optional<std::int32_t> intended, PeerCaller::Run run) {
  return pace_.Await(QueueChange(std::move(what), intended, std::move(run)));
}

std::string PlayService::Unreachable() {
  // Judged first: a call refused meanwhile finds the server gone.
  const std::optional<PeerCaller::Call> silent = pace_.Unanswered(kServer);
  std::lock_guard lk(lock_);
  if (!gone_.empty()) return "the title server has gone (" + gone_ + ")";
  if (silent) {
    char after[32];
    std::snprintf(after, sizeof after, "%.2f s", std::chrono::duration<double>(silent->ended - silent->asked).count());
    return "the title server has not answered " + silent->what + " (its call " + Ended(*silent) + " " + after +
           " after it was asked)";
  }
  if (drivenBy_ != 0) return "another play-out drives the title server (" + ProgramOf(drivenBy_) + ")";
  // Once a search has found none, the searches after it leave that known: a title waits for none of them.
  if (window_ == 0 && foundNone_) return "The title server is not running";
  return {};
}

TitleHold PlayService::Holding() {
  std::string title;
  bool search = false;
  std::int32_t said = kTitleUnknown;
  {
    std::lock_guard lk(lock_);
    title = loading_;
    search = window_ == 0 && searching_ && !foundNone_;
    if (changesOut_ == 0) said = lastState_;  // what it said, not what a call out asks of it
  }
  if (search)
    return {"the search for the title server", "the search for the title server has not ended within the title's length",
            {}};
  // An answer the title waits for is what holds it once it misses a frame;
  // before that, what the server last said does.
  if (const std::optional<PeerCaller::Call> out = calls_.Waiting();
      out && out->peer == kServer && now_() - out->asked >= std::chrono::milliseconds(PeerPace::kLateMs)) {
    const std::string words = "the title server's answer to " + out->what;
    return {words, "the title server has not answered " + out->what + " within the title's length",
            {words, out->number, out->what}};
  }
  if (said == kTitleLoading || said == kTitleStarting) {
    const std::string busy = std::string(said == kTitleLoading ? "loading" : "starting") + " (its state " +
                             std::to_string(said) + ")";
    return {"the title server, busy " + busy, "the title server stayed busy " + busy + " for the title's length", {}};
  }
  return {"the title server's load of " + title, "the title server has not loaded it within the title's length", {}};
}

bool PlayService::Deciding() {
  if (!Unreachable().empty() || now_() >= decidingUntil_) return false;
  if (deciding_ != 0 && calls_.IsOut(deciding_)) return true;
  std::lock_guard lk(lock_);
  return lastState_ == kTitleLoading || lastState_ == kTitleStarting;
}

std::vector<std::string> PlayService::TakeReports() {
  std::vector<std::string> lines = pace_.TakeReports();
  {
    std::lock_guard lk(lock_);
    lines.insert(lines.end(), said_.begin(), said_.end());
    said_.clear();
  }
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
  if (known != 0) {
    if (vantor::ipc::EndpointAlive(known)) return true;
    Gone("its endpoint is gone");
  }
  bool search = false;
  {
    std::lock_guard lk(lock_);
    if (!searching_) searching_ = search = true;
  }
  if (search) {
    Queue(kSearch, [this, messager](const Context& context) {
      const vantor::ipc::CallResult search = messager->FindTitleServer(2, context.Options());
      const MessagerWindow found = search.ValueOr(0);
      {
        std::lock_guard lk(lock_);
        window_ = found;
        found_ = found_ || found != 0;
        foundNone_ = found == 0;
        searching_ = false;
      }
      // It asks every program of the machine: one that does not answer is
      // not the title server, and the search has ended either way (unless it
      // was given up).
      Result result;
      result.outcome = search.outcome;
      return result;
    });
  }
  pace_.AwaitQueued();
  bool connected = false, none = false, again = false, tell = false;
  {
    std::lock_guard lk(lock_);
    connected = window_ != 0;
    none = !connected && foundNone_;
    if (connected && !gone_.empty()) {
      // A server found where the last one has gone: its titles play.
      again = true;
      gone_.clear();
      said_.push_back("A title server was found (" + ProgramOf(window_) + "): titles play again");
    }
    // Said once, and only where none was ever found: one that has gone is said as gone.
    tell = none && !found_ && !notFoundReported_;
    notFoundReported_ = notFoundReported_ || tell;
  }
  if (again) pace_.Forget(kServer);
  if (tell) {
    const TitleMessages& msg = TitleClientTexts();
    AppMessageBox(MessageText(msg.notFound), MessageText(msg.error), "!", "");
  }
  return connected;
}

std::int32_t PlayService::ReadState() {
  if (!Connect()) return 0;
  // One state read out at a time: the tick asks the one out, if any. While
  // the server has not answered, or another play-out drives it, the read
  // asks the server itself, to learn whether that is still so.
  bool another = false;
  {
    std::lock_guard lk(lock_);
    another = drivenBy_ != 0;
  }
  const bool probe = another || pace_.Unanswered(kServer).has_value();
  pace_.Await(Queue(
      "the state asked", [this, probe](const Context& context) { return FetchState(context, probe); },
      PeerCaller::Kind::kRead));
  return LastState();
}

bool PlayService::IsReady() {
  const std::int32_t s = ReadState();
  return s != kTitleLoading && s != kTitleStarting;
}

std::int64_t PlayService::SendCommand(std::uint32_t command, aStrd text) {
  if (TitleServer() == 0 || !TVantorMessager::Current()) return 0;
  auto answer = std::make_shared<std::int64_t>(0);
  const std::string words = text.Str();
  if (!pace_.Await(Queue("command " + std::to_string(command), [this, answer, command, words](const Context& context) {
        Result result;
        const vantor::ipc::CallResult said = SendWhenReady(context, command, words, &result.asked);
        if (result.asked) result.outcome = said.outcome;
        *answer = said.ValueOr(0);
        return result;
      })))
    return 0;
  return *answer;
}

void PlayService::LoadTitle(aStrd file, bool logoOn) {
  const std::string name = file.Str();
  {
    std::lock_guard lk(lock_);
    ++load_;
    loading_ = name;
    startUnanswered_ = false;
    cuePending_ = false;  // a cue of the title before is no longer asked for
    durationKnown_ = durationAsked_ = false;
    failureKnown_ = failureAsked_ = false;
    failure_.clear();
  }
  deciding_ = QueueChange("the load of " + name, kTitleLoading, [this, name, logoOn](const Context& context) {
    return Command(context, logoOn ? kTitleLoadWithLogo : kTitleLoad, name);
  });
  decidingUntil_ = now_() + std::chrono::milliseconds(Timeout());
  AwaitDeciding();
}

void PlayService::AwaitDeciding() {
  // The state read after it too: a tick that waits for its calls (a clock
  // stepped as fast as they allow) goes on with the state the server said,
  // never one that comes while it goes on.
  if (pace_.Await(deciding_)) pace_.AwaitQueued();
}

void PlayService::SetText(aStrd text) {
  const std::string words = text.Str();
  Change("the text " + words, std::nullopt,
         [this, words](const Context& context) { return Command(context, kTitleSetText, words); });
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
  if (ask) {
    Queue("the title's length asked", [this, load](const Context& context) {
      Result result;
      const vantor::ipc::CallResult answer = SendWhenReady(context, kTitleDuration, {}, &result.asked);
      if (result.asked) result.outcome = answer.outcome;
      std::lock_guard lk(lock_);
      if (load_ != load) return result;  // another title is loaded meanwhile
      duration_ = static_cast<std::int32_t>(answer.ValueOr(0));
      durationKnown_ = answer.Answered() && drivenBy_ == 0;
      durationAsked_ = durationKnown_;
      return result;
    });
  }
  pace_.AwaitQueued();
  std::lock_guard lk(lock_);
  return durationKnown_ ? duration_ : 0;
}

void PlayService::StartTitle() {
  // On air from now until the server says it ended.
  {
    std::lock_guard lk(lock_);
    startUnanswered_ = true;
  }
  deciding_ = QueueChange("the start", kTitleRunning, [this](const Context& context) {
    bool answered = false;
    const Result result = Command(context, kTitleStart, {}, false, &answered);
    if (answered) {
      std::lock_guard lk(lock_);
      startUnanswered_ = false;
    }
    return result;
  });
  decidingUntil_ = now_() + std::chrono::milliseconds(Timeout());
  AwaitDeciding();
}

void PlayService::PauseTitle() {
  Change("the pause", kTitleCued, [this](const Context& context) { return Command(context, kTitlePause, {}); });
}

void PlayService::StopTitle() {
  // A stop still out is the one asked again.
  std::uint64_t out = 0;
  {
    std::lock_guard lk(lock_);
    out = stopCall_;
  }
  if (out != 0 && calls_.IsOut(out)) {
    pace_.Await(out);
    return;
  }
  {
    std::lock_guard lk(lock_);
    startUnanswered_ = false;  // the channel's stop ends it
  }
  const std::uint64_t number = QueueChange(
      "the stop", kTitleIdle, [this](const Context& context) { return Command(context, kTitleStop, {}); });
  {
    std::lock_guard lk(lock_);
    stopCall_ = number;
  }
  pace_.Await(number);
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
    Change("the cue", kTitleUnknown, [this, load](const Context& context) {
      Result said = Command(context, kTitleCue, {}, true);
      bool cued = false;
      {
        std::lock_guard lk(lock_);
        cuePending_ = false;
        cued = lastState_ == kTitleCued && load_ == load && !durationKnown_;
        if (cued) durationAsked_ = true;
      }
      if (!cued) return said;
      if (context.Asking) context.Asking("the title's length asked");
      bool sent = false;
      const vantor::ipc::CallResult answer = SendWhenReady(context, kTitleDuration, {}, &sent);
      if (sent && said.outcome == vantor::ipc::Outcome::kAnswered) {
        said.asked = true;
        said.outcome = answer.outcome;
      }
      std::lock_guard lk(lock_);
      if (load_ != load) return said;
      duration_ = static_cast<std::int32_t>(answer.ValueOr(0));
      durationKnown_ = answer.Answered() && drivenBy_ == 0;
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

bool PlayService::IsBusy() {
  // A title being started is on air: a server is busy a moment after the
  // start (3) before it says the title runs (4). One whose start has not
  // been answered (still out, refused, given up) is on air as the channel
  // started it: only the server's answer ends it sooner than its length.
  std::lock_guard lk(lock_);
  const std::int32_t state = changesOut_ > 0 ? intended_ : lastState_;
  return state == kTitleStarting || state == kTitleRunning || startUnanswered_;
}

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
    Queue("why it cannot play the title", [this, load](const Context& context) {
      Result result;
      std::string why;
      if (TVantorMessager* messager = TVantorMessager::Current()) {
        messager->TakeTitleServerText();  // nothing left from before
        const vantor::ipc::CallResult said = SendWhenReady(context, kTitleWhyFailed, {}, &result.asked);
        if (result.asked) result.outcome = said.outcome;
        if (said.ValueOr(0) > 0) why = messager->TakeTitleServerText();
      }
      std::lock_guard lk(lock_);
      if (load_ != load) return result;
      failure_ = why.empty() ? "the title server cannot play it" : why;
      failureKnown_ = true;
      return result;
    });
  }
  pace_.AwaitQueued();
  std::lock_guard lk(lock_);
  return failureKnown_ ? failure_ : std::string();
}
