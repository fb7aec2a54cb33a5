// 720 x 576 DV25 frames per second through the engines, one and two threads.
#include <benchmark/benchmark.h>

#include <vector>

#include "codecs/DVCPRO50/engine/dv_compressor.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/common/codec_heap.h"

namespace {

// Both benchmarks code one synthetic picture again and again: the encoder takes it as it is, the
// decoder takes the DV frame that Frame() makes of it. Engines, buffers and input are set up
// before the timing loop, so only Compress or Decode is timed.
constexpr int kLines = 576;

// A picture with edges, gradients and fine detail, bottom-up BGR.
std::vector<std::uint8_t> Picture() {
  // A row is 720 * 3 = 2160 bytes, already a multiple of four, so the rows need no DIB padding.
  std::vector<std::uint8_t> p(720u * kLines * 3);
  for (int y = 0; y < kLines; ++y)
    for (int x = 0; x < 720; ++x) {
      std::uint8_t* px = p.data() + (static_cast<std::size_t>(y) * 720 + x) * 3;
      // Blue ramps from 0 at x = 0 to 255 at x = 719; green is a checkerboard of 16-pixel squares;
      // red wraps modulo 256, which gives the fine detail.
      px[0] = static_cast<std::uint8_t>((x * 255) / 719);
      px[1] = static_cast<std::uint8_t>(((x / 16 + y / 16) % 2) ? 200 : 40);
      px[2] = static_cast<std::uint8_t>((x * y + (x ^ y) * 7) & 0xFF);
    }
  return p;
}

BITMAPINFOHEADER Rgb() { return {40, 720, kLines, 1, 24, BI_RGB, 0, 0, 0, 0, 0}; }

// Codes with one thread whatever the benchmark's argument, outside the timed loop.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& picture) {
  kvdv::DVCompressor* c = kvdv::CreateDVCompressor(kvdv::kFourCC_KVDV, kLines);
  BITMAPINFOHEADER rgb = Rgb(), dv = rgb;
  c->Begin(&rgb, 0, false, 1);
  std::vector<std::uint8_t> frame(c->FrameBytes());
  c->Compress(&rgb, picture.data(), &dv, frame.data(), nullptr, nullptr);
  kvdv::DeleteDVCompressor(c);
  return frame;
}

void BM_Encode(benchmark::State& state) {
  CodecHeapCreate(0x40000);
  const auto picture = Picture();
  kvdv::DVCompressor* c = kvdv::CreateDVCompressor(kvdv::kFourCC_KVDV, kLines);
  BITMAPINFOHEADER rgb = Rgb(), dv = rgb;
  c->Begin(&rgb, 0, true, static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> frame(c->FrameBytes());
  for (auto _ : state) c->Compress(&rgb, picture.data(), &dv, frame.data(), nullptr, nullptr);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  kvdv::DeleteDVCompressor(c);
}

void BM_Decode(benchmark::State& state) {
  CodecHeapCreate(0x40000);
  const auto frame = Frame(Picture());
  kvdv::DVDecompressor d(kvdv::kFourCC_KVDV, kLines);
  BITMAPINFOHEADER uyvy{40, 720, kLines, 1, 16, kvdv::kFourCC_UYVY, 0, 0, 0, 0, 0};
  d.Begin(&uyvy, true, static_cast<int>(state.range(0)));
  // UYVY takes two bytes a pixel, so 1440 a line.
  std::vector<std::uint8_t> picture(1440u * kLines);
  for (auto _ : state) d.Decode(frame.data(), frame.size(), &uyvy, picture.data());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arg is the thread count given to Begin. Rates go by wall time, since the calling thread's
// processor time would leave out a second thread's work.
BENCHMARK(BM_Encode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
