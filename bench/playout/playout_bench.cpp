// Play-out speed of the demo list through the whole engine, unthrottled: the
// channel server, the preparing worker and the play server's timelines
// feeding the emulated board, whose clock is stepped as soon as every FIFO's
// writer has delivered the frame. Reported as a multiple of real time
// (x_realtime), without the program output recorded (target above 40) and
// with it recorded as Y4M and WAV (target above 20).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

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

Machine& TheMachine() {
  static Machine m;
  return m;
}

void PlayDemo(benchmark::State& state, bool record) {
  Machine& m = TheMachine();
  if (!m.ok) {
    state.SkipWithError("no demo machine");
    return;
  }
  HeadlessOptions o;
  o.list = m.demo.list;
  o.default1 = m.demo.default1;
  o.default2 = m.demo.default2;
  o.progress = false;
  o.console = false;
  if (record) o.output = m.root->File("bench.y4m");
  double output = 0, wall = 0;
  for (auto _ : state) {
    HeadlessSummary s;
    if (RunHeadless(o, s) != 0) {
      state.SkipWithError("the demo list did not play cleanly");
      return;
    }
    output += s.seconds;
    wall += s.wallSeconds;
  }
  state.counters["x_realtime"] = wall > 0 ? output / wall : 0;
  state.counters["output_s"] = output / static_cast<double>(state.iterations());
}

void BM_DemoListUnthrottled(benchmark::State& state) { PlayDemo(state, false); }
void BM_DemoListUnthrottledRecorded(benchmark::State& state) { PlayDemo(state, true); }

BENCHMARK(BM_DemoListUnthrottled)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DemoListUnthrottledRecorded)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
