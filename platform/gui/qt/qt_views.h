// The Qt host's widgets for the window model (not for callers).
#pragma once

#include <QWidget>

#include "platform/gui/window_impl.h"

namespace vantor::gui::qt {

using detail::Window;

// A group box drawn as the platform draws it: the frame's top line runs through the middle of the
// title, so that controls placed below the title keep the template's distance from the line.
class GroupView : public QWidget {
 public:
  using QWidget::QWidget;
  QString title;
  int FrameTop() const;  // the y of the frame's top line

 protected:
  void paintEvent(QPaintEvent*) override;
};

// TBS_TOP / TBS_LEFT: ticks above a horizontal bar, left of a vertical one.
inline constexpr DWORD kTicksBefore = 0x4u;

// The widget showing a window, or null.
inline QWidget* ViewOf(const Window* w) { return w ? static_cast<QWidget*>(w->view) : nullptr; }
// Makes the view of a window (and of its children); the top-level one when `w` has no parent.
QWidget* MakeView(Window* w);
// Brings a view up to date with its window.
void Sync(Window* w, unsigned what);
// Drops the views of a window and its children (their widgets are deleted later).
void DropViews(Window* w);
// While set, widget signals are the model's own doing and are not passed back.
extern int g_syncing;
// The text a widget shows for a Win32 text ("&File" -> "File"; "&&" -> "&").
QString Visible(const std::string& text);
QImage IconImage(HICON icon);

}  // namespace vantor::gui::qt
