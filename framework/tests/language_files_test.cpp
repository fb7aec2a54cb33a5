// Language files: entries, comments, includes, the text cap and file-name safety.
#include "framework/language_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "vantor/testing/temp_root.h"
#include "framework/translation.h"

namespace {

std::string S(aStrd s) { return s.Str(); }

struct Boxes {
  std::vector<std::string> texts;
  std::vector<std::string> captions;
};

int RecordBox(void* user, aStrd text, aStrd caption, aStrd, aStrd) {
  auto* b = static_cast<Boxes*>(user);
  b->texts.push_back(text.Str());
  b->captions.push_back(caption.Str());
  return 1;
}

// Language files are looked up in the folder of the program path, so SetUp points that path into
// the temporary folder. No program file needs to exist there. The translation table is shared by
// the whole process, so TearDown clears the loaded texts. Registered keys stay, and tests should
// therefore use keys of their own.
class FwLanguageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = root_.File("vntryno");
    SetProgramPath(aStrd(program_));
    SetMessageBoxPresenter(RecordBox, &boxes_);
  }
  void TearDown() override {
    aTransTable::Instance().ClearTranslations();
    SetMessageBoxPresenter(nullptr, nullptr);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root_.File(name), std::ios::binary) << content;
  }
  // RegisterMessage stores the entry's index in i. That index stays valid when translations are
  // loaded or cleared, so tests keep it to ask for the current text.
  std::int32_t Reg(const char* key, const char* def) {
    std::int32_t i = 0;
    RegisterMessage(i, key, def);
    return i;
  }

  vantor::testing::TempRoot root_{"vantor-fw"};
  std::string program_;
  Boxes boxes_;
};

// The sample mixes CR LF, a lone LF and a lone CR, and each ends a line. Line breaks inside a text
// come out as CR LF and the last one is dropped: "Fett", an empty line and the next comment give
// "Fett" plus one CR LF. Blanks after a key are ignored, so "#Bold  " finds Bold. A comment
// swallows the lines after it up to the next '#', which keeps "not a translation" out of
// Untouched.
TEST_F(FwLanguageFiles, EntriesCommentsAndMultiLineTexts) {
  std::int32_t full = Reg("FullVersion", "Version %1");
  std::int32_t bold = Reg("Bold", "Bold");
  std::int32_t three = Reg("Three", "3");
  std::int32_t untouched = Reg("Untouched", "stays");
  Write("vntrynoGerman.lng",
        "stray text before any entry\r\n"
        "; texts of the about box\r\n"
        "#Untouched\r\n"  // a comment ends at a '#' line
        "#FullVersion\r\n"
        "Fassung %1\r\n"
        "#Bold  \r\n"
        "Fett\n"
        "\n"
        "; comment\n"
        "#Untouched\n"
        "; more\n"
        "not a translation\n"
        "#Three\r"
        "one\r\n"
        "two\r\n"
        "three\r\n");
  aTransLoader loader;
  loader.Load("vntrynoGerman");
  EXPECT_TRUE(boxes_.texts.empty());
  EXPECT_EQ(S(MessageText(full)), "Fassung %1");
  EXPECT_EQ(S(MessageText(bold)), "Fett\r\n");  // the empty line stays with the entry
  EXPECT_EQ(S(MessageText(three)), "one\r\ntwo\r\nthree");
  EXPECT_EQ(S(MessageText(untouched)), "stays");
  loader.Forget();
  aTransTable::Instance().ClearTranslations();
  EXPECT_EQ(S(MessageText(full)), "Version %1");
}

TEST_F(FwLanguageFiles, UnknownKeysAreAddedAndEmptyKeysIgnored) {
  std::int32_t before = aTransTable::Instance().Count();
  Write("vntrynoX.lng", "#\r\nnothing\r\n#   \r\nnothing\r\n#OnlyInFile\r\nFile text\r\n");
  aTransLoader loader;
  loader.Load("vntrynoX");
  // Of the three '#' lines only OnlyInFile adds an entry. The bare one and the one with just
  // blanks are passed over together with their text.
  EXPECT_EQ(aTransTable::Instance().Count(), before + 1);
  std::int32_t i = aTransTable::Instance().Find("OnlyInFile");
  ASSERT_GT(i, 0);
  // A text from a file is stored as the translation, not as the default. The default is still
  // free, so RegisterFormText can fill it later under the same index, and it shows once
  // translations are cleared.
  EXPECT_EQ(S(aTransTable::Instance().Entry(i).text), "");
  EXPECT_EQ(S(MessageText(i)), "File text");
  // A form text with the key supplies the default later.
  EXPECT_EQ(RegisterFormText("#OnlyInFile;Form default"), i);
  loader.Forget();
  aTransTable::Instance().ClearTranslations();
  EXPECT_EQ(S(MessageText(i)), "Form default");
}

