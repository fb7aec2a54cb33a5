// How the program's windows stand with the window manager: a question (a
// modal window or message box) is above every window of the program, the
// always-on-top ones included, and the program's other windows (the log
// book, the settings, the application centre) minimise alone and go and come
// back with the main window. GUI thread only.
#pragma once

class QApplication;
class QWidget;

// From now on, while a modal window of the application is shown, its
// always-on-top windows stand back (they are above the program's other
// windows again once the last modal window has closed) and every modal
// window is shown above every other window of the program, those transient
// for the whole window group included, so no question is ever hidden under
// one. A person who makes another program the active one finds the questions
// standing back with the program; they come above again when it is active.
void KeepQuestionsOnTop(QApplication& app);

// `window` (a window owned by `owner`, which the window manager keeps above
// it) is minimised alone: on X it is transient for the owner's group, not the
// owner, which the window manager would minimise with it. It is hidden while
// the owner is minimised and shown again where it was when the owner comes
// back (its show event then carries the property "vantorShownBack").
void MinimiseAlone(QWidget* window, QWidget* owner);
