// Two threads against one, as an outside program gets them: each codec with a
// second thread (kvif, kvdv, vntd, kvmj) loaded by path and driven through its
// DriverProc (bench/common/driver_client.h), one instance begun while the
// calling thread may run on one processor (so the codec starts no second
// thread, as on a one-processor machine) and one begun while it may run on
// two (the codec's default there: two threads). Both then code the same
// 720 x 576 frames on the same two processors in interleaved rounds, timed on
// the wall clock (what two threads give is time, not processor time).
//
// Pictures: the bench's own moving picture (detail everywhere), and ffmpeg's
// `testsrc2` and `mandelbrot` (bench/common/lavfi_frames.h; skipped with a
// line saying why without ffmpeg), each in the layout the codec takes; vntd
// also from 32-bit BGRA, its keyed path (a key record per field). The bench's
// own picture runs as the machine is and then beside a busy loop pinned to
// each of the two processors (another program's work on both, each loop a
// process of its own); the others as the machine is. Each prints
//   RATIO <codec>-<encode|decode>-2threads[-<input>][-32bit]-interface/1thread ours=<fps, two> peer=<fps, one> ...
//   RATIO <codec>-<encode|decode>-2threads[-32bit]-interface-busy/1thread ...
// (no input named: the bench's own picture). Both instances must write the
// same bytes (but kvif, which pads a two-thread picture's upper part) and give
// the same pictures (checked on every frame before timing, each decoding the
// one-thread frames and the one-thread instance the two-thread frames), else
// the codec's rows are void (exit 1).
//
// A round codes as many frames as one thread codes in about --seconds (0.5 by
// default, found before each row's rounds as the machine then is), so that one
// preemption does not decide a round; --frames fixes the count instead.
//
// usage: codec_threads_bench [--cpus A,B] [--seconds S | --frames N] [--rounds N] [--only CODEC] [--input NAME]
//                            [--no-busy]
// --cpus: the two processors (default: the last two this process may use);
// --input: one input alone, as its rows name it (own, testsrc2, mandelbrot,
// each with -32bit for vntd's BGRA), e.g. for a profiler.
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/driver_client.h"
#include "bench/common/lavfi_frames.h"
#include "bench/common/rounds.h"
#include "vantor/testing/busy_cores.h"