// The include stands between the two entries, and its texts are applied at that point. IncA is
// first "main A" and then overwritten by "common A", while IncB is first "common B" and then "main
// B". TextCount counts files read, here the main one and Common.
TEST_F(FwLanguageFiles, IncludesReadInPlaceAndLaterTextsWin) {
  std::int32_t a = Reg("IncA", "a");
  std::int32_t b = Reg("IncB", "b");
  Write("vntrynoMain.lng", "#IncA\r\nmain A\r\n@Common\r\n#IncB\r\nmain B\r\n");
  Write("Common.lng", "#IncA\r\ncommon A\r\n#IncB\r\ncommon B\r\n");
  aTransLoader loader;
  loader.Load("vntrynoMain");
  EXPECT_EQ(loader.TextCount(), 2);
  EXPECT_EQ(S(MessageText(a)), "common A");
  EXPECT_EQ(S(MessageText(b)), "main B");
}

// Each repeated include counts as another text, so the cap is what ends the recursion. Without it
// this file would include itself forever.
TEST_F(FwLanguageFiles, SelfIncludeStopsAtTenTexts) {
  Write("vntrynoLoop.lng", "#LoopKey\r\nloop\r\n@vntrynoLoop\r\n");
  aTransLoader loader;
  loader.Load("vntrynoLoop");
  EXPECT_EQ(loader.TextCount(), aTransLoader::kMaxTexts);
}

TEST_F(FwLanguageFiles, MissingFileWarnsWithItsPath) {
  aTransLoader loader;
  loader.Load("vntrynoKlingon");
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(boxes_.texts[0], "Cannot find translation file\n" + root_.File("vntrynoKlingon.lng"));
  EXPECT_EQ(boxes_.captions[0], "Error");
  EXPECT_EQ(loader.TextCount(), 0);
}

TEST_F(FwLanguageFiles, NamesAreFileNamesOnly) {
  // A file outside the program folder that an unsafe name would reach.
  std::filesystem::create_directory(root_.File("sub"));
  // This file really exists, so a name with a folder in it that got through would change EvilKey
  // and fail the check below.
  Write("sub/evil.lng", "#EvilKey\r\npwned\r\n");
  Write("vntrynoInc.lng", "@sub/evil\r\n@..\\vntrynoInc\r\n@C:evil\r\n");
  std::int32_t evil = Reg("EvilKey", "safe");
  aTransLoader loader;
  for (const char* name : {"sub/evil", "sub\\evil", "../x", "..", "C:evil", ""}) loader.Load(name);
  loader.Load("vntrynoInc");
  EXPECT_EQ(S(MessageText(evil)), "safe");
  // The one text is vntrynoInc itself. Its three includes and the names tried directly before it
  // were all refused.
  EXPECT_EQ(loader.TextCount(), 1);
  EXPECT_FALSE(IsPlainFileName("a/b"));
  EXPECT_TRUE(IsPlainFileName("Common "));  // a trailing blank is part of the name
  EXPECT_TRUE(IsPlainFileName("v1.2"));
}

// Include names are taken as written, unlike keys, whose trailing blanks are dropped. "@Common "
// therefore means the file "Common .lng", with the blank before the extension.
TEST_F(FwLanguageFiles, IncludeNameKeepsTrailingBlank) {
  std::int32_t k = Reg("BlankKey", "none");
  Write("vntrynoB.lng", "@Common \r\n");
  Write("Common .lng", "#BlankKey\r\nfrom blank\r\n");
  aTransLoader loader;
  loader.Load("vntrynoB");
  EXPECT_EQ(S(MessageText(k)), "from blank");
}

