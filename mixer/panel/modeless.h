// The panel's window framework: a dialog that lives on its own, and the
// modeless main window with a status bar that shows menu prompts.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/menu.h"

namespace vantor::mixer {

inline constexpr UINT WM_SETMESSAGESTRING = 0x0362;
inline constexpr UINT kIndicatorSeparator = 0;

// A dialog living on its own: it never ends a modal loop, and it deletes
// itself once its window is gone unless the owner of the object says otherwise.
class CModelessDialog {
 public:
  CModelessDialog() = default;
  virtual ~CModelessDialog() = default;
  CModelessDialog(const CModelessDialog&) = delete;
  CModelessDialog& operator=(const CModelessDialog&) = delete;

  HWND Handle() const { return window_; }
  // The object is deleted when its window is destroyed (the program's
  // main window); tests keep theirs.
  void SetAutoDelete(bool on) { autoDelete_ = on; }

 protected:
  // Creates the dialog from the template, without a parent.
  bool CreateFromTemplate(int templateId);
  // IDOK and IDCANCEL destroy the window.
  virtual void OnOK() { DestroyWindow(window_); }
  virtual void OnCancel() { DestroyWindow(window_); }
  // The dialog procedure's work; the base routes IDOK and IDCANCEL.
  virtual INT_PTR Dispatch(UINT msg, WPARAM wp, LPARAM lp);
  // The window is gone: forget it, and delete the object unless it is kept.
  virtual void PostNcDestroy();

  HWND window_ = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

  bool autoDelete_ = true;
};

// A modeless dialog that is a program's main window, with a status bar below
// its controls that shows menu prompts.
class CModelessMain : public CModelessDialog {
 public:
  // Creates the dialog from the template, without a parent; the status bar
  // gets these indicators (kIndicatorSeparator or string numbers).
  bool Create(int templateId, const std::vector<UINT>& indicators);
  HWND StatusBar() const { return status_; }

 protected:
  // The dialog procedure's work; `handled` false gives the default handling.
  virtual INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool& handled) = 0;
  // Command update: whether the command has a handler, and its check mark.
  virtual bool OnUpdateCommand(UINT id, bool& checked) = 0;
  // The base initial step: the status bar and room for it.
  void InitStatusBar();
  void SetPaneText(int pane, const std::string& text);
  std::string LoadText(UINT id) const;
  void CloseAndQuit();
  // Lays out the status bar under the controls again.
  void RepositionBars();
  INT_PTR Dispatch(UINT msg, WPARAM wp, LPARAM lp) override;
  void PostNcDestroy() override;

 private:
  void ShowPrompt(UINT id);
  void UpdatePopup(HMENU popup);

  HWND status_ = nullptr;
  std::vector<UINT> indicators_;
  UINT trackedPrompt_ = 0, shownPrompt_ = 0;
};

}  // namespace vantor::mixer
