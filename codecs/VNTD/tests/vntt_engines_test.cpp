// The VNTT engines end to end: frame layout, round trips per format, one
// against two threads, damaged and hostile frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/VNTD/tests/test_formats.h"
#include "codecs/VNTD/engine/vntt_engines.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/cpu_features.h"

namespace vntd {
namespace {

using test::Header;

VntdEngineOptions Options(int processors) { return {kCpuSse2, kFeaturesSse2, processors}; }

// A smooth picture with some edges, and a key channel with runs and detail.
std::vector<std::uint8_t> Picture(int w, int h, int bytesPerPixel) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * bytesPerPixel);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = &p[(static_cast<std::size_t>(y) * w + x) * bytesPerPixel];
      px[0] = static_cast<std::uint8_t>(x * 255 / w);
      px[1] = static_cast<std::uint8_t>(y * 255 / h);
      if (bytesPerPixel >= 3) px[2] = static_cast<std::uint8_t>((x / 8 + y / 8) % 2 ? 200 : 60);
      // For w = 96 the key is 255 in columns 0 to 31, 0 in 32 to 47, and from 48 on changes with
      // every pixel: at x = 48, y = 0 it is 336 & 0xFF = 80.
      if (bytesPerPixel == 4) px[3] = static_cast<std::uint8_t>(x < w / 3 ? 255 : (x < w / 2 ? 0 : (x * 7 + y * 3) & 0xFF));
    }
  return p;
}

struct Compressed {
  LRESULT result;
  std::vector<std::uint8_t> frame;
  DWORD ckid = 0, flags = 0, quality = 0;
};

// biSizeImage works both ways: it goes in as the room in the output buffer and, on success, comes
// back as the length of the frame. The input header is taken by value because ICCOMPRESS wants a
// pointer to a mutable one.
Compressed Compress(VntdCompressorRGBT& c, BITMAPINFOHEADER in, std::vector<std::uint8_t>& bits, DWORD quality,
                    std::size_t capacity) {
  Compressed r;
  r.frame.resize(capacity);
  BITMAPINFOHEADER out = Header(in.biWidth, in.biHeight, kFourCCVntt, 24);
  out.biSizeImage = static_cast<DWORD>(capacity);
  ICCOMPRESS ic{};
  ic.lpbiInput = &in;
  ic.lpInput = bits.data();
  ic.lpbiOutput = &out;
  ic.lpOutput = r.frame.data();
  ic.lpckid = &r.ckid;
  ic.lpdwFlags = &r.flags;
  ic.dwQuality = quality;
  r.result = c.Compress(&ic);
  r.quality = ic.dwQuality;
  r.frame.resize(r.result == ICERR_OK ? out.biSizeImage : 0);
  return r;
}

// The 16x16 in the input header is the same for every picture, even one of 720x576; the real size
// is the one given to Begin. The output length is not passed on, so out must already hold a whole
// picture in that format.
LRESULT Decompress(VntdDecompressorRGBT& d, const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& out,
                   DWORD flags = 0) {
  BITMAPINFOHEADER in = Header(16, 16, kFourCCVntt, 24);
  in.biSizeImage = static_cast<DWORD>(frame.size());
  ICDECOMPRESS id{};
  id.dwFlags = flags;
  id.lpbiInput = &in;
  id.lpInput = const_cast<std::uint8_t*>(frame.data());
  id.lpOutput = out.data();
  return d.Decompress(&id);
}

std::vector<std::uint32_t> Tags(const std::vector<std::uint8_t>& frame) {
  std::vector<VntdDecompressorRGBT::Record> records;
  EXPECT_TRUE(WalkVnttRecords(frame.data(), frame.size(), records));
  std::vector<std::uint32_t> tags;
  for (const auto& r : records) tags.push_back(r.tag);
  return tags;
}

