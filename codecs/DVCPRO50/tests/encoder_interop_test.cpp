// Our encoder read back by ffmpeg: ffmpeg sees the right family in our DV,
// DVCAM and DVCPRO frames and decodes them as we do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <tuple>
#include <filesystem>
#include <vector>

#include "codecs/DVCPRO50/engine/dv_compressor.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "dv_test_support.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace kvdv {
namespace {

using testing::Family;

BITMAPINFOHEADER Header(int lines, int bits, DWORD compression) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 720;
  h.biHeight = lines;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = compression;
  return h;
}

std::vector<std::uint8_t> Compress(const Family& f, const std::vector<std::uint8_t>& picture, int threads) {
  DVCompressor* c = CreateDVCompressor(f.kind, f.lines);
  EXPECT_NE(c, nullptr);
  if (!c) return {};
  BITMAPINFOHEADER in = Header(f.lines, 24, BI_RGB), out = Header(f.lines, 24, f.kind);
  EXPECT_TRUE(c->Begin(&in, 0, threads > 1, threads));
  std::vector<std::uint8_t> frame(f.frameBytes, 0);
  DWORD ckid = 0, flags = 0x100;
  EXPECT_TRUE(c->Compress(&in, picture.data(), &out, frame.data(), &ckid, &flags));
  EXPECT_EQ(out.biSizeImage, f.frameBytes);
  EXPECT_EQ(ckid, 0x6364u);
  EXPECT_EQ(flags, 0x112u);
  DeleteDVCompressor(c);
  return frame;
}

std::vector<std::uint8_t> DecodeUyvy(const Family& f, const std::uint8_t* frame) {
  DVDecompressor d(f.kind, f.lines);
  BITMAPINFOHEADER out = Header(f.lines, 16, kFourCC_UYVY);
  EXPECT_TRUE(d.Begin(&out, false, 1));
  std::vector<std::uint8_t> picture(1440u * f.lines);
  EXPECT_TRUE(d.Decode(frame, f.frameBytes, &out, picture.data()));
  return picture;
}

class EncoderInterop : public ::testing::TestWithParam<const Family*> {};

TEST_P(EncoderInterop, FfmpegReadsOurFrames) {
  testing::EnsureCodecHeap();
  const Family& f = *GetParam();
  const std::string folder = testing::ScratchFolder();
  const auto picture = testing::MakeRgbPicture(folder, f.lines);
  ASSERT_EQ(picture.size(), 720u * f.lines * 3);
  const auto frame = Compress(f, picture, 1);
  ASSERT_EQ(frame.size(), f.frameBytes);
  EXPECT_EQ(Compress(f, picture, 1), frame) << "one thread compresses the same frame every time";

  const std::string path = folder + "/ours.dv";
  ASSERT_TRUE(vantor::testing::WriteBytes(path, frame));
  testing::Planar ref;
  std::string pixFmt;
  ASSERT_TRUE(testing::FfmpegDecode(path, 0, f, &ref, &pixFmt));
  EXPECT_EQ(pixFmt, f.pixFmt) << "ffmpeg takes the family from the frame's own header bytes";
  const auto ours = DecodeUyvy(f, frame.data());
  const auto d = testing::CompareUyvy(ours.data(), ref, f.sampling);
  EXPECT_LE(d.maxLuma, 3);
  EXPECT_LE(d.maxChroma, 3);
  EXPECT_GE(d.psnrLuma, 45.0);
  EXPECT_GE(testing::LumaPsnr(picture, ours.data(), f.lines), 34.0) << "the picture survives the round trip";

  const auto twoThreads = Compress(f, picture, 2);
  const auto decodedTwo = DecodeUyvy(f, twoThreads.data());
  EXPECT_GE(testing::LumaPsnr(picture, decodedTwo.data(), f.lines), 34.0);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Families, EncoderInterop,
                         ::testing::Values(&testing::kDv525, &testing::kDv625, &testing::kDvcpro625),
                         [](const auto& info) {
                           std::string n = info.param->name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// Clears the lowest bit of the 9-bit DC of every block in the frame's video
// DIF blocks, putting each block's mean on a whole level.
void DcToWholeLevels(std::vector<std::uint8_t>& frame) {
  static constexpr int kAreas[6] = {0, 14, 28, 42, 56, 66};
  for (std::size_t at = 0; at + 80 <= frame.size(); at += 80) {
    if ((frame[at] >> 5) != 4) continue;  // not a video DIF block
    for (int area : kAreas) frame[at + 4 + area + 1] &= 0x7F;
  }
}

// Video DIF blocks coded at quantisation number 0.
int BlocksAtQuantiser0(const std::vector<std::uint8_t>& frame) {
  int n = 0;
  for (std::size_t at = 0; at + 80 <= frame.size(); at += 80) n += (frame[at] >> 5) == 4 && (frame[at + 3] & 15) == 0;
  return n;
}

testing::Difference FfmpegAgainstOurs(const Family& f, const std::vector<std::uint8_t>& frame, const std::string& path) {
  EXPECT_TRUE(vantor::testing::WriteBytes(path, frame));
  testing::Planar ref;
  EXPECT_TRUE(testing::FfmpegDecode(path, 0, f, &ref, nullptr));
  if (ref.y.empty()) return {};
  return testing::CompareUyvy(DecodeUyvy(f, frame.data()).data(), ref, f.sampling);
}

// ffmpeg's coding of the RGB picture MakeRgbPicture left in `folder`.
std::vector<std::uint8_t> FfmpegCompress(const Family& f, const std::string& folder) {
  const std::string out = folder + "/theirs.dv";
  const auto r = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                          "720x" + std::to_string(f.lines), "-i", folder + "/source.rgb", "-vf", "vflip", "-pix_fmt",
                          f.pixFmt, "-flags", "+ildct", "-c:v", "dvvideo", "-f", "dv", out});
  if (r.exitCode != 0) return {};
  return vantor::testing::ReadBytes(out);
}

