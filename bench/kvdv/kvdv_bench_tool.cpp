// Drives the DV codec over files for the ffmpeg comparison script:
//   kvdv_bench_tool encode SOURCE OUT.dv LINES BITS THREADS [REPEAT [engine|interface]]
//   kvdv_bench_tool decode IN.dv OUT.uyvy|- LINES THREADS [KIND [REPEAT [engine|interface]]]
//   kvdv_bench_tool planar-difference A.uyvy B LINES SAMPLING (our UYVY against planar pictures)
//   kvdv_bench_tool quality|quality-uyvy SOURCE BITS LINES DECODED SAMPLING
//   kvdv_bench_tool encode-threads SOURCE.bgr LINES NAME [ROUNDS]
//   kvdv_bench_tool decode-threads IN.dv LINES NAME [ROUNDS] [KIND]
// SOURCE holds bottom-up frames of BITS (24 or 32) bits, as the codec takes
// them. KIND is kvdv (DV, the default), kv25 (DVCPRO) or kv50 (DVCPRO50);
// decoding writes packed 4:2:2 (UYVY), what the board takes. SAMPLING is the
// DV's: 420 (DV25 625), 411 (DV25 525) or 422 (DVCPRO50), and a planar file
// holds top-down frames of the Y plane, then the Cb and the Cr plane at it
// (ffmpeg's yuv420p, yuv411p, yuv422p).
// planar-difference prints the largest difference of a luma and of a chroma
// sample, "luma <n> chroma <n>", between our UYVY and the planar frames, each
// of our chroma samples against the planar sample it repeats: for 4:2:0 the
// chroma line of the pixel's field (picture lines 4j + f and 4j + f + 2 take
// chroma line 2j + f), for 4:1:1 the sample of the pixel's four.
// quality prints "psnr y <dB> cb <dB> cr <dB>" of DECODED (planar; with
// quality-uyvy, our decoder's UYVY, each chroma sample read at the first
// pixel it stands for) against the reference made from SOURCE: BT.601 studio levels computed in floating point
// from each pixel, chroma the mean over the pixels each DV chroma sample
// stands for (the four of a line for 4:1:1, the pair for 4:2:2, the pair on
// the two lines of one field for 4:2:0), unrounded, so that neither coder's
// own conversion is the yardstick.
// engine (the default) codes through the engines with THREADS threads;
// interface through kvdv.so's DriverProc, as an outside program calls it
// (bench/common/driver_client.h), at the machine's defaults (THREADS not used).
// encode and decode run one untimed pass (it warms the caches and keeps what
// OUT gets) and REPEAT (default 1) timed passes, each doing what ffmpeg does in
// its run: encoding, reading SOURCE frame by frame into one frame buffer,
// coding each frame into one output buffer and writing it to OUT; decoding,
// reading IN frame by frame into one buffer and decoding each into one of two
// pictures in turn (like a decoder's frame pool, or the board's FIFO). They
// print "frames N seconds S fps F cpu C": C the process's processor time over
// the timed passes, every thread of it; S the wall time.
// encode-threads and decode-threads code the same frames with one thread and
// with two, in interleaved rounds (the side that goes first alternates; wall
// time, as the second thread's work counts; a round as many passes over the
// frames as one thread takes about half a second for), check that both wrote the same
// bytes, and print
//   RATIO kvdv-<encode|decode>-2threads-NAME/1thread ours=<fps, two> peer=<fps, one> ratio=<r> range=<lo>-<hi> rounds=<n>
// all from the median round (bench/common/rounds.h) with the range of the
// rounds' ratios; then, for reference, what two one-thread engines running side by side give
// over one (the most two processors can give this work on this machine), and
// how much of that the two-thread engine reaches.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/common/driver_client.h"
#include "bench/common/rounds.h"
#include "codecs/DVCPRO50/engine/dv_compressor.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/common/codec_heap.h"
#include "vantor/testing/files.h"

namespace {

using Clock = std::chrono::steady_clock;

// The side a frame is coded by, the engine or the codec's interface: code()
// takes a frame of inBytes and writes into a buffer of outBytes, giving the
// bytes it wrote (0: it failed); beginPass(), when there is one, goes before
// each pass over the frames.
struct Coder {
  std::function<std::size_t(const std::uint8_t* in, std::uint8_t* out)> code;
  std::size_t inBytes = 0, outBytes = 0;
  std::function<bool()> beginPass;
};

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "kvdv_bench_tool: %s\n", why.c_str());
  return 1;
}

