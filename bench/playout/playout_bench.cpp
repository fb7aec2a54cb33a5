// Play-out speed of the demo list through the whole engine, unthrottled: the
// channel server, the preparing worker and the play server's timelines
// feeding the emulated board, whose clock is stepped as soon as every FIFO's
// writer has delivered the frame. Reported as a multiple of real time
// (x_realtime), without the program output recorded (target above 80) and
// with it recorded as Y4M and WAV (target above 40). The two runs alternate,
// so that the machine's load weighs on both alike; each is reported as the
// median of its rounds in a RATIO line whose peer is real time (1.0).
// --rounds N plays N rounds (default 7). The machine it plays on is a fresh
// folder in the temporary folder, gone when the program ends.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "tools/playout/demo_media.h"
#include "tools/playout/headless.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

struct Machine {
  std::unique_ptr<vantor::testing::TempRoot> root;
  DemoMedia demo;
  bool ok = false;
  Machine() {
    root = std::make_unique<vantor::testing::TempRoot>("vntryno-bench");
    const std::string bin = vantor::testing::LibDir();
    if (vantor::testing::RunProgram(bin + "/vantor-register", {"--root", root->Root(), bin}).exitCode != 0) return;
    std::string error;
    ok = MakeDemoMedia(root->File("demo"), demo, error);
    if (!ok) std::fprintf(stderr, "demo media: %s\n", error.c_str());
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

// Speed of one play-out of the demo list, as a multiple of real time; 0 when
// it did not play cleanly.
double PlayOnce(Machine& m, bool record) {
  HeadlessOptions o;
  o.list = m.demo.list;
  o.default1 = m.demo.default1;
  o.default2 = m.demo.default2;
  o.progress = false;
  o.console = false;
  if (record) o.output = m.root->File("bench.y4m");
  HeadlessSummary s;
  if (RunHeadless(o, s) != 0 || !(s.wallSeconds > 0)) return 0;
  return s.seconds / s.wallSeconds;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<double> g_unrecorded, g_recorded;

void BM_DemoListUnthrottledAndRecorded(benchmark::State& state) {
  Machine& m = TheMachine();
  if (!m.ok) {
    state.SkipWithError("no demo machine");
    return;
  }
  for (auto _ : state) {
    const double plain = PlayOnce(m, false), recorded = PlayOnce(m, true);
    if (plain <= 0 || recorded <= 0) {
      state.SkipWithError("the demo list did not play cleanly");
      return;
    }
    g_unrecorded.push_back(plain);
    g_recorded.push_back(recorded);
  }
  state.counters["x_realtime"] = Median(g_unrecorded);
  state.counters["x_realtime_recorded"] = Median(g_recorded);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
      for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
      argc -= 2;
      break;
    }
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
  if (g_unrecorded.empty()) return 0;
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("machine load (1, 5, 15 min): %.2f %.2f %.2f on %u rounds\n", load[0], load[1], load[2],
                static_cast<unsigned>(g_unrecorded.size()));
  const double plain = Median(g_unrecorded), recorded = Median(g_recorded);
  std::printf("RATIO playout-unrecorded/realtime ours=%.1f peer=1.0 ratio=%.1f\n", plain, plain);
  std::printf("RATIO playout-recorded/realtime ours=%.1f peer=1.0 ratio=%.1f\n", recorded, recorded);
  return 0;
}
