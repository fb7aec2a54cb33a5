// A watch over every window a Qt test program shows: a title, caption, tab,
// group title, accessible name or tool tip that begins with "#" is a form text
// ("#key;default") or a resource reference that reached the screen without
// being translated or resolved, and fails the running test. Put
// VANTOR_NO_RAW_TEXTS_ON_SCREEN() once into a test program that links
// Qt6::Widgets; the watch is installed in every application the program makes
// (also one a library makes later, as the window layer's Qt host does).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

#include <string>
#include <vector>

namespace vantor::testing {

// The texts of `window` and its visible widgets that begin with "#", each as "where: text".
inline std::vector<std::string> RawTexts(QWidget* window) {
  std::vector<std::string> out;
  auto check = [&](const QWidget* w, const char* what, const QString& text) {
    if (text.startsWith('#'))
      out.push_back((w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString()) +
                    " " + what + ": " + text.toStdString());
  };
  check(window, "title", window->windowTitle());
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    if (w != window && (w->isWindow() || !w->isVisibleTo(window))) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) check(w, "text", l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) check(w, "text", b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) check(w, "title", g->title());
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) check(w, "tab", t->tabText(i));
    check(w, "name", w->accessibleName());
    check(w, "tool tip", w->toolTip());
  }
  return out;
}

class RawTextWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::WindowTitleChange) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow() || !w->isVisible()) return false;
    for (const std::string& raw : RawTexts(w))
      ADD_FAILURE() << "a raw text on the screen, in window \"" << w->windowTitle().toStdString() << "\": " << raw;
    return false;
  }

  static void Install() {
    static RawTextWatch* watch = new RawTextWatch;  // one for the program; each application gets it
    QCoreApplication::instance()->installEventFilter(watch);
  }
};

}  // namespace vantor::testing

#define VANTOR_NO_RAW_TEXTS_ON_SCREEN()                                 \
  static const bool vantor_raw_text_watch [[maybe_unused]] =            \
      (qAddPreRoutine(&::vantor::testing::RawTextWatch::Install), true)
