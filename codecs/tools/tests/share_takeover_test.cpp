// Each codec with a second thread writes the same bytes and pictures whether
// its helper thread makes the helper's share of a frame or the calling thread
// takes that share over (the helper not begun by the end of the caller's own):
// both forced through the helpers' test mode, frame after frame on one engine,
// and the frames and pictures also those one thread codes and decodes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "codecs/common/codec_heap.h"
#include "codecs/common/helper_thread.h"
#include "codecs/tools/frame_paths.h"
#include "vantor/testing/temp_root.h"

namespace {

using namespace vantor::codecs::tools;
using vantor::codecs::HelperTestMode;

struct ModeGuard {
  explicit ModeGuard(HelperTestMode mode) { vantor::codecs::SetHelperTestMode(mode); }
  ~ModeGuard() { vantor::codecs::SetHelperTestMode(HelperTestMode::kNormal); }
};

// What `threads` threads' engine writes for every input, in the given mode.
std::vector<std::vector<std::uint8_t>> Outputs(PathSetup setup, int threads, HelperTestMode mode) {
  ModeGuard guard(mode);
  setup.engineThreads = threads;
  std::string why;
  auto path = MakeEnginePath(setup, &why);
  if (!path) {
    ADD_FAILURE() << why;
    return {};
  }
  EXPECT_EQ(path->Threads(), threads);
  std::vector<std::vector<std::uint8_t>> out;
  // Twice over the inputs: a share taken over leaves the helper's state as
  // the helper would have left it for the next frame.
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < setup.inputs.size(); ++i) {
      EXPECT_TRUE(path->Frame()) << "frame " << i;
      out.push_back(path->Output());
    }
  return out;
}

TEST(ShareTakeOver, TheCallerWritesTheHelpersBytesAndPictures) {
  CodecHeapCreate(0x40000);  // the engines' heap, as a codec library makes it as it loads
  // A runtime's own thread, started with the process's first (a thread
  // sanitizer's), is started here, before the engines' threads are counted.
  std::thread([] {}).join();
  struct Case {
    Codec codec;
    Layout in, out;
    bool oneThreadsBytes;  // two threads write one thread's stream (kvif's pads the upper part's slices)
  };
  for (const Case& c : {Case{Codec::Kvif, Layout::Uyvy, Layout::Uyvy, false}, Case{Codec::Kvdv, Layout::Bgr24, Layout::Uyvy, true},
                        Case{Codec::Vntd, Layout::Bgr32, Layout::Bgr32, true}, Case{Codec::Kvmj, Layout::Uyvy, Layout::Uyvy, true}}) {
    SCOPED_TRACE(CodecName(c.codec));
    vantor::testing::TempRoot root("share-takeover");  // the engines read the driver's defaults
    PathSetup coding{c.codec, Direction::Compress, c.in};
    for (std::uint32_t seed = 1; seed <= 3; ++seed) coding.inputs.push_back(MakePicture(c.in, 720, 576, seed));
    const auto byHelper = Outputs(coding, 2, HelperTestMode::kHelperFirst);
    const auto byCaller = Outputs(coding, 2, HelperTestMode::kHelperHeld);
    ASSERT_EQ(byHelper.size(), 6u);
    ASSERT_EQ(byCaller, byHelper) << "coded frames differ";
    if (c.oneThreadsBytes)
      EXPECT_EQ(Outputs(coding, 1, HelperTestMode::kNormal), byHelper) << "two threads code other bytes than one";

    PathSetup decoding{c.codec, Direction::Decompress, c.out};
    decoding.inputs.assign(byHelper.begin(), byHelper.begin() + 3);
    // The coded format the engines code into.
    decoding.codedFormat = HeaderFor(c.in, 720, 576);
    decoding.codedFormat.biCompression = FourCCOf(c.codec);
    if (c.codec == Codec::Vntd) decoding.codedFormat.biBitCount = 32;
    const auto pictureByHelper = Outputs(decoding, 2, HelperTestMode::kHelperFirst);
    const auto pictureByCaller = Outputs(decoding, 2, HelperTestMode::kHelperHeld);
    const auto pictureByOne = Outputs(decoding, 1, HelperTestMode::kNormal);
    ASSERT_EQ(pictureByHelper.size(), 6u);
    EXPECT_EQ(pictureByCaller, pictureByHelper) << "decoded pictures differ";
    EXPECT_EQ(pictureByOne, pictureByHelper) << "two threads decode another picture than one";
  }
}

}  // namespace