namespace {

namespace vb = vantor::bench;
using vb::Bih;
using vb::stranger::fourCC;

constexpr int kW = 720, kH = 576;

struct Codec {
  const char* name;
  const char* library;
  const char* fourCC;
  Bih in, out;  // the pictures it codes and those it decodes into
  std::uint32_t quality;
  const char* variant = "";  // "-32bit": a second input layout of the same codec
  bool sameStream = true;     // two threads write one thread's bytes (kvif pads the upper part's slices)
};

std::vector<Codec> Codecs() {
  const auto uyvy = Bih{40, kW, kH, 1, 16, fourCC("UYVY"), kW * kH * 2, 0, 0, 0, 0};
  const auto bgr = Bih{40, kW, kH, 1, 24, 0, kW * kH * 3, 0, 0, 0, 0};
  const auto bgrx = Bih{40, kW, kH, 1, 32, 0, kW * kH * 4, 0, 0, 0, 0};
  return {
      {"kvif", "kvif.so", "KVIF", uyvy, uyvy, 8000, "", false},
      {"kvdv", "kvdv.so", "KVDV", bgr, uyvy, 10000},
      {"vntd", "vntd.so", "VNTT", bgr, bgrx, 8000},
      {"vntd", "vntd.so", "VNTT", bgrx, bgrx, 8000, "-32bit"},  // BGRA in: the keyed path
      {"kvmj", "kvmj.so", "KVMJ", uyvy, uyvy, 8000},
  };
}

constexpr int kPictures = 8;  // the frames each side codes over and over

// ffmpeg's frames of `source` in the codec's input layout (bottom-up for RGB,
// as a Windows bitmap holds them).
vb::LavfiFrames FfmpegPictures(const Bih& f, const std::string& source) {
  if (f.bits == 16) return vb::MakeLavfiFrames(source, "uyvy422", 2, kPictures);
  return vb::MakeLavfiFrames(source, f.bits == 32 ? "bgra" : "bgr24", f.bits / 8, kPictures, /*bottomUp=*/true);
}

// A picture with detail everywhere (edges, gradients and a fine texture) that
// moves from frame to frame, in the codec's input layout.
std::vector<std::uint8_t> Picture(const Bih& f, int frame) {
  const int bpp = f.bits / 8;
  std::vector<std::uint8_t> p(static_cast<std::size_t>(f.width) * kH * bpp);
  std::uint32_t noise = 0x9E3779B9u * static_cast<std::uint32_t>(frame + 1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < f.width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int cx = x - 360 - frame * 7, cy = y - 288;
      const int ring = ((cx * cx + cy * cy) >> 9) & 1;
      const int r = (x * 255 / kW + (ring ? 60 : 0) + static_cast<int>(noise >> 28)) & 255;
      const int g = (y * 255 / kH + ((x / 24 + y / 24 + frame) & 1) * 70 + static_cast<int>((noise >> 20) & 15)) & 255;
      const int b = ((x ^ y) + frame * 5 + static_cast<int>((noise >> 12) & 15)) & 255;
      std::uint8_t* px = p.data() + (static_cast<std::size_t>(y) * f.width + x) * bpp;
      if (bpp == 2) {  // UYVY: chroma on even pixels, luma on every one
        px[0] = static_cast<std::uint8_t>((x & 1) ? (128 + (r - b) / 4) : (128 + (b - g) / 4));
        px[1] = static_cast<std::uint8_t>(16 + (r * 3 + g * 5 + b * 2) / 10 * 219 / 255);
      } else {
        px[0] = static_cast<std::uint8_t>(b);
        px[1] = static_cast<std::uint8_t>(g);
        px[2] = static_cast<std::uint8_t>(r);
        if (bpp == 4) px[3] = 255;
      }
    }
  return p;
}

bool SetAffinity(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

int ThreadCount() {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

// One codec's instance pair (compressor and decompressor), begun while the
// calling thread may run on `cpus`; the threads the process gained.
struct Instance {
  std::unique_ptr<vb::DriverPair> pair;
  int threads = 0;
};

Instance Begin(const Codec& c, const std::vector<int>& cpus, const std::vector<int>& all) {
  Instance i;
  SetAffinity(cpus);
  const int before = ThreadCount();
  i.pair = std::make_unique<vb::DriverPair>(c.library, c.fourCC, c.in, c.out);
  i.threads = ThreadCount() - before;
  SetAffinity(all);
  return i;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Rounds of the two sides (0: one thread, 1: two), the side that goes first
// alternating, each round's rate in frames per second of wall time.
template <class Run>
vb::Summary Rounds(int rounds, int frames, Run&& run) {
  std::vector<double> rate[2];
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 2; ++k) {
      const int side = (r + k) % 2;
      const double start = WallSeconds();
      run(side);
      rate[side].push_back(frames / (WallSeconds() - start));
    }
  return vb::Summarise(rate[1], rate[0]);  // two threads against one
}

// One codec on one input (`input` empty: the bench's own picture).
int Run(const Codec& c, const std::string& input, const std::vector<std::vector<std::uint8_t>>& pictures,
        const std::vector<int>& cpus, int frames, double seconds, int rounds, bool busy) {
  const Instance one = Begin(c, {cpus[0]}, cpus), two = Begin(c, cpus, cpus);
  if (!one.pair->Ok() || !two.pair->Ok()) {
    std::fprintf(stderr, "%s: %s\n", c.name, (one.pair->Ok() ? two.pair->why : one.pair->why).c_str());
    return 1;
  }
  // Each pair (a compressor and a decompressor) starts a second thread each, or none.
  std::printf("%s: threads started by the one-thread pair %d, by the two-thread pair %d\n", c.name, one.threads,
              two.threads);
  std::fflush(stdout);
  if (one.threads != 0 || two.threads != 2) {
    std::fprintf(stderr, "%s: the pairs did not start 0 and 2 second threads: void\n", c.name);
    return 1;
  }
  vb::DriverPair* side[2] = {one.pair.get(), two.pair.get()};
  std::vector<std::vector<std::uint8_t>> coded;
  // Each side's frames (the same bytes, but kvif's), then pictures decoded by
  // each side from the one-thread frames and by the one-thread side from the
  // two-thread frames: all three must be the same picture.
  const std::size_t pictureBytes = static_cast<std::size_t>(c.out.imageSize);
  for (auto& p : pictures) {
    std::vector<std::uint8_t> frame[2], decoded[3];
    for (int s = 0; s < 2; ++s) {
      const std::size_t n = side[s]->Compress(p.data(), c.quality);
      frame[s].assign(side[s]->frame.begin(), side[s]->frame.begin() + static_cast<std::ptrdiff_t>(n));
    }
    bool ok = !frame[0].empty() && !frame[1].empty() && (!c.sameStream || frame[0] == frame[1]);
    for (int d = 0; d < 3 && ok; ++d) {
      const auto& f = frame[d == 2 ? 1 : 0];
      decoded[d].assign(pictureBytes, static_cast<std::uint8_t>(d));
      ok = side[d == 1 ? 1 : 0]->Decompress(f.data(), f.size(), decoded[d].data());
    }
    if (!ok || decoded[0] != decoded[1] || decoded[0] != decoded[2]) {
      std::fprintf(stderr, "%s%s %s: one and two threads coded other bytes or decoded different pictures (or none): void\n",
                   c.name, c.variant, input.empty() ? "(own picture)" : input.c_str());
      return 1;
    }
    coded.push_back(std::move(frame[0]));
  }
  std::vector<std::uint8_t> picture(pictureBytes);
  int count = 0;  // frames a round
  auto encode = [&](int s) {
    for (int f = 0; f < count; ++f) side[s]->Compress(pictures[f % pictures.size()].data(), c.quality);
  };
  auto decode = [&](int s) {
    for (int f = 0; f < count; ++f) {
      const auto& frame = coded[f % coded.size()];
      side[s]->Decompress(frame.data(), frame.size(), picture.data());
    }
  };
  // A round's frames: --frames, else as many as one thread codes in about
  // `seconds` as the machine is (whole passes over the pictures).
  auto rounds_of = [&](auto& code, const std::string& line) {
    const int pass = static_cast<int>(pictures.size());
    count = frames > 0 ? frames : pass * vb::CallsForSeconds(seconds, [&] {
      count = pass;
      code(0);
    });
    const vb::Summary s = Rounds(rounds, count, code);
    std::printf("%s: %d frames a round\n", line.c_str(), count);
    vb::PrintRatio(line, s);
  };
  const std::string name = c.name, what = (input.empty() ? "" : "-" + input) + c.variant;
  rounds_of(encode, name + "-encode-2threads" + what + "-interface/1thread");
  rounds_of(decode, name + "-decode-2threads" + what + "-interface/1thread");
  if (busy) {
    vantor::testing::BusyCores loops(cpus);
    rounds_of(encode, name + "-encode-2threads" + what + "-interface-busy/1thread");
    rounds_of(decode, name + "-decode-2threads" + what + "-interface-busy/1thread");
  }
  return 0;
}

// The codec on the bench's own picture (as the machine is and, `busy`, beside
// the loops) and on ffmpeg's; `only`, when given, the one input of that name.
int Run(const Codec& c, const std::vector<int>& cpus, int frames, double seconds, int rounds, bool busy,
        const std::string& only) {
  const auto wanted = [&](const std::string& input) { return only.empty() || only == input + c.variant; };
  int rc = 0;
  if (wanted("own")) {
    std::vector<std::vector<std::uint8_t>> own;
    for (int f = 0; f < kPictures; ++f) own.push_back(Picture(c.in, f));
    rc = Run(c, "", own, cpus, frames, seconds, rounds, busy);
  }
  for (const char* source : {"testsrc2", "mandelbrot"}) {
    if (!wanted(source)) continue;
    const vb::LavfiFrames made = FfmpegPictures(c.in, source);
    if (vb::ReportSkipped(std::string(c.name) + c.variant + " " + source, made)) continue;
    rc |= Run(c, source, made.frames, cpus, frames, seconds, rounds, false);
  }
  return rc;
}

std::vector<int> Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &set)) cpus.push_back(i);
  return cpus;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 0, rounds = 9;
  double seconds = 0.5;
  bool busy = true;
  std::string only, input;
  std::vector<int> cpus;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--frames" && more) frames = std::atoi(argv[++i]);
    else if (a == "--seconds" && more) seconds = std::atof(argv[++i]);
    else if (a == "--rounds" && more) rounds = std::atoi(argv[++i]);
    else if (a == "--only" && more) only = argv[++i];
    else if (a == "--input" && more) input = argv[++i];
    else if (a == "--no-busy") busy = false;
    else if (a == "--cpus" && more) {
      int x = -1, y = -1;
      if (std::sscanf(argv[++i], "%d,%d", &x, &y) == 2 && x >= 0 && y >= 0 && x != y) cpus = {x, y};
    } else {
      std::fprintf(stderr,
                   "usage: %s [--cpus A,B] [--seconds S | --frames N] [--rounds N] [--only CODEC] [--input NAME]"
                   " [--no-busy]\n",
                   argv[0]);
      return 2;
    }
  }
  if (cpus.empty()) {
    const auto allowed = Allowed();
    if (allowed.size() < 2) {
      std::printf("codec_threads_bench: skipped: this process may run on one processor only\n");
      return 0;
    }
    cpus = {allowed[allowed.size() - 2], allowed.back()};
  }
  if (frames < 0 || !(seconds > 0) || rounds < 1 || !SetAffinity(cpus)) {
    std::fprintf(stderr, "codec_threads_bench: bad frames, rounds or processors\n");
    return 2;
  }
  char perRound[64];
  if (frames > 0) std::snprintf(perRound, sizeof perRound, "%d frames", frames);
  else std::snprintf(perRound, sizeof perRound, "about %.2f s of one thread", seconds);
  std::printf("codec_threads_bench: 720x576, %s a round x %d interleaved rounds on processors %d and %d, wall time;"
              " the bench's own picture, then ffmpeg's testsrc2 and mandelbrot\n",
              perRound, rounds, cpus[0], cpus[1]);
  std::fflush(stdout);
  int rc = 0;
  for (const Codec& c : Codecs())
    if (only.empty() || only == c.name) rc |= Run(c, cpus, frames, seconds, rounds, busy, input);
  return rc;
}
