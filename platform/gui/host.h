// The seam between the window model and a window-system host (not for callers).
// The Qt host lives in its own library (libvantor_gui_qt.so), loaded on the
// first window that must be shown; its entry VantorGuiQtHost() returns a Host.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/commdlg.h"
#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {

class Host {
 public:
  virtual ~Host() = default;
  // Makes (when needed) and shows the view of a top-level window and its children; false when the
  // window belongs to a thread this host does not serve.
  virtual bool Show(Window* top) = 0;
  virtual void Hide(Window* top) = 0;
  virtual void Destroyed(Window* w) = 0;  // before the window goes
  virtual void Changed(Window* w, unsigned what) = 0;
  virtual POINT BaseUnits() = 0;
  // Makes the host ready to show windows on the calling thread, which is about to show one.
  virtual void Prepare() {}
  // The screen as the host knows it, never making anything on the asking thread; empty (all zero)
  // while it does not know it yet.
  virtual RECT Screen() = 0;
  // The screen less the desktop's own panels.
  virtual RECT WorkArea() { return Screen(); }
  // Without an installed answer: a real message box or menu. The menu answers the command chosen (0: none).
  virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
  virtual UINT TrackMenu(HMENU menu, int x, int y, HWND owner) = 0;
  // A real file dialog for a person: the path chosen (nFilterIndex set to the filter used), empty for Cancel.
  virtual std::string FileDialog(OPENFILENAMEA& ofn, bool save) = 0;
  // What the shown window does not lay out as its template does (text that does not fit its control,
  // a control over a group box's frame line); empty when all is well.
  virtual std::vector<std::string> ShownLayoutProblems(Window* top) = 0;
  // Driving a shown control as a person would, and reading what the view shows.
  virtual void Click(Window* c) = 0;
  virtual void Type(Window* c, const std::string& text) = 0;
  virtual void Select(Window* c, int index) = 0;
  virtual void Scroll(Window* c, WORD code, int pos) = 0;
  virtual void Spin(Window* c, int delta) = 0;
  virtual std::string Text(Window* c) = 0;
  virtual std::vector<std::string> Items(Window* c) = 0;
  virtual int Selection(Window* c) = 0;
  virtual UINT CheckState(Window* c) = 0;
  virtual int Position(Window* c) = 0;
  virtual bool Enabled(Window* c) = 0;
  virtual bool Visible(Window* c) = 0;
  virtual std::string ToolTip(Window* c) = 0;
  virtual RECT Geometry(Window* c) = 0;  // in its top-level window's client coordinates
  virtual bool SavePng(Window* w, const std::string& path) = 0;
  virtual void ProcessEvents() = 0;
  // The window took (or lost) the mouse capture: its view gets every mouse move meanwhile.
  virtual void Capture(Window*, bool) {}
  // A program is being started for the person (help's viewer): the pointer over the program's
  // windows says so, as a desktop's launch feedback does, until as many calls with false.
  virtual void LaunchFeedback(bool) {}
};

// The host chosen for this process when one is loaded (null: headless only).
Host* LoadedHost();
// Loads the chosen host for a window that must be shown, ready on the calling thread (the one
// that shows it and owns it); null when headless. Only showing a window calls it.
Host* HostToShow();
// The host showing this window, or null.
Host* ShowingHost(Window* w);
// The screen and its work area, never loading the host: the loaded host's answer, else the X
// server's screen when windows would be shown there, else 1920 x 1080.
RECT ScreenRect();
RECT WorkAreaRect();

}  // namespace vantor::gui::detail

extern "C" {
// The Qt host library's entry.
using VantorGuiHostEntry = vantor::gui::detail::Host* (*)();
}
