// The file object against real files: every failure path, its box and its state.
#include "framework/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "vantor/testing/temp_root.h"

namespace {

struct Box {
  std::string text, caption, type, buttons;
};

struct Presenter {
  std::vector<Box> boxes;
  int answer = 1;
};

// The texts arrive as views that own nothing, so they are copied into strings before the call
// returns. The answer is whatever the test set beforehand: 1 for Yes or Ok, 0 for No.
int Present(void* user, aStrd text, aStrd caption, aStrd type, aStrd buttons) {
  auto* p = static_cast<Presenter*>(user);
  p->boxes.push_back(Box{text.Str(), caption.Str(), type.Str(), buttons.Str()});
  return p->answer;
}

// The presenter holds a pointer to ui_, so TearDown must unhook it before the fixture goes. Any
// box that a later test raises would otherwise write into a dead object.
class FwFiles : public ::testing::Test {
 protected:
  void SetUp() override { SetMessageBoxPresenter(Present, &ui_); }
  void TearDown() override { SetMessageBoxPresenter(nullptr, nullptr); }
  std::string Make(const std::string& name, const std::string& content) {
    std::string path = root_.File(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  vantor::testing::TempRoot root_{"vantor-fw"};
  Presenter ui_;
};

// ReadInt takes 4 bytes, lowest first, so 01 02 03 04 reads as 0x04030201. After Seek(2) and a
// read of 2 the position is 4, and Skip(-4) returns to 0, where the same value comes again.
TEST_F(FwFiles, ReadsIntsAndKeepsPositionAndSize) {
  std::string path = Make("ints.bin", std::string("\x01\x02\x03\x04\xFF\xFF\xFF\xFF", 8));
  aWinFile f;
  ASSERT_TRUE(f.Open(aStrd(path), 0));
  EXPECT_EQ(f.Size(), 8);
  EXPECT_EQ(f.ReadInt(), 0x04030201);
  EXPECT_EQ(f.ReadInt(), -1);
  EXPECT_EQ(f.Position(), 8);
  EXPECT_TRUE(f.Seek(2));
  char two[2];
  EXPECT_TRUE(f.Read(two, 2));
  EXPECT_EQ(two[0], 3);
  EXPECT_TRUE(f.Skip(-4));
  EXPECT_EQ(f.ReadInt(), 0x04030201);
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(FwFiles, ShortReadReportsOnceAndCloses) {
  std::string path = Make("short.bin", "abc");
  aWinFile f;
  ASSERT_TRUE(f.Open(aStrd(path), 0));
  EXPECT_EQ(f.ReadInt(), 0);  // failed read gives 0, never stale bytes
  ASSERT_EQ(ui_.boxes.size(), 1u);
  const Box& b = ui_.boxes[0];
  EXPECT_EQ(b.caption, "File error");
  EXPECT_EQ(b.type, "x");
  // Comparing rfind from position 0 with 0 is a test for a prefix. The system's own error text may
  // follow and is left open.
  EXPECT_EQ(b.text.rfind("Failed read file\n" + path + "\nposition 0, file size 3\nread size 4, actual read 3\n", 0), 0u)
      << b.text;
  EXPECT_FALSE(f.IsOpen());
  char c;
  EXPECT_FALSE(f.Read(&c, 1));  // closed: false at once, no second box
  EXPECT_EQ(ui_.boxes.size(), 1u);
}

// Seeking past the end succeeds, and the error appears only when a read finds no bytes. A negative
// target fails in the seek itself. The quiet file closes without a box, the other one reports.
TEST_F(FwFiles, SeekBeyondEndThenShortRead) {
  std::string path = Make("seek.bin", "0123456789");
  aWinFile f;
  ASSERT_TRUE(f.Open(aStrd(path), afQuiet));
  EXPECT_TRUE(f.Seek(100));
  char c;
  EXPECT_FALSE(f.Read(&c, 1));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(ui_.boxes.empty());
  aWinFile g;
  ASSERT_TRUE(g.Open(aStrd(path), 0));
  EXPECT_FALSE(g.Seek(-5));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text.rfind("Cannot seek file\n" + path + "\nposition -5, file size 10\nAPI error ", 0), 0u)
      << ui_.boxes[0].text;
}

TEST_F(FwFiles, OpenFailuresByFlags) {
  struct Case {
    std::uint32_t flags;
    const char* name;
    const char* message;
  } cases[] = {
      {0, "missing.bin", "Cannot open file for read"},
      {afWrite, "missing.bin", "Cannot open file for read/write"},
      {afCreate | afWrite, "no/such/folder.bin", "Cannot create file"},
  };
  for (const Case& c : cases) {
    ui_.boxes.clear();
    aWinFile f;
    std::string path = root_.File(c.name);
    // afTemp is added so that the check on Flags() below means something: a failed open must drop
    // the flags it was given. Of the flags tried here only afQuiet survives a failure, as the
    // quiet file further down shows.
    EXPECT_FALSE(f.Open(aStrd(path), c.flags | afTemp));
    ASSERT_EQ(ui_.boxes.size(), 1u) << c.name;
    EXPECT_EQ(ui_.boxes[0].text.rfind(std::string(c.message) + "\n" + path + "\nAPI error ", 0), 0u)
        << ui_.boxes[0].text;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Flags(), 0u);
  }
  aWinFile quiet;
  EXPECT_FALSE(quiet.Open(aStrd(root_.File("missing.bin")), afQuiet));
  EXPECT_EQ(quiet.Flags(), static_cast<std::uint32_t>(afQuiet));  // stays quiet
  EXPECT_EQ(quiet.LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ui_.boxes.size(), 1u);
}

// Answering No leaves the old content and makes Open fail. Answering Yes creates the file anew, so
// it is empty even though nothing was written. With afNoAsk the same replacement happens without
// the question.
TEST_F(FwFiles, ReplaceQuestion) {
  std::string path = Make("exists.bin", "keep me");
  ui_.answer = 0;  // No
  aWinFile f;
  EXPECT_FALSE(f.Open(aStrd(path), afCreate | afWrite));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, "File already exist\n" + path + "\nDo you want to replace it?");
  EXPECT_EQ(ui_.boxes[0].caption, "Creating file");
  EXPECT_EQ(ui_.boxes[0].buttons, "Yes|No");
  EXPECT_EQ(vantor::testing::ReadText(path), "keep me");
  ui_.answer = 1;
  EXPECT_TRUE(f.Open(aStrd(path), afCreate | afWrite));
  f.Close();
  EXPECT_EQ(vantor::testing::ReadText(path), "");
  ui_.boxes.clear();
  Make("exists.bin", "again");
  EXPECT_TRUE(f.Open(aStrd(path), afCreate | afWrite | afNoAsk));
  EXPECT_TRUE(ui_.boxes.empty());
}

// Both ways of removal are covered with one object: file a goes at the explicit Close, file b when
// f leaves the inner scope while still open. The inner braces are needed, since the check on b
// must come after the destructor.
TEST_F(FwFiles, TemporaryFilesGoAtCloseAndWithTheObject) {
  std::string a = Make("tempA.bin", "x");
  std::string b = Make("tempB.bin", "y");
  {
    aWinFile f;
    ASSERT_TRUE(f.Open(aStrd(a), afTemp));
    f.Close();
    EXPECT_FALSE(std::filesystem::exists(a));
    ASSERT_TRUE(f.Open(aStrd(b), afTemp | afWrite));
  }
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(FwFiles, DeleteAndFormatErrors) {
  aWinFile f;
  f.SetName(aStrd(root_.File("gone.bin")));
  EXPECT_FALSE(f.Delete());
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text.rfind("Cannot delete file\n" + root_.File("gone.bin") + "\nAPI error 2", 0), 0u);
  aWinFile empty;
  // An object that was never given a name has nothing to delete: it returns false and raises no
  // box.
  EXPECT_FALSE(empty.Delete());

  std::string path = Make("fmt.bin", "RIFX");
  ASSERT_TRUE(f.Open(aStrd(path), 0));
  f.FormatError("no RIFF header");
  EXPECT_EQ(f.LastError(), ERROR_INVALID_DATA);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(ui_.boxes.back().text, "Invalid file format\n" + path + "\nno RIFF header");
  aWinFile q;
  ASSERT_TRUE(q.Open(aStrd(path), afQuiet));
  q.FormatError("x");
  // The two boxes are the failed delete and the format error of f. The unnamed object and the
  // quiet file added none, yet FormatError still closed the quiet one.
  EXPECT_EQ(ui_.boxes.size(), 2u);
  EXPECT_FALSE(q.IsOpen());
}

TEST_F(FwFiles, WritesThroughWriteBlockAndTruncates) {
  std::string path = root_.File("w.bin");
  aWinFile f;
  ASSERT_TRUE(f.Open(aStrd(path), afCreate | afWrite));
  DWORD done = 0;
  ASSERT_TRUE(f.WriteBlock("hello world", 11, done));
  EXPECT_EQ(done, 11u);
  // Truncate cuts at the current position, so the seek to 5 must come first: of the 11 bytes
  // written, "hello" remains.
  ASSERT_TRUE(f.Seek(5));
  ASSERT_TRUE(f.Truncate());
  f.Close();
  EXPECT_EQ(vantor::testing::ReadText(path), "hello");
}

}  // namespace
