// The pixel writers against hand-worked samples, the alpha staging and the
// bounds of a field.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/VNTD/engine/pixel_writers.h"
#include "codecs/common/cpu_features.h"
#include "platform/vfw/bitmap.h"
#include "platform/win/cpu.h"

namespace vntd {
namespace {

BlockSet Solid(std::int16_t y, std::int16_t cb, std::int16_t cr) {
  BlockSet b{};
  std::fill_n(b.block[0], 64, y);
  std::fill_n(b.block[1], 64, y);
  std::fill_n(b.block[2], 64, cb);
  std::fill_n(b.block[3], 64, cr);
  return b;
}

TEST(VntdPixelWriters, PixelConversions) {
  struct Case {
    std::int16_t y;
    std::uint8_t b, g, r;
  } cases[] = {{0, 130, 130, 130}, {-3584, 0, 0, 0}, {3424, 255, 255, 255}, {20000, 255, 255, 255}, {-20000, 0, 0, 0}};
  for (const Case& c : cases) {
    std::uint8_t px[4];
    ConvertPixelRGB32(c.y, 0, 0, 77, px);
    EXPECT_EQ(px[0], c.b) << c.y;
    EXPECT_EQ(px[1], c.g) << c.y;
    EXPECT_EQ(px[2], c.r) << c.y;
    EXPECT_EQ(px[3], 77);
  }
  // Full blue chroma at mid luma: B saturates high, R stays at the luma.
  std::uint8_t px[4];
  ConvertPixelRGB32(0, 4 * 3584, 0, 0, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[2], 130);
  EXPECT_LT(px[1], 130);
  EXPECT_EQ(YuvByte(0), 128);
  EXPECT_EQ(YuvByte(4064), 255);
  EXPECT_EQ(YuvByte(4063), 254);
  EXPECT_EQ(YuvByte(-4065), 0);
  EXPECT_EQ(YuvByte(-4064), 1);
  EXPECT_EQ(YuvByte(32767), 255);
}

TEST(VntdPixelWriters, Rgb32FrameWithStagedAlpha) {
  const int w = 32, h = 32;
  for (bool fast : {true, false}) {
    for (DWORD features : {kFeaturesMmx, kFeaturesSse, kFeaturesSse2}) {
      std::unique_ptr<VntdPixelWriter> owner(CreatePixelWriter(BI_RGB, 32, fast, features));
      auto* writer = static_cast<VntdWriterRGB32T*>(owner.get());
      ASSERT_TRUE(writer->Begin(w, h));
      std::vector<std::uint8_t> frame(w * h * 4, 0xEE);
      writer->SetOutput(frame.data());
      for (int field = 0; field < 2; ++field) {
        writer->StartField(field);
        // Alpha of field line i is 10 * i + field, for every pixel.
        for (int line = 0; line < h / 2; ++line) writer->FillAlpha(static_cast<std::uint8_t>(10 * line + field), w);
        const BlockSet grey = Solid(0, 0, 0);
        int written = 0;
        while (writer->WriteMacroblock(grey)) ++written;
        EXPECT_EQ(written, (w / 16) * (h / 16));
      }
      for (int memoryLine = 0; memoryLine < h; ++memoryLine) {
        const int pictureLine = h - 1 - memoryLine;
        const int field = pictureLine & 1, fieldLine = pictureLine / 2;
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* px = &frame[(memoryLine * w + x) * 4];
          ASSERT_EQ(px[0], 130);
          ASSERT_EQ(px[1], 130);
          ASSERT_EQ(px[2], 130);
          ASSERT_EQ(px[3], 10 * fieldLine + field) << "fast " << fast << " line " << memoryLine << " x " << x;
        }
      }
    }
  }
}

// Every SSE2 writer against the plain one (the MMX family runs the plain
// forms): random samples over the whole 16-bit range and near the picture's
// levels, random alpha, two fields of several macroblocks.
TEST(VntdPixelWriters, Sse2WritersGiveThePlainBytes) {
  const int w = 48, h = 32;
  struct Case {
    const char* name;
    DWORD compression;
    WORD bits;
    bool fast;
  } cases[] = {{"BGRx", BI_RGB, 32, true},   {"BGRx smoothed", BI_RGB, 32, false}, {"UYVY", kFourCCUyvy, 16, true},
               {"YUY2", kFourCCYuy2, 16, true}, {"YVYU", kFourCCYvyu, 16, true},     {"Y16", kFourCCY16, 16, true},
               {"Y16A", kFourCCY16A, 24, true}};
  for (const Case& c : cases) {
    for (int round = 0; round < 100; ++round) {
      std::vector<std::uint8_t> out[2];
      for (int k = 0; k < 2; ++k) {
        std::mt19937 same(round);  // both writers get the same blocks and alpha
        std::unique_ptr<VntdWriterRGB32T> writer(CreatePixelWriter(c.compression, c.bits, c.fast, k ? kFeaturesSse2 : kFeaturesMmx));
        ASSERT_TRUE(writer && writer->Begin(w, h)) << c.name;
        out[k].assign(w * h * c.bits / 8, 0xEE);
        writer->SetOutput(out[k].data());
        for (int field = 0; field < 2; ++field) {
          writer->StartField(field);
          std::vector<std::uint8_t> alpha(w * h / 2);
          for (auto& a : alpha) a = static_cast<std::uint8_t>(same());
          writer->WriteAlphaBytes(alpha.data(), alpha.size());
          BlockSet blocks{};
          do {
            for (auto& block : blocks.block)
              for (auto& v : block) {
                const unsigned r = same();
                v = static_cast<std::int16_t>(round % 2 ? r : static_cast<int>(r % 9000) - 4500);
              }
          } while (writer->WriteMacroblock(blocks));
        }
      }
      ASSERT_EQ(out[0], out[1]) << c.name << ", round " << round;
    }
  }
}

// The writer family each processor gets, as the codec probes it: the SSE2
// writers on every processor with SSE2 whatever its maker, the SSE family
// with SSE or AMD's MMX extensions, the plain forms with MMX alone, and no
// writer without MMX.
TEST(VntdPixelWriters, EachProcessorGetsItsWriterFamily) {
  const struct {
    const char* processor;
    DWORD features;
    WriterFamily family;
  } rows[] = {
      {"none", kFeaturesNone, WriterFamily::None},       {"plain", kFeaturesNone, WriterFamily::None},
      {"cmov", kFeaturesNone, WriterFamily::None},       {"mmx", kFeaturesMmx, WriterFamily::Mmx},
      {"mmxcmov", kFeaturesMmx, WriterFamily::Mmx},      {"amd-mmx", kFeaturesMmx, WriterFamily::Mmx},
      {"other", kFeaturesMmx, WriterFamily::Mmx},        {"amd", kFeaturesAmdMmxExt, WriterFamily::Sse},
      {"sse", kFeaturesSse, WriterFamily::Sse},          {"amd-sse", kFeaturesSse, WriterFamily::Sse},
      {"sse2", kFeaturesSse2, WriterFamily::Sse2},       {"sse3", kFeaturesSse2, WriterFamily::Sse2},
      {"amd-sse2", kFeaturesSse2, WriterFamily::Sse2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.processor);
    vantor::win::SetCpuClassOverride(r.processor);
    EXPECT_EQ(GetCpuFeatures(), r.features);
    EXPECT_EQ(WriterFamilyOf(GetCpuFeatures()), r.family);
  }
  vantor::win::SetCpuClassOverride(nullptr);
}

TEST(VntdPixelWriters, SmoothWriterInterpolatesChroma) {
  const int w = 16, h = 16;
  VntdWriterRGB32TSmooth smooth(kFeaturesSse2);
  VntdWriterRGB32T plain(kFeaturesSse2);
  ASSERT_TRUE(smooth.Begin(w, h));
  ASSERT_TRUE(plain.Begin(w, h));
  std::vector<std::uint8_t> a(w * h * 4), b(w * h * 4);
  BlockSet blocks = Solid(0, 0, 0);
  for (int row = 0; row < 8; ++row) blocks.block[2][row * 8 + 1] = 1024, blocks.block[2][row * 8 + 7] = 512;
  smooth.SetOutput(a.data());
  plain.SetOutput(b.data());
  smooth.FillFieldOpaque(0);
  plain.FillFieldOpaque(0);
  ASSERT_TRUE(smooth.WriteMacroblock(blocks));
  ASSERT_TRUE(plain.WriteMacroblock(blocks));
  const std::uint8_t* top = &a[(h - 1) * w * 4];  // field 0's first line
  std::uint8_t px[4];
  // Even pixels take their pair's chroma as the plain writer does; pixel 1 lies
  // half way between chroma 0 and 1024; the last pixel repeats the last sample.
  for (int x : {0, 2, 14}) EXPECT_EQ(top[4 * x], b[(h - 1) * w * 4 + 4 * x]) << x;
  ConvertPixelRGB32(0, 2048, 0, 255, px);
  EXPECT_EQ(top[4 * 1], px[0]);
  ConvertPixelRGB32(0, 2 * (1024 + 0), 0, 255, px);
  EXPECT_EQ(top[4 * 3], px[0]);
  ConvertPixelRGB32(0, 4 * 512, 0, 255, px);
  EXPECT_EQ(top[4 * 15], px[0]);
  EXPECT_EQ(top[4 * 15 + 3], 255);
}

TEST(VntdPixelWriters, AlphaRunsCrossLinesAndStopAtTheField) {
  const int w = 16, h = 16;
  VntdWriterRGB32T writer(kFeaturesMmx);
  ASSERT_TRUE(writer.Begin(w, h));
  std::vector<std::uint8_t> frame(w * h * 4, 0);
  std::vector<std::uint8_t> guard(frame.size() + 4096, 0);
  writer.SetOutput(guard.data() + 2048);
  writer.StartField(1);
  // A run of 3w from the start of a line fills it and the next two field lines.
  writer.FillAlpha(9, 3 * w);
  // More than the field holds is cut at its last line.
  writer.FillAlpha(5, 100 * w);
  const std::uint8_t* bits = guard.data() + 2048;
  auto staged = [&](int fieldLine, int x) {
    const int memoryLine = h - 2 - 2 * fieldLine;  // field 1, bottom-up
    return bits[memoryLine * w * 4 + 3 * w + x];
  };
  EXPECT_EQ(staged(0, 0), 9);
  EXPECT_EQ(staged(2, w - 1), 9);
  EXPECT_EQ(staged(3, 0), 5);
  EXPECT_EQ(staged(7, w - 1), 5);
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(guard[i], 0) << "written before the frame";
  for (std::size_t i = 2048 + frame.size(); i < guard.size(); ++i) ASSERT_EQ(guard[i], 0) << "written past the frame";
  // Field 0's lines were not touched.
  EXPECT_EQ(bits[(h - 1) * w * 4 + 3 * w], 0);
}

TEST(VntdPixelWriters, YuvOutputs) {
  const int w = 16, h = 16;
  BlockSet blocks = Solid(0, 4064, -4065);
  blocks.block[0][0] = -1024;  // level 96: byte 96
  struct Case {
    DWORD fourCC;
    int bytesPerPixel;
    std::vector<std::uint8_t> firstBytes;
  } cases[] = {
      {kFourCCUyvy, 2, {255, 96, 0, 128}},
      {kFourCCYuy2, 2, {96, 255, 128, 0}},
      {kFourCCYvyu, 2, {96, 0, 128, 255}},
      {kFourCCY16, 2, {96, 128}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VntdPixelWriter> owner(CreatePixelWriter(c.fourCC, 16, false, kFeaturesSse));
    auto* writer = static_cast<VntdWriterYUVT*>(owner.get());
    ASSERT_TRUE(writer->Begin(w, h));
    std::vector<std::uint8_t> frame(w * h * c.bytesPerPixel, 7);
    writer->SetOutput(frame.data());
    writer->StartField(1);
    writer->FillAlpha(1, w * h);  // no alpha in these formats: ignored
    writer->FillFieldOpaque(1);
    ASSERT_TRUE(writer->WriteMacroblock(blocks));
    const std::uint8_t* line1 = frame.data() + w * c.bytesPerPixel;
    for (std::size_t i = 0; i < c.firstBytes.size(); ++i) EXPECT_EQ(line1[i], c.firstBytes[i]) << c.fourCC << " " << i;
    if (c.fourCC == kFourCCY16) {
      EXPECT_EQ(line1[16], 255);
      EXPECT_EQ(line1[24], 0);
    }
    EXPECT_EQ(frame[0], 7) << "field 0 untouched";
    // Nothing but the colour bytes: the rest of the frame keeps its 7s.
    int sevens = 0;
    for (std::uint8_t v : frame) sevens += v == 7;
    EXPECT_EQ(sevens, static_cast<int>(frame.size()) - 8 * 32);
  }
  // Y16A stages its alpha in the line and interleaves it.
  VntdWriterYUVT y16a(kFeaturesSse2);
  y16a.SetFourCC(kFourCCY16A);
  ASSERT_TRUE(y16a.Begin(w, h));
  std::vector<std::uint8_t> frame(w * h * 3, 0);
  y16a.SetOutput(frame.data());
  y16a.FillFieldOpaque(1);
  y16a.StartField(1);
  std::vector<std::uint8_t> ramp(w);
  for (int i = 0; i < w; ++i) ramp[i] = static_cast<std::uint8_t>(i * 3);
  y16a.WriteAlphaBytes(ramp.data(), w);
  ASSERT_TRUE(y16a.WriteMacroblock(blocks));
  const std::uint8_t* line1 = frame.data() + w * 3;
  EXPECT_EQ(line1[0], 96);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(line1[16 + i], i * 3);
  EXPECT_EQ(line1[32], 255);
  EXPECT_EQ(line1[40], 0);
  const std::uint8_t* line3 = frame.data() + 3 * w * 3;
  EXPECT_EQ(line3[16], 255) << "FillFieldOpaque's alpha on the next field line";
  EXPECT_EQ(frame[16], 0) << "field 0 untouched";
}

TEST(VntdPixelWriters, RefusalsAndBounds) {
  VntdWriterRGB32T none(kFeaturesNone);
  EXPECT_FALSE(none.Begin(16, 16));
  VntdWriterRGB32T writer(kFeaturesSse2);
  EXPECT_FALSE(writer.Begin(16, -16));
  EXPECT_FALSE(writer.Begin(20, 16));
  EXPECT_EQ(CreatePixelWriter(BI_RGB, 24, true, kFeaturesSse2), nullptr);
  EXPECT_EQ(CreatePixelWriter(kFourCCVntt, 24, true, kFeaturesSse2), nullptr);
  // No output set: nothing is written.
  ASSERT_TRUE(writer.Begin(16, 16));
  writer.StartField(0);
  EXPECT_FALSE(writer.WriteMacroblock(Solid(0, 0, 0)));
  // A YUV writer without a FourCC writes nothing.
  VntdWriterYUV yuv(kFeaturesSse2);
  ASSERT_TRUE(yuv.Begin(16, 16));
  std::vector<std::uint8_t> frame(16 * 16 * 2, 3);
  yuv.SetOutput(frame.data());
  yuv.StartField(0);
  EXPECT_FALSE(yuv.WriteMacroblock(Solid(0, 0, 0)));
  EXPECT_EQ(frame[0], 3);
}

}  // namespace
}  // namespace vntd
