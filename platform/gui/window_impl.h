// The window model shared by the parts of the layer and by the hosts (not for callers).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"
#include "platform/gui/resource.h"
#include "platform/gui/window.h"

#define VANTOR_GUI_API __attribute__((visibility("default")))

namespace vantor::gui::detail {

enum class Kind { Plain, Dialog, Button, Edit, Static, ListBox, ComboBox, TrackBar, UpDown, ScrollBar, StatusBar, ToolTip };

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};

struct Surface {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  void Fit(int w, int h);
};

struct Tool {
  HWND window = nullptr;  // the window the tool belongs to
  UINT_PTR id = 0;        // with TTF_IDISHWND the control's handle
  UINT flags = 0;
  std::string text;
  RECT rect{};
};

struct WindowClass {
  std::string name;  // upper case
  WNDCLASSA wc{};
  Kind kind = Kind::Plain;
};

struct Window {
  Kind kind = Kind::Plain;
  std::string cls;  // upper case
  WNDPROC proc = nullptr;
  Window* parent = nullptr;
  HWND owner = nullptr;
  std::vector<Window*> children;  // in creation (tab) order
  int id = 0;
  HINSTANCE instance = nullptr;
  std::string text;
  DWORD style = 0, exStyle = 0;
  RECT rect{};  // in the parent's client coordinates (top-level: screen)
  DWORD thread = 0;
  bool messageOnly = false;
  LONG_PTR userData = 0;
  std::vector<LONG_PTR> extra;
  HMENU menu = nullptr, systemMenu = nullptr;
  HICON icons[2] = {nullptr, nullptr};
  HWND lastActivePopup = nullptr;
  Surface surface;
  void* view = nullptr;  // the host's widget, when shown by a host

  // Dialogs.
  DLGPROC dlgProc = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  int templateId = -1;
  LONG_PTR dlgUser = 0, msgResult = 0;
  int defId = IDOK;
  HWND focus = nullptr;  // the control that had the focus

  // Controls.
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  std::vector<std::string> items;
  std::vector<LONG_PTR> itemData;
  std::vector<UINT> itemChecks;  // check-list boxes: BST_* per item
  int cursel = -1;
  size_t limit = 0;
  int min = 0, max = 100, pos = 0, page = 0, line = 1, trackPos = 0;
  std::vector<int> ticks;
  int tickFreq = 1;
  HWND buddy = nullptr;
  std::vector<int> parts;
  std::vector<std::string> partTexts;
  bool simple = false;
  std::string simpleText;
  std::vector<Tool> tools;
  bool active = true;
  std::vector<MSG> relayed;  // messages relayed to a tooltip
  HICON image = nullptr;
  bool thumbDrawn = false;  // the parent drew the track bar's thumb at the last paint
};

struct Timer {
  HWND window;
  UINT_PTR id;
  DWORD thread;
  UINT elapse;
  TIMERPROC proc;
  std::uint64_t due;  // milliseconds on the steady clock
  bool pending;       // a WM_TIMER is in the queue
};

// One lock guards the tables (live windows, classes, resources, timers); a window's own fields are
// touched by its thread only.
std::recursive_mutex& Lock();
Window* Find(HWND h);  // null unless a live window of this layer
inline HWND H(const Window* w) { return reinterpret_cast<HWND>(const_cast<Window*>(w)); }
Window* Child(Window* parent, int id);
Window* TopLevel(Window* w);
bool IsDescendant(Window* ancestor, Window* w);

LRESULT Send(Window* w, UINT msg, WPARAM wp, LPARAM lp);
// WM_COMMAND to the parent: (id, code) with the control's handle.
void NotifyCommand(Window* control, WORD code);
// WM_NOTIFY to the parent with a record starting with NMHDR.
LRESULT NotifyParent(Window* control, NMHDR* header);
void SetText(Window* w, const std::string& text);  // no notification
size_t CopyText(const std::string& s, char* buffer, long capacity);
std::string Upper(std::string s);

// Dialog units to pixels with the dialog font's base units.
POINT BaseUnits();
RECT DialogRect(short x, short y, short cx, short cy);
void RegisterBuiltinClass(const char* name, Kind kind, WNDPROC proc);
void EnsureBuiltinClasses();

// Control procedures (controls/*.cpp).
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TrackBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StatusBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ToolTipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DialogProc(HWND, UINT, WPARAM, LPARAM);
// The SB_* (= TB_*) code of a key pressed on a scroll bar or track bar; false for other keys.
bool ScrollCodeOfKey(WPARAM vk, WORD* code);
// Draws an owner-drawn button (WM_DRAWITEM to its parent) or a track bar (with its custom draw) into its surface.
void PaintControl(Window* w);
// The parts' texts of a status bar joined by tabs (the simple text in simple mode).
std::string StatusBarText(const Window* w);
// The thumb of a track bar in its client area.
RECT ThumbRect(const Window* w);
// The text a tooltip shows for a control, empty when none (or inactive).
std::string ToolTipTextFor(HWND control);

// What changed, for the host's view.
enum Change : unsigned {
  kText = 1, kState = 2, kItems = 4, kGeometry = 8, kEnabled = 16, kVisible = 32, kImage = 64, kSurface = 128,
  kRange = 256, kParts = 512, kTools = 1024, kFocus = 2048, kStyle = 4096
};
void Changed(Window* w, unsigned what);

// Menus (menu.cpp).
struct MenuItem {
  UINT flags = 0;
  UINT id = 0;
  std::string text;
  HMENU sub = nullptr;
};
struct Menu {
  std::vector<MenuItem> items;
  bool popup = true;
};
Menu* FindMenu(HMENU m);

Icon* FindIcon(HICON i);
void ForgetIconResources(HINSTANCE module);  // gdi.cpp
void ForgetModuleResources(HINSTANCE module);  // menu.cpp: menus and icons of a module
// Pixels of a device context's window; null for a bad DC.
Window* WindowOfDC(HDC dc);

// User actions: what a person does to a control, done the same way by both hosts (the headless
// driver calls these directly; the Qt host calls them from its widgets' signals).
void UserClick(Window* control);
void UserTyped(Window* edit, const std::string& text);
void UserSelect(Window* list, int index);
void UserScroll(Window* control, WORD code, int pos);  // track bar, scroll bar
void UserSpin(Window* updown, int delta);
void UserFocus(Window* control);
void UserKey(Window* target, UINT vk, bool shift = false);  // WM_KEYDOWN (+WM_CHAR) posted, then pumped
void UserClose(Window* top);
void UserMenuHover(HWND owner, HMENU menu, UINT item, UINT flags);

// A dialog's push button that has the focus is drawn as its default (BS_DEFPUSHBUTTON), and Enter
// presses it; with the focus elsewhere the dialog's default id is (dialog.cpp). Run when the focus
// moves within a top-level window; nothing for a window that is not a dialog.
void DefaultFollowsFocus(Window* top);

// The modal message loop body: one message (waiting at most `ms`); false when WM_QUIT came (re-posted).
bool PumpOne(DWORD ms);
// A modal dialog's loop: serves messages and the host's events until the dialog is ended or gone, or
// WM_QUIT comes (re-posted).
void RunModalLoop(HWND dialog);
// Dispatches one message taken from the queue as the modal loop does; false for WM_QUIT (re-posted).
bool DispatchOne(MSG& m);

}  // namespace vantor::gui::detail
