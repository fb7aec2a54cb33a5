// The segment writer's byte layout, checked with the tests' own RIFF walker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "avi_test_util.h"
#include "avi_walker.h"
#include "aviwriter/avi_writer.h"

namespace avrix::test {
namespace {

constexpr FOURCC kXvid = MAKEFOURCC('X', 'V', 'I', 'D');

HRESULT Result(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const AviError& e) {
    return e.hr;
  }
  return S_OK;
}

class AviWriterTest : public TempRootTest {
 protected:
  void OpenVideo(CAviWriter& w, const std::string& file, std::size_t format_size = 40) {
    const auto mh = MainHeader();
    w.Open(File(file), mh.data(), static_cast<UINT>(mh.size()));
    const auto sh = VideoHeader(kXvid);
    const auto bi = BitmapInfo(kXvid, 176, 144, format_size);
    w.CreateVideoStream(sh.data(), static_cast<UINT>(sh.size()), bi.data(), static_cast<UINT>(bi.size()), nullptr,
                        0);
  }
  void AddAudio(CAviWriter& w) {
    const auto ah = AudioHeader();
    const auto wf = WaveFormat();
    w.CreateAudioStream(ah.data(), static_cast<UINT>(ah.size()), wf.data(), static_cast<UINT>(wf.size()));
  }
};

// A client that keeps its unfinished file under a part name of its own has
// the file written there in place: finished there, and never a part of a part.
TEST_F(AviWriterTest, APartNameIsWrittenInPlace) {
  EXPECT_EQ(CAviWriter::TemporaryName("c.avi"), "c.avi.avrix-part");
  EXPECT_EQ(CAviWriter::TemporaryName("c.avi.avrix-part"), "c.avi.avrix-part");
  CAviWriter w;
  OpenVideo(w, "c.avi.avrix-part");
  EXPECT_TRUE(Exists(File("c.avi.avrix-part")));
  const auto frame = Pattern(1001, 1);
  w.WriteVideo(frame.data(), 1001, kKeyFrameFlag);
  w.Close();
  EXPECT_FALSE(Exists(File("c.avi.avrix-part.avrix-part")));
  const WalkedAvi a = WalkAvi(File("c.avi.avrix-part"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  EXPECT_EQ(a.idx1.size(), 1u);
}

// The part file is reached through what was created, never by its name
// again: a link planted at the part name before it is made is replaced, and
// the name swapped for a link to a file outside while frames are written
// changes nothing outside; the finished file takes its own name whole.
TEST_F(AviWriterTest, APartNameSwappedWhileWrittenLeavesTheOutsideFile) {
  const std::string part = File("cap.avi.avrix-part"), outside = File("outside");
  std::ofstream(outside, std::ios::binary) << "outside";
  ASSERT_EQ(::symlink(outside.c_str(), part.c_str()), 0);
  CAviWriter w;
  OpenVideo(w, "cap.avi");
  const auto frame = Pattern(1001, 1);
  w.WriteVideo(frame.data(), 1001, kKeyFrameFlag);
  std::filesystem::rename(part, File("moved"));
  ASSERT_EQ(::symlink(outside.c_str(), part.c_str()), 0);
  w.WriteVideo(frame.data(), 1001, kKeyFrameFlag);
  w.WriteVideo(frame.data(), 1001, kKeyFrameFlag);
  w.Close();
  std::ifstream in(outside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  EXPECT_TRUE(std::filesystem::is_symlink(part)) << "what took the part name stays";
  EXPECT_FALSE(std::filesystem::is_symlink(File("cap.avi")));
  const WalkedAvi a = WalkAvi(File("cap.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  EXPECT_EQ(a.idx1.size(), 3u);

  // Written in place under the caller's own part name, the finished file is
  // put back there from what was created.
  OpenVideo(w, "own.part.avrix-part");
  w.WriteVideo(frame.data(), 1001, kKeyFrameFlag);
  std::filesystem::remove(File("own.part.avrix-part"));
  ASSERT_EQ(::symlink(outside.c_str(), File("own.part.avrix-part").c_str()), 0);
  w.Close();
  EXPECT_FALSE(std::filesystem::is_symlink(File("own.part.avrix-part")));
  EXPECT_TRUE(WalkAvi(File("own.part.avrix-part")).problems.empty());
  std::ifstream again(outside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "outside");
}

TEST_F(AviWriterTest, OddKeyFrameKeepsItsTrueSizeAndIsPadded) {
  CAviWriter w;
  OpenVideo(w, "one.avi");
  const auto frame = Pattern(1001, 1);
  w.WriteVideo(frame.data(), 1001, kKeyFrameFlag);
  w.Close();
  EXPECT_FALSE(Exists(CAviWriter::TemporaryName(File("one.avi"))));

  const WalkedAvi a = WalkAvi(File("one.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  const auto chunk = ReadAt(File("one.avi"), 4096, 8 + 1002);
  ASSERT_EQ(chunk.size(), 1010u);
  EXPECT_EQ(Le32(chunk, 0), FourCC("00dc"));
  EXPECT_EQ(Le32(chunk, 4), 1001u);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), chunk.begin() + 8));
  EXPECT_EQ(chunk[1009], 0);

  ASSERT_EQ(a.idx1.size(), 1u);
  EXPECT_EQ(a.idx1[0].id, FourCC("00dc"));
  EXPECT_EQ(a.idx1[0].flags, 0x10u);
  EXPECT_EQ(a.idx1[0].offset, 4u);
  EXPECT_EQ(a.idx1[0].size, 1001u);
  ASSERT_EQ(a.streams.size(), 1u);
  const auto& s = a.streams[0];
  EXPECT_EQ(Le32(s.indx, 4), 1u);
  EXPECT_EQ(Le32(s.indx, 32), 40u);  // dwSize of the one "ix00" chunk
  ASSERT_EQ(s.chunks.size(), 1u);
  EXPECT_EQ(s.chunks[0].data, 4104u);
  EXPECT_EQ(s.chunks[0].size, 1001u);
  EXPECT_TRUE(s.chunks[0].key);
  EXPECT_EQ(Le32(s.strh, 32), 1u);     // dwLength
  EXPECT_EQ(Le32(s.strh, 36), 1002u);  // dwSuggestedBufferSize
  EXPECT_EQ(Le32(a.avih, 12) & 0x10, 0x10u);
  EXPECT_EQ(Le32(a.avih, 16), 1u);  // dwTotalFrames
  EXPECT_EQ(Le32(a.avih, 24), 1u);  // dwStreams
  EXPECT_EQ(Le32(a.avih, 28), 1002u);
  EXPECT_EQ(Le32(a.avih, 4), 1002u * 25);  // dwMaxBytesPerSec
  EXPECT_EQ(Le32(a.dmlh, 0), 1u);
}

TEST_F(AviWriterTest, NonKeyFrameIsMarkedInBothIndexes) {
  CAviWriter w;
  OpenVideo(w, "nk.avi");
  const auto frame = Pattern(100, 2);
  w.WriteVideo(frame.data(), 100, kKeyFrameFlag);
  w.WriteVideo(frame.data(), 100, 0);
  w.Close();
  const WalkedAvi a = WalkAvi(File("nk.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  ASSERT_EQ(a.idx1.size(), 2u);
  EXPECT_EQ(a.idx1[1].flags, 0u);
  EXPECT_EQ(a.idx1[1].size, 100u);
  const auto ix = ReadAt(File("nk.avi"), Le64(a.streams[0].indx, 24), 48);
  EXPECT_EQ(Le32(ix, 44), 100u | 0x80000000u);
  EXPECT_EQ(Le32(ix, 36), 100u);
}

// Where the header lists end decides the "JUNK" filler; data starts at 4096.
TEST_F(AviWriterTest, FirstDataChunkLiesAt4096) {
  struct Case {
    std::int64_t p;        // end of the header lists
    std::int64_t junk;     // JUNK data size, -1: none
    std::uint64_t data;    // position of the first chunk
  };
  // A 56-byte main header and one video stream with a 64-byte header put the
  // end of the headers at 1812 + the format's size.
  for (const Case c : {Case{4000, 52, 4096}, Case{4060, -1, 4096}, Case{4052, 0, 4096}, Case{4056, -1, 4092}}) {
    SCOPED_TRACE(c.p);
    CAviWriter w;
    OpenVideo(w, "j.avi", static_cast<std::size_t>(c.p - 1812));
    const auto frame = Pattern(10, 3);
    w.WriteVideo(frame.data(), 10, kKeyFrameFlag);
    w.Close();
    const auto hdr = ReadAt(File("j.avi"), 0, 4200);
    EXPECT_EQ(Le32(hdr, 16), static_cast<DWORD>(c.p + 4));  // "hdrl" size
    EXPECT_EQ(Le32(hdr, c.p + 8), FourCC("odml"));
    const auto q = static_cast<std::size_t>(c.p + 24);
    if (c.junk >= 0) {
      EXPECT_EQ(Le32(hdr, q), FourCC("JUNK"));
      EXPECT_EQ(Le32(hdr, q + 4), static_cast<DWORD>(c.junk));
    } else {
      EXPECT_EQ(Le32(hdr, q), FourCC("LIST"));
    }
    EXPECT_EQ(Le32(hdr, c.data - 4), FourCC("movi"));
    EXPECT_EQ(Le32(hdr, c.data), FourCC("00dc"));
    const WalkedAvi a = WalkAvi(File("j.avi"));
    EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  }
}

TEST(AviExtensionLayout, DataStartsOnA512ByteBoundary) {
  constexpr std::int64_t G = 1 << 30;
  struct Case {
    std::int64_t start, data;
  };
  for (const Case c : {Case{G + 4096, G + 4608}, Case{G + 4600, G + 5120}, Case{G + 4592, G + 5120},
                       Case{G + 4576, G + 4608}, Case{G + 4577, G + 5120}}) {
    SCOPED_TRACE(c.start - G);
    EXPECT_EQ(ExtensionDataStart(c.start), c.data);
  }
}

TEST_F(AviWriterTest, SampledAudioCountsSamples) {
  CAviWriter w;
  const auto mh = MainHeader();
  w.Open(File("a.avi"), mh.data(), 56);
  AddAudio(w);
  const auto chunk = Pattern(4096, 4);
  for (int i = 0; i < 3; ++i) w.WriteAudio(chunk.data(), 4096);
  w.Close();
  const WalkedAvi a = WalkAvi(File("a.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  ASSERT_EQ(a.streams.size(), 1u);
  EXPECT_EQ(Le32(a.streams[0].strh, 32), 3u * 1024);
  EXPECT_EQ(a.streams[0].durations, std::vector<std::uint32_t>{3u * 1024});
  EXPECT_EQ(a.idx1[0].id, FourCC("00wb"));
  EXPECT_EQ(a.idx1[0].flags, 0u);
  EXPECT_EQ(Le32(a.avih, 4), 192000u);
  EXPECT_EQ(Le32(a.avih, 16), 0u);  // no video: total frames untouched
}

TEST_F(AviWriterTest, CloseWithoutDataDeletesTheFile) {
  CAviWriter w;
  OpenVideo(w, "empty.avi");
  AddAudio(w);
  w.Close();
  EXPECT_FALSE(Exists(File("empty.avi")));
  EXPECT_FALSE(Exists(CAviWriter::TemporaryName(File("empty.avi"))));
  EXPECT_FALSE(w.IsOpen());
  w.Close();  // nothing open: nothing to do
}

TEST_F(AviWriterTest, EstimateFileSize) {
  CAviWriter w;
  EXPECT_EQ(Result([&] { w.EstimateFileSize(0, 0); }), E_FAIL);
  OpenVideo(w, "e.avi");
  // Headers end at 1852; 32 for the empty "ix00", 8 for the "idx1" header.
  EXPECT_EQ(w.EstimateFileSize(0, 0), 1852u + 40);
  // Each chunk: header 8, pad allowance 1, "ix" entry 8, "idx1" entry 16.
  EXPECT_EQ(w.EstimateFileSize(1000, 2), 1852u + 40 + 1000 + 2 * 33);
  const auto frame = Pattern(1000, 5);
  w.WriteVideo(frame.data(), 1000, kKeyFrameFlag);
  const std::uint64_t estimate = w.EstimateFileSize(0, 0);
  w.Close();
  EXPECT_EQ(estimate, std::filesystem::file_size(File("e.avi")));
  // Past the segment limit the next segment's headers are counted too.
  CAviWriter w2;
  OpenVideo(w2, "e2.avi");
  EXPECT_EQ(w2.EstimateFileSize(0x40000000u, 1), 1852u + 40 + 0x40000001u + 32 + 1024 + 32);
}

// Extension segments: each at most the limit long, data on 512-byte
// boundaries, and every index entry leads to its chunk.
TEST_F(AviWriterTest, ExtensionSegmentsKeepLimitAlignmentAndIndexes) {
  constexpr std::uint64_t kLimit = 64 * 1024;
  CAviWriter w(nullptr, kLimit);
  OpenVideo(w, "big.avi");
  AddAudio(w);
  std::vector<std::vector<BYTE>> frames, audio;
  for (unsigned i = 0; i < 120; ++i) {
    frames.push_back(Pattern(1000 + (i * 797) % 6000 + (i & 1), i));
    audio.push_back(Pattern(1920 * 4, 1000 + i));
    w.WriteVideo(frames.back().data(), static_cast<UINT>(frames.back().size()), i % 10 == 0 ? kKeyFrameFlag : 0);
    w.WriteAudio(audio.back().data(), static_cast<UINT>(audio.back().size()));
  }
  w.Close();

  const std::string path = File("big.avi");
  const WalkedAvi a = WalkAvi(path);
  ASSERT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  ASSERT_GE(a.segment_starts.size(), 6u);
  for (std::size_t i = 0; i < a.segment_starts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(a.segment_sizes[i] + 8ull, kLimit);
    if (i == 0) continue;
    const std::uint64_t s = a.segment_starts[i];
    const auto h = ReadAt(path, s, 1100);
    ASSERT_EQ(Le32(h, 12), FourCC("JUNK"));
    const std::uint64_t data = s + 12 + 8 + Le32(h, 16) + 12;
    EXPECT_EQ(data % 512, 0u);
    EXPECT_GE(data - (s + 12), 20u);
    EXPECT_LT(data - (s + 12), 532u);
    EXPECT_EQ(Le32(h, data - s - 12), FourCC("LIST"));
    EXPECT_EQ(Le32(h, data - s - 4), FourCC("movi"));
  }
  ASSERT_EQ(a.streams.size(), 2u);
  EXPECT_EQ(Le32(a.streams[0].indx, 4), a.segment_starts.size());
  EXPECT_EQ(Le32(a.streams[1].indx, 8), FourCC("01wb"));
  // Every frame and audio chunk comes back in order with its key flag.
  ASSERT_EQ(a.streams[0].chunks.size(), frames.size());
  ASSERT_EQ(a.streams[1].chunks.size(), audio.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& c = a.streams[0].chunks[i];
    ASSERT_EQ(c.size, frames[i].size());
    EXPECT_EQ(c.key, i % 10 == 0);
    EXPECT_EQ(ReadAt(path, c.data, c.size), frames[i]) << i;
    EXPECT_EQ(ReadAt(path, a.streams[1].chunks[i].data, audio[i].size()), audio[i]) << i;
  }
  std::uint64_t video_units = 0, audio_units = 0;
  for (auto d : a.streams[0].durations) video_units += d;
  for (auto d : a.streams[1].durations) audio_units += d;
  EXPECT_EQ(video_units, frames.size());
  EXPECT_EQ(audio_units, audio.size() * 1920);
  EXPECT_EQ(Le32(a.dmlh, 0), frames.size());
  // The main header's frame count covers the first segment only.
  std::size_t first_video = 0;
  for (const auto& e : a.idx1) first_video += e.id == FourCC("00dc");
  EXPECT_EQ(Le32(a.avih, 16), first_video);
  EXPECT_LT(first_video, frames.size());
}

TEST_F(AviWriterTest, A101stSegmentIsRefused) {
  constexpr std::uint64_t kLimit = 16 * 1024;
  CAviWriter w(nullptr, kLimit);
  OpenVideo(w, "full.avi");
  const auto frame = Pattern(10000, 6);
  for (int i = 0; i < 100; ++i) w.WriteVideo(frame.data(), 10000, kKeyFrameFlag);
  EXPECT_EQ(Result([&] { w.WriteVideo(frame.data(), 10000, kKeyFrameFlag); }),
            HRESULT_FROM_WIN32(kErrorFileTooLarge));
  // Small chunks still fit the last segment.
  w.WriteVideo(frame.data(), 100, kKeyFrameFlag);
  w.Close();
  const WalkedAvi a = WalkAvi(File("full.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  EXPECT_EQ(a.segment_starts.size(), 100u);
  EXPECT_EQ(Le32(a.streams[0].indx, 4), 100u);
  EXPECT_EQ(a.streams[0].chunks.size(), 101u);
}

TEST_F(AviWriterTest, RefusesWhatTheLayoutCannotHold) {
  const auto mh = MainHeader();
  const auto vh = VideoHeader(kXvid);
  const auto bi = BitmapInfo(kXvid);
  const auto ah = AudioHeader();
  const auto wf = WaveFormat();
  const auto frame = Pattern(64, 7);
  CAviWriter w(nullptr, 64 * 1024);
  // Nothing open yet.
  EXPECT_EQ(Result([&] { w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0); }), E_FAIL);
  EXPECT_EQ(Result([&] { w.WriteVideo(frame.data(), 64, kKeyFrameFlag); }), E_FAIL);
  EXPECT_EQ(Result([&] { w.Open(File("r.avi"), nullptr, 56); }), E_INVALIDARG);
  EXPECT_EQ(Result([&] { w.Open(File("r.avi"), mh.data(), 55); }), E_INVALIDARG);
  w.Open(File("r.avi"), mh.data(), 56);
  EXPECT_EQ(Result([&] { w.WriteVideo(frame.data(), 64, kKeyFrameFlag); }), E_FAIL);  // no video stream

  struct Case {
    const char* what;
    std::function<void()> call;
    HRESULT hr;
  };
  const std::vector<Case> refused_before_streams = {
      {"short stream header", [&] { w.CreateAudioStream(ah.data(), 47, wf.data(), 18); }, E_INVALIDARG},
      {"no stream header", [&] { w.CreateVideoStream(nullptr, 64, bi.data(), 40, nullptr, 0); }, E_INVALIDARG},
      {"no format", [&] { w.CreateVideoStream(vh.data(), 64, nullptr, 40, nullptr, 0); }, E_INVALIDARG},
      {"empty format", [&] { w.CreateVideoStream(vh.data(), 64, bi.data(), 0, nullptr, 0); }, E_INVALIDARG},
      {"short audio format", [&] { w.CreateAudioStream(ah.data(), 56, wf.data(), 11); }, E_INVALIDARG},
      {"extended size without data", [&] { w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 8); },
       E_INVALIDARG},
  };
  for (const Case& c : refused_before_streams) EXPECT_EQ(Result(c.call), c.hr) << c.what;

  w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
  EXPECT_EQ(Result([&] { w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0); }), E_FAIL);
  w.CreateAudioStream(ah.data(), 56, wf.data(), 18);
  EXPECT_EQ(Result([&] { w.CreateAudioStream(ah.data(), 56, wf.data(), 18); }), E_FAIL);  // a third
  w.WriteVideo(frame.data(), 64, kKeyFrameFlag);

  const std::vector<Case> refused_with_data = {
      {"chunk wrapping when rounded", [&] { w.WriteVideo(frame.data(), 0xFFFFFFFFu, kKeyFrameFlag); }, E_INVALIDARG},
      {"chunk larger than a segment", [&] { w.WriteAudio(frame.data(), 64 * 1024); }, E_INVALIDARG},
      {"chunk without data", [&] { w.WriteAudio(nullptr, 10); }, E_INVALIDARG},
  };
  for (const Case& c : refused_with_data) EXPECT_EQ(Result(c.call), c.hr) << c.what;
  w.Close();
  const WalkedAvi a = WalkAvi(File("r.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  EXPECT_EQ(a.streams.size(), 2u);
  EXPECT_EQ(a.top.size(), 3u);  // the frame and the two "ix" chunks
}

TEST_F(AviWriterTest, OddHeaderChunksArePadded) {
  CAviWriter w;
  const auto mh = MainHeader();
  w.Open(File("odd.avi"), mh.data(), 56);
  auto ah = AudioHeader();
  ah.push_back(0);
  const auto wf = WaveFormat(2, 48000, 19);  // cbSize 1
  w.CreateAudioStream(ah.data(), 57, wf.data(), 19);
  const auto chunk = Pattern(4000, 8);
  w.WriteAudio(chunk.data(), 4000);
  w.Close();
  const WalkedAvi a = WalkAvi(File("odd.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  ASSERT_EQ(a.streams.size(), 1u);
  EXPECT_EQ(a.streams[0].strf.size(), 19u);
  EXPECT_EQ(a.streams[0].chunks.size(), 1u);
}

TEST_F(AviWriterTest, ExtendedFormatBecomesVprp) {
  CAviWriter w(nullptr, 16 * 1024);
  const auto mh = MainHeader();
  w.Open(File("vprp.avi"), mh.data(), 56);
  const auto vh = VideoHeader(kXvid);
  const auto bi = BitmapInfo(kXvid);
  const auto ex = Pattern(68, 11);
  w.CreateVideoStream(vh.data(), 64, bi.data(), 40, ex.data(), 68);
  const auto frame = Pattern(6000, 12);
  for (int i = 0; i < 6; ++i) w.WriteVideo(frame.data(), 6000, kKeyFrameFlag);
  w.Close();
  const WalkedAvi a = WalkAvi(File("vprp.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  ASSERT_EQ(a.streams.size(), 1u);
  EXPECT_EQ(a.streams[0].vprp, ex);  // still whole after the rewrites of its list
  EXPECT_GT(a.segment_starts.size(), 2u);
}

TEST_F(AviWriterTest, OpenFinishesTheFileStillOpen) {
  CAviWriter w;
  OpenVideo(w, "first.avi");
  const auto frame = Pattern(500, 9);
  w.WriteVideo(frame.data(), 500, kKeyFrameFlag);
  OpenVideo(w, "second.avi");
  w.WriteVideo(frame.data(), 500, kKeyFrameFlag);
  w.Close();
  for (const char* f : {"first.avi", "second.avi"}) {
    const WalkedAvi a = WalkAvi(File(f));
    EXPECT_TRUE(a.problems.empty()) << f << ::testing::PrintToString(a.problems);
    EXPECT_EQ(a.idx1.size(), 1u) << f;
  }
}

// Names that cannot take a file fail at Open, as creating the file would,
// and leave nothing behind (the file is written aside until it is finished).
TEST_F(AviWriterTest, NamesThatCannotTakeAFileFailAtOpen) {
  const auto mh = MainHeader();
  std::filesystem::create_directories(File("folder"));
  const struct {
    std::string name;
    DWORD error;
  } cases[] = {
      {File("no/such/folder.avi"), ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
      {File("nothing/"), ERROR_PATH_NOT_FOUND},
      {File("folder"), ERROR_ACCESS_DENIED},
      {File("folder/"), ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAviWriter w;
    EXPECT_EQ(Result([&] { w.Open(c.name, mh.data(), 56); }), HRESULT_FROM_WIN32(c.error));
    EXPECT_FALSE(w.IsOpen());
  }
  EXPECT_FALSE(Exists(CAviWriter::TemporaryName("")));
  EXPECT_FALSE(Exists(CAviWriter::TemporaryName(File("folder/"))));
  EXPECT_FALSE(Exists(CAviWriter::TemporaryName(File("folder"))));
}

// A segment may fill up to its limit exactly but never pass it: the room a
// chunk needs counts its header, its standard-index entry and, in the first
// segment, its "idx1" entry. With one video stream, a 16 KiB limit and data
// from 4096 on, a first chunk of 12216 bytes ends the first segment right at
// the limit; a first chunk of 12218 starts an extension segment (at 4136,
// data at 4608), where a second chunk of 3630 bytes fills that segment exactly.
TEST_F(AviWriterTest, SegmentsFillUpToTheLimitAndNoFurther) {
  constexpr std::uint64_t kLimit = 16 * 1024;
  const struct {
    std::vector<UINT> chunks;
    std::size_t segments;
    std::size_t full;  // the segment that ends exactly at the limit
  } cases[] = {
      {{12216}, 1, 0},
      {{12218}, 2, 99},
      {{12218, 3630}, 2, 1},
      {{12218, 3632}, 3, 99},
  };
  const auto frame = Pattern(12218, 21);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.chunks));
    CAviWriter w(nullptr, kLimit);
    OpenVideo(w, "fill.avi");
    for (UINT size : c.chunks) w.WriteVideo(frame.data(), size, kKeyFrameFlag);
    w.Close();
    const WalkedAvi a = WalkAvi(File("fill.avi"));
    ASSERT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
    ASSERT_EQ(a.segment_starts.size(), c.segments);
    for (std::size_t i = 0; i < c.segments; ++i) {
      if (i == c.full) {
        EXPECT_EQ(a.segment_sizes[i] + 8ull, kLimit) << i;
      }
      EXPECT_LE(a.segment_sizes[i] + 8ull, kLimit) << i;
    }
    EXPECT_EQ(a.streams[0].chunks.size(), c.chunks.size());
  }
}

// The main header's rate sums the streams in 64 bits: 200000-byte frames at
// 30000/1001 overflow a 32-bit product.
TEST_F(AviWriterTest, MaxBytesPerSecondSumsTheStreamsWithoutWrapping) {
  CAviWriter w;
  const auto mh = MainHeader();
  w.Open(File("rate.avi"), mh.data(), 56);
  const auto vh = VideoHeader(kXvid, 1001, 30000);
  const auto bi = BitmapInfo(kXvid);
  w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
  AddAudio(w);
  const auto frame = Pattern(200000, 22);
  w.WriteVideo(frame.data(), 200000, kKeyFrameFlag);
  w.WriteAudio(frame.data(), 7680);
  w.Close();
  const WalkedAvi a = WalkAvi(File("rate.avi"));
  ASSERT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  EXPECT_EQ(Le32(a.avih, 4), 200000ull * 30000 / 1001 + 192000);
  EXPECT_EQ(Le32(a.avih, 24), 2u);
  EXPECT_EQ(Le32(a.avih, 28), 200000u);
}

// A full disk fails the call with ERROR_DISK_FULL wherever it strikes (in a
// chunk, in finishing a segment, in starting the next); the final name never
// shows an unfinished file; once there is room again, writing goes on and
// Close finishes a valid file holding every chunk that was accepted.
TEST_F(AviWriterTest, DiskFullAnywhereIsRecoverable) {
  // Every write call of the first segments in turn, then byte budgets that
  // cut writes short.
  std::vector<DiskRoom> rooms;
  for (std::uint64_t calls = 0; calls < 160; ++calls) rooms.push_back({~std::uint64_t{0}, calls});
  for (std::uint64_t bytes = 6000; bytes < 60000; bytes += 1499) rooms.push_back({bytes, ~std::uint64_t{0}});
  for (const DiskRoom& start : rooms) {
    SCOPED_TRACE(::testing::Message() << "calls " << start.calls << " bytes " << start.bytes);
    DiskRoom room = start;
    CAviWriter w(std::make_unique<FullDiskFile>(MakeWin32AviFile(), &room), 16 * 1024);
    HRESULT hr = S_OK;
    try {
      OpenVideo(w, "df.avi");
      AddAudio(w);
    } catch (const AviError& e) {
      hr = e.hr;
    }
    if (hr != S_OK) {
      // Failed among the headers: nothing to keep, nothing left behind.
      EXPECT_EQ(static_cast<DWORD>(hr), 0x80070070u);
      room.Plenty();
      w.Close();
      EXPECT_FALSE(Exists(File("df.avi")));
      EXPECT_FALSE(Exists(CAviWriter::TemporaryName(File("df.avi"))));
      continue;
    }
    std::size_t accepted = 0;
    auto write = [&](unsigned i) {
      const auto frame = Pattern(3001 + i % 7, i);
      const auto audio = Pattern(1000, i);
      try {
        w.WriteVideo(frame.data(), static_cast<UINT>(frame.size()), kKeyFrameFlag);
        ++accepted;
        w.WriteAudio(audio.data(), 1000);
      } catch (const AviError& e) {
        hr = e.hr;
      }
    };
    for (unsigned i = 0; i < 100 && hr == S_OK; ++i) write(i);
    EXPECT_EQ(static_cast<DWORD>(hr), 0x80070070u);
    EXPECT_FALSE(Exists(File("df.avi")));
    room.Plenty();
    hr = S_OK;
    for (unsigned i = 100; i < 105; ++i) write(i);
    ASSERT_EQ(hr, S_OK);
    w.Close();
    const WalkedAvi a = WalkAvi(File("df.avi"));
    ASSERT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
    EXPECT_EQ(a.streams[0].chunks.size(), accepted);
    EXPECT_EQ(Le32(a.dmlh, 0), accepted);
    EXPECT_FALSE(Exists(CAviWriter::TemporaryName(File("df.avi"))));
    std::filesystem::remove(File("df.avi"));
  }
}

TEST_F(AviWriterTest, DiskStillFullAtCloseKeepsTheDataAside) {
  DiskRoom room{30000};
  CAviWriter w(std::make_unique<FullDiskFile>(MakeWin32AviFile(), &room), 16 * 1024);
  OpenVideo(w, "full.avi");
  const auto frame = Pattern(3001, 1);
  HRESULT hr = S_OK;
  while (hr == S_OK) {
    try {
      w.WriteVideo(frame.data(), 3001, kKeyFrameFlag);
    } catch (const AviError& e) {
      hr = e.hr;
    }
  }
  EXPECT_EQ(Result([&] { w.Close(); }), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_TRUE(w.IsOpen());  // Close may be tried again
  w.Abandon();
  EXPECT_FALSE(Exists(File("full.avi")));
  EXPECT_TRUE(Exists(CAviWriter::TemporaryName(File("full.avi"))));
}

}  // namespace
}  // namespace avrix::test
