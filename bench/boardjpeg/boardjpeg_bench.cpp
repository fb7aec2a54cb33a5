// 720 x 576 frames: the board JPEG coder with and without alpha, and
// libjpeg-turbo on the same 4:2:2 picture at its reference quality (the same
// quantiser tables), encode and decode.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "formats/boardjpeg/frame.h"
#include "vantor/testing/libjpeg_planes.h"

namespace {

namespace bj = vnt::boardjpeg;
constexpr int kW = 720, kH = 576;

// A camera-like picture in the board's layout (fields) and a key with a shape.
struct Picture {
  std::vector<std::uint8_t> ycrcb = std::vector<std::uint8_t>(2 * kW * kH);
  std::vector<std::uint8_t> alpha = std::vector<std::uint8_t>(kW * kH);
  Picture() {
    std::mt19937 rng(1);
    for (int y = 0; y < kH; ++y) {
      std::uint8_t* line = ycrcb.data() + (y & 1) * kW * kH + (y / 2) * 2 * kW;
      std::uint8_t* a = alpha.data() + (y & 1) * kW * kH / 2 + (y / 2) * kW;
      for (int x = 0; x < 2 * kW; ++x) {
        const double v = 128 + 60 * std::sin(x * 0.01) * std::cos(y * 0.03) + ((x / 80 + y / 40) % 2) * 30;
        line[x] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>(rng() % 9) - 4, 16, 235));
      }
      for (int x = 0; x < kW; ++x) a[x] = (x > 200 && x < 520 && y > 100 && y < 470) ? 255 : (x < 100 ? x : 0);
    }
  }
  bj::PictureView View(bool withAlpha) const { return {ycrcb.data(), withAlpha ? alpha.data() : nullptr, kW, kH}; }
};

const Picture& Pic() {
  static const Picture p;
  return p;
}

void BoardEncode(benchmark::State& state) {
  const bool withAlpha = state.range(0);
  std::vector<std::uint8_t> frame;
  for (auto _ : state) {
    bj::EncodeFrame(Pic().View(withAlpha), 1000, frame);
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes"] = static_cast<double>(frame.size());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BoardDecode(benchmark::State& state) {
  const bool withAlpha = state.range(0);
  std::vector<std::uint8_t> frame;
  bj::EncodeFrame(Pic().View(withAlpha), 1000, frame);
  bj::BoardJpegFrame v;
  bj::ParseFrame(frame.data(), frame.size(), v);
  std::vector<std::uint8_t> ycrcb(2 * kW * kH), alpha(kW * kH);
  for (auto _ : state) {
    bj::DecodeFrameColour(v, ycrcb.data(), kW, kH);
    if (withAlpha) bj::DecodeFrameAlpha(v, alpha.data(), kW, kH);
    benchmark::DoNotOptimize(ycrcb.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// libjpeg-turbo: the two fields as two 720 x 288 4:2:2 pictures from raw planes.
using Planes = vantor::testing::Planes422;
Planes FieldPlanes(int field) {
  Planes p{std::vector<std::uint8_t>(kW * kH / 2), std::vector<std::uint8_t>(kW / 2 * kH / 2),
           std::vector<std::uint8_t>(kW / 2 * kH / 2)};
  const std::uint8_t* f = Pic().ycrcb.data() + field * kW * kH;
  for (int i = 0; i < kW * kH / 4; ++i) {
    p.cb[i] = f[4 * i];
    p.y[2 * i] = f[4 * i + 1];
    p.cr[i] = f[4 * i + 2];
    p.y[2 * i + 1] = f[4 * i + 3];
  }
  return p;
}

std::vector<std::uint8_t> TurboEncodeField(const Planes& p) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kW;
  c.image_height = kH / 2;
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  c.raw_data_in = TRUE;
  c.comp_info[0].h_samp_factor = 2;
  c.comp_info[0].v_samp_factor = 1;
  c.comp_info[1].h_samp_factor = c.comp_info[2].h_samp_factor = 1;
  c.comp_info[1].v_samp_factor = c.comp_info[2].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  JSAMPROW rows[3][8];
  JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
  while (c.next_scanline < c.image_height) {
    for (int r = 0; r < 8; ++r) {
      const int l = static_cast<int>(c.next_scanline) + r;
      rows[0][r] = const_cast<std::uint8_t*>(p.y.data()) + l * kW;
      rows[1][r] = const_cast<std::uint8_t*>(p.cb.data()) + l * kW / 2;
      rows[2][r] = const_cast<std::uint8_t*>(p.cr.data()) + l * kW / 2;
    }
    jpeg_write_raw_data(&c, planes, 8);
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> v(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return v;
}

void TurboEncode(benchmark::State& state) {
  const Planes f[2] = {FieldPlanes(0), FieldPlanes(1)};
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = TurboEncodeField(f[0]).size() + TurboEncodeField(f[1]).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void TurboDecode(benchmark::State& state) {
  const std::vector<std::uint8_t> j[2] = {TurboEncodeField(FieldPlanes(0)), TurboEncodeField(FieldPlanes(1))};
  Planes out = FieldPlanes(0);
  for (auto _ : state) {
    if (!vantor::testing::DecodeRaw422(j[0], out) || !vantor::testing::DecodeRaw422(j[1], out)) {
      state.SkipWithError("libjpeg-turbo's fields are not 4:2:2");
      break;
    }
    benchmark::DoNotOptimize(out.y.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BoardEncode)->Arg(1)->Arg(0)->ArgName("alpha")->Unit(benchmark::kMillisecond);
BENCHMARK(BoardDecode)->Arg(1)->Arg(0)->ArgName("alpha")->Unit(benchmark::kMillisecond);
BENCHMARK(TurboEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(TurboDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
