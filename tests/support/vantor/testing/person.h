// A person at the windows the Qt host shows: input given as Qt's own events (a
// mouse click on a widget, a key on the widget with the focus), the way the
// window system hands them to the program, from Qt's event loop while the
// program sits in a modal loop. No dialog driver and no Win32 message is
// involved. A modal loop that still waits for a message after the person's
// input would hang: a watchdog then posts WM_NULL to the thread (and closes
// what is open) after a bound that only a hang reaches, and says so.
// For test programs that link Qt6::Widgets and Qt6::Test.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "platform/win/message.h"
#include "platform/win/thread.h"

namespace vantor::testing {

// The widget that shows a window of the platform layer; null while none does.
inline QWidget* WidgetOf(HWND window) {
  if (!window || !QApplication::instance()) return nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (reinterpret_cast<HWND>(w->property("vantorHwnd").toULongLong()) == window) return w;
  return nullptr;
}

// The layer's top-level window with this caption, once a person can see it.
inline HWND ShownWindow(const std::string& caption) {
  HWND h = FindWindowA(nullptr, caption.c_str());
  QWidget* v = WidgetOf(h);
  return v && v->isVisible() ? h : nullptr;
}

// Input goes into Qt's event queue, as the window system's does, and is handled when the loop that
// runs then (perhaps a modal loop opened by an earlier input) takes it.
inline void Later(QWidget* target, std::function<void(QWidget*)> input) {
  QMetaObject::invokeMethod(QApplication::instance(), [target = QPointer<QWidget>(target), input = std::move(input)] {
    if (target) input(target);
  }, Qt::QueuedConnection);
}

// A left click in the middle of the widget showing the control `id` of the shown window `caption`.
inline bool ClickControl(const std::string& caption, int id) {
  QWidget* v = WidgetOf(GetDlgItem(ShownWindow(caption), id));
  if (!v || !v->isVisible() || !v->isEnabled()) return false;
  Later(v, [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); });
  return true;
}

// A key pressed and released on the widget with the focus in the shown window `caption` (on the
// window's own widget when no child has it).
inline bool PressKeyIn(const std::string& caption, Qt::Key key) {
  QWidget* top = WidgetOf(ShownWindow(caption));
  if (!top) return false;
  QWidget* focus = QApplication::focusWidget();
  Later(focus && top->isAncestorOf(focus) ? focus : top, [key](QWidget* w) { QTest::keyClick(w, key); });
  return true;
}

// Replaces the text of the edit control `id` of the shown window `caption` by typing it.
inline bool TypeInto(const std::string& caption, int id, const QString& text) {
  QWidget* v = WidgetOf(GetDlgItem(ShownWindow(caption), id));
  if (!v || !v->isVisible() || !v->isEnabled()) return false;
  Later(v, [text](QWidget* w) {
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
  });
  return true;
}

// Several acts in turn, each tried until it answers true; true once the last has.
inline std::function<bool()> Steps(std::vector<std::function<bool()>> steps) {
  auto next = std::make_shared<std::size_t>(0);
  return [steps = std::move(steps), next] {
    if (*next < steps.size() && steps[*next]()) ++*next;
    return *next == steps.size();
  };
}

class Person {
 public:
  // `act` is tried from Qt's event loop until it answers true (it has acted); it answers false while
  // its window is not there yet.
  explicit Person(std::function<bool()> act, std::chrono::seconds bound = std::chrono::seconds(60))
      : thread_(GetCurrentThreadId()) {
    // A window is about to be shown on this thread: the Qt host is loaded here, and makes the
    // application object the timer needs (asking the screen's size loads nothing).
    if (!QApplication::instance()) vantor::gui::WindowsCanBeShown();
    timer_ = new QTimer;
    QObject::connect(timer_.data(), &QTimer::timeout, [this, act = std::move(act)] {
      if (acted_ || !act()) return;
      acted_ = true;
      timer_->stop();  // after the input nothing more comes from here
    });
    timer_->start(5);
    watchdog_ = std::thread([this, bound] {
      std::unique_lock lk(lock_);
      if (cv_.wait_for(lk, bound, [this] { return returned_; })) return;
      rescued_ = true;
      while (!returned_) {
        PostThreadMessageA(thread_, WM_NULL, 0, 0);
        // A person who never got to act: what is open is closed, so that the test ends and fails.
        QMetaObject::invokeMethod(QApplication::instance(), [] {
          if (QWidget* box = QApplication::activeModalWidget()) box->close();
          if (HWND active = GetActiveWindow()) PostMessageA(active, WM_CLOSE, 0, 0);
        }, Qt::QueuedConnection);
        cv_.wait_for(lk, std::chrono::seconds(1), [this] { return returned_; });
      }
    });
  }
  ~Person() {
    Returned();
    delete timer_.data();
  }
  Person(const Person&) = delete;
  Person& operator=(const Person&) = delete;

  // The modal call has returned.
  void Returned() {
    {
      std::lock_guard lk(lock_);
      returned_ = true;
    }
    cv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    if (timer_) timer_->stop();
  }
  bool Acted() const { return acted_; }
  // Whether the modal call returned only after the watchdog's message.
  bool NeededAMessage() const {
    std::lock_guard lk(lock_);
    return rescued_;
  }

 private:
  DWORD thread_;
  QPointer<QTimer> timer_;
  bool acted_ = false;
  mutable std::mutex lock_;
  std::condition_variable cv_;
  bool returned_ = false, rescued_ = false;
  std::thread watchdog_;
};

}  // namespace vantor::testing
