// WinHelpA: the help file opened with the desktop's viewer, by absolute path,
// the file as the one argument, no shell in between.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gui/help.h"
#include "platform/gui/dialog.h"
#include "platform/gui/window_impl.h"
#include "platform/win/debug.h"
#include "platform/win/handle.h"
#include "platform/win/module.h"
#include "platform/win/process.h"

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

}  // namespace

namespace vantor::gui {

VANTOR_GUI_API bool OpenHelpFile(const char* helpFile, UINT command, ULONG_PTR data, std::string& why,
                                 HANDLE* viewerProcess, std::string* viewerUsed, std::string* fileUsed) {
  why.clear();
  if (viewerProcess) *viewerProcess = nullptr;
  if (command == HELP_QUIT) {
    Log("quit");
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
  vantor::win::SpawnOptions options;
  options.stdinPath = "/dev/null";
  HANDLE process = vantor::win::SpawnProcess(viewer, {file}, options);
  if (!process) {
    Log(file + what + ": the viewer " + viewer + " did not start");
    why = "The help viewer " + viewer + " could not be started.\n\nHelp file: " + file;
    return false;
  }
  if (viewerProcess)
    *viewerProcess = process;
  else
    CloseHandle(process);
  Log(file + what + " opened with " + viewer);
  return true;
}

VANTOR_GUI_API std::string HelpViewerFailed(const std::string& viewer, const std::string& file, DWORD exitCode) {
  return "The help viewer " + viewer + " could not show the help file (it ended with code " +
         std::to_string(exitCode) +
         ").\n\nxdg-open needs a web browser, or another program that opens web pages, to show it: install one, or "
         "set VANTOR_HELP_VIEWER to the full path of a program that opens the help file.\n\nHelp file: " +
         file;
}

}  // namespace vantor::gui

extern "C" {

// On Windows WinHelp says itself why it cannot show a file; so does this.
VANTOR_GUI_API BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  std::string why;
  if (vantor::gui::OpenHelpFile(helpFile, command, data, why)) return TRUE;
  MessageBoxA(window, ("Help cannot be opened.\n\n" + why).c_str(), "Help", MB_OK | MB_ICONEXCLAMATION);
  return FALSE;
}

}  // extern "C"
