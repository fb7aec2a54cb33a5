// For test programs that run Qt (the window layer's Qt host): Qt keeps pooled
// threads and caches to the end of the process, and the leak checker that the
// sanitizer build runs at exit stops every thread and has crashed on them. Such
// a program ends right after its tests with their verdict as exit code, before
// the exit handlers (the address checks during the tests stay on).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vantor::testing {

class EndQtProcessAfterTests : public ::testing::Environment {
 public:
  void TearDown() override {
    std::fflush(nullptr);
    std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
  }
};

// Put once into a Qt test program's source.
#define VANTOR_QT_TEST_PROCESS()                                                                          \
  extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }                           \
  static ::testing::Environment* const vantor_qt_process_env [[maybe_unused]] =                          \
      ::testing::AddGlobalTestEnvironment(new ::vantor::testing::EndQtProcessAfterTests)

}  // namespace vantor::testing
