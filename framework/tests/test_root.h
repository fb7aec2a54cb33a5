// A fresh emulated machine root (and scratch folder) for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class FwTempRoot {
 public:
  FwTempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-fw-XXXXXX").string();
    // mkdtemp writes the final name into tmpl itself, so tmpl holds the real path afterwards.
    char* made = mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    path_ = tmpl;
    // The variable is set for the whole process, replacing an earlier value.
    setenv("VANTOR_ROOT", path_.c_str(), 1);
  }
  ~FwTempRoot() {
    // With an error code a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
