// Questions (modal windows: message boxes, file dialogs) that come while the person works in another
// program: the Qt host's own (the sound mixer's Help box) and the operator's program's. Whether
// another program is active is asked of the window manager as the question is shown, which is the
// person's last turn; Qt's own word lags behind it while the program handles a click it read late. A
// question that comes then waits for the person: it takes no key, is marked as wanting attention, and
// holds back the program's other windows as a modal window would; it is made the active window as
// soon as the person turns back to the program. Also the X calls Qt has no call for, on Qt's own
// connection to the X server. GUI thread only.
#pragma once

#include <xcb/xcb.h>

class QApplication;
class QWidget;

namespace vantor::gui::qt {

// A widget's X window and Qt's connection to its server; none off X (and for a widget Qt has
// made no window for yet, `made` asked).
struct XWindow {
  xcb_connection_t* c = nullptr;
  xcb_window_t id = XCB_WINDOW_NONE;
  explicit operator bool() const { return c && id != XCB_WINDOW_NONE; }
};
XWindow OnX(const QWidget* w);
xcb_atom_t Atom(xcb_connection_t* c, const char* name);
xcb_window_t Root(xcb_connection_t* c, xcb_window_t window);

// Whether the window manager names a window of another program as the active one now (on the display
// of `w`): one of no window of this process. A window of the program that has just gone (which the
// window manager may still name a moment) is none of another program's.
bool AnotherProgramIsActive(const QWidget* w);

// From now on, a question shown while another program is active waits for the person (once per
// application, whoever asks first).
void QuestionsWaitForThePerson(QApplication& app);

// Whether `question` is waiting for the person to come back to the program.
bool WaitsForThePerson(const QWidget* question);

}  // namespace vantor::gui::qt
