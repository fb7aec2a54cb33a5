// The channel server's fore channel: titles are played by the title server
// program, driven through the messager with numbered commands; its state is
// read from its endpoint's user data.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/strings.h"
#include "playout/engine/peers/messager.h"
#include "playout/engine/peers/peer_caller.h"
#include "playout/engine/peers/peer_pace.h"

class ForeChannel {
 public:
  virtual ~ForeChannel() = default;
  virtual bool Connect() { return false; }
  virtual void Disconnect() {}
  virtual bool IsReady() { return true; }
  virtual void LoadTitle(aStrd /*file*/, bool /*logoOn*/) {}
  virtual void SetText(aStrd /*text*/) {}
  virtual std::int32_t GetDuration() { return 0; }
  virtual void StartTitle() {}
  virtual void PauseTitle() {}
  virtual void StopTitle() {}
  virtual bool CueTitle() { return true; }
  virtual bool IsBusy() { return false; }
  // The server has answered nothing asked since the title's start (the
  // start is still out, or went unanswered and nothing has been answered
  // since): the channel keeps the title on air for its listed length only.
  virtual bool StartUnconfirmed() { return false; }
  // The server answered the title's start (it fell silent after).
  virtual bool StartAnswered() { return false; }
  // Why the title being loaded cannot play; empty while nothing says so.
  virtual std::string LoadFailure() { return {}; }

  // The channel's ticks never wait on the title server for long: a tick
  // begins here, and what the server has not answered `ms` after it (a
  // negative `ms`: each call waits for its answer, as the messager allows)
  // is taken as its last known state, its answer taken when it comes.
  virtual void SetAnswerWait(int /*ms*/) {}
  virtual void BeginTick() {}
  // A search for the title server is under way and it is not known yet
  // whether one runs: the first search, or one after the server was known.
  // Once a search has found none, the next one leaves that known: a title
  // does not wait for it (each would hold the list a search's time).
  virtual bool IsSearching() { return false; }
  // What the server had not answered when the last tick went on; empty when nothing.
  virtual PeerWait Behind() { return {}; }
  // What a tick went on without held a take: the log book says when its answer came.
  virtual void Held(const PeerWait& /*wait*/) {}
  // The call the server has not answered within the messager's time-out
  // ("the load of /titles/news.spt in 5.00 s"), while it has answered nothing
  // since: no title can play meanwhile, and it is asked nothing but whether it
  // answers again (one state read at a time, which no tick waits for). Empty
  // while it answers.
  virtual std::string Unanswered() { return {}; }
  // The state the server answers with while it stays busy (1 loading, 3
  // starting), 0 when it is not busy or it is not known; `since`: when it
  // first said so, by the machine's clock (the server's own).
  virtual std::int32_t BusyState(std::chrono::steady_clock::time_point* /*since*/ = nullptr) { return 0; }
  // Every wait for the server also ends once the program is asked to end.
  virtual void SetEndRequest(std::function<bool()> /*asked*/) {}
  // Lines for the log book (answers that came late, and when), taken.
  virtual std::vector<std::string> TakeReports() { return {}; }
  // How many calls to the server went unanswered (past their time-out, the
  // server gone or refusing, abandoned as the channel stopped).
  virtual std::uint64_t UnansweredCalls() { return 0; }
  // Waits until every call asked so far has ended, or `until`; true when they have.
  virtual bool AwaitCalls(PeerCaller::Clock::time_point /*until*/) { return true; }

  bool disabled = false;
};

enum TitleServerCommand : std::uint32_t {
  kTitleState = 0,
  kTitleClientGone = 1,
  kTitleLoad = 2,
  kTitleLoadWithLogo = 3,
  kTitleDuration = 4,
  kTitleCue = 5,
  kTitleStart = 6,
  kTitleStop = 8,
  kTitleSetText = 9,
  kTitlePause = 11,
  // Why the loaded title cannot play: the server sends the reason back to the
  // asking messager as the text of a WM_USER + 1 message with this command,
  // and answers 1 once it was taken.
  kTitleWhyFailed = kTitleServerText,
};

// The value the title server keeps in its window's user data.
enum TitleServerState : std::int32_t {
  kTitleIdle = 0,
  kTitleLoading = 1,   // busy after a load command
  kTitleLoaded = 2,
  kTitleStarting = 3,  // busy after the start command
  kTitleRunning = 4,   // the server is asked for the state instead
  kTitleCued = 5,
  kTitleFailed = 6,    // the loaded title cannot play (command 12 tells why)
  // Ours, never the server's: not known (a call that would change it is out, and asks for no one state).
  kTitleUnknown = -1,
};

// How long a tick of the programs' channels waits for the title server (ms).
inline constexpr int kTickAnswerWaitMs = 10;

// The calls to the title server are made on a thread of the client's own (a
// PeerCaller's), each within the messager's time-out; the channel's side
// queues them and waits for them only as long as its tick allows (by default
// without end: each call as long as it takes), and what the log book says of
// the server's pace is decided on the channel's side from how each call
// ended (a PeerPace). An answer not yet come is not an answer: while a call
// that changes the server's state (a load, a cue, a start, a pause, a stop)
// is out, the state is the one it asks for (a title started is on air until
// the server says it ended), never the one known from before it; a state
// read the server does not answer leaves the state as it was known. At most
// one state read is out at a time, and the calls that change the state go
// before it.
class PlayService : public ForeChannel {
 public:
  // `now`: the client's clock (the steady clock unless a test holds one).
  explicit PlayService(PeerCaller::Now now = {});
  ~PlayService() override;

