// Menus: templates registered per module, menus made by code, items by
// command or position, check marks and greying, system menus, and
// TrackPopupMenu with its WM_INITMENUPOPUP / WM_MENUSELECT / WM_COMMAND order.
#include <cstring>

#include "platform/gui/driver.h"
#include "platform/gui/host.h"
#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {
namespace {

// Builds, edits and pops up menus kept in one process-wide table behind Lock(). Templates are
// stored by module and id, and loading one replays its flat item list through the same append
// calls a program uses, so later lookups treat loaded and hand-made menus alike. A handle is the
// address of its Menu object, and edits first turn it back into an object through the table. A
// pop-up takes its choice from the installed answer or, without one, from the host showing the
// owner, then checks it against the menu before reporting it.
struct MenuResource {
  std::vector<MenuItemTemplate> items;
  std::vector<std::string> texts;  // the items' texts point here
};

struct Menus {
  // Owns the menus. A popup item holds just its sub-menu's handle, so a sub-menu has its own entry
  // here and Destroy must follow the handles to free it.
  std::map<HMENU, std::unique_ptr<Menu>> live;
  std::map<std::pair<HINSTANCE, int>, MenuResource> templates;
  MenuAnswer answer;
};

// The table is never deleted, so code that runs during process exit can still use menus.
Menus& menus() {
  static auto* m = new Menus;
  return *m;
}

HMENU NewMenu(bool popup) {
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  HMENU h = reinterpret_cast<HMENU>(m.get());
  std::lock_guard g(Lock());
  menus().live[h] = std::move(m);
  return h;
}

// The item `item` names (by command, searching sub-menus, or by position) and its menu.
MenuItem* Locate(HMENU menu, UINT item, UINT flags, Menu** owner = nullptr) {
  Menu* m = FindMenu(menu);
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    return &m->items[item];
  }
  // By command the search goes depth first in item order and the first match wins. A popup's own
  // id is not compared, so popups are reached by position alone. The result points into an items
  // vector, so inserting or erasing there invalidates it.
  for (auto& it : m->items) {
    if (!(it.flags & MF_POPUP) && it.id == item) {
      if (owner) *owner = m;
      return &it;
    }
    if (it.flags & MF_POPUP)
      if (MenuItem* found = Locate(it.sub, item, flags, owner)) return found;
  }
  return nullptr;
}

// Adds one level of the flat list to `menu` and returns the index after it. For File (popup),
// Open, Exit (end), Help (end), the call at 0 makes File's sub-menu and recurses from 1; that call
// stops after Exit and returns 3, where the outer level goes on with Help and returns 4.
size_t Build(HMENU menu, const std::vector<MenuItemTemplate>& t, size_t at) {
  while (at < t.size()) {
    const MenuItemTemplate& it = t[at++];
    if (it.flags & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      AppendMenuA(menu, it.flags, reinterpret_cast<UINT_PTR>(sub), it.text);
      at = Build(sub, t, at);
    } else {
      AppendMenuA(menu, it.flags, it.id, it.text);
    }
    // Tested after a popup's children are consumed, so a popup that is itself the last of its
    // level still gets its items.
    if (it.end) break;
  }
  return at;
}

// Takes the menu out of the table before following its sub-menus, with the lock released because
// the recursive calls take it themselves. An unknown or already destroyed handle is ignored, which
// also ends the recursion if a sub-menu went earlier.
void Destroy(HMENU menu) {
  std::unique_ptr<Menu> gone;
  {
    std::lock_guard g(Lock());
    auto it = menus().live.find(menu);
    if (it == menus().live.end()) return;
    gone = std::move(it->second);
    menus().live.erase(it);
  }
  for (auto& item : gone->items)
    if (item.flags & MF_POPUP) Destroy(item.sub);
}

}  // namespace

Menu* FindMenu(HMENU m) {
  std::lock_guard g(Lock());
  auto it = menus().live.find(m);
  return it == menus().live.end() ? nullptr : it->second.get();
}

void ForgetMenusOf(Window* w) {
  if (w->systemMenu) Destroy(w->systemMenu);
  w->systemMenu = nullptr;
  // A child window's menu value is dropped without destroying anything.
  if (w->menu && !w->parent) Destroy(w->menu);  // a window's menu goes with it
  w->menu = nullptr;
}

// Menus already loaded from these templates stay alive, since their items hold their own texts.
void ForgetModuleResources(HINSTANCE module) {
  {
    std::lock_guard g(Lock());
    std::erase_if(menus().templates, [&](const auto& kv) { return kv.first.first == module; });
  }
  ForgetIconResources(module);
}

