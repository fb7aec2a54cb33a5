// VntRoll, the title server program (an outside program, emulated): one
// messager endpoint of class "TVantorMessager" that answers the title-server
// protocol. Its state is in the endpoint's user data: 0 idle, 1 loading,
// 2 loaded, 3 starting, 4 running (for the title's length), 5 cued.
//
//   VntRoll [--duration-ms N] [--seconds N]
//
// A title lasts N ms (default 10000). The program ends after --seconds (by
// default it runs until it is ended).
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "VntPlayServer/include/VntPlayServer.h"
#include "platform/com/com.h"
#include "platform/ipc/ipc.h"

namespace {

constexpr std::uint32_t kWmUser = 0x400;
constexpr int kBusyMs = 60;  // how long loading and starting keep the server busy

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// How long a title script takes to pass at its speed, through the play
// server as any client reaches it (its registered class); -1 when it cannot
// tell (no script, no play server, no picture in the script).
int ScriptLengthMs(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".spt") return -1;
  IVntPlayServer* server = nullptr;
  if (FAILED(CoCreateInstance(CLSID_VntPlayServer, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayServer,
                              reinterpret_cast<void**>(&server))) ||
      !server)
    return -1;
  IVntPlayTitleMove* move = nullptr;
  BSTR name = vantor::com::BstrFromUtf8(file);
  const HRESULT hr = server->get_TitleFromSPT(0, name, &move);
  SysFreeString(name);
  int ms = -1;
  LONG rest = 0;
  double pixelsPerSecond = 0;
  if (hr == S_OK && move && SUCCEEDED(move->get_RestPlaybackLength(&rest)) &&
      SUCCEEDED(move->get_MaxStep(&pixelsPerSecond)) && pixelsPerSecond > 0 && rest >= 0)
    ms = static_cast<int>(std::min(rest / pixelsPerSecond * 1000 + 0.5, 2e9));
  if (move) move->Release();
  server->Release();
  return ms;
}

class TitleServer {
 public:
  explicit TitleServer(int durationMs) : durationMs_(durationMs) {}

  bool Open() {
    endpoint_ = vantor::ipc::Endpoint::Open("TVantorMessager",
                                            [this](const vantor::ipc::Message& m) { return Answer(m); });
    open_ = endpoint_.get();
    return endpoint_ != nullptr;
  }

  // The timed changes: loading and starting end after a moment, a running
  // title after its length.
  void Tick() {
    // A loaded script's length is asked of the play server outside the lock:
    // the server stays "loading" meanwhile and answers its clients.
    std::string pending;
    {
      std::lock_guard lk(lock_);
      if (state_ == 1 && !measured_) pending = file_;
    }
    if (!pending.empty()) {
      const int ms = ScriptLengthMs(pending);
      std::lock_guard lk(lock_);
      if (state_ == 1 && file_ == pending) {
        titleMs_ = ms >= 0 ? ms : durationMs_;
        measured_ = true;
      }
    }
    std::lock_guard lk(lock_);
    const auto now = std::chrono::steady_clock::now();
    if ((state_ == 1 || state_ == 3 || state_ == 4) && now >= until_) {
      if (state_ == 1) {
        if (measured_) SetState(2);
      } else if (state_ == 3) {
        SetState(4);
        until_ = now + std::chrono::milliseconds(titleMs_);
      } else {
        SetState(0);
      }
    }
  }

 private:
  void SetState(int s) {
    state_ = s;
    endpoint_->SetUserData(s);
  }

  std::int64_t Answer(const vantor::ipc::Message& m) {
    // A client may find the endpoint and call before Open has handed it over.
    while (!open_) std::this_thread::yield();
    std::lock_guard lk(lock_);
    const auto now = std::chrono::steady_clock::now();
    if (m.msg == kWmUser) {
      // Code 5 asks for the title server's window; the others are not ours.
      return m.wparam == 5 ? endpoint_->Id() : 0;
    }
    if (m.msg != kWmUser + 1) return 0;
    switch (m.wparam) {
      case 0: return state_;
      case 1: SetState(0); return 0;
      case 2:
      case 3:
        file_ = m.text.substr(0, 4096);
        measured_ = file_.empty();
        titleMs_ = durationMs_;
        SetState(1);
        until_ = now + std::chrono::milliseconds(kBusyMs);
        return 0;
      case 4: return file_.empty() ? 0 : titleMs_;
      case 5: if (state_ == 2) SetState(5); return 0;
      case 6:
        if (state_ == 2 || state_ == 5) {
          SetState(3);
          until_ = now + std::chrono::milliseconds(kBusyMs);
        }
        return 0;
      case 8: SetState(0); return 0;
      case 9: text_ = m.text.substr(0, 4096); return 0;
      case 11: if (state_ == 4) SetState(5); return 0;
      default: return 0;
    }
  }

  std::mutex lock_;
  int durationMs_;
  int titleMs_ = 0;       // the loaded title's length
  bool measured_ = true;  // the loaded title's length is known
  int state_ = 0;
  std::string file_, text_;
  std::chrono::steady_clock::time_point until_{};
  std::unique_ptr<vantor::ipc::Endpoint> endpoint_;
  std::atomic<vantor::ipc::Endpoint*> open_{nullptr};
};

}  // namespace

int main(int argc, char** argv) {
  int durationMs = 10000, seconds = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--duration-ms") == 0) durationMs = std::max(0, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  TitleServer server(durationMs);
  if (!server.Open()) {
    std::fprintf(stderr, "VntRoll: cannot open its messager endpoint\n");
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::printf("VntRoll ready\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 86400 * 365 : seconds);
  while (!g_stop && std::chrono::steady_clock::now() < end) {
    server.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}
