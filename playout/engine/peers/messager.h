// The playout program's messager: its endpoint of class "TVantorMessager",
// through which the programs of the family on this machine find each other
// and exchange numbered messages; a text travels with the message (on the
// original platform it was the sender's window caption).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/strings.h"
#include "platform/ipc/ipc.h"

using MessagerWindow = vantor::ipc::EndpointId;

enum VantorMessagerCode : std::uint32_t {
  kMessagerResources = 2,    // lParam: mask of the board resources the sender held
  kMessagerTitleServer = 5,  // lParam 2: asks for the title server's window
  kMessagerShout = 7,        // the text is shouted
  kMessagerQuery = 8,        // does some program still answer to the text?
};

inline constexpr std::uint32_t kWmUser = 0x0400;
inline constexpr std::uint32_t kTitleServerCommand = kWmUser + 1;
// The command number of a text the title server sends back to a messager.
inline constexpr std::uint64_t kTitleServerText = 12;

// How long a program that closes waits for the other programs' answers (ms)
// at most: it says what was not answered rather than waiting it out.
inline constexpr int kEndAnswerWaitMs = 1000;

class TVantorMessager {
 public:
  static constexpr const char* kClassName = "TVantorMessager";
  using MessageHandler = std::function<std::int64_t(std::uint64_t code, std::int64_t parameter, const std::string& text)>;
  // Who answers the messages other programs send: the thread that makes the
  // messager, from its loop (Pump: a program whose handler must run there),
  // or a thread of the messager's own (the play-out programs: what they are
  // asked needs nothing of their windows, and their main thread may be busy
  // or wait on its calls).
  enum class Answering { kByPump, kOnItsOwnThread };

  explicit TVantorMessager(Answering answering = Answering::kByPump);
  ~TVantorMessager();
  TVantorMessager(const TVantorMessager&) = delete;
  TVantorMessager& operator=(const TVantorMessager&) = delete;

  // The program's messager, or none.
  static TVantorMessager* Current();

  bool IsOpen() const { return endpoint_ != nullptr; }
  MessagerWindow Handle() const;
  void SetMessageHandler(MessageHandler handler);
  // Answers the messages other programs sent (the thread that made it calls it from its loop).
  int Pump(int timeoutMs = 0);
  int WaitDescriptor() const;
  // How long a peer may take to answer (ms): the calls' usual time-out, or
  // what VANTOR_CALL_TIMEOUT_MS says (a test's faulty peers stay silent as
  // long as it lets them).
  void SetTimeout(int ms) { timeoutMs_ = ms; }
  int Timeout() const { return timeoutMs_; }
  // How long the end waits for answers (ms): kEndAnswerWaitMs, or the
  // time-out when that is shorter.
  int EndWait() const { return std::min<int>(kEndAnswerWaitMs, timeoutMs_); }

  void BroadcastToMessagers(std::uint32_t code, std::int64_t parameter);
  void BroadcastText(std::uint32_t code, aStrd text);
  std::int64_t QueryMessagers(std::uint32_t code, aStrd text);
  // The search asks the others side by side, all within one time-out (the
  // sooner deadline of `call`'s; its cancel ends it at once), and ends with
  // the first that says it is the title server: answered with its window (0
  // when none did), or cancelled.
  vantor::ipc::CallResult FindTitleServer(std::int64_t parameter, const vantor::ipc::CallOptions& call = {});
  std::int64_t SendToTitleServer(MessagerWindow window, std::uint32_t command, aStrd text);
  // The same from any thread (the title-server client's caller): the text
  // goes with this call alone; how it ended comes with its answer. `call`
  // gives its cancel and a deadline of the caller's (the messager's time-out
  // is its own).
  vantor::ipc::CallResult CallTitleServer(MessagerWindow window, std::uint32_t command, const std::string& text,
                                          const vantor::ipc::CallOptions& call = {});
  // The other programs' messagers, in the order they were opened.
  std::vector<MessagerWindow> OtherMessagers() const;
  // WM_USER with the code to one of them, from any thread (the shout
  // client's caller): the text goes with this call alone.
  vantor::ipc::CallResult CallMessager(MessagerWindow window, std::uint32_t code, const std::string& text,
                                       const vantor::ipc::CallOptions& call = {});
  void SetCaption(aStrd text);
  // The text the title server last sent back (the reason a title failed), taken.
  std::string TakeTitleServerText();

 private:
  std::int64_t WndProc(const vantor::ipc::Message& m);
  vantor::ipc::Message MessageOf(std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam, const std::string& text);
  // The caller's cancel and deadline, with the messager's time-out (and its endpoint pumped on its own thread).
  vantor::ipc::CallOptions OptionsOf(const vantor::ipc::CallOptions& call);
  vantor::ipc::CallResult SendTo(MessagerWindow to, std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam,
                                 const std::string& text, const vantor::ipc::CallOptions& call = {});
  std::string Caption();

  std::unique_ptr<vantor::ipc::Endpoint> endpoint_;
  std::mutex textLock_;  // the title-server client calls from a thread of its own; the handler may answer on another
  MessageHandler handler_;
  std::string caption_;
  std::string titleServerText_;
  std::atomic<int> timeoutMs_;
};

// Shouts a text to every other program, waiting for each to take it (the
// channel's shout items go through its shout client instead, off its tick).
void Shout(aStrd text);
// Whether some program still answers to the text, waiting for the answers
// (the channel's wait-for-shout items ask through its shout client).
bool IsShoutAnswered(aStrd text);
// At termination: tells the others which board resources this program held.
void ReportHeldResources();
