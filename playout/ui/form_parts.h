// Small makers the operator interface's forms share: a label, a panel aligned in its parent, and
// a combo box that reads its list when the operator opens it.
#pragma once

#include <QComboBox>

#include <functional>

#include "framework/gui/align.h"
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
