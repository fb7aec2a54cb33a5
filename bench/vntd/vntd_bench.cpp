// vntd's compressor and decompressor against libjpeg-turbo on the same 720 x 576
// pictures, at equal bytes per frame: libjpeg-turbo's quality is searched so
// that its 4:2:2 JPEG is as large as vntd's frame at vntd's default quality
// (8000), or, where libjpeg-turbo cannot reach that size, at the highest vntd
// quality it can match within 2%. Both sides take bottom-up
// BGR (24-bit) in and give 32-bit BGRx out; no conversion is left to either.
// Both take 4:2:2 colour: vntd's writer repeats each chroma sample over its two
// pixels, so libjpeg-turbo's smoothing upsampler is off and it does the same.
// Each iteration runs ours and then the peer, so load on the machine hits both;
// the counters give ours and the peer in frames per second and their ratio
// (ours / peer in speed: above 1 means faster), and the bytes of each. At the
// end one line per comparison, the medians over its repetitions, for scripts/bench:
//   RATIO vntd-<compress|decompress>-<picture>/libjpeg-turbo ours=<frames/s> peer=<frames/s> ratio=<ours/peer>
// Two pictures: a synthetic pattern and a detailed fractal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "codecs/VNTD/engine/vntt_engines.h"

namespace {

constexpr int kWidth = 720, kHeight = 576;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> Synthetic() {
  std::vector<std::uint8_t> p(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* px = &p[(y * kWidth + x) * 3];
      px[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
      px[1] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      px[2] = static_cast<std::uint8_t>((x / 24 + y / 24) % 2 ? 210 : 40);
    }
  return p;
}

// A Mandelbrot set's edge, coloured by escape time: detail everywhere.
std::vector<std::uint8_t> Fractal() {
  std::vector<std::uint8_t> p(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double cr = -0.7453 + (x - kWidth / 2) * 0.00003, ci = 0.1127 + (y - kHeight / 2) * 0.00003;
      double zr = 0, zi = 0;
      int n = 0;
      for (; n < 400 && zr * zr + zi * zi < 4; ++n) {
        const double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
      }
      std::uint8_t* px = &p[(y * kWidth + x) * 3];
      px[0] = static_cast<std::uint8_t>(n * 7);
      px[1] = static_cast<std::uint8_t>(128 + 127 * std::sin(n * 0.3));
      px[2] = static_cast<std::uint8_t>(n * 13 + 40);
    }
  return p;
}

const std::vector<std::uint8_t>& Picture(int kind) {
  static const std::vector<std::uint8_t> synthetic = Synthetic(), fractal = Fractal();
  return kind ? fractal : synthetic;
}

BITMAPINFOHEADER Header(DWORD compression, WORD bits) {
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b, b.biWidth = kWidth, b.biHeight = kHeight, b.biPlanes = 1, b.biBitCount = bits;
  b.biCompression = compression;
  return b;
}

vntd::VntdEngineOptions Options(int threads) {
  vntd::VntdEngineOptions o = vntd::SystemEngineOptions();
  o.processors = threads;
  return o;
}

std::size_t VntdCompress(vntd::VntdCompressorRGBT& c, const std::vector<std::uint8_t>& picture,
                         std::vector<std::uint8_t>& frame, DWORD quality) {
  BITMAPINFOHEADER in = Header(BI_RGB, 24), out = Header(0x5454'4E56, 32);
  out.biSizeImage = static_cast<DWORD>(frame.size());
  ICCOMPRESS ic{};
  ic.lpbiInput = &in, ic.lpInput = const_cast<std::uint8_t*>(picture.data());
  ic.lpbiOutput = &out, ic.lpOutput = frame.data(), ic.dwQuality = quality;
  if (c.Compress(&ic) != ICERR_OK) return 0;
  return out.biSizeImage;
}

void VntdDecompress(vntd::VntdDecompressorRGBT& d, const std::uint8_t* frame, std::size_t bytes,
                    std::vector<std::uint8_t>& out) {
  BITMAPINFOHEADER in = Header(0x5454'4E56, 32);
  in.biSizeImage = static_cast<DWORD>(bytes);
  ICDECOMPRESS id{};
  id.lpbiInput = &in, id.lpInput = const_cast<std::uint8_t*>(frame), id.lpOutput = out.data();
  benchmark::DoNotOptimize(d.Decompress(&id));
}

// Bottom-up BGR in, as vntd takes it: the rows are handed over last first.
std::vector<std::uint8_t> LibjpegCompress(const std::vector<std::uint8_t>& picture, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = kWidth, c.image_height = kHeight, c.input_components = 3, c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.comp_info[0].h_samp_factor = 2, c.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(&picture[(kHeight - 1 - c.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

void LibjpegDecompress(const std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>& out) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGRX;
  d.do_fancy_upsampling = FALSE;  // chroma repeated, as vntd's writer does
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &out[(kHeight - 1 - d.output_scanline) * kWidth * 4];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// libjpeg-turbo's quality whose frame comes closest to `bytes` (its size grows with the quality).
int EqualBytesQuality(const std::vector<std::uint8_t>& picture, std::size_t bytes) {
  int lo = 1, hi = 100;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (LibjpegCompress(picture, mid).size() < bytes) lo = mid + 1;
    else hi = mid;
  }
  auto gap = [&](int q) { return std::labs(static_cast<long>(LibjpegCompress(picture, q).size()) - static_cast<long>(bytes)); };
  return lo > 1 && gap(lo - 1) < gap(lo) ? lo - 1 : lo;
}

struct Match {
  DWORD vntdQuality;
  int jpegQuality;
};

Match EqualBytes(vntd::VntdCompressorRGBT& c, const std::vector<std::uint8_t>& picture, std::vector<std::uint8_t>& frame) {
  for (DWORD q = 8000; q >= 1000; q -= 250) {
    const std::size_t bytes = VntdCompress(c, picture, frame, q);
    const int jq = EqualBytesQuality(picture, bytes);
    const double size = static_cast<double>(LibjpegCompress(picture, jq).size());
    if (std::fabs(size - static_cast<double>(bytes)) <= 0.02 * static_cast<double>(bytes)) return {q, jq};
  }
  return {8000, EqualBytesQuality(picture, VntdCompress(c, picture, frame, 8000))};
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Each run's speeds by comparison, for the RATIO lines.
struct Speeds {
  std::vector<double> ours, peer, ratio;
};
std::map<std::string, Speeds>& Runs() {
  static std::map<std::string, Speeds> runs;
  return runs;
}

void Report(benchmark::State& state, const char* what, double ours, double peer, std::size_t ourBytes,
            std::size_t peerBytes) {
  const double n = static_cast<double>(state.iterations());
  if (n > 0 && ours > 0 && peer > 0) {
    Speeds& s = Runs()[std::string("vntd-") + what + (state.range(0) ? "-fractal" : "-pattern") + "/libjpeg-turbo"];
    s.ours.push_back(n / ours);
    s.peer.push_back(n / peer);
    s.ratio.push_back(peer / ours);
  }
  state.counters["ours_fps"] = n / ours;
  state.counters["peer_fps"] = n / peer;
  state.counters["ratio"] = peer / ours;
  state.counters["ours_bytes"] = static_cast<double>(ourBytes);
  state.counters["peer_bytes"] = static_cast<double>(peerBytes);
}

// Arguments: picture (0 synthetic, 1 fractal).
void BM_CompressVsLibjpeg(benchmark::State& state) {
  const auto& picture = Picture(static_cast<int>(state.range(0)));
  vntd::VntdCompressorRGBT c(Options(1));
  c.Begin(Header(BI_RGB, 24), {});
  std::vector<std::uint8_t> frame(2 * picture.size());
  const Match match = EqualBytes(c, picture, frame);
  const std::size_t ourBytes = VntdCompress(c, picture, frame, match.vntdQuality);
  std::size_t peerBytes = 0;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    benchmark::DoNotOptimize(VntdCompress(c, picture, frame, match.vntdQuality));
    ours += Seconds(t);
    t = Clock::now();
    peerBytes = LibjpegCompress(picture, match.jpegQuality).size();
    peer += Seconds(t);
  }
  Report(state, "compress", ours, peer, ourBytes, peerBytes);
  state.counters["vntd_quality"] = match.vntdQuality;
  state.counters["jpeg_quality"] = match.jpegQuality;
}

void BM_DecompressVsLibjpeg(benchmark::State& state) {
  const auto& picture = Picture(static_cast<int>(state.range(0)));
  vntd::VntdCompressorRGBT c(Options(1));
  c.Begin(Header(BI_RGB, 24), {});
  std::vector<std::uint8_t> frame(2 * picture.size());
  const Match match = EqualBytes(c, picture, frame);
  const std::size_t ourBytes = VntdCompress(c, picture, frame, match.vntdQuality);
  const std::vector<std::uint8_t> jpeg = LibjpegCompress(picture, match.jpegQuality);
  vntd::VntdDecompressorRGBT d(Options(1));
  d.Begin(Header(BI_RGB, 32), {});
  std::vector<std::uint8_t> out(kWidth * kHeight * 4);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    VntdDecompress(d, frame.data(), ourBytes, out);
    ours += Seconds(t);
    t = Clock::now();
    LibjpegDecompress(jpeg, out);
    peer += Seconds(t);
  }
  Report(state, "decompress", ours, peer, ourBytes, jpeg.size());
}

// Ours alone, one and two threads, interleaved: "ratio" is two threads' speed over one's.
void BM_VntdTwoThreads(benchmark::State& state) {
  const auto& picture = Picture(static_cast<int>(state.range(0)));
  const bool decompress = state.range(1) != 0;
  vntd::VntdCompressorRGBT c1(Options(1)), c2(Options(2));
  c1.Begin(Header(BI_RGB, 24), {});
  c2.Begin(Header(BI_RGB, 24), {});
  vntd::VntdDecompressorRGBT d1(Options(1)), d2(Options(2));
  d1.Begin(Header(BI_RGB, 32), {});
  d2.Begin(Header(BI_RGB, 32), {});
  std::vector<std::uint8_t> frame(2 * picture.size()), out(kWidth * kHeight * 4);
  const std::size_t bytes = VntdCompress(c1, picture, frame, 8000);
  double one = 0, two = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    if (decompress) VntdDecompress(d1, frame.data(), bytes, out);
    else VntdCompress(c1, picture, frame, 8000);
    one += Seconds(t);
    t = Clock::now();
    if (decompress) VntdDecompress(d2, frame.data(), bytes, out);
    else VntdCompress(c2, picture, frame, 8000);
    two += Seconds(t);
  }
  state.counters["one_fps"] = state.iterations() / one;
  state.counters["two_fps"] = state.iterations() / two;
  state.counters["ratio"] = one / two;
}

}  // namespace

BENCHMARK(BM_CompressVsLibjpeg)->ArgName("fractal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressVsLibjpeg)->ArgName("fractal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VntdTwoThreads)->ArgNames({"fractal", "decompress"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, s] : Runs())
    std::printf("RATIO %s ours=%.1f peer=%.1f ratio=%.3f\n", name.c_str(), Median(s.ours), Median(s.peer),
                Median(s.ratio));
  return 0;
}
