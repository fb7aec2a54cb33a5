// A file written under a fixed name (a recording's part) is reached through
// what was created, never by its name again: whatever is done to the name
// while it is written (a link put in its place, the file moved or removed),
// nothing outside changes, and the finished file takes its final name with
// every byte written, saying that its fixed name was lost.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;
using Finished = vantor::win::FixedNameFile::Finished;

class FixedNameFileTest : public vantor::testing::SubfolderRootTest {
 protected:
  void SetUp() override {
    SubfolderRootTest::SetUp();
    std::ofstream(File("outside"), std::ios::binary) << "outside";
  }
  void TearDown() override { vantor::win::SetFixedNameFinishHook(nullptr); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  static void Put(vantor::win::FixedNameFile& file, const std::string& text) {
    ASSERT_EQ(::write(file.Fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 public:
  // The name taken from the file and a link to the outside file put there.
  void SwapForLink(const std::string& part) {
    fs::rename(part, File("moved"));
    ASSERT_EQ(::symlink(File("outside").c_str(), part.c_str()), 0);
  }
};

// The ways a name can be taken from the file while it is written; in each
// the writes and the final name go to the file, the outside file is
// unchanged, and what now has the fixed name stays as it is.
TEST_F(FixedNameFileTest, ANameTakenWhileWrittenChangesNothingOutside) {
  const std::string outside = File("outside");
  const struct {
    const char* what;
    std::function<void(const std::string&)> take;
    bool linkLeft;
  } ways[] = {
      {"swapped for a link", [&](const std::string& p) { SwapForLink(p); }, true},
      {"removed", [](const std::string& p) { fs::remove(p); }, false},
      {"a link put over it",
       [&](const std::string& p) {
         fs::remove(p);
         ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0);
       },
       true},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    const std::string part = File("rec.y4m.part"), final = File("rec.y4m");
    vantor::win::FixedNameFile file;
    ASSERT_TRUE(file.Create(part)) << std::strerror(errno);
    EXPECT_TRUE(file.StillNamed());
    Put(file, "first ");
    way.take(part);
    EXPECT_FALSE(file.StillNamed());
    Put(file, "second");
    EXPECT_EQ(file.Finish(final), Finished::kNameLost);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(IsLink(final));
    EXPECT_EQ(Contents(final), "first second");
    EXPECT_EQ(Contents(File("outside")), "outside");
    EXPECT_EQ(IsLink(part), way.linkLeft);
    fs::remove(part);
    fs::remove(final);
    fs::remove(File("moved"));
  }
}

// The name swapped in the moment between the finish's look at it and its
// rename: what was renamed was not the file, so the file is given the final
// name from what was created all the same.
TEST_F(FixedNameFileTest, ANameSwappedAsItIsFinishedIsNotWhatTakesTheFinalName) {
  static FixedNameFileTest* self = nullptr;
  self = this;
  vantor::win::SetFixedNameFinishHook([](const std::string& path) { self->SwapForLink(path); });
  vantor::win::FixedNameFile file;
  ASSERT_TRUE(file.Create(File("cap.avi.avrix-part")));
  Put(file, "RIFF....AVI ");
  EXPECT_EQ(file.Finish(File("cap.avi")), Finished::kNameLost);
  EXPECT_FALSE(IsLink(File("cap.avi")));
  EXPECT_EQ(Contents(File("cap.avi")), "RIFF....AVI ");
  EXPECT_EQ(Contents(File("outside")), "outside");
}

// Left alone, a file is renamed from its fixed name; finished under its own
// fixed name it stays there (put back there when the name was taken); a
// discarded file takes its name with it, but never one it no longer has.
TEST_F(FixedNameFileTest, FinishingAndDiscardingTouchOnlyTheFileItself) {
  vantor::win::FixedNameFile file;
  ASSERT_TRUE(file.Create(File("a.part"), 0640));
  EXPECT_NE(::fcntl(file.Fd(), F_GETFD) & FD_CLOEXEC, 0);
  Put(file, "a");
  EXPECT_EQ(file.Finish(File("a")), Finished::kNamed);
  EXPECT_EQ(Contents(File("a")), "a");
  EXPECT_EQ(fs::status(File("a")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(File("a.part")));

  ASSERT_TRUE(file.Create(File("b.part")));
  Put(file, "b");
  SwapForLink(File("b.part"));
  EXPECT_EQ(file.Finish(File("b.part")), Finished::kNameLost);
  EXPECT_FALSE(IsLink(File("b.part")));
  EXPECT_EQ(Contents(File("b.part")), "b");

  ASSERT_TRUE(file.Create(File("c.part")));
  file.Discard();
  EXPECT_FALSE(fs::exists(File("c.part")));
  ASSERT_TRUE(file.Create(File("d.part")));
  SwapForLink(File("d.part"));
  file.Discard();
  EXPECT_TRUE(IsLink(File("d.part")));
  EXPECT_EQ(Contents(File("outside")), "outside");
}

// A file another writer finished under its caller's part name is given its
// final name from the file itself: a link, a hard link or a FIFO that took
// the part name is refused (the FIFO never waited on) and nothing is renamed.
TEST_F(FixedNameFileTest, AFinishedFileIsNamedOnlyWhenThePartNameIsTheFile) {
  std::ofstream(File("clip.avi.part"), std::ios::binary) << "clip";
  EXPECT_EQ(vantor::win::NameFinishedFile(File("clip.avi.part"), File("clip.avi")), Finished::kNamed);
  EXPECT_EQ(Contents(File("clip.avi")), "clip");
  EXPECT_FALSE(fs::exists(File("clip.avi.part")));
  ASSERT_EQ(::symlink(File("outside").c_str(), File("link.part").c_str()), 0);
  EXPECT_EQ(vantor::win::NameFinishedFile(File("link.part"), File("link")), Finished::kFailed);
  EXPECT_EQ(errno, ELOOP);
  ASSERT_EQ(::mkfifo(File("fifo.part").c_str(), 0600), 0);
  EXPECT_EQ(vantor::win::NameFinishedFile(File("fifo.part"), File("fifo")), Finished::kFailed);
  EXPECT_EQ(errno, EACCES);
  // A hard link to a file elsewhere is no file of the writer's own.
  ASSERT_EQ(::link(File("outside").c_str(), File("hard.part").c_str()), 0);
  EXPECT_EQ(vantor::win::NameFinishedFile(File("hard.part"), File("hard")), Finished::kFailed);
  EXPECT_EQ(errno, EMLINK);
  EXPECT_FALSE(fs::exists(File("hard")));
  EXPECT_FALSE(fs::exists(File("link")));
  EXPECT_FALSE(fs::exists(File("fifo")));
  EXPECT_EQ(Contents(File("outside")), "outside");
}

// A file finished under its own part name and kept (the AVI writer's, whose
// caller names it) is named through its descriptor: whatever takes the part
// name between the writer's finish and the caller's naming (a file renamed
// over it, a hard link to a file outside) stays there and is not what takes
// the final name, and the loss is told, as it is when the name was taken
// while the file was written.
TEST_F(FixedNameFileTest, AKeptFileIsNamedItselfWhateverTookItsPartName) {
  const std::string part = File("cap.avi.avrix-part"), final = File("cap.avi"), outside = File("outside");
  const struct {
    const char* what;
    std::function<void()> whileWritten, beforeNamed;
    Finished how;
    const char* left;  // what the part name holds afterwards, if anything
  } rows[] = {
      {"left alone", [] {}, [] {}, Finished::kNamed, nullptr},
      {"a file renamed over the part name", [] {}, [&] {
         std::ofstream(File("planted"), std::ios::binary) << "planted";
         fs::rename(File("planted"), part);
       }, Finished::kNameLost, "planted"},
      {"a hard link to an outside file", [] {}, [&] {
         fs::remove(part);
         ASSERT_EQ(::link(outside.c_str(), part.c_str()), 0);
       }, Finished::kNameLost, "outside"},
      {"the name taken while written", [&] {
         fs::rename(part, File("moved"));
         std::ofstream(part, std::ios::binary) << "planted";
       }, [] {}, Finished::kNameLost, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(part);
    fs::remove(final);
    {
      vantor::win::FixedNameFile file;
      ASSERT_TRUE(file.Create(part));
      Put(file, "RIFF");
      r.whileWritten();
      Put(file, "....AVI ");
      EXPECT_NE(file.FinishAndKeep(), Finished::kFailed);
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(Contents(part), "RIFF....AVI ");
    }
    r.beforeNamed();
    EXPECT_EQ(vantor::win::NameFinishedFile(part, final), r.how);
    EXPECT_EQ(Contents(final), "RIFF....AVI ");
    EXPECT_EQ(Contents(outside), "outside");
    if (r.left) {
      EXPECT_EQ(Contents(part), r.left);
    } else {
      EXPECT_FALSE(fs::exists(part));
    }
  }
}

// The AVI writer's file handle on the file it created keeps its share mode:
// an open that does not share gives no other open the file.
TEST_F(FixedNameFileTest, AHandleOnTheFileTakesPartInShareModes) {
  vantor::win::FixedNameFile file;
  ASSERT_TRUE(file.Create(File("w.part")));
  HANDLE h = vantor::win::HandleOnOpenFile(file.Fd(), File("w.part"), GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "data", 4, &done, nullptr));
  EXPECT_EQ(CreateFileA(File("w.part").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);
  EXPECT_EQ(file.Finish(File("w")), Finished::kNamed);
  EXPECT_EQ(Contents(File("w")), "data");
}

}  // namespace
