/*
 * Starts child programs through posix_spawn behind Win32 process handles, names running processes
 * from /proc, and turns SIGTERM and SIGINT into a request the program can poll for. CreateProcessA
 * and RunProcess both come down to Spawn, which resolves the program, builds argv and envp and
 * wraps the pid in a ProcessObject. Each started child gets a reaper thread that collects its
 * status and then, under WaitLock(), stores the exit code and wakes the waiters. The EndRequests
 * instances share one pipe and its flags through globals, counted by g_endHolders.
 */
#include "platform/win/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/module.h"

extern char** environ;

namespace vantor::win {
namespace {

// A child process as something a handle can wait on. The exit state is written and read under
// WaitLock(), and exited_ changes once, from false to true.
class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(pid_t pid) : pid_(pid) {}
  ~ProcessObject() override {
    if (reaper_.joinable()) {
      // If every handle is closed before the child ends, the reaper holds the last reference and
      // this destructor runs on the reaper thread itself. A thread cannot join itself, so it is
      // detached.
      if (reaper_.get_id() == std::this_thread::get_id())
        reaper_.detach();
      else
        reaper_.join();
    }
  }
  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked() const override { return exited_; }

  void StartReaper(std::shared_ptr<ProcessObject> self) {
    // The reaper holds a reference until the child ends, so the object (and
    // the thread) outlive every handle while the child runs.
    reaper_ = std::thread([self] {
      int status = 0;
      pid_t r;
      do {
        r = waitpid(self->pid_, &status, 0);
      } while (r < 0 && errno == EINTR);
      DWORD code;
      // exit(3) gives 3, death by SIGKILL (signal 9) gives 128 + 9 = 137, and a failed waitpid
      // gives 1.
      if (r < 0)
        code = 1;
      else if (WIFEXITED(status))
        code = static_cast<DWORD>(WEXITSTATUS(status));
      else
        code = 128u + static_cast<DWORD>(WTERMSIG(status));
      std::lock_guard lk(WaitLock());
      // A code given to Terminate replaces the 137 its SIGKILL would yield. Code and exited_
      // change under one lock, so a woken waiter finds the code in place.
      if (self->terminated_) code = self->terminateCode_;
      self->exitCode_ = code;
      self->exited_ = true;
      self->NotifyWaitersLocked();
    });
  }

  // Once the child has ended, waits until the reaper thread is gone: a caller
  // that goes on to fork must not leave a thread of ours half-way through its
  // exit (the child would inherit whatever lock that thread held).
  void JoinReaper() {
    if (reaper_.joinable() && reaper_.get_id() != std::this_thread::get_id()) reaper_.join();
  }

  DWORD ExitCode() const {
    std::lock_guard lk(WaitLock());
    return exited_ ? exitCode_ : STILL_ACTIVE;
  }

  bool Terminate(UINT code) {
    std::lock_guard lk(WaitLock());
    if (exited_) return true;
    // The first call's code stays; later calls send the signal again but do not change it.
    if (!terminated_) {
      terminated_ = true;
      terminateCode_ = code;
    }
    // ESRCH counts as success: the child is already reaped, though the reaper has not set exited_
    // yet.
    return kill(pid_, SIGKILL) == 0 || errno == ESRCH;
  }

  pid_t pid() const { return pid_; }

 private:
  const pid_t pid_;
  std::thread reaper_;
  bool exited_ = false;  // these under WaitLock()
  bool terminated_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  DWORD terminateCode_ = 0;
};

bool IsExecutableFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::shared_ptr<ProcessObject> ProcessOf(HANDLE h) {
  auto p = LookupHandleAs<ProcessObject>(h);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

}  // namespace

// Tries the name as given, then through ResolveExistingPath, then both again without ".exe":
// "Tool.exe" in /opt/app is tried as /opt/app/Tool.exe and later as /opt/app/Tool. A relative name
// starts from programFolder or, if that is empty, from this program's folder; PATH is not
// searched. The result is empty when no executable regular file is found.
std::string ResolveProgram(const std::string& program, const std::string& programFolder) {
  if (program.empty()) return {};
  std::string host = ToHostPath(program);
  std::string path = host[0] == '/' ? host
                                    : (programFolder.empty() ? ExecutableFolder() : ToHostPath(programFolder)) +
                                          "/" + host;
  if (IsExecutableFile(path)) return path;
  std::string resolved = ResolveExistingPath(path);
  if (IsExecutableFile(resolved)) return resolved;
  // A Windows program name: the file here has no ".exe".
  if (path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".exe") == 0) {
    std::string bare = path.substr(0, path.size() - 4);
    if (IsExecutableFile(bare)) return bare;
    resolved = ResolveExistingPath(bare);
    if (IsExecutableFile(resolved)) return resolved;
  }
  return {};
}

