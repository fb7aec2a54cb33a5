// Drives the DV engines over files for the ffmpeg comparison script:
//   kvdv_bench_tool encode SOURCE.bgr OUT.dv LINES THREADS   (bottom-up 24-bit frames)
//   kvdv_bench_tool decode IN.dv OUT.uyvy LINES THREADS [KIND]
//   kvdv_bench_tool psnr A B                                 (two files of bytes)
//   kvdv_bench_tool encode-threads SOURCE.bgr LINES NAME [ROUNDS]
//   kvdv_bench_tool decode-threads IN.dv LINES NAME [ROUNDS] [KIND]
// KIND is kvdv (DV, the default), kv25 (DVCPRO) or kv50 (DVCPRO50); decoding
// writes packed 4:2:2 (UYVY), what the board takes.
// encode and decode print "frames N seconds S fps F": the codec's time alone, the
// first frame (cold caches) left out of N and S.
// encode-threads and decode-threads code the same frames with one thread and
// with two, in interleaved rounds (the side that goes first alternates; wall
// time, as the second thread's work counts), check that both wrote the same
// bytes, and print
//   RATIO kvdv-<encode|decode>-2threads-NAME/1thread ours=<fps, two> peer=<fps, one> ratio=<r> range=<lo>-<hi> rounds=<n>
// all from the median round (bench/common/rounds.h) with the range of the
// rounds' ratios; then, for reference, what two one-thread engines running side by side give
// over one (the most two processors can give this work on this machine), and
// how much of that the two-thread engine reaches.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/rounds.h"
#include "codecs/DVCPRO50/engine/dv_compressor.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/common/codec_heap.h"
#include "vantor/testing/files.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int Encode(const std::string& in, const std::string& out, int lines, int threads) {
  const auto source = vantor::testing::ReadBytes(in);
  const std::size_t picture = 720u * lines * 3;
  const std::size_t frames = source.size() / picture;
  kvdv::DVCompressor* c = kvdv::CreateDVCompressor(kvdv::kFourCC_KVDV, lines);
  BITMAPINFOHEADER rgb{40, 720, lines, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, dv = rgb;
  if (!c || !c->Begin(&rgb, 0, true, threads)) return 1;
  std::vector<std::uint8_t> stream(frames * c->FrameBytes());
  // Each frame is put into one frame buffer first, untimed, as a program hands
  // the codec the frame it has just read or made (and as ffmpeg's encoder gets
  // the frame its conversion has just written); only the encode calls are timed.
  std::vector<std::uint8_t> frame(picture);
  double seconds = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    std::memcpy(frame.data(), source.data() + i * picture, picture);
    const auto start = Clock::now();
    c->Compress(&rgb, frame.data(), &dv, stream.data() + i * c->FrameBytes(), nullptr, nullptr);
    if (i > 0) seconds += std::chrono::duration<double>(Clock::now() - start).count();  // the first warms the caches
  }
  kvdv::DeleteDVCompressor(c);
  vantor::testing::WriteBytes(out, stream);
  const std::size_t timed = frames > 1 ? frames - 1 : frames;
  std::printf("frames %zu seconds %.4f fps %.2f\n", timed, seconds, timed / seconds);
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One engine per side: side 0 with one thread, side 1 with two, and side 2 a
// second one-thread engine that runs beside side 0: two engines that hand
// nothing between them, the most two processors give this work. `code(side,
// frame)` codes one frame on a side. Each round times one thread, two threads
// and the pair side by side, next to each other (the order alternates), so
// that the machine's changes of speed fall on all three; the figures are the
// medians of the rounds.
template <class Code>
int CompareThreads(const char* what, const std::string& name, std::size_t frames, int rounds, Code code) {
  auto run = [&](int side) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < frames; ++i) code(side, i);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Seconds for one engine's share: the pair codes twice the frames.
  auto pair = [&] {
    std::atomic<int> ready{0};
    const auto beside = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      for (std::size_t i = 0; i < frames; ++i) code(2, i);
    };
    std::thread other(beside);
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    const auto start = Clock::now();
    for (std::size_t i = 0; i < frames; ++i) code(0, i);
    other.join();
    return std::chrono::duration<double>(Clock::now() - start).count() / 2;
  };
  run(0), run(1), pair();  // warm caches and every thread
  std::vector<double> one, two, ceiling, share;
  for (int r = 0; r < rounds; ++r) {
    double o = 0, t = 0, p = 0;
    if (r % 2 == 0) {
      o = run(0), t = run(1), p = pair();
    } else {
      p = pair(), t = run(1), o = run(0);
    }
    one.push_back(frames / o), two.push_back(frames / t);
    ceiling.push_back(o / p), share.push_back(p / t);
  }
  vantor::bench::PrintRatio(std::string("kvdv-") + what + "-2threads-" + name + "/1thread",
                            vantor::bench::Summarise(two, one));
  std::printf("  two one-thread engines side by side: %.2fx one; two threads reach %.0f%% of that\n",
              Median(ceiling), 100 * Median(share));
  return 0;
}

