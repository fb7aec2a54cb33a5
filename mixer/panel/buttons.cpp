/*
 * Turns existing dialog buttons into owner-drawn icon buttons that light up under the mouse.
 * SubclassDlgItem replaces the control's window procedure and enters the button in a shared map
 * from window handle to object; Proc looks the object up there and hands messages to the virtual
 * WindowProc. That method keeps the hover flag by holding the mouse capture, and a change of flag
 * or icon repaints through Redraw, which makes the parent ask for the picture through DrawItem.
 * The control has to be subclassed before a tooltip text can be set.
 */
#include "mixer/panel/buttons.h"

#include <map>

#include "mixer/panel/resources.h"

namespace vantor::mixer {
namespace {

constexpr WPARAM kLeftButton = 0x0001;  // MK_LBUTTON of WM_MOUSEMOVE

// The map is allocated once and never freed, so a button destroyed during program exit can still
// erase itself. There is no lock: buttons belong on one thread.
std::map<HWND, CButtonBase*>& Buttons() {
  static auto* m = new std::map<HWND, CButtonBase*>;
  return *m;
}

// Id 0 means no icon. The handle is loaded without LR_SHARED, so the caller owns it and must
// destroy it.
HICON Load(int id, int width, int height) {
  if (id == 0) return nullptr;
  return static_cast<HICON>(LoadImageA(PanelInstance(), MAKEINTRESOURCEA(static_cast<WORD>(id)), IMAGE_ICON, width,
                                       height, LR_DEFAULTCOLOR));
}

void Destroy(HICON& icon) {
  if (icon) DestroyIcon(icon);
  icon = nullptr;
}

}  // namespace

CButtonBase::~CButtonBase() {
  if (window_) {
    Buttons().erase(window_);
    // The window may outlive this object, so it gets its old procedure back; otherwise its
    // messages would end in DefWindowProcA, with no button behaviour left.
    if (IsWindow(window_) && previous_) SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
  }
  if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
}

CButtonBase* CButtonBase::FromHandle(HWND window) {
  auto it = Buttons().find(window);
  return it == Buttons().end() ? nullptr : it->second;
}

bool CButtonBase::SubclassDlgItem(int id, HWND dialog) {
  HWND h = GetDlgItem(dialog, id);
  if (!h || window_) return false;
  window_ = h;
  // The map entry has to exist before Proc is installed, since Proc sends messages of an unknown
  // window to DefWindowProcA.
  Buttons()[h] = this;
  // The button type is a number, not a set of flags, so the old one is cleared first:
  // BS_RADIOBUTTON (4) or-ed with BS_OWNERDRAW (0xB) would give 0xF.
  SetWindowLongA(h, GWL_STYLE, static_cast<LONG>((GetWindowLongA(h, GWL_STYLE) & ~BS_TYPEMASK) | BS_OWNERDRAW));
  previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  tooltip_ = CreateWindowExA(0, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, dialog, nullptr, nullptr, nullptr);
  if (tooltip_) SendMessageA(tooltip_, TTM_ACTIVATE, FALSE, 0);
  Redraw();
  return true;
}

void CButtonBase::SetTooltipText(const std::string& text, bool activate) {
  if (!tooltip_) return;
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = GetParent(window_);
  ti.uId = reinterpret_cast<UINT_PTR>(window_);
  ti.lpszText = const_cast<LPSTR>(text.c_str());
  // The tool is added once; later calls find it again by the same hwnd and uId pair and only
  // change its text and activation.
  if (!hasTool_) {
    SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    hasTool_ = true;
  }
  SendMessageA(tooltip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageA(tooltip_, TTM_ACTIVATE, activate ? TRUE : FALSE, 0);
}

std::string CButtonBase::TooltipText() const {
  if (!tooltip_ || !hasTool_) return {};
  char text[256]{};
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = GetParent(window_);
  ti.uId = reinterpret_cast<UINT_PTR>(window_);
  ti.lpszText = text;
  SendMessageA(tooltip_, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&ti));
  return text;
}

void CButtonBase::Redraw() {
  if (window_) InvalidateRect(window_, nullptr, TRUE), UpdateWindow(window_);
}

void CButtonBase::DrawIcon(const DRAWITEMSTRUCT& item, HICON icon, int width, int height) {
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  // Centred, and moved one pixel right and down while pressed: a 16 wide icon in a 30 wide button
  // starts at 7, or at 8 when pressed.
  const int x = item.rcItem.left + (item.rcItem.right - item.rcItem.left - width) / 2 + (pressed ? 1 : 0);
  const int y = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - height) / 2 + (pressed ? 1 : 0);
  DrawStateA(item.hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y, width, height,
             DST_ICON | ((item.itemState & ODS_DISABLED) ? DSS_DISABLED : DSS_NORMAL));
}