// Splits at blanks outside quotes. A lone "" gives one empty argument, an unclosed quote runs to
// the end of the line, and a line of blanks gives no arguments.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        // Backslashes escape only in front of a quote: each pair makes one, and an odd one left
        // over makes the quote literal. So \\\" yields \" while C:\dir stays as it is. After an
        // even count the quote is left for the next pass, which opens or closes quoting.
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes is a literal quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {

// captureFd takes both stdout and stderr of the child; -1 leaves them to the paths in options.
HANDLE Spawn(const std::string& program, const std::vector<std::string>& arguments, const SpawnOptions& options,
             DWORD* processId, int captureFd);

}  // namespace

HANDLE SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const SpawnOptions& options, DWORD* processId) {
  return Spawn(program, arguments, options, processId, -1);
}

// Runs a program to its end. The result is true whatever the exit code, and false when the program
// could not be started or did not end in time. One deadline covers reading and waiting together,
// and output read before a timeout stays in *output.
bool RunProcess(const std::string& program, const std::vector<std::string>& arguments, const SpawnOptions& options,
                DWORD timeoutMs, DWORD* exitCode, std::string* output) {
  int fds[2] = {-1, -1};
  if (output) {
    output->clear();
    if (pipe2(fds, O_CLOEXEC) != 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
  }
  HANDLE h = Spawn(program, arguments, options, nullptr, output ? fds[1] : -1);
  // Our copy of the write end must be closed, or read would never see end of file after the child
  // closes its own.
  if (output) close(fds[1]);
  if (!h) {
    if (output) close(fds[0]);
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  if (output) {
    char buf[65536];
    for (;;) {
      int wait = -1;
      if (timeoutMs != INFINITE) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          timedOut = true;
          break;
        }
        // A timeout can exceed what poll's int holds, so each wait is cut to 1000 ms and the
        // deadline is checked again on the next round.
        wait = static_cast<int>(std::min<long long>(left, 1000));
      }
      pollfd pfd{fds[0], POLLIN, 0};
      int r = poll(&pfd, 1, wait);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) continue;
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the child (and any grandchild) closed its end
      output->append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
  }
  DWORD left = INFINITE;
  // The wait gets only what reading left over: of 5000 ms with 4200 spent, 800 remain.
  if (timeoutMs != INFINITE) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    left = ms > 0 ? static_cast<DWORD>(ms) : 0;
  }
  if (timedOut || WaitForSingleObject(h, left) != WAIT_OBJECT_0) {
    // The kill does not wait for the child, so the second wait lets it be reaped before the handle
    // closes. SetLastError comes last so that no call before it can replace WAIT_TIMEOUT.
    TerminateProcess(h, 1);
    WaitForSingleObject(h, INFINITE);
    if (auto p = ProcessOf(h)) p->JoinReaper();
    CloseHandle(h);
    SetLastError(WAIT_TIMEOUT);
    return false;
  }
  if (auto p = ProcessOf(h)) p->JoinReaper();
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  if (exitCode) *exitCode = code;
  return true;
}

namespace {

HANDLE Spawn(const std::string& program, const std::vector<std::string>& arguments, const SpawnOptions& options,
             DWORD* processId, int captureFd) {
  std::string path = ResolveProgram(program, options.programFolder);
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<std::string> argvStore;
  // The child sees the name as the caller gave it in argv[0], not the resolved path.
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings, so argvStore must be complete here and stay unchanged
  // until posix_spawn returns. The same holds for envStore below.
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  if (!options.replaceEnvironment) {
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      bool overridden = false;
      // An inherited variable that options also set is dropped, so the child does not get it
      // twice. Names are compared exactly: "Path" does not replace "PATH".
      for (auto& [k, v] : options.environment) overridden |= k == name;
      if (!overridden) envStore.push_back(std::move(entry));
    }
  }
  for (auto& [k, v] : options.environment) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.workingFolder.empty()) {
    std::string wd = ResolveExistingPath(options.workingFolder);
    posix_spawn_file_actions_addchdir_np(&actions, wd.c_str());
  }
  // Stream files are opened in the child (after the folder change, so give
  // absolute paths when both are used).
  const std::string in = ToHostPath(options.stdinPath), out = ToHostPath(options.stdoutPath),
                    err = ToHostPath(options.stderrPath);
  if (!in.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  if (captureFd >= 0) {
    // The pipe ends are close-on-exec but copies made by dup2 are not, so the child keeps the pipe
    // only as stdout and stderr. stdoutPath and stderrPath are ignored in this case.
    posix_spawn_file_actions_adddup2(&actions, captureFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, captureFd, STDERR_FILENO);
  } else {
    if (!out.empty())
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling whatever this process set.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  // A signal mask survives exec, so without this the child would inherit the signals blocked in
  // the calling thread.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error instead of setting errno. The program file was found above, so
    // ENOENT is reported as ERROR_DIRECTORY.
    SetLastError(rc == ENOENT ? ERROR_DIRECTORY : rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : Win32ErrorFromErrno(rc));
    return nullptr;
  }
  auto process = std::make_shared<ProcessObject>(pid);
  // Needs the finished shared_ptr, so it cannot be done in the constructor. From here on the child
  // is reaped even if nobody keeps a handle.
  process->StartReaper(process);
  if (processId) *processId = static_cast<DWORD>(pid);
  return InsertHandle(process);
}

}  // namespace