// The item goes in the low word and the flags in the high word: item 5 with MF_HILITE (0x0080)
// gives 0x00800005. Flags 0xFFFF mean the menu has closed, so no idle message follows.
void UserMenuHover(HWND owner, HMENU menu, UINT item, UINT flags) {
  SendMessageA(owner, WM_MENUSELECT, MAKELONG(static_cast<WORD>(item), static_cast<WORD>(flags)),
               reinterpret_cast<LPARAM>(menu));
  // The menu then waits for the person, which its owner hears as idle time.
  if (flags != 0xFFFF) SendMessageA(owner, WM_ENTERIDLE, MSGF_MENU, 0);
}

}  // namespace vantor::gui::detail

using namespace vantor::gui::detail;

extern "C" {

VANTOR_GUI_API void VantorRegisterMenu(HINSTANCE module, int id, const MenuItemTemplate* items, int count) {
  MenuResource r;
  for (int i = 0; items && i < count; ++i) {
    r.items.push_back(items[i]);
    r.texts.emplace_back(items[i].text ? items[i].text : "");
  }
  std::lock_guard g(Lock());
  // Registering the same module and id again replaces the earlier template. Text pointers are set
  // only now, when the strings have their final place; set while `texts` was still growing, they
  // could dangle after a reallocation. Null texts stay null.
  MenuResource& stored = menus().templates[{module, id}] = std::move(r);
  for (size_t i = 0; i < stored.items.size(); ++i)
    if (stored.items[i].text) stored.items[i].text = stored.texts[i].c_str();
}

VANTOR_GUI_API HMENU CreateMenu() { return NewMenu(false); }
VANTOR_GUI_API HMENU CreatePopupMenu() { return NewMenu(true); }

VANTOR_GUI_API HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  std::vector<MenuItemTemplate> t;
  {
    std::lock_guard g(Lock());
    auto it = menus().templates.find({instance, static_cast<int>(reinterpret_cast<std::uintptr_t>(name))});
    if (it == menus().templates.end()) return nullptr;
    // The items are copied so that Build can run without the lock, which the menu calls it makes
    // take themselves.
    t = it->second.items;
  }
  HMENU menu = CreateMenu();
  size_t at = 0;
  while (at < t.size()) at = Build(menu, t, at);
  return menu;
}

VANTOR_GUI_API BOOL DestroyMenu(HMENU menu) {
  if (!FindMenu(menu)) return FALSE;
  Destroy(menu);
  return TRUE;
}

VANTOR_GUI_API BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCSTR text) {
  Menu* m = FindMenu(menu);
  if (!m) return FALSE;
  MenuItem item;
  // MF_BYPOSITION says how to read `position` and is no property of the item, so it is not stored.
  item.flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP) item.sub = reinterpret_cast<HMENU>(newItem);
  else item.id = static_cast<UINT>(newItem);
  if (!(flags & MF_SEPARATOR) && text) item.text = text;
  size_t at = m->items.size();
  // Position -1 appends. By position, a value past the end is clamped to it; by command, the new
  // item goes before the matching one at this level (the last match if several), and with no match
  // it is appended. Sub-menus are not searched here.
  if (position != static_cast<UINT>(-1)) {
    if (flags & MF_BYPOSITION) {
      at = std::min<size_t>(position, m->items.size());
    } else {
      for (size_t i = 0; i < m->items.size(); ++i)
        if (!(m->items[i].flags & MF_POPUP) && m->items[i].id == position) at = i;
    }
  }
  m->items.insert(m->items.begin() + static_cast<long>(at), item);
  return TRUE;
}

VANTOR_GUI_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR newItem, LPCSTR text) {
  return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, newItem, text);
}

// A removed popup's sub-menu stays alive under its own handle, unlike with DeleteMenu. By command
// the item may sit in a sub-menu, so the erase goes to `owner`, not to `menu`.
VANTOR_GUI_API BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  Menu* owner = nullptr;
  MenuItem* it = Locate(menu, position, flags, &owner);
  if (!it) return FALSE;
  owner->items.erase(owner->items.begin() + (it - owner->items.data()));
  return TRUE;
}

VANTOR_GUI_API BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  Menu* owner = nullptr;
  MenuItem* it = Locate(menu, position, flags, &owner);
  if (!it) return FALSE;
  // Must come before the erase, which ends the item holding the sub-menu's handle.
  if (it->flags & MF_POPUP) Destroy(it->sub);
  owner->items.erase(owner->items.begin() + (it - owner->items.data()));
  return TRUE;
}

