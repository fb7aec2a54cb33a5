// List boxes and drop-down-list combo boxes: items (sorted or not), item data,
// the selection, searches. LBN_SELCHANGE (list boxes with LBS_NOTIFY) and
// CBN_SELCHANGE follow a person's choice only, never LB_SETCURSEL/CB_SETCURSEL.
#include <algorithm>
#include <cstring>

#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {
namespace {

// Looks through every item once, starting after `start` and wrapping round, without regard to
// case. With 4 items and start 2 the order is 3, 0, 1, 2, so the start item itself comes last. A
// start of -1 or beyond the end begins at item 0. Unless `exact` is set, a matching beginning is
// enough.
LRESULT FindItem(const Window* w, WPARAM start, const char* text, bool exact) {
  if (!text || w->items.empty()) return LB_ERR;
  const std::string key = Upper(text);
  const size_t n = w->items.size();
  const long first = static_cast<long>(static_cast<LPARAM>(start));
  const size_t from = (first < 0 || static_cast<size_t>(first) >= n) ? 0 : static_cast<size_t>(first) + 1;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (from + k) % n;
    std::string item = Upper(w->items[i]);
    if (exact ? item == key : item.compare(0, key.size(), key) == 0) return static_cast<LRESULT>(i);
  }
  return LB_ERR;
}

// items, itemData and itemChecks run in parallel, one entry per item, and must grow and shrink
// together. `at` may be at most the item count. The selection stays on the same item: with item 2
// selected, an insertion at 1 makes it 3, while -1 (none) is never moved.
void Insert(Window* w, size_t at, const std::string& s) {
  w->items.insert(w->items.begin() + static_cast<long>(at), s);
  w->itemData.insert(w->itemData.begin() + static_cast<long>(at), 0);
  w->itemChecks.insert(w->itemChecks.begin() + static_cast<long>(at), BST_UNCHECKED);
  if (w->cursel >= static_cast<int>(at)) ++w->cursel;
  Changed(w, kItems | kState);
}

// Sends no notification; UserSelect adds that for a person's choice. A combo box shows its
// selected item as its text, so the two are set together. A nonnegative index must be valid,
// because it is used on items unchecked.
void SetSelection(Window* w, int index) {
  w->cursel = index;
  if (w->kind == Kind::ComboBox) w->text = index >= 0 ? w->items[static_cast<size_t>(index)] : std::string();
  Changed(w, kState | kText);
}

}  // namespace

