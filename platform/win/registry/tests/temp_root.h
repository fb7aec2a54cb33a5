// A fresh emulated machine root for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/win/registry/registry.h"
#include "platform/win/registry/root.h"

class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantor-registry-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Set before the two Forget calls, so that the next lookup starts from the new folder.
    setenv("VANTOR_ROOT", root_.c_str(), 1);
    vantor::ForgetMachineRoot();
    vantor::ForgetRegistryCache();
  }
  void TearDown() override {
    // FTW_DEPTH visits contents before their folder, which remove() needs because it deletes only
    // empty folders. FTW_PHYS keeps the walk from following symbolic links out of the tree.
    nftw(root_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }

  // A file that cannot be opened reads as an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
  }

  std::string root_;
};
