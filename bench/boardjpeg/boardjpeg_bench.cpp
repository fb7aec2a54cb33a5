// 720 x 576 frames in the board's layout: the board JPEG coder with and
// without the key (Google Benchmark), then the coder against libjpeg-turbo,
// one thread, in interleaved rounds, on four inputs: the bench's own
// picture, and ffmpeg's `testsrc2`, `mandelbrot` and `noisy` (testsrc2 under
// ffmpeg's noise filter; made at bench time, skipped with a line saying why
// when ffmpeg is missing).
//
// The same input: both sides take the same frames of packed 4:2:2 (Cb Y Cr Y)
// in the board's layout (field 1's lines, then field 2's) and code the two
// fields as 4:2:2 baseline JPEG with the Annex K Huffman tables. Not the same
// output at the same quantisers (the board's quality 1000 and libjpeg's 50 are
// both the Annex K tables unchanged): the board's forward transform, with its
// coarser constants, leaves fewer coefficients, so there it writes fewer bytes
// (18-27 %) at a lower quality than libjpeg-turbo (both printed for each
// input). So the encode rows time the peer twice, at libjpeg's quality in
// hundredths (bench/common/fine_quality.h) that gives equal bytes (its fields
// over every frame nearest the board's fields wrapped as JPEG, the same
// container, headers and byte stuffing on both sides) and at the one that
// gives equal quality (its luma through its accurate integer decode nearest
// the board's through the board's decoder), each searched with the DCT the
// timed rows use (bench/common/field_precision.h, TimedFieldPeers). Each
// encoder's quality at equal bytes is measured apart from the timing, over
// every frame of the input: the peer at its best for quality (its accurate
// DCT) at the libjpeg quality, in hundredths, whose fields come closest in
// bytes (within 2 %) to the board's fields wrapped as JPEG, PSNR of Y, Cb and
// Cr against the source, each side decoded by its own decoder (the board's;
// libjpeg-turbo's accurate integer decode) and both by ffmpeg's (printed, and
// as QUALITY lines boardjpeg-encode-<input>/libjpeg-turbo and
// boardjpeg-encode-<input>-ffmpeg-decoded/libjpeg-turbo). The decode rows are
// equal work: the peer decodes the board's own fields re-wrapped as JPEG
// (board_field_jpeg.h), so both decode the very same coefficients, and every
// frame of both decoders' pictures is compared before they are timed
// (bench/common/decoder_check.h: above its bound the comparison is void).
// libjpeg-turbo's DCTs in the timed rows are chosen by precision, measured
// here and printed: its fast integer DCT only where the board's is no more precise (error of a
// floating-point decode against the source on encode, against a
// floating-point decode of the same coefficients on decode), else its
// accurate one.
//
// The board coder runs its SSE2 kernels on x86-64 (the same bytes as its
// portable ones; the bench prints which). Like with like: the ratios are of
// the colour alone. libjpeg-turbo has no key
// coding, so the board's key fields (run-length alpha) have no peer; the
// comparison prints the board coder's speed with the bench's key beside its
// speed without, as a line of its own, and gives it no ratio.
//
// What each timed loop holds (the calling thread's processor time, so the load
// of a shared machine counts for neither side; the frames are made and the
// streams kept before any timing):
//   board encode    EncodeFrame over the frames into one reused vector: the
//                   gather of each MCU from the Cb Y Cr Y lines, DCT,
//                   quantisation, Huffman coding into 16-bit words, and both
//                   records with the frame's header.
//   peer encode     LibjpegFieldPeer::Encode (bench/common/libjpeg_peer.h), at
//                   equal bytes and, a side of its own, at equal quality: per
//                   field an SSE2 split of the field's lines into planes,
//                   jpeg_mem_dest on the peer's one frame buffer, start
//                   (markers and tables), raw data, finish; objects and
//                   settings made once.
//   board decode    ParseFrame and DecodeFrameColour over the board's frames
//                   into one picture: the record walk, entropy decoding,
//                   dequantisation, inverse DCT and the Cb Y Cr Y lines.
//   peer decode     LibjpegFieldPeer::Decode over the same fields as JPEG into
//                   the same kind of picture: per field jpeg_mem_src, header,
//                   start, raw data, finish, and an SSE2 pack of the planes
//                   into the field's lines.
// Each comparison prints
//   RATIO boardjpeg-<encode|decode>-<input>/libjpeg-turbo ours=<fps> peer=<fps> ratio=<r> range=<lo>-<hi> rounds=<n>
//   RATIO boardjpeg-encode-<input>/libjpeg-turbo-equal-quality ...
// all from the median round (see bench/common/rounds.h); the encode rows'
// plain peer is at equal bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/common/board_field_jpeg.h"
#include "bench/common/bench_options.h"
#include "bench/common/decoder_check.h"
#include "bench/common/field_precision.h"
#include "bench/common/lavfi_frames.h"
#include "bench/common/libjpeg_peer.h"
#include "bench/common/rounds.h"
#include "formats/boardjpeg/colour_kernels.h"
#include "formats/boardjpeg/frame.h"

