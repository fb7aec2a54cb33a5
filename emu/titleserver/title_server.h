// The emulated title server VntRoll: one messager endpoint of class
// "TVantorMessager" answering the title-server protocol, its state in the
// endpoint's user data (0 idle, 1 loading, 2 loaded, 3 starting, 4 running,
// 5 cued, 6 the loaded title cannot play). The program VntRoll runs it on its
// own; the headless play-out runs it inside its own process, where it plays
// the title scripts on the same board as the play-out, timed by that board's
// frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ipc/ipc.h"

struct IVntPlayTitleMove;

namespace vantor::titleserver {

class TitleServer {
 public:
  // `durationMs`: how long a title lasts that is no script the play server
  // can make. `play`: scripts are played on board 0 of this process.
  TitleServer(int durationMs, bool play);
  ~TitleServer();
  TitleServer(const TitleServer&) = delete;
  TitleServer& operator=(const TitleServer&) = delete;

  bool Open();
  void Close();
  // The timed changes, at `nowMs` on the caller's clock (wall time, or the
  // board's frames): loading and starting end after a moment, a running
  // title after its length.
  void Tick(std::int64_t nowMs);
  int State();

 private:
  void SetState(int s);
  std::int64_t Answer(const vantor::ipc::Message& m);
  void StopTitle();  // under the lock

  std::mutex lock_;
  int durationMs_;
  bool play_;
  int titleMs_ = 0;       // the loaded title's length
  bool measured_ = true;  // the loaded title's length is known
  int state_ = 0;
  std::string failure_;    // why the loaded title cannot play (state 6)
  bool starting_ = false;  // a start waits for the next tick to set its time
  bool pauseMove_ = false, stopMove_ = false;
  std::string file_, text_;
  std::int64_t now_ = 0, until_ = 0;
  IVntPlayTitleMove* move_ = nullptr;     // the loaded script's title (when playing)
  IVntPlayTitleMove* pending_ = nullptr;  // one made while loading, not yet taken
  std::unique_ptr<vantor::ipc::Endpoint> endpoint_;
  std::atomic<vantor::ipc::Endpoint*> open_{nullptr};  // set once Open has the endpoint
};

}  // namespace vantor::titleserver
