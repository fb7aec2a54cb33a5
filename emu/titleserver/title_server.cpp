#include "emu/titleserver/title_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "VntPlayServer/include/VntPlayServer.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/errorinfo.h"
#include "platform/win/debug.h"
#include "platform/win/process.h"

namespace vantor::titleserver {

namespace {

constexpr std::uint32_t kWmUser = 0x400;
constexpr int kBusyMs = 60;  // how long loading and starting keep the server busy
constexpr int kFailed = 6;   // the loaded title cannot play; command 12 tells why
constexpr std::uint64_t kWhyFailed = 12;
constexpr int kReplyTimeoutMs = 2000;  // for the text sent back to the asking messager

bool IsScript(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".spt";
}

// The title the play server makes of a script on board 0, as any client
// reaches it (its registered class). Null for a title that is no script or
// without a play server (such a title lasts a set time), and null with `why`
// set for a script the play server refuses.
IVntPlayTitleMove* MakeTitle(const std::string& file, std::string& why) {
  why.clear();
  if (!IsScript(file)) return nullptr;
  IVntPlayServer* server = nullptr;
  if (FAILED(CoCreateInstance(CLSID_VntPlayServer, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayServer,
                              reinterpret_cast<void**>(&server))) ||
      !server)
    return nullptr;
  IVntPlayTitleMove* move = nullptr;
  BSTR name = vantor::com::BstrFromUtf8(file);
  SetErrorInfo(0, nullptr);
  const HRESULT hr = server->get_TitleFromSPT(0, name, &move);
  SysFreeString(name);
  server->Release();
  if (hr != S_OK) {
    if (move) move->Release();
    move = nullptr;
    why = vantor::com::TakeErrorDescription();
    if (why.empty()) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
      why = std::string("the play server makes no title of it (") + code + ")";
    }
  }
  return move;
}

// How long the title takes to pass at its speed: its rest playback length
// over its pixels a second; -1 when it cannot tell.
int TitleLengthMs(IVntPlayTitleMove* move) {
  LONG rest = 0;
  double pixelsPerSecond = 0;
  if (move && SUCCEEDED(move->get_RestPlaybackLength(&rest)) && SUCCEEDED(move->get_MaxStep(&pixelsPerSecond)) &&
      pixelsPerSecond > 0 && rest >= 0)
    return static_cast<int>(std::min(rest / pixelsPerSecond * 1000 + 0.5, 2e9));
  return -1;
}

void Release(IVntPlayTitleMove*& move) {
  if (!move) return;
  move->put_State(VntPlaybackStopped);
  move->Release();
  move = nullptr;
}

}  // namespace

namespace {
std::atomic<int> g_loadsLetGo{0};
}  // namespace

// A script being made into a title, on its own thread.
struct TitleServer::Load {
  std::string file;
  std::thread thread;
  std::atomic<bool> done{false};
  IVntPlayTitleMove* made = nullptr;
  std::string why;
  int ms = -1;
  // Who frees it: the server (0, 1 once the thread is through), or the
  // thread itself once the closing server has let it go (2).
  std::atomic<int> owner{0};
};

int TitleServer::LoadsLetGo() { return g_loadsLetGo.load(); }

namespace {

// VANTOR_TITLE_LOAD_MS: a slow title server, whose every load of a script
// takes at least that long (of the machine's time, as on a busy machine); 0
// when unset or not a whole number up to ten minutes.
int MsFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text || std::strlen(text) > 6) return 0;
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return 0;
  return std::min(std::atoi(text), 600000);
}

int SlowestLoadMs() { return MsFromEnvironment("VANTOR_TITLE_LOAD_MS"); }

// VANTOR_TITLE_ANSWER_MS: a title server on a busy machine, which does what
// each request asks at once and answers it that long after (ms of the
// machine's time); 0 when unset or not a whole number up to ten minutes.
int AnswerLateMs() { return MsFromEnvironment("VANTOR_TITLE_ANSWER_MS"); }

}  // namespace

TitleServer::TitleServer(int durationMs, bool play, bool loadsInStep)
    : durationMs_(durationMs), play_(play), loadsInStep_(loadsInStep), maker_(MakeTitle) {
  slowestLoadMs_ = SlowestLoadMs();
  answerLateMs_ = AnswerLateMs();
}

TitleServer::~TitleServer() { Close(); }

void TitleServer::StartLoad(const std::string& file) {
  load_ = std::make_unique<Load>();
  load_->file = file;
  Load* load = load_.get();
  const TitleMaker maker = maker_;
  const bool play = play_;
  const auto slowest = std::chrono::steady_clock::now() + std::chrono::milliseconds(slowestLoadMs_);
  load->thread = std::thread([load, maker, play, slowest] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    load->made = maker(load->file, load->why);
    std::this_thread::sleep_until(slowest);
    load->ms = TitleLengthMs(load->made);
    if (load->made && play) load->made->put_State(VntPlaybackPrepared);  // filled now, to start on its frame
    load->done = true;
    if (load->owner.exchange(1) == 2) {
      // Let go by a server that closed meanwhile: nobody takes the title.
      Release(load->made);
      delete load;
      --g_loadsLetGo;
    }
    CoUninitialize();
  });
}