namespace {

namespace bj = vnt::boardjpeg;
using vantor::bench::FieldLayout;
using vantor::bench::JpegFields;
using vantor::bench::LibjpegFieldPeer;
using Frame = std::vector<std::uint8_t>;

constexpr int kW = 720, kH = 576;
constexpr int kQuality = 1000;       // the board's reference quality: the Annex K tables ...
constexpr int kLibjpegQuality = 50;  // ... as libjpeg's scale gives them
constexpr std::size_t kFieldBytes = static_cast<std::size_t>(kW) * kH;  // one field's Cb Y Cr Y lines

// A camera-like picture in the board's layout (smooth shapes, edges, a little
// noise; each seed moves it a little), and a key with a shape.
Frame Pattern(int seed) {
  Frame p(2 * kFieldBytes);
  std::mt19937 rng(static_cast<unsigned>(seed + 1));
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* line = p.data() + (y & 1) * kFieldBytes + (y / 2) * 2 * kW;
    for (int x = 0; x < 2 * kW; ++x) {
      const double v = 128 + 60 * std::sin((x + 3 * seed) * 0.01) * std::cos(y * 0.03) + ((x / 80 + y / 40) % 2) * 30;
      line[x] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>(rng() % 9) - 4, 16, 235));
    }
  }
  return p;
}

const Frame& Key() {
  static const Frame key = [] {
    Frame a(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
      std::uint8_t* line = a.data() + (y & 1) * kFieldBytes / 2 + (y / 2) * kW;
      for (int x = 0; x < kW; ++x) line[x] = (x > 200 && x < 520 && y > 100 && y < 470) ? 255 : (x < 100 ? x : 0);
    }
    return a;
  }();
  return key;
}

// A top-down frame's lines into the board's layout: even lines make field 1.
Frame BoardLayout(const Frame& progressive) {
  Frame p(progressive.size());
  for (int y = 0; y < kH; ++y)
    std::memcpy(p.data() + (y & 1) * kFieldBytes + (y / 2) * 2 * kW, progressive.data() + static_cast<std::size_t>(y) * 2 * kW,
                2 * kW);
  return p;
}

bj::PictureView View(const Frame& picture, bool withKey) {
  return {picture.data(), withKey ? Key().data() : nullptr, kW, kH};
}

// ------------------------------------------------------- the board coder alone

