// 720 x 576 4:2:2 frames: kvmj's encoder and decoder with one and two threads
// (Google Benchmark), then kvmj against libjpeg-turbo on equal work, one
// thread, in interleaved rounds.
//
// Equal work: both sides take the same packed UYVY frames and code their two
// fields with the same quantisers (kvmj's quality 7000 is libjpeg's 94: both
// scale the Annex K tables by 12 %) and the same Annex K Huffman tables, so the
// bytes per frame are equal (printed). libjpeg-turbo codes planes, so its side
// counts splitting the frame into the fields' planes on encode and packing the
// planes back into UYVY on decode, as kvmj does inside its own path. The peer
// decodes kvmj's own fields (each is a baseline JPEG), so both decode the very
// same bytes. Neither side converts ranges. Times are the thread's processor
// time, so the load of a shared machine counts for neither side.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "codecs/common/codec_heap.h"
#include "codecs/common/cpu_class.h"
#include "codecs/mjpeg/tests/test_frames.h"

namespace {

using namespace kvmj;
using kvmj::test::Format;

constexpr int kW = 720, kH = 576;
constexpr DWORD kQuality = 7000;     // quantisers at 12 % of Annex K ...
constexpr int kLibjpegQuality = 94;  // ... as libjpeg's scale at this quality

using Frame = std::vector<std::uint8_t>;

std::uint8_t Clamp(int v, int lo, int hi) { return static_cast<std::uint8_t>(std::clamp(v, lo, hi)); }

// A camera-like UYVY picture: smooth shapes, edges and a little noise.
Frame Pattern(int seed) {
  Frame p(static_cast<std::size_t>(kW) * kH * 2);
  std::mt19937 rng(static_cast<unsigned>(seed));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double v = 128 + 60 * std::sin((x + 3 * seed) * 0.02) * std::cos(y * 0.03) + ((x / 40 + y / 40) % 2) * 30;
      std::uint8_t* px = p.data() + (static_cast<std::size_t>(y) * kW + x) * 2;
      px[1] = Clamp(static_cast<int>(v) + static_cast<int>(rng() % 9) - 4, 16, 235);
      px[0] = static_cast<std::uint8_t>(x % 2 ? 128 + (y / 8) % 40 : 128 - (x / 16) % 50);
    }
  return p;
}

// A detailed picture: the edge of the Mandelbrot set, fine structure everywhere,
// coloured by escape time; each seed zooms a little further in.
Frame Fractal(int seed) {
  Frame p(static_cast<std::size_t>(kW) * kH * 2);
  const double scale = 3.0 / kW * std::pow(0.97, seed);
  const std::complex<double> centre(-0.7435669, 0.1314023);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::complex<double> c = centre + std::complex<double>((x - kW / 2) * scale * 0.02, (y - kH / 2) * scale * 0.02);
      std::complex<double> z = 0;
      int n = 0;
      while (n < 200 && std::norm(z) < 16) z = z * z + c, ++n;
      std::uint8_t* px = p.data() + (static_cast<std::size_t>(y) * kW + x) * 2;
      px[1] = Clamp(16 + (n * 37) % 220, 16, 235);
      px[0] = Clamp(x % 2 ? 128 + static_cast<int>(80 * std::sin(n * 0.3)) : 128 + static_cast<int>(80 * std::cos(n * 0.17)),
                    16, 240);
    }
  return p;
}

// One field of a UYVY frame as libjpeg's planes.
struct Planes {
  std::vector<std::uint8_t> y, cb, cr;
  Planes() : y(kW * kH / 2), cb(kW * kH / 4), cr(kW * kH / 4) {}
};

