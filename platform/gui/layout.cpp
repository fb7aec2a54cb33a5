// The layout check of a shown window: what a person would see as broken.
// Geometry is checked here for both hosts (controls inside their window, no
// overlap the template does not have); the host adds what only it can measure
// (texts that do not fit, controls on a group box's frame line).
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/driver.h"
#include "platform/gui/host.h"

namespace vantor::gui {
namespace {

using namespace detail;

bool Intersect(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Name(const Window* w) {
  std::string n = w->cls + " " + std::to_string(w->id);
  if (!w->text.empty() && w->text.size() < 40) n += " \"" + w->text + "\"";
  return n;
}

bool Shown(const Window* w) { return (w->style & WS_VISIBLE) && w->kind != Kind::ToolTip; }

// A static control that shows text (not a picture, a line or a frame).
bool ShowsText(const Window* w) {
  const DWORD type = w->style & SS_TYPEMASK;
  return w->kind == Kind::Static && !w->text.empty() &&
         (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE);
}

// What may lie over a text without hiding it: a group box's frame (its
// inside is empty) and the empty statics that draw lines and frames.
bool Transparent(const Window* w) {
  return (w->kind == Kind::Button && (w->style & BS_TYPEMASK) == BS_GROUPBOX) ||
         (w->kind == Kind::Static && !ShowsText(w));
}

void Check(Window* parent, std::vector<std::string>& out) {
  const RECT area = ShownRect(H(parent));
  const RECT inside = parent->parent ? area : RECT{0, 0, area.right - area.left, area.bottom - area.top};
  const DialogTemplate* t = parent->kind == Kind::Dialog ? TemplateOf(H(parent)) : nullptr;
  std::vector<Window*> kids;
  for (Window* c : parent->children)
    if (Shown(c)) kids.push_back(c);
  auto itemOf = [&](Window* c) -> const DialogItemTemplate* {
    if (!t) return nullptr;
    for (size_t i = 0; i < parent->children.size() && i < static_cast<size_t>(t->itemCount); ++i)
      if (parent->children[i] == c) return &t->items[i];
    return nullptr;
  };
  for (size_t i = 0; i < kids.size(); ++i) {
    const RECT r = ShownRect(H(kids[i]));
    if (r.right <= r.left || r.bottom <= r.top) continue;
    // A control wholly beyond its window's edge is not seen; one across the edge is cut.
    if ((r.left < inside.left || r.top < inside.top || r.right > inside.right || r.bottom > inside.bottom) &&
        Intersect(r, inside))
      out.push_back(Name(kids[i]) + " lies outside its window");
    const DialogItemTemplate* a = itemOf(kids[i]);
    for (size_t j = i + 1; j < kids.size(); ++j) {
      const DialogItemTemplate* b = itemOf(kids[j]);
      if (!a || !b) continue;  // windows made by code are placed by code
      const RECT ta{a->x, a->y, a->x + a->cx, a->y + a->cy}, tb{b->x, b->y, b->x + b->cx, b->y + b->cy};
      if (!Intersect(r, ShownRect(H(kids[j])))) continue;
      if (!Intersect(ta, tb))
        out.push_back(Name(kids[i]) + " and " + Name(kids[j]) + " overlap");
      // Even where the template overlaps them, a text under another control is not read whole.
      else if (ShowsText(kids[i]) && !Transparent(kids[j]))
        out.push_back(Name(kids[i]) + " is covered by " + Name(kids[j]));
      else if (ShowsText(kids[j]) && !Transparent(kids[i]))
        out.push_back(Name(kids[j]) + " is covered by " + Name(kids[i]));
    }
    Check(kids[i], out);
  }
}

}  // namespace

VANTOR_GUI_API std::vector<std::string> LayoutProblems(HWND window) {
  std::vector<std::string> out;
  Window* w = Find(window);
  if (!w) return {"no such window"};
  Check(w, out);
  if (Host* h = ShowingHost(w)) {
    std::vector<std::string> more = h->ShownLayoutProblems(TopLevel(w));
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace vantor::gui
