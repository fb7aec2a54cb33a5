// The movie source's video part on the emulated board: output frames mapped
// from the movie's frames, close frames merged into one read within the read
// limit, and the records of each frame declared at their frames.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "VntPlayServer/media/play_problem.h"
#include "VntPlayServer/timeline/movie_item.h"
#include "VntPlayServer/timeline/super_clip.h"
#include "VntPlayServer/timeline/timeline.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "VntPlayServer/timeline/tests/fake_movie.h"
#include "emu/board/tests/board_server_fixture.h"

namespace vnt::timeline {
namespace {

using vantor::emu::testing::BoardServerTest;
using vantor::emu::testing::Ref;
using vnt::timeline::testing::FakeMovieData;

class MovieItemTest : public BoardServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardServerTest::SetUp());
    Ref<IVntFifo> fifo = NewFifo(2 << 20);
    std::swap(fifo_.p, fifo.p);
    ASSERT_EQ(player_.OpenFifoPlayer(fifo_, 2 << 20, 0, 2 << 20, kFifoAllImages, 0x137), S_OK);
    ASSERT_EQ(player_.Reset(0, kFifoAllImages), S_OK);
    ASSERT_EQ(player_.Prepare(), S_OK);
  }
  void TearDown() override {
    player_.Close();
    BoardServerTest::TearDown();
  }
  std::string MovieFile(const std::vector<std::pair<ULONG, ULONG>>& frames) {
    return movie_.Write(File("movie.bin"), frames);
  }
  // (frame, bytes) of the uncompressed field blocks the board took.
  static std::vector<std::pair<LONG, LONG>> Fields() {
    std::vector<std::pair<LONG, LONG>> out;
    for (const auto& b : server().Consumed())
      if (b.kind == VntKindField) out.emplace_back(b.frame, b.bytes);
    return out;
  }

  Ref<IVntFifo> fifo_;
  FifoPlayer player_;
  FakeMovieData movie_;
};

TEST_F(MovieItemTest, AMovieAtHalfItsRateFillsEveryOtherFrameWithNothing) {
  const std::string path = MovieFile({{0, 76}, {76, 76}, {152, 76}, {228, 76}});
  MovieTimelineItem item(VntPlayYCrCb, 8, 0);
  ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 12.5, 0.0, 0.32, 25.0), S_OK);
  EXPECT_EQ(item.FrameSizes(), (std::vector<std::uint32_t>{76, 76, 0, 76, 0, 76, 0, 0}));
  ASSERT_EQ(item.Fill(player_, 0, 25.0), S_OK);
  EXPECT_EQ(item.ReadCalls(), 1);
  EXPECT_EQ(player_.NextFrame(), 8);
  ASSERT_EQ(player_.Play(), S_OK);
  server().Step(10);
  EXPECT_EQ(Fields(), (std::vector<std::pair<LONG, LONG>>{{0, 64}, {1, 64}, {3, 64}, {5, 64}}));
}

TEST_F(MovieItemTest, FramesCloseBehindMergeIntoOneReadWithinTheLimit) {
  const std::vector<std::pair<ULONG, ULONG>> frames = {
      {0, 1000}, {1000 + 200 * 1024, 1000}, {2000 + 500 * 1024, 100000}};  // gaps of 200 and 300 KiB
  const std::string path = MovieFile(frames);
  struct Case {
    DWORD pageLimit;
    int reads;
  };
  // No limit: the first two merge, the third is too far; 16 pages: 64 KiB a range and a call.
  for (const Case c : {Case{0, 2}, Case{16, 4}}) {
    SCOPED_TRACE(c.pageLimit);
    server().ClearConsumed();
    ASSERT_EQ(player_.Reset(0, kFifoAllImages), S_OK);
    ASSERT_EQ(player_.Prepare(), S_OK);
    MovieTimelineItem item(VntPlayYCrCb, 3, c.pageLimit);
    ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 25.0, 0.0, 0.12, 25.0), S_OK);
    ASSERT_EQ(item.Fill(player_, 0, 25.0), S_OK);
    EXPECT_EQ(item.ReadCalls(), c.reads);
    ASSERT_EQ(player_.Play(), S_OK);
    server().Step(4);
    EXPECT_EQ(Fields(), (std::vector<std::pair<LONG, LONG>>{{0, 988}, {1, 988}, {2, 99988}}));
  }
}

