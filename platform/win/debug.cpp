#include "platform/win/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/win/printable.h"

namespace vantor::win {
namespace {

std::mutex& SinkLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

DebugSink& Sink() {
  static DebugSink* s = new DebugSink;
  return *s;
}

bool ToStderr() {
  static const bool on = [] {
    const char* v = std::getenv("VANTOR_DEBUG");
    return v && std::strcmp(v, "0") != 0 && *v != '\0';
  }();
  return on;
}

// The machine's notice sink. A notice is handed to it without any lock held
// (the sink may write a log book meanwhile, and another thread's notice must
// not wait behind that): each caller holds the sink it found, and a sink
// replaced is let go only once no thread is inside it.
struct Notices {
  std::mutex lock;
  std::condition_variable letGo;  // a caller has let its sink go
  std::shared_ptr<const MachineNoticeSink> sink;
  bool sinkShows = false;
};

Notices& TheNotices() {
  static Notices* n = new Notices;
  return *n;
}

// The sink this thread is inside (a sink that replaces itself does not wait for itself).
thread_local const MachineNoticeSink* t_inSink = nullptr;

}  // namespace

void SayMachineNotice(const std::string& said) {
  // What a notice quotes (a program's name, a file's) reaches no terminal or
  // log book raw: every copy of it is escaped alike.
  const std::string text = PrintableText(said);
  Notices& n = TheNotices();
  std::shared_ptr<const MachineNoticeSink> sink;
  bool shown = false;
  {
    std::lock_guard lk(n.lock);
    sink = n.sink;
    shown = sink && n.sinkShows;
  }
  if (!shown) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
  if (!sink) return;
  const MachineNoticeSink* outer = std::exchange(t_inSink, sink.get());
  (*sink)(text);
  t_inSink = outer;
  sink.reset();
  { std::lock_guard lk(n.lock); }  // a Set waiting for it to be let go sees it now or is woken
  n.letGo.notify_all();
}

void SayMachineProblem(const std::string& subject, const std::string& problem) {
  static std::mutex* mu = new std::mutex;
  static auto* said = new std::map<std::string, std::string>;
  {
    std::lock_guard lk(*mu);
    std::string& last = (*said)[subject];
    if (last == problem) return;
    last = problem;
  }
  if (!problem.empty()) SayMachineNotice(problem);
}

MachineNoticeSink SetMachineNoticeSink(MachineNoticeSink sink, bool shownByTheSink) {
  Notices& n = TheNotices();
  std::unique_lock lk(n.lock);
  std::shared_ptr<const MachineNoticeSink> old = std::exchange(
      n.sink, sink ? std::make_shared<const MachineNoticeSink>(std::move(sink)) : nullptr);
  n.sinkShows = shownByTheSink;
  // What the old sink uses may go once this returns: the threads still
  // inside it leave it first.
  const long self = old && t_inSink == old.get() ? 1 : 0;
  n.letGo.wait(lk, [&] { return !old || old.use_count() == 1 + self; });
  lk.unlock();
  return old ? *old : MachineNoticeSink{};
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard lk(SinkLock());
  DebugSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

}  // namespace vantor::win

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  using namespace vantor::win;
  std::lock_guard lk(SinkLock());
  if (Sink()) {
    Sink()(lpOutputString);
  } else if (ToStderr()) {
    std::fputs(lpOutputString, stderr);
    std::fflush(stderr);
  }
}