VANTOR_GUI_API HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = FindMenu(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

VANTOR_GUI_API int GetMenuItemCount(HMENU menu) {
  Menu* m = FindMenu(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

VANTOR_GUI_API UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = FindMenu(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

VANTOR_GUI_API UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuItem* it = Locate(menu, item, flags);
  return it ? (it->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR)) : static_cast<UINT>(-1);
}

VANTOR_GUI_API int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int capacity, UINT flags) {
  MenuItem* it = Locate(menu, item, flags);
  if (!it) return 0;
  if (!buffer) return static_cast<int>(it->text.size());
  return static_cast<int>(CopyText(it->text, buffer, capacity));
}

// `check` carries both the lookup mode and the new state: MF_BYPOSITION | MF_CHECKED ticks the
// item at that index. The old state comes back as 0 or 8.
VANTOR_GUI_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  MenuItem* it = Locate(menu, item, check);
  if (!it) return static_cast<DWORD>(-1);
  const DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

VANTOR_GUI_API BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  MenuItem* it = Locate(menu, item, enable);
  if (!it) return -1;
  const BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together, so MF_ENABLED (0) clears greyed and disabled alike.
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

VANTOR_GUI_API HMENU GetSystemMenu(HWND window, BOOL revert) {
  Window* w = Find(window);
  if (!w) return nullptr;
  // Reverting just discards the menu and returns null; the next call without revert builds the
  // standard one. Handles obtained earlier stop working.
  if (revert) {
    if (w->systemMenu) Destroy(w->systemMenu);
    w->systemMenu = nullptr;
    return nullptr;
  }
  if (!w->systemMenu) {
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenuA(m, MF_STRING, SC_MOVE, "&Move");
    AppendMenuA(m, MF_STRING, SC_SIZE, "&Size");
    AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close");
    w->systemMenu = m;
  }
  return w->systemMenu;
}

// The menu set before is not destroyed here; it stays with the caller.
VANTOR_GUI_API BOOL SetMenu(HWND window, HMENU menu) {
  Window* w = Find(window);
  if (!w || w->parent) return FALSE;
  w->menu = menu;
  Changed(w, kStyle);
  return TRUE;
}

VANTOR_GUI_API HMENU GetMenu(HWND window) {
  Window* w = Find(window);
  return w && !w->parent ? w->menu : nullptr;
}

VANTOR_GUI_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!FindMenu(menu) || !Find(owner)) return FALSE;
  const bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  }
  // Copied under the lock and called outside it, so the answer may itself use menu functions. An
  // exception from it counts as no choice.
  vantor::gui::MenuAnswer answer;
  {
    std::lock_guard g(Lock());
    answer = menus().answer;
  }
  UINT chosen = 0;
  if (answer) {
    try {
      chosen = answer(menu, owner);
    } catch (...) {
      chosen = 0;
    }
  } else if (Host* h = ShowingHost(Find(owner))) {
    chosen = h->TrackMenu(menu, x, y, owner);
  }
  // An item that is greyed, a separator or a popup cannot be chosen.
  if (chosen) {
    // The lookup by command skips popups, so a popup's id ends as no choice too.
    MenuItem* it = Locate(menu, chosen, MF_BYCOMMAND);
    if (!it || (it->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) chosen = 0;
  }
  // The owner is looked up again here and before posting, since handlers run meanwhile may have
  // destroyed it.
  if (notify && Find(owner)) UserMenuHover(owner, nullptr, 0, 0xFFFF);  // the menu closes
  // With TPM_RETURNCMD, 0 means nothing was chosen; without it the result is TRUE even then.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen && Find(owner)) PostMessageA(owner, WM_COMMAND, MAKELONG(static_cast<WORD>(chosen), 0), 0);
  return TRUE;
}

}  // extern "C"

namespace vantor::gui {

VANTOR_GUI_API void SetMenuAnswer(MenuAnswer answer) {
  std::lock_guard g(Lock());
  menus().answer = std::move(answer);
}

void ResetMenuAnswer() { SetMenuAnswer(nullptr); }

// Sends what a pointer over the item would cause, without opening the menu. A checked item reports
// 0x0088, a command not found plain MF_HILITE.
VANTOR_GUI_API void HoverMenuItem(HWND owner, HMENU menu, UINT item) {
  MenuItem* it = Locate(menu, item, MF_BYCOMMAND);
  UserMenuHover(owner, menu, item, it ? ((it->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED)) | MF_HILITE) : MF_HILITE);
}

}  // namespace vantor::gui
