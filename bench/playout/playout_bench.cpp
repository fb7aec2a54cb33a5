// Play-out speed of the demo list through the whole engine, unthrottled: the
// channel server, the preparing worker and the play server's timelines
// feeding the emulated board, whose clock is stepped as soon as every FIFO's
// writer has delivered the frame. Reported as a multiple of real time
// (x_realtime), without the program output recorded (target above 80) and
// with it recorded as Y4M and WAV (target above 40). A recorded run is done
// when its recording is on the disk: its time runs from the start of the
// play-out until its files are flushed (fsync), so a machine that writes
// back slower than it plays shows it (its play-out alone is printed beside).
//
// A round plays the list once of each kind, the kind that goes first
// changing from round to round (unrecorded first in the first round), so that
// the machine's load and whatever one run leaves behind weigh on both alike.
// Every run starts on a settled disk: what the machine's folder holds is
// flushed to the disk first, and a recording is flushed (counted in its run)
// and then removed as soon as its run ends, so that no run plays while an
// earlier run's output (about 800 MB a recording) is still being written
// back, and no recording is left.
// An untimed unrecorded warm-up run comes first. Each run prints a line in
// the order played ("run N: unrecorded|recorded, ..."), and the rounds end
// in RATIO lines: each kind as the median of its rounds against real time
// (peer 1.0), and the recorded run against the unrecorded one of the same
// round, each with its range over the rounds.
//
// --rounds N plays N rounds (default 7); --seconds S plays only the list's
// first S seconds (a short check). The machine it plays on is a fresh folder
// in the temporary folder, gone when the program ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/common/rounds.h"
#include "platform/com/com.h"
#include "tools/playout/demo_media.h"
#include "tools/playout/headless.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;

struct Machine {
  std::unique_ptr<vantor::testing::TempRoot> root;
  DemoMedia demo;
  std::string recordings;  // the folder a recorded run writes into, empty between runs
  bool ok = false;
  Machine() {
    root = std::make_unique<vantor::testing::TempRoot>("vntryno-bench");
    // Run by hand, the bench finds the programs beside itself.
    std::error_code self;
    const std::string bin = vantor::testing::LibDir(fs::read_symlink("/proc/self/exe", self).parent_path().string());
    if (vantor::testing::RunProgram(bin + "/vantor-register", {"--root", root->Root(), bin}).exitCode != 0) return;
    std::string error;
    ok = MakeDemoMedia(root->File("demo"), demo, error);
    if (!ok) std::fprintf(stderr, "demo media: %s\n", error.c_str());
    recordings = root->File("recordings");
    std::error_code ec;
    fs::create_directories(recordings, ec);
    if (ec) {
      std::fprintf(stderr, "cannot make %s: %s\n", recordings.c_str(), ec.message().c_str());
      ok = false;
    }
  }
};

// Made on first use, removed by main once the play server is unloaded: its
// detach saves its settings into the machine root, which would otherwise
// come back after the root's removal at exit.
std::unique_ptr<Machine> g_machine;

Machine& TheMachine() {
  if (!g_machine) g_machine = std::make_unique<Machine>();
  return *g_machine;
}

// Flushes a file or folder to the disk: 0, or the errno of the failure
// (ENOENT: it is gone, with nothing left to flush).
int SyncPath(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Flushes every file below `folder`, and the folders themselves, to the disk;
// with `remove`, deletes the files once flushed. What the machine's own
// threads remove meanwhile (a file written to a temporary name and renamed)
// is gone and needs no flushing. Answers the bytes of the files, or -1 (said
// on stderr) when one could not be flushed or removed.
long long Settle(const std::string& folder, bool remove) {
  long long bytes = 0;
  bool ok = true;
  std::vector<fs::path> folders{folder};
  for (std::size_t k = 0; k < folders.size(); ++k) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folders[k], ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code statError;
      const fs::file_status st = it->symlink_status(statError);
      if (fs::is_directory(st)) folders.push_back(it->path());
      else if (fs::is_regular_file(st)) files.push_back(it->path());
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
      std::fprintf(stderr, "cannot list %s: %s\n", folders[k].c_str(), ec.message().c_str());
      ok = false;
    }
    for (const fs::path& f : files) {
      std::error_code sizeError;
      const auto size = fs::file_size(f, sizeError);
      int error = SyncPath(f, 0);
      if (error == 0 && remove && ::unlink(f.c_str()) != 0) error = errno;
      if (error == ENOENT) continue;
      if (!sizeError) bytes += static_cast<long long>(size);
      if (error != 0) {
        std::fprintf(stderr, "cannot %s %s: %s\n", remove ? "flush and remove" : "flush", f.c_str(), std::strerror(error));
        ok = false;
      }
    }
    const int error = SyncPath(folders[k], O_DIRECTORY);
    if (error != 0 && error != ENOENT) {
      std::fprintf(stderr, "cannot flush %s: %s\n", folders[k].c_str(), std::strerror(error));
      ok = false;
    }
  }
  return ok ? bytes : -1;
}

// Seconds of the list to play; 0: the whole list.
double g_seconds = 0;
int g_run = 0;

