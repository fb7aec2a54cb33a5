// Our encoder read back by ffmpeg: ffmpeg sees the right family in our DV,
// DVCAM and DVCPRO frames and decodes them as we do.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace kvdv
