// Owner-drawn icon buttons of the panel: CIconButton (an active and an idle
// icon) and CHoverButton (four icons: hover or idle, each unchecked or
// checked, with a check state of its own). Both light up while the mouse is
// over them and carry a tooltip.
#pragma once

#include <string>

#include "platform/gui/controls.h"

namespace vantor::mixer {

class CButtonBase {
 public:
  CButtonBase() = default;
  virtual ~CButtonBase();
  CButtonBase(const CButtonBase&) = delete;
  CButtonBase& operator=(const CButtonBase&) = delete;

  // Takes over the dialog's control: owner-drawn from now on, with an
  // inactive tooltip until a text is set.
  bool SubclassDlgItem(int id, HWND dialog);
  HWND Handle() const { return window_; }
  void SetTooltipText(const std::string& text, bool activate = true);
  std::string TooltipText() const;
  bool Hovering() const { return hover_; }
  // The parent's WM_DRAWITEM for this button.
  virtual void DrawItem(const DRAWITEMSTRUCT& item) = 0;
  // The button a parent's WM_DRAWITEM is for, if it is one of these.
  static CButtonBase* FromHandle(HWND window);

 protected:
  void DrawIcon(const DRAWITEMSTRUCT& item, HICON icon, int width, int height);
  void Redraw();
  virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
  bool tracking_ = true;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  HWND window_ = nullptr;
  WNDPROC previous_ = nullptr;
  HWND tooltip_ = nullptr;
  bool hasTool_ = false;
  bool hover_ = false;
};

class CIconButton final : public CButtonBase {
 public:
  ~CIconButton() override;
  void SetIcons(int active, int idle, int width, int height);
  // The part after the first newline of string `id` (else the whole string).
  void SetTooltipFromString(UINT id, bool activate = true);
  void DrawItem(const DRAWITEMSTRUCT& item) override;
  HICON ActiveIcon() const { return active_; }
  HICON IdleIcon() const { return idle_; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void Free();
  HICON active_ = nullptr, idle_ = nullptr;
  int width_ = 0, height_ = 0;
};

class CHoverButton final : public CButtonBase {
 public:
  ~CHoverButton() override;
  void SetIcons(int hoverUnchecked, int hoverChecked, int idleUnchecked, int idleChecked, int width, int height);
  int GetState() const { return checked_; }
  void SetState(int state);
  void DrawItem(const DRAWITEMSTRUCT& item) override;
  // The icon ids given last, in SetIcons order (for tests and the panel).
  const int* IconIds() const { return ids_; }
  // The icon DrawItem would draw now.
  HICON CurrentIcon() const;

 private:
  void Free();
  HICON hoverChecked_ = nullptr, hoverUnchecked_ = nullptr, idleChecked_ = nullptr, idleUnchecked_ = nullptr;
  int ids_[4] = {0, 0, 0, 0};
  int checked_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace vantor::mixer
