// How the program's windows stand with the window manager: a question (a
// modal window or message box) is above every window of the program, the
// always-on-top ones included, and above no other program's, and the program's other windows (the log
// book, the settings, the application centre) minimise alone and go and come
// back with the main window. GUI thread only.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <optional>

class QApplication;
class QWidget;

// From now on, while a modal window of the application is shown, its
// always-on-top windows stand back (they are above the program's other windows
// again once the last modal window has closed) and every modal window is kept
// above every other window of the program, those transient for the whole
// window group included, so no question is ever hidden under one: it is
// transient for the program's window group (on X), and raised above the others
// whenever the program is the active one. It is above the program's own
// windows only, never in a layer above other programs' windows: a person who
// works in another program finds the questions standing back with the program
// (also one asked meanwhile), and in front again on turning back to it.
void KeepQuestionsOnTop(QApplication& app);

// `window` (a window owned by `owner`, which the window manager keeps above
// it) is minimised alone: on X it is transient for the owner's group, not the
// owner, which the window manager would minimise with it. It is hidden while
// the owner is minimised and shown again where it was when the owner comes
// back (its show event then carries the property "vantorShownBack").
void MinimiseAlone(QWidget* window, QWidget* owner);

// The frame the window manager puts around `window` (its _NET_FRAME_EXTENTS), asked of the window
// manager itself: Qt may keep a frame it learnt before the window manager set it. Once known, a
// window keeps it while it is hidden. None off X, and for a window the window manager has not framed.
std::optional<QMargins> ManagerFrame(const QWidget* window);

// The frame `window` has, or is about to get: the window manager's (ManagerFrame), else the one the
// window manager gave the program's main window, else what Qt knows, else a usual title bar and border
// (none on a platform without a window manager).
QMargins FrameFor(const QWidget* window);

// Puts `window` with its frame's top-left at `at` (its size stays): by its inside's corner and the
// frame it has, or is about to get (the window manager's frame of the program's main window). Once
// the window manager has framed it, it stands there: a window manager that put it elsewhere (one
// that places windows itself, or a busy one that framed it at another place first) is told again.
void PlaceFramed(QWidget* window, QPoint at);

// Where `window` stands with its frame: where PlaceFramed put it while the window manager has not
// shown it there yet; else its inside as the window system has it and the window manager's frame; for
// a hidden window (or one shown a moment ago), where it stood when last seen shown or where the program
// put it since (a window manager that let it go may have put its inside at its frame's corner).
QRect FramedRect(const QWidget* window);
