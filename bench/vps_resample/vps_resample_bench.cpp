// 48 kHz 16-bit stereo to 44.1 kHz and back again, at each quality level,
// counted in input frames per second of both passes (Google Benchmark); then
// ours against ffmpeg's aresample with a filter like ours, one thread, in
// rounds that run both sides over the same span (see Compare for what each
// side's time holds).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "VntPlayServer/media/audio_resampler.h"
#include "bench/common/rounds.h"
#include "platform/win/process.h"

namespace {

constexpr DWORD kFrames = 480000;  // ten seconds at 48 kHz

WAVEFORMATEX Pcm(DWORD rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = rate;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = rate * 4;
  f.wBitsPerSample = 16;
  return f;
}

std::vector<BYTE> Audio() {
  std::vector<std::int16_t> s(kFrames * 2);
  for (DWORD i = 0; i < kFrames; ++i) {
    const double t = i / 48000.0;
    s[2 * i] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 440 * t) + 3000 * std::sin(2 * std::numbers::pi * 7000 * t));
    s[2 * i + 1] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 1000 * t));
  }
  std::vector<BYTE> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

vps::AudioResampler* Resampler(DWORD from, DWORD to) {
  vps::AudioResampler* r = vps::AudioResampler::Create();
  r->SetFormats(Pcm(from), Pcm(to));
  r->Reset();
  return r;
}

// The clip to 44.1 kHz and back, the two resamplers chained block by block as
// a filter graph runs them: each block of 40 ms through the first, what it
// delivers straight through the second, whose blocks are copied into `sink`
// (as a caller writes them on), and both flushed at the end. Returns the input
// frames of both passes.
std::size_t ThereAndBack(std::vector<BYTE>& input, std::vector<BYTE>& sink) {
  vps::AudioResampler* down = Resampler(48000, 44100);
  vps::AudioResampler* back = Resampler(44100, 48000);
  std::size_t frames = 0;
  auto second = [&](BYTE* data, LONG n) {
    frames += static_cast<std::size_t>(n);
    BYTE* out = nullptr;
    LONG m = 0;
    if (n) back->Convert(data, n, &out, &m);
    if (sink.size() < static_cast<std::size_t>(m) * 4) sink.resize(static_cast<std::size_t>(m) * 4);
    if (m) std::memcpy(sink.data(), out, static_cast<std::size_t>(m) * 4);
  };
  const LONG total = static_cast<LONG>(input.size() / 4), block = 48000 / 25;
  for (LONG at = 0; at < total; at += block) {
    const LONG n = std::min(block, total - at);
    frames += static_cast<std::size_t>(n);
    BYTE* data = nullptr;
    LONG m = 0;
    down->Convert(input.data() + static_cast<std::size_t>(at) * 4, n, &data, &m);
    second(data, m);
  }
  BYTE* data = nullptr;
  LONG m = 0;
  down->Flush(&data, &m);
  second(data, m);
  back->Flush(&data, &m);
  if (m) std::memcpy(sink.data(), data, std::min(sink.size(), static_cast<std::size_t>(m) * 4));
  down->Release();
  back->Release();
  return frames;
}

void BM_ResampleThereAndBack(benchmark::State& state) {
  vps::AudioResampler* keep = vps::AudioResampler::Create();
  vps::AudioResampler::SetQuality(static_cast<int>(state.range(0)));
  auto input = Audio();
  std::vector<BYTE> sink;
  std::size_t frames = 0;
  for (auto _ : state) {
    frames += ThereAndBack(input, sink);
    benchmark::DoNotOptimize(sink.data());
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  keep->Release();
}
BENCHMARK(BM_ResampleThereAndBack)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The processor time (user and system, all its threads) of one ffmpeg run of
// `seconds` of 48 kHz stereo through the filter chain `chain`; negative when it
// did not run. The audio is silence from ffmpeg's own source: no file to read,
// and the filters' arithmetic does not depend on the values. The run is waited
// for, so it is counted in this process's children's time.
double FfmpegSeconds(int seconds, const std::string& chain) {
  vantor::win::SpawnOptions options;
  options.stdinPath = "/dev/null";
  DWORD code = 1;
  std::string out;
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  const bool ran = vantor::win::RunProcess(
      "/usr/bin/ffmpeg",
      {"-v", "error", "-nostdin", "-threads", "1", "-filter_threads", "1", "-f", "lavfi", "-i",
       "anullsrc=r=48000:cl=stereo", "-t", std::to_string(seconds), "-af", chain, "-f", "null", "-"},
      options, 600000, &code, &out);
  getrusage(RUSAGE_CHILDREN, &after);
  auto cpu = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
  };
  return ran && code == 0 ? cpu(after) - cpu(before) : -1;
}