// UYVY lines f, f + 2, ... into planes: whole-register shuffles, so that the
// peer's conversion costs it as little as kvmj's fused one costs kvmj.
void Split(const std::uint8_t* uyvy, int f, Planes* p) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (int line = 0; line < kH / 2; ++line) {
    const std::uint8_t* row = uyvy + static_cast<std::size_t>(2 * line + f) * kW * 2;
    std::uint8_t* y = p->y.data() + line * kW;
    std::uint8_t* cb = p->cb.data() + line * kW / 2;
    std::uint8_t* cr = p->cr.data() + line * kW / 2;
    for (int x = 0; x < kW; x += 16) {  // 16 pixels, 32 bytes
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
      const __m128i c = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));  // U V U V ...
      const __m128i u = _mm_packus_epi16(_mm_and_si128(c, low), _mm_setzero_si128());
      const __m128i v = _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_setzero_si128());
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), u);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), v);
    }
  }
}

// Planes back into lines f, f + 2, ... of a UYVY frame.
void Pack(const Planes& p, int f, std::uint8_t* uyvy) {
  for (int line = 0; line < kH / 2; ++line) {
    std::uint8_t* row = uyvy + static_cast<std::size_t>(2 * line + f) * kW * 2;
    const std::uint8_t* y = p.y.data() + line * kW;
    const std::uint8_t* cb = p.cb.data() + line * kW / 2;
    const std::uint8_t* cr = p.cr.data() + line * kW / 2;
    for (int x = 0; x < kW; x += 16) {
      const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
      const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x), _mm_unpacklo_epi8(uv, yy));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x + 16), _mm_unpackhi_epi8(uv, yy));
    }
  }
}

// libjpeg-turbo with its objects made once, as a codec instance keeps them.
class Peer {
 public:
  Peer() {
    c_.err = jpeg_std_error(&cerr_);
    jpeg_create_compress(&c_);
    d_.err = jpeg_std_error(&derr_);
    jpeg_create_decompress(&d_);
  }
  ~Peer() {
    jpeg_destroy_compress(&c_);
    jpeg_destroy_decompress(&d_);
    std::free(buffer_);
  }

  // A UYVY frame into two JPEG fields; the bytes of both.
  std::size_t Encode(const Frame& uyvy) {
    std::size_t total = 0;
    for (int f = 0; f < 2; ++f) {
      Split(uyvy.data(), f, &planes_);
      unsigned long size = 0;
      jpeg_mem_dest(&c_, &buffer_, &size);
      c_.image_width = kW, c_.image_height = kH / 2, c_.input_components = 3, c_.in_color_space = JCS_YCbCr;
      jpeg_set_defaults(&c_);
      jpeg_set_colorspace(&c_, JCS_YCbCr);
      jpeg_set_quality(&c_, kLibjpegQuality, TRUE);
      c_.raw_data_in = TRUE;
      c_.dct_method = JDCT_ISLOW;
      c_.comp_info[0].h_samp_factor = 2, c_.comp_info[0].v_samp_factor = 1;
      for (int i = 1; i < 3; ++i) c_.comp_info[i].h_samp_factor = c_.comp_info[i].v_samp_factor = 1;
      jpeg_start_compress(&c_, TRUE);
      for (int line = 0; line < kH / 2; line += 8) {
        JSAMPROW rows[3][8];
        for (int i = 0; i < 8; ++i) {
          rows[0][i] = planes_.y.data() + (line + i) * kW;
          rows[1][i] = planes_.cb.data() + (line + i) * kW / 2;
          rows[2][i] = planes_.cr.data() + (line + i) * kW / 2;
        }
        JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
        jpeg_write_raw_data(&c_, planes, 8);
      }
      jpeg_finish_compress(&c_);
      total += size;
    }
    return total;
  }

