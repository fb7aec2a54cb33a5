// The pixel readers against hand-worked samples of every source format.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/VNTD/tests/test_formats.h"
#include "codecs/VNTD/engine/pixel_readers.h"
#include "codecs/common/cpu_class.h"

namespace vntd {
namespace {

using test::Header;

// One 16 x 16 RGB frame of a single colour; reads field 0's first macroblock.
BlockSet ReadSolidRgb(int bytesPerPixel, DWORD cpuClass, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  std::vector<std::uint8_t> frame(16 * 16 * bytesPerPixel);
  for (std::size_t i = 0; i < frame.size(); i += bytesPerPixel) {
    frame[i] = b, frame[i + 1] = g, frame[i + 2] = r;
  }
  std::unique_ptr<VntdPixelReader> reader(CreatePixelReader(Header(16, 16, BI_RGB, 8 * bytesPerPixel), cpuClass));
  EXPECT_TRUE(reader->Begin(Header(16, 16, BI_RGB, 8 * bytesPerPixel)));
  reader->SetSource(frame.data());
  reader->StartField(0);
  BlockSet blocks{};
  EXPECT_TRUE(reader->ReadMacroblock(blocks));
  EXPECT_FALSE(reader->ReadMacroblock(blocks)) << "one macroblock per field of a 16 x 16 frame";
  return blocks;
}

// Both fields of a frame, every macroblock, as the reader of class `cls` reads
// them; none when it does not begin.
std::vector<BlockSet> ReadBothFields(const BITMAPINFOHEADER& h, const std::vector<std::uint8_t>& frame, DWORD cls) {
  std::vector<BlockSet> got;
  std::unique_ptr<VntdPixelReader> reader(CreatePixelReader(h, cls));
  if (!reader || !reader->Begin(h)) {
    ADD_FAILURE() << "class " << cls << " does not read compression " << h.biCompression << ", " << h.biBitCount << " bits";
    return got;
  }
  reader->SetSource(frame.data());
  for (int field = 0; field < 2; ++field) {
    reader->StartField(field);
    BlockSet blocks{};
    while (reader->ReadMacroblock(blocks)) got.push_back(blocks);
  }
  return got;
}

// The index of the first macroblock where the two differ, -1 for none (and -2 for other counts).
int FirstDifference(const std::vector<BlockSet>& a, const std::vector<BlockSet>& b) {
  if (a.size() != b.size()) return -2;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(a[i].block, b[i].block, sizeof a[i].block) != 0) return static_cast<int>(i);
  return -1;
}

// The SSE2 class's RGB kernel (SSSE3 where the processor has it) against the
// SSE class's plain one, which computes the same values, as do the portable
// kernels of the classes without MMX (0, and 2, which has CMOV only): random
// frames, the extremes and flat colours, both depths, both fields.
TEST(VntdPixelReaders, SimdRgbKernelGivesThePlainBlocks) {
  const int w = 48, h = 32;
  std::mt19937 rng(7201);
  for (int bpp : {3, 4}) {
    for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> frame(w * h * bpp);
      for (auto& v : frame) {
        const unsigned r = rng();
        v = static_cast<std::uint8_t>(round % 3 == 0 ? r : round % 3 == 1 ? ((r & 1) ? 255 : 0) : round);
      }
      const auto plain = ReadBothFields(Header(w, h, BI_RGB, 8 * bpp), frame, kCpuSse);
      ASSERT_EQ(plain.size(), static_cast<std::size_t>(w / 16 * h / 8));
      for (DWORD cls : {kCpuSse2, kCpuPlain, kCpuCmov})
        ASSERT_EQ(FirstDifference(plain, ReadBothFields(Header(w, h, BI_RGB, 8 * bpp), frame, cls)), -1)
            << "bpp " << bpp << " round " << round << " class " << cls;
    }
  }
}

TEST(VntdPixelReaders, RgbColoursByFamily) {
  constexpr int kAny = 99999;  // not what the case is about
  struct Case {
    std::uint8_t b, g, r;
    DWORD cpuClass;
    int luma, cb, cr;
  } cases[] = {
      {128, 128, 128, kCpuSse, -16, 0, 0},   {128, 128, 128, kCpuSse2, -16, 0, 0},
      {128, 128, 128, kCpuMmx, -17, 0, 0},   {0, 0, 0, kCpuMmx, -896, 0, 0},
      {0, 0, 0, kCpuSse2, -896, 0, 0},       {255, 255, 255, kCpuMmxCmov, 856, 0, 0},
      {255, 255, 255, kCpuAmdSse, 856, 0, 0},  {255, 0, 0, kCpuSse2, kAny, 896, kAny},
      {0, 0, 255, kCpuMmx, kAny, kAny, 896},   {0, 255, 0, kCpuMmx, 132, -593, -751},
      {0, 255, 0, kCpuAmdSse2, 132, -593, -751},
  };
  for (const Case& c : cases) {
    for (int bpp : {3, 4}) {
      const BlockSet blocks = ReadSolidRgb(bpp, c.cpuClass, c.b, c.g, c.r);
      SCOPED_TRACE(testing::Message() << "rgb " << int(c.r) << "," << int(c.g) << "," << int(c.b) << " class "
                                      << c.cpuClass << " bpp " << bpp);
      for (int i = 0; i < 64; ++i) {
        if (c.luma != kAny) {
          ASSERT_EQ(blocks.block[0][i], c.luma);
          ASSERT_EQ(blocks.block[1][i], c.luma);
        }
        if (c.cb != kAny) {
          ASSERT_EQ(blocks.block[2][i], c.cb);
        }
        if (c.cr != kAny) {
          ASSERT_EQ(blocks.block[3][i], c.cr);
        }
      }
    }
  }
}

