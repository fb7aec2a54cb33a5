// What the board tests share: a fresh root with a reset, stepped board; the
// library folder the binding should find; scripted message-box answers; and
// the board's record log read back as procedure names with their first word.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "boardapi/tests/procedure_table.h"
#include "emu/board/board.h"
#include "framework/app_services.h"
#include "playout/engine/board/board_binding.h"
#include "vantor/testing/temp_root.h"

namespace engine::testing {

// One message box as Present received it, its texts copied into strings so a test can check them
// after the call has returned.
struct ShownBox {
  std::string text, caption, type, buttons;
};

// The environment, the board instance and the message-box presenter outlive a single test, so
// SetUp puts them in a known state and TearDown undoes what a test may have changed.
class BoardTest : public vantor::testing::TempRootTest {
 protected:
  BoardTest() : TempRootTest("engine-board") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    // Kept from the first SetUp on, because UseLibraryFolder overwrites this same variable and a
    // later read could return a test's own folder.
    if (realLibDir().empty()) realLibDir() = std::getenv("VANTOR_LIBDIR") ? std::getenv("VANTOR_LIBDIR") : "";
    unsetenv("VANTOR_BOARD");
    unsetenv("ENGINE_PARTIAL_NOT_READY");
    UseLibraryFolder(realLibDir());
    vantor::emu::Board::Instance().Reset();
    vantor::emu::Board::Instance().SetManualClock(true);
    boxes.clear();
    answers.clear();
    SetMessageBoxPresenter(&BoardTest::Present, this);
  }
  void TearDown() override {
    UnbindBoardLibrary();
    // The presenter holds a pointer to this fixture, which is destroyed after the test.
    SetMessageBoxPresenter(nullptr, nullptr);
    UseLibraryFolder(realLibDir());
    unsetenv("ENGINE_PARTIAL_NOT_READY");
    TempRootTest::TearDown();
  }

  static std::string& realLibDir() {
    static std::string dir;
    return dir;
  }
  static void UseLibraryFolder(const std::string& dir) { setenv("VANTOR_LIBDIR", dir.c_str(), 1); }
  static std::string TestLibFolder(const char* name) {
    const char* base = std::getenv("ENGINE_TEST_LIBS");
    return std::string(base ? base : "") + "/" + name;
  }

  // Answers are used up front first, and 1 is returned once none are left: with answers {2, 3},
  // three boxes get 2, 3 and 1.
  static int Present(void* user, aStrd text, aStrd caption, aStrd type, aStrd buttons) {
    auto* self = static_cast<BoardTest*>(user);
    self->boxes.push_back({text.Str(), caption.Str(), type.Str(), buttons.Str()});
    if (self->answers.empty()) return 1;
    const int a = self->answers.front();
    self->answers.erase(self->answers.begin());
    return a;
  }

  // The records sent since the log was cleared, as "name a1" (or "name").
  static std::vector<std::string> SentCalls() {
    std::vector<std::string> out;
    for (const auto& rec : vantor::emu::Board::Instance().Log()) {
      if (rec.words.empty()) continue;
      // Groups 1 to 3 are matched by group alone, with arguments from word 1; others carry a code
      // in word 1 and arguments from word 2. So {2, 7} and {5, 4, 7} both end in " 7". A record
      // without a matching row is named "?".
      const bool hasCode = rec.words[0] > 3 || rec.words[0] == 0;
      const char* name = "?";
      for (const auto& row : vntinter::testing::Procedures()) {
        if (row.group != rec.words[0]) continue;
        if (hasCode && (rec.words.size() < 2 || row.code != static_cast<int>(rec.words[1]))) continue;
        name = row.name;
        break;
      }
      std::string s = name;
      const std::size_t first = hasCode ? 2 : 1;
      if (rec.words.size() > first && std::string(name).find("_get") == std::string::npos)
        s += " " + std::to_string(static_cast<LONG>(rec.words[first]));
      out.push_back(s);
    }
    return out;
  }

  std::vector<ShownBox> boxes;
  std::vector<int> answers;
};

}  // namespace engine::testing
