// Writing 1 GiB of 400 KB video frames with audio between them through the
// segment writer, against a plain sequential write() of the same bytes in the
// same run. The writer should keep at least 90 % of the plain throughput.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "aviwriter/avi_writer.h"
#include "vantor/testing/temp_root.h"

namespace {

constexpr std::size_t kFrame = 400 * 1000;
constexpr std::size_t kAudio = 7680;  // 40 ms of 48 kHz 16-bit stereo
constexpr std::uint64_t kTotal = 1ull << 30;
constexpr std::size_t kPairs = kTotal / (kFrame + kAudio);

// The run's files, on the disk VANTOR_BENCH_DIR names (default /tmp), in a
// fresh folder that is also the emulated root; removed when the program ends.
std::string WorkDir() {
  const char* base = std::getenv("VANTOR_BENCH_DIR");
  static const vantor::testing::TempRoot work("avrix-bench", vantor::testing::TempRoot::Layout::kFolder,
                                              base ? base : "/tmp");
  return work.Dir();
}

struct Media {
  std::vector<BYTE> frame = std::vector<BYTE>(kFrame, 0x5A);
  std::vector<BYTE> audio = std::vector<BYTE>(kAudio, 0x11);
};

std::vector<BYTE> Header(std::size_t size, const char* type) {
  std::vector<BYTE> h(size, 0);
  if (type) std::copy(type, type + 4, h.begin());
  return h;
}

double PlainSeconds(const Media& m) {
  const std::string path = WorkDir() + "/plain.bin";
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (std::size_t i = 0; i < kPairs; ++i) {
    if (::write(fd, m.frame.data(), kFrame) != static_cast<ssize_t>(kFrame)) std::abort();
    if (::write(fd, m.audio.data(), kAudio) != static_cast<ssize_t>(kAudio)) std::abort();
  }
  ::close(fd);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::unlink(path.c_str());
  return s;
}

double AvrixSeconds(const Media& m) {
  const std::string path = WorkDir() + "/avrix.avi";
  const auto t0 = std::chrono::steady_clock::now();
  try {
    avrix::CAviWriter w;
    auto mh = Header(56, nullptr);
    w.Open(path, mh.data(), 56);
    auto vh = Header(64, "vids");
    auto bi = Header(40, nullptr);
    w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
    auto ah = Header(56, "auds");
    auto wf = Header(18, nullptr);
    w.CreateAudioStream(ah.data(), 56, wf.data(), 18);
    for (std::size_t i = 0; i < kPairs; ++i) {
      w.WriteVideo(m.frame.data(), kFrame, avrix::kKeyFrameFlag);
      w.WriteAudio(m.audio.data(), kAudio);
    }
    w.Close();
  } catch (const avrix::AviError& e) {
    std::fprintf(stderr, "writer failed: 0x%08X\n", static_cast<unsigned>(e.hr));
    std::abort();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::unlink(path.c_str());
  return s;
}

// Both writers in every iteration, so that they meet the same disk and cache.
void BM_AvrixAgainstPlainWrite(benchmark::State& state) {
  const Media m;
  double plain = 0, avrix = 0;
  for (auto _ : state) {
    plain += PlainSeconds(m);
    const double a = AvrixSeconds(m);
    avrix += a;
    state.SetIterationTime(a);
  }
  const double bytes = static_cast<double>(kPairs * (kFrame + kAudio)) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["plain_MBps"] = bytes / plain / 1e6;
  state.counters["avrix_MBps"] = bytes / avrix / 1e6;
  state.counters["ratio"] = plain / avrix;  // target: at least 0.90
}
BENCHMARK(BM_AvrixAgainstPlainWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
