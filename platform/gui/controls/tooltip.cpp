// Tooltips: tools (a control by handle, or a rectangle of a window) with their
// texts, activation, and the messages relayed to the tooltip (TTM_RELAYEVENT).
// The Qt host shows a tool's text as its widget's tooltip.
#include <algorithm>
#include <cstring>

#include "platform/gui/host.h"
#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {
namespace {

// Holds each tooltip's tools in its window record, and the live tooltips in one process-wide set
// that WM_CREATE enters and WM_NCDESTROY leaves, both under Lock(). Tool changes are reported to
// the tooltip and to the control the tool covers. ToolTipTextFor goes the other way, searching the
// set for a tool that covers a given control.
std::set<Window*>& tooltips() {
  static auto* s = new std::set<Window*>;
  return *s;
}

// Window and id together identify a tool. The pointer leads into the vector, so it is good only
// until a tool is added or removed.
Tool* FindTool(Window* w, const TOOLINFOA* ti) {
  for (auto& t : w->tools)
    if (t.window == ti->hwnd && t.id == ti->uId) return &t;
  return nullptr;
}

// The control a tool shows its text over (for a rectangle tool: its window).
Window* Target(const Tool& t) {
  // With TTF_IDISHWND the tool's id is itself the control's handle.
  return Find((t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.window);
}

void ToolsChanged(Window* w, const Tool& t) {
  if (Window* target = Target(t)) Changed(target, kTools);
  Changed(w, kTools);
}

std::string TextOf(const TOOLINFOA* ti) {
  // Null, the callback marker -1 and string resource ids are not pointers to characters, so they
  // give an empty text instead of being read.
  if (!ti->lpszText || reinterpret_cast<std::intptr_t>(ti->lpszText) == -1 || IS_INTRESOURCE(ti->lpszText)) return {};
  return ti->lpszText;
}

}  // namespace

LRESULT ToolTipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  auto* ti = reinterpret_cast<TOOLINFOA*>(lp);
  switch (msg) {
    case WM_CREATE: {
      std::lock_guard g(Lock());
      tooltips().insert(w);
      return 0;
    }
    case WM_NCDESTROY: {
      {
        // The tooltip leaves the set before the controls are told, so a text lookup made in
        // response no longer finds it.
        std::lock_guard g(Lock());
        tooltips().erase(w);
      }
      for (auto& t : w->tools)
        if (Window* target = Target(t)) Changed(target, kTools);
      return 0;
    }
    case TTM_ADDTOOLA: {
      if (!ti || FindTool(w, ti)) return FALSE;
      w->tools.push_back(Tool{ti->hwnd, ti->uId, ti->uFlags, TextOf(ti), ti->rect});
      ToolsChanged(w, w->tools.back());
      return TRUE;
    }
    case TTM_DELTOOLA: {
      if (!ti) return 0;
      for (auto it = w->tools.begin(); it != w->tools.end(); ++it)
        if (it->window == ti->hwnd && it->id == ti->uId) {
          // The copy survives the erase; ToolsChanged still needs the tool's window, id and flags
          // to find its control.
          Tool gone = *it;
          w->tools.erase(it);
          ToolsChanged(w, gone);
          break;
        }
      return 0;
    }
    case TTM_UPDATETIPTEXTA:
      if (Tool* t = ti ? FindTool(w, ti) : nullptr) {
        t->text = TextOf(ti);
        ToolsChanged(w, *t);
      }
      return 0;
    case TTM_GETTEXTA:
      if (Tool* t = ti ? FindTool(w, ti) : nullptr; t && ti->lpszText) std::strcpy(ti->lpszText, t->text.c_str());
      return 0;
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(w->tools.size());
    case TTM_ACTIVATE:
      w->active = wp != 0;
      // The active flag decides whether ToolTipTextFor gives these texts, so each tool's control
      // is told.
      for (auto& t : w->tools) ToolsChanged(w, t);
      return 0;
    case TTM_RELAYEVENT:
      if (lp) {
        w->relayed.push_back(*reinterpret_cast<const MSG*>(lp));
        // Only the latest 64 relayed messages are kept; the oldest goes first.
        if (w->relayed.size() > 64) w->relayed.erase(w->relayed.begin());
      }
      return 0;
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

// The set is copied under the lock and searched after its release. The first matching tool of an
// active tooltip wins; with no match the text is empty.
std::string ToolTipTextFor(HWND control) {
  std::vector<Window*> all;
  {
    std::lock_guard g(Lock());
    all.assign(tooltips().begin(), tooltips().end());
  }
  for (Window* w : all) {
    if (!Find(H(w)) || !w->active) continue;
    for (auto& t : w->tools)
      if (Target(t) == Find(control)) return t.text;
  }
  return {};
}

}  // namespace vantor::gui::detail
