// Child processes: started from an argument vector with no shell, from a
// program path that is absolute or relative to an explicit folder (never a
// search path, never the current folder). The handle is waitable and tells the
// exit code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win/handle.h"
#include "platform/win/types.h"

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;
static_assert(sizeof(STARTUPINFOA) == 104 && sizeof(PROCESS_INFORMATION) == 24, "the 64-bit process records");

inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
// STARTUPINFOA.dwFlags: wShowWindow holds the child's first show command. With no
// window system here, the show command, size and position are accepted and unused.
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_USESIZE = 0x00000002;
inline constexpr DWORD STARTF_USEPOSITION = 0x00000004;
// Show commands (STARTUPINFOA.wShowWindow, ShowWindow).
inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_NORMAL = 1;
inline constexpr UINT SW_SHOWMINIMIZED = 2;
inline constexpr UINT SW_SHOWMAXIMIZED = 3;
inline constexpr UINT SW_MAXIMIZE = 3;
inline constexpr UINT SW_SHOWNOACTIVATE = 4;
inline constexpr UINT SW_SHOW = 5;
inline constexpr UINT SW_MINIMIZE = 6;
inline constexpr UINT SW_SHOWMINNOACTIVE = 7;
inline constexpr UINT SW_SHOWNA = 8;
inline constexpr UINT SW_RESTORE = 9;
inline constexpr UINT SW_SHOWDEFAULT = 10;
inline constexpr UINT SW_FORCEMINIMIZE = 11;

// Splits lpCommandLine into arguments itself (double quotes group, backslashes
// before a quote escape it, as Windows programs read their command line) and
// starts the program with no shell. The program is lpApplicationName if given,
// else the first argument; a relative program is looked for in the folder of
// the running program (its Windows name mapped as for modules: case-insensitive,
// ".exe" optional). lpEnvironment, if given, is a block of "NAME=value\0"
// strings ending with an empty one that replaces the environment.
// PROCESS_INFORMATION.hThread is a second handle to the process.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// As CreateProcessA; returns a value above 31 on success, else 2 (file not
// found) or 0 (out of resources).
UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Ends the process (SIGKILL); its exit code becomes uExitCode.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
DWORD GetProcessId(HANDLE hProcess);
[[noreturn]] void ExitProcess(UINT uExitCode);

namespace vantor::win {

struct SpawnOptions {
  // Folder a relative program path is taken from; empty: the running
  // program's own folder.
  std::string programFolder;
  // Working folder of the child; empty: inherited.
  std::string workingFolder;
  // Added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // When set, the child's environment is exactly `environment`.
  bool replaceEnvironment = false;
  // Files for the child's standard streams (e.g. "/dev/null"); empty:
  // inherited. Output files are created or truncated.
  std::string stdinPath;
  std::string stdoutPath;
  std::string stderrPath;
};

// Starts `program` with argv[0] = program as given and then `arguments`,
// exactly as passed (no shell, no splitting). Returns a process handle, or
// nullptr with the last error set (ERROR_FILE_NOT_FOUND when the program is
// not there).
HANDLE SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const SpawnOptions& options = {}, DWORD* processId = nullptr);

// Runs a program to its end and gives its exit code. With `output`, its
// standard output and error are captured there together (the stream options
// for them are then ignored). After timeoutMs (INFINITE: none) the program is
// ended, the result is false and the last error WAIT_TIMEOUT. Tools of the
// system are named by absolute path ("/usr/bin/ffprobe").
bool RunProcess(const std::string& program, const std::vector<std::string>& arguments, const SpawnOptions& options,
                DWORD timeoutMs, DWORD* exitCode, std::string* output = nullptr);

// The program file a program name resolves to under the rules above; empty if
// none.
std::string ResolveProgram(const std::string& program, const std::string& programFolder = {});

// Splits a Windows command line into arguments.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The name of the program a process runs, whole ("vntryno-headless", where
// the kernel's short name stops at 15 characters): the base name of its
// program file, or of its first argument where that file cannot be read
// (another user's process); empty when there is no such process.
std::string ProcessProgramName(long pid);
// The same as a notice names it: the whole path of its program file where
// the name alone would pass for one of the system's (a program of that name,
// in any case, lies beside this program, as the system's programs lie
// together, and it is not that program); the name otherwise.
std::string ProcessProgramNameToSay(long pid);

// The system (or a person at the terminal) asking the program to end, with
// SIGTERM or SIGINT, as a request its loop answers by ending as it would on
// its own, as a console program's close event is on Windows: while one of
// these lives, such a signal makes Descriptor() readable (it stays so: every
// wait that watches it sees it, none reads it) and Asked() name it; nothing
// else runs in the handler. The program's every wait and long step watches
// this one request. A second one before the program has ended ends it at
// once, as the signal would have without this, unless the program's close,
// once begun, is its own to finish (kCloseOnce: the operator's program,
// whose close a second signal leaves as it is).
// The first one made takes the signals even where the program's starter
// blocked them (one already sent is then taken at once), and says what a
// second one does; one made while another lives shares its requests, so
// that a request made at the start of the program is still there for the
// part that answers it.
class EndRequests {
 public:
  enum class Again { kEndsAtOnce, kCloseOnce };
  explicit EndRequests(Again again = Again::kEndsAtOnce);
  ~EndRequests();  // the last one: the signals' handling and blocking as they were
  EndRequests(const EndRequests&) = delete;
  EndRequests& operator=(const EndRequests&) = delete;

  int Descriptor() const;
  // The signal that asked (SIGTERM, SIGINT), 0 while none has.
  int Asked() const;
};

}  // namespace vantor::win
