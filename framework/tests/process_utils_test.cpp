// Error texts, the one-box report and full paths.
#include "framework/process_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/app_services.h"

namespace {

// Checks the texts made for API error codes, the box that reports a failed call, and the building
// of full paths. For each test the fixture puts Present in place of the message box, so a report
// lands in reports_ for the test to read back. Present can also raise a second failure while the
// first is still being shown.
struct Reports {
  std::vector<std::string> texts;
  std::vector<std::string> captions;
  bool nest = false;
  int nestedResult = -1;
};

int Present(void* user, aStrd text, aStrd caption, aStrd, aStrd) {
  auto* r = static_cast<Reports*>(user);
  r->texts.push_back(text.Str());
  r->captions.push_back(caption.Str());
  if (r->nest) r->nestedResult = CheckApiResult(ERROR_ACCESS_DENIED, "from a timer", "Again");
  return 1;
}

class FwProcessUtils : public ::testing::Test {
 protected:
  void SetUp() override { SetMessageBoxPresenter(Present, &reports_); }
  void TearDown() override { SetMessageBoxPresenter(nullptr, nullptr); }
  Reports reports_;
};

TEST_F(FwProcessUtils, ApiErrorTexts) {
  std::string known = ApiErrorText(ERROR_FILE_NOT_FOUND).Str();
  EXPECT_EQ(known.rfind("API error 2: ", 0), 0u) << known;
  // The prefix alone is 13 characters, so a known code must bring at least two characters of
  // description.
  EXPECT_GT(known.size(), 14u);
  EXPECT_EQ(ApiErrorText(0xDEADu).Str(), "API error 57005");
  // Printed as unsigned; a signed conversion would give -1 here.
  EXPECT_EQ(ApiErrorText(0xFFFFFFFFu).Str(), "API error 4294967295");
}

TEST_F(FwProcessUtils, CheckApiResultReportsOnce) {
  EXPECT_EQ(CheckApiResult(0, "ctx", "cap"), 1);
  EXPECT_TRUE(reports_.texts.empty());
  reports_.nest = true;
  EXPECT_EQ(CheckApiResult(ERROR_FILE_NOT_FOUND, "Opening clip", "Player"), 0);
  ASSERT_EQ(reports_.texts.size(), 1u);  // the nested failure showed no box
  EXPECT_EQ(reports_.nestedResult, 0);
  EXPECT_EQ(reports_.texts[0], "Opening clip\nReturn code:\n" + ApiErrorText(ERROR_FILE_NOT_FOUND).Str());
  EXPECT_EQ(reports_.captions[0], "Player");
  reports_.nest = false;
  // With a null context the text starts at the return code, with no empty line before it.
  EXPECT_EQ(CheckApiResult(ERROR_ACCESS_DENIED, nullptr, ""), 0);
  ASSERT_EQ(reports_.texts.size(), 2u);
  EXPECT_EQ(reports_.texts[1].rfind("Return code:\nAPI error 5", 0), 0u);
}

TEST_F(FwProcessUtils, FullPathFitsOrIsEmpty) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string full = FullPath("clip.avi").Str();
  EXPECT_EQ(full, std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "clip.avi");
  EXPECT_EQ(FullPath(std::string(999, 'a')).Str(), "");  // fits the text half, not the result
  EXPECT_EQ(FullPath(std::string(1000, 'a')).Str(), "");
  EXPECT_EQ(FullPath(std::string(20000, 'a')).Str(), "");
  // The explicit length keeps the NUL inside the text; the result must be empty, not a path cut
  // off after the a.
  EXPECT_EQ(FullPath(aStrd("a\0b", 3)).Str(), "");
  EXPECT_EQ(FullPath("").Str(), "");
}

}  // namespace
