// Files that are not what they seem, through the programs a person runs
// (vntryno-headless, vantor-register, vantor-capture), each given a time
// limit only a hang reaches:
// - every whole-file reader (registry hives, play lists, title scripts,
//   pictures read whole, the capture driver's profile and size list) given a
//   link to an endless file (/proc/self/pagemap says its size is 0 and never
//   ends), a FIFO or a 2 GB sparse file refuses it, naming it;
// - a FIFO or a link under any fixed temporary or part name the demo's
//   savers use is neither waited on nor followed, and the link's target keeps
//   its content;
// - a file the programs lock, append to or change in place that has another
//   name too (a backup made with hard links) keeps them working, and the
//   other name keeps what it had.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::BinDir;
using e2e::RunProgram;
using e2e::RunResult;

// Far beyond any run here, even on a loaded machine: only a hang reaches it.
constexpr DWORD kHangMs = 300'000;

struct Shape {
  const char* what;
  const char* said;  // what the refusal says, after the file's name
  void (*make)(const std::string& path);
};

void MakeEndless(const std::string& path) { ASSERT_EQ(::symlink("/proc/self/pagemap", path.c_str()), 0); }
void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
void MakeSparse(const std::string& path) {
  std::ofstream(path, std::ios::binary).flush();
  fs::resize_file(path, 2'000'000'000);
}

class HostileFiles : public e2e::FreshRoot {
 protected:
  RunResult Headless(const std::vector<std::string>& args) {
    return RunProgram(BinDir() + "/vntryno-headless", args, {{"VANTOR_ROOT", Root()}}, {}, kHangMs);
  }
  std::string WriteList(const std::string& line) {
    const std::string list = Root() + "/list.ryn";
    std::ofstream(list, std::ios::binary) << line << "\r\n";
    return list;
  }
};

// The registry's hives, read by every program: vantor-register and the
// play-out stop, naming the hive and why; the hive is left as it is.
TEST_F(HostileFiles, AHiveThatNeverEndsIsAFifoOrHugeStopsEveryProgramNamingIt) {
  const Shape shapes[] = {
      {"endless", "cannot be read: it is too large (more than 1 MiB)", MakeEndless},
      {"FIFO", "is a FIFO, not a file", MakeFifo},
      {"sparse", "cannot be read: it is too large (more than 16 MiB)", MakeSparse},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    fs::remove_all(Root() + "/registry");
    ASSERT_EQ(Register().exitCode, 0);
    for (const char* name : {"HKCR", "HKCU"}) {
      const std::string hive = Root() + "/registry/" + name;
      fs::remove(hive);
      s.make(hive);
    }
    const std::string hkcr = Root() + "/registry/HKCR", hkcu = Root() + "/registry/HKCU";
    const RunResult reg = RunProgram(BinDir() + "/vantor-register", {"--root", Root(), BinDir()}, {}, {}, kHangMs);
    EXPECT_NE(reg.exitCode, 0) << reg.output;
    EXPECT_NE(reg.exitCode, -1) << reg.output;
    EXPECT_NE(reg.output.find("the hive file " + hkcr + " " + s.said), std::string::npos) << reg.output;
    const RunResult play = Headless({"--quiet", "--demo", Root() + "/demo"});
    EXPECT_EQ(play.exitCode, 1) << play.output;
    EXPECT_NE(play.output.find("the hive file " + hkcr + " " + s.said), std::string::npos) << play.output;
    EXPECT_NE(play.output.find("stopped without changing it"), std::string::npos) << play.output;
    struct stat st {};
    ASSERT_EQ(::lstat(hkcu.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size < 1000) << "the hive was written over";
  }
}

// A play list, a title script and a picture read whole, as the play-out
// reads them: the list is refused before anything runs, the script and the
// picture when their item comes, each naming the file and why.
TEST_F(HostileFiles, AListAScriptOrAPictureThatNeverEndsIsAFifoOrHugeIsRefusedNamingIt) {
  ASSERT_EQ(Register().exitCode, 0);
  const struct {
    const char* what;
    void (*make)(const std::string& path);
    const char* list;     // the play list's refusal
    const char* script;   // the title script's
    const char* picture;  // the picture's
  } shapes[] = {
      {"endless", MakeEndless, "it is too large (more than 16 MiB)", "it is too large for a title script",
       "the file is too large"},
      {"FIFO", MakeFifo, "it is a FIFO, not a file", "it is a FIFO, not a file", "it is a FIFO, not a file"},
      {"sparse", MakeSparse, "it is too large (more than 16 MiB)", "it is too large for a title script",
       "the file is too large"},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    const std::string dir = Root() + "/" + s.what;
    fs::create_directories(dir);
    const std::string list = dir + "/list.ryn", script = dir + "/title.spt", picture = dir + "/picture.bmp";
    for (const std::string& name : {list, script, picture}) s.make(name);

    const RunResult refused = Headless({"--quiet", list});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find("cannot read " + list + ": " + s.list), std::string::npos) << refused.output;

    for (const auto& [line, file, said] : {std::tuple{"title 0:00:02.00 " + script, script, s.script},
                                           std::tuple{"picture 0:00:01.00 " + picture, picture, s.picture}}) {
      SCOPED_TRACE(line);
      const RunResult run = Headless({"--quiet", "--max-seconds", "30", WriteList(line)});
      EXPECT_NE(run.exitCode, -1) << run.output;
      EXPECT_NE(run.output.find(file), std::string::npos) << run.output;
      EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    }
  }
}

// The capture driver's profile (system.ini) and its size list: the capture
// goes on with the defaults, the profile is named once on stderr and left as
// it is.
TEST_F(HostileFiles, TheCaptureDriversProfileOrSizeListThatNeverEndsIsNamedAndLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(RegisterForCapture());
  const Shape shapes[] = {
      {"endless", "cannot be read: it is too large (more than 16 MiB)", MakeEndless},
      {"FIFO", "cannot be read: it is a FIFO, not a file", MakeFifo},
      {"sparse", "cannot be read: it is too large (more than 16 MiB)", MakeSparse},
  };
  for (const std::string name : {Root() + "/system.ini", Root() + "/system/vntdgrab.res"}) {
    for (const Shape& s : shapes) {
      SCOPED_TRACE(name + " " + s.what);
      const std::string saved = name + ".saved";
      if (fs::exists(name)) fs::rename(name, saved);
      s.make(name);
      const RunResult run = RunProgram(BinDir() + "/vantor-capture", {"--frames", "3", "--out", Root() + "/c.avi"},
                                       {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}}, {}, kHangMs);
      EXPECT_NE(run.exitCode, -1) << run.output;
      EXPECT_NE(run.output.find("the profile " + name + " " + s.said), std::string::npos) << run.output;
      struct stat st {};
      ASSERT_EQ(::lstat(name.c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size < 1000) << "the profile was written over";
      fs::remove(name);
      if (fs::exists(saved)) fs::rename(saved, name);
    }
  }
}

// The demo saves its settings (the registry), pictures, movies, list and
// recording. A FIFO, then a link, then a hard link to a file outside, under
// every fixed temporary or part name its savers used or use: the demo is made
// and played to its end, nothing waits, and the file outside keeps its
// content.
TEST_F(HostileFiles, NothingUnderAFixedTemporaryOrPartNameIsFollowedOrWaitedOn) {
  const std::vector<std::string> names = {
      "registry/HKCU.tmp",                   // the hive writer's old temporary name
      "demo/bars.422.part",                  // a picture's part name
      "demo/bars.422.part.vnt-new",          // the picture writer's old temporary name
      "demo/clip.avi.part",                  // a movie's part name
      "demo/clip.avi.part.avrix-part",       // the AVI writer's part name, when the demo had one of its own
      "demo/clip.avi.avrix-part",            // the AVI writer's part name
      "demo/program.y4m.part",               // the recording's part names
      "demo/program.wav.part",
  };
  for (const std::string kind : {"FIFO", "link", "hard link"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(Root() + "/registry");
    fs::remove_all(Root() + "/demo");
    ASSERT_EQ(Register().exitCode, 0);
    fs::create_directories(Root() + "/demo");
    const std::string precious = Root() + "/precious.txt";
    std::ofstream(precious, std::ios::binary) << "precious";
    for (const std::string& name : names) {
      const std::string path = Root() + "/" + name;
      if (kind == "FIFO")
        MakeFifo(path);
      else if (kind == "link")
        ASSERT_EQ(::symlink(precious.c_str(), path.c_str()), 0);
      else
        ASSERT_EQ(::link(precious.c_str(), path.c_str()), 0);
    }
    const RunResult run = Headless({"--quiet", "--demo", Root() + "/demo"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("the list played to its end"), std::string::npos) << run.output;
    EXPECT_EQ(vantor::testing::ReadText(precious), "precious");
    for (const char* made : {"demo/bars.422", "demo/clip.avi", "demo/program.y4m", "demo/program.wav"}) {
      struct stat st {};
      ASSERT_EQ(::lstat((Root() + "/" + made).c_str(), &st), 0) << made;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << made;
      EXPECT_GT(st.st_size, 1000) << made;
    }
    EXPECT_NE(vantor::testing::ReadText(Root() + "/registry/HKCU").find("DefaultPicture1"), std::string::npos);
  }
}

// The machine's disk turns file as no file can be used (a folder, a link
// that loops, a link to a file outside): a play-out of movies says so once, in its output and its log book, counts it
// among its notices, takes its turns inside the process and plays its list
// to the end, and leaves the file (and the one outside) as it is; it never
// waits for a turn it handed back.
TEST_F(HostileFiles, ADiskTurnsFileThatCannotBeUsedIsANoticeAndTheListPlaysToItsEnd) {
  ASSERT_EQ(Register().exitCode, 0);
  const std::string demo = Root() + "/demo";
  Headless({"--quiet", "--max-seconds", "1", "--demo", demo});  // only its media are wanted
  ASSERT_TRUE(fs::exists(demo + "/clip.avi"));
  const std::string turns = Root() + "/board/disk_turns.txt", precious = Root() + "/precious.txt";
  std::ofstream(precious, std::ios::binary) << "precious";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* why;
    bool link;
  } shapes[] = {
      {"a folder", [&] { fs::create_directories(turns); }, "it is a folder, not a file", false},
      {"a link that loops", [&] { ASSERT_EQ(::symlink(turns.c_str(), turns.c_str()), 0); }, "it is a link, not a file",
       true},
      {"a link outside", [&] { ASSERT_EQ(::symlink(precious.c_str(), turns.c_str()), 0); },
       "it is a link, not a file", true},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    fs::remove_all(turns);
    fs::create_directories(Root() + "/board");
    shape.make();
    const std::string dir = Root() + "/run";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string list = dir + "/list.ryn";
    std::ofstream(list, std::ios::binary) << "movie 0:00:01.00 " << demo << "/clip.avi\r\nmovie 0:00:01.00 " << demo
                                          << "/clip.avi\r\n";
    const RunResult run = Headless({"--quiet", "--log", dir, list});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Summary: 2 items played, 0 errors, 1 notices, the list played to its end"),
              std::string::npos)
        << run.output;
    const std::string said = "the machine's disk turns file " + turns + " cannot be used (" + shape.why + ")";
    EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    std::string book;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("vntryno-", 0) == 0) book += vantor::testing::ReadText(e.path());
    EXPECT_NE(book.find(said), std::string::npos) << book;
    EXPECT_EQ(fs::is_symlink(turns), shape.link);
    EXPECT_EQ(vantor::testing::ReadText(precious), "precious");
  }
}

