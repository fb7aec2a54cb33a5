#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;
using vantor::testing::SubfolderRootTest;

class WinFileTest : public SubfolderRootTest {
 protected:
  void Put(const std::string& name, const std::string& content) {
    std::ofstream(File(name), std::ios::binary) << content;
  }
  std::string Get(const std::string& name) {
    std::string s;
    EXPECT_TRUE(vantor::win::ReadWholeFile(File(name), s));
    return s;
  }
  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition = OPEN_ALWAYS, DWORD flags = 0) {
    return CreateFileA(File(name).c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
};

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

struct ShareCase {
  DWORD access1, share1, access2, share2;
  bool secondOpens;
};

TEST_F(WinFileTest, ShareModesDecideWhetherASecondOpenSucceeds) {
  const ShareCase cases[] = {
      {R, SR, R, SR, true},            // readers sharing reading
      {R, SR, W, SR | SW, false},      // the first does not share writing
      {R, SR | SW, W, SR | SW, true},  // it does
      {R, SR | SW, R, SW, false},      // the second would deny the first's reading
      {R | W, 0, R, SR | SW, false},   // exclusive
      {R | W, SR | SW, R | W, SR | SW, true},
      {W, SR, R, SW, true},            // a writer sharing reading, a reader sharing writing
      {0, 0, R | W, 0, true},          // no data access takes part in no check
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    HANDLE a = Open("shared.bin", c.access1, c.share1);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = Open("shared.bin", c.access2, c.share2);
    if (c.secondOpens) {
      EXPECT_NE(b, INVALID_HANDLE_VALUE);
      CloseHandle(b);
    } else {
      EXPECT_EQ(b, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(a);
    // Once the first is closed, nothing is left in the way.
    HANDLE c2 = Open("shared.bin", c.access2, c.share2);
    EXPECT_NE(c2, INVALID_HANDLE_VALUE);
    CloseHandle(c2);
  }
}

TEST_F(WinFileTest, CreateAlwaysDoesNotTruncateAFileItMayNotOpen) {
  Put("keep.txt", "precious");
  HANDLE a = Open("keep.txt", R, SR);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open("keep.txt", W, SR, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(a);
  EXPECT_EQ(Get("keep.txt"), "precious");
}

TEST_F(WinFileTest, DeleteAndRenameRespectShareDelete) {
  Put("d.txt", "x");
  HANDLE a = Open("d.txt", R, SR);
  EXPECT_FALSE(DeleteFileA(File("d.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA(File("d.txt").c_str(), File("e.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(a);
  a = Open("d.txt", R, SR | SD);
  EXPECT_TRUE(MoveFileA(File("d.txt").c_str(), File("e.txt").c_str()));
  CloseHandle(a);
  EXPECT_TRUE(DeleteFileA(File("e.txt").c_str()));
  EXPECT_FALSE(fs::exists(File("e.txt")));
}

// A delete, a move and a copy over a file, each a thousand times, while other
// threads open it without sharing its deletion: an open that was granted
// keeps the file under its name until it is closed. The name goes either
// before such an open is granted (which then finds the file gone or replaced)
// or not at all (a sharing violation); checked and then acted on without
// holding the file's gate between, an open granted in between lost its name.
TEST_F(WinFileTest, DeleteMoveAndCopyKeepAFileAnOpenHoldsUnderARacer) {
  using Act = BOOL (*)(const std::string& name, const std::string& other);
  const struct {
    const char* what;
    Act act;
  } acts[] = {
      {"DeleteFileA", [](const std::string& name, const std::string&) { return DeleteFileA(name.c_str()); }},
      {"MoveFileExA", [](const std::string& name, const std::string& other) {
         return MoveFileExA(name.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING);
       }},
      {"CopyFileA over it", [](const std::string& name, const std::string& other) {
         return CopyFileA(other.c_str(), name.c_str(), FALSE);
       }},
  };
  constexpr int kRounds = 1000;
  for (const auto& row : acts) {
    SCOPED_TRACE(row.what);
    std::atomic<int> round{-1};
    std::atomic<bool> over{false};
    std::atomic<int> lost{0}, held{0};
    auto name = [&](int n) { return File("raced" + std::to_string(n) + ".bin"); };
    std::vector<std::thread> racers;
    for (int r = 0; r < 3; ++r) {
      racers.emplace_back([&] {
        while (!over) {
          const int n = round;
          if (n < 0) continue;
          const std::string file = name(n);
          HANDLE h = CreateFileA(file.c_str(), R, SR | SW, nullptr, OPEN_EXISTING, 0, nullptr);
          if (h == INVALID_HANDLE_VALUE) continue;
          // The file the name held once the open was granted, and whether it still holds it while it is held.
          struct stat granted {}, now {};
          if (stat(file.c_str(), &granted) == 0) {
            ++held;
            std::this_thread::yield();
            if (stat(file.c_str(), &now) != 0 || now.st_ino != granted.st_ino) ++lost;
          }
          CloseHandle(h);
        }
      });
    }
    Put("other.bin", "the other file");
    for (int n = 0; n < kRounds; ++n) {
      Put("raced" + std::to_string(n) + ".bin", "raced");
      round = n;
      for (int tries = 0; tries < 50 && !row.act(name(n), File("other.bin")); ++tries)
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      if (!fs::exists(File("other.bin"))) Put("other.bin", "the other file");
    }
    over = true;
    for (std::thread& t : racers) t.join();
    EXPECT_GT(held.load(), 0) << "the racers never held the file";
    EXPECT_EQ(lost.load(), 0) << "of " << held.load() << " opens held";
  }
}

// A tmpfs of the test's own at `folder` (another file system than the
// test's root), of `size`; unmounted when it goes.
struct OwnTmpfs {
  OwnTmpfs(const std::string& folder, const char* size) : path(folder) {
    fs::create_directories(folder);
    mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    why = mounted ? "" : std::strerror(errno);
  }
  ~OwnTmpfs() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  std::string path, why;
  bool mounted = false;
};

// A move onto an existing file of another file system copies and replaces
// it under the one sharing check it holds, and one that fails there (that
// file system is full) leaves the file where it was, the target as it was,
// and no temporary file. Before, the move waited for ever on its own check
// of the target (run in a program of its own, so that such a wait is ended).
TEST_F(WinFileTest, AMoveOntoAnExistingFileOfAnotherFileSystemReplacesItOrLeavesItAsItWas) {
  OwnTmpfs other(File("other"), "256k");
  if (!other.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (" << other.why << ")";
  const DWORD flags = MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING;
  auto move = [&](const std::string& from, const std::string& to) {
    HANDLE child = vantor::win::SpawnProcess("win_test_child", {"move", from, to, std::to_string(flags)});
    EXPECT_NE(child, nullptr) << GetLastError();
    if (!child) return -1;
    DWORD code = 1000;
    if (WaitForSingleObject(child, 60000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(child, &code);
    } else {
      TerminateProcess(child, 9);
      WaitForSingleObject(child, 10000);
      ADD_FAILURE() << "the move waited for a minute";
    }
    CloseHandle(child);
    return static_cast<int>(code);
  };
  auto names = [&] {
    std::set<std::string> in;
    for (const auto& e : fs::directory_iterator(other.path)) in.insert(e.path().filename().string());
    return in;
  };
  Put("moved.txt", "moved");
  std::ofstream(other.path + "/target.txt") << "old";
  EXPECT_EQ(move(File("moved.txt"), other.path + "/target.txt"), 0);
  EXPECT_FALSE(fs::exists(File("moved.txt")));
  EXPECT_EQ(Get("other/target.txt"), "moved");
  EXPECT_EQ(names(), std::set<std::string>{"target.txt"});
  // Larger than the other file system holds.
  Put("large.bin", std::string(1 << 20, 'x'));
  EXPECT_EQ(move(File("large.bin"), other.path + "/target.txt"), static_cast<int>(ERROR_DISK_FULL));
  EXPECT_EQ(fs::file_size(File("large.bin")), 1u << 20);
  EXPECT_EQ(Get("other/target.txt"), "moved");
  EXPECT_EQ(names(), std::set<std::string>{"target.txt"});
}

TEST_F(WinFileTest, ShareModesHoldAcrossProcesses) {
  const std::string file = File("cross.bin"), ready = File("ready"), go = File("go");
  HANDLE child = vantor::win::SpawnProcess("win_test_child", {"hold", file, "0", ready, go});
  ASSERT_NE(child, nullptr) << GetLastError();
  for (int i = 0; i < 6000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready));
  HANDLE h = CreateFileA(file.c_str(), R, SR | SW, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  std::ofstream(go) << "go";
  ASSERT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(child, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(child);
  h = CreateFileA(file.c_str(), R, SR | SW, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// win_test_child run with its own mounts (a private mount namespace, as
// unshare(1) makes), after `before` has run there as root: its exit code and
// what it printed; nullopt where no such namespace can be made here.
std::optional<vantor::testing::RunResult> RunChildWithOwnMounts(const std::string& before,
                                                               const std::vector<std::string>& args) {
  if (vantor::testing::RunProgram("/usr/bin/unshare", {"-m", "true"}).exitCode != 0) return std::nullopt;
  std::vector<std::string> all{"-m", "sh", "-c", before + " && exec \"$0\" \"$@\"",
                               vantor::testing::LibDir() + "/win_test_child"};
  all.insert(all.end(), args.begin(), args.end());
  return vantor::testing::RunProgram("/usr/bin/unshare", all);
}

// Where /proc is not mounted (an empty file system over it), a nameless new
// file could not be named from its descriptor: each save makes its new file
// under its temporary name at once instead, puts it in place and leaves
// nothing else. Before, every save failed there.
TEST_F(WinFileTest, ASaveWorksWhereProcIsNotMounted) {
  fs::create_directories(File("saves"));
  const std::string out = File("saves/saved.bin");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers read their options and, at the end, the threads from
  // /proc: only the child's own descriptors there, through which a file is
  // named anew, are hidden (sh's process is the child's, exec keeps it).
  const std::string hide = "mount -t tmpfs none /proc/$$/fd && ! test -e /proc/self/fd/0";
#else
  const std::string hide = "mount -t tmpfs none /proc && ! test -e /proc/self";
#endif
  const auto run = RunChildWithOwnMounts(hide, {"args", out, "one", "two"});
  if (!run) GTEST_SKIP() << "no mount namespace of its own can be made here";
  EXPECT_EQ(run->exitCode, 0) << run->output;
  EXPECT_EQ(vantor::testing::ReadText(out), std::string("one\0two\0", 8));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(File("saves"))) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"saved.bin"});
}

// Where /proc is not mounted, ten programs killed in the middle of a save
// (each held once its new version is half written under its temporary
// name) each leave that temporary beside the file; the next save removes
// it and leaves nothing beside the file. Another program's save still going
// meanwhile (held the same way) keeps its temporary, which goes with the
// save after its program has. Before, the killed saves' temporaries stayed
// for ever.
TEST_F(WinFileTest, TemporariesOfSavesKilledWhereProcIsNotMountedGoWithTheNextSave) {
  fs::create_directories(File("saves"));
  const std::string out = File("saves/hive");
  Put("saves/hive", "old");
#if defined(__SANITIZE_ADDRESS__)
  const std::string hide = "mount -t tmpfs none /proc/$$/fd && ! test -e /proc/self/fd/0";
#else
  const std::string hide = "mount -t tmpfs none /proc && ! test -e /proc/self";
#endif
  if (!RunChildWithOwnMounts("true", {"exit", "0"})) GTEST_SKIP() << "no mount namespace of its own can be made here";
  // A save held in the middle, in a program of its own without /proc: its handle once it is held.
  int held = 0;
  auto holdASave = [&]() -> HANDLE {
    const std::string ready = File("ready" + std::to_string(++held));
    HANDLE child = vantor::win::SpawnProcess(
        "/usr/bin/unshare", {"-m", "sh", "-c", hide + " && exec \"$0\" \"$@\"",
                             vantor::testing::LibDir() + "/win_test_child", "unfinished", out, ready});
    EXPECT_NE(child, nullptr);
    for (int i = 0; i < 6000 && child && !fs::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(ready)) << "the save was not held";
    return child;
  };
  auto kill9 = [](HANDLE child) {
    TerminateProcess(child, 9);
    EXPECT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    CloseHandle(child);
  };
  auto names = [&] {
    std::set<std::string> in;
    for (const auto& e : fs::directory_iterator(File("saves"))) in.insert(e.path().filename().string());
    return in;
  };
  auto save = [&](const std::string& what) {
    const auto run = RunChildWithOwnMounts(hide, {"args", out, what});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, 0) << run->output;
    EXPECT_EQ(vantor::testing::ReadText(out), what + '\0');
  };
  // Each killed save leaves its temporary, and the save after it (held in turn) removes it.
  for (int i = 0; i < 10; ++i) {
    kill9(holdASave());
    EXPECT_EQ(names().size(), 2u) << "after kill " << i + 1;
  }
  const HANDLE live = holdASave();
  save("new");
  const std::set<std::string> left = names();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left.count("hive"));
  EXPECT_TRUE(std::next(left.begin())->starts_with("hive.tmp")) << "the live save's temporary";
  kill9(live);
  save("newer");
  EXPECT_EQ(names(), std::set<std::string>{"hive"});
}

// The folder of the locks that hold share modes between programs, when
// what is at its name is not the user's own (another user's folder anyone
// may enter, or a link another user put there): it is not used, and the
// program says so once, naming what is there and whose, and that the locks
// are off for its run; the open itself goes on. Before, the locks were off
// and nothing was said.
TEST_F(WinFileTest, ASharingLocksFolderNotTheUsersOwnIsSaidAndNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "what another user owns is made by root only";
  const std::string folder = "/dev/shm/vantor-share-0", file = File("shared.bin"), ready = File("ready");
  const struct {
    std::string plant, said;
  } rows[] = {
      {"mkdir -m 0777 " + folder + " && chown 4242:4242 " + folder,
       "The sharing locks' folder " + folder + " belongs to user 4242, not to this program's user 0 (root)"},
      {"ln -s /tmp " + folder + " && chown -h 4242:4242 " + folder,
       "The sharing locks' folder " + folder + " is a link to /tmp of user 4242, not a folder"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.plant);
    fs::remove(ready);
    const auto run = RunChildWithOwnMounts("mount -t tmpfs none /dev/shm && " + row.plant,
                                           {"hold", file, "0", ready, ready});
    if (!run) GTEST_SKIP() << "no mount namespace of its own can be made here";
    EXPECT_EQ(run->exitCode, 0) << run->output;
    EXPECT_NE(run->output.find(row.said + ": it is not used, and the locks that keep two programs from writing one "
                                          "file are off for this run"),
              std::string::npos)
        << run->output;
  }
}

TEST_F(WinFileTest, DispositionsFollowWindows) {
  HANDLE h = Open("n.txt", W, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  CloseHandle(h);
  EXPECT_EQ(Open("n.txt", W, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  h = Open("n.txt", R, SR, OPEN_ALWAYS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(h, nullptr), 5u) << "OPEN_ALWAYS keeps the content";
  CloseHandle(h);

  h = Open("n.txt", W, 0, CREATE_ALWAYS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u) << "CREATE_ALWAYS truncates";
  CloseHandle(h);

  Put("n.txt", "again");
  h = Open("n.txt", R, SR, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u) << "even a reader's CREATE_ALWAYS truncates";
  CloseHandle(h);

  h = Open("fresh.txt", W, 0, OPEN_ALWAYS);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);

  EXPECT_EQ(Open("n.txt", R, SR, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE) << "truncating needs write access";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Open("absent.txt", W, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinFileTest, ErrorsMapToWin32Codes) {
  EXPECT_EQ(Open("missing.txt", R, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("no-folder/missing.txt", R, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Open("no-folder/new.txt", W, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(File("no-folder/x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // A folder or a FIFO cannot be opened as a file (the FIFO's open would wait
  // for a writer); a handle cannot write without write access.
  fs::create_directory(File("folder"));
  EXPECT_EQ(Open("folder", W, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(Open("fifo", R, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Nor read whole, and what each is said in words; a device would read without end.
  std::string whole = "left";
  for (const char* name : {"folder", "fifo"}) {
    EXPECT_FALSE(vantor::win::ReadWholeFile(File(name), whole)) << name;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
  }
  EXPECT_FALSE(vantor::win::ReadWholeFile("/dev/zero", whole));
  EXPECT_EQ(whole, "left");
  struct stat st {};
  const std::pair<const char*, const char*> kinds[] = {{"folder", "a folder"}, {"fifo", "a FIFO"}, {"/dev/null", "a device"}};
  for (const auto& [name, kind] : kinds) {
    ASSERT_EQ(::stat(name[0] == '/' ? name : File(name).c_str(), &st), 0) << name;
    EXPECT_STREQ(vantor::win::NotAFileKind(st.st_mode), kind) << name;
  }
  Put("ro.txt", "data");
  HANDLE h = Open("ro.txt", R, SR, OPEN_EXISTING);
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  CloseHandle(h);

  // A read-only file refuses writers and deletion, whoever asks.
  ASSERT_TRUE(SetFileAttributesA(File("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(File("ro.txt").c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Open("ro.txt", W, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("ro.txt", R, SR, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA(File("ro.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get("ro.txt"), "data");
  h = Open("ro.txt", R, SR, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << "reading is still allowed";
  CloseHandle(h);
  ASSERT_TRUE(SetFileAttributesA(File("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(File("ro.txt").c_str()));

  const std::pair<int, DWORD> table[] = {{ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
                                         {EPERM, ERROR_ACCESS_DENIED},   {ENOSPC, ERROR_DISK_FULL},
                                         {EEXIST, ERROR_FILE_EXISTS},    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
                                         {ENOTDIR, ERROR_PATH_NOT_FOUND}, {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}};
  for (auto [err, code] : table) EXPECT_EQ(vantor::win::Win32ErrorFromErrno(err), code) << err;
}

TEST_F(WinFileTest, SeeksPastFourGigabytesOnASparseFile) {
  HANDLE h = Open("big.bin", R | W, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const LONGLONG far = 5LL << 30;  // 5 GiB
  LARGE_INTEGER to, now;
  to.QuadPart = far;
  ASSERT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, far);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "Z", 1, &n, nullptr));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, far + 1);
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(h, &high), 0x40000001u);  // 5 GiB + 1 = 0x1'4000'0001
  EXPECT_EQ(high, 1u);

  // The 32-bit form with a high word reaches the same place.
  LONG hi = 1;
  EXPECT_EQ(SetFilePointer(h, 0x40000000, &hi, FILE_BEGIN), 0x40000000u);
  EXPECT_EQ(hi, 1);
  char c = 0;
  ASSERT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(c, 'Z');
  // Without the high word, a position above 4 GiB is refused and nothing moves.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  LARGE_INTEGER zero{};
  ASSERT_TRUE(SetFilePointerEx(h, zero, &now, FILE_CURRENT));
  EXPECT_EQ(now.QuadPart, far + 1);
  // Before the start is an error, not a wrap.
  to.QuadPart = -(far + 2);
  EXPECT_FALSE(SetFilePointerEx(h, to, nullptr, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // Reading at the end gives 0 bytes and success.
  ASSERT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // SetEndOfFile cuts at the current position.
  to.QuadPart = 3;
  SetFilePointerEx(h, to, nullptr, FILE_BEGIN);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  CloseHandle(h);
}

TEST_F(WinFileTest, UnbufferedIoWorksWhereDirectIoIsRefused) {
  // /dev/shm (tmpfs) refuses direct I/O; the scratch folder's file system may not.
  std::vector<std::string> folders{Dir()};
  char shm[] = "/dev/shm/vantor-win-test-XXXXXX";
  if (mkdtemp(shm)) folders.push_back(shm);
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    std::string file = folder + "/unbuffered.bin";
    std::string content(8192, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(vantor::win::WriteFileAtomically(file, content));
    HANDLE h = CreateFileA(file.c_str(), R, SR, nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    alignas(4096) static char aligned[4096];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, aligned, 4096, &n, nullptr));
    EXPECT_EQ(n, 4096u);
    EXPECT_EQ(std::memcmp(aligned, content.data(), 4096), 0);
    // An unaligned buffer and size still read correctly (buffered from then on).
    std::vector<char> odd(1001);
    ASSERT_TRUE(ReadFile(h, odd.data() + 1, 1000, &n, nullptr));
    EXPECT_EQ(n, 1000u);
    EXPECT_EQ(std::memcmp(odd.data() + 1, content.data() + 4096, 1000), 0);
    CloseHandle(h);
  }
  if (folders.size() > 1) fs::remove_all(folders[1]);
}

TEST_F(WinFileTest, FindFilesMatchesWildcardsCaseInsensitively) {
  fs::create_directory(File("f"));
  for (const char* n : {"alpha.TXT", "beta.txt", "gamma.dat", "noext", "a1.txt", "ab.txt"}) Put(std::string("f/") + n, "x");
  fs::create_directory(File("f/sub"));
  auto find = [&](const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(find(File("f/*.txt")), (V{"a1.txt", "ab.txt", "alpha.TXT", "beta.txt"}));
  EXPECT_EQ(find(File("f/a?.TXT")), (V{"a1.txt", "ab.txt"}));
  EXPECT_EQ(find(File("f/*a*.d?t")), (V{"gamma.dat"}));
  EXPECT_EQ(find(File("f/noext.*")), (V{"noext"}));
  EXPECT_EQ(find(File("f/ALPHA.txt")), (V{"alpha.TXT"}));
  EXPECT_EQ(find(File("f/*.*")), (V{".", "..", "a1.txt", "ab.txt", "alpha.TXT", "beta.txt", "gamma.dat", "noext", "sub"}));
  std::string backslashed = File("f/*.dat");
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(find(backslashed), (V{"gamma.dat"}));

  WIN32_FIND_DATAA fd;
  EXPECT_EQ(FindFirstFileA(File("f/zzz*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA(File("f/nowhere/*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  HANDLE h = FindFirstFileA(File("f/sub").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  h = FindFirstFileA(File("f/beta.txt").c_str(), &fd);
  EXPECT_EQ(fd.nFileSizeLow, 1u);
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  FindClose(h);
}

TEST_F(WinFileTest, WindowsNamesFindFilesWhateverTheirCase) {
  Put("system.ini", "[boot]");
  std::string windowsPath = File("SYSTEM.INI");
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  HANDLE h = CreateFileA(windowsPath.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[16] = {};
  DWORD n = 0;
  ReadFile(h, buf, sizeof buf, &n, nullptr);
  EXPECT_EQ(std::string(buf, n), "[boot]");
  CloseHandle(h);
  EXPECT_NE(GetFileAttributesA(windowsPath.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(vantor::win::ToHostPath("C:\\clips\\a.avi"), "/clips/a.avi");
}

TEST_F(WinFileTest, FoldersMoveCopyAndNames) {
  EXPECT_TRUE(CreateDirectoryA(File("d1").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(File("d1").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA(File("x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(File("d1").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  Put("d1/f", "1");
  EXPECT_FALSE(RemoveDirectoryA(File("d1").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(DeleteFileA(File("d1").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  Put("a", "AAA");
  Put("b", "B");
  EXPECT_FALSE(CopyFileA(File("a").c_str(), File("b").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(File("a"), old);
  EXPECT_TRUE(CopyFileA(File("a").c_str(), File("b").c_str(), FALSE));
  EXPECT_EQ(Get("b"), "AAA");
  EXPECT_EQ(fs::last_write_time(File("b")), fs::last_write_time(File("a"))) << "the copy keeps the write time";
  Put("c", "C");
  EXPECT_FALSE(MoveFileA(File("c").c_str(), File("b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA(File("c").c_str(), File("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Get("b"), "C");
  EXPECT_FALSE(fs::exists(File("c")));

  char buf[MAX_PATH];
  LPSTR part = nullptr;
  DWORD n = GetFullPathNameA((Dir() + "/d1/../d1/./f").c_str(), sizeof buf, buf, &part);
  EXPECT_EQ(std::string(buf, n), Dir() + "/d1/f");
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "f");
  EXPECT_EQ(GetFullPathNameA("x", 2, buf, nullptr), GetFullPathNameA("x", 0, nullptr, nullptr))
      << "too small a buffer reports the size needed";

  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    char tmp[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(Dir().c_str(), "vnt", 0, tmp), 0u);
    EXPECT_TRUE(fs::exists(tmp));
    names.insert(tmp);
  }
  EXPECT_EQ(names.size(), 5u);
  n = GetTempPathA(sizeof buf, buf);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(buf[n - 1], '/');
}

TEST_F(WinFileTest, AtomicWritesReplaceWholeFilesAndLeaveNoLitter) {
  const std::string file = File("settings.txt");
  ASSERT_TRUE(vantor::win::WriteFileAtomically(file, std::string("first")));
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(vantor::win::WriteFileAtomically(file, std::string("second version")));
  EXPECT_EQ(Get("settings.txt"), "second version");
  struct stat st;
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
  int entries = 0;
  for (auto& e : fs::directory_iterator(Dir())) entries += e.path().filename() != "root";
  EXPECT_EQ(entries, 1) << "no temporary files left behind";

  EXPECT_FALSE(vantor::win::WriteFileAtomically(File("absent/x.txt"), std::string("y")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(File("absent")));
}

// Under a file-size limit (`ulimit -f`, the signal at its default as a shell
// leaves it) a write past the limit fails as on a full disk and the program
// lives on to say so. Run in a fresh process: the signal's disposition is
// the process's.
TEST_F(WinFileTest, AWritePastTheFileSizeLimitFailsAndTheProgramLivesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = File("limited.bin");
  const std::string atomic = File("limited.txt");
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) std::_Exit(10);
        std::vector<char> block(8192, 'x');
        DWORD done = 0;
        const BOOL written = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &done, nullptr);
        const DWORD error = GetLastError();
        CloseHandle(h);
        if (written || done != 4096) std::_Exit(11);
        if (error != ERROR_FILE_TOO_LARGE) std::_Exit(12);
        if (vantor::win::WriteFileAtomically(atomic, std::string(8192, 'y'))) std::_Exit(13);
        std::_Exit(GetLastError() == ERROR_FILE_TOO_LARGE ? 0 : 14);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(atomic)) << "a failed atomic write leaves no file";
}

TEST_F(WinFileTest, AppendOnlyOverlappedTransfersAndAttributeData) {
  Put("log.txt", "one\n");
  HANDLE h = Open("log.txt", FILE_APPEND_DATA, SR | SW, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "two\n", 4, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(Get("log.txt"), "one\ntwo\n") << "append-only access writes at the end";

  h = Open("log.txt", R | W, 0, OPEN_EXISTING);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.Offset = 4;
  ov.hEvent = done;
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h, buf, 3, nullptr, &ov));
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0) << "the event is set on completion";
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buf, 3), "two");
  CloseHandle(done);
  CloseHandle(h);

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(File("log.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 8u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_FALSE(GetFileAttributesExA(File("none").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
