// A fresh emulated machine root for each test: a new folder under the temp
// folder, set as VANTOR_ROOT before the platform reads it, with whatever the
// platform cached about the previous root forgotten, and removed afterwards.
// Brings files.h along: the build's library folder, reading and writing files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/win/registry/registry.h"
#include "platform/win/registry/root.h"
#include "vantor/testing/files.h"

namespace vantor::testing {

// Forgets what the platform cached about the machine root and its registry,
// so that the next call looks at VANTOR_ROOT and the hive files afresh.
inline void ForgetMachineState() {
  vantor::ForgetMachineRoot();
  vantor::ForgetRegistryCache();
}

// Owns one fresh folder and makes it (or its "root" subfolder) the machine
// root for as long as it lives.
class TempRoot {
 public:
  enum class Layout {
    kFolder,     // the folder itself is the root
    kSubfolder,  // "<folder>/root" is the root; the folder keeps scratch files beside it
  };

  // The folder is made in `base`, by default the temp folder. Without a
  // folder nothing that follows can be trusted, so failing to make it ends
  // the program.
  explicit TempRoot(std::string_view prefix = "vantor-test", Layout layout = Layout::kFolder,
                    const std::string& base = {}) {
    namespace fs = std::filesystem;
    const fs::path parent = base.empty() ? fs::temp_directory_path() : fs::path(base);
    std::string tmpl = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::fprintf(stderr, "cannot make a temporary folder from %s: %s\n", tmpl.c_str(), std::strerror(errno));
      std::abort();
    }
    dir_ = tmpl;
    root_ = layout == Layout::kFolder ? dir_ : dir_ + "/root";
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    ::setenv("VANTOR_ROOT", root_.c_str(), 1);
    ForgetMachineState();
  }
  ~TempRoot() { Remove(); }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  // The folder made for this root (the root itself with Layout::kFolder).
  const std::string& Dir() const { return dir_; }
  // The machine root, as set in VANTOR_ROOT.
  const std::string& Root() const { return root_; }
  // A path in the folder.
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

 private:
  void Remove() {
    std::error_code ec;
    if (std::filesystem::remove_all(dir_, ec) == static_cast<std::uintmax_t>(-1) || ec) {
      // A test may have left a folder unwritable: open everything up and retry.
      for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(dir_, ec);
    }
  }

  std::string dir_;
  std::string root_;
};

// A test fixture with a fresh root made in SetUp and removed in TearDown.
// Fixtures that add to SetUp/TearDown call these first/last.
class TempRootTest : public ::testing::Test {
 protected:
  explicit TempRootTest(std::string_view prefix = "vantor-test", TempRoot::Layout layout = TempRoot::Layout::kFolder)
      : prefix_(prefix), layout_(layout) {}

  void SetUp() override { temp_ = std::make_unique<TempRoot>(prefix_, layout_); }
  void TearDown() override { temp_.reset(); }

  const std::string& Dir() const { return temp_ ? temp_->Dir() : none_; }
  const std::string& Root() const { return temp_ ? temp_->Root() : none_; }
  std::string File(const std::string& name) const { return Dir() + "/" + name; }

 private:
  std::string prefix_;
  TempRoot::Layout layout_;
  std::unique_ptr<TempRoot> temp_;
  const std::string none_;
};

// The same with the root in "<folder>/root", for tests that keep scratch files
// (File(), Dir()) beside the machine root rather than in it.
class SubfolderRootTest : public TempRootTest {
 protected:
  explicit SubfolderRootTest(std::string_view prefix = "vantor-test")
      : TempRootTest(prefix, TempRoot::Layout::kSubfolder) {}
};

}  // namespace vantor::testing
