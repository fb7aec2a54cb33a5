// The emulated title server VntRoll: one messager endpoint of class
// "TVantorMessager" answering the title-server protocol, its state in the
// endpoint's user data (0 idle, 1 loading, 2 loaded, 3 starting, 4 running,
// 5 cued, 6 the loaded title cannot play). The program VntRoll runs it on its
// own; the headless play-out runs it inside its own process, where it plays
// the title scripts on the same board as the play-out, timed by that board's
// frames.
//
// It is driven by one play-out at a time: the messager that sends it a title
// first (or any command that changes what it plays) drives it until it says
// goodbye (command 1) or its messager is gone. Another's commands, its state
// reads among them, are not done: each is answered with the negative of the
// driving messager's window, so that it can say who drives the server, and
// never takes the state it shows for its own title's. A play-out that drives
// it alone sees nothing of this. Who sends a message is the process the
// endpoint sees: the driver is its play-out's process, and a message naming
// a messager of another process than its sender's is refused, said once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/ipc/ipc.h"

struct IVntPlayTitleMove;

namespace vantor::titleserver {

class TitleServer {
 public:
  // Makes the title of a script (null for none; `why` set when the script is
  // refused). By default the play server's title move on board 0.
  using TitleMaker = std::function<IVntPlayTitleMove*(const std::string& file, std::string& why)>;

  // `durationMs`: how long a title lasts that is no script the play server
  // can make. `play`: scripts are played on board 0 of this process, and the
  // server serves this program alone (no other finds it).
  // A script is loaded on a thread of the server's own, as the title server
  // program loads in its own process: Tick never waits for it, and whoever
  // ticks the server (a channel putting out frames) goes on meanwhile.
  // `loadsInStep`: a load still going when its busy moment ends is waited
  // for then, so the title is ready at the same tick on any machine (a
  // play-out stepping its board as fast as it can).
  TitleServer(int durationMs, bool play, bool loadsInStep = false);
  ~TitleServer();
  TitleServer(const TitleServer&) = delete;
  TitleServer& operator=(const TitleServer&) = delete;

  bool Open();
  // Closes the endpoint; a script still loading is let go, not waited for.
  void Close();
  // Loads let go that are still running: a program ending with any ends
  // without running its static destructors (std::_Exit), which they may use.
  static int LoadsLetGo();
  // The timed changes, at `nowMs` on the caller's clock (wall time, or the
  // board's frames): loading and starting end after a moment, a running
  // title after its length.
  void Tick(std::int64_t nowMs);
  // The script the last Tick found still loading past its busy moment, where
  // a server that loads in step would have waited for it (empty when none):
  // its title comes later than in a stepped play-out, which a play-out that
  // keeps to a real clock reports.
  const std::string& LoadBehind() const { return loadBehind_; }
  int State();
  // Tests hold a load with their own maker.
  void SetTitleMaker(TitleMaker maker) { maker_ = std::move(maker); }

 private:
  struct Load;
  void SetState(int s);
  std::int64_t Answer(const vantor::ipc::Message& m);  // acts, then answers (as late as it is told)
  std::int64_t Act(const vantor::ipc::Message& m);
  // The messager that drives the server when it is not the sender's (0: the
  // sender may drive it), under lock_; a command that changes what it plays
  // takes the drive for a sender when none has it.
  std::int64_t OtherDriver(const vantor::ipc::Message& m);
  // Whether the message names a messager of another process than the one
  // that sent it (said once for each such program), under lock_.
  bool Forged(const vantor::ipc::Message& m);
  void StartLoad(const std::string& file);
  void FinishLoad();  // joins the load and takes its title

  std::mutex lock_;
  int durationMs_;
  bool play_;
  int titleMs_ = 0;       // the loaded title's length
  bool measured_ = true;  // the loaded title's length is known
  int state_ = 0;
  std::string failure_;    // why the loaded title cannot play (state 6)
  bool starting_ = false;  // a start waits for the next tick to set it going
  std::int64_t startedAt_ = 0;  // the tick the start came on
  bool pauseMove_ = false, stopMove_ = false;
  std::string file_, text_;
  std::int64_t driver_ = 0;  // the messager window of the play-out that drives it, 0 for none
  std::set<long> forgers_;   // the programs said to have sent messages in another's name
  bool loadsInStep_;
  std::string loadBehind_;  // the ticking thread's
  TitleMaker maker_;
  std::unique_ptr<Load> load_;  // the script being made into a title (the ticking thread's)
  std::int64_t now_ = 0, until_ = 0;
  int slowestLoadMs_ = 0;  // VANTOR_TITLE_LOAD_MS
  int answerLateMs_ = 0;   // VANTOR_TITLE_ANSWER_MS
  // A late answer's wait, which Close ends: the answering thread is joined then.
  std::mutex lateLock_;
  std::condition_variable lateWake_;
  bool closing_ = false;
  IVntPlayTitleMove* move_ = nullptr;     // the loaded script's title (when playing)
  IVntPlayTitleMove* pending_ = nullptr;  // one made while loading, not yet taken
  std::unique_ptr<vantor::ipc::Endpoint> endpoint_;
  std::atomic<vantor::ipc::Endpoint*> open_{nullptr};  // set once Open has the endpoint
};

}  // namespace vantor::titleserver