int EncodeThreads(const std::string& in, int lines, const std::string& name, int rounds) {
  const auto source = vantor::testing::ReadBytes(in);
  const std::size_t picture = 720u * lines * 3;
  const std::size_t frames = source.size() / picture;
  if (frames == 0 || rounds < 1) return 1;
  BITMAPINFOHEADER rgb{40, 720, lines, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  kvdv::DVCompressor* side[3] = {};
  for (int t = 0; t < 3; ++t) {
    side[t] = kvdv::CreateDVCompressor(kvdv::kFourCC_KVDV, lines);
    if (!side[t] || !side[t]->Begin(&rgb, 0, true, t == 1 ? 2 : 1)) return 1;
  }
  if (!side[1]->HasSecondThread()) {
    std::fprintf(stderr, "encode-threads: no second thread\n");
    return 1;
  }
  const std::size_t bytes = side[0]->FrameBytes();
  std::vector<std::uint8_t> stream[3];
  for (auto& s : stream) s.resize(frames * bytes);
  const int rc = CompareThreads("encode", name, frames, rounds, [&](int t, std::size_t i) {
    BITMAPINFOHEADER dv = rgb;
    side[t]->Compress(&rgb, source.data() + i * picture, &dv, stream[t].data() + i * bytes, nullptr, nullptr);
  });
  for (auto* c : side) kvdv::DeleteDVCompressor(c);
  if (stream[0] != stream[1]) {
    std::fprintf(stderr, "encode-threads: one and two threads wrote different frames\n");
    return 1;
  }
  return rc;
}

DWORD Kind(const std::string& name) {
  if (name == "kv25") return kvdv::kFourCC_KV25;
  if (name == "kv50") return kvdv::kFourCC_KV50;
  return kvdv::kFourCC_KVDV;
}

int Decode(const std::string& in, const std::string& out, int lines, int threads, DWORD kind) {
  const auto stream = vantor::testing::ReadBytes(in);
  kvdv::DVDecompressor d(kind, lines);
  BITMAPINFOHEADER uyvy{40, 720, lines, 1, 16, kvdv::kFourCC_UYVY, 0, 0, 0, 0, 0};
  if (!d.Begin(&uyvy, true, threads)) return 1;
  const std::size_t frames = stream.size() / d.FrameBytes();
  const std::size_t picture = 1440u * lines;
  std::vector<std::uint8_t> pictures(frames * picture);
  // Like a decoder's frame pool, or the board's FIFO: frames go into two
  // buffers in turn, and only the decode calls are timed (the copy out is not).
  std::vector<std::uint8_t> ring(2 * picture);
  double seconds = 0, cpu = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    std::uint8_t* target = ring.data() + (i & 1) * picture;
    const double cpuStart = ThreadSeconds();
    const auto start = Clock::now();
    d.Decode(stream.data() + i * d.FrameBytes(), d.FrameBytes(), &uyvy, target);
    if (i > 0) {  // the first warms the caches
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      cpu += ThreadSeconds() - cpuStart;
    }
    std::memcpy(pictures.data() + i * picture, target, picture);
  }
  vantor::testing::WriteBytes(out, pictures);
  const std::size_t timed = frames > 1 ? frames - 1 : frames;
  // "cpu": the calling thread's processor time in the decode calls, which a
  // loaded machine's preemptions do not inflate (one thread only).
  std::printf("frames %zu seconds %.4f fps %.2f cpu %.4f\n", timed, seconds, timed / seconds, cpu);
  return 0;
}