// A language file that cannot be read loads nothing and says why, once a
// load: a folder, a FIFO (never opened) or a device in its place, or a file
// that may not be read.
TEST_F(FwLanguageFiles, UnreadableFileLoadsNothingAndSaysWhy) {
  Write("vntrynoLocked.lng", "#K\r\nv\r\n");
  std::filesystem::permissions(root_.File("vntrynoLocked.lng"), std::filesystem::perms::none);
  std::filesystem::create_directory(root_.File("vntrynoDir.lng"));
  // Opening a FIFO for reading can block until a writer appears, so the loader has to look at the
  // kind of file before it opens it. A mistake there would show as a hanging test.
  ASSERT_EQ(::mkfifo(root_.File("vntrynoFifo.lng").c_str(), 0600), 0);
  // The link itself is harmless to look at. The expected message calls it a device, so the check
  // must follow the link to its target.
  ASSERT_EQ(::symlink("/dev/null", root_.File("vntrynoDevice.lng").c_str()), 0);
  aTransLoader loader;
  const struct {
    const char* name;
    std::string why;
  } rows[] = {{"vntrynoDir", "it is a folder, not a file"},
              {"vntrynoFifo", "it is a FIFO, not a file"},
              {"vntrynoDevice", "it is a device, not a file"}};
  for (const auto& row : rows) {
    boxes_.texts.clear();
    loader.Load(row.name);
    ASSERT_EQ(boxes_.texts.size(), 1u) << row.name;
    EXPECT_EQ(boxes_.texts[0],
              "Cannot read translation file\n" + root_.File(std::string(row.name) + ".lng") + "\n(" + row.why + ")");
  }
  EXPECT_EQ(loader.TextCount(), 0);
  boxes_.texts.clear();
  loader.Load("vntrynoLocked");
  if (geteuid() == 0) {  // root reads it anyway
    EXPECT_EQ(loader.TextCount(), 1);
    EXPECT_TRUE(boxes_.texts.empty());
  } else {
    EXPECT_EQ(loader.TextCount(), 0);
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_NE(boxes_.texts[0].find("(Permission denied)"), std::string::npos) << boxes_.texts[0];
  }
}

// A language file that never ends (a link to /proc/self/pagemap, whose size
// says 0) or a 2 GB sparse one is read no further than the limit and named
// as too large. Nothing loads.
TEST_F(FwLanguageFiles, EndlessAndHugeFilesAreRefusedUnread) {
  ASSERT_EQ(::symlink("/proc/self/pagemap", root_.File("vntrynoEndless.lng").c_str()), 0);
  Write("vntrynoHuge.lng", "");
  // Growing the file this way sets its size without writing the data, so the test stays quick. The
  // 2,000,000,000 bytes are far above the limit of 16 MiB, which is 16,777,216 bytes.
  std::filesystem::resize_file(root_.File("vntrynoHuge.lng"), 2'000'000'000);
  aTransLoader loader;
  for (const char* name : {"vntrynoEndless", "vntrynoHuge"}) {
    boxes_.texts.clear();
    loader.Load(name);
    ASSERT_EQ(boxes_.texts.size(), 1u) << name;
    EXPECT_EQ(boxes_.texts[0], "Cannot read translation file\n" + root_.File(std::string(name) + ".lng") +
                                   "\n(it is too large (more than 16 MiB))");
  }
  EXPECT_EQ(loader.TextCount(), 0);
}

// An empty file is not an error: there is no box, unlike for a missing file, and it does not count
// as a text.
TEST_F(FwLanguageFiles, EmptyFileLoadsNothing) {
  Write("vntrynoEmpty.lng", "");
  aTransLoader loader;
  loader.Load("vntrynoEmpty");
  EXPECT_EQ(loader.TextCount(), 0);
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(FwLanguageFiles, RandomBytesNeverCrash) {
  std::mt19937 rng(5);
  // The characters that steer the parser are heavily represented, so short random files reach many
  // of its branches. The zero byte inside the array is wanted. Taking 1 from sizeof leaves out
  // only the terminating zero, so 11 of the 12 bytes are drawn.
  const char alphabet[] = "#;@\r\n \tab\0\xff";
  for (int round = 0; round < 200; ++round) {
    std::string data;
    int n = static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) data += alphabet[rng() % (sizeof alphabet - 1)];
    Write("vntrynoFuzz.lng", data);
    aTransLoader loader;
    loader.Load("vntrynoFuzz");
    // Random data has no expected result, so just the cap on texts is checked, and the fixed seed
    // lets a crash be repeated.
    EXPECT_LE(loader.TextCount(), aTransLoader::kMaxTexts);
    aTransTable::Instance().ClearTranslations();
  }
}

}  // namespace