void BoardEncode(benchmark::State& state) {
  const bool withKey = state.range(0);
  const Frame picture = Pattern(0);
  Frame frame;
  for (auto _ : state)
    if (!bj::EncodeFrame(View(picture, withKey), kQuality, frame)) return state.SkipWithError("the frame failed");
  state.counters["bytes"] = static_cast<double>(frame.size());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BoardDecode(benchmark::State& state) {
  const bool withKey = state.range(0);
  Frame frame;
  bj::EncodeFrame(View(Pattern(0), withKey), kQuality, frame);
  bj::BoardJpegFrame parsed;
  Frame picture(2 * kFieldBytes), key(kFieldBytes);
  for (auto _ : state) {
    bj::ParseFrame(frame.data(), frame.size(), parsed);
    bj::DecodeFrameColour(parsed, picture.data(), kW, kH);
    if (withKey && !bj::DecodeFrameAlpha(parsed, key.data(), kW, kH)) return state.SkipWithError("the key failed");
    benchmark::DoNotOptimize(picture.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BoardEncode)->Arg(1)->Arg(0)->ArgName("key")->Unit(benchmark::kMillisecond);
BENCHMARK(BoardDecode)->Arg(1)->Arg(0)->ArgName("key")->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the comparison

struct Input {
  std::string name;
  std::vector<Frame> pictures;  // the board's layout
};

// One coded frame of ours, with its two colour fields as JPEG for the peer.
struct Coded {
  Frame frame;
  std::array<std::vector<std::uint8_t>, 2> jpeg;
  JpegFields fields;
};

bool Code(const Frame& picture, Coded& c) {
  bj::BoardJpegFrame parsed;
  if (!bj::EncodeFrame(View(picture, false), kQuality, c.frame) || !bj::ParseFrame(c.frame.data(), c.frame.size(), parsed) ||
      !parsed.colour[0] || parsed.colour[0] == parsed.colour[1])
    return false;
  for (int f = 0; f < 2; ++f) {
    c.jpeg[f] = vantor::bench::BoardFieldAsJpeg(parsed.colour[f]->data, parsed.colour[f]->size, kW, kH / 2);
    c.fields.data[f] = c.jpeg[f].data(), c.fields.size[f] = c.jpeg[f].size();
  }
  return !c.jpeg[0].empty() && !c.jpeg[1].empty();
}

bool BoardDecodeColour(const Frame& frame, bj::BoardJpegFrame& parsed, std::uint8_t* picture) {
  return bj::ParseFrame(frame.data(), frame.size(), parsed) && bj::DecodeFrameColour(parsed, picture, kW, kH);
}

constexpr int kFrames = 10, kRounds = 15, kKeyRounds = 5;
constexpr int kProfileRounds = 300;  // --profile: the one loop run long, for a profiler to watch

const vantor::bench::BenchMenu kMenu{"boardjpeg_bench",
                                     {"pattern", "testsrc2", "mandelbrot", "noisy"},
                                     {"board-encode", "board-decode", "peer-encode", "peer-decode"},
                                     /*checksDecoders=*/true};

// False when a frame did not code, the decoders disagree or the peer lost its own buffer.
bool Compare(const Input& in, const vantor::bench::BenchOptions& o) {
  const std::string& profile = o.profile;
  const std::vector<Frame>& pictures = in.pictures;
  const int frames = static_cast<int>(pictures.size());
  std::vector<Coded> coded(pictures.size());
  std::vector<JpegFields> fields(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!Code(pictures[i], coded[i])) return false;
    fields[i] = coded[i].fields;
  }

  bj::BoardJpegFrame parsed;
  auto decodeOurs = [&](std::size_t i, std::uint8_t* picture) {
    BoardDecodeColour(coded[i].frame, parsed, picture);
    if (o.wrongDecoder) vantor::bench::SpoilPicture(i, picture, 2 * kFieldBytes);
  };
  vantor::bench::FieldPrecision precision;  // a profile does without
  if (profile.empty())
    precision = vantor::bench::MeasureFieldPrecision({kW, kH, kLibjpegQuality, FieldLayout::Stacked}, pictures,
                                                     fields, decodeOurs);

  Frame ours;  // our encoder's one output vector
  LibjpegFieldPeer peer(kW, kH, kLibjpegQuality, FieldLayout::Stacked);
  peer.SetDct(precision.EncodeDct(), precision.DecodeDct());
  auto oursEncode = [&] { for (const auto& p : pictures) bj::EncodeFrame(View(p, false), kQuality, ours); };
  auto peerEncode = [&] { for (const auto& p : pictures) peer.Encode(p.data()); };
  Frame a(2 * kFieldBytes), b(a.size());
  auto oursDecode = [&] { for (const auto& c : coded) BoardDecodeColour(c.frame, parsed, a.data()); };
  auto peerDecode = [&] { for (const auto& f : fields) peer.Decode(f, b.data()); };
  if (!profile.empty())
    return vantor::bench::RunProfile(profile, kProfileRounds,
                                     {{"board-encode", oursEncode},
                                      {"peer-encode", peerEncode},
                                      {"board-decode", oursDecode},
                                      {"peer-decode", peerDecode}});

  std::size_t ourBytes = 0, peerBytes = 0;
  for (int i = 0; i < frames; ++i) {
    ourBytes += coded[i].frame.size();
    peerBytes += peer.Encode(pictures[i].data());
  }
  const int rounds = o.RoundsOr(kRounds), keyRounds = std::min(rounds, kKeyRounds);
  std::printf("\n%s: 720x576 4:2:2 two fields in the board's layout, %d frames x %d interleaved rounds, one thread,"
              " frames per second of thread time\n",
              in.name.c_str(), frames, rounds);
  const double fewer = 100.0 * (1 - double(ourBytes) / double(peerBytes));
  const double lower = precision.encode[precision.EncodeDct() == JDCT_IFAST ? 2 : 1] - precision.encode[0];
  std::printf("bytes per frame: board %zu, libjpeg-turbo %zu (%+.2f %%)\n", ourBytes / frames, peerBytes / frames,
              -fewer);
  // Both decoders must give the same pictures, every frame of them, before they are timed.
  const bool agree = vantor::bench::DecodersAgree(
      "boardjpeg_bench", "the board's decoder and libjpeg-turbo",
      vantor::bench::CompareDecoders(fields.size(), 2 * kFieldBytes, decodeOurs,
                                     [&](std::size_t i, std::uint8_t* picture) { peer.Decode(fields[i], picture); }));
  vantor::bench::PrintFieldPrecision("board", precision);
  // Both encoders' quality at equal bytes: the peer's bytes matched over every
  // frame to the board's fields as JPEG (the same container, headers and byte
  // stuffing on both sides).
  std::size_t ourJpegBytes = 0;
  for (const auto& c : coded) ourJpegBytes += c.jpeg[0].size() + c.jpeg[1].size();
  const auto quality = vantor::bench::MeasureEqualBytesQuality(
      {kW, kH, kLibjpegQuality, FieldLayout::Stacked}, pictures,
      [&](std::size_t i) { return fields[i]; }, ourJpegBytes,
      [&](std::size_t i, std::uint8_t* picture) { BoardDecodeColour(coded[i].frame, parsed, picture); });
  vantor::bench::PrintEqualBytesQuality("boardjpeg-encode-" + in.name, "libjpeg-turbo", "the board", kQuality, quality,
                                        pictures.size());
  // The same tables do not make the same output: the board's forward
  // transform, with its coarser constants, leaves fewer coefficients.
  std::printf("not the same output at the same tables: the board writes %.1f %% fewer bytes at %.2f dB lower PSNR than"
              " the peer, so the encode rows time the peer at equal bytes and at equal quality; decode rows: the same"
              " coefficients\n",
              fewer, lower);
  if (!agree) return false;
  // The timed peer encoders: at equal bytes (the board's fields as JPEG) and at equal quality (luma).
  vantor::bench::TimedFieldPeers timed({kW, kH, kLibjpegQuality, FieldLayout::Stacked}, pictures, ourJpegBytes,
                                       quality.ours[0], precision);
  timed.Print("the board", pictures.size());
  const int encodePasses = vantor::bench::RoundPasses(oursEncode), decodePasses = vantor::bench::RoundPasses(oursDecode);
  std::printf("passes over the frames a round: %d encoding, %d decoding\n", encodePasses, decodePasses);
  const auto encode = vantor::bench::InterleaveSides(rounds, frames,
                                                     {{oursEncode}, {timed.EncodeAll(0)}, {timed.EncodeAll(1)}}, encodePasses);
  const auto decode = vantor::bench::Interleave(rounds, frames, oursDecode, peerDecode, decodePasses);

  // The board's coder with the key against itself without it (no peer codes a key).
  Frame key(kFieldBytes);
  const auto keyedEncode = vantor::bench::Interleave(
      keyRounds, frames, [&] { for (const auto& p : pictures) bj::EncodeFrame(View(p, true), kQuality, ours); }, oursEncode,
      encodePasses);
  std::vector<Frame> keyed(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) bj::EncodeFrame(View(pictures[i], true), kQuality, keyed[i]);
  const auto keyedDecode = vantor::bench::Interleave(
      keyRounds, frames,
      [&] {
        for (const auto& f : keyed) {
          BoardDecodeColour(f, parsed, a.data());
          bj::DecodeFrameAlpha(parsed, key.data(), kW, kH);
        }
      },
      oursDecode, decodePasses);
  std::printf("with the bench's key (no peer: libjpeg-turbo codes no key): board encode %.1f fps (%.2f of its speed"
              " without), decode %.1f fps (%.2f)\n",
              keyedEncode.ours, keyedEncode.ratio, keyedDecode.ours, keyedDecode.ratio);
  if (!peer.BufferReused() || !timed.BuffersReused()) {
    std::fprintf(stderr, "boardjpeg_bench: libjpeg-turbo outgrew the peer's frame buffer: the comparison is void\n");
    return false;
  }
  vantor::bench::PrintRatio("boardjpeg-encode-" + in.name + "/libjpeg-turbo", vantor::bench::Summarise(encode[0], encode[1]));
  vantor::bench::PrintRatio("boardjpeg-encode-" + in.name + "/libjpeg-turbo-equal-quality",
                            vantor::bench::Summarise(encode[0], encode[2]));
  vantor::bench::PrintRatio("boardjpeg-decode-" + in.name + "/libjpeg-turbo", decode);
  return true;
}

}  // namespace

// The options (bench/common/bench_options.h): --no-compare, --compare-only,
// --only NAME (an input of kMenu), --profile SIDE (a timed loop of kMenu),
// --frames N, --rounds N, --wrong-decoder.
int main(int argc, char** argv) {
  const auto options = vantor::bench::TakeBenchOptions(argc, argv, kMenu);
  if (!options) return 1;
  std::printf("board JPEG colour kernels: %s\n", bj::BestColourKernels().name);
  if (!vantor::bench::RunCases(argc, argv, *options)) return 1;
  return vantor::bench::CompareInputs(kMenu, *options, [&](const std::string& name) {
    Input in{name, {}};
    const int frames = options->FramesOr(kFrames);
    if (name == "pattern") {
      for (int i = 0; i < frames; ++i) in.pictures.push_back(Pattern(i));
    } else {
      auto made = vantor::bench::MakeLavfiFrames(name, "uyvy422", 2, frames);
      if (vantor::bench::ReportSkipped(name, made)) return true;
      for (const auto& f : made.frames) in.pictures.push_back(BoardLayout(f));
    }
    return Compare(in, *options);
  });
}
