// Gives each test its own emulated machine root.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/win/registry/registry.h"
#include "platform/win/registry/root.h"

class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the path needs a writable string of its
    // own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-vfw-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ::setenv("VANTOR_ROOT", root_.c_str(), 1);
    // Both caches are dropped only after VANTOR_ROOT changes, so nothing remembered from an
    // earlier root carries over.
    vantor::ForgetMachineRoot();
    vantor::ForgetRegistryCache();
  }
  void TearDown() override {
    // The error_code overload reports a failed removal without throwing.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  static std::string LibDir() {
    const char* d = std::getenv("VANTOR_LIBDIR");
    return d ? d : ".";
  }
  std::string root_;
};
