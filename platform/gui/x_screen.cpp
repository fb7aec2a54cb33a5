// Asks the X server for its screen through libxcb, loaded only for the
// question: the connection's set-up already holds each screen's size, so one
// connect answers it, with the server's own authorisation handled by libxcb.
#include "platform/gui/x_screen.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace vantor::gui::detail {
namespace {

bool QtWouldUseX() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return !platform || !*platform || std::string(platform).rfind("xcb", 0) == 0;
}

std::optional<RECT> Ask() {
  if (!QtWouldUseX()) return std::nullopt;
  void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  auto connect = reinterpret_cast<decltype(&xcb_connect)>(dlsym(lib, "xcb_connect"));
  auto failed = reinterpret_cast<decltype(&xcb_connection_has_error)>(dlsym(lib, "xcb_connection_has_error"));
  auto setup = reinterpret_cast<decltype(&xcb_get_setup)>(dlsym(lib, "xcb_get_setup"));
  auto roots = reinterpret_cast<decltype(&xcb_setup_roots_iterator)>(dlsym(lib, "xcb_setup_roots_iterator"));
  auto next = reinterpret_cast<decltype(&xcb_screen_next)>(dlsym(lib, "xcb_screen_next"));
  auto disconnect = reinterpret_cast<decltype(&xcb_disconnect)>(dlsym(lib, "xcb_disconnect"));
  std::optional<RECT> screen;
  if (connect && failed && setup && roots && next && disconnect) {
    int number = 0;
    xcb_connection_t* c = connect(nullptr, &number);  // the DISPLAY named above
    if (c && !failed(c)) {
      xcb_screen_iterator_t it = roots(setup(c));
      for (int i = 0; i < number && it.rem > 0; ++i) next(&it);
      if (it.rem > 0 && it.data && it.data->width_in_pixels > 0 && it.data->height_in_pixels > 0)
        screen = RECT{0, 0, it.data->width_in_pixels, it.data->height_in_pixels};
    }
    if (c) disconnect(c);
  }
  dlclose(lib);
  return screen;
}

}  // namespace

std::optional<RECT> XServerScreen() {
  static std::once_flag once;
  static std::optional<RECT> screen;
  std::call_once(once, [] { screen = Ask(); });
  return screen;
}

}  // namespace vantor::gui::detail