  // Two JPEG fields into a UYVY frame.
  bool Decode(const std::uint8_t* const field[2], const std::size_t size[2], std::uint8_t* uyvy) {
    for (int f = 0; f < 2; ++f) {
      jpeg_mem_src(&d_, field[f], static_cast<unsigned long>(size[f]));
      if (jpeg_read_header(&d_, TRUE) != JPEG_HEADER_OK) return false;
      d_.raw_data_out = TRUE;
      d_.out_color_space = JCS_YCbCr;
      d_.dct_method = JDCT_ISLOW;
      jpeg_start_decompress(&d_);
      for (int line = 0; line < kH / 2; line += 8) {
        JSAMPROW rows[3][8];
        for (int i = 0; i < 8; ++i) {
          rows[0][i] = planes_.y.data() + (line + i) * kW;
          rows[1][i] = planes_.cb.data() + (line + i) * kW / 2;
          rows[2][i] = planes_.cr.data() + (line + i) * kW / 2;
        }
        JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
        jpeg_read_raw_data(&d_, planes, 8);
      }
      jpeg_finish_decompress(&d_);
      Pack(planes_, f, uyvy);
    }
    return true;
  }

 private:
  jpeg_compress_struct c_{};
  jpeg_decompress_struct d_{};
  jpeg_error_mgr cerr_{}, derr_{};
  unsigned char* buffer_ = nullptr;
  Planes planes_;
};

struct KvmjCoder {
  explicit KvmjCoder(int threads) {
    in = Format(kFourCC_UYVY, 16, kW, kH);
    out = Format(kFourCC_KVMJ, 24, kW, kH);
    buffer.resize(static_cast<std::size_t>(kW) * 4 * kH + 1024);
    encoder.SetOptions({-1, threads});
    decoder.SetOptions({-1, threads});
    ok = encoder.Begin(&in, &out) == 0 && decoder.Begin(&out, &in) == 0;
  }
  bool Encode(const Frame& pixels) {
    return encoder.EncodeFrame(&out, buffer.data(), buffer.size(), &in, pixels.data(), kQuality) == 0;
  }
  bool Decode(const Frame& frame, std::uint8_t* picture) {
    BITMAPINFOHEADER coded = out;
    coded.biSizeImage = static_cast<DWORD>(frame.size());
    return decoder.DecodeFrame(&in, picture, &coded, frame.data()) == 0;
  }
  BITMAPINFOHEADER in{}, out{};
  Frame buffer;
  JpegEncoder encoder;
  JpegDecoder decoder;
  bool ok = false;
};

Frame EncodedFrame(const Frame& pixels) {
  KvmjCoder c(1);
  c.Encode(pixels);
  return Frame(c.buffer.begin(), c.buffer.begin() + c.out.biSizeImage);
}

// The two fields of a kvmj frame: each runs from its SOI to its EOI.
bool Fields(const Frame& frame, const std::uint8_t* field[2], std::size_t size[2]) {
  for (std::size_t i = 0; i + 3 < frame.size(); ++i)
    if (frame[i] == 0xFF && frame[i + 1] == 0xD9 && frame[i + 2] == 0xFF && frame[i + 3] == 0xD8) {
      field[0] = frame.data(), size[0] = i + 2;
      field[1] = frame.data() + i + 2, size[1] = frame.size() - i - 2;
      return true;
    }
  return false;
}

void BM_KvmjEncode(benchmark::State& state) {
  KvmjCoder c(static_cast<int>(state.range(0)));
  const auto pixels = Pattern(1);
  if (!c.ok) return state.SkipWithError("begin failed");
  for (auto _ : state)
    if (!c.Encode(pixels)) return state.SkipWithError("frame failed");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = c.out.biSizeImage;
}

void BM_KvmjDecode(benchmark::State& state) {
  KvmjCoder c(static_cast<int>(state.range(0)));
  const auto frame = EncodedFrame(Pattern(1));
  Frame picture(static_cast<std::size_t>(kW) * kH * 2);
  for (auto _ : state)
    if (!c.Decode(frame, picture.data())) return state.SkipWithError("frame failed");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_KvmjEncode)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvmjDecode)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the comparison

