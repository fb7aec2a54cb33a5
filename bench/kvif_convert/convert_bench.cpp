// One 720 x 576 frame through each converter, per kernel family; and FastMemCopy of a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "codecs/MPEG2/convert/converters.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/common/fast_mem.h"

namespace {

using kvif::CRgbInputConverter;
using kvif::CRgbOutputConverter;
using kvif::CYuvInputConverter;
using kvif::CYuvOutputConverter;

// Measures the macro block converters between packed pixels and 16-bit blocks, in both directions,
// and the memory copy variants on their own. Input and Output each build both an RGB and a YUV
// converter, initialise the one the compression calls for with the chosen class, and drive it
// through its base class pointer. A single record carries the block pointer and the position to
// the converter, and is updated before each call. One iteration is a whole frame of 45 x 36 = 1620
// macro blocks.
constexpr int kW = 720, kH = 576;
constexpr DWORD kClasses[] = {0, 3, 15, 31};  // plain, MMX, SSE, SSE2 families

BITMAPINFOHEADER Format(DWORD compression, WORD bits) {
  return BITMAPINFOHEADER{40, kW, kH, 1, bits, compression, static_cast<DWORD>(kW * kH * bits / 8), 0, 0, 0, 0};
}

// Room for 12 blocks of 64 values, 1536 bytes. The alignment keeps them within one 4096-byte page.
struct alignas(4096) Blocks {
  std::int16_t v[12 * 64];
};

void Input(benchmark::State& state, DWORD compression, WORD bits) {
  auto fmt = Format(compression, bits);
  std::vector<std::uint8_t> frame(static_cast<size_t>(kW) * kH * 4, 99);
  CRgbInputConverter rgb;
  CYuvInputConverter yuv;
  kvif::CInputConverter* c = compression == BI_RGB ? static_cast<kvif::CInputConverter*>(&rgb) : &yuv;
  const DWORD cls = kClasses[state.range(0)];
  if (!(compression == BI_RGB ? rgb.InitFor(&fmt, cls) : yuv.InitFor(&fmt, cls))) state.SkipWithError("format");
  c->SetFrame(frame.data());
  Blocks blocks;
  kvif::MacroBlockRecord r{};
  r.blocks = blocks.v;
  for (auto _ : state)
    for (int y = 0; y < kH / 16; ++y)
      for (int x = 0; x < kW / 16; ++x) {
        r.columnCounter = x;
        r.rowCounter = y;
        c->ConvertMacroBlock(&r);
        // Each macro block overwrites the same blocks, so the result is marked as used after every
        // call, not once a frame.
        benchmark::DoNotOptimize(blocks.v[0]);
      }
  state.SetItemsProcessed(state.iterations());
}

void Output(benchmark::State& state, DWORD compression, WORD bits) {
  auto fmt = Format(compression, bits);
  std::vector<std::uint8_t> frame(static_cast<size_t>(kW) * kH * 4);
  Blocks blocks;
  // Fills the 8 blocks of a 4:2:2 macro block, four luma and four chroma, with values from 0 to
  // 7999: i = 217 gives 8029, which wraps to 29.
  for (int i = 0; i < 8 * 64; ++i) blocks.v[i] = static_cast<std::int16_t>((i * 37) % 8000);
  kvif::MacroBlockRecord r{};
  r.blocks = blocks.v;
  r.picture.chromaFormat = 2;
  // InitFor is handed the record while column still holds the frame's width in macro blocks, 45;
  // the timed loop then reuses the field for the position.
  r.column = kW / 16;
  CRgbOutputConverter rgb;
  CYuvOutputConverter yuv;
  kvif::COutputConverter* c = compression == BI_RGB ? static_cast<kvif::COutputConverter*>(&rgb) : &yuv;
  const DWORD cls = kClasses[state.range(0)];
  if (!(compression == BI_RGB ? rgb.InitFor(&fmt, &r, cls) : yuv.InitFor(&fmt, &r, cls))) state.SkipWithError("format");
  c->SetFrame(frame.data());
  for (auto _ : state) {
    for (int y = 0; y < kH / 16; ++y)
      for (int x = 0; x < kW / 16; ++x) {
        r.column = static_cast<std::int16_t>(x);
        r.row = static_cast<std::int16_t>(y);
        c->ConvertMacroBlock(&r);
      }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InputBgr24(benchmark::State& s) { Input(s, BI_RGB, 24); }
void BM_InputBgr32(benchmark::State& s) { Input(s, BI_RGB, 32); }
void BM_InputUyvy(benchmark::State& s) { Input(s, kvif::kFourCC_UYVY, 16); }
void BM_OutputBgr24(benchmark::State& s) { Output(s, BI_RGB, 24); }
void BM_OutputBgr32(benchmark::State& s) { Output(s, BI_RGB, 32); }
void BM_OutputUyvy(benchmark::State& s) { Output(s, kvif::kFourCC_UYVY, 16); }
// The argument indexes kClasses, so the range must end at its last entry, 3.
BENCHMARK(BM_InputBgr24)->DenseRange(0, 3);
BENCHMARK(BM_InputBgr32)->DenseRange(0, 3);
BENCHMARK(BM_InputUyvy)->DenseRange(0, 3);
BENCHMARK(BM_OutputBgr24)->DenseRange(0, 3);
BENCHMARK(BM_OutputBgr32)->DenseRange(0, 3);
BENCHMARK(BM_OutputUyvy)->DenseRange(0, 3);

void BM_FastMemCopyFrame(benchmark::State& state) {
  const fastmem::CopyFn variants[] = {fastmem::CopyPlain, fastmem::CopyMmx, fastmem::CopySse, fastmem::CopySse2,
                                      fastmem::CopyAmd};
  // Four bytes a pixel make 1,658,880 bytes. Both vectors are written when built, so first-touch
  // page faults fall outside the timed loop.
  std::vector<std::uint8_t> a(kW * kH * 4, 1), b(a.size());
  for (auto _ : state) {
    variants[state.range(0)](b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(a.size()));
}
BENCHMARK(BM_FastMemCopyFrame)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
