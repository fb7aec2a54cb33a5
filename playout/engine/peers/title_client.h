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

// What holds a title the channel offers and waits for.
struct TitleHold {
  // As a late take names it ("the title server, busy loading (its state 1)");
  // empty when nothing does.
  std::string words;
  // Why it is passed over once it has held it its listed length, without the
  // length ("the title server stayed busy loading (its state 1) for the
  // title's length").
  std::string passedOver;
  PeerWait wait;  // the answer it waits for, when that is what holds it
};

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
  // Why the title being loaded cannot play; empty while nothing says so.
  virtual std::string LoadFailure() { return {}; }

  // Why no title can play, the server being as it is now: none was found,
  // it has gone, it has not answered a call (it is silent until it answers
  // again), or another play-out drives it; empty while titles may play.
  virtual std::string Unreachable() { return Connect() ? std::string() : "The title server is not running"; }
  // What holds the title offered while it is not ready, and the words for
  // passing it over once it has held it its listed length.
  virtual TitleHold Holding() { return {}; }
  // The server is busy with a load or a start the channel asked of it,
  // within that call's deadline: a clock stepped as fast as the calls allow
  // waits (reading the state anew) until it is not, so that the frame the
  // title is ready or on air on is the same whatever the server's pace.
  virtual bool Deciding() { return false; }

  // The channel's ticks never wait on the title server for long: a tick
  // begins here, and what the server has not answered `ms` after it (a
  // negative `ms`: each call waits for its answer, as the messager allows)
  // is taken as its last known state, its answer taken when it comes.
  virtual void SetAnswerWait(int /*ms*/) {}
  virtual void BeginTick() {}
  // What held a take (Holding's wait): the log book says when its answer came.
  virtual void Held(const PeerWait& /*wait*/) {}
  // Every wait for the server also ends once the program is asked to end.
  virtual void SetEndRequest(std::function<bool()> /*asked*/) {}
  // Lines for the log book (answers that came late, and when; the server
  // gone, or driven by another play-out), taken.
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

// A command's answer from a title server that another play-out drives: it
// did not do it, and answers with the negative of that play-out's messager
// window (the one that sent it a title first, until its goodbye or its end).
// A server that knows nothing of it answers as it always did.
inline bool DrivenByAnother(std::int64_t answer) { return answer < 0 && vantor::ipc::EndpointAlive(-answer); }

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
//
// The server is one of: not found yet (a search under way), none found, found
// and answering, silent (a call to it timed out, and it has answered nothing
// since: it is asked nothing but whether it answers again, one state read at
// a time), gone (a call was refused, or its program or endpoint is gone: said
// once, and searched for again as titles come), or driven by another play-out
// (its answers say so: said once; the state it shows is not this play-out's,
// and its state reads ask it whether that is still so). The search asks every
// program of the machine, not the server: its outcome says nothing of the
// server's.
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
  // answered, has gone or is another's); what they have not answered by then
  // is given up and said (TakeReports). Nothing is asked after.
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
  std::string LoadFailure() override;
  std::string Unreachable() override;
  TitleHold Holding() override;
  bool Deciding() override;
  void SetAnswerWait(int ms) override { pace_.SetWait(ms); }
  void SetEndRequest(std::function<bool()> asked) override { pace_.SetEndRequest(std::move(asked)); }
  void BeginTick() override { pace_.BeginTick(); }
  void Held(const PeerWait& wait) override { pace_.Held(wait); }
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
  // Whom a call asks: the server, or every program of the machine (the search).
  enum Peer : std::int64_t { kServer = 0, kMachine = 1 };
  std::uint64_t Queue(std::string what, PeerCaller::Run run, PeerCaller::Kind kind = PeerCaller::Kind::kOther);
  // Queues a call that changes the server's state to `intended` (none: it
  // changes nothing the channel reads), before the state read waiting, and
  // waits for it as the tick allows; true when it has ended.
  bool Change(std::string what, std::optional<std::int32_t> intended, PeerCaller::Run run);
  // Waits for the load or start just asked as the tick allows.
  void AwaitDeciding();
  std::uint64_t QueueChange(std::string what, std::optional<std::int32_t> intended, PeerCaller::Run run);
  // What the log book says of the server (the pace's words).
  std::string Words(PeerPace::Say say, const PeerCaller::Call& call, double seconds, std::uint64_t count);
  // The server has gone (`how`: the call refused, or its endpoint found
  // gone): said once, and forgotten, so that the next title searches again.
  void Gone(const std::string& how);
  // The server's answer to a command (on the caller's thread): whether
  // another play-out drives it, said once each time that changes.
  void Driven(std::int64_t answer);
  // On the caller's thread: the state read from the server (the program is
  // asked for it while a title runs, and with `probe` while it has not
  // answered, to learn whether it answers again); a command sent when the
  // server is not busy (how it ended, and whether it was sent at all).
  Result FetchState(const Context& context, bool probe = false);
  vantor::ipc::CallResult SendWhenReady(const Context& context, std::uint32_t command, const std::string& text,
                                        bool* sent = nullptr);
  // A command sent as SendWhenReady does, then the state read for the next
  // tick, which is the call's from then: its outcome is the call's (a server
  // that answers the command and not the read is silent), and `answered`
  // says whether the command itself was. The tick that waits for the call
  // goes on once the command is answered, but with `askingOn` (the run asks
  // more that the tick needs after it).
  Result Command(const Context& context, std::uint32_t command, const std::string& text, bool askingOn = false,
                 bool* answered = nullptr);
  int Timeout() const;

  std::mutex lock_;
  // What the server last said (under lock_).
  MessagerWindow window_ = 0;
  std::int32_t lastState_ = 0;
  bool searching_ = false;
  bool foundNone_ = false;  // the last search found no title server
  bool found_ = false;      // a server was found once
  std::string gone_;        // how the server was found gone; empty while it was not
  MessagerWindow drivenBy_ = 0;  // the messager of the play-out that drives the server instead, 0 for none
  std::vector<std::string> said_;  // lines said on the caller's thread, for TakeReports
  std::uint64_t load_ = 0;  // counts the titles loaded: answers about an earlier one are dropped
  std::string loading_;     // the title loaded last
  std::int32_t duration_ = 0;
  bool durationKnown_ = false, durationAsked_ = false;
  std::string failure_;
  bool failureKnown_ = false, failureAsked_ = false;
  bool cuePending_ = false;  // a cue is on its way
  std::int32_t goodbyeHeld_ = 0;  // the busy state the goodbye was not sent in
  int changesOut_ = 0;       // calls out that change the state
  std::int32_t intended_ = kTitleUnknown;  // the state the last of them asks for
  std::uint64_t stopCall_ = 0;             // the last stop asked
  bool startUnanswered_ = false;           // a title was started, and its start not answered
  // The last load or start asked (the channel's), until its deadline: the server busy with it decides the frame.
  std::uint64_t deciding_ = 0;
  PeerCaller::Clock::time_point decidingUntil_{};
  bool notFoundReported_ = false;  // the channel's
  bool disconnected_ = false;      // the channel's
  std::vector<std::string> endLines_;  // what the stop found (the channel's)
  PeerCaller::Now now_;
  PeerCaller calls_;  // its thread ends before the state it writes goes
  PeerPace pace_;     // the channel's
};
