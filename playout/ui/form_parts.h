// Small makers the operator interface's forms share: a label, a panel aligned in its parent, and
// a combo box that reads its list when the operator opens it.
#pragma once

#include <QComboBox>
#include <QTabWidget>

#include <functional>

#include "framework/gui/align.h"
#include "framework/gui/form.h"
#include "framework/gui/label.h"
#include "framework/gui/panel.h"

inline TALabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h,
                          TTextAlignment align = taLeftJustify) {
  auto* l = new TALabel(parent);
  l->setObjectName(name);
  l->SetCaption(caption);
  l->SetAlignment(align);
  l->setGeometry(x, y, w, h);
  return l;
}

inline TAPanel* MakePanel(QWidget* parent, const char* name, TAlign align, int w, int h) {
  auto* p = new TAPanel(parent);
  p->setObjectName(name);
  p->SetBevelInner(bvNone);
  p->resize(w, h);
  SetAlign(p, align);
  return p;
}

class TDropCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

// A window of pages with a row of buttons at its bottom right, laid out to its size (the person's, or
// its template's times the scale): the buttons keep to the bottom right corner (`buttons` from the
// right), what is to stay at the bottom left to that corner, and the pages fill the rest. The
// distances are the template's (at 100 %) times the scale the window is shown at. The window is no
// smaller than its pages' controls and its buttons need: a person cannot cut a page.
struct aPagesLayout {
  int margin;          // around the pages and right of the buttons
  int bottom;          // under the buttons
  int gap;             // between two buttons
  int pagesToButtons;  // between the pages and the buttons
};
inline void LayOutPages(QWidget* form, QTabWidget* pages, std::initializer_list<QWidget*> buttons,
                        std::initializer_list<QWidget*> bottomLeft, const aPagesLayout& at100) {
  const std::int32_t scale = aForm::AppliedScaleOf(form);
  const int margin = FromPercent(scale, at100.margin), bottom = FromPercent(scale, at100.bottom),
            gap = FromPercent(scale, at100.gap);
  int right = form->width() - margin, top = form->height();
  for (QWidget* b : buttons) {
    b->move(right - b->width(), form->height() - bottom - b->height());
    right = b->x() - gap;
    top = std::min(top, b->y());
  }
  for (QWidget* w : bottomLeft) w->move(w->x(), form->height() - bottom - w->height());
  const int pagesToButtons = FromPercent(scale, at100.pagesToButtons);
  pages->setGeometry(margin, margin, form->width() - 2 * margin, std::max(0, top - pagesToButtons - margin));
  // Each page as large as its controls, with the margin they keep from its top left at its other sides.
  for (int i = 0; i < pages->count(); ++i) {
    QWidget* page = pages->widget(i);
    const QRect controls = page->childrenRect();
    page->setMinimumSize(controls.isEmpty() ? QSize(0, 0)
                                            : QSize(controls.right() + 1 + std::max(0, controls.left()),
                                                    controls.bottom() + 1 + std::max(0, controls.top())));
  }
  int row = margin;  // the buttons' row and what stays at the bottom left
  for (QWidget* b : buttons) row += b->width() + gap;
  for (QWidget* w : bottomLeft) row += w->width() + gap;
  const QSize least = pages->minimumSizeHint();
  form->setMinimumSize(std::max(least.width() + 2 * margin, row),
                       margin + least.height() + pagesToButtons + (form->height() - top));
}
