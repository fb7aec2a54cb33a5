// A fresh emulated machine root and a powered-on board with a stepped clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "boardapi/vxd_request.h"
#include "emu/board/board.h"
#include "platform/win/registry/root.h"

namespace vantor::emu::testing {

class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-board-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("VANTOR_ROOT", root_.c_str(), 1);
    unsetenv("VANTOR_BOARD");
    vantor::ForgetMachineRoot();
    board().Reset();
    board().SetManualClock(true);
    device_ = board().OpenDevice();
    ASSERT_NE(device_, 0u);
  }
  void TearDown() override {
    board().Reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  static Board& board() { return Board::Instance(); }

  bool Send(std::initializer_list<vxd_word> words) {
    std::vector<vxd_word> w(words);
    return board().Control(device_, IOCTL_VXD_REQUEST, w.data(), w.size() * sizeof(vxd_word), &out_, sizeof out_,
                           nullptr);
  }
  static vxd_word V(LONG v) { return vxd_value(v); }
  static vxd_word A(const volatile void* p) { return vxd_address(p); }

  std::string root_;
  unsigned device_ = 0;
  DWORD out_ = 0xFFFFFFFFu;
};

}  // namespace vantor::emu::testing
