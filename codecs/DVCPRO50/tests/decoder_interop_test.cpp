// Our decoder against ffmpeg's on DV frames that ffmpeg codes, in every family
// the codec decompresses; one and two threads give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/DVCPRO50/engine/dv_decoder.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/dv_frame_profile.h"
#include "dv_test_support.h"
#include "vantor/testing/files.h"

namespace kvdv {
namespace {

using testing::Family;

// Decodes DV frames made by ffmpeg and compares the pictures with ffmpeg's own decoding, then uses
// them to check the play server's decoder and the frame header reader. MakeDvClip leaves a clip in
// a scratch folder and returns its bytes; Decode turns them into a UYVY picture through
// DVDecompressor. That picture is measured against ffmpeg within small limits, and serves as the
// exact reference for DVDecoder's field layout. The codec heap has to exist before either decoder
// is used, and the scratch folder must stay until ffmpeg has read the clip back.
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

// Returns the picture as lines of 1440 bytes. The 0xAB fill makes bytes the decoder leaves out
// show up in the comparison. The checks are EXPECTs because an ASSERT cannot be used in a function
// that returns a value.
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
  // One frame was asked for, so the clip must be exactly one frame long; an empty clip stops the
  // test here.
  ASSERT_EQ(clip.size(), f.frameBytes) << "ffmpeg made no clip";
  {
    const int i = 0;
    const std::uint8_t* frame = clip.data();
    const auto ours = Decode(f, frame, 1);
    testing::Planar ref;
    std::string pixFmt;
    // Reads the clip from the scratch folder by the family's name, not from the bytes in memory.
    ASSERT_TRUE(testing::FfmpegDecode(folder + "/" + f.name + ".dv", i, f, &ref, &pixFmt));
    EXPECT_EQ(pixFmt, f.pixFmt);
    const auto d = testing::CompareUyvy(ours.data(), ref, f.sampling);
    EXPECT_LE(d.maxLuma, 3) << f.name << " frame " << i;
    EXPECT_LE(d.maxChroma, 3) << f.name << " frame " << i;
    // Adds to the limit of 3 levels: if every sample were off by 3, the mean square error would be
    // 9, about 38.6 dB with a peak of 255. Reaching 45 dB needs an error near 2 or less.
    EXPECT_GE(d.psnrLuma, 45.0) << f.name << " frame " << i;
    EXPECT_EQ(Decode(f, frame, 2), ours) << "the two threads decode what one does";
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Families, DecoderInterop,
                         ::testing::Values(&testing::kDv525, &testing::kDv625, &testing::kDvcpro625,
                                           &testing::kDvcpro50_525, &testing::kDvcpro50_625),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so hyphens
                           // in the family names are replaced.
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
      // Both buffers carry 64 extra bytes with the same fill, so comparing them whole covers the
      // tail as well.
      std::vector<std::uint8_t> one(bytes + 64, 0x11), two(bytes + 64, 0x11);
      for (int threads : {1, 2}) {
        DVDecoder decoder;
        BITMAPINFOHEADER format{40, width, f->lines, 1, 24, 0, static_cast<DWORD>(bytes), 0, 0, 0, 0};
        ASSERT_TRUE(decoder.Open(&format, threads));
        EXPECT_EQ(decoder.HasHelperThread(), threads == 2);
        // This overload returns 0 for success, while the one that takes a size and a reason
        // returns false for failure.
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

// A frame's own headers say its system and kind; a blank frame, or one whose
// blocks are out of their places, is named as damaged, where its zero bits
// would read as some 525-line frame and be refused for a size it never had.
TEST(DvFrameProfile, FramesAreReadByTheirHeadersAndDamageIsNamed) {
  const std::string folder = testing::ScratchFolder();
  const std::vector<const Family*> families = {&testing::kDv525, &testing::kDv625, &testing::kDvcpro625,
                                               &testing::kDvcpro50_525, &testing::kDvcpro50_625};
  for (const Family* f : families) {
    SCOPED_TRACE(f->name);
    const auto frame = testing::MakeDvClip(folder, *f, 1);
    ASSERT_EQ(frame.size(), f->frameBytes);
    DvFrameProfile profile;
    std::string why;
    ASSERT_TRUE(ReadDvFrameProfile(frame.data(), frame.size(), profile, why)) << why;
    EXPECT_EQ(profile.lines, f->lines);
    EXPECT_EQ(profile.kind, f->kind);
    EXPECT_EQ(profile.frameBytes, f->frameBytes);
    EXPECT_FALSE(profile.damaged);

    struct Damage {
      const char* what;
      std::size_t from, to;  // the bytes set to zero
      const char* why;
    };
    // Blocks are 80 bytes long, so the last two rows blank bytes 240 to 319 and 560 to 639 and
    // leave the rest of the frame intact.
    const Damage damages[] = {
        {"all", 0, frame.size(), "the DV frame is blank (all its bytes are zero)"},
        {"a VAUX block", 3 * 80, 4 * 80, "the DV frame is damaged (its DIF blocks are not in their places)"},
        {"the first video block", 7 * 80, 8 * 80, "the DV frame is damaged (its DIF blocks are not in their places)"},
    };
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what);
      std::vector<std::uint8_t> damaged = frame;
      std::fill(damaged.begin() + static_cast<long>(d.from), damaged.begin() + static_cast<long>(d.to), 0);
      DvFrameProfile p;
      // Cleared so that a reason from the previous round cannot satisfy the check.
      why.clear();
      EXPECT_FALSE(ReadDvFrameProfile(damaged.data(), damaged.size(), p, why));
      EXPECT_EQ(why, d.why);
      EXPECT_TRUE(p.damaged);
    }
    // Shorter than the blocks that are read: no frame, nothing read past it.
    for (std::size_t size : {std::size_t{0}, std::size_t{453}, std::size_t{639}}) {
      // The last size is one byte short of the eight blocks, 640 bytes, that the reader needs. The
      // copy is cut to exactly that length.
      const std::vector<std::uint8_t> part(frame.begin(), frame.begin() + static_cast<long>(size));
      DvFrameProfile p;
      EXPECT_FALSE(ReadDvFrameProfile(part.data(), part.size(), p, why));
      EXPECT_EQ(why, "it holds no DV frame");
    }
  }
  // The play server's decoder names the same damage, not a size that does not fit.
  testing::EnsureCodecHeap();
  // As long as a real 576-line frame and matched to the format opened below, so the size cannot be
  // the reason for the refusal.
  const std::vector<std::uint8_t> blank(testing::kDv625.frameBytes, 0);
  std::vector<std::uint8_t> picture(2u * 720 * 576);
  DVDecoder decoder;
  BITMAPINFOHEADER format{40, 720, 576, 1, 24, 0, static_cast<DWORD>(picture.size()), 0, 0, 0, 0};
  ASSERT_TRUE(decoder.Open(&format, 1));
  std::string why;
  EXPECT_FALSE(decoder.DecodeFrame(blank.data(), blank.size(), picture.data(), &why));
  EXPECT_EQ(why, "the DV frame is blank (all its bytes are zero)");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kvdv
