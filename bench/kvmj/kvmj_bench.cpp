// 720 x 576 4:2:2 frames: kvmj's encoder and decoder with one and two threads
// (Google Benchmark), then kvmj against libjpeg-turbo on equal work, one
// thread, in interleaved rounds, on five inputs: the bench's own test pattern
// and fractal, and ffmpeg's `testsrc2`, `mandelbrot` and `noisy` (testsrc2
// under ffmpeg's noise filter; made at bench time, skipped with a line saying
// why when ffmpeg is missing). kvmj runs twice
// over: its engines, and kvmj.so through its DriverProc as an outside program
// calls it (bench/common/driver_client.h), what a caller gets.
//
// Equal work: both sides take the same packed UYVY frames and code their two
// fields with the Annex K Huffman tables; kvmj at its quality 7000, whose
// quantisers are libjpeg's 94 (both scale the Annex K tables by 12 %). The
// encode rows time the peer twice, at libjpeg's quality in hundredths
// (bench/common/fine_quality.h) that gives equal bytes (its fields over every
// frame nearest kvmj's) and at the one that gives equal quality (its luma
// through its accurate integer decode nearest kvmj's through kvmj's decoder),
// each searched with the DCT the timed rows use (TimedFieldPeers; printed).
// Each encoder's quality at equal bytes over every frame of the input: the
// peer at its best for quality (its accurate DCT) at the libjpeg quality, in
// hundredths, whose bytes come closest to kvmj's (within 2 %), PSNR of Y, Cb
// and Cr against the source, each side decoded by its own decoder (kvmj's;
// libjpeg-turbo's accurate integer decode) and both by ffmpeg's (printed, and
// as QUALITY lines kvmj-encode-<input>/libjpeg-turbo and
// kvmj-encode-<input>-ffmpeg-decoded/libjpeg-turbo;
// bench/common/field_precision.h). The peer decodes kvmj's own fields
// (each is a baseline JPEG), so both decode the very same bytes. Neither side
// converts ranges. libjpeg-turbo's DCTs in the timed rows are chosen by
// precision, measured here and printed: its fast integer DCT only where kvmj's is no more precise
// (error of a floating-point decode against the source on encode, against a
// floating-point decode of the same bytes on decode), else its accurate one.
// Before any timing the interface must write the engine's bytes, and every
// frame of each of our decoders' pictures must agree with the peer's within
// bench/common/decoder_check.h's bound; else the comparison is void (no RATIO
// line, status 1).
//
// What each timed loop holds (processor time; the pictures are made and the
// streams kept before any timing):
//   kvmj encode      JpegEncoder::EncodeFrame over the frames, into one frame
//                    buffer: UYVY in, its own split into blocks, DCT,
//                    quantisation, Huffman coding and both fields' markers.
//   interface encode ICM_COMPRESS over the frames, UYVY in, the same record
//                    and one frame buffer each time, at the codec's defaults
//                    but the quality the record carries (7000).
//   peer encode      LibjpegFieldPeer::Encode (bench/common/libjpeg_peer.h), at
//                    equal bytes and, a side of its own, at equal quality: per field an
//                    SSE2 split of the lines into planes, jpeg_mem_dest on the
//                    peer's one frame buffer, start (markers and tables), raw
//                    data, finish; objects and settings made once.
//   kvmj decode      JpegDecoder::DecodeFrame over kvmj's frames into one UYVY
//                    picture: marker search, entropy decoding, inverse DCT and
//                    its output stage.
//   interface decode ICM_DECOMPRESS over kvmj's frames into one UYVY picture.
//   peer decode      LibjpegFieldPeer::Decode over the same fields into the
//                    same kind of picture: per field jpeg_mem_src, header,
//                    start, raw data, finish, and an SSE2 pack of the planes.
// The engine and the peer are timed on the calling thread's processor time;
// the interface on that and on whatever its own threads spent over the round
// (bench/common/rounds.h). Each comparison prints
//   RATIO kvmj-<encode|decode>-<input>/libjpeg-turbo ...            the engine
//   RATIO kvmj-<encode|decode>-<input>-interface/libjpeg-turbo ...  what a caller gets
//   RATIO kvmj-<encode|decode>-<input>-interface/engine ...         target at least 0.91
//   RATIO kvmj-encode-<input>[-interface]/libjpeg-turbo-equal-quality ...
// (the encode rows' plain peer is at equal bytes), each ours=<fps> peer=<fps> ratio=<r> range=<lo>-<hi> rounds=<n>, all from
// the median round.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codecs/common/codec_heap.h"
#include "codecs/common/cpu_class.h"
#include "bench/common/bench_options.h"
#include "bench/common/decoder_check.h"
#include "bench/common/driver_client.h"
#include "bench/common/field_precision.h"
#include "bench/common/lavfi_frames.h"
#include "bench/common/libjpeg_peer.h"
#include "bench/common/rounds.h"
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
bool Fields(const Frame& frame, vantor::bench::JpegFields& fields) {
  for (std::size_t i = 0; i + 3 < frame.size(); ++i)
    if (frame[i] == 0xFF && frame[i + 1] == 0xD9 && frame[i + 2] == 0xFF && frame[i + 3] == 0xD8) {
      fields.data = {frame.data(), frame.data() + i + 2};
      fields.size = {i + 2, frame.size() - i - 2};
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

using vantor::bench::FieldLayout;
using vantor::bench::JpegFields;
using vantor::bench::LibjpegFieldPeer;

struct Input {
  std::string name;
  std::vector<Frame> pictures;
};

constexpr int kFrames = 25, kRounds = 15;
constexpr int kProfileRounds = 200;  // --profile: the one loop run long, for a profiler to watch

const vantor::bench::BenchMenu kMenu{
    "kvmj_bench",
    {"pattern", "fractal", "testsrc2", "mandelbrot", "noisy"},
    {"kvmj-encode", "kvmj-decode", "interface-encode", "interface-decode", "peer-encode", "peer-decode"},
    /*checksDecoders=*/true};

// False when a frame lacks two fields, the interface does not work, the
// decoders disagree or the peer lost its own buffer.
bool Compare(const Input& in, const vantor::bench::BenchOptions& o) {
  const std::vector<Frame>& pictures = in.pictures;
  const int frames = static_cast<int>(pictures.size());
  const std::size_t pictureBytes = static_cast<std::size_t>(kW) * kH * 2;
  std::vector<Frame> coded;
  for (const auto& p : pictures) coded.push_back(EncodedFrame(p));
  std::vector<JpegFields> fields(coded.size());
  for (std::size_t i = 0; i < coded.size(); ++i)
    if (!Fields(coded[i], fields[i])) return false;

  KvmjCoder ours(1);
  auto decodeOurs = [&](std::size_t i, std::uint8_t* picture) {
    ours.Decode(coded[i], picture);
    if (o.wrongDecoder) vantor::bench::SpoilPicture(i, picture, pictureBytes);
  };
  vantor::bench::FieldPrecision precision;  // a profile does without
  if (o.profile.empty())
    precision = vantor::bench::MeasureFieldPrecision({kW, kH, kLibjpegQuality, FieldLayout::Interleaved}, pictures,
                                                     fields, decodeOurs);

  // kvmj.so as a caller gets it: UYVY into KVMJ and back, through DriverProc.
  const vantor::bench::Bih uyvy{40, kW, kH, 1, 16, kFourCC_UYVY, static_cast<std::uint32_t>(kW * kH * 2), 0, 0, 0, 0};
  vantor::bench::DriverPair face("kvmj.so", "KVMJ", uyvy, uyvy);
  if (!face.Ok()) {
    std::fprintf(stderr, "kvmj_bench: kvmj.so through its DriverProc: %s\n", face.why.c_str());
    return false;
  }
  LibjpegFieldPeer peer(kW, kH, kLibjpegQuality);
  peer.SetDct(precision.EncodeDct(), precision.DecodeDct());
  Frame a(pictureBytes), b(a.size()), c(a.size());
  auto oursEncode = [&] { for (const auto& p : pictures) ours.Encode(p); };
  auto faceEncode = [&] { for (const auto& p : pictures) face.Compress(p.data(), kQuality); };
  auto peerEncode = [&] { for (const auto& p : pictures) peer.Encode(p.data()); };
  auto oursDecode = [&] { for (const auto& f : coded) ours.Decode(f, a.data()); };
  auto faceDecode = [&] { for (const auto& f : coded) face.Decompress(f.data(), f.size(), c.data()); };
  auto peerDecode = [&] { for (const auto& f : fields) peer.Decode(f, b.data()); };
  if (!o.profile.empty())
    return vantor::bench::RunProfile(o.profile, kProfileRounds,
                                     {{"kvmj-encode", oursEncode},
                                      {"interface-encode", faceEncode},
                                      {"peer-encode", peerEncode},
                                      {"kvmj-decode", oursDecode},
                                      {"interface-decode", faceDecode},
                                      {"peer-decode", peerDecode}});

  // What is timed must be the same work: the interface writes the engine's
  // bytes, and both our decoders give the peer's pictures, frame by frame.
  std::size_t ourBytes = 0, peerBytes = 0;
  int sameFrames = 0;
  for (int i = 0; i < frames; ++i) {
    ourBytes += coded[i].size();
    peerBytes += peer.Encode(pictures[i].data());
    const std::size_t n = face.Compress(pictures[i].data(), kQuality);
    sameFrames += n == coded[i].size() && std::equal(coded[i].begin(), coded[i].end(), face.frame.begin());
  }
  auto decodePeer = [&](std::size_t i, std::uint8_t* picture) { peer.Decode(fields[i], picture); };
  auto decodeFace = [&](std::size_t i, std::uint8_t* picture) { face.Decompress(coded[i].data(), coded[i].size(), picture); };
  std::printf("\n%s: 720x576 4:2:2 two fields, %d frames x %d interleaved rounds, one thread, frames per second"
              " of processor time\n",
              in.name.c_str(), frames, o.RoundsOr(kRounds));
  std::printf("bytes per frame: kvmj %zu, libjpeg-turbo %zu (%+.2f %%); kvmj.so's interface writes the engine's"
              " bytes in %d of %d frames\n",
              ourBytes / frames, peerBytes / frames, 100.0 * (double(ourBytes) / double(peerBytes) - 1), sameFrames,
              frames);
  const bool agree =
      vantor::bench::DecodersAgree("kvmj_bench", "kvmj's engine and libjpeg-turbo",
                                   vantor::bench::CompareDecoders(coded.size(), pictureBytes, decodeOurs, decodePeer)) &
      vantor::bench::DecodersAgree("kvmj_bench", "kvmj.so's interface and libjpeg-turbo",
                                   vantor::bench::CompareDecoders(coded.size(), pictureBytes, decodeFace, decodePeer));
  vantor::bench::PrintFieldPrecision("kvmj", precision);
  // Equal tables do not quite make equal bytes: both encoders' quality with
  // the peer's bytes matched to ours over every frame.
  const auto quality = vantor::bench::MeasureEqualBytesQuality(
      {kW, kH, kLibjpegQuality, FieldLayout::Interleaved}, pictures,
      [&](std::size_t i) { return fields[i]; }, ourBytes,
      [&](std::size_t i, std::uint8_t* picture) { ours.Decode(coded[i], picture); });
  vantor::bench::PrintEqualBytesQuality("kvmj-encode-" + in.name, "libjpeg-turbo", "kvmj", static_cast<int>(kQuality),
                                        quality, pictures.size());
  if (!agree) return false;
  if (sameFrames != frames) {
    std::fprintf(stderr, "kvmj_bench: kvmj.so's interface does not write the engine's bytes: the comparison is void\n");
    return false;
  }
  // The timed peer encoders: at equal bytes and at equal quality (luma).
  vantor::bench::TimedFieldPeers timed({kW, kH, kLibjpegQuality, FieldLayout::Interleaved}, pictures, ourBytes,
                                       quality.ours[0], precision);
  timed.Print("kvmj", frames);

  const int rounds = o.RoundsOr(kRounds);
  const int encodePasses = vantor::bench::RoundPasses(oursEncode), decodePasses = vantor::bench::RoundPasses(oursDecode);
  std::printf("passes over the frames a round: %d encoding, %d decoding\n", encodePasses, decodePasses);
  const auto encode = vantor::bench::InterleaveSides(
      rounds, frames, {{oursEncode}, {faceEncode, true}, {timed.EncodeAll(0)}, {timed.EncodeAll(1)}}, encodePasses);
  const auto decode =
      vantor::bench::InterleaveSides(rounds, frames, {{oursDecode}, {faceDecode, true}, {peerDecode}}, decodePasses);
  if (!peer.BufferReused() || !timed.BuffersReused()) {
    std::fprintf(stderr, "kvmj_bench: libjpeg-turbo outgrew the peer's frame buffer: the comparison is void\n");
    return false;
  }
  vantor::bench::PrintInterfaceRatios("kvmj-encode-" + in.name, "libjpeg-turbo", encode);
  vantor::bench::PrintPeerRatios("kvmj-encode-" + in.name, "libjpeg-turbo-equal-quality", encode[0], encode[1], encode[3]);
  vantor::bench::PrintInterfaceRatios("kvmj-decode-" + in.name, "libjpeg-turbo", decode);
  return true;
}

Input Own(const std::string& name, Frame (*make)(int), int frames) {
  Input in{name, {}};
  for (int i = 0; i < frames; ++i) in.pictures.push_back(make(i));
  return in;
}

}  // namespace

// The options (bench/common/bench_options.h): --no-compare, --compare-only,
// --only NAME (an input of kMenu), --profile SIDE (a timed loop of kMenu),
// --frames N, --rounds N, --wrong-decoder.
int main(int argc, char** argv) {
  CodecHeapCreate(0x40000);
  const auto options = vantor::bench::TakeBenchOptions(argc, argv, kMenu);
  if (!options) return 1;
  std::printf("processor class %lu (%s)\n", static_cast<unsigned long>(GetCpuClass()),
              CpuClassForced() ? "forced by VANTOR_CPU_CLASS" : "as the processor reports it");
  if (!vantor::bench::RunCases(argc, argv, *options)) return 1;
  return vantor::bench::CompareInputs(kMenu, *options, [&](const std::string& name) {
    Input in;
    const int frames = options->FramesOr(kFrames);
    if (name == "pattern") in = Own(name, Pattern, frames);
    else if (name == "fractal") in = Own(name, Fractal, frames);
    else {
      auto made = vantor::bench::MakeLavfiFrames(name, "uyvy422", 2, frames);
      if (vantor::bench::ReportSkipped(name, made)) return true;
      in = Input{name, std::move(made.frames)};
    }
    return Compare(in, *options);
  });
}