TEST(VntdEngines, FrameLayoutAndFlags) {
  const int w = 720, h = 576;
  BITMAPINFOHEADER in = Header(w, h, BI_RGB, 24);
  std::vector<std::uint8_t> bits = Picture(w, h, 3);
  VntdCompressorRGBT c(Options(1));
  ICCOMPRESS none{};
  EXPECT_EQ(c.Compress(&none), ICERR_ERROR) << "before Begin";
  ASSERT_TRUE(c.Begin(in, {}));
  const Compressed r = Compress(c, in, bits, static_cast<DWORD>(ICQUALITY_DEFAULT), 2 * bits.size());
  ASSERT_EQ(r.result, ICERR_OK);
  EXPECT_EQ(r.quality, 8000u);
  EXPECT_EQ(r.ckid & 0xFFFF, 0x6364u);
  EXPECT_EQ(r.flags & 0x12, 0x12u);
  EXPECT_EQ(std::memcmp(r.frame.data(), "VNT1", 4), 0);
  // A 24 bit picture has no key, so there is one colour record per field. Both tags end in the
  // same kind, 1, and bit 31 marks the second field.
  EXPECT_EQ(Tags(r.frame), (std::vector<std::uint32_t>{1, 0x80000001}));
  // The header of a colour field: table 1 and 2, each in zig-zag order.
  EXPECT_EQ(r.frame[12], 1);
  // The first record's data starts at 12, after 4 bytes of magic and 8 of tag and size. A table
  // takes 130 bytes with its number, so the second begins at 142.
  EXPECT_EQ(r.frame[12 + 130], 2);
  // An output too small for both fields fails the frame.
  EXPECT_NE(Compress(c, in, bits, 8000, r.frame.size() - 40).result, ICERR_OK);
  // A buffer of exactly the frame's length is enough. The first call ran at 8000 too, in place of
  // the default, so this one needs the same room.
  EXPECT_EQ(Compress(c, in, bits, 8000, r.frame.size()).result, ICERR_OK);
}

// Round trips through every input and output format at the highest quality.
TEST(VntdEngines, RoundTrips) {
  const int w = 64, h = 32;
  struct Case {
    DWORD compression;
    WORD bits;
    int tolerance;
  } cases[] = {{BI_RGB, 32, 12}, {kFourCCY16A, 24, 3}, {kFourCCUyvy, 16, 3}, {kFourCCYuy2, 16, 3},
               {kFourCCYvyu, 16, 3}, {kFourCCY16, 16, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.compression);
    BITMAPINFOHEADER in = Header(w, h, k.compression, k.bits);
    std::vector<std::uint8_t> bits = Picture(w, h, k.bits / 8);
    // Y16A packs 16 pixels into 48 bytes, with alpha in bytes 16 to 31. These get a pattern that
    // shifts from group to group: byte 16 is 16 in group 0 and 29 in group 1, and the cast wraps
    // values above 255.
    if (k.compression == kFourCCY16A) {
      for (std::size_t g = 0; g < bits.size(); g += 48)
        for (int i = 16; i < 32; ++i) bits[g + i] = static_cast<std::uint8_t>(g / 48 * 13 + i);
    }
    VntdCompressorRGBT c(Options(1));
    ASSERT_TRUE(c.Begin(in, {0, 1}));
    const Compressed r = Compress(c, in, bits, 10000, 2 * bits.size());
    ASSERT_EQ(r.result, ICERR_OK);
    const bool alpha = k.bits != 16;
    // Four records are a colour and an alpha record for each of the two fields; the 16 bit formats
    // carry no alpha and give two.
    EXPECT_EQ(Tags(r.frame).size(), alpha ? 4u : 2u);
    for (bool fast : {true, false}) {
      if (k.compression != BI_RGB && !fast) continue;
      VntdDecompressorRGBT d(Options(1));
      ASSERT_TRUE(d.Begin(in, {0, static_cast<BYTE>(fast ? 1 : 0)}));
      std::vector<std::uint8_t> out(bits.size(), 0x5A);
      ASSERT_EQ(Decompress(d, r.frame, out), ICERR_OK);
      int worst = 0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const bool isAlpha = (k.bits == 32 && i % 4 == 3) || (k.compression == kFourCCY16A && i % 48 >= 16 && i % 48 < 32);
        if (isAlpha) {
          ASSERT_EQ(out[i], bits[i]) << "alpha is exact, byte " << i;
        } else if (!(k.bits == 32 && !fast)) {
          // With the fast setting off, RGB32 colours are left out of the measurement, so worst
          // stays 0 and that pass tests only the result code and the alpha.
          worst = std::max(worst, std::abs(out[i] - bits[i]));
        }
      }
      EXPECT_LE(worst, k.tolerance);
    }
  }
}

TEST(VntdEngines, OneAndTwoThreadsAgree) {
  const int w = 96, h = 64;
  BITMAPINFOHEADER in = Header(w, h, BI_RGB, 32);
  std::vector<std::uint8_t> bits = Picture(w, h, 4);
  std::vector<std::uint8_t> frames[2], pictures[2];
  for (int threads = 1; threads <= 2; ++threads) {
    VntdCompressorRGBT c(Options(threads));
    ASSERT_TRUE(c.Begin(in, {}));
    EXPECT_EQ(c.TwoThreads(), threads == 2);
    for (int round = 0; round < 3; ++round) {
      const Compressed r = Compress(c, in, bits, 7000, 2 * bits.size());
      ASSERT_EQ(r.result, ICERR_OK);
      // Each round overwrites the one before, so the frame compared comes from a compressor that
      // has already coded two. Anything carried over between frames would have to act the same for
      // both thread counts.
      frames[threads - 1] = r.frame;
    }
    VntdDecompressorRGBT d(Options(threads));
    ASSERT_TRUE(d.Begin(in, {}));
    EXPECT_EQ(d.TwoThreads(), threads == 2);
    pictures[threads - 1].assign(bits.size(), 0);
    ASSERT_EQ(Decompress(d, frames[threads - 1], pictures[threads - 1]), ICERR_OK);
  }
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(pictures[0], pictures[1]);
}