LRESULT CButtonBase::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE: {
      const LRESULT r = CallWindowProcA(previous_, window_, msg, wp, lp);
      if (!tracking_) return r;
      const bool leftDown = (wp & kLeftButton) != 0;
      // A drag that began elsewhere does not light the button.
      if (leftDown && !hover_) return r;
      // The pointer came in: take the capture, so that leaving the button is seen too.
      if (GetCapture() != window_ && (GetWindow(window_, GW_OWNER) || GetParent(window_))) {
        hover_ = true;
        SetCapture(window_);
        Redraw();
        return r;
      }
      RECT rc{};
      GetClientRect(window_, &rc);
      // While captured, the pointer can be left of or above the button, so the words are signed:
      // 0xFFFB is -5, not 65531.
      const int x = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lp)));
      const int y = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lp) >> 16));
      if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) return r;
      // Cleared before the release below, so the WM_CAPTURECHANGED that follows finds no hover and
      // only passes through.
      if (hover_) {
        hover_ = false;
        Redraw();
      }
      // With the button held the capture stays until it is let go.
      if (!leftDown) ReleaseCapture();
      return r;
    }
    case WM_KILLFOCUS: {
      const LRESULT r = CallWindowProcA(previous_, window_, msg, wp, lp);
      if (hover_ && tracking_) {
        hover_ = false;
        Redraw();
      }
      return r;
    }
    case WM_CAPTURECHANGED:
      if (hover_) {
        hover_ = false;
        // Another window took the capture: it is not ours to release then.
        if (GetCapture() == window_) ReleaseCapture();
        Redraw();
      }
      return CallWindowProcA(previous_, window_, msg, wp, lp);
    default:
      return CallWindowProcA(previous_, window_, msg, wp, lp);
  }
}

LRESULT CALLBACK CButtonBase::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  CButtonBase* b = FromHandle(h);
  if (!b) return DefWindowProcA(h, msg, wp, lp);
  // The last message a window gets: the object forgets the handle here, so its destructor will not
  // touch a dead or reused window.
  if (msg == WM_NCDESTROY) {
    WNDPROC previous = b->previous_;
    Buttons().erase(h);
    b->window_ = nullptr;
    return CallWindowProcA(previous, h, msg, wp, lp);
  }
  return b->WindowProc(msg, wp, lp);
}

// ---- CIconButton ------------------------------------------------------------

CIconButton::~CIconButton() { Free(); }

void CIconButton::Free() {
  // With idle id 0 both fields hold one handle, which must be destroyed only once.
  if (idle_ == active_) idle_ = nullptr;
  Destroy(active_);
  Destroy(idle_);
}

void CIconButton::SetIcons(int active, int idle, int width, int height) {
  Free();
  active_ = Load(active, width, height);
  idle_ = idle == 0 ? active_ : Load(idle, width, height);
  width_ = width, height_ = height;
  Redraw();
}

void CIconButton::SetTooltipFromString(UINT id, bool activate) {
  char text[256]{};
  if (LoadStringA(PanelInstance(), id, text, sizeof text) <= 0) return;
  std::string s = text;
  const auto nl = s.find('\n');
  // "Mute the line\nMute" gives "Mute"; with nothing after the newline the whole string stays.
  if (nl != std::string::npos && nl + 1 < s.size()) s = s.substr(nl + 1);
  SetTooltipText(s, activate);
}

void CIconButton::DrawItem(const DRAWITEMSTRUCT& item) {
  if (!active_ || !idle_) return;
  DrawIcon(item, (Hovering() || (item.itemState & ODS_SELECTED)) ? active_ : idle_, width_, height_);
}

// A double click acts as two clicks.
LRESULT CIconButton::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  return CButtonBase::WindowProc(msg == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : msg, wp, lp);
}

// ---- CHoverButton -----------------------------------------------------------

CHoverButton::~CHoverButton() { Free(); }

void CHoverButton::Free() {
  Destroy(hoverChecked_);
  Destroy(hoverUnchecked_);
  Destroy(idleChecked_);
  Destroy(idleUnchecked_);
}

void CHoverButton::SetIcons(int hoverUnchecked, int hoverChecked, int idleUnchecked, int idleChecked, int width,
                            int height) {
  Free();
  hoverUnchecked_ = Load(hoverUnchecked, width, height);
  hoverChecked_ = Load(hoverChecked, width, height);
  idleUnchecked_ = Load(idleUnchecked, width, height);
  idleChecked_ = Load(idleChecked, width, height);
  ids_[0] = hoverUnchecked, ids_[1] = hoverChecked, ids_[2] = idleUnchecked, ids_[3] = idleChecked;
  width_ = width, height_ = height;
  Redraw();
}

void CHoverButton::SetState(int state) {
  // Drawing reads this copy, not the control's check state; any nonzero value counts as checked.
  checked_ = state;
  if (Handle()) SendMessageA(Handle(), BM_SETCHECK, static_cast<WPARAM>(state), 0);
  Redraw();
}

HICON CHoverButton::CurrentIcon() const {
  if (!Hovering()) return checked_ ? idleChecked_ : idleUnchecked_;
  return checked_ ? hoverChecked_ : hoverUnchecked_;
}

void CHoverButton::DrawItem(const DRAWITEMSTRUCT& item) {
  if (!hoverUnchecked_) return;
  DrawIcon(item, CurrentIcon(), width_, height_);
}

}  // namespace vantor::mixer
