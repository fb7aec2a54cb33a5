// 720 x 576 4:2:2 frames per second: kvmj's encoder and decoder with one and two
// threads, libjpeg-turbo coding the same two fields from planes, and ffmpeg's
// mjpeg with one thread on the same frames. After the Google Benchmark runs, a
// comparison of all of them on one set of frames prints the ratios.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "codecs/common/codec_heap.h"
#include "codecs/mjpeg/tests/test_frames.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace {

using namespace kvmj;
using kvmj::test::Format;

constexpr int kW = 720, kH = 576;
constexpr DWORD kQuality = 7000;  // quantisers at 12 % of Annex K ...
constexpr int kLibjpegQuality = 94;  // ... as libjpeg's scale at this quality

// A camera-like UYVY picture: smooth shapes, edges and a little noise.
std::vector<std::uint8_t> Picture(int seed) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(kW) * kH * 2);
  std::mt19937 rng(static_cast<unsigned>(seed));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double v = 128 + 60 * std::sin((x + 3 * seed) * 0.02) * std::cos(y * 0.03) + ((x / 40 + y / 40) % 2) * 30;
      std::uint8_t* px = p.data() + (static_cast<std::size_t>(y) * kW + x) * 2;
      px[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>(rng() % 9) - 4, 16, 235));
      px[0] = static_cast<std::uint8_t>(x % 2 ? 128 + (y / 8) % 40 : 128 - (x / 16) % 50);
    }
  return p;
}

// The two fields of a UYVY frame as libjpeg's planes.
struct Planes {
  std::vector<std::uint8_t> y[2], cb[2], cr[2];
};
Planes Split(const std::vector<std::uint8_t>& uyvy) {
  Planes p;
  for (int f = 0; f < 2; ++f) {
    p.y[f].resize(kW * kH / 2), p.cb[f].resize(kW * kH / 4), p.cr[f].resize(kW * kH / 4);
    for (int line = 0; line < kH / 2; ++line) {
      const std::uint8_t* row = uyvy.data() + static_cast<std::size_t>(2 * line + f) * kW * 2;
      for (int k = 0; k < kW / 2; ++k) {
        p.cb[f][line * kW / 2 + k] = row[4 * k];
        p.y[f][line * kW + 2 * k] = row[4 * k + 1];
        p.cr[f][line * kW / 2 + k] = row[4 * k + 2];
        p.y[f][line * kW + 2 * k + 1] = row[4 * k + 3];
      }
    }
  }
  return p;
}

std::size_t LibjpegEncodeField(const Planes& p, int f, std::vector<std::uint8_t>* out) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = out->data();
  unsigned long size = out->size();
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = kW, c.image_height = kH / 2, c.input_components = 3, c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCbCr);
  jpeg_set_quality(&c, kLibjpegQuality, TRUE);
  c.raw_data_in = TRUE;
  c.comp_info[0].h_samp_factor = 2, c.comp_info[0].v_samp_factor = 1;
  for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  for (int line = 0; line < kH / 2; line += 8) {
    JSAMPROW rows[3][8];
    for (int i = 0; i < 8; ++i) {
      rows[0][i] = const_cast<JSAMPROW>(p.y[f].data() + (line + i) * kW);
      rows[1][i] = const_cast<JSAMPROW>(p.cb[f].data() + (line + i) * kW / 2);
      rows[2][i] = const_cast<JSAMPROW>(p.cr[f].data() + (line + i) * kW / 2);
    }
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    jpeg_write_raw_data(&c, planes, 8);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  if (buffer != out->data()) {  // grew beyond the buffer given
    out->assign(buffer, buffer + size);
    std::free(buffer);
  }
  return size;
}