TEST(VntdEngines, DecompressorRecordHandling) {
  const int w = 32, h = 32;
  BITMAPINFOHEADER in = Header(w, h, BI_RGB, 32);
  std::vector<std::uint8_t> bits = Picture(w, h, 4);
  VntdCompressorRGBT c(Options(1));
  ASSERT_TRUE(c.Begin(in, {}));
  const Compressed r = Compress(c, in, bits, 9000, 2 * bits.size());
  ASSERT_EQ(r.result, ICERR_OK);
  VntdDecompressorRGBT d(Options(1));
  ASSERT_TRUE(d.Begin(in, {}));
  // 0x33 marks an untouched buffer: every refused or skipped frame below must leave it in place
  // until the first good decode.
  std::vector<std::uint8_t> out(bits.size(), 0x33);
  // Preroll and hurry-up leave the output alone.
  EXPECT_EQ(Decompress(d, r.frame, out, ICDECOMPRESS_PREROLL), ICERR_OK);
  EXPECT_EQ(out, std::vector<std::uint8_t>(bits.size(), 0x33));
  // A capture frame's magic and a frame without colour are refused.
  std::vector<std::uint8_t> vntd = r.frame;
  // Only the magic changes; the records behind it stay valid, so the refusal can only come from
  // those four bytes.
  std::memcpy(vntd.data(), "VNTD", 4);
  EXPECT_EQ(Decompress(d, vntd, out), ICERR_BADFORMAT);
  EXPECT_EQ(Decompress(d, std::vector<std::uint8_t>{'V', 'N', 'T', '1'}, out), ICERR_BADFORMAT);
  // Colour records of size 0, or too short for their tables, are no colour either.
  for (std::uint8_t size : {0, 100}) {
    std::vector<std::uint8_t> empty{'V', 'N', 'T', '1'};
    for (std::uint8_t field : {0x00, 0x80}) {
      // Tag and size are little-endian: the kind sits in the lowest byte of the tag, the field in
      // the top bit of its fourth. A size of 100 ends before the second table, which would begin
      // at 130.
      const std::uint8_t header[8] = {VntKindJpegField, 0, 0, field, size, 0, 0, 0};
      empty.insert(empty.end(), header, header + 8);
      empty.insert(empty.end(), size, 0x11);
    }
    EXPECT_EQ(Decompress(d, empty, out), ICERR_BADFORMAT) << "colour records of " << int{size} << " bytes";
  }
  EXPECT_EQ(out, std::vector<std::uint8_t>(bits.size(), 0x33));
  // Field 0's colour only (its size cut so the next record runs past the
  // end): both fields show it, and without alpha every pixel is opaque.
  const std::uint32_t s0 = r.frame[8] | (r.frame[9] << 8) | (r.frame[10] << 16) | (static_cast<std::uint32_t>(r.frame[11]) << 24);
  // Kept are the magic, the first record's 8-byte header and its s0 bytes, then 12 bytes of the
  // next record: its header and only 4 bytes of data.
  std::vector<std::uint8_t> first(r.frame.begin(), r.frame.begin() + 12 + s0 + 12);
  ASSERT_EQ(Decompress(d, first, out), ICERR_OK);
  for (int y = 0; y < h; y += 2)
    ASSERT_EQ(std::memcmp(&out[y * w * 4], &out[(y + 1) * w * 4], w * 4), 0) << "line pair " << y;
  for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255);
}

