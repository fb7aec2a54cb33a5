// Entry of every test program: puts the build's folders into the environment
// (unless the caller set them) so a test behaves the same under ctest and when
// run by hand, then runs GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The program's own environment items, "NAME=value" joined by \x1f (written by the build).
extern "C" const char vantor_test_env[];

// Qt's font library keeps its caches until the process ends, and so does the undefined-behaviour
// checker's own runtime (its type cache, filled when a library loaded later is checked); leaks
// they report are not ours. (A program that links the framework's GUI has its own list.)
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libubsan.so\n";
}

int main(int argc, char** argv) {
  std::string env = vantor_test_env;
  std::size_t start = 0;
  while (start < env.size()) {
    std::size_t end = env.find('\x1f', start);
    if (end == std::string::npos) end = env.size();
    std::string item = env.substr(start, end - start);
    std::size_t eq = item.find('=');
    if (eq != std::string::npos) setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 0);
    start = end + 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
