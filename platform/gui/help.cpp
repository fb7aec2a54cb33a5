// WinHelpA: the help file opened with the desktop's viewer, by absolute path,
// the file as the one argument, no shell in between.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/help.h"
#include "platform/gui/dialog.h"
#include "platform/gui/host.h"
#include "platform/gui/window_impl.h"
#include "platform/win/debug.h"
#include "platform/win/handle.h"
#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace {

bool IsFile(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* const kSystemViewers[] = {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"};

// The viewer to start, or empty with `why` saying why there is none.
std::string Viewer(std::string& why) {
  const char* chosen = std::getenv("VANTOR_HELP_VIEWER");
  if (chosen && *chosen) {
    if (chosen[0] == '/' && ::access(chosen, X_OK) == 0) return chosen;
    why = std::string("VANTOR_HELP_VIEWER names \"") + chosen +
          "\", which is not a program given by its full path.\n\nTo make help open, set VANTOR_HELP_VIEWER to the "
          "full path of a program that opens the help file, or unset it to use xdg-open.";
    return {};
  }
  for (const char* p : kSystemViewers)
    if (::access(p, X_OK) == 0) return p;
  why = "No program to show help pages was found: xdg-open is not installed.\n\nTo make help open, install "
        "xdg-utils and a web browser (the project's scripts/deps installs xdg-utils), or set VANTOR_HELP_VIEWER to "
        "the full path of a program that opens the help file.";
  return {};
}

void Log(const std::string& text) { OutputDebugStringA(("WinHelp: " + text + "\n").c_str()); }

// Viewers started, by the request they answer (the file and what was asked of
// it): a person who asks the same again (a second click on Help, the second
// click of a double click) is waiting for that one, until it has shown the file
// or the person has been told that it could not. A viewer still running after
// kHelpOpeningMs shows the file; one nobody watches is answered once it ends.
struct Starting {
  std::string request;
  HANDLE process;  // our own handle to it
  DWORD id;
  DWORD started;
  bool watched;  // its caller tells the person when it fails
};
std::mutex gStartingLock;
std::vector<Starting> gStarting;

// Whether the request is still answered by a viewer started for it; forgets those that are done.
bool StillStarting(const std::string& request) {
  std::lock_guard lock(gStartingLock);
  const DWORD now = GetTickCount();
  std::erase_if(gStarting, [&](const Starting& s) {
    const bool ended = WaitForSingleObject(s.process, 0) == WAIT_OBJECT_0;
    DWORD code = 0;
    const bool failed = ended && GetExitCodeProcess(s.process, &code) && code != 0;
    // A failure still to be told holds the request; the bound only forgets a watch that went away.
    const bool done = ended ? !failed || !s.watched || now - s.started >= 2 * vantor::gui::kHelpOpeningMs
                            : now - s.started >= vantor::gui::kHelpOpeningMs;
    if (done) CloseHandle(s.process);
    return done;
  });
  return std::any_of(gStarting.begin(), gStarting.end(), [&](const Starting& s) { return s.request == request; });
}

// HELP_QUIT: help asked for afterwards is opened anew.
void ForgetStarting() {
  std::lock_guard lock(gStartingLock);
  for (const Starting& s : gStarting) CloseHandle(s.process);
  gStarting.clear();
}

void Started(const std::string& request, HANDLE process, bool watched) {
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return;
  std::lock_guard lock(gStartingLock);
  gStarting.push_back({request, own, GetProcessId(process), GetTickCount(), watched});
}

}  // namespace

namespace vantor::gui {

VANTOR_GUI_API bool OpenHelpFile(const char* helpFile, UINT command, ULONG_PTR data, std::string& why,
                                 HANDLE* viewerProcess, std::string* viewerUsed, std::string* fileUsed) {
  why.clear();
  if (viewerProcess) *viewerProcess = nullptr;
  if (command == HELP_QUIT) {
    Log("quit");
    ForgetStarting();
    return true;
  }
  if (command != HELP_CONTENTS && command != HELP_CONTEXT && command != HELP_FINDER && command != HELP_CONTEXTPOPUP &&
      command != HELP_COMMAND) {
    Log("command " + std::to_string(command) + " is not offered");
    why = "This help request (command " + std::to_string(command) + ") cannot be shown by the desktop's viewer.";
    return false;
  }
  if (!helpFile || !*helpFile) {
    Log("no help file named");
    why = "The program names no help file.";
    return false;
  }
  std::string file = helpFile;
  for (auto& c : file)
    if (c == '\\') c = '/';
  if (file[0] != '/') {
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string folder = self;
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    file = folder + file;
  }
  std::string what = " contents";
  if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP) what = " at context " + std::to_string(data);
  if (command == HELP_COMMAND)
    what = data ? " for the macro " + std::string(reinterpret_cast<const char*>(data)) : std::string(" (no macro)");
  // A program names its help file as it was written for Windows ("name.hlp");
  // here the help beside it is a page the desktop opens ("name.html").
  if (!IsFile(file) && file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".hlp") == 0 &&
      IsFile(file.substr(0, file.size() - 4) + ".html"))
    file = file.substr(0, file.size() - 4) + ".html";
  if (fileUsed) *fileUsed = file;
  std::string noViewer;
  const std::string viewer = Viewer(noViewer);
  if (!IsFile(file)) {
    Log(file + what + ": no such file");
    why = "The help file " + file + " does not exist.";
    if (!noViewer.empty()) why += "\n\n" + noViewer;
    return false;
  }
  if (viewer.empty()) {
    Log(file + what + ": no viewer on this desktop");
    why = noViewer + "\n\nHelp file: " + file;
    return false;
  }
  if (viewerUsed) *viewerUsed = viewer;
  if (StillStarting(file + what)) {
    // Its pointer already says that help is on its way: a second viewer would show the file twice.
    Log(file + what + ": the viewer started for it is still opening it");
    return true;
  }
  vantor::win::SpawnOptions options;
  options.stdinPath = "/dev/null";
  HANDLE process = vantor::win::SpawnProcess(viewer, {file}, options);
  if (!process) {
    Log(file + what + ": the viewer " + viewer + " did not start");
    why = "The help viewer " + viewer + " could not be started.\n\nHelp file: " + file;
    return false;
  }
  Started(file + what, process, viewerProcess != nullptr);
  if (viewerProcess)
    *viewerProcess = process;
  else
    CloseHandle(process);
  Log(file + what + " opened with " + viewer);
  return true;
}