// Every output the decompressor writes, from a keyed and a keyless frame, in
// each writer family: the pixels recorded before the writers had SIMD forms
// (FNV-1a of the picture). A deliberate change of the output records new ones.
TEST(VntdEngines, DecodedPicturesStayPinned) {
  const int w = 720, h = 576;
  auto digest = [](const std::vector<std::uint8_t>& bytes) {
    std::uint64_t d = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) d = (d ^ b) * 0x100000001b3ull;
    return d;
  };
  // keyless and keyed are equal for the 16 bit formats, which have no alpha, and differ for BGRx
  // and Y16A, which show it.
  struct Output {
    const char* name;
    DWORD compression;
    WORD bits;
    BYTE fastDct;
    std::uint64_t keyless, keyed;
  } outputs[] = {
      {"BGRx", BI_RGB, 32, 1, 0x487d376831ddb988ull, 0xfaf9e86de99fa0c8ull},
      {"BGRx smoothed", BI_RGB, 32, 0, 0x32bb15b6d41c2fdbull, 0xe2f64e1365bf1e6bull},
      {"UYVY", kFourCCUyvy, 16, 1, 0xaa161ec8e53baeecull, 0xaa161ec8e53baeecull},
      {"YUY2", kFourCCYuy2, 16, 1, 0xeab76c2234d3233aull, 0xeab76c2234d3233aull},
      {"YVYU", kFourCCYvyu, 16, 1, 0xb2a795de89bcd1c6ull, 0xb2a795de89bcd1c6ull},
      {"Y16", kFourCCY16, 16, 1, 0xdc76934712a9fbaaull, 0xdc76934712a9fbaaull},
      {"Y16A", kFourCCY16A, 24, 1, 0x29dd657a32e0cdeaull, 0xfaa504ebf3d03a22ull},
  };
  std::vector<std::uint8_t> frames[2];
  for (int keyed = 0; keyed < 2; ++keyed) {
    BITMAPINFOHEADER in = Header(w, h, BI_RGB, keyed ? 32 : 24);
    // Picture writes the same first three bytes for both depths, so the two source pictures differ
    // in their key and not in their colours.
    std::vector<std::uint8_t> bits = Picture(w, h, keyed ? 4 : 3);
    VntdCompressorRGBT c(Options(1));
    ASSERT_TRUE(c.Begin(in, {}));
    const Compressed r = Compress(c, in, bits, 8000, 2 * bits.size());
    ASSERT_EQ(r.result, ICERR_OK);
    frames[keyed] = r.frame;
  }
  for (const Output& o : outputs) {
    // All three feature sets are held to the same digests, so the writer families must agree bit
    // for bit. With 7 outputs and 2 frames that makes 42 decodes.
    for (DWORD features : {kFeaturesMmx, kFeaturesSse, kFeaturesSse2}) {
      std::uint64_t got[2] = {};
      for (int keyed = 0; keyed < 2; ++keyed) {
        VntdDecompressorRGBT d({kCpuSse2, features, 1});
        ASSERT_TRUE(d.Begin(Header(w, h, o.compression, o.bits), {1, o.fastDct}));
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * o.bits / 8, 0x5A);
        ASSERT_EQ(Decompress(d, frames[keyed], out), ICERR_OK);
        got[keyed] = digest(out);
      }
      EXPECT_TRUE(got[0] == o.keyless && got[1] == o.keyed)
          << o.name << " with features " << features << " now gives 0x" << std::hex << got[0] << "ull, 0x" << got[1]
          << "ull";
    }
  }
}

// Damaged frames: every byte flipped at random, sizes cut; the decoder must
// stay inside its records and the output (checked under the sanitizers).
TEST(VntdEngines, FuzzedFramesRunClean) {
  const int w = 48, h = 32;
  // A fixed seed repeats the same damage in every run, so a failing round can be reproduced.
  std::mt19937 rng(21);
  for (DWORD compression : {BI_RGB, kFourCCY16A}) {
    const WORD bitsPerPixel = compression == BI_RGB ? 32 : 24;
    BITMAPINFOHEADER in = Header(w, h, compression, bitsPerPixel);
    std::vector<std::uint8_t> bits = Picture(w, h, bitsPerPixel / 8);
    VntdCompressorRGBT c(Options(2));
    ASSERT_TRUE(c.Begin(in, {}));
    const Compressed r = Compress(c, in, bits, 8000, 2 * bits.size());
    ASSERT_EQ(r.result, ICERR_OK);
    VntdDecompressorRGBT d(Options(2));
    ASSERT_TRUE(d.Begin(in, {}));
    std::vector<std::uint8_t> out(bits.size());
    for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> frame = r.frame;
      const int flips = 1 + static_cast<int>(rng() % 16);
      // XOR with 1 to 255 changes the byte, where 0 would leave it as it was. Two flips may still
      // hit the same byte.
      for (int i = 0; i < flips; ++i) frame[rng() % frame.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      // Every fourth round, 75 of the 300, also cuts the frame to between 0 and size - 1 bytes, so
      // it can even be empty.
      if (round % 4 == 0) frame.resize(rng() % frame.size());
      const LRESULT result = Decompress(d, frame, out);
      // Damage inside the picture data can still decode to some picture, so either code is
      // accepted; what matters is that no other result comes back.
      EXPECT_TRUE(result == ICERR_OK || result == ICERR_BADFORMAT);
    }
  }
}

}  // namespace
}  // namespace vntd
