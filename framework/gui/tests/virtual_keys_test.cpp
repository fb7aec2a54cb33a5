// Key names and the translation of Qt's keys into virtual keys and modifier masks.
#include "framework/gui/virtual_keys.h"

#include <gtest/gtest.h>

#include <Qt>

namespace {

// A code without a name is written as a dollar sign and two hex digits, with a leading zero where
// needed: 1 gives $01 and 255 gives $FF.
TEST(FwGuiKeys, NamesAndHexForCodesWithoutOne) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{13, "vkEnter"}, {226, "$E2"}, {0, "vkNone"},  {48, "vk0"},      {90, "vkZ"},
               {96, "vkNum0"},  {135, "vkF24"}, {112, "vkF1"}, {222, "vkQuote"}, {1, "$01"}, {255, "$FF"}};
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyText(c.code), c.text) << c.code;
  std::string ident;
  // The text function falls back to hex, but this one reports failure, which is what lets the loop
  // below count the named codes.
  EXPECT_FALSE(VirtualKeyToIdent(226, ident));
  // Every name the table holds is told apart: 115 codes have one.
  int named = 0;
  for (int code = 0; code < 256; ++code) named += VirtualKeyToIdent(code, ident) ? 1 : 0;
  EXPECT_EQ(named, 115);
}

// The mask adds 1 for Shift, 2 for Control and 4 for Alt, so Alt with Shift is 5 and all three are
// 7. The keypad flag adds nothing to the mask but picks the number pad's key. Qt reports Shift+Tab
// as Key_Backtab, which must come back as plain Tab with the Shift bit.
TEST(FwGuiKeys, QtKeysMapToVirtualKeys) {
  struct Case {
    int key;
    unsigned mods;
    int vk;
    int mask;
  } cases[] = {
      {Qt::Key_F1, 0, vkF1, 0},
      {Qt::Key_Tab, Qt::ControlModifier, vkTab, 2},
      {Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier, vkTab, 3},
      {Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier, vkA, 5},
      {Qt::Key_5, Qt::KeypadModifier, vkNum5, 0},
      {Qt::Key_Plus, Qt::KeypadModifier, vkNumAdd, 0},
      {Qt::Key_Plus, Qt::ShiftModifier, vkPlus, 1},
      {Qt::Key_Exclam, Qt::ShiftModifier, vk1, 1},
      {Qt::Key_Return, 0, vkEnter, 0},
      {Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, vkEscape, 7},
      {Qt::Key_unknown, 0, vkNone, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyFromQt(c.key, c.mods), c.vk) << c.key;
    EXPECT_EQ(ModifierMaskFromQt(c.mods), c.mask) << c.key;
  }
}

}  // namespace