LRESULT ListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  const bool combo = w->kind == Kind::ComboBox;
  const bool sorted = combo ? (w->style & CBS_SORT) != 0 : (w->style & LBS_SORT) != 0;
  // Through the signed LPARAM, so that a -1 passed in the unsigned wParam comes out as -1 again
  // and not as a huge index.
  const auto idx = static_cast<long>(static_cast<LPARAM>(wp));
  const size_t n = w->items.size();
  const bool inRange = idx >= 0 && static_cast<size_t>(idx) < n;
  auto text = reinterpret_cast<const char*>(lp);
  switch (msg) {
    case LB_ADDSTRING: case CB_ADDSTRING: {
      std::string s = text ? text : "";
      size_t at = n;
      if (sorted) {
        // Goes past equal items, so a new one lands after those already there: "APPLE" added to
        // "apple", "Pear" gets index 1.
        at = 0;
        while (at < n && Upper(w->items[at]) <= Upper(s)) ++at;
      }
      Insert(w, at, s);
      return static_cast<LRESULT>(at);
    }
    case LB_INSERTSTRING: case CB_INSERTSTRING: {
      // The index may equal the count, which appends, as does a negative one. The sort style is
      // not applied to insertions at a given place.
      if (idx > static_cast<long>(n)) return LB_ERR;
      size_t at = idx < 0 ? n : static_cast<size_t>(idx);
      Insert(w, at, text ? text : "");
      return static_cast<LRESULT>(at);
    }
    case LB_DELETESTRING: case CB_DELETESTRING:
      if (!inRange) return LB_ERR;
      w->items.erase(w->items.begin() + idx);
      w->itemData.erase(w->itemData.begin() + idx);
      w->itemChecks.erase(w->itemChecks.begin() + idx);
      // Deleting the selected item leaves nothing selected and empties a combo box's text;
      // deleting one before it moves the index down by one, so the same item stays selected.
      if (w->cursel == idx) SetSelection(w, -1);
      else if (w->cursel > idx) --w->cursel;
      Changed(w, kItems | kState);
      return static_cast<LRESULT>(w->items.size());
    case LB_RESETCONTENT: case CB_RESETCONTENT:
      w->items.clear();
      w->itemData.clear();
      w->itemChecks.clear();
      SetSelection(w, -1);
      Changed(w, kItems);
      return 0;
    case LB_SETCURSEL: case CB_SETCURSEL:
      // An index out of range clears the selection and returns LB_ERR, so clearing on purpose with
      // -1 gives LB_ERR too.
      SetSelection(w, inRange ? static_cast<int>(idx) : -1);
      return inRange ? idx : LB_ERR;
    case LB_GETCURSEL: case CB_GETCURSEL:
      return w->cursel;
    case LB_GETCOUNT: case CB_GETCOUNT:
      return static_cast<LRESULT>(n);
    case LB_GETTEXTLEN: case CB_GETLBTEXTLEN:
      return inRange ? static_cast<LRESULT>(w->items[static_cast<size_t>(idx)].size()) : LB_ERR;
    case LB_GETTEXT: case CB_GETLBTEXT: {
      // As on the platform, the caller's buffer must hold LB_GETTEXTLEN + 1 characters.
      if (!inRange || !lp) return LB_ERR;
      const std::string& s = w->items[static_cast<size_t>(idx)];
      std::memcpy(reinterpret_cast<char*>(lp), s.c_str(), s.size() + 1);
      return static_cast<LRESULT>(s.size());
    }
    case LB_GETITEMDATA: case CB_GETITEMDATA:
      // The caller can't tell a stored value of -1 from the error.
      return inRange ? w->itemData[static_cast<size_t>(idx)] : LB_ERR;
    case LB_SETITEMDATA: case CB_SETITEMDATA:
      if (!inRange) return LB_ERR;
      w->itemData[static_cast<size_t>(idx)] = lp;
      return TRUE;
    case CLB_SETCHECK:
      if (combo || !inRange) return LB_ERR;
      w->itemChecks[static_cast<size_t>(idx)] = static_cast<UINT>(lp);
      Changed(w, kItems | kState);
      return 0;
    case CLB_GETCHECK:
      return !combo && inRange ? static_cast<LRESULT>(w->itemChecks[static_cast<size_t>(idx)]) : LB_ERR;
    case LB_FINDSTRING: case CB_FINDSTRING:
      return FindItem(w, wp, text, false);
    case LB_FINDSTRINGEXACT: case CB_FINDSTRINGEXACT:
      return FindItem(w, wp, text, true);
    case WM_KEYDOWN: {
      int to = w->cursel;
      // With nothing selected (-1), Down goes to item 0. In an empty list Down stays at -1, but Up
      // gives 0, which is why n > 0 is tested below.
      if (wp == VK_DOWN) to = std::min<int>(to + 1, static_cast<int>(n) - 1);
      else if (wp == VK_UP) to = std::max(to - 1, 0);
      else return 0;
      if (to != w->cursel && n > 0) UserSelect(w, to);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_SETTEXT:
      if (combo) return CB_ERR;  // a drop-down list shows its selection only
      return DefWindowProcA(h, msg, wp, lp);
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

// A choice made by a person: refused for a disabled control or a bad index, though -1 is allowed
// and selects nothing. Focus moves first, and its handlers may destroy the control, so it is
// looked up again. The notification goes out even when the same item is chosen again.
void UserSelect(Window* w, int index) {
  if (!w || (w->style & WS_DISABLED) || (w->kind != Kind::ListBox && w->kind != Kind::ComboBox)) return;
  if (index < -1 || index >= static_cast<int>(w->items.size())) return;
  if (GetFocus() != H(w)) SetFocus(H(w));
  if (!Find(H(w))) return;
  SetSelection(w, index);
  // A combo box reports without condition, a list box only with LBS_NOTIFY.
  if (w->kind == Kind::ComboBox) NotifyCommand(w, CBN_SELCHANGE);
  else if (w->style & LBS_NOTIFY) NotifyCommand(w, LBN_SELCHANGE);
}

}  // namespace vantor::gui::detail