void TitleServer::FinishLoad() {
  if (!load_) return;
  load_->thread.join();
  std::unique_ptr<Load> load = std::move(load_);
  IVntPlayTitleMove* made = load->made;
  {
    std::lock_guard lk(lock_);
    if (state_ == 1 && !measured_ && file_ == load->file) {
      titleMs_ = load->ms >= 0 ? load->ms : durationMs_;
      measured_ = true;
      // A script that makes no title is not played as a blank for a set time:
      // the client learns that it failed, and why.
      if (!load->why.empty()) {
        failure_ = load->why;
        SetState(kFailed);
      }
      if (play_) std::swap(pending_, made);
    }
  }
  if (made) Release(made);  // made for a title no longer loading
}

bool TitleServer::Open() {
  {
    std::lock_guard lk(lateLock_);
    closing_ = false;
  }
  // Playing on this program's board, it serves this program alone: another
  // program neither finds it nor sends it titles (they would be drawn here).
  endpoint_ = vantor::ipc::Endpoint::Open(
      "TVantorMessager", [this](const vantor::ipc::Message& m) { return Answer(m); },
      vantor::ipc::Endpoint::Delivery::Direct,
      play_ ? vantor::ipc::Endpoint::Reach::ThisProgram : vantor::ipc::Endpoint::Reach::Machine);
  open_ = endpoint_.get();
  return endpoint_ != nullptr;
}

void TitleServer::Close() {
  {
    std::lock_guard lk(lateLock_);
    closing_ = true;
  }
  lateWake_.notify_all();
  endpoint_.reset();  // no more answers: nothing touches the state below meanwhile
  open_ = nullptr;
  // A load still running is let go, not waited for: the program closing its
  // server ends without it (it frees what it made itself).
  if (load_ && load_->owner.exchange(2) == 0) {
    ++g_loadsLetGo;
    load_->thread.detach();
    (void)load_.release();
  }
  FinishLoad();
  Release(move_);
  Release(pending_);
}

int TitleServer::State() {
  std::lock_guard lk(lock_);
  return state_;
}

void TitleServer::Tick(std::int64_t nowMs) {
  // A loaded script's title is made and measured on the load's thread: the
  // server stays "loading" meanwhile and answers its clients. One load at a
  // time; a title asked for meanwhile is loaded once that one has ended.
  std::string loading;
  bool due = false, past = false;
  auto look = [&] {
    std::lock_guard lk(lock_);
    now_ = nowMs;
    loading = state_ == 1 && !measured_ ? file_ : std::string();
    past = !loading.empty() && nowMs >= until_;
    due = loadsInStep_ && past;
  };
  look();
  // Read once: a load that ends meanwhile is behind at this tick, or taken at it, not both.
  const bool loaded = load_ && load_->done;
  loadBehind_ = past && !loadsInStep_ && !loaded ? loading : std::string();
  if (load_ && (loaded || due)) {
    FinishLoad();
    look();
  }
  if (!load_ && !loading.empty()) {
    StartLoad(loading);
    if (due) FinishLoad();
  }
  bool stop = false, pause = false, start = false;
  {
    std::lock_guard lk(lock_);
    stop = stopMove_;
    pause = pauseMove_;
    stopMove_ = pauseMove_ = false;
    if (state_ == 1 && nowMs >= until_ && measured_) SetState(2);
    if (starting_) {
      starting_ = false;
      if (state_ == 4) {
        // Started at once: it runs its length from the frame the start came
        // on (the channel's take), its pictures moving from this one.
        until_ = startedAt_ + titleMs_;
        start = true;
      } else {
        until_ = nowMs + kBusyMs;
      }
    }
    if (start) {
    } else if (state_ == 3 && nowMs >= until_) {
      SetState(4);
      until_ = nowMs + titleMs_;
      start = true;
    } else if (state_ == 4 && nowMs >= until_) {
      SetState(0);
      stop = true;
    }
    if (start && pending_) {
      Release(move_);
      std::swap(move_, pending_);
    }
  }
  if (stop) Release(move_);
  if (pause && move_) move_->put_State(VntPlaybackPaused);
  if (start && move_) move_->put_State(VntPlaybackPlaying);
}