// The calling thread's processor time: both sides run on this one thread, and
// time the shared machine gives to others counts for neither.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename F>
double Seconds(F&& run) {
  const double start = ThreadSeconds();
  run();
  return ThreadSeconds() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Result {
  double ours, peer, ratio;  // each side's median frames per second; the median round's ratio
};

// Both sides over `rounds` interleaved rounds (the side that goes first
// alternates); a round's ratio compares two runs next to each other in time.
template <typename Ours, typename Theirs>
Result Interleave(int rounds, int frames, Ours&& ours, Theirs&& theirs) {
  std::vector<double> a, b, ratio;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      a.push_back(frames / Seconds(ours));
      b.push_back(frames / Seconds(theirs));
    } else {
      b.push_back(frames / Seconds(theirs));
      a.push_back(frames / Seconds(ours));
    }
    ratio.push_back(a.back() / b.back());
  }
  return {Median(a), Median(b), Median(ratio)};
}

// The common line `scripts/bench` gathers into its closing table.
void Ratio(const std::string& name, const Result& r) {
  std::printf("RATIO %s ours=%.1f peer=%.1f ratio=%.2f\n", name.c_str(), r.ours, r.peer, r.ratio);
}

bool Compare(const char* kind, Frame (*make)(int)) {
  constexpr int kFrames = 25, kRounds = 15;
  std::vector<Frame> pictures;
  for (int i = 0; i < kFrames; ++i) pictures.push_back(make(i));
  std::vector<Frame> coded;
  for (const auto& p : pictures) coded.push_back(EncodedFrame(p));

  KvmjCoder ours(1);
  Peer peer;
  std::size_t ourBytes = 0, peerBytes = 0;
  for (int i = 0; i < kFrames; ++i) {
    ourBytes += coded[i].size();
    peerBytes += peer.Encode(pictures[i]);
  }
  const Result encode = Interleave(
      kRounds, kFrames, [&] { for (const auto& p : pictures) ours.Encode(p); },
      [&] { for (const auto& p : pictures) peer.Encode(p); });

  std::vector<std::array<const std::uint8_t*, 2>> fields(kFrames);
  std::vector<std::array<std::size_t, 2>> sizes(kFrames);
  for (int i = 0; i < kFrames; ++i)
    if (!Fields(coded[i], fields[i].data(), sizes[i].data())) return false;
  Frame a(static_cast<std::size_t>(kW) * kH * 2), b(a.size());
  // Both decoders must agree on what they decode before they are timed.
  ours.Decode(coded[0], a.data());
  peer.Decode(fields[0].data(), sizes[0].data(), b.data());
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  const Result decode = Interleave(
      kRounds, kFrames, [&] { for (const auto& f : coded) ours.Decode(f, a.data()); },
      [&] { for (int i = 0; i < kFrames; ++i) peer.Decode(fields[i].data(), sizes[i].data(), b.data()); });

  std::printf("\n%s: 720x576 4:2:2 two fields, %d frames x %d interleaved rounds, one thread, frames per second"
              " of thread time\n",
              kind, kFrames, kRounds);
  std::printf("bytes per frame: kvmj %zu, libjpeg-turbo %zu (%+.2f %%); decoders differ by at most %d\n",
              ourBytes / kFrames, peerBytes / kFrames, 100.0 * (double(ourBytes) / double(peerBytes) - 1), worst);
  Ratio(std::string("kvmj-encode-") + kind + "/libjpeg-turbo", encode);
  Ratio(std::string("kvmj-decode-") + kind + "/libjpeg-turbo", decode);
  return true;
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
  std::printf("processor class %lu (%s)\n", static_cast<unsigned long>(GetCpuClass()),
              CpuClassForced() ? "forced by VANTOR_CPU_CLASS" : "as the processor reports it");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (compare && !(Compare("pattern", Pattern) && Compare("fractal", Fractal))) {
    std::fprintf(stderr, "kvmj_bench: a frame has no two fields\n");
    return 1;
  }
  return 0;
}
