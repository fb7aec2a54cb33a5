// A fresh emulated root (and scratch folder) for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vantor::win::testing {

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantor-win-test-XXXXXX";
    // mkdtemp writes the chosen name into the array itself, so it must be writable and is copied
    // to dir_ only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VANTOR_ROOT", (dir_ + "/root").c_str(), 1);
    std::filesystem::create_directories(dir_ + "/root");
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken permissions from the folder, which would stop its removal. Errors go
    // to ec, not to an exception.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

}  // namespace vantor::win::testing
