// A state button that drops down a popup menu and can show the chosen item's
// picture, and the popup menu that reports the item chosen when it closes
// (none when it was dismissed).
#pragma once

#include <QMenu>
#include <QPointer>

#include <functional>

#include "framework/gui/label.h"

// The help context of a menu item (0: none), kept on the item.
void SetMenuHelpContext(QAction* item, std::int32_t context);
std::int32_t MenuHelpContext(const QAction* item);

// While it is open, the hint of the item under the mouse or keys is the
// application hint, and F1 shows the item's help context: as a pop-up when
// the active form has the help border icon, else as ordinary context help.
class TAPopupMenu : public QMenu {
  Q_OBJECT

 public:
  explicit TAPopupMenu(QWidget* parent = nullptr);
  // Shows the menu at a screen point and waits until it closes; then
  // OnClick runs with the chosen item, or with none.
  void Popup(int x, int y);
  QAction* SelectedItem() const { return selected_; }
  // Index of an item among the menu's items, -1 when it is not one of them.
  int IndexOf(QAction* item) const;
  // The horizontal alignment of the menu against the point.
  enum TPopupAlignment { paLeft, paRight, paCenter };
  TPopupAlignment alignment = paLeft;

  std::function<void(TAPopupMenu*)> OnClick;
  std::function<void(TAPopupMenu*)> OnPopup;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QAction* selected_ = nullptr;
};

enum TAMenuButtonKind { mbkCall, mbkIndex, mbkSelect };

class TAMenuButton : public TAStateButton {
  Q_OBJECT

 public:
  explicit TAMenuButton(QWidget* parent = nullptr);
  void SetDropdownMenu(TAPopupMenu* menu) { menu_ = menu; }
  TAPopupMenu* DropdownMenu() const { return menu_; }
  void SetKind(TAMenuButtonKind kind) { kind_ = kind; }
  TAMenuButtonKind Kind() const { return kind_; }
  bool ClosedWithoutChoice() const { return closedWithoutChoice_; }

 protected:
  void Click() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  // A drop-down marker at the right edge shows that the button opens a menu.
  void paintEvent(QPaintEvent* e) override;

 private:
  void MenuClosed(TAPopupMenu* menu);
  QPointer<TAPopupMenu> menu_;
  TAMenuButtonKind kind_ = mbkCall;
  bool closedWithoutChoice_ = false;
};
