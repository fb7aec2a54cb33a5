// Reading a file whole and saving one: every whole read stops at its limit
// whatever size the file reports, and refuses what is no file without
// opening it; every save goes to a file of its own, so that a link or a FIFO
// left under a fixed temporary name is neither followed nor waited on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/debug.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;

class WholeFileTest : public vantor::testing::SubfolderRootTest {
 protected:
  void Put(const std::string& name, const std::string& content) {
    std::ofstream(File(name), std::ios::binary) << content;
  }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// An endless file (one under /proc says its size is 0 and never ends), a
// file whose size is above the limit (2 GB, sparse: refused without being
// read), a FIFO (never opened: its open would wait for a writer) and a
// device: each refused with its reason, the content left as it was.
TEST_F(WholeFileTest, ReadsStopAtTheLimitWhateverTheSizeSays) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  ASSERT_EQ(::symlink("/proc/self/pagemap", File("endless").c_str()), 0);
  {
    std::ofstream(File("sparse"), std::ios::binary);
    fs::resize_file(File("sparse"), 2'000'000'000);
  }
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
  Put("over", std::string(kLimit + 1, 'x'));
  const struct {
    std::string path;
    DWORD error;
    std::string why;
  } rows[] = {
      {File("endless"), ERROR_FILE_TOO_LARGE, "it is too large (more than 1 MiB)"},
      {File("sparse"), ERROR_FILE_TOO_LARGE, "it is too large (more than 1 MiB)"},
      {File("over"), ERROR_FILE_TOO_LARGE, "it is too large (more than 1 MiB)"},
      {File("fifo"), ERROR_ACCESS_DENIED, "it is a FIFO, not a file"},
      {"/dev/zero", ERROR_ACCESS_DENIED, "it is a device, not a file"},
      {File("missing"), ERROR_FILE_NOT_FOUND, "file not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    std::string text = "kept", why;
    EXPECT_FALSE(vantor::win::ReadWholeFile(row.path, text, kLimit, &why));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(why, row.why);
    EXPECT_EQ(text, "kept");
    std::vector<std::uint8_t> bytes{1};
    EXPECT_FALSE(vantor::win::ReadWholeFile(row.path, bytes, kLimit));
    EXPECT_EQ(bytes.size(), 1u);
  }
  // Exactly at the limit is whole; so is a /proc file that says 0 and ends.
  Put("full", std::string(kLimit, 'y'));
  std::string text;
  ASSERT_TRUE(vantor::win::ReadWholeFile(File("full"), text, kLimit));
  EXPECT_EQ(text.size(), kLimit);
  ASSERT_TRUE(vantor::win::ReadWholeFile("/proc/self/cmdline", text, kLimit));
  EXPECT_FALSE(text.empty());
  // The default limit, and a copy of an endless file, stop too.
  EXPECT_FALSE(vantor::win::ReadWholeFile(File("endless"), text));
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_FALSE(CopyFileA(File("endless").c_str(), File("copy").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_FALSE(fs::exists(File("copy")));
}

TEST_F(WholeFileTest, SizesAreSaidAsAPersonReadsThem) {
  EXPECT_EQ(vantor::win::SizeInWords(16u << 20), "16 MiB");
  EXPECT_EQ(vantor::win::SizeInWords(512u << 10), "512 KiB");
  EXPECT_EQ(vantor::win::SizeInWords(1000), "1000 bytes");
  EXPECT_EQ(vantor::win::SizeInWords(1536), "1.5 KiB");
}

// A save never uses a name fixed in advance: a link or a FIFO that someone
// left beside the target under any name stays as it is, and the link's
// target is unchanged. A file put under a fixed name (a recording's part)
// replaces a link or a FIFO there without following or opening it.
TEST_F(WholeFileTest, NothingUnderAFixedNameIsFollowedOrWaitedOn) {
  Put("precious", "precious");
  for (const char* kind : {"link", "fifo"}) {
    SCOPED_TRACE(kind);
    const std::string part = File(std::string(kind) + ".part");
    if (std::string(kind) == "link")
      ASSERT_EQ(::symlink(File("precious").c_str(), part.c_str()), 0);
    else
      ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
    vantor::win::FixedNameFile file;
    ASSERT_TRUE(file.Create(part)) << std::strerror(errno);
    EXPECT_EQ(::write(file.Fd(), "new", 3), 3);
    file.Close();
    struct stat st {};
    ASSERT_EQ(::lstat(part.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Contents(part), "new");
    EXPECT_EQ(Contents(File("precious")), "precious");
  }
  fs::create_directory(File("folder.part"));
  EXPECT_FALSE(vantor::win::FixedNameFile().Create(File("folder.part")));

  // Whole saves: the old fixed temporary names hold a link and a FIFO.
  ASSERT_EQ(::symlink(File("precious").c_str(), File("list.tmp").c_str()), 0);
  ASSERT_EQ(::mkfifo(File(".list.tmp").c_str(), 0600), 0);
  ASSERT_TRUE(vantor::win::WriteFileAtomically(File("list"), std::string("saved")));
  EXPECT_EQ(Contents(File("list")), "saved");
  EXPECT_EQ(Contents(File("precious")), "precious");
  const fs::path folder = fs::path(File("list")).parent_path();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".list.tmp", "fifo.part", "folder.part", "link.part", "list",
                                             "list.tmp", "precious", "root"}));

  // A new version dropped unfinished leaves nothing behind.
  {
    vantor::win::NewFileVersion version;
    ASSERT_TRUE(version.Create(File("list"), 0644));
    ASSERT_TRUE(version.Write("half", 4));
  }
  EXPECT_EQ(Contents(File("list")), "saved");
  names.clear();
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 8u);
}

// A log book is appended to, a lock file or a table changed in place: what
// is under the name is what is opened. A link there is not followed (its
// target keeps its content, a missing one is not made); a FIFO, a folder or
// a device is refused, never waited on; each says why.
TEST_F(WholeFileTest, FilesChangedInPlaceAreTheNamesOwnEntry) {
  ASSERT_TRUE(vantor::win::AppendToFile(File("log"), "one\r\n"));
  ASSERT_TRUE(vantor::win::AppendToFile(File("log"), "two\r\n"));
  EXPECT_EQ(Contents(File("log")), "one\r\ntwo\r\n");
  Put("precious", "precious");
  ASSERT_EQ(::symlink(File("precious").c_str(), File("link").c_str()), 0);
  ASSERT_EQ(::symlink(File("absent").c_str(), File("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
  fs::create_directory(File("folder"));
  ASSERT_EQ(::symlink("/dev/null", File("device").c_str()), 0);
  const struct {
    std::string path;
    std::string why;
  } rows[] = {{File("link"), "it is a link, not a file"},
              {File("dangling"), "it is a link, not a file"},
              {File("fifo"), "it is a FIFO, not a file"},
              {File("folder"), "it is a folder, not a file"},
              {"/dev/null", "it is a device, not a file"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    std::string why;
    EXPECT_FALSE(vantor::win::AppendToFile(row.path, "x", &why));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(why, row.why);
    why.clear();
    EXPECT_LT(vantor::win::OpenFileInPlace(row.path, O_RDWR, 0600, &why), 0);
    EXPECT_EQ(why, row.why);
    why.clear();
    EXPECT_LT(vantor::win::OpenLockFile(row.path, 0600, &why), 0);
    EXPECT_EQ(why, row.why);
  }
  EXPECT_EQ(Contents(File("precious")), "precious");
  EXPECT_FALSE(fs::exists(File("absent")));
  // A missing file is made, with the mode asked for, close-on-exec.
  const int fd = vantor::win::OpenFileInPlace(File("lock"), O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::close(fd);
}

// A file with another name too (a backup made with hard links): a lock file,
// only locked, is taken as it is; a file appended to or changed in place
// becomes a file of its own under its name (its bytes and permissions), said
// once, and the other name keeps what it had. One of another user's is not
// taken from them: refused, both names as they were.
TEST_F(WholeFileTest, AFileWithAnotherNameIsWrittenAsAFileOfItsOwn) {
  const std::string name = File("book"), backup = File("backup");
  const auto append = [&](std::string* why, std::string* notice) {
    return vantor::win::AppendToFile(name, "new\r\n", why, notice) ? 0 : -1;
  };
  const auto rewrite = [&](std::string* why, std::string* notice) {
    const int fd = vantor::win::OpenFileInPlace(name, O_RDWR, 0600, why, notice);
    const bool written = fd >= 0 && ::ftruncate(fd, 0) == 0 && ::write(fd, "new\r\n", 5) == 5;
    if (fd >= 0) ::close(fd);
    return written ? 0 : -1;
  };
  const auto lock = [&](std::string* why, std::string*) {
    const int fd = vantor::win::OpenLockFile(name, 0600, why);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return locked ? 0 : -1;
  };
  const struct {
    const char* what;
    std::function<int(std::string*, std::string*)> use;
    bool ownFile;        // the name is a file of its own afterwards
    const char* content; // what the name holds afterwards
    uid_t owner;
    const char* why;     // of a refusal
  } rows[] = {
      {"appended to", append, true, "old\r\nnew\r\n", 0, ""},
      {"changed in place", rewrite, true, "new\r\n", 0, ""},
      {"only locked", lock, false, "old\r\n", 0, ""},
      {"another user's, appended to", append, false, "old\r\n", 4242,
       "it belongs to user 4242, not to this program's user 0 (root)"},
      {"another user's, only locked", lock, false, "old\r\n", 4242, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(name);
    fs::remove(backup);
    Put("book", "old\r\n");
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    if (row.owner) ASSERT_EQ(::chown(name.c_str(), row.owner, row.owner), 0);
    ASSERT_EQ(::link(name.c_str(), backup.c_str()), 0);
    std::string why, notice;
    EXPECT_EQ(row.use(&why, &notice), *row.why ? -1 : 0);
    EXPECT_EQ(why, row.why);
    EXPECT_EQ(notice, row.ownFile ? "it had another name too (a hard link, as a backup makes); it is now a file of "
                                    "its own, and the other name keeps what it had"
                                  : "");
    EXPECT_EQ(Contents(name), row.content);
    EXPECT_EQ(Contents(backup), "old\r\n");
    struct stat named {}, other {};
    ASSERT_EQ(::lstat(name.c_str(), &named), 0);
    ASSERT_EQ(::lstat(backup.c_str(), &other), 0);
    EXPECT_EQ(named.st_ino != other.st_ino, row.ownFile);
    EXPECT_EQ(named.st_mode & 07777, 0640u);
    // Once its own, the file is written as any other, with nothing more to say.
    notice.clear();
    if (row.ownFile) {
      EXPECT_EQ(row.use(&why, &notice), 0);
      EXPECT_EQ(notice, "");
      EXPECT_EQ(Contents(backup), "old\r\n");
    }
  }
}

// A file made one of its own waits for a writer of the old one, which holds
// it while it writes: what that writer wrote is in the new file, not left
// behind in the other name alone.
TEST_F(WholeFileTest, AFileIsNotMadeOneOfItsOwnUnderAWriter) {
  Put("book", "old\r\n");
  const int writer = vantor::win::OpenFileInPlace(File("book"), O_WRONLY | O_APPEND, 0644);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::link(File("book").c_str(), File("backup").c_str()), 0);
  std::atomic<bool> appended{false};
  std::thread other([&] { appended = vantor::win::AppendToFile(File("book"), "second\r\n"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::write(writer, "first\r\n", 7), 7);
  ::close(writer);
  other.join();
  EXPECT_TRUE(appended);
  EXPECT_EQ(Contents(File("book")), "old\r\nfirst\r\nsecond\r\n");
  EXPECT_EQ(Contents(File("backup")), "old\r\nfirst\r\n");
}

// Another program saves the file (a new version written aside and renamed
// onto its name) while it is being made a file of its own, in the moment
// between the copy and its putting in place: that version is kept, the copy
// of the old one dropped, and the notice says so; the other name keeps the
// old file, and nothing is left beside them. Before, the copy was renamed
// over the other program's version, which was lost, and the notice said the
// file was made a file of its own.
TEST_F(WholeFileTest, AVersionAnotherProgramSavesWhileTheFileIsMadeItsOwnIsKept) {
  Put("book", "old\r\n");
  Put("theirs", "theirs\r\n");
  ASSERT_EQ(::link(File("book").c_str(), File("backup").c_str()), 0);
  static std::string theirs, book;
  theirs = File("theirs");
  book = File("book");
  vantor::win::SetNewFileCommitHook([](const std::string&) { std::rename(theirs.c_str(), book.c_str()); });
  std::string why, notice;
  const bool appended = vantor::win::AppendToFile(book, "new\r\n", &why, &notice);
  vantor::win::SetNewFileCommitHook(nullptr);
  EXPECT_TRUE(appended) << why;
  EXPECT_EQ(Contents(book), "theirs\r\nnew\r\n");
  EXPECT_EQ(Contents(File("backup")), "old\r\n");
  EXPECT_EQ(notice, "it had another name too (a hard link, as a backup makes); while it was made a file of its own, "
                    "another program put a new version of it in its place, which is kept");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(book).parent_path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"backup", "book", "root"}));
}

// A program ended in the middle of a save (killed) leaves nothing beside the
// file it was saving, which stays as it was. Before, its new version stayed
// under a temporary name ("list.tmpXXXXXX").
TEST_F(WholeFileTest, AProgramKilledInTheMiddleOfASaveLeavesNothingBehind) {
  Put("list", "old");
  HANDLE child = vantor::win::SpawnProcess("win_test_child", {"unfinished", File("list"), File("ready")});
  ASSERT_NE(child, nullptr);
  for (int i = 0; i < 6000 && !fs::exists(File("ready")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(File("ready")));
  TerminateProcess(child, 9);
  ASSERT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
  CloseHandle(child);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(File("list")).parent_path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"list", "ready", "root"}));
  EXPECT_EQ(Contents(File("list")), "old");
}

// A save does not replace a file that an open through CreateFileA holds
// without sharing deletion, as a rename over it would not; with deletion
// shared it does.
TEST_F(WholeFileTest, SavesKeepTheSharingCheckOfARename) {
  Put("held", "old");
  HANDLE h = CreateFileA(File("held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(vantor::win::WriteFileAtomically(File("held"), std::string("new")));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Contents(File("held")), "old");
  CloseHandle(h);
  h = CreateFileA(File("held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                  nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(vantor::win::WriteFileAtomically(File("held"), std::string("new")));
  EXPECT_EQ(Contents(File("held")), "new");
  CloseHandle(h);
  // Nothing is left beside it either way.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(File("held")).parent_path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"held", "root"}));
}

// A new version committed without replacing leaves a file that took the
// target's name after it was begun (CopyFileA with bFailIfExists).
TEST_F(WholeFileTest, ACommitThatMustNotReplaceLeavesWhatAppeared) {
  vantor::win::NewFileVersion version;
  ASSERT_TRUE(version.Create(File("copy"), 0644));
  ASSERT_TRUE(version.Write("copied", 6));
  Put("copy", "appeared");
  EXPECT_FALSE(version.Commit(false));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Contents(File("copy")), "appeared");
  Put("source", "source");
  EXPECT_FALSE(CopyFileA(File("source").c_str(), File("copy").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFileA(File("source").c_str(), File("new").c_str(), TRUE));
  EXPECT_EQ(Contents(File("new")), "source");
}

// The temporary name taken in the moment before a save's rename (the new
// file moved away and a link to an outside file, a regular file, or a hard
// link to the outside file put there): what the rename would bring to the
// target is not the save, so it goes back out, and the save is put there
// from its descriptor under a new temporary name. The target holds the
// bytes saved, is no link, and the outside file is as it was. Where every
// temporary name is taken so (a racer at work), the save fails and the
// target keeps its old version, a file of its own, with nothing beside it.
// Before, that left the target a hard link to the outside file, which every
// later reader refused as damaged.
TEST_F(WholeFileTest, ANameSwappedAsASaveIsCommittedIsNotWhatTakesTheTarget) {
  static std::function<void(const std::string&)> swap;
  vantor::win::SetNewFileCommitHook([](const std::string& temp) { swap(temp); });
  const std::string outside = File("outside"), target = File("settings.ini");
  const struct {
    const char* what;
    std::function<void(const std::string&)> swap;
    bool replace;
    bool always;  // at every temporary name, not only the first
  } rows[] = {
      {"a link to an outside file", [&](const std::string& temp) {
         fs::rename(temp, File("moved"));
         ASSERT_EQ(::symlink(outside.c_str(), temp.c_str()), 0);
       }, true, false},
      {"a regular file over the new one (no name left to it)", [&](const std::string& temp) {
         std::ofstream(File("planted"), std::ios::binary) << "ATTACKER";
         fs::rename(File("planted"), temp);
       }, true, false},
      {"a hard link to an outside file", [&](const std::string& temp) {
         fs::rename(temp, File("moved"));
         ASSERT_EQ(::link(outside.c_str(), temp.c_str()), 0);
       }, true, false},
      {"a link, where the target must not be replaced", [&](const std::string& temp) {
         fs::rename(temp, File("moved"));
         ASSERT_EQ(::symlink(outside.c_str(), temp.c_str()), 0);
       }, false, false},
      {"a hard link to an outside file at every temporary name", [&](const std::string& temp) {
         fs::remove(temp);
         ASSERT_EQ(::link(outside.c_str(), temp.c_str()), 0);
       }, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(File("moved"));
    fs::remove(target);
    Put("outside", "ATTACKER");
    if (r.replace) Put("settings.ini", "old");
    int swaps = 0;
    swap = [&](const std::string& temp) {
      if (r.always || swaps++ == 0) r.swap(temp);
    };
    bool saved = false;
    if (r.replace) {
      saved = vantor::win::WriteFileAtomically(target, std::string("saved"));
    } else {
      vantor::win::NewFileVersion version;
      ASSERT_TRUE(version.Create(target, 0644));
      ASSERT_TRUE(version.Write("saved", 5));
      saved = version.Commit(false);
    }
    EXPECT_EQ(saved, !r.always);
    struct stat st {}, out {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    ASSERT_EQ(::stat(outside.c_str(), &out), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(st.st_ino, out.st_ino);
    if (r.always) {
      EXPECT_EQ(st.st_nlink, 1u);  // a file of its own (the others' new file has a second name, "moved")
    }
    EXPECT_EQ(Contents(target), r.always ? "old" : "saved");
    EXPECT_EQ(Contents(outside), "ATTACKER");
    for (const auto& e : fs::directory_iterator(fs::path(target).parent_path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("settings.ini.")) << e.path();
  }
  vantor::win::SetNewFileCommitHook(nullptr);
}

// A file another user made first at a name the system writes (a log book
// appended to, a table changed in place, a save, a recording's part name,
// its final name), in a folder anyone may write to: every writer refuses it,
// saying whose it is (once a file), and it stays as it was. Before, each wrote to it or
// replaced it (the owner was looked at only for a file with another name).
TEST_F(WholeFileTest, EveryWriterRefusesAFileAnotherUserMadeFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "what another user owns is made by root only";
  const std::string shared = File("shared");
  std::string theirs;  // each row's own: each file is said once
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string whose = "it belongs to user 4242, not to this program's user 0 (root)";
  const struct {
    const char* what;
    std::function<bool(std::string& why)> write;
    bool saysWhy;  // in the writer's own words; else as the machine's notice
  } rows[] = {
      {"appended to", [&](std::string& why) { return vantor::win::AppendToFile(theirs, "mine\r\n", &why); }, true},
      {"changed in place", [&](std::string& why) {
         const int fd = vantor::win::OpenFileInPlace(theirs, O_RDWR, 0600, &why);
         if (fd >= 0) ::close(fd);
         return fd >= 0;
       }, true},
      {"saved", [&](std::string&) { return vantor::win::WriteFileAtomically(theirs, std::string("mine")); }, false},
      {"a part name", [&](std::string&) {
         vantor::win::FixedNameFile part;
         return part.Create(theirs);
       }, false},
      {"a final name", [&](std::string&) {
         vantor::win::FixedNameFile part;
         return part.Create(shared + "/mine.part") &&
                part.Finish(theirs) != vantor::win::FixedNameFile::Finished::kFailed;
       }, false},
  };
  std::vector<std::string> said;
  const auto sink = vantor::win::SetMachineNoticeSink([&](const std::string& text) { said.push_back(text); });
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    theirs = shared + "/theirs-" + std::to_string(&row - rows);
    std::ofstream(theirs, std::ios::binary) << "theirs\r\n";
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(theirs.c_str(), &before), 0);
    said.clear();
    std::string why;
    EXPECT_FALSE(row.write(why));
    if (row.saysWhy) {
      EXPECT_EQ(why, whose);
    } else {
      EXPECT_EQ(said, std::vector<std::string>{"The file " + theirs + " is not written: " + whose});
    }
    struct stat after {};
    ASSERT_EQ(::lstat(theirs.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 4242u);
    EXPECT_EQ(Contents(theirs), "theirs\r\n");
    fs::remove(theirs);
    fs::remove(shared + "/mine.part");
  }
  vantor::win::SetMachineNoticeSink(sink);
}

// Where the thread `tid` of this process is waiting for a lock of a share
// record (fcntl, F_OFD_SETLKW), as /proc tells it.
bool WaitingForALock(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  std::string fd, command;
  in >> call >> fd >> command;
  return call == SYS_fcntl && command == "0x26";
}

// An open that does not share deletion, coming between a save's sharing
// check and its rename, does not keep a file whose name the rename pulls:
// it waits for the rename and then has the new file.
TEST_F(WholeFileTest, AnOpenBetweenTheSharingCheckAndTheRenameFindsTheNewFile) {
  static std::function<void(const std::string&)> between;
  vantor::win::SetNewFileCommitHook([](const std::string& temp) { between(temp); });
  Put("held", "old");
  const std::string held = File("held");
  std::atomic<pid_t> tid{0};
  std::atomic<bool> opened{false};
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::thread opener;
  between = [&](const std::string&) {
    opener = std::thread([&] {
      tid = static_cast<pid_t>(::syscall(SYS_gettid));
      handle = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      opened = true;
    });
    // Until the open is done or waits for the save; no clock decides which.
    while (!opened && (tid == 0 || !WaitingForALock(tid))) std::this_thread::yield();
  };
  const bool saved = vantor::win::WriteFileAtomically(held, std::string("new"));
  opener.join();
  vantor::win::SetNewFileCommitHook(nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  char text[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(handle, text, sizeof text, &got, nullptr));
  // Either the save was refused and the open has the file at the name, or
  // the save went in and the open has it.
  EXPECT_EQ(std::string(text, got), Contents(held));
  EXPECT_TRUE(saved);
  CloseHandle(handle);
}

// A reader that knows its files report their size may refuse one whose size
// reads 0 (a file under /proc) as soon as it passes a smaller limit.
TEST_F(WholeFileTest, AFileWhoseSizeReadsZeroMayHaveASmallerLimit) {
  ASSERT_EQ(::symlink("/proc/self/pagemap", File("endless").c_str()), 0);
  std::vector<std::uint8_t> bytes;
  std::string why;
  EXPECT_FALSE(vantor::win::ReadWholeFile(File("endless"), bytes, std::size_t{256} << 20, &why, 64u << 10));
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(why, "it is too large (more than 64 KiB)");
  // A file that says its size is held to the whole limit.
  Put("sized", std::string(100u << 10, 'x'));
  EXPECT_TRUE(vantor::win::ReadWholeFile(File("sized"), bytes, std::size_t{256} << 20, &why, 64u << 10));
  EXPECT_EQ(bytes.size(), 100u << 10);
}

}  // namespace
