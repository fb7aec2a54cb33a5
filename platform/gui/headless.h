// The headless dialog host: with no window system, a modal dialog is handed to a
// driver (a test or a script) after WM_INITDIALOG. The driver works the dialog by
// control id, as a user would; when it returns and the dialog is still open, the host
// closes it as the window's close box does (WM_CLOSE, else WM_COMMAND IDCANCEL).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/commdlg.h"
#include "platform/gui/dialog.h"

namespace vantor::gui {

// Called for every modal dialog once it is initialised; templateId is the resource id.
using DialogDriver = std::function<void(HWND dialog, int templateId)>;
void SetDialogDriver(DialogDriver driver);  // empty: dialogs close at once

struct MessageBoxCall {
  std::string text, caption;
  UINT type;
};
// Answers message boxes; without one, a box answers its first button (IDOK, IDYES, IDABORT, IDRETRY).
using MessageBoxAnswer = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxAnswer(MessageBoxAnswer answer);
std::vector<MessageBoxCall> MessageBoxLog();  // every box shown since the last clear
void ClearMessageBoxLog();

// Answers the file-open and file-save dialogs: the full path chosen, or an empty text for Cancel.
using OpenFileAnswer = std::function<std::string(const OPENFILENAMEA&)>;
// Without one, the headless host cancels the dialog and the Qt host shows a real one.
void SetOpenFileAnswer(OpenFileAnswer answer);

// Driving a dialog by control id.
void SetText(HWND dialog, int id, const std::string& text);  // types into an edit (EN_CHANGE follows)
std::string Text(HWND dialog, int id);
void Click(HWND dialog, int id);                      // a button press; check boxes toggle first
void Select(HWND dialog, int id, int index);          // list or combo selection, with its notification
std::vector<std::string> Items(HWND dialog, int id);  // list or combo items
bool IsEnded(HWND dialog);
std::string Caption(HWND dialog);
// Windows this layer did not make (for instance the inter-program endpoints'
// hidden windows): SendMessageA hands their messages to this handler.
using ForeignWindowHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
void SetForeignWindowHandler(ForeignWindowHandler handler);

// Whether a window that is shown appears on a window system (the Qt host is
// there and loads); false when every window stays headless. Loads the host.
// A program that needs a person at its window asks before it waits for one.
bool WindowsCanBeShown();
// Why windows stay headless although a display is there: the window library that could not be
// loaded, its file and the loader's reason ("the window library /x/libvantor_gui_qt.so cannot be
// loaded (...)"); empty when it loaded or was not wanted (no display, VANTOR_GUI=headless).
std::string WindowLibraryError();

// Resets drivers, answers and the log (for test fixtures).
void ResetHeadless();

}  // namespace vantor::gui
