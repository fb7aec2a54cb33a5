// 48 kHz 16-bit stereo to 44.1 kHz and back again, at each quality level,
// counted in input frames per second of both passes; and ffmpeg's aresample
// doing the same two passes in one process (one thread), timed as the
// difference between a run over a minute of the same audio and one over its
// first ten seconds, so that starting the program, probing and opening the
// file cancel and its rate counts its work on the fifty seconds between.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "VntPlayServer/media/audio_resampler.h"
#include "platform/win/process.h"
#include "vantor/testing/files.h"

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

// Runs a whole clip through one resampler in blocks of 40 ms; returns the output.
std::vector<BYTE> Pass(std::vector<BYTE>& input, DWORD from, DWORD to) {
  vps::AudioResampler* r = vps::AudioResampler::Create();
  r->SetFormats(Pcm(from), Pcm(to));
  r->Reset();
  std::vector<BYTE> out;
  out.reserve(static_cast<std::size_t>(input.size() * (static_cast<double>(to) / from)) + 4096);
  const LONG frames = static_cast<LONG>(input.size() / 4), block = static_cast<LONG>(from / 25);
  for (LONG at = 0; at < frames; at += block) {
    BYTE* data = nullptr;
    LONG n = 0;
    r->Convert(input.data() + static_cast<std::size_t>(at) * 4, std::min(block, frames - at), &data, &n);
    out.insert(out.end(), data, data + static_cast<std::size_t>(n) * 4);
  }
  BYTE* data = nullptr;
  LONG n = 0;
  r->Flush(&data, &n);
  if (n) out.insert(out.end(), data, data + static_cast<std::size_t>(n) * 4);
  r->Release();
  return out;
}

void BM_ResampleThereAndBack(benchmark::State& state) {
  vps::AudioResampler* keep = vps::AudioResampler::Create();
  vps::AudioResampler::SetQuality(static_cast<int>(state.range(0)));
  auto input = Audio();
  std::size_t frames = 0;
  for (auto _ : state) {
    auto down = Pass(input, 48000, 44100);
    auto back = Pass(down, 44100, 48000);
    benchmark::DoNotOptimize(back.data());
    frames += input.size() / 4 + down.size() / 4;
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  keep->Release();
}
BENCHMARK(BM_ResampleThereAndBack)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// A WAV file of `copies` times the ten seconds.
void WriteWav(const std::string& path, const std::vector<BYTE>& ten_seconds, int copies) {
  std::vector<BYTE> audio;
  for (int i = 0; i < copies; ++i) audio.insert(audio.end(), ten_seconds.begin(), ten_seconds.end());
  std::vector<BYTE> file;
  auto put = [&](const void* p, std::size_t n) { file.insert(file.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n); };
  const DWORD data_size = static_cast<DWORD>(audio.size()), riff = 36 + data_size, fmt_size = 16;
  const WAVEFORMATEX f = Pcm(48000);
  put("RIFF", 4); put(&riff, 4); put("WAVEfmt ", 8); put(&fmt_size, 4); put(&f, 16); put("data", 4); put(&data_size, 4);
  put(audio.data(), audio.size());
  vantor::testing::WriteBytes(path, file);
}

// Seconds of one ffmpeg run over the file; negative when it did not run.
double FfmpegThereAndBack(const std::string& wav) {
  vantor::win::SpawnOptions options;
  options.stdinPath = "/dev/null";
  DWORD code = 1;
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  const bool ran = vantor::win::RunProcess(
      "/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-threads", "1", "-i", wav, "-af", "aresample=44100,aresample=48000",
                          "-f", "null", "-"},
      options, 60000, &code, &out);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ran && code == 0 ? seconds : -1;
}

void BM_FfmpegAresampleThereAndBack(benchmark::State& state) {
  const std::string minute = "/tmp/vps_resample_bench.wav", ten = "/tmp/vps_resample_bench_10s.wav";
  const auto ten_seconds = Audio();
  WriteWav(minute, ten_seconds, 6);
  WriteWav(ten, ten_seconds, 1);
  std::size_t frames = 0;
  for (auto _ : state) {
    const double shorter = FfmpegThereAndBack(ten), longer = FfmpegThereAndBack(minute);
    if (shorter < 0 || longer < 0) {
      state.SkipWithError("ffmpeg did not run");
      break;
    }
    state.SetIterationTime(std::max(longer - shorter, 1e-6));
    frames += 5 * (kFrames + kFrames * 441 / 480);
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  std::remove(minute.c_str());
  std::remove(ten.c_str());
}
BENCHMARK(BM_FfmpegAresampleThereAndBack)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
