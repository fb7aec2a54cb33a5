// Choosing and loading the window-system host. VANTOR_GUI=qt|headless; by
// default the Qt host when a display (or QT_QPA_PLATFORM) is there. The Qt
// host's library is loaded from this library's own folder on the first window
// that must be shown, by the thread that shows it; when it cannot be loaded
// the process stays headless. Size queries never load it.
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/gui/host.h"
#include "platform/gui/x_screen.h"
#include "platform/win/debug.h"

namespace vantor::gui::detail {
namespace {

bool WantsQt() {
  const char* choice = std::getenv("VANTOR_GUI");
  if (choice && *choice) return std::string(choice) == "qt";
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* s = std::getenv(v);
    if (s && *s) return true;
  }
  return false;
}

std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Host* g_host = nullptr;
std::string g_loadError;  // why the wanted window library did not load

Host* Load() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!WantsQt()) return;
    const std::string path = OwnFolder() + "libvantor_gui_qt.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = lib ? nullptr : dlerror();
    auto entry = lib ? reinterpret_cast<VantorGuiHostEntry>(dlsym(lib, "VantorGuiQtHost")) : nullptr;
    g_host = entry ? entry() : nullptr;
    if (!g_host) {
      std::string why = error ? error : "it has no entry VantorGuiQtHost";
      // The loader's text starts with the file's name, which is said already.
      if (why.rfind(path + ": ", 0) == 0) why = why.substr(path.size() + 2);
      g_loadError = "the window library " + path + " cannot be loaded (" + why + ")";
      OutputDebugStringA(("vantor gui: " + g_loadError + "; windows stay headless\n").c_str());
    }
  });
  return g_host;
}

}  // namespace

Host* LoadedHost() { return g_host; }
Host* HostToShow() {
  Host* h = Load();
  if (h) h->Prepare();
  return h;
}

namespace {
bool Known(const RECT& r) { return r.right > r.left && r.bottom > r.top; }
}  // namespace

// Asking the size is no reason to start a window system: the host answers once it is loaded (it
// shows the windows, so its screen is theirs); before, the X server it would show them on, asked
// without Qt; the stand-in size only where no screen is known at all.
RECT ScreenRect() {
  if (Host* h = LoadedHost())
    if (const RECT r = h->Screen(); Known(r)) return r;
  if (const auto x = XServerScreen()) return *x;
  return RECT{0, 0, 1920, 1080};
}

RECT WorkAreaRect() {
  if (Host* h = LoadedHost())
    if (const RECT r = h->WorkArea(); Known(r)) return r;
  return ScreenRect();
}

Host* ShowingHost(Window* w) {
  Window* top = TopLevel(w);
  return top && top->view && g_host ? g_host : nullptr;
}

}  // namespace vantor::gui::detail

#define VANTOR_GUI_API __attribute__((visibility("default")))

namespace vantor::gui {

VANTOR_GUI_API bool WindowsCanBeShown() { return detail::HostToShow() != nullptr; }

VANTOR_GUI_API std::string WindowLibraryError() {
  detail::HostToShow();
  return detail::g_loadError;
}

}  // namespace vantor::gui