void LibjpegDecodeField(const std::uint8_t* data, std::size_t size, Planes* p, int f) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  d.raw_data_out = TRUE;
  d.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&d);
  for (int line = 0; line < kH / 2; line += 8) {
    JSAMPROW rows[3][8];
    for (int i = 0; i < 8; ++i) {
      rows[0][i] = p->y[f].data() + (line + i) * kW;
      rows[1][i] = p->cb[f].data() + (line + i) * kW / 2;
      rows[2][i] = p->cr[f].data() + (line + i) * kW / 2;
    }
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    jpeg_read_raw_data(&d, planes, 8);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// ----------------------------------------------------------------- runners

struct KvmjCoder {
  explicit KvmjCoder(int threads) {
    in = Format(kFourCC_UYVY, 16, kW, kH);
    out = Format(kFourCC_KVMJ, 24, kW, kH);
    buffer.resize(static_cast<std::size_t>(kW) * 4 * kH + 1024);
    encoder.SetOptions({-1, threads});
    decoder.SetOptions({-1, threads});
    ok = encoder.Begin(&in, &out) == 0 && decoder.Begin(&out, &in) == 0;
  }
  bool Encode(const std::vector<std::uint8_t>& pixels) {
    return encoder.EncodeFrame(&out, buffer.data(), buffer.size(), &in, pixels.data(), kQuality) == 0;
  }
  bool Decode(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>* picture) {
    BITMAPINFOHEADER coded = out;
    coded.biSizeImage = static_cast<DWORD>(frame.size());
    return decoder.DecodeFrame(&in, picture->data(), &coded, frame.data()) == 0;
  }
  BITMAPINFOHEADER in{}, out{};
  std::vector<std::uint8_t> buffer;
  JpegEncoder encoder;
  JpegDecoder decoder;
  bool ok = false;
};

std::vector<std::uint8_t> EncodedFrame(const std::vector<std::uint8_t>& pixels) {
  KvmjCoder c(1);
  c.Encode(pixels);
  return std::vector<std::uint8_t>(c.buffer.begin(), c.buffer.begin() + c.out.biSizeImage);
}

void BM_KvmjEncode(benchmark::State& state) {
  KvmjCoder c(static_cast<int>(state.range(0)));
  const auto pixels = Picture(1);
  if (!c.ok) return state.SkipWithError("begin failed");
  for (auto _ : state)
    if (!c.Encode(pixels)) return state.SkipWithError("frame failed");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = c.out.biSizeImage;
}

void BM_KvmjDecode(benchmark::State& state) {
  KvmjCoder c(static_cast<int>(state.range(0)));
  const auto frame = EncodedFrame(Picture(1));
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * 2);
  for (auto _ : state)
    if (!c.Decode(frame, &picture)) return state.SkipWithError("frame failed");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LibjpegEncode(benchmark::State& state) {
  const Planes planes = Split(Picture(1));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 2);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = LibjpegEncodeField(planes, 0, &out) + LibjpegEncodeField(planes, 1, &out);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_LibjpegDecode(benchmark::State& state) {
  Planes planes = Split(Picture(1));
  std::vector<std::uint8_t> f[2];
  for (int i = 0; i < 2; ++i) {
    f[i].resize(static_cast<std::size_t>(kW) * kH * 2);
    f[i].resize(LibjpegEncodeField(planes, i, &f[i]));
  }
  for (auto _ : state)
    for (int i = 0; i < 2; ++i) LibjpegDecodeField(f[i].data(), f[i].size(), &planes, i);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_KvmjEncode)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvmjDecode)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegEncode)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecode)->UseRealTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the comparison

template <typename F>
double FramesPerSecond(int frames, F&& run) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) run(i);
  return frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double FfmpegSeconds(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-hide_banner", "-benchmark", "-threads", "1"};
  all.insert(all.end(), args.begin(), args.end());
  const auto r = vantor::testing::RunProgram("/usr/bin/ffmpeg", all);
  std::smatch m;
  if (r.exitCode != 0 || !std::regex_search(r.output, m, std::regex("rtime=([0-9.]+)s"))) return 0;
  return std::stod(m[1]);
}