// One untimed pass and `repeat` timed ones over `in`, frame by frame (a
// frame of `coder.inBytes` read into one buffer, coded into one of two
// outputs in turn); `keep(out, bytes)` is given each output of the untimed pass.
int Passes(const std::string& in, const Coder& coder, int repeat,
           const std::function<bool(const std::uint8_t*, std::size_t)>& keep) {
  std::vector<std::uint8_t> frame(coder.inBytes), ring(2 * coder.outBytes);
  std::size_t frames = 0;
  double wall = 0, cpu = 0;
  for (int pass = 0; pass <= repeat; ++pass) {
    const double wall0 = WallSeconds(), cpu0 = vantor::bench::ProcessSeconds();
    if (coder.beginPass && !coder.beginPass()) return Fail("a pass could not begin");
    std::FILE* f = std::fopen(in.c_str(), "rb");
    if (!f) return Fail("cannot read " + in);
    std::size_t n = 0;
    for (; std::fread(frame.data(), 1, frame.size(), f) == frame.size(); ++n) {
      std::uint8_t* out = ring.data() + (n & 1) * coder.outBytes;
      const std::size_t bytes = coder.code(frame.data(), out);
      if (bytes == 0 || (pass == 0 && !keep(out, bytes))) {
        std::fclose(f);
        return Fail("frame " + std::to_string(n) + " failed");
      }
    }
    std::fclose(f);
    if (n == 0) return Fail("no whole frame in " + in);
    if (pass == 0) continue;
    wall += WallSeconds() - wall0, cpu += vantor::bench::ProcessSeconds() - cpu0;
    frames += n;
  }
  std::printf("frames %zu seconds %.4f fps %.2f cpu %.6f\n", frames, wall, frames / wall, cpu);
  return 0;
}

vantor::bench::Bih Stranger(const BITMAPINFOHEADER& b) {
  return {b.biSize, b.biWidth, b.biHeight, b.biPlanes, b.biBitCount, b.biCompression, b.biSizeImage, 0, 0, 0, 0};
}

