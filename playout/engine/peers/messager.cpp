#include "playout/engine/peers/messager.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "playout/engine/board/board_object.h"

namespace {
TVantorMessager* g_current = nullptr;
// Texts from peers are bounded: what a caption could hold.
constexpr std::size_t kMaxPeerText = 4096;

// The calls' time-out: VANTOR_CALL_TIMEOUT_MS when it is a whole number of
// milliseconds up to ten minutes, the usual one otherwise.
int CallTimeoutMs() {
  const char* text = std::getenv("VANTOR_CALL_TIMEOUT_MS");
  char* end = nullptr;
  const long ms = text ? std::strtol(text, &end, 10) : 0;
  return text && *text && *end == '\0' && ms > 0 && ms <= 600000 ? static_cast<int>(ms) : vantor::ipc::kDefaultTimeoutMs;
}
}  // namespace

TVantorMessager::TVantorMessager(Answering answering) : timeoutMs_(CallTimeoutMs()) {
  const auto delivery = answering == Answering::kByPump ? vantor::ipc::Endpoint::Delivery::Queued
                                                        : vantor::ipc::Endpoint::Delivery::Direct;
  auto handler = [this](const vantor::ipc::Message& m) { return WndProc(m); };
  endpoint_ = vantor::ipc::Endpoint::Open(kClassName, handler, delivery);
  // Where no other program can reach it (the endpoints' folder cannot be
  // used), it is this program's alone: the title server it runs inside
  // itself still answers it back.
  if (!endpoint_)
    endpoint_ = vantor::ipc::Endpoint::Open(kClassName, handler, delivery, vantor::ipc::Endpoint::Reach::ThisProgram);
  g_current = this;
  if (VantorInterface* board = VantorInterface::Current()) board->ClearResourceStates();
}

TVantorMessager::~TVantorMessager() {
  endpoint_.reset();
  if (g_current == this) g_current = nullptr;
}

TVantorMessager* TVantorMessager::Current() { return g_current; }

MessagerWindow TVantorMessager::Handle() const { return endpoint_ ? endpoint_->Id() : 0; }

void TVantorMessager::SetMessageHandler(MessageHandler handler) {
  std::lock_guard lk(textLock_);
  handler_ = std::move(handler);
}

int TVantorMessager::Pump(int timeoutMs) { return endpoint_ ? endpoint_->Pump(timeoutMs) : 0; }

int TVantorMessager::WaitDescriptor() const { return endpoint_ ? endpoint_->WaitDescriptor() : -1; }

std::int64_t TVantorMessager::WndProc(const vantor::ipc::Message& m) {
  // A text the title server sends back while it is asked (why a title failed).
  if (m.msg == kTitleServerCommand && m.wparam == kTitleServerText) {
    std::lock_guard lk(textLock_);
    titleServerText_ = m.text.substr(0, kMaxPeerText);
    return 1;
  }
  // WM_USER goes to the installed handler and nothing else; without one (the
  // playout program installs none) it is answered with 0.
  if (m.msg != kWmUser) return 0;
  MessageHandler handler;
  {
    std::lock_guard lk(textLock_);
    handler = handler_;
  }
  if (!handler) return 0;
  const std::string text = m.text.substr(0, kMaxPeerText);
  return handler(m.wparam, m.lparam, text);
}

vantor::ipc::Message TVantorMessager::MessageOf(std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam,
                                                const std::string& text) {
  vantor::ipc::Message m;
  m.msg = msg;
  m.wparam = wparam;
  m.lparam = lparam;
  m.text = text;
  m.from = Handle();
  return m;
}

vantor::ipc::CallOptions TVantorMessager::OptionsOf(const vantor::ipc::CallOptions& call) {
  // Called from the thread that answers the messager, it goes on answering
  // while it waits (a peer may call back); from any other, it only waits.
  return {.timeoutMs = timeoutMs_, .deadline = call.deadline, .cancel = call.cancel, .pump = endpoint_.get()};
}

vantor::ipc::CallResult TVantorMessager::SendTo(MessagerWindow to, std::uint32_t msg, std::uint64_t wparam,
                                                std::int64_t lparam, const std::string& text,
                                                const vantor::ipc::CallOptions& call) {
  return vantor::ipc::Send(to, MessageOf(msg, wparam, lparam, text), OptionsOf(call));
}

std::string TVantorMessager::Caption() {
  std::lock_guard lk(textLock_);
  return caption_;
}

void TVantorMessager::SetCaption(aStrd text) {
  std::lock_guard lk(textLock_);
  caption_ = text.Str();
}