VANTOR_GUI_API void HelpViewerAnswered(HANDLE viewerProcess) {
  if (!viewerProcess) return;
  const DWORD id = GetProcessId(viewerProcess);
  std::lock_guard lock(gStartingLock);
  std::erase_if(gStarting, [&](const Starting& s) {
    if (s.id != id) return false;
    CloseHandle(s.process);
    return true;
  });
}

VANTOR_GUI_API std::string HelpViewerFailed(const std::string& viewer, const std::string& file, DWORD exitCode) {
  const std::string failed = "The help viewer " + viewer + " could not show the help file (it ended with code " +
                             std::to_string(exitCode) + ").\n\n";
  const std::string name = viewer.substr(viewer.find_last_of('/') + 1);
  if (name == "xdg-open")
    return failed +
           "xdg-open needs a web browser, or another program that opens web pages, to show it: install one, or "
           "set VANTOR_HELP_VIEWER to the full path of a program that opens the help file.\n\nHelp file: " +
           file;
  // A viewer of one's own: the person's choice is what to look at.
  return failed + "It is the viewer VANTOR_HELP_VIEWER names: make it open the help file, set VANTOR_HELP_VIEWER "
                  "to the full path of a program that opens the help file, or unset it to use xdg-open.\n\nHelp "
                  "file: " +
         file;
}

}  // namespace vantor::gui

