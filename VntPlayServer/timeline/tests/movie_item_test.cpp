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
#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/colour_field.h"
#include "formats/capture/board_capture_frame.h"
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
  MovieTimelineItem item(VntPlayYCrCb, 8, 0, 720, 576);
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
    MovieTimelineItem item(VntPlayYCrCb, 3, c.pageLimit, 720, 576);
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
  double at = 0;
  EXPECT_EQ(problem->GetProblemTime(&at), S_OK);
  EXPECT_EQ(at, 0.0) << "the read that failed held frames 0 and 1 too: none was sent";
  ASSERT_EQ(timeline->put_State(VntPlaybackStopped), S_OK);
  EXPECT_EQ(problem->GetProblem(nullptr, nullptr), S_FALSE);
  EXPECT_EQ(problem->GetProblemTime(&at), S_FALSE);
  EXPECT_EQ(at, -1);
}

// A damaged frame ends the fill, named with its frame and what is wrong,
// before anything of it is sent: the frames before it play, the board keeps
// the last of them. A missing file fails the set-up.
TEST_F(MovieItemTest, ADamagedFrameEndsTheFillNamingTheFrameAndAMissingFileFails) {
  MovieTimelineItem missing(VntPlayYCrCb, 1, 0, 720, 576);
  EXPECT_EQ(missing.SetUp(File("none.bin"), &movie_, 25.0, 25.0, 0.0, 0.04, 25.0), E_ACCESSDENIED);
  const std::string path = MovieFile({{0, 76}, {76, 76}, {152, 76}, {228, 76}});
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(152);
    file.write("XXXX", 4);  // frame 2: no known start
  }
  MovieTimelineItem item(VntPlayYCrCb, 4, 0, 720, 576);
  ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 25.0, 0.0, 0.16, 25.0), S_OK);
  EXPECT_EQ(item.Fill(player_, 0, 25.0), kFrameNotDecoded);
  EXPECT_EQ(item.failure, "its frame 2 cannot be decoded: it is no board frame: it begins neither with VNT1 nor with VNTD");
  EXPECT_EQ(item.failedFile, path);
  EXPECT_EQ(player_.NextFrame(), 2);
  ASSERT_EQ(player_.Play(), S_OK);
  server().Step(6);
  EXPECT_EQ(Fields(), (std::vector<std::pair<LONG, LONG>>{{0, 64}, {1, 64}}));
}

// A header whose rate stretches a few frames over years: the output frames
// run to what a LONG holds, and the table holds only the frames the file has.
TEST_F(MovieItemTest, AnOutputOfYearsCostsOnlyTheFileSFrames) {
  const std::string path = MovieFile({{0, 76}, {76, 76}, {152, 76}, {228, 76}});
  MovieTimelineItem item(VntPlayYCrCb, 0x7FFFFFFF, 0, 720, 576);
  ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 1e-6, 0.0, 4e6, 25.0), S_OK);
  EXPECT_EQ(item.FramesToWrite(), 4u);
}

TEST_F(MovieItemTest, CaptureFramesAndRunLengthAlphaRecordsAreDeclaredAsTheirKindsAndFields) {
  // A 32 x 16 movie. Frame 0: a board capture frame ("VNTD", field sizes at
  // 16 and 20, the second field going to field 1); frame 1: "VNT1" with a
  // run-length alpha record (its first 1024 bytes are not sent) and a key
  // field the kinds do not want.
  const int w = 32, lines = 8;
  std::vector<std::uint8_t> picture(2 * w * lines), key(w * lines);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(40 + i % 160);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i < key.size() / 2 ? 255 : 0);
  std::vector<std::uint8_t> fields[2];
  for (int f = 0; f < 2; ++f) {
    fields[f].resize(4096);
    fields[f].resize(vnt::boardjpeg::EncodeColourField({picture.data(), 2 * w, w, lines}, 3000 + f * 2000,
                                                       fields[f].data(), fields[f].size()));
  }
  std::vector<std::uint8_t> alpha;
  vnt::boardjpeg::EncodeAlphaField(key.data(), w, w, lines, alpha);
  std::vector<BYTE> bytes(8192, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
  const std::size_t capture = vntd::WriteBoardCaptureFrame(bytes.data(), 4096, fields[0].data(),
                                                           static_cast<std::uint32_t>(fields[0].size()), fields[1].data(),
                                                           static_cast<std::uint32_t>(fields[1].size()));
  ASSERT_GT(capture, 0u);
  std::memcpy(bytes.data() + 4096, "VNT1", 4);
  put32(4100, 10);
  put32(4104, static_cast<std::uint32_t>(alpha.size()));
  std::memcpy(bytes.data() + 4108, alpha.data(), alpha.size());
  put32(4108 + alpha.size(), 2);
  put32(4112 + alpha.size(), 16);
  const std::string path = File("records.bin");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 8192);
  movie_.frames = {{0, static_cast<ULONG>(capture)}, {4096, 4096}};
  movie_.path = path;

  MovieTimelineItem item(VntPlayJPEG | VntPlayRLEAlpha, 2, 0, w, 2 * lines);
  ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 25.0, 0.0, 0.08, 25.0), S_OK);
  ASSERT_EQ(item.Fill(player_, 0, 25.0), S_OK) << item.failure;
  ASSERT_EQ(player_.Play(), S_OK);
  server().Step(4);
  std::vector<std::vector<LONG>> blocks;  // frame, field, kind, bytes
  for (const auto& b : server().Consumed())
    if (b.kind == VntKindJpegField || b.kind == VntKindRleAlpha || b.kind == VntKindKeyField)
      blocks.push_back({b.frame, b.field, b.kind, b.bytes});
  EXPECT_EQ(blocks, (std::vector<std::vector<LONG>>{{0, 0, 1, static_cast<LONG>(fields[0].size())},
                                                    {0, 1, 1, static_cast<LONG>(fields[1].size())},
                                                    {1, 0, 10, static_cast<LONG>(alpha.size() - 1024)}}));
}

// A movie of board JPEG pictures the board cannot show whole (not whole
// macroblocks) is refused before anything is read or sent.
TEST_F(MovieItemTest, ABoardJpegMovieOfASizeTheBoardCannotShowIsRefused) {
  const std::string path = MovieFile({{0, 76}});
  MovieTimelineItem item(VntPlayJPEG, 1, 0, 360, 288);
  ASSERT_EQ(item.SetUp(path, &movie_, 25.0, 25.0, 0.0, 0.04, 25.0), S_OK);
  EXPECT_EQ(item.Fill(player_, 0, 25.0), kFrameNotDecoded);
  EXPECT_EQ(item.failure,
            "its pictures are 360x288, and the board shows board JPEG pictures only in whole macroblocks: width and "
            "height multiples of 16");
  EXPECT_EQ(item.failedFile, path);
  EXPECT_EQ(player_.NextFrame(), 0);
}

}  // namespace
}  // namespace vnt::timeline