int Encode(const std::string& in, const std::string& out, int lines, int bits, int threads, int repeat, bool interface) {
  if (bits != 24 && bits != 32) return Fail("BITS is 24 or 32");
  const BITMAPINFOHEADER rgb{40, 720, lines, 1, static_cast<WORD>(bits), BI_RGB, 720u * lines * bits / 8, 0, 0, 0, 0};
  Coder coder;
  coder.inBytes = rgb.biSizeImage;
  std::unique_ptr<kvdv::DVCompressor, void (*)(kvdv::DVCompressor*)> engine(nullptr, kvdv::DeleteDVCompressor);
  std::unique_ptr<vantor::bench::DriverCodec> face;
  std::string why;
  if (interface) {
    face = vantor::bench::DriverCodec::Open(vantor::bench::CodecLibraryPath("kvdv.so"), "KVDV", &why);
    if (!face || !face->BeginCompress(Stranger(rgb), &why)) return Fail("kvdv.so: " + why);
    coder.outBytes = face->FrameCapacity();  // the codec's room for a frame, a little more than the frame
    coder.code = [&](const std::uint8_t* pixels, std::uint8_t* frame) { return face->Compress(pixels, frame, 0); };
  } else {
    engine.reset(kvdv::CreateDVCompressor(kvdv::kFourCC_KVDV, lines));
    if (!engine || !engine->Begin(&rgb, 0, true, threads)) return Fail("the compressor did not begin");
    coder.outBytes = engine->FrameBytes();
    coder.code = [&](const std::uint8_t* pixels, std::uint8_t* frame) -> std::size_t {
      BITMAPINFOHEADER dv = rgb;
      return engine->Compress(&rgb, pixels, &dv, frame, nullptr, nullptr) ? engine->FrameBytes() : 0;
    };
  }
  // Every pass writes the stream anew, as ffmpeg writes its file.
  std::FILE* stream = nullptr;
  auto close = [&] { return !stream || std::fclose(std::exchange(stream, nullptr)) == 0; };
  Coder writing = coder;
  writing.beginPass = [&] { return close() && (stream = std::fopen(out.c_str(), "wb")) != nullptr; };
  writing.code = [&](const std::uint8_t* pixels, std::uint8_t* frame) -> std::size_t {
    const std::size_t bytes = coder.code(pixels, frame);
    return bytes && std::fwrite(frame, 1, bytes, stream) == bytes ? bytes : 0;
  };
  const int rc = Passes(in, writing, repeat, [](const std::uint8_t*, std::size_t) { return true; });
  return close() ? rc : Fail("cannot write " + out);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One engine per side: side 0 with one thread, side 1 with two, and side 2 a
// second one-thread engine that runs beside side 0: two engines that hand
// nothing between them, the most two processors give this work. `code(side,
// frame)` codes one frame on a side. Each round times one thread, two threads
// and the pair side by side, next to each other (the order alternates), so
// that the machine's changes of speed fall on all three; the figures are the
// medians of the rounds.
// A round passes over the frames as often as one thread takes about
// kRoundSeconds for, as the machine is before the rounds (printed), so that
// one preemption does not decide a round.
constexpr double kRoundSeconds = 0.5;

template <class Code>
int CompareThreads(const char* what, const std::string& name, std::size_t frames, int rounds, Code code) {
  const std::size_t passes = static_cast<std::size_t>(vantor::bench::CallsForSeconds(kRoundSeconds, [&] {
    for (std::size_t i = 0; i < frames; ++i) code(0, i);
  }));
  const std::size_t count = frames;  // the file's frames; a round codes frames * passes
  frames *= passes;
  auto run = [&](int side) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < frames; ++i) code(side, i % count);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Seconds for one engine's share: the pair codes twice the frames.
  auto pair = [&] {
    std::atomic<int> ready{0};
    const auto beside = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      for (std::size_t i = 0; i < frames; ++i) code(2, i % count);
    };
    std::thread other(beside);
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    const auto start = Clock::now();
    for (std::size_t i = 0; i < frames; ++i) code(0, i % count);
    other.join();
    return std::chrono::duration<double>(Clock::now() - start).count() / 2;
  };
  run(0), run(1), pair();  // warm caches and every thread
  std::vector<double> one, two, ceiling, share;
  for (int r = 0; r < rounds; ++r) {
    double o = 0, t = 0, p = 0;
    if (r % 2 == 0) {
      o = run(0), t = run(1), p = pair();
    } else {
      p = pair(), t = run(1), o = run(0);
    }
    one.push_back(frames / o), two.push_back(frames / t);
    ceiling.push_back(o / p), share.push_back(p / t);
  }
  std::printf("%s %s: %zu passes over the %zu frames a round\n", what, name.c_str(), passes, count);
  vantor::bench::PrintRatio(std::string("kvdv-") + what + "-2threads-" + name + "/1thread",
                            vantor::bench::Summarise(two, one));
  std::printf("  two one-thread engines side by side: %.2fx one; two threads reach %.0f%% of that\n",
              Median(ceiling), 100 * Median(share));
  return 0;
}