// Speed of one play-out of the demo list, as a multiple of real time, on a
// settled disk; a recorded run's time counts the flush of its recording to
// the disk, which is then removed. 0 when it did not play cleanly.
double PlayOnce(Machine& m, bool record, bool counted = true) {
  if (Settle(m.root->Root(), false) < 0) return 0;
  HeadlessOptions o;
  o.list = m.demo.list;
  o.default1 = m.demo.default1;
  o.default2 = m.demo.default2;
  o.progress = false;
  o.console = false;
  o.maxSeconds = g_seconds;
  if (record) o.output = m.recordings + "/bench.y4m";
  HeadlessSummary s;
  const int rc = RunHeadless(o, s);
  // A run stopped at --seconds has not finished the list, which is all it
  // was asked to play.
  bool clean = s.errors == 0 && (!record || s.recorded) && (rc == 0 || (g_seconds > 0 && !s.finished));
  double flushSeconds = 0;
  long long bytes = 0;
  if (record) {
    const auto start = std::chrono::steady_clock::now();
    bytes = Settle(m.recordings, false);
    flushSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Removed apart, so that only the flush is counted.
    if (bytes < 0 || Settle(m.recordings, true) < 0) clean = false;
  }
  const double took = s.wallSeconds + flushSeconds;
  const double speed = clean && took > 0 ? s.seconds / took : 0;
  char what[128] = "";
  if (counted)
    std::snprintf(what, sizeof what, "run %d: %s", ++g_run, record ? "recorded" : "unrecorded");
  else
    std::snprintf(what, sizeof what, "warm-up: %s, not counted", record ? "recorded" : "unrecorded");
  if (!record)
    std::printf("%s, %.1fx real time (%.1f s of output in %.2f s)\n", what, speed, s.seconds, s.wallSeconds);
  else if (bytes < 0)
    std::printf("%s: its recording could not be flushed and removed\n", what);
  else
    std::printf("%s, %.1fx real time (%.1f s of output in %.3f s: played in %.3f s, %.1fx, and its recording"
                " (%.0f MB) flushed in %.3f s), then removed\n",
                what, speed, s.seconds, took, s.wallSeconds, s.wallSeconds > 0 ? s.seconds / s.wallSeconds : 0.0,
                bytes / 1e6, flushSeconds);
  std::fflush(stdout);
  return speed;
}

std::vector<double> g_unrecorded, g_recorded;
bool g_failed = false;

void Fail(benchmark::State& state, const char* why) {
  g_failed = true;
  state.SkipWithError(why);
}

// The median of a kind's rounds.
double Median(const std::vector<double>& speeds) {
  return vantor::bench::Summarise(speeds, std::vector<double>(speeds.size(), 1.0)).ours;
}

void BM_DemoListUnthrottledAndRecorded(benchmark::State& state) {
  Machine& m = TheMachine();
  if (!m.ok) {
    Fail(state, "no demo machine");
    return;
  }
  if (PlayOnce(m, false, false) <= 0) {
    Fail(state, "the demo list did not play cleanly");
    return;
  }
  for (auto _ : state) {
    const bool recordedFirst = g_unrecorded.size() % 2 == 1;
    double plain = 0, recorded = 0;
    if (recordedFirst) {
      recorded = PlayOnce(m, true);
      plain = recorded > 0 ? PlayOnce(m, false) : 0;
    } else {
      plain = PlayOnce(m, false);
      recorded = plain > 0 ? PlayOnce(m, true) : 0;
    }
    if (plain <= 0 || recorded <= 0) {
      Fail(state, "the demo list did not play cleanly");
      return;
    }
    g_unrecorded.push_back(plain);
    g_recorded.push_back(recorded);
  }
  state.counters["x_realtime"] = Median(g_unrecorded);
  state.counters["x_realtime_recorded"] = Median(g_recorded);
}

// Takes "NAME VALUE" out of the arguments; false when it is not there.
bool TakeOption(int& argc, char** argv, const char* name, double& value) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) {
      value = std::atof(argv[i + 1]);
      for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
      argc -= 2;
      return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  double value = 0;
  if (TakeOption(argc, argv, "--rounds", value)) rounds = std::max(1, static_cast<int>(value));
  if (TakeOption(argc, argv, "--seconds", value)) g_seconds = std::max(0.0, value);
  benchmark::RegisterBenchmark("BM_DemoListUnthrottledAndRecorded", BM_DemoListUnthrottledAndRecorded)
      ->Unit(benchmark::kSecond)
      ->Iterations(rounds)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CoFreeUnusedLibraries();
  g_machine.reset();
  if (g_unrecorded.empty()) return g_failed ? 1 : 0;
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("machine load (1, 5, 15 min): %.2f %.2f %.2f on %u rounds\n", load[0], load[1], load[2],
                static_cast<unsigned>(g_unrecorded.size()));
  const std::vector<double> realTime(g_unrecorded.size(), 1.0);
  vantor::bench::PrintRatio("playout-unrecorded/realtime", vantor::bench::Summarise(g_unrecorded, realTime));
  vantor::bench::PrintRatio("playout-recorded/realtime", vantor::bench::Summarise(g_recorded, realTime));
  vantor::bench::PrintRatio("playout-recorded/unrecorded", vantor::bench::Summarise(g_recorded, g_unrecorded));
  return 0;
}
