/*
 * Runs a mixer panel either as a program a person starts or as a COM server that other programs
 * drive, both on one thread. InitInstance settles what the arguments ask for: a usage text, a
 * registration change, one state to apply, or a session. For a session, a loop alternates between
 * window messages and incoming COM calls until WM_QUIT. The panel is a single object behind
 * gMainWindow, shared by the loop and by the COM object, whose methods act directly on it.
 * ExitInstance follows in every case, even when InitInstance refused to go on, and its result is
 * the exit code.
 */
#include "mixer/app/mixer_app.h"

#include <limits.h>
#include <unistd.h>

#include <strings.h>

#include <cstdio>
#include <memory>

#include "mixer/app/registration.h"
#include "mixer/panel/resources.h"
#include "platform/com/com.h"
#include "platform/com/local_server.h"
#include "platform/gui/headless.h"
#include "platform/win/message.h"

namespace vantor::mixer {
namespace {

CVntMixDlg* gMainWindow = nullptr;

// readlink adds no terminating NUL, so the string is built from the returned length. A failed call
// gives an empty path.
std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Only the last extension goes: "/opt/a.b.c" gives "a.b". A name whose only dot comes first, such
// as ".mixer", stays whole, and a path without a slash is taken from its start, since npos + 1 is
// 0.
std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Window messages and the calls of other programs, on this one thread.
int RunLoop() {
  for (;;) {
    MSG msg{};
    // The queue is emptied before COM calls get their turn. WM_QUIT is the only way out of the
    // loop, and its wParam becomes the exit code.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      // Looked up again for each message, so a panel forgotten meanwhile is not used. A message
      // that IsDialogMessageA has handled must not be dispatched a second time.
      HWND panel = gMainWindow ? gMainWindow->Handle() : nullptr;
      if (!panel || !IsDialogMessageA(panel, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    vantor::com::ServeLocalCalls(10);
  }
}

}  // namespace

std::string ProgramRegistryRoot() { return "Software\\Korvane\\" + BaseName(ProgramPath()); }

// Makes the object at the first call, not its window: that needs CreatePanel, which InitInstance
// calls later.
CVntMixDlg* GetPanel() {
  if (!gMainWindow) {
    // The program deletes its main window's object when it ends.
    gMainWindow = new CVntMixDlg(ProgramRegistryRoot());
    gMainWindow->SetAutoDelete(false);
  }
  return gMainWindow;
}

// Drops the pointer without deleting the object; ExitInstance deletes it first. A later GetPanel
// would make a new panel.
void ForgetPanel() { gMainWindow = nullptr; }

// ---- the mixer object ---------------------------------------------------------

CVantorMixer::CVantorMixer() : panel(GetPanel()) {}

STDMETHODIMP CVantorMixer::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IVantorMixer)) return E_NOINTERFACE;
  *ppv = static_cast<IVantorMixer*>(this);
  AddRef();
  return S_OK;
}

// The numbers returned are fixed and count nothing. Each reference is instead a lock on the
// program, so every successful QueryInterface needs its Release to give that lock back.
STDMETHODIMP_(ULONG) CVantorMixer::AddRef() {
  AppLock();
  return 2;
}

STDMETHODIMP_(ULONG) CVantorMixer::Release() {
  AppUnlock();
  return 1;
}

