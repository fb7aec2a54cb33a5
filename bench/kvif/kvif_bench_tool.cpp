// Drives kvif over raw frames for the ffmpeg comparison script:
//   kvif_bench_tool encode <frames.uyvy> <width> <height> <quality> <threads> <out.m2v> [repeat] [engine|interface]
//   kvif_bench_tool decode <in.m2v> <width> <height> <threads> <out.uyvy|-> [repeat] [engine|interface]
// Prints "frames <n> seconds <s> fps <f> bytes <total> cpu <s>": cpu is the
// process's processor time over the timed passes, every thread of it (the
// interface may start threads of its own).
//   kvif_bench_tool psnr <a.raw> <b.raw>
// Prints "psnr <dB> y <dB> cb <dB> cr <dB>" of two raw UYVY files of the same
// size: over all their bytes, then over each component's samples.
//   kvif_bench_tool class
// Prints the processor class the codec chooses its kernels by.
//
// engine (the default) codes through the frame engines with <threads>
// threads; interface through kvif.so's DriverProc, as an outside program
// calls it (bench/common/driver_client.h), at the machine's defaults but the
// quality, which each frame's record carries (<threads> is not used).
//
// The timed passes do what ffmpeg does in its run: encoding, each pass reads
// the raw file frame by frame into one frame buffer, codes each frame into
// one output buffer and writes it to the stream file; decoding, each pass
// reads the stream file in chunks, finds each frame by the start code of its
// sequence header (as ffmpeg's parser does) and decodes it into one picture.
// One untimed pass goes first (it warms the caches and, decoding, keeps the
// pictures for <out.uyvy>).
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/driver_client.h"
#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/cpu_class.h"
#include "vantor/testing/files.h"

using namespace kvif;

