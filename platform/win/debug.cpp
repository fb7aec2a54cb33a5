#include "platform/win/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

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

MachineNoticeSink& NoticeSink() {
  static MachineNoticeSink* s = new MachineNoticeSink;
  return *s;
}

std::mutex& NoticeLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

bool sinkShows = false;  // under NoticeLock

}  // namespace

void SayMachineNotice(const std::string& said) {
  // What a notice quotes (a program's name, a file's) reaches no terminal or
  // log book raw: every copy of it is escaped alike.
  const std::string text = PrintableText(said);
  std::lock_guard lk(NoticeLock());
  if (!(NoticeSink() && sinkShows)) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
  if (NoticeSink()) NoticeSink()(text);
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
  std::lock_guard lk(NoticeLock());
  MachineNoticeSink old = std::move(NoticeSink());
  NoticeSink() = std::move(sink);
  sinkShows = shownByTheSink;
  return old;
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