STDMETHODIMP CVantorMixer::Show() {
  if (!panel) return S_FALSE;
  HWND h = panel->Handle();
  ShowWindow(h, SW_SHOWNORMAL);
  panel->hidden = false;
  BringWindowToTop(h);
  LONG ex = GetWindowLongA(h, GWL_EXSTYLE);
  if (panel->OnTop) {
    SetWindowLongA(h, GWL_EXSTYLE, ex | static_cast<LONG>(WS_EX_TOPMOST));
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  } else {
    // Brought to the front without staying there.
    SetWindowLongA(h, GWL_EXSTYLE, ex & ~static_cast<LONG>(WS_EX_TOPMOST));
    // Going topmost first lifts the window over all ordinary ones; the second call takes the
    // topmost rank away but leaves it in front of them.
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  return S_OK;
}

STDMETHODIMP CVantorMixer::MoveTo(LONG x, LONG y) {
  if (!panel) return S_FALSE;
  // SWP_SHOWWINDOW would make a hidden panel appear, so a hidden one is left where it is and the
  // call still succeeds.
  if (!panel->hidden) SetWindowPos(panel->Handle(), HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return S_OK;
}

STDMETHODIMP CVantorMixer::ApplyState(LONG state) {
  if (!panel) return S_FALSE;
  // Negative numbers carry the second argument as true: 2 becomes RestoreState(2, false), while -3
  // becomes RestoreState(2, true), as -1 - (-3) is 2. This way state 0 has a negative form too,
  // -1.
  const bool ok = state >= 0 ? panel->RestoreState(state, false) : panel->RestoreState(-1 - state, true);
  return ok ? S_OK : S_FALSE;
}

STDMETHODIMP CVantorMixer::RevertState() { return panel && panel->LeaveState() ? S_OK : S_FALSE; }

STDMETHODIMP CVantorMixer::Hide() {
  if (panel) {
    ShowWindow(panel->Handle(), SW_HIDE);
    panel->hidden = true;
  }
  return S_OK;
}

STDMETHODIMP CVantorMixer::SelectWaveDevice(LONG waveDevice, LONG direction) {
  if (!panel) return S_FALSE;
  const HRESULT shown = Show();
  if (FAILED(shown)) return shown;
  if (direction != 0 && direction != 1) return E_INVALIDARG;
  UINT number = 0;
  // The device number travels in the handle parameter itself; the flag tells mixerGetID to read it
  // as a wave output or input number.
  if (mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<std::intptr_t>(waveDevice)), &number,
                 direction == 0 ? MIXER_OBJECTF_WAVEOUT : MIXER_OBJECTF_WAVEIN) != MMSYSERR_NOERROR)
    return E_INVALIDARG;
  panel->Device = static_cast<int>(number);
  panel->Destination = panel->FindDestination(number, direction);
  panel->OpenMixer();
  panel->RefreshPanel(false);
  return S_OK;
}

STDMETHODIMP CVantorMixer::IsMixerReady() { return panel && panel->ready ? S_OK : S_FALSE; }

// ---- the class object ---------------------------------------------------------

CVantorMixer& CVantorMixerFactory::Object() {
  // Made with the class object and never deleted while it is registered.
  if (!object_) object_ = std::make_unique<CVantorMixer>();
  return *object_;
}

STDMETHODIMP CVantorMixerFactory::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

// The factory is a static object, so its references hold no lock; a client that wants the program
// kept running uses LockServer.
STDMETHODIMP_(ULONG) CVantorMixerFactory::AddRef() { return 2; }
STDMETHODIMP_(ULONG) CVantorMixerFactory::Release() { return 1; }

STDMETHODIMP CVantorMixerFactory::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Every client gets the same object, and so the same panel; nothing new is made per call.
  return Object().QueryInterface(iid, ppv);
}

STDMETHODIMP CVantorMixerFactory::LockServer(BOOL lock) {
  if (lock) AppLock();
  else AppUnlock();
  return S_OK;
}

// ---- the program --------------------------------------------------------------

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: Zumdex [STATE]        shows the mixer panel; with a STATE, applies it and ends\n"
               "       Zumdex -RegServer     registers the mixer's COM class (-UnregServer removes it)\n"
               "       Zumdex -Embedding     runs hidden as the COM server, as a client starts it\n"
               "STATE: R (record), P (playback), 1 to 6, or the name of a custom state\n");
}

// Run also covers the registration switches, which InitInstance handles afterwards.
enum class Arguments { Run, Help, Unknown };

// The switches the program knows; anything else starting with "-" or "/" is
// refused with the usage rather than ignored.
Arguments CheckArguments(int argc, char** argv, std::string& unknown) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.empty() || (a[0] != '-' && a[0] != '/')) continue;
    // All leading dashes and slashes are dropped, so "--help" gives "help". A lone "-" gives an
    // empty flag, which counts as unknown.
    const std::string flag = a.substr(a.find_first_not_of("-/") == std::string::npos ? a.size()
                                                                                     : a.find_first_not_of("-/"));
    if (strcasecmp(flag.c_str(), "help") == 0 || flag == "h" || flag == "?" || a == "/?") return Arguments::Help;
    bool known = false;
    for (const char* k : {"Embedding", "Automation", "RegServer", "UnregServer"})
      known = known || strcasecmp(flag.c_str(), k) == 0;
    if (!known) {
      unknown = a;
      return Arguments::Unknown;
    }
  }
  return Arguments::Run;
}

}  // namespace