TEST(VntdPixelReaders, MmxLumaIsEqualOrOneLower) {
  for (int v = 0; v < 256; v += 3) {
    const BlockSet mmx = ReadSolidRgb(3, kCpuMmx, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v), 77);
    const BlockSet sse = ReadSolidRgb(3, kCpuSse, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v), 77);
    const int d = sse.block[0][0] - mmx.block[0][0];
    EXPECT_TRUE(d == 0 || d == 1) << v;
    EXPECT_EQ(sse.block[2][0], mmx.block[2][0]);
  }
}

TEST(VntdPixelReaders, PackedAndPlanarSamples) {
  // One 16 x 16 frame whose first line is a known pattern; field 0, row 0.
  auto read = [](DWORD fourCC, int bytesPerPixel, const std::vector<std::uint8_t>& firstLine) {
    std::vector<std::uint8_t> frame(16 * 16 * bytesPerPixel, 0x80);
    std::copy(firstLine.begin(), firstLine.end(), frame.begin());
    const BITMAPINFOHEADER h = Header(16, 16, fourCC, static_cast<WORD>(8 * bytesPerPixel));
    std::unique_ptr<VntdPixelReader> reader(CreatePixelReader(h, kCpuSse2));
    EXPECT_TRUE(reader->Begin(h));
    reader->SetSource(frame.data());
    reader->StartField(0);
    BlockSet blocks{};
    EXPECT_TRUE(reader->ReadMacroblock(blocks));
    return blocks;
  };
  // UYVY of all 128: luma carries the low byte's fraction (4), chroma exact.
  BlockSet b = read(kFourCCUyvy, 2, std::vector<std::uint8_t>(32, 128));
  EXPECT_EQ(b.block[0][0], 4);
  EXPECT_EQ(b.block[2][0], 0);
  // UYVY U=200, Y0=16, V=60, Y1=235: Y0 = 8*(16-128) + 200/32.
  b = read(kFourCCUyvy, 2, {200, 16, 60, 235});
  EXPECT_EQ(b.block[0][0], 8 * (16 - 128) + 6);
  EXPECT_EQ(b.block[0][1], 8 * (235 - 128) + 60 / 32);
  EXPECT_EQ(b.block[2][0], 8 * (200 - 128));
  EXPECT_EQ(b.block[3][0], 8 * (60 - 128));
  // YUY2 Y0=16, U=200, Y1=235, V=60: luma exact, chroma with the luma before it.
  b = read(kFourCCYuy2, 2, {16, 200, 235, 60});
  EXPECT_EQ(b.block[0][0], 8 * (16 - 128));
  EXPECT_EQ(b.block[0][1], 8 * (235 - 128));
  EXPECT_EQ(b.block[2][0], 8 * (200 - 128) + 0);
  EXPECT_EQ(b.block[3][0], 8 * (60 - 128) + 235 / 32);
  // YVYU: the first chroma byte is Cr.
  b = read(kFourCCYvyu, 2, {16, 200, 235, 60});
  EXPECT_EQ(b.block[3][0], 8 * (200 - 128));
  EXPECT_EQ(b.block[2][0], 8 * (60 - 128) + 235 / 32);
  // Y16: 0 gives -1020, 255 gives 1019; Cb and Cr bytes after the 16 lumas.
  std::vector<std::uint8_t> y16(32, 128);
  y16[0] = 0, y16[9] = 255, y16[16] = 255, y16[31] = 0;
  b = read(kFourCCY16, 2, y16);
  EXPECT_EQ(b.block[0][0], -1020);
  EXPECT_EQ(b.block[1][1], 1019);
  EXPECT_EQ(b.block[2][0], 1019);
  EXPECT_EQ(b.block[3][7], -1020);
  // Y16A skips the 16 alpha bytes.
  std::vector<std::uint8_t> y16a(48, 128);
  y16a[16] = 0;
  y16a[32] = 255, y16a[47] = 0;
  b = read(kFourCCY16A, 3, y16a);
  EXPECT_EQ(b.block[1][0], 0);
  EXPECT_EQ(b.block[2][0], 1019);
  EXPECT_EQ(b.block[3][7], -1020);
}

