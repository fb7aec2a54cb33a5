// 720 x 576 encode and decode, one and two threads, UYVY and BGR32 frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"
#include "codecs/common/codec_heap.h"

namespace {

using namespace kvif;

// Times the frame engines on one synthetic picture, coded over and over in memory. The encode
// cases compress that picture into the same buffer each iteration; the decode cases first compress
// a UYVY picture once, untimed, then decompress that one stream repeatedly. Begin takes the
// formats and the thread count before the timed loop, so set-up stays out of the figures. main
// creates the codec heap before a benchmark body can build an engine.
constexpr int kW = 720, kH = 576;

using test::Format;

// A camera-like picture: smooth shapes, edges and a little noise.
std::vector<std::uint8_t> Picture(DWORD compression, int bits) {
  std::vector<std::uint8_t> p(static_cast<size_t>(kW) * kH * bits / 8);
  std::mt19937 rng(1);
  for (size_t i = 0; i < p.size(); ++i) {
    // In BGR32 four consecutive bytes share one pixel's position, yet each draws its own noise. In
    // UYVY the chroma bytes get the same pattern as the luma.
    const size_t px = i / (bits / 8);
    const int x = static_cast<int>(px % kW), y = static_cast<int>(px / kW);
    // The last term is a checkerboard of 40-pixel squares: at x = 40, y = 0 the value is 128 + 43
    // + 30 = 201, which the noise of -4 to 4 spreads over 197 to 205.
    const double v = 128 + 60 * std::sin(x * 0.02) * std::cos(y * 0.03) + ((x / 40 + y / 40) % 2) * 30;
    p[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>(rng() % 9) - 4, 16, 235));
  }
  (void)compression;
  return p;
}

void Encode(benchmark::State& state, DWORD compression, int bits) {
  const int threads = static_cast<int>(state.range(0));
  auto in = Format(compression, bits, kW, kH);
  auto out = Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, kW, kH);
  auto frame = Picture(compression, bits);
  std::vector<std::uint8_t> buf(static_cast<size_t>(kW) * kH * 3);
  CFrameCompressor c;
  if (!c.Begin(&out, &in, {-1, threads})) return state.SkipWithError("begin failed");
  for (auto _ : state) {
    std::uint32_t flags = 0;
    if (c.CompressFrame(&out, buf.data(), &in, frame.data(), &flags, 8000) != kFrameOk)
      return state.SkipWithError("frame failed");
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = out.biSizeImage;
}

void Decode(benchmark::State& state, DWORD compression, int bits) {
  const int threads = static_cast<int>(state.range(0));
  auto raw = Format(kFourCC_UYVY, 16, kW, kH);
  auto coded = Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, kW, kH);
  auto frame = Picture(kFourCC_UYVY, 16);
  std::vector<std::uint8_t> stream(static_cast<size_t>(kW) * kH * 3);
  {
    // The stream is always made from UYVY on one thread, so each decode case gets the same bytes
    // whatever its output format or thread count.
    CFrameCompressor c;
    std::uint32_t flags = 0;
    if (!c.Begin(&coded, &raw, {-1, 1}) ||
        c.CompressFrame(&coded, stream.data(), &raw, frame.data(), &flags, 8000) != kFrameOk)
      return state.SkipWithError("encode failed");
    stream.resize(coded.biSizeImage);
  }
  auto out = Format(compression, bits, kW, kH);
  std::vector<std::uint8_t> picture(static_cast<size_t>(kW) * kH * bits / 8);
  CFrameDecompressor d;
  if (!d.Begin(&out, &coded, {-1, threads})) return state.SkipWithError("begin failed");
  for (auto _ : state) {
    if (d.DecompressFrame(&coded, stream.data(), &out, picture.data()) != kFrameOk)
      return state.SkipWithError("frame failed");
    benchmark::DoNotOptimize(picture.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arg is the thread count. Wall time is used because the default processor time covers the main
// thread alone and would leave out work done on a second one.
BENCHMARK_CAPTURE(Encode, uyvy, kFourCC_UYVY, 16)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, bgr32, BI_RGB, 32)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, uyvy, kFourCC_UYVY, 16)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, bgr32, BI_RGB, 32)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  CodecHeapCreate(0x40000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
