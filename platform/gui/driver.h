// Driving windows as a person would, for tests and scripts. The same calls
// work on both hosts: on the headless host they act on the window model; on
// the Qt host they act on the widgets (a click clicks the button widget, text
// is typed into the line edit) and the readers read what the widgets show.
// Message boxes, menus and the file-open dialog are answered by the answers
// installed here (headless.h) on both hosts.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/headless.h"
#include "platform/gui/menu.h"
#include "platform/gui/resource.h"

namespace vantor::gui {

// Readers by control id.
UINT ButtonState(HWND dialog, int id);  // BST_* as the view shows it
bool IsEnabled(HWND dialog, int id);
bool IsVisible(HWND dialog, int id);
int Selection(HWND dialog, int id);  // list or combo, -1 none
// Text() of a status bar gives its parts' texts joined by tabs (the simple text in simple mode).
int Position(HWND dialog, int id);   // track bar, scroll bar or up-down
std::string ToolTip(HWND dialog, int id);
// A control's rectangle in its dialog's client area, as shown (the model's on the headless host).
RECT ControlRect(HWND dialog, int id);
// The same for any window: its rectangle in its top-level window's client area as shown.
RECT ShownRect(HWND window);
// The template a dialog was made from (null for other windows); child i of the dialog is item i.
const DialogTemplate* TemplateOf(HWND dialog);
// Every dialog template registered now: its module and id.
std::vector<std::pair<HINSTANCE, int>> RegisteredDialogs();
// The template registered for a module and id (null when none is).
const DialogTemplate* RegisteredDialog(HINSTANCE module, int id);

// Actions by control id.
void Scroll(HWND dialog, int id, WORD code, int pos = 0);  // track bar (TB_*) or scroll bar (SB_*)
void Spin(HWND dialog, int id, int delta);                // up-down: +1 up, -1 down
void Focus(HWND dialog, int id);
// A key pressed on the window with the focus (or `window` when it has none), then served.
void PressKey(HWND window, UINT vk, bool shift = false);
// The close box of a top-level window.
void CloseBox(HWND window);
// A command of the window's system menu chosen (WM_INITMENUPOPUP for the system menu, then
// WM_SYSCOMMAND); false when the menu has no such enabled item.
bool ChooseSystemMenuItem(HWND window, UINT command);

// Serves posted messages, timers and the host's events for `ms` milliseconds, or until `until` answers true.
void PumpMessages(DWORD ms, const std::function<bool()>& until = {});

// Answers TrackPopupMenu: the command to choose, 0 for none. HoverMenuItem, called from an answer,
// moves the pointer over an item (WM_MENUSELECT).
using MenuAnswer = std::function<UINT(HMENU menu, HWND owner)>;
void SetMenuAnswer(MenuAnswer answer);
void HoverMenuItem(HWND owner, HMENU menu, UINT item);

// What a person would see as broken in a window and its children: a control outside its window,
// controls overlapping where the template does not overlap them, and (on the Qt host, which measures
// its font) a text that does not fit its control or a control touching a group box's frame line.
// One line per problem; empty when the window looks as its template lays it out.
std::vector<std::string> LayoutProblems(HWND window);

// The host: "qt" or "headless"; whether a window is shown by the Qt host; a window saved as PNG
// (Qt host only: false on the headless host).
std::string HostName();
bool IsShownByHost(HWND window);
bool SaveWindowPng(HWND window, const std::string& path);

}  // namespace vantor::gui
