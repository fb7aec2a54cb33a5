// Every codec, found by FourCC through the codec host of a freshly registered
// machine, works on the picture its engine was begun for and no other: a
// frame call that describes a smaller picture, with a buffer of exactly the
// size described, is refused as a bad format and nothing is written (the
// sanitizer build sees any byte past the buffer); the begun picture still
// decodes afterwards. The same holds for the picture a compressor reads.
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/vfw/codec_host.h"
#include "vantor/testing/bitmap_header.h"

namespace {

constexpr int kWidth = 720, kHeight = 576;

struct Codec {
  const char* fourCC;
  bool compresses;       // DVCPRO50 instances only decompress
  DWORD frameBytes;      // the frame handed to the decoder when the codec makes none
};

void PrintTo(const Codec& c, std::ostream* os) { *os << c.fourCC; }

FOURCC FourCC(const char* f) { return MAKEFOURCC(f[0], f[1], f[2], f[3]); }

BITMAPINFOHEADER Picture(int width, int height, int bits, DWORD compression = BI_RGB) {
  return vantor::testing::PictureHeader(width, height, bits, compression);
}

// Descriptions of pictures other than the begun 720 x 576 one, each with a
// buffer of exactly the bytes it names.
struct Other {
  const char* what;
  BITMAPINFOHEADER picture;
};
std::vector<Other> OthersThan(int bits) {
  std::vector<Other> others = {{"a smaller picture", Picture(352, 288, bits)},
                               {"half the lines", Picture(kWidth, kHeight / 2, bits)},
                               {"fewer bits a pixel", Picture(kWidth, kHeight, 16, MAKEFOURCC('Y', 'U', 'Y', '2'))},
                               {"fewer bytes", Picture(kWidth, kHeight, bits)}};
  others.back().picture.biSizeImage -= 1;
  return others;
}

class CodecPicture : public e2e::FreshRoot, public ::testing::WithParamInterface<Codec> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    const auto r = Register();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    hic_ = ICOpen(ICTYPE_VIDEO, FourCC(GetParam().fourCC), ICMODE_COMPRESS | ICMODE_DECOMPRESS);
    ASSERT_NE(hic_, nullptr) << GetParam().fourCC;
    if (!GetParam().compresses) {
      format_.assign(sizeof(BITMAPINFOHEADER), 0);
      *Coded() = Picture(kWidth, kHeight, 24, FourCC(GetParam().fourCC));
      Coded()->biSizeImage = GetParam().frameBytes;
      frame_.assign(GetParam().frameBytes, 0);
      return;
    }
    const LRESULT formatBytes = ICCompressGetFormatSize(hic_, &input_);
    ASSERT_GE(formatBytes, static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)));
    format_.assign(static_cast<std::size_t>(formatBytes), 0);
    ASSERT_EQ(ICCompressGetFormat(hic_, &input_, Coded()), ICERR_OK);
    ASSERT_EQ(ICCompressBegin(hic_, &input_, Coded()), ICERR_OK);
    const LRESULT worst = ICCompressGetSize(hic_, &input_, Coded());
    ASSERT_GT(worst, 0);
    frame_.assign(static_cast<std::size_t>(worst), 0);
    ASSERT_EQ(Compress(input_, pixels_), ICERR_OK);
    frame_.resize(Coded()->biSizeImage);
  }
  void TearDown() override {
    if (hic_) {
      ICSendMessage(hic_, ICM_COMPRESS_END, 0, 0);
      ICDecompressEnd(hic_);
      ICClose(hic_);
    }
    FreshRoot::TearDown();
  }

  BITMAPINFOHEADER* Coded() { return reinterpret_cast<BITMAPINFOHEADER*>(format_.data()); }
  // The codec's answer (the host hands it back as a DWORD).
  LONG Compress(BITMAPINFOHEADER& in, std::vector<std::uint8_t>& pixels) {
    Coded()->biSizeImage = static_cast<DWORD>(frame_.size());
    DWORD ckid = 0, flags = 0;
    return static_cast<LONG>(ICCompress(hic_, ICCOMPRESS_KEYFRAME, Coded(), frame_.data(), &in, pixels.data(), &ckid,
                                        &flags, 0, 0, 8000, nullptr, nullptr));
  }
  LONG Decompress(BITMAPINFOHEADER& out, std::vector<std::uint8_t>& picture) {
    Coded()->biSizeImage = static_cast<DWORD>(frame_.size());
    return static_cast<LONG>(ICDecompress(hic_, 0, Coded(), frame_.data(), &out, picture.data()));
  }

  HIC hic_ = nullptr;
  BITMAPINFOHEADER input_ = Picture(kWidth, kHeight, 24);
  std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(input_.biSizeImage, 0x60);
  std::vector<std::uint64_t> format_;  // the compressed format, as long as the codec asks
  std::vector<std::uint8_t> frame_;
};

TEST_P(CodecPicture, DecompressWritesOnlyTheBegunPicture) {
  BITMAPINFOHEADER begun = Picture(kWidth, kHeight, 32);
  ASSERT_EQ(ICDecompressBegin(hic_, Coded(), &begun), ICERR_OK);
  for (Other other : OthersThan(32)) {
    std::vector<std::uint8_t> picture(other.picture.biSizeImage, 0xA5);
    EXPECT_EQ(Decompress(other.picture, picture), ICERR_BADFORMAT) << other.what;
    EXPECT_EQ(picture, std::vector<std::uint8_t>(other.picture.biSizeImage, 0xA5)) << other.what;
  }
  std::vector<std::uint8_t> picture(begun.biSizeImage, 0xA5);
  EXPECT_EQ(Decompress(begun, picture), ICERR_OK);
  EXPECT_NE(picture, std::vector<std::uint8_t>(begun.biSizeImage, 0xA5)) << "the begun picture is written";
}

TEST_P(CodecPicture, CompressReadsOnlyTheBegunPicture) {
  if (!GetParam().compresses) GTEST_SKIP() << "decompresses only";
  for (Other other : OthersThan(24)) {
    std::vector<std::uint8_t> pixels(other.picture.biSizeImage, 0x60);
    EXPECT_EQ(Compress(other.picture, pixels), ICERR_BADFORMAT) << other.what;
  }
  EXPECT_EQ(Compress(input_, pixels_), ICERR_OK);
}

// DV: the DV kind (dvsd), DVCPRO and DVCPRO50, whose frame is blank.
INSTANTIATE_TEST_SUITE_P(Codecs, CodecPicture,
                         ::testing::Values(Codec{"KVIF", true, 0}, Codec{"KVDV", true, 0}, Codec{"KV25", true, 0},
                                           Codec{"KV50", false, 288000}, Codec{"VNTT", true, 0},
                                           Codec{"MJPG", true, 0}),
                         [](const auto& info) { return std::string(info.param.fourCC); });

}  // namespace