  bool Connect() override;
  // The channel stops: what is still queued is not sent, the call still out
  // has half the messager's end wait to be answered (none once the program
  // is asked to end, or while the server has not answered), and the goodbye
  // (command 1) the other half (none is sent to a server that has not
  // answered); what they have not answered by then is given up and said
  // (TakeReports). Nothing is asked after.
  void Disconnect() override;
  bool IsReady() override;
  void LoadTitle(aStrd file, bool logoOn) override;
  void SetText(aStrd text) override;
  std::int32_t GetDuration() override;
  void StartTitle() override;
  void PauseTitle() override;
  void StopTitle() override;
  bool CueTitle() override;
  bool IsBusy() override;
  bool StartUnconfirmed() override;
  bool StartAnswered() override;
  std::string LoadFailure() override;
  void SetAnswerWait(int ms) override { pace_.SetWait(ms); }
  void SetEndRequest(std::function<bool()> asked) override { pace_.SetEndRequest(std::move(asked)); }
  std::int32_t BusyState(std::chrono::steady_clock::time_point* since = nullptr) override;
  void BeginTick() override { pace_.BeginTick(); }
  bool IsSearching() override;
  PeerWait Behind() override { return pace_.Behind(); }
  void Held(const PeerWait& wait) override { pace_.Held(wait); }
  std::string Unanswered() override;
  std::vector<std::string> TakeReports() override;
  std::uint64_t UnansweredCalls() override { return pace_.UnansweredCalls(); }
  bool AwaitCalls(PeerCaller::Clock::time_point until) override { return calls_.AwaitQueued(until); }

  // 0 without a known window, when the server is busy (state 1 or 3), or when
  // no answer came in time.
  std::int64_t SendCommand(std::uint32_t command, aStrd text);
  std::int32_t ReadState();
  // The state the server last said, or the one asked of it while a call that changes it is out.
  std::int32_t LastState();
  MessagerWindow TitleServer();

 private:
  using Result = PeerCaller::Result;
  using Context = PeerCaller::Context;
  std::uint64_t Queue(std::string what, PeerCaller::Run run, PeerCaller::Kind kind = PeerCaller::Kind::kOther);
  // Queues a call that changes the server's state to `intended` (none: it
  // changes nothing the channel reads), before the state read waiting, and
  // waits for it as the tick allows; true when it has ended.
  bool Change(std::string what, std::optional<std::int32_t> intended, PeerCaller::Run run);
  std::uint64_t QueueChange(std::string what, std::optional<std::int32_t> intended, PeerCaller::Run run);
  // The server said its state (under lock_): since when it is busy, if it is.
  void Said(std::int32_t state);
  // What the log book says of the server (the pace's words).
  std::string Words(PeerPace::Say say, const PeerCaller::Call& call, double seconds, std::uint64_t count);
  // On the caller's thread: the state read from the server (the program is
  // asked for it while a title runs, and with `probe` while it has not
  // answered, to learn whether it answers again); a command sent when the
  // server is not busy (how it ended, and whether it was sent at all).
  Result FetchState(const Context& context, bool probe = false);
  vantor::ipc::CallResult SendWhenReady(const Context& context, std::uint32_t command, const std::string& text,
                                        bool* sent = nullptr);
  // A command sent as SendWhenReady does, then the state read for the next
  // tick (whose outcome is its own: it does not make the command's). The
  // tick that waits for the call goes on once the command is answered, but
  // with `askingOn` (the run asks more that the tick needs after it).
  Result Command(const Context& context, std::uint32_t command, const std::string& text, bool askingOn = false);
  int Timeout() const;

  std::mutex lock_;
  // What the server last said (under lock_).
  MessagerWindow window_ = 0;
  std::int32_t lastState_ = 0;
  std::optional<std::chrono::steady_clock::time_point> busySince_;  // it has said it is busy (1 or 3) since
  bool searching_ = false, searched_ = false;
  bool foundNone_ = false;  // the last search found no title server
  std::uint64_t load_ = 0;  // counts the titles loaded: answers about an earlier one are dropped
  std::int32_t duration_ = 0;
  bool durationKnown_ = false, durationAsked_ = false;
  std::string failure_;
  bool failureKnown_ = false, failureAsked_ = false;
  bool cuePending_ = false;  // a cue is on its way
  std::int32_t goodbyeHeld_ = 0;  // the busy state the goodbye was not sent in
  int changesOut_ = 0;       // calls out that change the state
  std::int32_t intended_ = kTitleUnknown;  // the state the last of them asks for
  std::uint64_t stopCall_ = 0;             // the last stop asked
  std::uint64_t startCall_ = 0;            // the last start asked (the channel's)
  bool startAnswered_ = false;             // the server answered it
  bool notFoundReported_ = false;  // the channel's
  bool disconnected_ = false;      // the channel's
  std::vector<std::string> endLines_;  // what the stop found (the channel's)
  PeerCaller::Now now_;
  PeerCaller calls_;  // its thread ends before the state it writes goes
  PeerPace pace_;     // the channel's
};