int DecodeThreads(const std::string& in, int lines, const std::string& name, int rounds, DWORD kind) {
  const auto stream = vantor::testing::ReadBytes(in);
  BITMAPINFOHEADER uyvy{40, 720, lines, 1, 16, kvdv::kFourCC_UYVY, 0, 0, 0, 0, 0};
  kvdv::DVDecompressor* side[3] = {};
  for (int t = 0; t < 3; ++t) {
    side[t] = kvdv::CreateDVDecompressor(kind, lines);
    if (!side[t] || !side[t]->Begin(&uyvy, true, t == 1 ? 2 : 1)) return 1;
  }
  const std::size_t bytes = side[0]->FrameBytes(), frames = stream.size() / bytes;
  if (frames == 0 || rounds < 1) return 1;
  if (!side[1]->HasSecondThread()) {
    std::fprintf(stderr, "decode-threads: no second thread\n");
    return 1;
  }
  // Each side decodes into two pictures in turn, like a decoder's frame pool
  // or the board's FIFO; the last of each side is kept for the comparison.
  const std::size_t picture = 1440u * lines;
  std::vector<std::uint8_t> pictures[3];
  for (auto& p : pictures) p.resize(2 * picture);
  std::vector<std::uint8_t> last[2];
  const int rc = CompareThreads("decode", name, frames, rounds, [&](int t, std::size_t i) {
    BITMAPINFOHEADER format = uyvy;
    side[t]->Decode(stream.data() + i * bytes, bytes, &format, pictures[t].data() + (i & 1) * picture);
  });
  for (int t = 0; t < 2; ++t) last[t].assign(pictures[t].begin(), pictures[t].end());
  for (auto* d : side) kvdv::DeleteDVDecompressor(d);
  if (last[0] != last[1]) {
    std::fprintf(stderr, "decode-threads: one and two threads wrote different pictures\n");
    return 1;
  }
  return rc;
}

int Psnr(const std::string& a, const std::string& b) {
  const auto x = vantor::testing::ReadBytes(a), y = vantor::testing::ReadBytes(b);
  if (x.size() != y.size() || x.empty()) return 1;
  double se = 0;
  for (std::size_t i = 0; i < x.size(); ++i) se += (x[i] - y[i]) * (x[i] - y[i]);
  std::printf("psnr %.3f\n", se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * x.size() / se));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CodecHeapCreate(0x40000);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "encode" && argc == 6) return Encode(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (mode == "decode" && (argc == 6 || argc == 7))
    return Decode(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), Kind(argc == 7 ? argv[6] : "kvdv"));
  if (mode == "psnr" && argc == 4) return Psnr(argv[2], argv[3]);
  if (mode == "encode-threads" && (argc == 5 || argc == 6))
    return EncodeThreads(argv[2], std::atoi(argv[3]), argv[4], argc == 6 ? std::atoi(argv[5]) : 40);
  if (mode == "decode-threads" && argc >= 5 && argc <= 7)
    return DecodeThreads(argv[2], std::atoi(argv[3]), argv[4], argc >= 6 ? std::atoi(argv[5]) : 40,
                         Kind(argc == 7 ? argv[6] : "kvdv"));
  std::fprintf(stderr,
               "usage: kvdv_bench_tool encode IN OUT LINES THREADS | decode IN OUT LINES THREADS [KIND] | psnr A B |"
               " encode-threads IN LINES NAME [ROUNDS] | decode-threads IN LINES NAME [ROUNDS] [KIND]\n");
  return 2;
}
