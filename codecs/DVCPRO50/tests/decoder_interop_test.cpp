// Our decoder against ffmpeg's on DV frames that ffmpeg codes, in every family
// the codec decompresses; one and two threads give the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "codecs/DVCPRO50/engine/dv_decoder.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "dv_test_support.h"
#include "vantor/testing/files.h"

namespace kvdv {
namespace {

using testing::Family;

BITMAPINFOHEADER Uyvy(int lines) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 720;
  h.biHeight = lines;
  h.biPlanes = 1;
  h.biBitCount = 16;
  h.biCompression = kFourCC_UYVY;
  return h;
}

std::vector<std::uint8_t> Decode(const Family& f, const std::uint8_t* frame, int threads) {
  DVDecompressor d(f.kind, f.lines);
  BITMAPINFOHEADER out = Uyvy(f.lines);
  EXPECT_TRUE(d.Begin(&out, threads > 1, threads));
  EXPECT_EQ(d.HasSecondThread(), threads > 1);
  std::vector<std::uint8_t> picture(1440u * f.lines, 0xAB);
  EXPECT_TRUE(d.Decode(frame, f.frameBytes, &out, picture.data()));
  EXPECT_EQ(out.biSizeImage, 1440u * f.lines);
  return picture;
}

class DecoderInterop : public ::testing::TestWithParam<const Family*> {};

TEST_P(DecoderInterop, MatchesFfmpegOnItsFrames) {
  testing::EnsureCodecHeap();
  const Family& f = *GetParam();
  const std::string folder = testing::ScratchFolder();
  const auto clip = testing::MakeDvClip(folder, f, 1);
  ASSERT_EQ(clip.size(), f.frameBytes) << "ffmpeg made no clip";
  {
    const int i = 0;
    const std::uint8_t* frame = clip.data();
    const auto ours = Decode(f, frame, 1);
    testing::Planar ref;
    std::string pixFmt;
    ASSERT_TRUE(testing::FfmpegDecode(folder + "/" + f.name + ".dv", i, f, &ref, &pixFmt));
    EXPECT_EQ(pixFmt, f.pixFmt);
    const auto d = testing::CompareUyvy(ours.data(), ref, f.sampling);
    EXPECT_LE(d.maxLuma, 3) << f.name << " frame " << i;
    EXPECT_LE(d.maxChroma, 3) << f.name << " frame " << i;
    EXPECT_GE(d.psnrLuma, 45.0) << f.name << " frame " << i;
    EXPECT_EQ(Decode(f, frame, 2), ours) << "the two threads decode what one does";
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Families, DecoderInterop,
                         ::testing::Values(&testing::kDv525, &testing::kDv625, &testing::kDvcpro625,
                                           &testing::kDvcpro50_525, &testing::kDvcpro50_625),
                         [](const auto& info) {
                           std::string n = info.param->name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// The play server's decoder writes the same picture in the board's field layout.
TEST(PlayServerDecoder, BoardLayoutOfBothSystemsAndWidths) {
  testing::EnsureCodecHeap();
  const std::string folder = testing::ScratchFolder();
  for (const Family* f : {&testing::kDv525, &testing::kDv625}) {
    const auto clip = testing::MakeDvClip(folder, *f, 1);
    ASSERT_EQ(clip.size(), f->frameBytes);
    const auto reference = Decode(*f, clip.data(), 1);
    for (int width : {720, 768}) {
      const std::size_t bytes = 2u * width * f->lines;
      std::vector<std::uint8_t> one(bytes + 64, 0x11), two(bytes + 64, 0x11);
      for (int threads : {1, 2}) {
        DVDecoder decoder;
        BITMAPINFOHEADER format{40, width, f->lines, 1, 24, 0, static_cast<DWORD>(bytes), 0, 0, 0, 0};
        ASSERT_TRUE(decoder.Open(&format, threads));
        EXPECT_EQ(decoder.HasHelperThread(), threads == 2);
        EXPECT_EQ(decoder.DecodeFrame(clip.data(), (threads == 1 ? one : two).data()), 0);
      }
      EXPECT_EQ(one, two);
      for (int line = 0; line < f->lines; ++line) {
        const std::uint8_t* row = one.data() + (line % 2) * width * f->lines + (line / 2) * 2 * width + (width - 720);
        ASSERT_TRUE(std::equal(row, row + 1440, reference.data() + 1440u * line)) << width << " line " << line;
      }
      EXPECT_EQ(one[bytes], 0x11) << "nothing after the frame is touched";
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kvdv
