#include "playout/engine/peers/title_client.h"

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

const TitleMessages& Messages() {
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
    default: return "unknown";
  }
}

}  // namespace

PlayService::PlayService() {
  disabled = true;
  thread_ = std::thread([this] { Caller(); });
}

PlayService::~PlayService() {
  // What is still queued is not sent any more; the goodbye is.
  {
    std::lock_guard lk(lock_);
    calls_.clear();
  }
  if (TitleServer() != 0) Queue("the goodbye", [this] { SendWhenReady(kTitleClientGone, {}); });
  {
    std::lock_guard lk(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  ForeChannel::Disconnect();
}

// ---- the caller's thread ---------------------------------------------------------

void PlayService::Caller() {
  std::unique_lock lk(lock_);
  for (;;) {
    changed_.wait(lk, [this] { return stop_ || !calls_.empty(); });
    if (calls_.empty()) return;
    Call call = std::move(calls_.front());
    calls_.pop_front();
    running_ = call.what;
    askedAt_ = call.asked;
    lk.unlock();
    call.run();
    lk.lock();
    if (lateSaid_ == call.number) {
      char after[64];
      std::snprintf(after, sizeof after, "%.2f s", std::chrono::duration<double>(Clock::now() - askedAt_).count());
      reports_.push_back("The title server answered " + call.what + " " + after + " after it was asked: its state is " +
                         std::to_string(lastState_) + " (" + StateName(lastState_) + ")");
    }
    running_.clear();
    answered_ = call.number;
    changed_.notify_all();
  }
}

void PlayService::FetchState() {
  TVantorMessager* messager = TVantorMessager::Current();
  MessagerWindow window = 0;
  std::int64_t state = 0;
  {
    std::lock_guard lk(lock_);
    window = window_;
    state = lastState_;
  }
  if (window == 0 || !messager) return;
  state = vantor::ipc::ReadUserData(window).value_or(state);
  if (state == kTitleRunning) {
    // The running title's state comes from the server itself.
    vantor::ipc::Message m;
    m.msg = kTitleServerCommand;
    m.wparam = kTitleState;
    m.lparam = 0;
    m.from = messager->Handle();
    state = vantor::ipc::Send(window, m).value_or(0);
  }
  std::lock_guard lk(lock_);
  lastState_ = static_cast<std::int32_t>(state);
}

std::optional<std::int64_t> PlayService::SendWhenReady(std::uint32_t command, const std::string& text) {
  TVantorMessager* messager = TVantorMessager::Current();
  FetchState();
  MessagerWindow window = 0;
  {
    std::lock_guard lk(lock_);
    if (lastState_ == kTitleLoading || lastState_ == kTitleStarting) return std::nullopt;
    window = window_;
  }
  if (window == 0 || !messager) return std::nullopt;
  return messager->CallTitleServer(window, command, text);
}

// ---- the channel's side ----------------------------------------------------------

std::uint64_t PlayService::Queue(std::string what, std::function<void()> run) {
  std::uint64_t number = 0;
  {
    std::lock_guard lk(lock_);
    number = ++queued_;
    calls_.push_back({number, std::move(what), std::move(run), Clock::now()});
  }
  changed_.notify_all();
  return number;
}

bool PlayService::Await(std::uint64_t number) {
  std::unique_lock lk(lock_);
  auto answered = [&] { return answered_ >= number; };
  if (waitMs_ < 0) changed_.wait(lk, answered);
  else changed_.wait_until(lk, deadline_, answered);
  if (answered()) return true;
  // The tick goes on without the answer; said once a call.
  const std::uint64_t late = answered_ + 1;
  const std::string what = !running_.empty() ? running_ : calls_.empty() ? std::string() : calls_.front().what;
  behind_ = "the title server's answer to " + what;
  if (lateSaid_ < late) {
    lateSaid_ = late;
    reports_.push_back("The title server has not answered " + what + " in time: the channel goes on with its last "
                       "known state, " + std::to_string(lastState_) + " (" + StateName(lastState_) + ")");
  }
  return false;
}

bool PlayService::AwaitQueued() {
  std::uint64_t last = 0;
  {
    std::lock_guard lk(lock_);
    last = queued_;
  }
  return Await(last);
}

bool PlayService::Make(std::string what, std::function<void()> run) {
  return Await(Queue(std::move(what), std::move(run)));
}

void PlayService::SetAnswerWait(int ms) {
  std::lock_guard lk(lock_);
  waitMs_ = ms;
}

void PlayService::BeginTick() {
  std::lock_guard lk(lock_);
  deadline_ = Clock::now() + std::chrono::milliseconds(std::max(0, waitMs_));
  behind_.clear();
}

bool PlayService::IsSearching() {
  std::lock_guard lk(lock_);
  return searching_;
}

std::string PlayService::Behind() {
  std::lock_guard lk(lock_);
  return behind_;
}

std::vector<std::string> PlayService::TakeReports() {
  std::lock_guard lk(lock_);
  return std::exchange(reports_, {});
}

std::int32_t PlayService::LastState() {
  std::lock_guard lk(lock_);
  return lastState_;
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
    Queue("the search for it", [this, messager] {
      const MessagerWindow found = messager->FindTitleServer(2);
      std::lock_guard lk(lock_);
      window_ = found;
      searching_ = false;
      searched_ = true;
    });
  }
  AwaitQueued();
  bool none = false;
  {
    std::lock_guard lk(lock_);
    none = window_ == 0 && searched_ && !searching_;
    if (window_ != 0) return true;
  }
  if (none && !notFoundReported_) {
    notFoundReported_ = true;
    const TitleMessages& msg = Messages();
    AppMessageBox(MessageText(msg.notFound), MessageText(msg.error), "!", "");
  }
  return false;
}

std::int32_t PlayService::ReadState() {
  if (!Connect()) return 0;
  Make("the state asked", [this] { FetchState(); });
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
  Make("the load of " + name, [this, name, logoOn] {
    SendWhenReady(logoOn ? kTitleLoadWithLogo : kTitleLoad, name);
    FetchState();
  });
}

void PlayService::SetText(aStrd text) {
  const std::string words = text.Str();
  Make("the text " + words, [this, words] {
    SendWhenReady(kTitleSetText, words);
    FetchState();
  });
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
  AwaitQueued();
  std::lock_guard lk(lock_);
  return durationKnown_ ? duration_ : 0;
}

void PlayService::StartTitle() {
  Make("the start", [this] {
    SendWhenReady(kTitleStart, {});
    FetchState();
  });
}

void PlayService::PauseTitle() {
  Make("the pause", [this] {
    SendWhenReady(kTitlePause, {});
    FetchState();
  });
}

void PlayService::StopTitle() {
  Make("the stop", [this] {
    SendWhenReady(kTitleStop, {});
    FetchState();
  });
}

bool PlayService::CueTitle() {
  std::int32_t state = 0;
  std::uint64_t load = 0;
  bool cue = false, pending = false;
  {
    std::lock_guard lk(lock_);
    state = lastState_;
    load = load_;
    if (state == kTitleCued && durationKnown_) return true;
    pending = cuePending_;
    cue = state == kTitleLoaded && !pending;
    cuePending_ = pending || cue;
  }
  if (cue) {
    // The cue, and once cued the title's length, which the channel takes next.
    Make("the cue", [this, load] {
      SendWhenReady(kTitleCue, {});
      FetchState();
      bool cued = false;
      {
        std::lock_guard lk(lock_);
        cuePending_ = false;
        cued = lastState_ == kTitleCued && load_ == load && !durationKnown_;
        if (cued) durationAsked_ = true;
      }
      if (!cued) return;
      const auto answer = SendWhenReady(kTitleDuration, {});
      std::lock_guard lk(lock_);
      if (load_ != load) return;
      duration_ = static_cast<std::int32_t>(answer.value_or(0));
      durationKnown_ = answer.has_value();
      durationAsked_ = durationKnown_;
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
    if (lastState_ != kTitleFailed) return {};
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
  AwaitQueued();
  std::lock_guard lk(lock_);
  return failureKnown_ ? failure_ : std::string();
}