namespace {

// A viewer started by WinHelpA, watched from the thread that asked for help
// until it ends: one that ends with a failure (xdg-open finding no program for
// web pages) has shown nothing, and the person is told why. One that runs as
// long as the page is shown keeps the watch quiet.
struct ViewerWatch {
  DWORD thread;
  UINT_PTR timer;
  HANDLE process;
  HWND window;
  std::string viewer, file;
  DWORD started;
  bool busy;  // the pointer shows that help is being opened
};

// The window a box about help belongs to: the window that asks. A window held
// by a modal dialog (disabled while the dialog runs) passes F1 on from the
// dialog, which is the one asking: the box is the dialog's, and the dialog has
// the focus again when the box is closed.
HWND Asking(HWND window) {
  HWND top = window && IsWindow(window) ? GetAncestor(window, GA_ROOT) : nullptr;
  for (int depth = 0; top && !IsWindowEnabled(top) && depth < 16; ++depth) {
    const HWND popup = GetLastActivePopup(top);
    if (!popup || popup == top) break;
    top = popup;
  }
  return top;
}

// The pointer over the program's windows while a viewer starts, on the host that shows them.
void Busy(bool on) {
  if (vantor::gui::detail::Host* host = vantor::gui::detail::LoadedHost()) host->LaunchFeedback(on);
}
std::mutex gWatchLock;
std::vector<ViewerWatch> gWatches;

void CALLBACK LookAtViewer(HWND, UINT, UINT_PTR timer, DWORD) {
  ViewerWatch ended;
  {
    std::lock_guard lock(gWatchLock);
    const DWORD thread = GetCurrentThreadId();
    auto it = std::find_if(gWatches.begin(), gWatches.end(),
                           [&](const ViewerWatch& w) { return w.thread == thread && w.timer == timer; });
    if (it == gWatches.end()) return;
    if (WaitForSingleObject(it->process, 0) != WAIT_OBJECT_0) {
      // A viewer that runs on while it shows the page: the pointer is itself again after a while.
      if (it->busy && GetTickCount() - it->started >= vantor::gui::kHelpOpeningMs) {
        it->busy = false;
        Busy(false);
      }
      return;
    }
    ended = *it;
    gWatches.erase(it);
  }
  KillTimer(nullptr, timer);
  if (ended.busy) Busy(false);  // before any box
  DWORD code = 0;
  if (GetExitCodeProcess(ended.process, &code) && code != 0) {
    Log(ended.file + ": the viewer " + ended.viewer + " ended with code " + std::to_string(code));
    MessageBoxA(Asking(ended.window),
                ("Help cannot be opened.\n\n" + vantor::gui::HelpViewerFailed(ended.viewer, ended.file, code)).c_str(),
                "Help", MB_OK | MB_ICONEXCLAMATION);
  }
  // The request is answered: asked again, help opens anew.
  vantor::gui::HelpViewerAnswered(ended.process);
  CloseHandle(ended.process);
}

void Watch(HANDLE process, HWND window, const std::string& viewer, const std::string& file) {
  const UINT_PTR timer = SetTimer(nullptr, 0, 200, LookAtViewer);
  if (!timer) {
    CloseHandle(process);
    return;
  }
  Busy(true);
  std::lock_guard lock(gWatchLock);
  gWatches.push_back({GetCurrentThreadId(), timer, process, window, viewer, file, GetTickCount(), true});
}

// HELP_QUIT: the viewers this thread started are no longer watched.
void ForgetViewers() {
  std::vector<ViewerWatch> forgotten;
  {
    std::lock_guard lock(gWatchLock);
    const DWORD thread = GetCurrentThreadId();
    for (auto it = gWatches.begin(); it != gWatches.end();) {
      if (it->thread != thread) {
        ++it;
        continue;
      }
      forgotten.push_back(*it);
      it = gWatches.erase(it);
    }
  }
  for (const ViewerWatch& w : forgotten) {
    KillTimer(nullptr, w.timer);
    vantor::gui::HelpViewerAnswered(w.process);
    CloseHandle(w.process);
    if (w.busy) Busy(false);
  }
}

}  // namespace

extern "C" {

// On Windows WinHelp says itself why it cannot show a file, also when its
// viewer could not show it; so does this.
VANTOR_GUI_API BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  if (command == HELP_QUIT) ForgetViewers();
  std::string why, viewer, file;
  HANDLE process = nullptr;
  if (vantor::gui::OpenHelpFile(helpFile, command, data, why, &process, &viewer, &file)) {
    if (process) Watch(process, window, viewer, file);
    return TRUE;
  }
  MessageBoxA(Asking(window), ("Help cannot be opened.\n\n" + why).c_str(), "Help", MB_OK | MB_ICONEXCLAMATION);
  return FALSE;
}

}  // extern "C"