// Returns true only when the message loop should run; otherwise exitCode_ already holds the
// outcome.
bool CMixerApp::InitInstance(int argc, char** argv) {
  std::string unknown;
  switch (CheckArguments(argc, argv, unknown)) {
    case Arguments::Help:
      Usage(stdout);
      exitCode_ = 0;
      return false;
    case Arguments::Unknown:
      std::fprintf(stderr, "Zumdex: unknown switch %s\n", unknown.c_str());
      Usage(stderr);
      exitCode_ = 2;
      return false;
    case Arguments::Run:
      break;
  }
  const std::string program = ProgramPath();
  std::string commandLine = program;
  for (int i = 1; i < argc; ++i) commandLine += std::string(" ") + argv[i];
  atlStarted_ = true;
  if (FAILED(CoInitialize(nullptr))) {
    atlStarted_ = false;
    exitCode_ = 1;
    return false;
  }
  // StopAtl clears atlStarted_ on these paths, so ExitInstance does not revoke a class object that
  // was never registered.
  switch (ScanRegistrationSwitch(commandLine)) {
    case RegistrationSwitch::Register:
      exitCode_ = RegisterMixerServer(program) ? 0 : 1;
      StopAtl();
      return false;
    case RegistrationSwitch::Unregister:
      exitCode_ = UnregisterMixerServer() ? 0 : 1;
      StopAtl();
      return false;
    case RegistrationSwitch::None:
      break;
  }
  // Static because COM keeps using the registered pointer after this function returns, until
  // ExitInstance revokes it.
  static CVantorMixerFactory factory;
  factory.Object();  // makes the panel object, the program's main window
  if (FAILED(CoRegisterClassObject(CLSID_VantorMixer, static_cast<IClassFactory*>(&factory), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie_))) {
    StopAtl();
    exitCode_ = 1;
    return false;
  }
  // The standard parse: flags, and the first other argument as a file name.
  bool embedded = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a[0] == '-' || a[0] == '/') {
      const std::string flag = a.substr(1);
      if (strcasecmp(flag.c_str(), "Embedding") == 0 || strcasecmp(flag.c_str(), "Automation") == 0) embedded = true;
    } else if (file.empty()) {
      file = a;
    }
  }
  CVntMixDlg* panel = GetPanel();
  // A hidden run skips both display checks below, so serving clients or applying a state works
  // without a screen.
  panel->hidden = embedded || !file.empty();
  if (!panel->hidden && !vantor::gui::WindowsCanBeShown() && !vantor::gui::WindowLibraryError().empty()) {
    // A display is there, but not the library that shows windows on it.
    std::fprintf(stderr, "Zumdex: cannot show the mixer panel: %s\n", vantor::gui::WindowLibraryError().c_str());
    exitCode_ = 1;
    return false;
  }
  if (!panel->hidden && !vantor::gui::WindowsCanBeShown()) {
    // The panel would wait for a person on a screen that is not there.
    std::fprintf(stderr, "Zumdex: there is no display to show the mixer panel on\n");
    Usage(stderr);
    exitCode_ = 2;
    return false;
  }
  if (!panel->CreatePanel()) {
    exitCode_ = 1;
    return false;
  }
  if (!file.empty()) {
    // -2 means the name is unknown. Whatever the outcome, the program ends here without entering
    // the loop.
    const int state = panel->StateFromName(file);
    if (state == -2) {
      std::fprintf(stderr, "Zumdex: there is no mixer state named \"%s\"\n", file.c_str());
      exitCode_ = 1;
    } else if (!panel->RestoreState(state, false)) {
      std::fprintf(stderr, "Zumdex: the mixer state \"%s\" cannot be applied (has it been saved?)\n", file.c_str());
      exitCode_ = 1;
    } else {
      exitCode_ = 0;
    }
    return false;
  }
  ShowWindow(panel->Handle(), panel->hidden ? SW_HIDE : SW_SHOW);
  return true;
}

int CMixerApp::Run() {
  exitCode_ = RunLoop();
  return exitCode_;
}

int CMixerApp::ExitInstance() {
  // Still set only if registration succeeded. Revoking comes before the panel is deleted, so no
  // new client can reach it through the class object.
  if (atlStarted_) {
    CoRevokeClassObject(cookie_);
    cookie_ = 0;
  }
  // The panel's window is gone or goes now; the settings are written with it.
  delete gMainWindow;
  ForgetPanel();
  StopAtl();
  return exitCode_;
}

void CMixerApp::StopAtl() {
  if (!atlStarted_) return;
  // Cleared first, so that a second call does nothing and CoInitialize is balanced exactly once.
  atlStarted_ = false;
  CoUninitialize();
}

int RunMixerApp(int argc, char** argv) {
  static CMixerApp app;
  if (app.InitInstance(argc, argv)) app.Run();
  return app.ExitInstance();
}

}  // namespace vantor::mixer
