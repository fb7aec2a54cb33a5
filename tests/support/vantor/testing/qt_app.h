// One Qt application for a whole test program, made before the first test
// and kept to the end (Qt allows one per process). Tests run offscreen
// (QT_QPA_PLATFORM=offscreen from the test's environment). The type is a
// template argument so that programs with their own QApplication subclass
// get theirs; this header itself needs only QtWidgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vantor::testing {

template <typename App = QApplication>
class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!QApplication::instance()) app_ = new App(argc_, argv_);
  }
  // Never deleted: widgets of singletons may still live at exit.

 private:
  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[2] = {name_, nullptr};
  App* app_ = nullptr;
};

// Runs `action` once the event loop has turned (e.g. to answer a modal box
// that the test is about to open).
inline void Later(int ms, std::function<void()> action) { QTimer::singleShot(ms, std::move(action)); }

}  // namespace vantor::testing
