// The screen's size asked of the X server without the window library: what a
// size query answers before any window is shown, so that asking it loads no Qt.
#pragma once

#include <optional>

#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {

// The size of the display's screen as the X server gives it when the window
// library would show its windows there (a DISPLAY, and Qt's platform xcb or
// unset); asked once per process, through the X client library (libxcb) loaded
// for the moment of the question. Empty without such a display.
std::optional<RECT> XServerScreen();

}  // namespace vantor::gui::detail
