// A fresh emulated machine root and a powered-on board with a stepped clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/vxd/vxd_request.h"
#include "emu/board/board.h"
#include "vantor/testing/temp_root.h"

namespace vantor::emu::testing {

// Gives each test the one process-wide board in its power-on state, under a temporary root, with a
// device already open. Time stands still until a test steps frames, because SetUp selects the
// manual clock. Send packs its words into one request record on that device and returns whether
// the board accepted it.
class BoardFixture : public vantor::testing::TempRootTest {
 protected:
  BoardFixture() : TempRootTest("vantor-board") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    // Must come before OpenDevice: a leftover value of "none" would make it return 0.
    unsetenv("VANTOR_BOARD");
    board().Reset();
    board().SetManualClock(true);
    device_ = board().OpenDevice();
    ASSERT_NE(device_, 0u);
  }
  void TearDown() override {
    board().Reset();
    TempRootTest::TearDown();
  }
  static Board& board() { return Board::Instance(); }

  bool Send(std::initializer_list<vxd_word> words) {
    std::vector<vxd_word> w(words);
    return board().Control(device_, IOCTL_VXD_REQUEST, w.data(), w.size() * sizeof(vxd_word), &out_, sizeof out_,
                           nullptr);
  }
  static vxd_word V(LONG v) { return vxd_value(v); }
  static vxd_word A(const volatile void* p) { return vxd_address(p); }

  unsigned device_ = 0;
  DWORD out_ = 0xFFFFFFFFu;
};

}  // namespace vantor::emu::testing
