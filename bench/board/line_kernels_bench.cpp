// The program output's whole-line forms against the old ones, a frame of 576
// lines at 720 each iteration: the keyed blend (SSE2 against plain) and the
// live input pattern (bars kept for the width against pixel by pixel).
// Both forms run in every iteration; "ratio" is old time / new time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "emu/board/server/line_kernels.h"

namespace {

using vantor::emu::server::BlendLineFn;
using Clock = std::chrono::steady_clock;

constexpr int kW = 720, kH = 576;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_KeyedBlendAgainstPlain(benchmark::State& state) {
  // A fixed seed gives every run the same bytes.
  std::mt19937 rng(34);
  // Pictures take two bytes a pixel and weights one, so line y starts at byte 1440 * y in the
  // pictures and 720 * y in the weights; out holds a single line, overwritten each time.
  std::vector<std::uint8_t> under(kW * 2 * kH), over(kW * 2 * kH), weight(kW * kH), out(kW * 2);
  for (auto* v : {&under, &over, &weight})
    for (auto& b : *v) b = static_cast<std::uint8_t>(rng());
  const BlendLineFn fast = vantor::emu::server::BlendLineKernel();
  double plain = 0, fastSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int y = 0; y < kH; ++y)
      vantor::emu::server::BlendLinePlain(&under[y * kW * 2], &over[y * kW * 2], &weight[y * kW], out.data(), kW);
    // Keeps the compiler from dropping a blend whose output is never read.
    benchmark::DoNotOptimize(out.data());
    plain += Seconds(t0);
    t0 = Clock::now();
    for (int y = 0; y < kH; ++y) fast(&under[y * kW * 2], &over[y * kW * 2], &weight[y * kW], out.data(), kW);
    benchmark::DoNotOptimize(out.data());
    const double s = Seconds(t0);
    fastSeconds += s;
    // Only the new form's time is reported to the library; the old form's shows up just in the
    // counters.
    state.SetIterationTime(s);
  }
  state.counters["plain_fps"] = static_cast<double>(state.iterations()) / plain;
  state.counters["sse2_fps"] = static_cast<double>(state.iterations()) / fastSeconds;
  // Both totals cover the same iterations, so 0.6 s against 0.2 s gives 3; above 1 the new form is
  // faster.
  state.counters["ratio"] = plain / fastSeconds;
}
BENCHMARK(BM_KeyedBlendAgainstPlain)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LivePatternAgainstPixelByPixel(benchmark::State& state) {
  std::vector<std::uint8_t> line(kW * 2);
  // Kept outside the loop, so what it stores for the width can serve later frames and its setup is
  // spread over the iterations.
  vantor::emu::server::LivePattern pattern;
  double plain = 0, wholeLines = 0;
  std::int64_t frame = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int y = 0; y < kH; ++y) vantor::emu::server::LiveInputLine(1, frame, kW, y, line);
    benchmark::DoNotOptimize(line.data());
    plain += Seconds(t0);
    t0 = Clock::now();
    for (int y = 0; y < kH; ++y) pattern.Line(1, frame, kW, y, line);
    benchmark::DoNotOptimize(line.data());
    const double s = Seconds(t0);
    wholeLines += s;
    state.SetIterationTime(s);
    // Advanced after both forms have drawn, so they get the same frame number, and each iteration
    // a new one.
    ++frame;
  }
  state.counters["plain_fps"] = static_cast<double>(state.iterations()) / plain;
  state.counters["lines_fps"] = static_cast<double>(state.iterations()) / wholeLines;
  state.counters["ratio"] = plain / wholeLines;
}
BENCHMARK(BM_LivePatternAgainstPixelByPixel)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