TEST_F(MovieItemTest, AMovieClipPlaysThroughATimeline) {
  MovieFile({{0, 76}, {76, 76}, {152, 76}, {228, 76}});
  vantor::com::ComPtr<IVntPlaySuperClip> clip;
  ASSERT_EQ(CreateSuperClip(VntPlayYCrCb, VntPlayShowB, clip.Out()), S_OK);
  ASSERT_EQ(clip->AddMovie(static_cast<IVntPlayMovie*>(&movie_)), S_OK);
  vantor::com::ComPtr<IVntPlayTimeline> timeline;
  ASSERT_EQ(CreateTimeline(board_, 0, 1 << 20, 1 << 19, VntPlayFifoAllImages, timeline.Out()), S_OK);
  ASSERT_EQ(timeline->AddSuperClip(clip.Get()), S_OK);
  double free = 0;
  ASSERT_EQ(timeline->get_FreeTime(&free), S_OK);
  EXPECT_DOUBLE_EQ(free, 0.16);
  ASSERT_EQ(timeline->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(timeline->put_State(VntPlaybackPlaying), S_OK);
  server().Step(6);
  EXPECT_EQ(Fields(), (std::vector<std::pair<LONG, LONG>>{{0, 64}, {1, 64}, {2, 64}, {3, 64}}));
  ASSERT_EQ(timeline->put_State(VntPlaybackStopped), S_OK);
}

// A file cut short after the timeline opened it stops the playback, and the
// timeline says which file and where it ends (IVntPlayProblem); before, and
// once stopped, it has nothing to say.
TEST_F(MovieItemTest, AFileCutShortAfterItWasOpenedStopsThePlaybackNamingWhere) {
  const std::string path = MovieFile({{0, 76}, {76, 76}, {152, 76}, {228, 76}});
  vantor::com::ComPtr<IVntPlaySuperClip> clip;
  ASSERT_EQ(CreateSuperClip(VntPlayYCrCb, VntPlayShowB, clip.Out()), S_OK);
  ASSERT_EQ(clip->AddMovie(static_cast<IVntPlayMovie*>(&movie_)), S_OK);
  vantor::com::ComPtr<IVntPlayTimeline> timeline;
  ASSERT_EQ(CreateTimeline(board_, 0, 1 << 20, 1 << 19, VntPlayFifoAllImages, timeline.Out()), S_OK);
  ASSERT_EQ(timeline->AddSuperClip(clip.Get()), S_OK);
  vantor::com::ComPtr<IVntPlayProblem> problem;
  ASSERT_EQ(timeline->QueryInterface(IID_IVntPlayProblem, problem.OutVoid()), S_OK);
  EXPECT_EQ(problem->GetProblem(nullptr, nullptr), S_FALSE);

  std::filesystem::resize_file(path, 152);
  EXPECT_EQ(timeline->put_State(VntPlaybackPrepared), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
  BSTR file = nullptr, why = nullptr;
  ASSERT_EQ(problem->GetProblem(&file, &why), S_OK);
  EXPECT_EQ(vantor::com::Utf8FromBstr(file), path);
  EXPECT_EQ(vantor::com::Utf8FromBstr(why),
            "the file ends at byte 152, before the end of its frame 2 (bytes 152 to 228): it was cut short after it "
            "was opened (it had 304 bytes)");
  SysFreeString(file);
  SysFreeString(why);
  ASSERT_EQ(timeline->put_State(VntPlaybackStopped), S_OK);
  EXPECT_EQ(problem->GetProblem(nullptr, nullptr), S_FALSE);
}

// A damaged frame is passed over whole (the board keeps the picture before
// it) and the frames after it play; a missing file fails the set-up.
TEST_F(MovieItemTest, DamagedFramesArePassedOverAndAMissingFileFails) {
  MovieTimelineItem missing(VntPlayYCrCb, 1, 0);
  EXPECT_EQ(missing.SetUp(File("none.bin"), &movie_, 25.0, 25.0, 0.0, 0.04, 25.0), E_ACCESSDENIED);
  const std::string path = MovieFile({{0, 76}, {76, 76}, {152, 76}, {228, 76}});
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(76);
    file.write("XXXX", 4);  // frame 1: no known start
    const std::uint32_t overlong = 1000;
    file.seekp(152 + 8);
    file.write(reinterpret_cast<const char*>(&overlong), 4);  // frame 2: its record runs past its end
  }
  MovieTimelineItem item(VntPlayYCrCb, 4, 0);
  ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 25.0, 0.0, 0.16, 25.0), S_OK);
  ASSERT_EQ(item.Fill(player_, 0, 25.0), S_OK);
  EXPECT_EQ(player_.NextFrame(), 4);
  ASSERT_EQ(player_.Play(), S_OK);
  server().Step(6);
  EXPECT_EQ(Fields(), (std::vector<std::pair<LONG, LONG>>{{0, 64}, {3, 64}}));
}

