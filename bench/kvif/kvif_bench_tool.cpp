// Drives the engines over raw frames for the ffmpeg comparison script:
//   kvif_bench_tool encode <frames.uyvy> <width> <height> <quality> <threads> <out.m2v> [repeat]
//   kvif_bench_tool decode <in.m2v> <width> <height> <threads> <out.uyvy|-> [repeat]
// Prints "frames <n> seconds <s> fps <f> bytes <total> cpu <s>" (cpu: the
// process's processor time over the timed loop).
//   kvif_bench_tool psnr <a.raw> <b.raw>
// Prints "psnr <dB>" over all bytes of two raw files of the same size.
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/cpu_class.h"
#include "vantor/testing/files.h"

using namespace kvif;

namespace {

using test::Format;
using vantor::testing::ReadBytes;
using vantor::testing::WriteBytes;

int Usage() {
  std::fprintf(stderr,
               "usage: kvif_bench_tool encode <frames.uyvy> <w> <h> <quality> <threads> <out.m2v> [repeat]\n"
               "       kvif_bench_tool decode <in.m2v> <w> <h> <threads> <out.uyvy|-> [repeat]\n"
               "       kvif_bench_tool class   (the processor class the codec chooses its kernels by)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "class") {
    std::printf("processor class %lu (%s)\n", static_cast<unsigned long>(GetCpuClass()),
                CpuClassForced() ? "forced by VANTOR_CPU_CLASS" : "as the processor reports it");
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "psnr") {
    const auto a = ReadBytes(argv[2]), b = ReadBytes(argv[3]);
    if (a.size() != b.size() || a.empty()) return 1;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
    std::printf("psnr %.3f\n", se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se));
    return 0;
  }
  if (argc < 7) return Usage();
  CodecHeapCreate(0x40000);
  const std::string mode = argv[1];
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const auto raw = Format(kFourCC_UYVY, 16, w, h);
  auto coded = Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, w, h);
  const size_t frameBytes = static_cast<size_t>(w) * h * 2;
  using Clock = std::chrono::steady_clock;
  if (mode == "encode" && argc >= 8) {
    auto frames = ReadBytes(argv[2]);
    const long quality = std::atol(argv[5]);
    const int threads = std::atoi(argv[6]);
    const int repeat = argc > 8 ? std::atoi(argv[8]) : 1;
    const size_t n = frames.size() / frameBytes;
    CFrameCompressor c;
    auto in = raw;
    if (n == 0 || !c.Begin(&coded, &in, {-1, threads})) return 1;
    std::vector<std::uint8_t> buf(static_cast<size_t>(w) * h * 3), stream;
    // One pass keeps the stream (and warms up).
    for (size_t i = 0; i < n; ++i) {
      std::uint32_t flags = 0;
      if (c.CompressFrame(&coded, buf.data(), &in, frames.data() + i * frameBytes, &flags, quality) != kFrameOk) return 1;
      stream.insert(stream.end(), buf.begin(), buf.begin() + coded.biSizeImage);
    }
    // Each timed pass reads the file frame by frame into one frame buffer and
    // codes each frame as it comes, as a program reading raw frames (and
    // ffmpeg's side) does: a frame is read into a buffer the caches still hold.
    std::vector<std::uint8_t> one(frameBytes);
    const auto t0 = Clock::now();
    const std::clock_t c0 = std::clock();
    for (int r = 0; r < repeat; ++r) {
      std::FILE* f = std::fopen(argv[2], "rb");
      if (!f) return 1;
      for (size_t i = 0; i < n; ++i) {
        std::uint32_t flags = 0;
        if (std::fread(one.data(), 1, frameBytes, f) != frameBytes ||
            c.CompressFrame(&coded, buf.data(), &in, one.data(), &flags, quality) != kFrameOk) {
          std::fclose(f);
          return 1;
        }
      }
      std::fclose(f);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    if (!WriteBytes(argv[7], stream)) return 1;
    std::printf("frames %zu seconds %.4f fps %.2f bytes %zu cpu %.4f\n", n * repeat, s,
                static_cast<double>(n * repeat) / s, stream.size(), cpu);
    return 0;
  }
  if (mode == "decode") {
    const auto es = ReadBytes(argv[2]);
    const int threads = std::atoi(argv[5]);
    const int repeat = argc > 7 ? std::atoi(argv[7]) : 1;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < es.size(); ++i)
      if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB3) starts.push_back(i);
    starts.push_back(es.size());
    CFrameDecompressor d;
    auto out = raw;
    if (starts.size() < 2 || !d.Begin(&out, &coded, {-1, threads})) return 1;
    std::vector<std::uint8_t> picture(frameBytes), all;
    const bool keep = std::strcmp(argv[6], "-") != 0;
    const auto t0 = Clock::now();
    const std::clock_t c0 = std::clock();
    for (int r = 0; r < repeat; ++r)
      for (size_t k = 0; k + 1 < starts.size(); ++k) {
        coded.biSizeImage = static_cast<DWORD>(starts[k + 1] - starts[k]);
        if (d.DecompressFrame(&coded, es.data() + starts[k], &out, picture.data()) != kFrameOk) return 1;
        if (r == 0 && keep) all.insert(all.end(), picture.begin(), picture.end());
      }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    if (keep && !WriteBytes(argv[6], all)) return 1;
    const size_t n = (starts.size() - 1) * static_cast<size_t>(repeat);
    std::printf("frames %zu seconds %.4f fps %.2f bytes %zu cpu %.4f\n", n, s, static_cast<double>(n) / s, es.size(),
                cpu);
    return 0;
  }
  return Usage();
}
