#include "framework/run_program.h"

#include <signal.h>

#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"

namespace {
constexpr DWORD kStillActive = 259;
constexpr DWORD kQuitWaitMs = 1000;
}  // namespace

TRunProgram::TRunProgram(aStrd commandLine, bool quitOnStop, int showCommand) {
  Start(commandLine, quitOnStop, showCommand);
}

TRunProgram::~TRunProgram() { Stop(); }

bool TRunProgram::Start(aStrd commandLine, bool quitOnStop, int /*showCommand: no windows to show here*/) {
  std::vector<std::string> argv = vantor::win::SplitCommandLine(commandLine.Str());
  if (argv.empty()) {
    Stop();
    quitOnStop_ = quitOnStop;
    return false;
  }
  std::string program = argv.front();
  argv.erase(argv.begin());
  return StartProgram(program, argv, quitOnStop);
}

bool TRunProgram::StartProgram(const std::string& program, const std::vector<std::string>& arguments, bool quitOnStop) {
  Stop();
  quitOnStop_ = quitOnStop;
  DWORD pid = 0;
  HANDLE h = vantor::win::SpawnProcess(program, arguments, {}, &pid);
  running_ = h != nullptr;
  if (!running_) return false;
  process_ = h;
  processId_ = pid;
  threadId_ = pid;  // the child's main thread
  return true;
}

bool TRunProgram::IsRunning() {
  DWORD code = 0;
  if (running_ && process_ && GetExitCodeProcess(process_, &code) && code == kStillActive) return true;
  running_ = false;
  return false;
}

void TRunProgram::Stop() {
  if (!running_ && !process_) return;
  // Only a program still running is asked: once it has ended (and been
  // reaped) its process id may already belong to another program.
  if (quitOnStop_ && IsRunning()) {
    // The polite quit request: the program ends its message loop and exits.
    if (processId_) kill(static_cast<pid_t>(processId_), SIGTERM);
    DWORD posted = GetTickCount();
    while (IsRunning() && GetTickCount() - posted < kQuitWaitMs) Sleep(1);
  }
  if (process_) CloseHandle(process_);
  if (thread_) CloseHandle(thread_);
  process_ = thread_ = nullptr;
  running_ = false;
}
