// codec_interface_cost: what each codec costs a caller through its driver
// against its engine on the same input, in the same process, on processor
// time (all threads) and on the calling thread's time. The two sides
// alternate round by round; each round codes `--frames` frames on each side.
// One line a case:
//   COST <codec> <direction> <layout> threads=<engine>/<driver> engine=<ms> driver=<ms>
//        ratio=<driver/engine> range=<lo>-<hi> rounds=<n> caller=<engine>/<driver> wall=<engine>/<driver>
//        same-output=<yes|no>
// (milliseconds of processor time a frame, all threads', the medians over the
// rounds; caller: the calling thread's alone; wall: elapsed; with
// --client-work-us the calling thread works that long between frames, as a
// client reading its next frame does, and that time is not counted). Under
// callgrind the two sides are the functions CostEngineFrames and
// CostDriverFrames:
//   valgrind --tool=callgrind --callgrind-out-file=cg.out codec_interface_cost --codec kvif --rounds 1 --frames 5
//   callgrind_annotate --inclusive=yes cg.out | grep Cost
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/common/codec_heap.h"
#include "codecs/tools/frame_paths.h"

using namespace vantor::codecs::tools;

namespace {

double Now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A client's own work between two frames (reading or copying the next one):
// `us` microseconds of the calling thread's time; answers the time it took.
double ClientWork(double us) {
  if (us <= 0) return 0;
  const double start = Now(CLOCK_THREAD_CPUTIME_ID);
  while (Now(CLOCK_THREAD_CPUTIME_ID) - start < us / 1000) {
  }
  return Now(CLOCK_THREAD_CPUTIME_ID) - start;
}

}  // namespace

extern "C" {
// Kept out of line and named, so that callgrind can count each side alone.
// Each answers the client's own time between the frames.
__attribute__((noinline)) double CostEngineFrames(FramePath* path, int frames, double gapUs, bool* ok) {
  double client = 0;
  for (int i = 0; i < frames; ++i) {
    *ok = path->Frame() && *ok;
    client += ClientWork(gapUs);
  }
  return client;
}
__attribute__((noinline)) double CostDriverFrames(FramePath* path, int frames, double gapUs, bool* ok) {
  double client = 0;
  for (int i = 0; i < frames; ++i) {
    *ok = path->Frame() && *ok;
    client += ClientWork(gapUs);
  }
  return client;
}
}

