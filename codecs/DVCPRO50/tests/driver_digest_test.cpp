// kvdv through its driver, as an outside client calls it: the DV bytes it
// writes from 24- and 32-bit pictures (DV at 625 and 525 lines, DVCPRO at 625)
// and the pixels it decodes from them in each output layout stay those
// recorded here. The plain, SSE2 and AMD SSE2 classes write the same bytes and
// decode the same pixels, from 24- and 32-bit pictures alike (the fourth byte
// is not coded); every decoded picture stays near its source, and ffmpeg's
// decoder reads the bytes the driver wrote to the picture ours decodes.
#include <gtest/gtest.h>

#include "codecs/DVCPRO50/tests/dv_test_support.h"
#include "codecs/tools/tests/digest_pins.h"
#include "vantor/testing/run_program.h"

namespace {

using vantor::codecs::tools::EqualPins;
using vantor::codecs::tools::ExpectPinned;
using vantor::codecs::tools::Layout;
using vantor::codecs::tools::LeastPsnr;
using vantor::codecs::tools::RoundTripCase;
using vantor::codecs::tools::Rows;
using vantor::codecs::tools::RunRoundTripInChild;

const std::vector<Layout> kOutputs = {Layout::Bgr24, Layout::Bgr32, Layout::Uyvy, Layout::Yuy2};
const std::vector<Layout> kBgr = {Layout::Bgr24, Layout::Bgr32};
const std::vector<int> kEveryClass = {0, 31, 159};
// Every picture decoded in a BGR layout from a BGR one (the codec takes no 4:2:2 pictures).
const LeastPsnr kLeast = {33.0, 0};

// The frame the driver writes at the machine's own class, read by ffmpeg,
// against the UYVY picture the driver decodes from it.
void ExpectFfmpegReadsItAlike(RoundTripCase c, const kvdv::testing::Family& family) {
  if (vantor::testing::RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  vantor::testing::TempRoot root("kvdv-digest-ffmpeg");
  const std::string scratch = root.File("frames");
  std::filesystem::create_directory(scratch);
  c.outputs = {Layout::Uyvy};
  ASSERT_EQ(RunRoundTripInChild(c, -1, false, scratch).failure, "");
  kvdv::testing::Planar theirs;
  ASSERT_TRUE(kvdv::testing::FfmpegDecode(scratch + "/coded", 0, family, &theirs, nullptr));
  const auto ours = vantor::testing::ReadBytes(scratch + "/decoded-uyvy");
  ASSERT_EQ(ours.size(), 1440u * family.lines);
  const auto d = kvdv::testing::CompareUyvy(ours.data(), theirs, family.sampling);
  EXPECT_LE(d.maxLuma, 2) << family.name;
  EXPECT_LE(d.maxChroma, 2) << family.name;
  EXPECT_GE(d.withinOneLuma, 0.999) << family.name;
  EXPECT_GE(d.withinOneChroma, 0.999) << family.name;
}

TEST(KvdvDigests, Dv625ThroughTheDriver) {
  // {inputs, classes, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<EqualPins> pins = {
      {kBgr, kEveryClass, 0, 144000, 0xa971ab5e05bc5eccull, {0xa5d8a202e3bc2b2eull, 0x4a94b7799586f880ull, 0xf1be659eafe10ac7ull, 0x92f27b48c59307a3ull}},
  };
  const RoundTripCase base{"KVDV.DLL", MAKEFOURCC('K', 'V', 'D', 'V'), Layout::Bgr24, 720, 576, kOutputs};
  ExpectPinned(base, Rows(pins), kLeast);
  ExpectFfmpegReadsItAlike(base, kvdv::testing::kDv625);
}

TEST(KvdvDigests, Dv525ThroughTheDriver) {
  // {inputs, classes, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<EqualPins> pins = {
      {kBgr, kEveryClass, 0, 120000, 0xe99967c352834398ull, {0xf691b07643912d6eull, 0xf21067049c8968eaull, 0x9a532a0b78240387ull, 0x84f925114e836fafull}},
  };
  const RoundTripCase base{"KVDV.DLL", MAKEFOURCC('K', 'V', 'D', 'V'), Layout::Bgr24, 720, 480, kOutputs};
  ExpectPinned(base, Rows(pins), kLeast);
  ExpectFfmpegReadsItAlike(base, kvdv::testing::kDv525);
}

TEST(KvdvDigests, Dvcpro625ThroughTheDriver) {
  // {inputs, classes, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<EqualPins> pins = {
      {kBgr, kEveryClass, 0, 144000, 0xe8000ee6bb3b8b24ull, {0xf5bc73fe860026efull, 0x0d25fe7fc60a96a1ull, 0x8d16582dba06b5a8ull, 0x4f1efea4d4caac76ull}},
  };
  const RoundTripCase base{"KVDV.DLL", MAKEFOURCC('K', 'V', '2', '5'), Layout::Bgr24, 720, 576, kOutputs};
  ExpectPinned(base, Rows(pins), kLeast);
  ExpectFfmpegReadsItAlike(base, kvdv::testing::kDvcpro625);
}

}  // namespace