int EncodeThreads(const std::string& in, int lines, const std::string& name, int rounds) {
  const auto source = vantor::testing::ReadBytes(in);
  const std::size_t picture = 720u * lines * 3;
  const std::size_t frames = source.size() / picture;
  if (frames == 0 || rounds < 1) return 1;
  BITMAPINFOHEADER rgb{40, 720, lines, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  kvdv::DVCompressor* side[3] = {};
  for (int t = 0; t < 3; ++t) {
    side[t] = kvdv::CreateDVCompressor(kvdv::kFourCC_KVDV, lines);
    if (!side[t] || !side[t]->Begin(&rgb, 0, true, t == 1 ? 2 : 1)) return 1;
  }
  if (!side[1]->HasSecondThread()) {
    std::fprintf(stderr, "encode-threads: no second thread\n");
    return 1;
  }
  const std::size_t bytes = side[0]->FrameBytes();
  std::vector<std::uint8_t> stream[3];
  for (auto& s : stream) s.resize(frames * bytes);
  const int rc = CompareThreads("encode", name, frames, rounds, [&](int t, std::size_t i) {
    BITMAPINFOHEADER dv = rgb;
    side[t]->Compress(&rgb, source.data() + i * picture, &dv, stream[t].data() + i * bytes, nullptr, nullptr);
  });
  for (auto* c : side) kvdv::DeleteDVCompressor(c);
  if (stream[0] != stream[1]) {
    std::fprintf(stderr, "encode-threads: one and two threads wrote different frames\n");
    return 1;
  }
  return rc;
}

DWORD Kind(const std::string& name) {
  if (name == "kv25") return kvdv::kFourCC_KV25;
  if (name == "kv50") return kvdv::kFourCC_KV50;
  return kvdv::kFourCC_KVDV;
}

int Decode(const std::string& in, const std::string& out, int lines, int threads, DWORD kind, int repeat,
           bool interface) {
  const BITMAPINFOHEADER uyvy{40, 720, lines, 1, 16, kvdv::kFourCC_UYVY, 1440u * lines, 0, 0, 0, 0};
  Coder coder;
  coder.outBytes = uyvy.biSizeImage;
  coder.inBytes = kvdv::DVFrame::Bytes(lines, kind == kvdv::kFourCC_KV50);
  std::unique_ptr<kvdv::DVDecompressor> engine;
  std::unique_ptr<vantor::bench::DriverCodec> face;
  std::string why;
  if (interface) {
    char name[5] = {};
    std::memcpy(name, &kind, 4);
    face = vantor::bench::DriverCodec::Open(vantor::bench::CodecLibraryPath("kvdv.so"), name, &why);
    const vantor::bench::Bih coded{40, 720, lines, 1, 24, kind, static_cast<std::uint32_t>(coder.inBytes), 0, 0, 0, 0};
    if (!face || !face->BeginDecompress(coded, Stranger(uyvy), &why)) return Fail("kvdv.so: " + why);
    coder.code = [&](const std::uint8_t* frame, std::uint8_t* picture) {
      return face->Decompress(frame, coder.inBytes, picture) ? coder.outBytes : 0;
    };
  } else {
    engine = std::make_unique<kvdv::DVDecompressor>(kind, lines);
    BITMAPINFOHEADER format = uyvy;
    if (!engine->Begin(&format, true, threads)) return Fail("the decompressor did not begin");
    coder.code = [&](const std::uint8_t* frame, std::uint8_t* picture) {
      BITMAPINFOHEADER f = uyvy;
      return engine->Decode(frame, coder.inBytes, &f, picture) ? coder.outBytes : 0;
    };
  }
  const bool keep = out != "-";
  std::vector<std::uint8_t> pictures;
  const int rc = Passes(in, coder, repeat, [&](const std::uint8_t* picture, std::size_t bytes) {
    if (keep) pictures.insert(pictures.end(), picture, picture + bytes);
    return true;
  });
  if (rc == 0 && keep && !vantor::testing::WriteBytes(out, pictures)) return Fail("cannot write " + out);
  return rc;
}

int DecodeThreads(const std::string& in, int lines, const std::string& name, int rounds, DWORD kind) {
  const auto stream = vantor::testing::ReadBytes(in);
  BITMAPINFOHEADER uyvy{40, 720, lines, 1, 16, kvdv::kFourCC_UYVY, 0, 0, 0, 0, 0};
  kvdv::DVDecompressor* side[3] = {};
  for (int t = 0; t < 3; ++t) {
    side[t] = kvdv::CreateDVDecompressor(kind, lines);
    if (!side[t] || !side[t]->Begin(&uyvy, true, t == 1 ? 2 : 1)) return 1;
  }
  const std::size_t bytes = side[0]->FrameBytes(), frames = stream.size() / bytes;
  if (frames == 0 || rounds < 1) return 1;
  if (!side[1]->HasSecondThread()) {
    std::fprintf(stderr, "decode-threads: no second thread\n");
    return 1;
  }
  // Each side decodes into two pictures in turn, like a decoder's frame pool
  // or the board's FIFO; the last of each side is kept for the comparison.
  const std::size_t picture = 1440u * lines;
  std::vector<std::uint8_t> pictures[3];
  for (auto& p : pictures) p.resize(2 * picture);
  std::vector<std::uint8_t> last[2];
  const int rc = CompareThreads("decode", name, frames, rounds, [&](int t, std::size_t i) {
    BITMAPINFOHEADER format = uyvy;
    side[t]->Decode(stream.data() + i * bytes, bytes, &format, pictures[t].data() + (i & 1) * picture);
  });
  for (int t = 0; t < 2; ++t) last[t].assign(pictures[t].begin(), pictures[t].end());
  for (auto* d : side) kvdv::DeleteDVDecompressor(d);
  if (last[0] != last[1]) {
    std::fprintf(stderr, "decode-threads: one and two threads wrote different pictures\n");
    return 1;
  }
  return rc;
}

// The largest difference of a luma and of a chroma sample between two files
// of packed UYVY, "luma <n> chroma <n>"; 1 when they differ in size.
int UyvyDifference(const std::string& a, const std::string& b) {
  const auto x = vantor::testing::ReadBytes(a), y = vantor::testing::ReadBytes(b);
  if (x.size() != y.size() || x.empty()) {
    std::fprintf(stderr, "kvdv_bench_tool: %s and %s differ in size (%zu, %zu bytes)\n", a.c_str(), b.c_str(),
                 x.size(), y.size());
    return 1;
  }
  int worst[2] = {0, 0};  // chroma (even bytes), luma (odd)
  for (std::size_t i = 0; i < x.size(); ++i)
    worst[i & 1] = std::max(worst[i & 1], std::abs(int(x[i]) - int(y[i])));
  std::printf("luma %d chroma %d\n", worst[1], worst[0]);
  return 0;
}

// Where a DV sampling puts its chroma in planar frames: the plane's size, and
// the plane's line and column of picture line y, pixel x.
struct Sampling {
  int width, lines;  // of a chroma plane
  int shift;         // pixels per chroma sample along a line: 1 << shift
  bool fields;       // 4:2:0: one chroma line per two lines of a field
  int Line(int y) const { return fields ? 2 * (y >> 2) + (y & 1) : y; }
};

bool SamplingOf(const std::string& name, int lines, Sampling& s) {
  if (name == "420") s = {360, lines / 2, 1, true};
  else if (name == "411") s = {180, lines, 2, false};
  else if (name == "422") s = {360, lines, 1, false};
  else return false;
  return true;
}

int PlanarDifference(const std::string& a, const std::string& b, int lines, const std::string& sampling) {
  Sampling s{};
  if (!SamplingOf(sampling, lines, s)) return Fail("SAMPLING is 420, 411 or 422");
  const auto x = vantor::testing::ReadBytes(a), y = vantor::testing::ReadBytes(b);
  const std::size_t luma = 720u * lines, chroma = std::size_t(s.width) * s.lines, uyvy = 2 * luma;
  const std::size_t frames = x.size() / uyvy;
  if (frames == 0 || x.size() != frames * uyvy || y.size() != frames * (luma + 2 * chroma))
    return Fail(a + " and " + b + " do not hold the same number of frames");
  int worst[2] = {0, 0};  // luma, chroma
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* ours = x.data() + f * uyvy;
    const std::uint8_t* plane = y.data() + f * (luma + 2 * chroma);
    for (int line = 0; line < lines; ++line)
      for (int px = 0; px < 720; ++px) {
        const std::uint8_t* pair = ours + line * 1440 + 4 * (px >> 1);
        worst[0] = std::max(worst[0], std::abs(int(pair[1 + 2 * (px & 1)]) - int(plane[line * 720 + px])));
        const std::size_t c = std::size_t(s.Line(line)) * s.width + (px >> s.shift);
        worst[1] = std::max({worst[1], std::abs(int(pair[0]) - int(plane[luma + c])),
                             std::abs(int(pair[2]) - int(plane[luma + chroma + c]))});
      }
  }
  std::printf("luma %d chroma %d\n", worst[0], worst[1]);
  return 0;
}