namespace {

struct Options {
  std::vector<Codec> codecs = {Codec::Kvif, Codec::Kvdv, Codec::Vntd, Codec::Kvmj};
  std::vector<Direction> directions = {Direction::Compress, Direction::Decompress};
  std::vector<Layout> layouts = {Layout::Bgr24, Layout::Bgr32, Layout::Uyvy, Layout::Yuy2};
  Layout codedFrom = Layout::Bgr24;
  int frames = 30, rounds = 7, engineThreads = 0, width = 720, height = 576;
  double gapUs = 0;  // the client's own work between frames
  std::string input;  // raw frames of inputLayout
  Layout inputLayout = Layout::Bgr24;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The pictures of `layout`: the input file's frames when it holds that
// layout, else the made picture and two of its variations.
std::vector<std::vector<std::uint8_t>> Pictures(const Options& o, Layout layout) {
  std::vector<std::vector<std::uint8_t>> out;
  const std::size_t bytes = HeaderFor(layout, o.width, o.height).biSizeImage;
  if (!o.input.empty() && o.inputLayout == layout) {
    std::ifstream file(o.input, std::ios::binary);
    for (std::vector<std::uint8_t> frame(bytes); out.size() < 8 && file.read(reinterpret_cast<char*>(frame.data()), bytes);)
      out.push_back(frame);
    if (!out.empty()) return out;
    std::fprintf(stderr, "%s holds no whole %s frame of %dx%d; using the made pictures\n", o.input.c_str(),
                 LayoutName(layout), o.width, o.height);
  }
  for (std::uint32_t seed = 1; seed <= 3; ++seed) out.push_back(MakePicture(layout, o.width, o.height, seed));
  return out;
}

void Measure(const Options& o, Codec codec, Direction direction, Layout layout) {
  const char* name = CodecName(codec);
  const char* way = direction == Direction::Compress ? "compress" : "decompress";
  PathSetup setup{codec, direction, layout, o.width, o.height, {}, {}, 1};
  std::string why;
  if (direction == Direction::Compress) {
    setup.inputs = Pictures(o, layout);
  } else {
    Layout from = o.codedFrom;
    if (!Serves(codec, Direction::Compress, from)) from = Layout::Bgr24;
    if (!CodeThroughDriver(codec, from, o.width, o.height, Pictures(o, from), &setup.inputs, &setup.codedFormat, &why)) {
      std::printf("SKIP %s %s %s: %s\n", name, way, LayoutName(layout), why.c_str());
      return;
    }
  }
  auto driver = MakeDriverPath(setup, &why);
  if (!driver) {
    std::printf("SKIP %s %s %s: %s\n", name, way, LayoutName(layout), why.c_str());
    return;
  }
  // The engine does the driver's work: as many threads, unless told otherwise.
  setup.engineThreads = o.engineThreads > 0 ? o.engineThreads : std::min(driver->Threads(), 2);
  auto engine = MakeEnginePath(setup, &why);
  if (!engine) {
    std::printf("SKIP %s %s %s: %s\n", name, way, LayoutName(layout), why.c_str());
    return;
  }
  if (!engine->Frame() || !driver->Frame()) {
    std::printf("SKIP %s %s %s: a frame failed\n", name, way, LayoutName(layout));
    return;
  }
  const bool same = engine->Output() == driver->Output();
  std::vector<double> e, d, ec, dc, ew, dw, ratio;
  for (int round = 0; round < o.rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool engineSide = (side == 0) == (round % 2 == 0);
      const double p0 = Now(CLOCK_PROCESS_CPUTIME_ID), t0 = Now(CLOCK_THREAD_CPUTIME_ID), w0 = Now(CLOCK_MONOTONIC);
      bool ok = true;
      const double client = engineSide ? CostEngineFrames(engine.get(), o.frames, o.gapUs, &ok)
                                       : CostDriverFrames(driver.get(), o.frames, o.gapUs, &ok);
      if (!ok) {
        std::printf("SKIP %s %s %s: a frame failed\n", name, way, LayoutName(layout));
        return;
      }
      const double p = (Now(CLOCK_PROCESS_CPUTIME_ID) - p0 - client) / o.frames;
      const double t = (Now(CLOCK_THREAD_CPUTIME_ID) - t0 - client) / o.frames;
      (engineSide ? ew : dw).push_back((Now(CLOCK_MONOTONIC) - w0 - client) / o.frames);
      (engineSide ? e : d).push_back(p);
      (engineSide ? ec : dc).push_back(t);
    }
    ratio.push_back(d.back() / e.back());
  }
  std::sort(ratio.begin(), ratio.end());
  std::printf("COST %s %s %s threads=%d/%d engine=%.3f driver=%.3f ratio=%.3f range=%.3f-%.3f rounds=%d caller=%.3f/%.3f wall=%.3f/%.3f same-output=%s\n",
              name, way, LayoutName(layout), engine->Threads(), driver->Threads(), Median(e), Median(d), Median(ratio),
              ratio.front(), ratio.back(), o.rounds, Median(ec), Median(dc), Median(ew), Median(dw),
              same ? "yes" : "no");
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr,
               "usage: codec_interface_cost [--codec kvif|kvdv|vntd|kvmj] [--direction compress|decompress]\n"
               "  [--layout bgr24|bgr32|uyvy|yuy2] [--coded-from LAYOUT] [--frames N] [--rounds N]\n"
               "  [--engine-threads 1|2] [--client-work-us US] [--size WxH] [--input FILE --input-layout LAYOUT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) return Usage();
    ++i;
    Codec c;
    Layout l;
    if (a == "--codec" && CodecFromName(v, &c)) o.codecs = {c};
    else if (a == "--direction" && !std::strcmp(v, "compress")) o.directions = {Direction::Compress};
    else if (a == "--direction" && !std::strcmp(v, "decompress")) o.directions = {Direction::Decompress};
    else if (a == "--layout" && LayoutFromName(v, &l)) o.layouts = {l};
    else if (a == "--coded-from" && LayoutFromName(v, &l)) o.codedFrom = l;
    else if (a == "--input-layout" && LayoutFromName(v, &l)) o.inputLayout = l;
    else if (a == "--input") o.input = v;
    else if (a == "--frames") o.frames = std::max(1, std::atoi(v));
    else if (a == "--rounds") o.rounds = std::max(1, std::atoi(v));
    else if (a == "--engine-threads") o.engineThreads = std::atoi(v);
    else if (a == "--client-work-us") o.gapUs = std::atof(v);
    else if (a == "--size" && std::sscanf(v, "%dx%d", &o.width, &o.height) == 2) {}
    else return Usage();
  }
  // The codecs' first load writes their settings: on a machine of its own
  // unless the caller names one.
  std::string root;
  if (!std::getenv("VANTOR_ROOT")) {
    char folder[] = "/tmp/codec-cost-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    root = folder;
    setenv("VANTOR_ROOT", folder, 1);
  }
  CodecHeapCreate(0x40000);
  for (Codec c : o.codecs)
    for (Direction d : o.directions)
      for (Layout l : o.layouts)
        if (Serves(c, d, l)) Measure(o, c, d, l);
  if (!root.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return 0;
}