namespace {

std::string PathBaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program file a process runs (as the process cannot rename it); empty
// when it cannot be read.
std::string ProgramFileOf(const std::string& proc) {
  char target[4096];
  const ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target);
  // A full buffer may hold a cut path, so it counts as unreadable.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
  std::string path(target, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";  // replaced since it started
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace

// Prefers the kernel's link to the program file; argv[0], which the starter chooses freely, is
// only the fallback. Empty for a pid of 0 or less, or when neither can be read.
std::string ProcessProgramName(long pid) {
  if (pid <= 0) return {};
  const std::string proc = "/proc/" + std::to_string(pid);
  if (std::string name = PathBaseName(ProgramFileOf(proc)); !name.empty()) return name;
  // Its first argument, as it was started: bounded, whatever the rest holds.
  const int fd = open((proc + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char first[4096];
  ssize_t r;
  while ((r = read(fd, first, sizeof first)) < 0 && errno == EINTR) {
  }
  close(fd);
  if (r <= 0) return {};
  // Arguments in cmdline are separated by NULs, so strnlen stops after the first one, or at the
  // bytes read if there is no NUL.
  return PathBaseName(std::string(first, strnlen(first, static_cast<std::size_t>(r))));
}

// Gives the short name unless it could be mistaken for a program in our own folder. If that folder
// has an entry of the same name, ignoring case, but the process runs another file, the full path
// is given: /tmp/Tool is said whole when /opt/app/tool is ours.
std::string ProcessProgramNameToSay(long pid) {
  const std::string name = ProcessProgramName(pid);
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string file = ProgramFileOf(proc);
  const std::string folder = ExecutableFolder();
  if (name.empty() || file.empty() || folder.empty()) return name;
  std::string beside;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (strcasecmp(e->d_name, name.c_str()) == 0) {
        beside = folder + "/" + e->d_name;
        break;
      }
    closedir(d);
  }
  if (beside.empty()) return name;
  struct stat running {}, there {};
  // Device and inode identify the file itself, so the spelling of the path does not matter. If
  // either stat fails, the files count as different.
  const bool same = stat((proc + "/exe").c_str(), &running) == 0 && stat(beside.c_str(), &there) == 0 &&
                    running.st_dev == there.st_dev && running.st_ino == there.st_ino;
  return same ? name : file;
}

}  // namespace vantor::win

using namespace vantor::win;

// The program comes from lpApplicationName or else from the first word of the command line; the
// unnamed parameters have no effect.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  std::vector<std::string> args = lpCommandLine ? SplitCommandLine(lpCommandLine) : std::vector<std::string>{};
  std::string program;
  if (lpApplicationName && *lpApplicationName) {
    program = lpApplicationName;
    if (!args.empty()) args.erase(args.begin());  // argv[0] of the command line names the program
  } else {
    if (args.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    program = args.front();
    args.erase(args.begin());
  }
  SpawnOptions options;
  if (lpCurrentDirectory) options.workingFolder = lpCurrentDirectory;
  if (lpEnvironment) {
    options.replaceEnvironment = true;
    // The block is a run of NUL-terminated strings ended by an empty one, and it replaces the
    // whole environment.
    for (const char* p = static_cast<const char*>(lpEnvironment); *p; p += std::strlen(p) + 1) {
      std::string entry = p;
      // Searching from index 1 allows names that begin with "=": "=C:=C:\x" splits into "=C:" and
      // "C:\x".
      auto eq = entry.find('=', 1);
      if (eq == std::string::npos) continue;
      options.environment.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
  }
  DWORD pid = 0;
  HANDLE h = SpawnProcess(program, args, options, &pid);
  if (!h) return FALSE;
  if (lpProcessInformation) {
    lpProcessInformation->hProcess = h;
    // There is no thread object, so hThread is a second handle to the process. Waiting on it waits
    // for the process, and the caller must close both.
    lpProcessInformation->hThread = InsertHandle(LookupHandle(h));
    lpProcessInformation->dwProcessId = pid;
    lpProcessInformation->dwThreadId = pid;
  } else {
    // Closing the handle does not end the child; the reaper's reference keeps the object until it
    // exits.
    CloseHandle(h);
  }
  return TRUE;
}

// Windows callers take a result above 31 as success, hence 33. The const_cast holds because
// CreateProcessA only reads the command line.
UINT WinExec(LPCSTR lpCmdLine, UINT) {
  PROCESS_INFORMATION pi{};
  if (!lpCmdLine || !CreateProcessA(nullptr, const_cast<LPSTR>(lpCmdLine), nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, nullptr, &pi))
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 33;
}

// Succeeds for a running child too, storing STILL_ACTIVE.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto p = ProcessOf(hProcess);
  if (!p) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = p->ExitCode();
  return TRUE;
}

// Returns once the signal is sent, so a caller who needs the child gone must wait on the handle. A
// child that has already ended counts as success.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto p = ProcessOf(hProcess);
  if (!p) return FALSE;
  if (!p->Terminate(uExitCode)) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

DWORD GetProcessId(HANDLE hProcess) {
  // Tested first because the current process has no ProcessObject to look up.
  if (hProcess == GetCurrentProcess()) return static_cast<DWORD>(getpid());
  auto p = ProcessOf(hProcess);
  return p ? static_cast<DWORD>(p->pid()) : 0;
}

// std::exit runs the atexit handlers and static destructors before the process ends.
void ExitProcess(UINT uExitCode) { std::exit(static_cast<int>(uExitCode)); }

// ---- requests to end ------------------------------------------------------------

namespace vantor::win {
namespace {

int g_endPipe[2] = {-1, -1};
volatile sig_atomic_t g_endAsked = 0;
struct sigaction g_endBefore[2];
sigset_t g_endMaskBefore;
int g_endHolders = 0;  // the requests alive; the first takes the signals, the last gives them back
volatile sig_atomic_t g_endAgainEnds = 1;  // a second request ends the program at once

// Runs as a signal handler, so it may only use async-signal-safe calls and the sig_atomic_t flags.
// The first request is recorded and written to the pipe. A later one may restore the default
// action and raise the signal again; that signal is blocked while its handler runs, so it ends the
// program when the handler returns.
void OnEndSignal(int signal) {
  if (g_endAsked != 0) {
    // Asked again: ended at once, or left to the close under way.
    if (g_endAgainEnds == 0) return;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  g_endAsked = signal;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_endPipe[1], &byte, 1);
}

}  // namespace

// Only the first instance sets things up; the `again` of one made while another lives is ignored.
EndRequests::EndRequests(Again again) {
  if (g_endHolders++ > 0) return;
  // Non-blocking, so the handler cannot hang on a write. Without a pipe Descriptor() gives -1,
  // while Asked() still works.
  if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_endPipe[0] = g_endPipe[1] = -1;
  g_endAsked = 0;
  g_endAgainEnds = again == Again::kEndsAtOnce ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &g_endBefore[0]);
  sigaction(SIGINT, &action, &g_endBefore[1]);
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  // Unblocked only after the handlers are in place, so a signal already pending reaches
  // OnEndSignal. The mask belongs to the calling thread, so the last instance should be destroyed
  // on the thread that made the first.
  pthread_sigmask(SIG_UNBLOCK, &ends, &g_endMaskBefore);
}

EndRequests::~EndRequests() {
  if (--g_endHolders > 0) return;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : {SIGTERM, SIGINT})
    if (sigismember(&g_endMaskBefore, signal) == 1) sigaddset(&blocked, signal);
  // Blocks again just those of the two signals that were blocked before, ahead of handing back the
  // old handlers. The pipe is closed last because OnEndSignal writes to it.
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  sigaction(SIGTERM, &g_endBefore[0], nullptr);
  sigaction(SIGINT, &g_endBefore[1], nullptr);
  for (int& fd : g_endPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Becomes readable at the first request; nothing here reads the byte, so it stays readable for a
// poll loop.
int EndRequests::Descriptor() const { return g_endPipe[0]; }

// The number of the first signal received, or 0 while there has been none.
int EndRequests::Asked() const { return g_endAsked; }

}  // namespace vantor::win