// ffmpeg's decoder and ours read our frames to the same picture, sample by
// sample. DV's 9-bit DC has half-level steps: a flat block whose mean lies
// half-way between two levels decodes to exactly n + 0.5, which we round up
// and ffmpeg's transform (its DC scaled by 16383/16384) rounds down; the
// decoder's rounding is the standard's leeway. That tie is the only
// difference: with every DC on a whole level the two agree as closely as on
// frames ffmpeg codes itself. The noisy picture needs the lowest quantisation
// numbers, where blocks overflow their segment and lose their last codes.
struct Source {
  const char* name;
  const char* lavfi;
  const char* filters;
};
const Source kPattern{"pattern", "testsrc2", ""}, kFractal{"fractal", "mandelbrot", ""},
    kNoise{"noise", "testsrc2", "noise=alls=60:allf=t"};

class BothDecoders : public ::testing::TestWithParam<std::tuple<const Family*, const Source*>> {};

TEST_P(BothDecoders, ReadOurFramesToOnePicture) {
  testing::EnsureCodecHeap();
  const Family& f = *std::get<0>(GetParam());
  const Source& s = *std::get<1>(GetParam());
  const std::string source = s.name;
  const std::string folder = testing::ScratchFolder();
  const auto picture = testing::MakeRgbPicture(folder, f.lines, s.lavfi, s.filters);
  ASSERT_EQ(picture.size(), 720u * f.lines * 3);
  auto frame = Compress(f, picture, 1);
  ASSERT_EQ(frame.size(), f.frameBytes);
  if (&s == &kNoise) {
    EXPECT_GT(BlocksAtQuantiser0(frame), 0) << "the noisy picture overflows";
  }

  const auto d = FfmpegAgainstOurs(f, frame, folder + "/ours.dv");
  std::printf("%s %s: within 1 luma %.4f%% chroma %.4f%%, psnr luma %.2f chroma %.2f dB, max %d %d\n", f.name,
              source.c_str(), 100 * d.withinOneLuma, 100 * d.withinOneChroma, d.psnrLuma, d.psnrChroma, d.maxLuma,
              d.maxChroma);
  EXPECT_GE(d.withinOneLuma, 0.999);
  EXPECT_GE(d.withinOneChroma, 0.999);
  EXPECT_LE(d.maxLuma, 2);
  EXPECT_LE(d.maxChroma, 2);

  const auto theirs = FfmpegCompress(f, folder);
  ASSERT_EQ(theirs.size(), f.frameBytes) << "ffmpeg coded no frame";
  const auto onTheirs = FfmpegAgainstOurs(f, theirs, folder + "/theirs.dv");
  DcToWholeLevels(frame);
  const auto whole = FfmpegAgainstOurs(f, frame, folder + "/whole.dv");
  std::printf("%s %s: psnr luma/chroma with whole-level DCs %.2f/%.2f dB, on ffmpeg's frame %.2f/%.2f dB\n", f.name,
              source.c_str(), whole.psnrLuma, whole.psnrChroma, onTheirs.psnrLuma, onTheirs.psnrChroma);
  EXPECT_GE(whole.psnrLuma, onTheirs.psnrLuma - 1.0);
  EXPECT_GE(whole.psnrChroma, onTheirs.psnrChroma - 1.0);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BothDecoders,
                         ::testing::Combine(::testing::Values(&testing::kDv525, &testing::kDv625,
                                                              &testing::kDvcpro625),
                                            ::testing::Values(&kPattern, &kFractal, &kNoise)),
                         [](const auto& info) {
                           std::string n = std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param)->name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace kvdv
