// A fresh emulated root and a freshly reset board with a stepped clock, the
// board present (no VANTOR_BOARD) unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string_view>

#include "emu/board/board.h"
#include "vantor/testing/temp_root.h"

namespace vntinter::testing {

class BoardRootTest : public vantor::testing::TempRootTest {
 protected:
  explicit BoardRootTest(std::string_view prefix) : TempRootTest(prefix) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    unsetenv("VANTOR_BOARD");
    vantor::emu::Board::Instance().Reset();
    vantor::emu::Board::Instance().SetManualClock(true);
  }
  void TearDown() override {
    unsetenv("VANTOR_BOARD");
    TempRootTest::TearDown();
  }
};

}  // namespace vntinter::testing