// The log book's folder missing: the run says so and does not start. A link
// in the day file's place (to a file outside, or to one that is missing) is
// not written through: the run says the log book cannot be written, and its
// summary that it is not whole, and not that it kept to its clock; nor is a
// day file another user made first.
TEST_F(HostileFiles, ALogBookThatCannotBeWrittenIsSaid) {
  ASSERT_EQ(Register().exitCode, 0);
  const std::string list = WriteList("pause 0:00:00.40");
  const RunResult missing = Headless({"--quiet", "--log", Root() + "/missing", list});
  EXPECT_EQ(missing.exitCode, 2) << missing.output;
  EXPECT_NE(missing.output.find("cannot write the log book in " + Root() + "/missing: there is no such folder"),
            std::string::npos)
      << missing.output;
  EXPECT_EQ(missing.output.find("Summary"), std::string::npos) << missing.output;

  const std::string dir = Root() + "/book", precious = Root() + "/precious.txt", absent = Root() + "/absent";
  std::ofstream(precious, std::ios::binary) << "precious";
  for (const std::string& target : {precious, absent}) {
    SCOPED_TRACE(target);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The day files of today and tomorrow, should the run pass midnight.
    const std::time_t now = std::time(nullptr);
    for (std::time_t t : {now, now + 86400}) {
      char name[64];
      std::strftime(name, sizeof name, "vntryno-%Y%m%d.log", std::localtime(&t));
      ASSERT_EQ(::symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
    }
    const RunResult run = Headless({"--quiet", "--realtime", "--log", dir, list});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("the log book cannot be written: " + dir + "/vntryno-"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(": it is a link, not a file"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Log book: NOT written whole"), std::string::npos) << run.output;
    // What came late would have been said in it: the run cannot say it kept to its clock.
    EXPECT_EQ(run.output.find("Kept to its clock"), std::string::npos) << run.output;
    EXPECT_EQ(vantor::testing::ReadText(precious), "precious");
    EXPECT_FALSE(fs::exists(absent));
  }
  // The day files another user made first in a folder anyone may write to:
  // theirs, not written to, and said naming whose they are. Before, the
  // run appended its lines after theirs and said nothing.
  if (geteuid() != 0) return;  // what another user owns is made by root only
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> theirs;
  for (std::time_t t : {now, now + 86400}) {
    char name[64];
    std::strftime(name, sizeof name, "vntryno-%Y%m%d.log", std::localtime(&t));
    theirs.push_back(dir + "/" + name);
    std::ofstream(theirs.back(), std::ios::binary) << "theirs\r\n";
    ASSERT_EQ(::chmod(theirs.back().c_str(), 0666), 0);
    ASSERT_EQ(::chown(theirs.back().c_str(), 4242, 4242), 0);
  }
  const RunResult run = Headless({"--quiet", "--realtime", "--log", dir, list});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("the log book cannot be written: " + dir + "/vntryno-"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(": it belongs to user 4242, not to this program's user 0 (root)"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Log book: NOT written whole"), std::string::npos) << run.output;
  for (const std::string& file : theirs) EXPECT_EQ(vantor::testing::ReadText(file), "theirs\r\n") << file;
}

// The day files of today and tomorrow (should a run pass midnight) in `dir`.
std::vector<std::string> DayFiles(const std::string& dir) {
  std::vector<std::string> files;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t : {now, now + 86400}) {
    char name[64];
    std::strftime(name, sizeof name, "vntryno-%Y%m%d.log", std::localtime(&t));
    files.push_back(dir + "/" + name);
  }
  return files;
}

const std::string kMadeOwn =
    ": it had another name too (a hard link, as a backup makes); it is now a file of its own, and the other name "
    "keeps what it had";

// Each file the programs lock, append to or change in place under a fixed
// name, given another name too (as a backup made with hard links leaves it):
// registration, the demo and a play-out of movies with its log book work as
// ever. A lock file is taken as it is; a file written is made a file of its
// own, said once (on the console too), and the other name keeps what it had.
TEST_F(HostileFiles, AFixedNameWithAnotherNameTooKeepsEveryProgramWorking) {
  ASSERT_EQ(Register().exitCode, 0);
  const std::string demo = Root() + "/demo", book = Root() + "/book", other = Root() + "/other";
  Headless({"--quiet", "--max-seconds", "1", "--demo", demo});  // only its media are wanted
  ASSERT_TRUE(fs::exists(demo + "/clip.avi"));
  const std::string list = Root() + "/movies.ryn";
  std::ofstream(list, std::ios::binary) << "movie 0:00:01.00 " << demo << "/clip.avi\r\nmovie 0:00:01.00 " << demo
                                        << "/clip.avi\r\n";
  const struct {
    std::vector<std::string> names;
    const char* said;  // the notice of a file written, after its name
  } rows[] = {
      {{Root() + "/registry/HKCR.lock"}, nullptr},
      {{Root() + "/registry/HKCU.lock"}, nullptr},
      {{Root() + "/registry/HKLM.lock"}, nullptr},
      {{Root() + "/board/mixer.lock"}, nullptr},
      {{Root() + "/board/disk_turns.txt"}, "vantor board: the machine's disk turns file "},
      {DayFiles(book), "the log book "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.names.front());
    fs::remove_all(book);
    fs::create_directories(book);
    fs::remove_all(other);
    fs::create_directories(other);
    std::vector<std::string> others;
    for (const std::string& name : row.names) {
      fs::create_directories(fs::path(name).parent_path());
      if (!fs::exists(name)) std::ofstream(name, std::ios::binary) << "";
      others.push_back(other + "/" + std::to_string(others.size()));
      ASSERT_EQ(::link(name.c_str(), others.back().c_str()), 0);
    }
    const std::string kept = vantor::testing::ReadText(others.front());
    // Registration, the demo's settings (HKCU: the demo stopped at once), and
    // a play-out with its log book.
    const RunResult reg = Register(), settings = Headless({"--quiet", "--max-seconds", "1", "--demo", demo});
    EXPECT_EQ(reg.exitCode, 0) << reg.output;
    EXPECT_NE(settings.exitCode, -1) << settings.output;
    for (const RunResult* before : {&reg, &settings})
      EXPECT_EQ(before->output.find("cannot"), std::string::npos) << before->output;
    const RunResult run = Headless({"--quiet", "--log", book, list});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Summary: 2 items played, 0 errors, " + std::string(row.said ? "1" : "0") +
                              " notices, the list played to its end"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("cannot"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("NOT written whole"), std::string::npos) << run.output;
    const std::string name = row.names.front();
    if (row.said) {
      const std::string notice = row.said + name + kMadeOwn;
      EXPECT_NE(run.output.find(notice), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find(notice), run.output.rfind(notice)) << "said more than once on the console: " << run.output;
    }
    struct stat named {}, backup {};
    ASSERT_EQ(::lstat(name.c_str(), &named), 0);
    ASSERT_EQ(::lstat(others.front().c_str(), &backup), 0);
    EXPECT_EQ(named.st_ino != backup.st_ino, row.said != nullptr);
    EXPECT_EQ(vantor::testing::ReadText(others.front()), kept);
    // The play-out's registry and log book: it found its settings and logged.
    EXPECT_NE(vantor::testing::ReadText(DayFiles(book).front()).find("Program finished"), std::string::npos);
  }
}

// A backup of the whole root made with hard links (cp -al): the next
// play-out writes its whole log book, registration works, and every file of
// the backup is as it was.
TEST_F(HostileFiles, AHardLinkBackupOfTheRootChangesNothingInTheBackup) {
  ASSERT_EQ(Register().exitCode, 0);
  const std::string demo = Root() + "/demo", book = Root() + "/book", list = Root() + "/movies.ryn";
  Headless({"--quiet", "--max-seconds", "1", "--demo", demo});  // only its media are wanted
  fs::create_directories(book);
  std::ofstream(list, std::ios::binary) << "movie 0:00:01.00 " << demo << "/clip.avi\r\nmovie 0:00:01.00 " << demo
                                        << "/clip.avi\r\n";
  const RunResult first = Headless({"--quiet", "--log", book, list});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const std::string backup = Root() + ".backup";
  struct Gone {
    std::string path;
    ~Gone() { fs::remove_all(path); }
  } gone{backup};
  ASSERT_EQ(RunProgram("/bin/cp", {"-al", Root(), backup}).exitCode, 0);
  // Each file of the backup: its bytes, or its size and time when large.
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(backup)) {
      if (!e.is_regular_file()) continue;
      const std::string path = e.path().string();
      files[path] = e.file_size() < (1u << 20) ? vantor::testing::ReadText(path)
                                                : std::to_string(e.file_size()) + " bytes of " +
                                                      std::to_string(e.last_write_time().time_since_epoch().count());
    }
    return files;
  };
  const auto before = snapshot();
  ASSERT_GT(before.count(backup + "/registry/HKCR"), 0u);
  ASSERT_GT(before.count(backup + "/board/disk_turns.txt"), 0u);

  const RunResult again = Headless({"--quiet", "--log", book, list});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("the list played to its end"), std::string::npos) << again.output;
  EXPECT_EQ(again.output.find("NOT written whole"), std::string::npos) << again.output;
  EXPECT_EQ(again.output.find("cannot"), std::string::npos) << again.output;
  const RunResult reg = Register();
  EXPECT_EQ(reg.exitCode, 0) << reg.output;
  EXPECT_EQ(reg.output.find("cannot"), std::string::npos) << reg.output;

  // The log book holds both runs, and says once that it became its own; the
  // backup's holds the first run alone.
  const std::string day = DayFiles(book).front();
  const std::string kept = vantor::testing::ReadText(backup + "/book/" + fs::path(day).filename().string());
  const std::string now = vantor::testing::ReadText(day);
  EXPECT_EQ(now.rfind(kept, 0), 0u);
  EXPECT_NE(now.find("Program finished", kept.size()), std::string::npos);
  EXPECT_NE(now.find(day + kMadeOwn), std::string::npos);
  EXPECT_EQ(now.find(day + kMadeOwn), now.rfind(day + kMadeOwn));
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
