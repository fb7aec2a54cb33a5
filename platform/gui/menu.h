// Menus: menu templates registered as data and loaded by id, pop-up menus made
// by code, check marks and greying, the window's system menu, and
// TrackPopupMenu, which sends WM_INITMENUPOPUP before the menu opens,
// WM_MENUSELECT while the pointer moves over items and when the menu closes
// (flags 0xFFFF, no menu), then WM_COMMAND for the chosen item.
#pragma once

#include "platform/gui/window.h"

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_SYSMENU = 0x2000;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;
inline constexpr UINT MSGF_MENU = 2;

// One item of a menu template; a popup's items follow it up to the item with `end` set.
struct MenuItemTemplate {
  UINT flags;        // MF_POPUP, MF_SEPARATOR, MF_CHECKED, MF_GRAYED
  UINT id;           // command (none for popups and separators)
  const char* text;  // "&" marks the access key
  bool end;          // last item of its level
};

extern "C" {
// Registers menu `id` of `module` (the items are copied).
void VantorRegisterMenu(HINSTANCE module, int id, const MenuItemTemplate* items, int count);
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
// MF_POPUP: newItem is the sub-menu; MF_SEPARATOR: no text.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR newItem, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCSTR text);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);  // -1 for a popup
UINT GetMenuState(HMENU menu, UINT item, UINT flags);  // -1 when there is no such item
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int capacity, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);  // the previous check state, -1 when missing
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);  // the previous state, -1 when missing
// The window's system menu (Restore, Move, Size, Minimize, Maximize, separator, Close; SC_* commands),
// made on first use; revert restores it. Its commands arrive as WM_SYSCOMMAND.
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// The chosen command, sent as WM_COMMAND to the owner unless TPM_RETURNCMD asks for it as the result.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
}
