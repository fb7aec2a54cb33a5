// Setting values: parsing from text, clamping, taking over another value.
#include "framework/settings_values.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string S(aStrd s) { return s.Str(); }

// The arguments are default, minimum and maximum, and the default is clamped as well as the value:
// 5 within 0 to 3 gives 3 for both.
TEST(FwIntValue, ConstructionClampsAndKeepsLimits) {
  aClInt a(5, 0, 3);
  EXPECT_EQ(a.Value(), 3);
  EXPECT_EQ(a.Default(), 3);
  // With crossed limits the minimum wins: 0 is cut to 5 at most, then raised to 10.
  EXPECT_EQ(aClInt(0, 10, 5).Value(), 10);
  aClInt d;
  EXPECT_EQ(d.Minimum(), INT32_MIN);
  EXPECT_EQ(d.Maximum(), INT32_MAX);
}

TEST(FwIntValue, TextParsing) {
  struct Case {
    const char* text;
    int expect;
  } cases[] = {{"ON", 80}, {"150xyz", 150}, {"", 100}, {" 5", 100}, {"on ", 100},
               {"500", 200}, {"false", 80}, {"True", 80}, {"99999999999999", 200}};
  for (const Case& c : cases) {
    // Each case starts from a fresh value of 100. "ON", "True" and "false" all end at the minimum
    // of 80, while an empty text, a leading blank or a blank after the word leaves 100. Trailing
    // letters after digits are ignored, and numbers too long for 32 bits end at the maximum.
    aClInt v(100, 80, 200);
    v.SetText(c.text);
    EXPECT_EQ(v.Value(), c.expect) << '"' << c.text << '"';
  }
  aClInt v(100, 80, 200);
  v.SetValue(150);
  v.Reset();
  EXPECT_EQ(S(v.GetText()), "100");
}

TEST(FwArrayValue, TextParsingNeverShortensTheList) {
  aClArray a(5, 6, 7, 8);
  // Numbers overwrite items from the front, so the fourth item keeps its 8.
  a.SetText("1 2 3");
  EXPECT_EQ(S(a.GetText()), "1 2 3 8");
  aClArray b(5, 6, 7);
  // A word that is no number keeps the item already at its place, here 6; where the list has no
  // such item yet, as in c below, it adds a 0.
  b.SetText("1 x 3");
  EXPECT_EQ(S(b.GetText()), "1 6 3");
  aClArray c;
  c.SetText("1 x");
  EXPECT_EQ(S(c.GetText()), "1 0");
  aClArray d;
  // A comma is no separator: the list ends after the 1.
  d.SetText("1,2");
  EXPECT_EQ(S(d.GetText()), "1");
  aClArray e(1, -2, 3);
  EXPECT_EQ(S(e.GetText()), "1 -2 3");
  e.SetCount(1);
  aStrd text = e.GetText();
  EXPECT_EQ(S(text), "1");
  EXPECT_EQ(text.p[text.n], '\0');  // callers may hand it on as a C text
  EXPECT_EQ(S(aClArray().GetText()), "");
}

TEST(FwArrayValue, TabsAndHighBytesEndTheList) {
  for (const char* text : {"1 2\t3 4", "1 2 \xE9 4", "1 2 \x01", "1 2 -\t9"}) {
    aClArray a;
    a.SetText(text);  // must return, not spin
    // The comparison adds 1 for the text with the lone minus, which counts as a third item even
    // though no digit follows it.
    EXPECT_EQ(a.Count(), 2 + (std::string(text).find('-') != std::string::npos)) << text;
    EXPECT_EQ(a.Item(0), 1);
    EXPECT_EQ(a.Item(1), 2);
  }
}

TEST(FwArrayValue, RandomTextsEndAndNeverShorten) {
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) text += static_cast<char>(rng() % 256);
    aClArray a(1, 2, 3);
    a.SetText(aStrd(text));
    ASSERT_GE(a.Count(), 3);
    // A text of n bytes can hold at most n numbers, so the count has an upper bound too.
    ASSERT_LE(a.Count(), 3 + n);
    aClInt v(5, -100, 100);
    v.SetText(aStrd(text));
    ASSERT_GE(v.Value(), -100);
    ASSERT_LE(v.Value(), 100);
  }
}

TEST(FwArrayValue, CountsAndSentinels) {
  aClArray a(1, 2, 3, 4, 5);
  a.SetCount(2);
  EXPECT_EQ(S(a.GetText()), "1 2");
  // Growing again fills with zeros; the 3 and 4 cut off before do not come back.
  a.SetCount(4);
  EXPECT_EQ(S(a.GetText()), "1 2 0 0");
  // Trailing zeros given to the constructor count as items.
  EXPECT_EQ(aClArray(1, 2, 3, 4, 0, 0, 0, 0).Count(), 8);
  EXPECT_EQ(aClArray(100, 100, 100).Count(), 3);
  EXPECT_EQ(a.Item(9), 0);
  EXPECT_FALSE(a.SetItem(-1, 3));
}

TEST(FwArrayValue, LongListsRoundTripWhole) {
  std::string built;
  for (int i = 0; i < 5000; ++i) built += (i ? " " : "") + std::to_string(i * 7);
  aClArray a;
  a.SetText(aStrd(built));
  std::string text = S(a.GetText());
  EXPECT_EQ(text, built);
  // The text is longer than the 9999 bytes a temporary text can hold, so a cut would show here.
  EXPECT_GT(text.size(), 10000u);
  aClArray b;
  b.SetText(aStrd(text));
  EXPECT_EQ(b.Count(), 5000);
  EXPECT_EQ(b.Item(4999), 4999 * 7);
}

TEST(FwValues, AssignAndCopyAcrossClasses) {
  aClString s("12");
  aClInt i(0, 0, 100);
  i.Assign(&s);
  EXPECT_EQ(i.Value(), 12);
  aClInt seven(7, 0, 10);
  aClArray arr(1, 2, 3);
  // A single number replaces just the first item of the array.
  arr.Assign(&seven);
  EXPECT_EQ(S(arr.GetText()), "7 2 3");
  aClString text("x");
  text.Assign(&arr);
  EXPECT_EQ(S(text.GetText()), "7 2 3");
  // Assign takes over the current value and leaves the receiver's own default alone.
  EXPECT_EQ(S(text.GetDefaultText()), "x");

  aClInt copy;
  aClString from("40");
  from.SetText("41");
  // Copy takes the default along with the value, converted to the receiver's type, and between two
  // integers the limits as well.
  copy.Copy(&from);
  EXPECT_EQ(copy.Value(), 41);
  EXPECT_EQ(copy.Default(), 40);
  aClInt full(5, 1, 9);
  copy.Copy(&full);
  EXPECT_EQ(copy.Maximum(), 9);
  aClString st;
  st.Copy(&full);
  EXPECT_EQ(S(st.GetText()), "5");
  st.SetText("z");
  st.Reset();
  EXPECT_EQ(S(st.GetText()), "5");
}

}  // namespace