std::int64_t TitleServer::OtherDriver(const vantor::ipc::Message& m) {
  // The play-out that drives it is a process: any of its messagers speaks for it, no other program.
  const bool driving = driver_ != 0 && vantor::ipc::EndpointProcess(driver_) == m.process;
  // A play-out that has ended without its goodbye drives nothing.
  if (driver_ != 0 && !driving && !vantor::ipc::EndpointAlive(driver_)) driver_ = 0;
  if (driver_ != 0 && !driving) return driver_;
  // The commands that change what it plays: a load, the cue, the start, the stop, the text, the pause.
  const bool drives = m.wparam == 2 || m.wparam == 3 || m.wparam == 5 || m.wparam == 6 || m.wparam == 8 ||
                      m.wparam == 9 || m.wparam == 11;
  if (driver_ == 0 && drives) driver_ = m.from;
  return 0;
}

bool TitleServer::Forged(const vantor::ipc::Message& m) {
  if (m.from == 0 || vantor::ipc::EndpointProcess(m.from) == m.process) return false;
  constexpr std::size_t kMostSaid = 256;  // a crowd of programs is not said without end either
  if (forgers_.size() < kMostSaid && forgers_.insert(m.process).second) {
    const std::string name = vantor::win::ProcessProgramNameToSay(m.process);
    vantor::win::SayMachineNotice(
        "The program " +
        (name.empty() ? "of process " + std::to_string(m.process)
                      : name + " (process " + std::to_string(m.process) + ")") +
        " sent the title server a message in the name of another program's messager (process " +
        std::to_string(vantor::ipc::EndpointProcess(m.from)) + "): it is refused, as every such message of it");
  }
  return true;
}

void TitleServer::SetState(int s) {
  state_ = s;
  if (endpoint_) endpoint_->SetUserData(s);
}

std::int64_t TitleServer::Answer(const vantor::ipc::Message& m) {
  const std::int64_t answer = Act(m);
  if (answerLateMs_ > 0) {
    std::unique_lock lk(lateLock_);
    lateWake_.wait_for(lk, std::chrono::milliseconds(answerLateMs_), [this] { return closing_; });
  }
  return answer;
}

std::int64_t TitleServer::Act(const vantor::ipc::Message& m) {
  // A client may find the endpoint and call before Open has handed it over.
  while (!open_) std::this_thread::yield();
  std::unique_lock lk(lock_);
  // Who sent it is the process the endpoint sees: a message naming another's messager is not done.
  if (Forged(m)) return vantor::ipc::kRefuseRequest;
  if (m.msg == kWmUser + 1 && m.wparam == kWhyFailed) {
    if (const std::int64_t other = OtherDriver(m); other != 0) return -other;
    // The reason goes back as the text of a message to the asking messager
    // (answers carry numbers only); the client waits for this answer and
    // takes the message meanwhile.
    if (state_ != kFailed || m.from == 0) return 0;
    vantor::ipc::Message reply;
    reply.msg = kWmUser + 1;
    reply.wparam = kWhyFailed;
    reply.text = failure_;
    reply.from = endpoint_->Id();
    lk.unlock();
    return vantor::ipc::Send(m.from, reply, {.timeoutMs = kReplyTimeoutMs}).ValueOr(0) != 0 ? 1 : 0;
  }
  if (m.msg == kWmUser) {
    // Code 5 asks for the title server's window; the others are not ours.
    return m.wparam == 5 ? endpoint_->Id() : 0;
  }
  if (m.msg != kWmUser + 1) return 0;
  if (const std::int64_t other = OtherDriver(m); other != 0) return -other;
  switch (m.wparam) {
    case 0: return state_;
    case 1:
      driver_ = 0;  // its play-out has ended: another may drive the server
      SetState(0);
      stopMove_ = true;
      return 0;
    case 2:
    case 3:
      // A new title: what was on air goes; the new one is made at the next tick.
      file_ = m.text.substr(0, 4096);
      failure_.clear();
      measured_ = file_.empty();
      titleMs_ = durationMs_;
      stopMove_ = true;
      SetState(1);
      until_ = now_ + kBusyMs;
      return 0;
    case 4: return file_.empty() ? 0 : titleMs_;
    case 5:
      if (state_ == 2) SetState(5);
      return 0;
    case 6:
      if (state_ == 2 || state_ == 5) {
        // Playing here, the title runs from the frame the channel starts it
        // on; the program only pretends, busy a moment first.
        SetState(play_ ? 4 : 3);
        starting_ = true;  // set going at the next tick
        startedAt_ = now_;
      }
      return 0;
    case 8:
      SetState(0);
      stopMove_ = true;
      return 0;
    case 9: text_ = m.text.substr(0, 4096); return 0;
    case 11:
      if (state_ == 4) {
        SetState(5);
        pauseMove_ = true;
        titleMs_ = static_cast<int>(std::max<std::int64_t>(0, until_ - now_));  // the rest, when started again
      }
      return 0;
    default: return 0;
  }
}

}  // namespace vantor::titleserver
