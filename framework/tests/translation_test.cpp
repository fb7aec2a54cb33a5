// The translation table: registration, lookup by index, form texts.
#include "framework/translation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string S(aStrd s) { return s.Str(); }

// The table is shared by all tests of the process and keeps its entries, so the checks compare
// indexes with each other instead of expecting fixed numbers.
TEST(FwTranslation, RegisteringTwiceKeepsOneEntry) {
  std::int32_t a = 0, b = 0, c = 0;
  RegisterMessage(a, "Error", "");
  RegisterMessage(b, "Error", "");
  RegisterMessage(c, "Error", "");
  // Index 0 belongs to the empty placeholder entry; a registered message starts at 1.
  EXPECT_GT(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, c);
  EXPECT_EQ(S(MessageText(a)), "Error");
  std::int32_t d = 0;
  RegisterMessage(d, "ferrNew", "Cannot create file");
  RegisterMessage(d, "ferrNew", "");  // an empty default never erases a known one
  EXPECT_EQ(S(MessageText(d)), "Cannot create file");
}

TEST(FwTranslation, UnknownIndexesShowNothing) {
  std::int32_t never = 0, beyond = 1 << 20, negative = -4;
  aTransTable::Instance();
  EXPECT_EQ(S(MessageText(never)), "");
  EXPECT_EQ(S(MessageText(beyond)), "");
  EXPECT_EQ(S(MessageText(negative)), "");
  // An empty key finds the placeholder, an unknown one gives -1, and Add relies on telling the two
  // apart.
  EXPECT_EQ(aTransTable::Instance().Find(""), 0);
  EXPECT_EQ(aTransTable::Instance().Find("surely-not-registered"), -1);
}

TEST(FwTranslation, TranslationHidesDefaultUntilCleared) {
  std::int32_t i = 0;
  RegisterMessage(i, "Bold", "Bold");
  // The empty default leaves "Bold" in place, which is why it reappears after clearing.
  aTransTable::Instance().SetTexts(i, "", "Fett");
  EXPECT_EQ(S(MessageText(i)), "Fett");
  aTransTable::Instance().ClearTranslations();
  EXPECT_EQ(S(MessageText(i)), "Bold");
}

TEST(FwTranslation, TruncateForgetsLaterEntriesAndKeepsEarlierOnesFound) {
  std::int32_t kept = 0;
  RegisterMessage(kept, "TruncKept", "kept");
  // The count is also the index the next new entry will get, so it serves as the mark to go back
  // to.
  const std::int32_t count = aTransTable::Instance().Count();
  static std::string later[600];  // more than the buckets, so chains mix old and new
  for (int k = 0; k < 600; ++k) {
    // The table keeps a view of the key, so each string stays in a static array instead of a local
    // that dies with the loop pass.
    later[k] = "TruncLater" + std::to_string(k);
    std::int32_t idx = 0;
    RegisterMessage(idx, aStrd(later[k]), "");
  }
  aTransTable::Instance().Truncate(count);
  EXPECT_EQ(aTransTable::Instance().Count(), count);
  EXPECT_EQ(aTransTable::Instance().Find("TruncKept"), kept);
  // The key text still exists in the array, so -1 shows that the entry itself is gone from the
  // chains.
  EXPECT_EQ(aTransTable::Instance().Find("TruncLater7"), -1);
  std::int32_t again = 0;
  RegisterMessage(again, "TruncLater7", "back");
  // The freed indexes are used again, starting with the first one cut off.
  EXPECT_EQ(again, count);
  EXPECT_EQ(S(MessageText(again)), "back");
}

TEST(FwTranslation, KeysDifferByCaseAndCollideSafely) {
  std::int32_t a = 0, b = 0;
  RegisterMessage(a, "CaseKey", "lower");
  RegisterMessage(b, "CASEKEY", "upper");
  EXPECT_NE(a, b);
  // Many keys share the 256 buckets; every one must still be found.
  static std::string keys[2000];
  for (int k = 0; k < 2000; ++k) {
    keys[k] = "key" + std::to_string(k);
    std::int32_t idx = 0;
    RegisterMessage(idx, aStrd(keys[k]), "");
  }
  for (int k = 0; k < 2000; ++k) {
    std::int32_t idx = aTransTable::Instance().Find(aStrd(keys[k]));
    ASSERT_GT(idx, 0);
    // No default was given, so the key itself is shown.
    ASSERT_EQ(S(MessageText(idx)), keys[k]);
  }
}

TEST(FwTranslation, EntriesGrowByTwenty) {
  aTransTable& t = aTransTable::Instance();
  // Entries of earlier tests stay in the process, and the step from 20 to 40 can only be seen from
  // below 20.
  if (t.Count() >= 20) GTEST_SKIP() << "needs a table of its own (ctest runs each case alone)";
  static std::string keys[60];
  int k = 0;
  // The placeholder counts too, so an untouched table takes 19 keys to reach 20; the one after
  // that forces the growth.
  while (t.Count() < 20) {
    keys[k] = "grow" + std::to_string(k);
    std::int32_t i = 0;
    RegisterMessage(i, aStrd(keys[k]), "");
    ++k;
  }
  EXPECT_EQ(t.Capacity(), 20);
  keys[k] = "grow" + std::to_string(k);
  std::int32_t i = 0;
  RegisterMessage(i, aStrd(keys[k]), "");
  EXPECT_EQ(t.Capacity(), 40);
}

TEST(FwFormTexts, Convention) {
  EXPECT_EQ(RegisterFormText("Plain"), 0);
  // A marker with nothing before the semicolon has no key and registers nothing.
  EXPECT_EQ(RegisterFormText("#;Start!"), 0);
  EXPECT_EQ(RegisterFormText(""), 0);
  std::string text = "#Play;Start!";
  std::int32_t play = RegisterFormText(aStrd(text));
  text.assign("xxxxxxxxxxxx");  // the form's text is copied
  EXPECT_EQ(S(MessageText(play)), "Start!");
  // Without a semicolon there is no default, and the key is shown.
  std::int32_t bare = RegisterFormText("#Stopp");
  EXPECT_EQ(S(MessageText(bare)), "Stopp");
  std::int32_t prog = 0;
  RegisterMessage(prog, "AskReplace", "program default");
  // A default the program registered earlier wins over the one in the form.
  EXPECT_EQ(RegisterFormText("#AskReplace;form default"), prog);
  EXPECT_EQ(S(MessageText(prog)), "program default");
}

}  // namespace