// Marks every memory line with its number and checks which lines feed the
// macroblocks and the alpha lines of each field.
TEST(VntdPixelReaders, FieldLinesAndBands) {
  const int w = 32, h = 32;
  std::vector<std::uint8_t> rgb(w * h * 4);
  for (int line = 0; line < h; ++line)
    for (int x = 0; x < w; ++x) rgb[(line * w + x) * 4] = static_cast<std::uint8_t>(line), rgb[(line * w + x) * 4 + 3] = static_cast<std::uint8_t>(100 + line);
  VntdReaderRGB32T reader(kCpuSse2);
  ASSERT_TRUE(reader.Begin(Header(w, h, BI_RGB, 32)));
  reader.SetSource(rgb.data());
  for (int field = 0; field < 2; ++field) {
    reader.StartField(field);
    // Alpha lines run up memory from the last (field 0) or the one before it (field 1).
    for (int i = 0; i < h / 2; ++i) {
      const std::uint8_t* line = reader.NextAlphaLine();
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line[3], 100 + h - 1 - field - 2 * i);
    }
    EXPECT_EQ(reader.NextAlphaLine(), nullptr);
    BlockSet blocks{};
    int count = 0;
    while (reader.ReadMacroblock(blocks)) ++count;
    EXPECT_EQ(count, (w / 16) * (h / 16));
  }

  std::vector<std::uint8_t> yuv(w * h * 2);
  for (int line = 0; line < h; ++line) std::fill_n(yuv.begin() + line * w * 2, w * 2, static_cast<std::uint8_t>(line * 4));
  VntdReaderYUV top(kCpuSse2);
  ASSERT_TRUE(top.Begin(Header(w, h, kFourCCYuy2, 16)));
  top.SetSource(yuv.data());
  top.StartField(1);
  BlockSet blocks{};
  // Band 0 of field 1 is memory lines 1, 3, ..., 15; band 1 starts at line 17.
  ASSERT_TRUE(top.ReadMacroblock(blocks));
  EXPECT_EQ(blocks.block[0][0], 8 * (4 - 128));
  EXPECT_EQ(blocks.block[0][56], 8 * (60 - 128));
  ASSERT_TRUE(top.ReadMacroblock(blocks));
  ASSERT_TRUE(top.ReadMacroblock(blocks));
  EXPECT_EQ(blocks.block[0][0], 8 * (68 - 128));
}

// A processor without MMX gets the portable kernels: every source format
// begins and reads what the SSE2 class reads.
TEST(VntdPixelReaders, ClassWithoutMmxReadsAsSse2) {
  std::mt19937 rng(515);
  for (auto h : {Header(32, 32, BI_RGB, 24), Header(32, 32, BI_RGB, 32), Header(32, 32, kFourCCUyvy, 16),
                 Header(32, 32, kFourCCYuy2, 16), Header(32, 32, kFourCCYvyu, 16), Header(32, 32, kFourCCY16, 16),
                 Header(32, 32, kFourCCY16A, 24)}) {
    std::vector<std::uint8_t> frame(32 * 32 * h.biBitCount / 8);
    for (auto& v : frame) v = static_cast<std::uint8_t>(rng());
    const auto plain = ReadBothFields(h, frame, kCpuPlain);
    EXPECT_EQ(plain.size(), 8u) << "compression " << h.biCompression;
    EXPECT_EQ(FirstDifference(plain, ReadBothFields(h, frame, kCpuSse2)), -1)
        << "compression " << h.biCompression << " bits " << h.biBitCount;
  }
}

TEST(VntdPixelReaders, BeginRefusals) {
  // Sizes that are not whole macroblocks, top-down RGB and unknown formats.
  VntdReaderRGB24 rgb(kCpuSse2);
  EXPECT_FALSE(rgb.Begin(Header(24, 16, BI_RGB, 24)));
  EXPECT_FALSE(rgb.Begin(Header(16, -16, BI_RGB, 24)));
  EXPECT_FALSE(rgb.Begin(Header(65536, 65536, BI_RGB, 24)));
  VntdReaderYUV yuv(kCpuSse2);
  EXPECT_FALSE(yuv.Begin(Header(16, 16, kFourCCY16A, 24)));
  VntdReaderY16A y16a(kCpuSse2);
  EXPECT_FALSE(y16a.Begin(Header(16, 16, kFourCCUyvy, 16)));
  EXPECT_EQ(CreatePixelReader(Header(16, 16, BI_RGB, 16), kCpuSse2), nullptr);
  EXPECT_EQ(CreatePixelReader(Header(16, 16, kFourCCVntt, 24), kCpuSse2), nullptr);
}

}  // namespace
}  // namespace vntd