// A header whose rate stretches a few frames over years: the output frames
// run to what a LONG holds, and the table holds only the frames the file has.
TEST_F(MovieItemTest, AnOutputOfYearsCostsOnlyTheFileSFrames) {
  const std::string path = MovieFile({{0, 76}, {76, 76}, {152, 76}, {228, 76}});
  MovieTimelineItem item(VntPlayYCrCb, 0x7FFFFFFF, 0);
  ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 1e-6, 0.0, 4e6, 25.0), S_OK);
  EXPECT_EQ(item.FramesToWrite(), 4u);
}

TEST_F(MovieItemTest, CaptureFramesAndRunLengthAlphaRecordsAreDeclaredAsTheirKindsAndFields) {
  // Frame 0: a board capture frame ("VNTD", field sizes at 16 and 20, the
  // second field going to field 1); frame 1: "VNT1" with a run-length
  // alpha record of 2000 bytes (its first 1024 are not sent) and a key field the kinds do not want.
  std::vector<BYTE> bytes(8192, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
  std::memcpy(bytes.data(), "VNTD", 4);
  put32(16, 300);
  put32(20, 200);
  std::memcpy(bytes.data() + 4096, "VNT1", 4);
  put32(4100, 10);
  put32(4104, 2000);
  put32(4108 + 2000, 2);
  put32(4112 + 2000, 16);
  const std::string path = File("records.bin");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 8192);
  movie_.frames = {{0, 528}, {4096, 4096}};
  movie_.path = path;

  MovieTimelineItem item(VntPlayJPEG | VntPlayRLEAlpha, 2, 0);
  ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 25.0, 0.0, 0.08, 25.0), S_OK);
  ASSERT_EQ(item.Fill(player_, 0, 25.0), S_OK);
  ASSERT_EQ(player_.Play(), S_OK);
  server().Step(4);
  std::vector<std::vector<LONG>> blocks;  // frame, field, kind, bytes
  for (const auto& b : server().Consumed())
    if (b.kind == VntKindJpegField || b.kind == VntKindRleAlpha || b.kind == VntKindKeyField)
      blocks.push_back({b.frame, b.field, b.kind, b.bytes});
  EXPECT_EQ(blocks, (std::vector<std::vector<LONG>>{{0, 0, 1, 300}, {0, 1, 1, 200}, {1, 0, 10, 976}}));
}

}  // namespace
}  // namespace vnt::timeline
