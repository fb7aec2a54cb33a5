// 720 x 576 frames: the board JPEG coder with and without alpha, and
// libjpeg-turbo on the same 4:2:2 picture at its reference quality (the same
// quantiser tables), encode and decode.
//
// What each timed loop holds:
//   BoardEncode    EncodeFrame of the board-layout picture (both fields, with
//                  or without the key) into one reused vector.
//   BoardDecode    DecodeFrameColour (and DecodeFrameAlpha) of one parsed
//                  frame into one picture.
//   TurboEncode    the two fields as 720 x 288 4:2:2 JPEGs from raw planes
//                  split before the loop (libjpeg-turbo has no packed form):
//                  per field jpeg_mem_dest on one buffer the bench owns, start,
//                  raw data, finish; the compress object and its settings made
//                  once, as a program built on libjpeg-turbo keeps them.
//   TurboDecode    the two fields back into raw planes: per field
//                  jpeg_mem_src, header, start, raw data, finish, with one
//                  decompress object.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "formats/boardjpeg/frame.h"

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
struct Planes {
  std::vector<std::uint8_t> y, cb, cr;
};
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

// libjpeg-turbo at its best: one compress and one decompress object, their
// settings made once, and one output buffer of room enough handed to
// jpeg_mem_dest (libjpeg-turbo then never allocates or grows one).
class Turbo {
 public:
  Turbo() : buffer_(2 * kW * kH + 65536) {
    c_.err = jpeg_std_error(&cerr_);
    jpeg_create_compress(&c_);
    d_.err = jpeg_std_error(&derr_);
    jpeg_create_decompress(&d_);
    c_.image_width = kW;
    c_.image_height = kH / 2;
    c_.input_components = 3;
    c_.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c_);
    jpeg_set_quality(&c_, 50, TRUE);
    c_.raw_data_in = TRUE;
    c_.comp_info[0].h_samp_factor = 2;
    c_.comp_info[0].v_samp_factor = 1;
    c_.comp_info[1].h_samp_factor = c_.comp_info[2].h_samp_factor = 1;
    c_.comp_info[1].v_samp_factor = c_.comp_info[2].v_samp_factor = 1;
  }
  ~Turbo() {
    jpeg_destroy_compress(&c_);
    jpeg_destroy_decompress(&d_);
  }

  // One field's JPEG in the buffer; its size (0 if libjpeg-turbo needed memory of its own).
  std::size_t EncodeField(const Planes& p) {
    unsigned char* out = buffer_.data();
    unsigned long size = static_cast<unsigned long>(buffer_.size());
    jpeg_mem_dest(&c_, &out, &size);
    jpeg_start_compress(&c_, TRUE);
    JSAMPROW rows[3][8];
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    while (c_.next_scanline < c_.image_height) {
      for (int r = 0; r < 8; ++r) {
        const int l = static_cast<int>(c_.next_scanline) + r;
        rows[0][r] = const_cast<std::uint8_t*>(p.y.data()) + l * kW;
        rows[1][r] = const_cast<std::uint8_t*>(p.cb.data()) + l * kW / 2;
        rows[2][r] = const_cast<std::uint8_t*>(p.cr.data()) + l * kW / 2;
      }
      jpeg_write_raw_data(&c_, planes, 8);
    }
    jpeg_finish_compress(&c_);
    if (out != buffer_.data()) {
      free(out);
      return 0;
    }
    return size;
  }
  std::vector<std::uint8_t> Field(const Planes& p) {
    const std::size_t size = EncodeField(p);
    return std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
  }

  void DecodeField(const std::vector<std::uint8_t>& jpeg, Planes& p) {
    jpeg_mem_src(&d_, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d_, TRUE);
    d_.raw_data_out = TRUE;
    jpeg_start_decompress(&d_);
    JSAMPROW rows[3][8];
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    while (d_.output_scanline < d_.output_height) {
      const std::size_t top = d_.output_scanline;
      for (std::size_t r = 0; r < 8; ++r) {
        rows[0][r] = p.y.data() + (top + r) * kW;
        rows[1][r] = p.cb.data() + (top + r) * (kW / 2);
        rows[2][r] = p.cr.data() + (top + r) * (kW / 2);
      }
      jpeg_read_raw_data(&d_, planes, 8);
    }
    jpeg_finish_decompress(&d_);
  }

 private:
  std::vector<std::uint8_t> buffer_;
  jpeg_compress_struct c_{};
  jpeg_decompress_struct d_{};
  jpeg_error_mgr cerr_{}, derr_{};
};

void TurboEncode(benchmark::State& state) {
  const Planes f[2] = {FieldPlanes(0), FieldPlanes(1)};
  Turbo turbo;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = turbo.EncodeField(f[0]) + turbo.EncodeField(f[1]);
    if (bytes == 0) return state.SkipWithError("libjpeg-turbo outgrew the buffer");
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void TurboDecode(benchmark::State& state) {
  Turbo turbo;
  const std::vector<std::uint8_t> j[2] = {turbo.Field(FieldPlanes(0)), turbo.Field(FieldPlanes(1))};
  Planes out = FieldPlanes(0);
  for (auto _ : state) {
    turbo.DecodeField(j[0], out);
    turbo.DecodeField(j[1], out);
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
