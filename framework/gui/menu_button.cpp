/*
 * Opens a popup menu from a button and carries the choice back to it. A click sets the menu's
 * OnClick and calls Popup, which blocks in exec until the menu closes. OnClick then leads to
 * MenuClosed, which raises the button, takes over the item's index where the kind asks for it, and
 * runs the button's own click event. A dismissal leaves only closedWithoutChoice_ set, which the
 * next press or mouse move clears.
 */
#include "framework/gui/menu_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include "framework/gui/application.h"

namespace {
constexpr const char* kHelpContext = "HelpContext";

void SetAppHint(const QString& hint) {
  if (aClApp* app = aClApp::Instance()) app->SetHint(aStrd(hint.toStdString().c_str()));
}
}  // namespace

void SetMenuHelpContext(QAction* item, std::int32_t context) {
  if (item) item->setProperty(kHelpContext, context);
}

std::int32_t MenuHelpContext(const QAction* item) { return item ? item->property(kHelpContext).toInt() : 0; }

TAPopupMenu::TAPopupMenu(QWidget* parent) : QMenu(parent) {
  connect(this, &QMenu::hovered, this, [](QAction* item) { SetAppHint(item ? item->statusTip() : QString()); });
  connect(this, &QMenu::aboutToHide, this, [] { SetAppHint(QString()); });
}

void TAPopupMenu::keyPressEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_F1 || e->modifiers() != Qt::NoModifier) {
    QMenu::keyPressEvent(e);
    return;
  }
  e->accept();
  // A submenu's entry carries its own context on its menu action.
  const std::int32_t context = MenuHelpContext(activeAction());
  QWidget* form = QApplication::activeWindow();
  if (!form || context == 0) return;
  const bool popup = form->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
  AppHelpContext(popup ? HELP_CONTEXTPOPUP : HELP_CONTEXT, context);
}

// Separators count as items here, and an item chosen inside a submenu gives -1, since actions()
// holds the menu's direct entries only.
int TAPopupMenu::IndexOf(QAction* item) const { return item ? static_cast<int>(actions().indexOf(item)) : -1; }

void TAPopupMenu::Popup(int x, int y) {
  selected_ = nullptr;
  // OnPopup runs before the size is taken, so items it adds or removes count in the alignment. At
  // x 500 with a 120 wide menu, paRight opens at 380 and paCenter at 440.
  if (OnPopup) OnPopup(this);
  QPoint at(x, y);
  QSize size = sizeHint();
  if (alignment == paRight) at.rx() -= size.width();
  if (alignment == paCenter) at.rx() -= size.width() / 2;
  selected_ = exec(at);
  if (OnClick) OnClick(this);
}

TAMenuButton::TAMenuButton(QWidget* parent) : TAStateButton(parent) { SetGroupIndex(-1); }

void TAMenuButton::Click() {
  if (!down_ || !menu_) return;
  QPointer<TAMenuButton> self(this);
  // The menu has a single OnClick, so it is set at every opening; a menu shared by several buttons
  // reports to the one that opened it. The guarded pointer covers a button destroyed while the
  // menu was open.
  menu_->OnClick = [self](TAPopupMenu* m) {
    if (self) self->MenuClosed(m);
  };
  // The image index doubles as the stored choice: picking the third item sets it to 2, and the
  // next opening ticks that item.
  if (kind_ == mbkSelect) {
    QList<QAction*> items = menu_->actions();
    for (QAction* a : items) a->setCheckable(true);
    int i = ImageIndex();
    for (int k = 0; k < items.size(); ++k) items[k]->setChecked(k == i);
  }
  QPoint at = mapToGlobal(QPoint(0, height()));
  menu_->Popup(at.x(), at.y());
}

void TAMenuButton::MenuClosed(TAPopupMenu* menu) {
  down_ = false;
  UpdateLook();
  QAction* item = menu->SelectedItem();
  if (item) {
    closedWithoutChoice_ = false;
    if (kind_ == mbkIndex || kind_ == mbkSelect) SetImageIndex(menu->IndexOf(item));
    // The class is named because the virtual call would land in the override, which returns at
    // once now that down_ is false.
    TAStateButton::Click();
  } else {
    closedWithoutChoice_ = true;
  }
}

void TAMenuButton::mousePressEvent(QMouseEvent* e) {
  // The press that dismissed the menu over this button releases it instead of reopening it.
  if (closedWithoutChoice_) {
    closedWithoutChoice_ = false;
    down_ = true;
  }
  TAStateButton::mousePressEvent(e);
}

void TAMenuButton::mouseMoveEvent(QMouseEvent* e) {
  closedWithoutChoice_ = false;
  TAStateButton::mouseMoveEvent(e);
}

void TAMenuButton::paintEvent(QPaintEvent* e) {
  TAStateButton::paintEvent(e);
  if (!menu_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  const int right = width() - 5, middle = height() / 2 + (Down() ? 1 : 0);
  p.drawPolygon(QPolygonF({QPointF(right - 7, middle - 2), QPointF(right, middle - 2), QPointF(right - 3.5, middle + 2)}));
}