void Compare() {
  constexpr int kFrames = 50;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < kFrames; ++i) pictures.push_back(Picture(i));
  std::vector<std::vector<std::uint8_t>> coded;
  for (const auto& p : pictures) coded.push_back(EncodedFrame(p));
  std::vector<Planes> planes;
  for (const auto& p : pictures) planes.push_back(Split(p));

  double ours[2][2];  // [encode, decode][1 thread, 2 threads]
  for (int t = 0; t < 2; ++t) {
    KvmjCoder c(t + 1);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * 2);
    c.Encode(pictures[0]);  // warm
    ours[0][t] = FramesPerSecond(kFrames, [&](int i) { c.Encode(pictures[i]); });
    ours[1][t] = FramesPerSecond(kFrames, [&](int i) { c.Decode(coded[i], &picture); });
  }
  std::vector<std::vector<std::uint8_t>> theirs(kFrames * 2, std::vector<std::uint8_t>(kW * kH * 2));
  const double libEncode = FramesPerSecond(kFrames, [&](int i) {
    for (int f = 0; f < 2; ++f) theirs[2 * i + f].resize(LibjpegEncodeField(planes[i], f, &theirs[2 * i + f]));
  });
  Planes out = Split(pictures[0]);
  const double libDecode = FramesPerSecond(kFrames, [&](int i) {
    for (int f = 0; f < 2; ++f) LibjpegDecodeField(theirs[2 * i + f].data(), theirs[2 * i + f].size(), &out, f);
  });

  // ffmpeg -threads 1: the same frames as raw UYVY in, its mjpeg out, and back.
  char folder[] = "/tmp/kvmj-bench-XXXXXX";
  double ffEncode = 0, ffDecode = 0;
  if (access("/usr/bin/ffmpeg", X_OK) == 0 && mkdtemp(folder)) {
    const std::string dir = folder, raw = dir + "/in.uyvy", avi = dir + "/out.avi";
    std::vector<std::uint8_t> all;
    for (const auto& p : pictures) all.insert(all.end(), p.begin(), p.end());
    vantor::testing::WriteBytes(raw, all);
    const double e = FfmpegSeconds({"-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "720x576", "-i", raw, "-c:v",
                                    "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj422p", "-y", avi});
    const double d = FfmpegSeconds({"-i", avi, "-f", "rawvideo", "-pix_fmt", "uyvy422", "-y", "/dev/null"});
    ffEncode = e > 0 ? kFrames / e : 0;
    ffDecode = d > 0 ? kFrames / d : 0;
    std::remove(raw.c_str());
    std::remove(avi.c_str());
    rmdir(folder);
  }
  std::printf("\n720x576 4:2:2, %d frames, frames per second (ratio: kvmj / peer)\n", kFrames);
  std::printf("%-8s %12s %12s %12s %12s %16s %16s\n", "", "kvmj 1T", "kvmj 2T", "libjpeg", "ffmpeg 1T",
              "1T/libjpeg", "1T/ffmpeg");
  const char* names[2] = {"encode", "decode"};
  const double lib[2] = {libEncode, libDecode}, ff[2] = {ffEncode, ffDecode};
  for (int k = 0; k < 2; ++k)
    std::printf("%-8s %12.1f %12.1f %12.1f %12.1f %16.2f %16.2f\n", names[k], ours[k][0], ours[k][1], lib[k], ff[k],
                ours[k][0] / lib[k], ff[k] > 0 ? ours[k][0] / ff[k] : 0.0);
  std::printf("Target: kvmj within 1.5x of libjpeg-turbo (ratio 1T/libjpeg at least 0.67).\n");
}

}  // namespace

// --no-compare runs the Google Benchmark cases alone.
int main(int argc, char** argv) {
  CodecHeapCreate(0x40000);
  bool compare = true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-compare") == 0) {
      compare = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (compare) Compare();
  return 0;
}
