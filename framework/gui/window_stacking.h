// How the program's windows stand with the window manager: a question (a
// modal window or message box) is above every window of the program, the
// always-on-top ones included, and above no other program's, and the program's other windows (the log
// book, the settings, the application centre) minimise alone and go and come
// back with the main window. GUI thread only.
#pragma once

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