// ffmpeg's aresample options for one pass from `from` to `to` Hz with a filter
// like ours at a level, as far as its options go: a Kaiser-windowed sinc of the
// same window (beta from the stop-band attenuation by Kaiser's rule, as ours
// designs it), the power of two of phases at or above ours, the nearest phase
// taken (no interpolation between phases), worked in `internal` (s16p: 16-bit
// coefficients and samples; fltp: float, as ours). Taps: ffmpeg's are even and,
// on the way down, its filter_size widened by the rate ratio (its cut-off
// follows the lower rate's Nyquist frequency, ours the input's); filter_size is
// chosen so that it has the fewest taps at or above ours (26 for our 25, both
// ways), the same work per output sample but for the one tap.
std::string MatchingFilter(const vps::AudioResampler::FilterInfo& f, DWORD from, DWORD to, const char* internal) {
  const double a = f.attenuation;
  const double beta = a >= 50 ? 0.1102 * (a - 8.71) : a >= 21 ? 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21) : 0;
  const int phaseShift = static_cast<int>(std::ceil(std::log2(static_cast<double>(f.phases))));
  const int size = static_cast<int>(std::ceil(f.taps * std::min(1.0, static_cast<double>(to) / from) - 1e-9));
  char text[256];
  std::snprintf(text, sizeof text,
                "aresample=%u:filter_type=kaiser:kaiser_beta=%.3f:filter_size=%d:phase_shift=%d:linear_interp=0:"
                "cutoff=1.0:internal_sample_fmt=%s",
                static_cast<unsigned>(to), std::clamp(beta, 2.0, 16.0), size, phaseShift, internal);
  return text;
}

// Ours against ffmpeg, one thread, in rounds, both counted in thousands of
// input frames of the two passes per second of processor time:
//   ours     five times both passes over the bench's ten seconds, at the play
//            server's default level (1), chained in blocks of 40 ms
//            (ThereAndBack), four times a round: before, between and after
//            ffmpeg's runs; the calling thread's processor time.
//   ffmpeg   aresample there and back (MatchingFilter) over half an hour of
//            16-bit audio: its processor time less that of the same run
//            without the two aresample filters, so that starting the program,
//            its silence source, the conversion of the source's samples to
//            16 bits and the null output (together about a third of the
//            run's time: 0.92-0.97 s of 3.0-3.4 s, measured) all cancel, and
//            what is left is the two filters' work:
//            their conversions in and out of their internal form and the
//            resampling. Run in both internal forms; the faster counts.
// Prints
//   RATIO vps-resample-level1/ffmpeg-aresample ours=<kframes/s> peer=<kframes/s> ratio=<r> range=<lo>-<hi> rounds=<n>
// all from the median round (bench/common/rounds.h).
constexpr int kRounds = 9, kLevel = 1, kSeconds = 1800, kOursRuns = 5;

bool Compare() {
  auto input = Audio();
  vps::AudioResampler* keep = vps::AudioResampler::Create();
  vps::AudioResampler::SetQuality(kLevel);
  const auto info = vps::AudioResampler::SharedInfo();
  const std::string source = "aformat=sample_fmts=s16";
  std::vector<std::string> chains;
  for (const char* internal : {"s16p", "fltp"})
    chains.push_back(source + "," + MatchingFilter(info, 48000, 44100, internal) + "," +
                     MatchingFilter(info, 44100, 48000, internal));
  // Ours runs in four parts, before, between and after ffmpeg's three runs, so
  // that both sides meet the machine's load over the same span of the round.
  const double peerFrames = kSeconds * (48000.0 + 44100.0) / 1000;
  std::vector<BYTE> sink;
  std::vector<double> ours, peer;
  int faster[2] = {0, 0};
  bool ok = true;
  for (int r = 0; r < kRounds && ok; ++r) {
    double oursSeconds = 0, oursFrames = 0;
    auto oursPart = [&] {
      oursSeconds += vantor::bench::ThreadSecondsOf([&] {
        for (int i = 0; i < kOursRuns; ++i) {
          oursFrames += static_cast<double>(ThereAndBack(input, sink)) / 1000;
          benchmark::DoNotOptimize(sink.data());
        }
      });
    };
    oursPart();
    const double without = FfmpegSeconds(kSeconds, source);
    double best = 0;
    int which = 0;
    for (int c = 0; c < 2 && ok; ++c) {
      oursPart();
      const double with = FfmpegSeconds(kSeconds, chains[c]);
      if (without < 0 || with <= without) ok = false;
      else if (best == 0 || with - without < best) best = with - without, which = c;
    }
    oursPart();
    if (ok) ours.push_back(oursFrames / oursSeconds), peer.push_back(peerFrames / best), ++faster[which];
  }
  keep->Release();
  if (!ok) {
    std::fprintf(stderr, "vps_resample_bench: ffmpeg did not run: the comparison is void\n");
    return false;
  }
  std::printf("\nresampler level %d (%d phases, %d taps, %.0f dB) against ffmpeg's\n  %s\n  %s\n"
              "(the faster counts: the first in %d rounds, the second in %d), less the same run without the two\n"
              "aresample filters; 48 kHz stereo to 44.1 kHz and back, %d rounds (ours before, between and after\n"
              "ffmpeg's runs), one thread, thousands of input frames per second of processor time\n",
              kLevel, info.phases, info.taps, static_cast<double>(info.attenuation), chains[0].c_str(),
              chains[1].c_str(), faster[0], faster[1], kRounds);
  vantor::bench::PrintRatio("vps-resample-level" + std::to_string(kLevel) + "/ffmpeg-aresample",
                            vantor::bench::Summarise(ours, peer));
  return true;
}

}  // namespace

// --no-compare runs the Google Benchmark cases alone, --compare-only the
// comparison with ffmpeg alone (scripts/bench runs it pinned to one processor).
int main(int argc, char** argv) {
  bool compare = true, cases = true;
  for (int i = 1; i < argc;) {
    const bool noCompare = std::strcmp(argv[i], "--no-compare") == 0;
    const bool compareOnly = std::strcmp(argv[i], "--compare-only") == 0;
    if (!noCompare && !compareOnly) {
      ++i;
      continue;
    }
    if (noCompare) compare = false;
    if (compareOnly) cases = false;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (cases) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return compare && !Compare() ? 1 : 0;
}