namespace {

using test::Format;
using vantor::testing::ReadBytes;
using vantor::testing::WriteBytes;

constexpr DWORD kFourCC_KVIF = MAKEFOURCC('K', 'V', 'I', 'F');

int Usage() {
  std::fprintf(stderr,
               "usage: kvif_bench_tool encode <frames.uyvy> <w> <h> <quality> <threads> <out.m2v> [repeat] [engine|interface]\n"
               "       kvif_bench_tool decode <in.m2v> <w> <h> <threads> <out.uyvy|-> [repeat] [engine|interface]\n"
               "       kvif_bench_tool psnr <a.raw> <b.raw>\n"
               "       kvif_bench_tool class   (the processor class the codec chooses its kernels by)\n");
  return 2;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "kvif_bench_tool: %s\n", why.c_str());
  return 1;
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

vantor::bench::Bih StrangerFormat(const BITMAPINFOHEADER& b) {
  return {b.biSize, b.biWidth, b.biHeight, b.biPlanes, b.biBitCount, b.biCompression, b.biSizeImage, 0, 0, 0, 0};
}

// One frame coded: the bytes it took, 0 when the codec refused it.
using EncodeFrame = std::function<std::size_t(const std::uint8_t* pixels)>;
// One frame of `bytes` decoded into the picture; false when the codec refused it.
using DecodeFrame = std::function<bool(const std::uint8_t* frame, std::size_t bytes)>;

// Reads a stream file as a demuxer does, in chunks, and hands over each frame
// (from one sequence header's start code to the next) as soon as it is whole.
// False when the file cannot be read or a frame fails.
bool ForEachFrame(const char* path, std::vector<std::uint8_t>& buffer, const DecodeFrame& decode, std::size_t* frames) {
  constexpr std::size_t kChunk = 1 << 16;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  auto isStart = [&](std::size_t i) {
    return buffer[i] == 0 && buffer[i + 1] == 0 && buffer[i + 2] == 1 && buffer[i + 3] == 0xB3;
  };
  buffer.clear();
  std::size_t start = 0, scan = 4, n = 0;
  bool eof = false, ok = true;
  while (ok) {
    std::size_t next = 0;
    for (std::size_t i = scan; i + 3 < buffer.size(); ++i)
      if (isStart(i)) {
        next = i;
        break;
      }
    if (next != 0) {
      ok = decode(buffer.data() + start, next - start);
      ++n;
      start = next, scan = next + 4;
      continue;
    }
    if (eof) {
      if (start < buffer.size()) ok = decode(buffer.data() + start, buffer.size() - start), ++n;
      break;
    }
    scan = buffer.size() > start + 7 ? buffer.size() - 3 : start + 4;
    if (start > (4u << 20)) {  // drop what is decoded, now and then, so the buffer keeps about one frame
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
      scan -= start, start = 0;
    }
    const std::size_t had = buffer.size();
    buffer.resize(had + kChunk);
    const std::size_t got = std::fread(buffer.data() + had, 1, kChunk, f);
    buffer.resize(had + got);
    eof = got == 0;
  }
  std::fclose(f);
  if (frames) *frames = n;
  return ok && n > 0;
}

void Report(std::size_t frames, double wall, double cpu, std::size_t bytes) {
  std::printf("frames %zu seconds %.4f fps %.2f bytes %zu cpu %.6f\n", frames, wall, static_cast<double>(frames) / wall,
              bytes, cpu);
}

int Encode(int argc, char** argv, bool interface) {
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const long quality = std::atol(argv[5]);
  const int threads = std::atoi(argv[6]);
  const int repeat = argc > 8 ? std::atoi(argv[8]) : 1;
  const std::size_t frameBytes = static_cast<std::size_t>(w) * h * 2;
  const auto raw = Format(kFourCC_UYVY, 16, w, h);
  auto coded = Format(kFourCC_KVIF, 24, w, h);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
  CFrameCompressor c;
  std::unique_ptr<vantor::bench::DriverCodec> face;
  EncodeFrame encode;
  std::string why;
  if (interface) {
    face = vantor::bench::DriverCodec::Open(vantor::bench::CodecLibraryPath("kvif.so"), "KVIF", &why);
    if (!face || !face->BeginCompress(StrangerFormat(raw), &why)) return Fail("kvif.so: " + why);
    out.resize(face->FrameCapacity());
    encode = [&](const std::uint8_t* pixels) {
      return face->Compress(pixels, out.data(), static_cast<std::uint32_t>(quality));
    };
  } else {
    auto in = raw;
    if (!c.Begin(&coded, &in, {-1, threads})) return Fail("the compressor did not begin");
    encode = [&](const std::uint8_t* pixels) -> std::size_t {
      std::uint32_t flags = 0;
      return c.CompressFrame(&coded, out.data(), &raw, pixels, &flags, quality) == kFrameOk ? coded.biSizeImage : 0;
    };
  }
  std::vector<std::uint8_t> one(frameBytes);
  std::size_t frames = 0, bytes = 0;
  double wall = 0, cpu = 0;
  for (int pass = 0; pass <= repeat; ++pass) {  // pass 0 untimed
    const double wall0 = WallSeconds(), cpu0 = ProcessSeconds();
    std::FILE* in = std::fopen(argv[2], "rb");
    std::FILE* stream = std::fopen(argv[7], "wb");
    if (!in || !stream) return Fail("cannot open the frames or the stream file");
    std::size_t n = 0, total = 0;
    for (;; ++n) {
      if (std::fread(one.data(), 1, frameBytes, in) != frameBytes) break;
      const std::size_t size = encode(one.data());
      if (size == 0 || std::fwrite(out.data(), 1, size, stream) != size) return Fail("a frame failed");
      total += size;
    }
    std::fclose(in);
    if (std::fclose(stream) != 0 || n == 0) return Fail("no frame coded");
    if (pass == 0) continue;
    wall += WallSeconds() - wall0, cpu += ProcessSeconds() - cpu0;
    frames += n, bytes = total;
  }
  Report(frames, wall, cpu, bytes);
  return 0;
}

int Decode(int argc, char** argv, bool interface) {
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const int threads = std::atoi(argv[5]);
  const int repeat = argc > 7 ? std::atoi(argv[7]) : 1;
  const std::size_t frameBytes = static_cast<std::size_t>(w) * h * 2;
  auto raw = Format(kFourCC_UYVY, 16, w, h);
  auto coded = Format(kFourCC_KVIF, 24, w, h);
  std::vector<std::uint8_t> picture(frameBytes), all, buffer;
  CFrameDecompressor d;
  std::unique_ptr<vantor::bench::DriverCodec> face;
  DecodeFrame decode;
  std::string why;
  if (interface) {
    face = vantor::bench::DriverCodec::Open(vantor::bench::CodecLibraryPath("kvif.so"), "KVIF", &why);
    if (!face || !face->BeginDecompress(StrangerFormat(coded), StrangerFormat(raw), &why)) return Fail("kvif.so: " + why);
    decode = [&](const std::uint8_t* frame, std::size_t bytes) { return face->Decompress(frame, bytes, picture.data()); };
  } else {
    if (!d.Begin(&raw, &coded, {-1, threads})) return Fail("the decompressor did not begin");
    decode = [&](const std::uint8_t* frame, std::size_t bytes) {
      coded.biSizeImage = static_cast<DWORD>(bytes);
      return d.DecompressFrame(&coded, frame, &raw, picture.data()) == kFrameOk;
    };
  }
  const bool keep = std::strcmp(argv[6], "-") != 0;
  std::size_t frames = 0;
  double wall = 0, cpu = 0;
  for (int pass = 0; pass <= repeat; ++pass) {  // pass 0 untimed, keeping the pictures
    const double wall0 = WallSeconds(), cpu0 = ProcessSeconds();
    std::size_t n = 0;
    const bool ok = ForEachFrame(argv[2], buffer,
                                 pass == 0 && keep ? DecodeFrame([&](const std::uint8_t* f, std::size_t b) {
                                   if (!decode(f, b)) return false;
                                   all.insert(all.end(), picture.begin(), picture.end());
                                   return true;
                                 })
                                                   : decode,
                                 &n);
    if (!ok) return Fail("the stream did not decode");
    if (pass == 0) continue;
    wall += WallSeconds() - wall0, cpu += ProcessSeconds() - cpu0;
    frames += n;
  }
  if (keep && !WriteBytes(argv[6], all)) return Fail("cannot write the pictures");
  Report(frames, wall, cpu, static_cast<std::size_t>(std::filesystem::file_size(argv[2])));
  return 0;
}

int Psnr(const char* a, const char* b) {
  const auto x = ReadBytes(a), y = ReadBytes(b);
  if (x.size() != y.size() || x.empty()) return 1;
  // UYVY: Cb Y Cr Y.
  constexpr int kComponent[4] = {1, 0, 2, 0};
  double se[3] = {}, count[3] = {};
  for (std::size_t i = 0; i < x.size(); ++i) {
    se[kComponent[i % 4]] += (x[i] - y[i]) * double(x[i] - y[i]);
    count[kComponent[i % 4]] += 1;
  }
  auto db = [](double error, double samples) { return error == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / error); };
  std::printf("psnr %.3f y %.3f cb %.3f cr %.3f\n", db(se[0] + se[1] + se[2], static_cast<double>(x.size())),
              db(se[0], count[0]), db(se[1], count[1]), db(se[2], count[2]));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 2 && mode == "class") {
    std::printf("processor class %lu (%s)\n", static_cast<unsigned long>(GetCpuClass()),
                CpuClassForced() ? "forced by VANTOR_CPU_CLASS" : "as the processor reports it");
    return 0;
  }
  if (argc == 4 && mode == "psnr") return Psnr(argv[2], argv[3]);
  CodecHeapCreate(0x40000);
  auto side = [&](int at, bool& interface) {
    const std::string s = argc > at ? argv[at] : "engine";
    interface = s == "interface";
    return s == "engine" || interface;
  };
  bool interface = false;
  if (mode == "encode" && argc >= 8 && argc <= 10 && side(9, interface)) return Encode(argc, argv, interface);
  if (mode == "decode" && argc >= 7 && argc <= 9 && side(8, interface)) return Decode(argc, argv, interface);
  return Usage();
}