// Our UYVY frames as the planar frames of a DV sampling: each chroma sample
// read at the first pixel it stands for (our decoder repeats it over them).
std::vector<std::uint8_t> PlanarOf(const std::vector<std::uint8_t>& uyvy, int lines, const Sampling& s) {
  const std::size_t luma = 720u * lines, chroma = std::size_t(s.width) * s.lines, frames = uyvy.size() / (2 * luma);
  std::vector<std::uint8_t> planar(frames * (luma + 2 * chroma));
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* in = uyvy.data() + f * 2 * luma;
    std::uint8_t* out = planar.data() + f * (luma + 2 * chroma);
    for (int line = lines - 1; line >= 0; --line)  // upwards, so each sample ends at the first pixel it stands for
      for (int px = 719; px >= 0; --px) {
        const std::uint8_t* pair = in + line * 1440 + 4 * (px >> 1);
        out[line * 720 + px] = pair[1 + 2 * (px & 1)];
        const std::size_t c = std::size_t(s.Line(line)) * s.width + (px >> s.shift);
        out[luma + c] = pair[0], out[luma + chroma + c] = pair[2];
      }
  }
  return planar;
}

int Quality(const std::string& source, int bits, int lines, const std::string& decoded, const std::string& sampling,
            bool uyvy) {
  Sampling s{};
  if (!SamplingOf(sampling, lines, s) || (bits != 24 && bits != 32)) return Fail("BITS is 24 or 32, SAMPLING 420, 411 or 422");
  const auto src = vantor::testing::ReadBytes(source);
  const int bytes = bits / 8;
  const std::size_t picture = 720u * lines * bytes, luma = 720u * lines, chroma = std::size_t(s.width) * s.lines;
  const auto read = vantor::testing::ReadBytes(decoded);
  if (uyvy && read.size() % (2 * luma) != 0) return Fail(decoded + " does not hold whole UYVY frames");
  const auto dec = uyvy ? PlanarOf(read, lines, s) : read;
  const std::size_t frames = dec.size() / (luma + 2 * chroma);
  if (frames == 0 || dec.size() != frames * (luma + 2 * chroma) || src.size() < frames * picture)
    return Fail(decoded + " does not hold whole frames of " + source);
  double error[3] = {};  // squared errors of Y, Cb, Cr
  std::vector<double> cbRef(chroma), crRef(chroma);
  std::vector<int> count(chroma);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* in = src.data() + f * picture;
    const std::uint8_t* out = dec.data() + f * (luma + 2 * chroma);
    std::fill(cbRef.begin(), cbRef.end(), 0.0), std::fill(crRef.begin(), crRef.end(), 0.0);
    std::fill(count.begin(), count.end(), 0);
    for (int line = 0; line < lines; ++line)
      for (int px = 0; px < 720; ++px) {
        const std::uint8_t* p = in + (std::size_t(lines - 1 - line) * 720 + px) * bytes;  // bottom-up BGR
        const double b = p[0], g = p[1], r = p[2];
        const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
        const double d = out[line * 720 + px] - y;
        error[0] += d * d;
        const std::size_t c = std::size_t(s.Line(line)) * s.width + (px >> s.shift);
        cbRef[c] += 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
        crRef[c] += 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
        ++count[c];
      }
    for (std::size_t c = 0; c < chroma; ++c) {
      const double db = out[luma + c] - cbRef[c] / count[c], dr = out[luma + chroma + c] - crRef[c] / count[c];
      error[1] += db * db, error[2] += dr * dr;
    }
  }
  auto psnr = [](double se, double n) { return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se); };
  std::printf("psnr y %.3f cb %.3f cr %.3f\n", psnr(error[0], double(frames * luma)), psnr(error[1], double(frames * chroma)),
              psnr(error[2], double(frames * chroma)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CodecHeapCreate(0x40000);
  const std::string mode = argc > 1 ? argv[1] : "";
  // The optional side after REPEAT: false when it is neither.
  auto side = [&](int at, bool& interface) {
    const std::string s = argc > at ? argv[at] : "engine";
    interface = s == "interface";
    return s == "engine" || interface;
  };
  bool interface = false;
  if (mode == "encode" && argc >= 7 && argc <= 9 && side(8, interface))
    return Encode(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                  argc > 7 ? std::atoi(argv[7]) : 1, interface);
  if (mode == "decode" && argc >= 6 && argc <= 9 && side(8, interface))
    return Decode(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), Kind(argc > 6 ? argv[6] : "kvdv"),
                  argc > 7 ? std::atoi(argv[7]) : 1, interface);
  if (mode == "uyvy-difference" && argc == 4) return UyvyDifference(argv[2], argv[3]);
  if (mode == "planar-difference" && argc == 6) return PlanarDifference(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
  if ((mode == "quality" || mode == "quality-uyvy") && argc == 7)
    return Quality(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6], mode == "quality-uyvy");
  if (mode == "encode-threads" && (argc == 5 || argc == 6))
    return EncodeThreads(argv[2], std::atoi(argv[3]), argv[4], argc == 6 ? std::atoi(argv[5]) : 40);
  if (mode == "decode-threads" && argc >= 5 && argc <= 7)
    return DecodeThreads(argv[2], std::atoi(argv[3]), argv[4], argc >= 6 ? std::atoi(argv[5]) : 40,
                         Kind(argc == 7 ? argv[6] : "kvdv"));
  std::fprintf(stderr,
               "usage: kvdv_bench_tool encode IN OUT LINES BITS THREADS [REPEAT [engine|interface]] |"
               " decode IN OUT LINES THREADS [KIND [REPEAT [engine|interface]]] | uyvy-difference A B |"
               " planar-difference A.uyvy B LINES SAMPLING | quality|quality-uyvy SOURCE BITS LINES DECODED SAMPLING |"
               " encode-threads IN LINES NAME [ROUNDS] | decode-threads IN LINES NAME [ROUNDS] [KIND]\n");
  return 2;
}