std::string TVantorMessager::TakeTitleServerText() {
  std::lock_guard lk(textLock_);
  return std::exchange(titleServerText_, std::string());
}

vantor::ipc::CallResult TVantorMessager::CallTitleServer(MessagerWindow window, std::uint32_t command,
                                                         const std::string& text,
                                                         const vantor::ipc::CallOptions& call) {
  return SendTo(window, kTitleServerCommand, command, Handle(), text, call);
}

std::vector<MessagerWindow> TVantorMessager::OtherMessagers() const {
  std::vector<MessagerWindow> others = vantor::ipc::FindEndpoints(kClassName);
  std::erase(others, Handle());
  return others;
}

vantor::ipc::CallResult TVantorMessager::CallMessager(MessagerWindow window, std::uint32_t code,
                                                      const std::string& text, const vantor::ipc::CallOptions& call) {
  return SendTo(window, kWmUser, code, Handle(), text, call);
}

void TVantorMessager::BroadcastToMessagers(std::uint32_t code, std::int64_t parameter) {
  const std::string caption = Caption();
  for (MessagerWindow w : OtherMessagers()) SendTo(w, kWmUser, code, parameter, caption);
}

void TVantorMessager::BroadcastText(std::uint32_t code, aStrd text) {
  SetCaption(text);
  BroadcastToMessagers(code, Handle());
}

std::int64_t TVantorMessager::QueryMessagers(std::uint32_t code, aStrd text) {
  SetCaption(text);
  for (MessagerWindow w : OtherMessagers()) {
    // A peer that hangs past the time-out, or dies, counts as no answer.
    const vantor::ipc::CallResult answer = CallMessager(w, code, text.Str());
    if (answer.ValueOr(0) != 0) return answer.value;
  }
  return 0;
}

vantor::ipc::CallResult TVantorMessager::FindTitleServer(std::int64_t parameter, const vantor::ipc::CallOptions& call) {
  // A title server of this program's own plays on this program's board: it is the one the program
  // drives, asked first and alone; the machine's (whose titles air on their own boards) only when
  // it has none that answers.
  std::vector<MessagerWindow> own, machine;
  for (const MessagerWindow w : OtherMessagers())
    (vantor::ipc::EndpointProcess(w) == static_cast<long>(getpid()) ? own : machine).push_back(w);
  // A program that does not answer is not the title server: the first that says it is ends the search.
  auto server = [](const vantor::ipc::CallResult& said) {
    return said.ValueOr(0) != 0 && vantor::ipc::EndpointAlive(said.value);
  };
  // One deadline for the whole search, both rounds of it.
  vantor::ipc::CallOptions options = OptionsOf(call);
  const auto by = vantor::ipc::Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  if (options.deadline == vantor::ipc::Clock::time_point{} || by < options.deadline) options.deadline = by;
  for (const std::vector<MessagerWindow>* asked : {&own, &machine}) {
    if (asked->empty()) continue;
    const std::vector<vantor::ipc::CallResult> said =
        vantor::ipc::SendEach(*asked, MessageOf(kWmUser, kMessagerTitleServer, parameter, Caption()), options,
                              [&](std::size_t, const vantor::ipc::CallResult& one) { return server(one); });
    for (const vantor::ipc::CallResult& one : said)
      if (server(one)) return {vantor::ipc::Outcome::kAnswered, one.value};
  }
  vantor::ipc::CallResult found;
  found.outcome = call.cancel && call.cancel->Cancelled() ? vantor::ipc::Outcome::kCancelled
                                                          : vantor::ipc::Outcome::kAnswered;
  return found;
}

std::int64_t TVantorMessager::SendToTitleServer(MessagerWindow window, std::uint32_t command, aStrd text) {
  SetCaption(text);
  return SendTo(window, kTitleServerCommand, command, Handle(), text.Str()).ValueOr(0);
}

void Shout(aStrd text) {
  if (TVantorMessager* m = TVantorMessager::Current()) m->BroadcastText(kMessagerShout, text);
}

bool IsShoutAnswered(aStrd text) {
  TVantorMessager* m = TVantorMessager::Current();
  return m && m->QueryMessagers(kMessagerQuery, text) != 0;
}

void ReportHeldResources() {
  TVantorMessager* m = TVantorMessager::Current();
  VantorInterface* board = VantorInterface::Current();
  if (!m || !board) return;
  std::int64_t mask = 0;
  for (int r = 0; r < VantorInterface::kResources; ++r)
    if (board->ResourceStateValue(r) == 1) mask |= std::int64_t{1} << r;
  if (mask != 0) m->BroadcastToMessagers(kMessagerResources, mask);
}
