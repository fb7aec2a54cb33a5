// vntd's compressor and decompressor against libjpeg-turbo on the same 720 x 576
// pictures (RGB in, 4:2:2 JPEG at a comparable quality, RGB out).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "codecs/VNTD/engine/vntt_engines.h"

namespace {

constexpr int kWidth = 720, kHeight = 576;

const std::vector<std::uint8_t>& Picture() {
  static const std::vector<std::uint8_t> picture = [] {
    std::vector<std::uint8_t> p(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* px = &p[(y * kWidth + x) * 3];
        px[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
        px[1] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
        px[2] = static_cast<std::uint8_t>((x / 24 + y / 24) % 2 ? 210 : 40);
      }
    return p;
  }();
  return picture;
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

std::vector<std::uint8_t> CompressOnce(vntd::VntdCompressorRGBT& c, std::vector<std::uint8_t>& frame) {
  BITMAPINFOHEADER in = Header(BI_RGB, 24), out = Header(0x5454'4E56, 32);
  out.biSizeImage = static_cast<DWORD>(frame.size());
  ICCOMPRESS ic{};
  ic.lpbiInput = &in, ic.lpInput = const_cast<std::uint8_t*>(Picture().data());
  ic.lpbiOutput = &out, ic.lpOutput = frame.data(), ic.dwQuality = 8000;
  if (c.Compress(&ic) != ICERR_OK) return {};
  return {frame.begin(), frame.begin() + out.biSizeImage};
}

void BM_VntdCompress(benchmark::State& state) {
  vntd::VntdCompressorRGBT c(Options(static_cast<int>(state.range(0))));
  c.Begin(Header(BI_RGB, 24), {});
  std::vector<std::uint8_t> frame(2 * Picture().size());
  std::size_t bytes = 0;
  for (auto _ : state) bytes = CompressOnce(c, frame).size();
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_VntdDecompress(benchmark::State& state) {
  vntd::VntdCompressorRGBT c(Options(1));
  c.Begin(Header(BI_RGB, 24), {});
  std::vector<std::uint8_t> scratch(2 * Picture().size());
  std::vector<std::uint8_t> frame = CompressOnce(c, scratch);
  vntd::VntdDecompressorRGBT d(Options(static_cast<int>(state.range(0))));
  d.Begin(Header(BI_RGB, 32), {});
  std::vector<std::uint8_t> out(kWidth * kHeight * 4);
  BITMAPINFOHEADER in = Header(0x5454'4E56, 32);
  in.biSizeImage = static_cast<DWORD>(frame.size());
  for (auto _ : state) {
    ICDECOMPRESS id{};
    id.lpbiInput = &in, id.lpInput = frame.data(), id.lpOutput = out.data();
    benchmark::DoNotOptimize(d.Decompress(&id));
  }
}

std::vector<std::uint8_t> LibjpegCompress() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = kWidth, c.image_height = kHeight, c.input_components = 3, c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  c.comp_info[0].h_samp_factor = 2, c.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(&Picture()[c.next_scanline * kWidth * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

void BM_LibjpegCompress(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = LibjpegCompress().size();
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_LibjpegDecompress(benchmark::State& state) {
  const std::vector<std::uint8_t> jpeg = LibjpegCompress();
  std::vector<std::uint8_t> out(kWidth * kHeight * 4);
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &out[d.output_scanline * kWidth * 4];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
}

}  // namespace

BENCHMARK(BM_VntdCompress)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VntdDecompress)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegCompress)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecompress)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
