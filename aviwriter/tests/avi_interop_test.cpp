// Files written through the registered WriteAVI class, read back by ffprobe
// and ffmpeg: frame and sample counts, exact bytes, key-frame flags, across
// many segments.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "avi_test_util.h"
#include "avi_walker.h"
#include "avrix_com.h"
#include "vantor/testing/run_program.h"

namespace avrix::test {
namespace {

constexpr FOURCC kFmp4 = MAKEFOURCC('F', 'M', 'P', '4');

// What ffmpeg or ffprobe printed, errors included.
std::string Tool(const std::string& tool, const std::vector<std::string>& args) {
  // Error text is mixed into the result, so a complaint from a tool becomes an extra line and
  // upsets the counts that the tests take from it.
  return vantor::testing::RunProgram("/usr/bin/" + tool, args).output;
}

// Empty lines are dropped, so the size of the result is the number of records a tool printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) v.push_back(l);
  return v;
}

// One payload of the source file, without its 8-byte chunk header and pad byte.
struct Chunk {
  std::vector<BYTE> data;
  bool video;
  bool key;
};

class AviInteropTest : public TempRootTest {
 protected:
  void SetUp() override {
    // A failed ASSERT only leaves the function it stands in, so the wrapper is what stops this
    // SetUp when the base one fails.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    // Small segments, so that a few seconds of media span many of them.
    ::setenv("VANTOR_AVRIX_SEGMENT_LIMIT", "262144", 1);
    ASSERT_TRUE(server_.Loaded()) << ::dlerror();
    ASSERT_EQ(server_.Register(), S_OK);
    SourceChunks();
  }
  void TearDown() override {
    ::unsetenv("VANTOR_AVRIX_SEGMENT_LIMIT");
    TempRootTest::TearDown();
  }

  // MPEG-4 video with P-frames and PCM audio, made by ffmpeg and taken apart
  // through its "idx1".
  void SourceChunks() {
    const std::string src = File("src.avi");
    const std::string log = Tool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi",
                               "-i", "sine=frequency=440:sample_rate=48000", "-t", "8", "-c:v", "mpeg4", "-g", "12",
                               "-bf", "0", "-c:a", "pcm_s16le", "-ac", "2", "-y", src});
    ASSERT_TRUE(Exists(src)) << log;
    const WalkedAvi a = WalkAvi(src);
    for (const Idx1Entry& e : a.idx1) {
      // Ids are read little-endian, which puts the two type letters in the upper half: "00dc" is
      // 0x63643030, and the shift leaves 0x6364, which is 'd' | 'c' << 8.
      const bool video = (e.id >> 16) == ('d' | ('c' << 8));
      const bool audio = (e.id >> 16) == ('w' | ('b' << 8));
      if (!video && !audio) continue;
      // Index offsets count from the "movi" word at movi0 + 8, and the second 8 steps over the
      // chunk's own header. An entry with offset 4 has its data at movi0 + 20. Flag 0x10 marks a
      // key frame.
      chunks_.push_back({ReadAt(src, a.movi0 + 8 + e.offset + 8, e.size), video, (e.flags & 0x10) != 0});
    }
    for (const Chunk& c : chunks_) (c.video ? frames_ : audio_)++;
    // Eight seconds at 25 frames per second give about 200 frames; the loose bounds only make sure
    // that the source was really taken apart.
    ASSERT_GT(frames_, 150u);
    ASSERT_GT(audio_, 10u);
  }

  // Feeds the source chunks in their original interleaving. The literal sizes match what the
  // header builders return: 56, 64, 40 and 18 bytes.
  void WriteThroughCom(const std::string& file) {
    Ref<IWriteAVI2> w;
    ASSERT_EQ(CreateWriter(w), S_OK);
    auto mh = MainHeader();
    ASSERT_EQ(w->Init(Bstr(file), mh.data(), 56), S_OK);
    auto vh = VideoHeader(kFmp4);
    auto bi = BitmapInfo(kFmp4);
    ASSERT_EQ(w->CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0), S_OK);
    auto ah = AudioHeader();
    auto wf = WaveFormat();
    ASSERT_EQ(w->CreateAudioStream(ah.data(), 56, wf.data(), 18), S_OK);
    for (Chunk& c : chunks_) {
      const UINT n = static_cast<UINT>(c.data.size());
      // The last argument is 0 for a key frame and 1 for any other, the reverse of `key`.
      ASSERT_EQ(c.video ? w->WriteVideoChunk2(c.data.data(), n, c.key ? 0 : 1) : w->WriteAudioChunk(c.data.data(), n),
                S_OK);
    }
    ASSERT_EQ(w->Close(), S_OK);
  }

  // Joins one stream's payloads in the order they were written, which is what a raw stream copy of
  // that stream must equal.
  std::vector<BYTE> Concat(bool video) const {
    std::vector<BYTE> all;
    for (const Chunk& c : chunks_)
      if (c.video == video) all.insert(all.end(), c.data.begin(), c.data.end());
    return all;
  }

  AvrixServer server_;
  std::vector<Chunk> chunks_;
  std::size_t frames_ = 0, audio_ = 0;
};

TEST_F(AviInteropTest, FfmpegReadsEverySegment) {
  const std::string out = File("out.avi");
  WriteThroughCom(out);
  const WalkedAvi a = WalkAvi(out);
  ASSERT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  // The audio alone is 48000 * 4 * 8 = 1536000 bytes, more than five segments of 262144 can hold,
  // so there must be at least six.
  EXPECT_GE(a.segment_starts.size(), 6u);

  // Frame count by decoding, sample count by packet durations.
  const auto counts = Lines(Tool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                                           "stream=codec_name,nb_read_frames", "-of", "csv=p=0", out}));
  ASSERT_EQ(counts.size(), 1u) << ::testing::PrintToString(counts);
  EXPECT_EQ(counts[0], "mpeg4," + std::to_string(frames_));
  const auto durations = Lines(Tool("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "packet=duration", "-of",
                                              "csv=p=0", out}));
  std::uint64_t samples = 0;
  for (const auto& d : durations) samples += std::stoull(d);
  // The audio header's rate over scale is 192000 / 4 = 48000, so durations count samples. Each
  // takes 4 bytes: two channels of 16 bits.
  EXPECT_EQ(samples, Concat(false).size() / 4);

  // Key flags as written, one line per packet.
  const auto flags = Lines(Tool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=flags,size", "-of",
                                          "csv=p=0", out}));
  ASSERT_EQ(flags.size(), frames_);
  // `i` counts video packets only, so it stays in step with `flags` while the loop passes over the
  // audio chunks.
  std::size_t i = 0, keys = 0;
  for (const Chunk& c : chunks_) {
    if (!c.video) continue;
    const std::string expected = std::to_string(c.data.size()) + (c.key ? ",K" : ",_");
    // ffprobe prints the size before the flags, whatever order was asked for. Only the start is
    // compared, because more flag characters may follow the first.
    EXPECT_EQ(flags[i].substr(0, expected.size()), expected) << "packet " << i;
    keys += c.key;
    ++i;
  }
  // Both kinds must occur, or a writer that marked all frames alike could pass the loop above.
  EXPECT_GT(keys, 1u);
  EXPECT_LT(keys, frames_);

  // Stream copies give back exactly the bytes that went in.
  const std::string v = File("v.bin"), s = File("a.bin");
  const std::string log =
      Tool("ffmpeg", {"-nostdin", "-v", "error", "-i", out, "-map", "0:v", "-c", "copy", "-f", "rawvideo", "-y", v,
                      "-map", "0:a", "-c", "copy", "-f", "s16le", "-y", s});
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both byte arrays; the ffmpeg log
  // is shown instead.
  EXPECT_TRUE(vantor::testing::ReadBytes(v) == Concat(true)) << log;
  EXPECT_TRUE(vantor::testing::ReadBytes(s) == Concat(false)) << log;
}

TEST_F(AviInteropTest, CorruptedSuperIndexIsDetected) {
  const std::string out = File("bad.avi");
  WriteThroughCom(out);
  const WalkedAvi good = WalkAvi(out);
  ASSERT_TRUE(good.problems.empty());
  // Entry 2, the one spoiled below, is the third, so the index must have at least three in use.
  ASSERT_GE(Le32(good.streams[0].indx, 4), 3u);

  const auto good_bytes = vantor::testing::ReadBytes(out);
  // Position of the first "indx" payload, just past its 8-byte chunk header. Zero means not found.
  std::size_t indx = 0;
  for (std::size_t p = 0; p + 8 < 4096 && indx == 0; ++p)
    if (Le32(good_bytes, p) == FourCC("indx")) indx = p + 8;
  ASSERT_NE(indx, 0u);
  // The entries follow a 24-byte head and take 16 bytes each, so entry 2 starts 56 bytes into the
  // payload, with its offset first and its size at + 8.
  const std::size_t entry2 = indx + 24 + 16 * 2;

  // Each way of spoiling the video stream's super index must be reported.
  struct Case {
    const char* what;
    // File position of the 32-bit word that `change` replaces.
    std::size_t at;
    std::function<DWORD(DWORD)> change;
    const char* report;
  };
  const Case cases[] = {
      {"entry off its ix chunk", entry2, [](DWORD v) { return v + 24; }, "stream 0 super entry 2"},
      {"entry with a wrong size", entry2 + 8, [](DWORD v) { return v + 8; }, "stream 0 super entry 2"},
      {"more entries than room", indx + 4, [](DWORD) { return 200u; }, "stream 0: super index claims 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from the good bytes, so that only one fault is present at a time.
    std::vector<BYTE> bad = good_bytes;
    Put32(bad, c.at, c.change(Le32(bad, c.at)));
    {
      // The inner scope closes the stream, so the bytes are on file before the walker opens it.
      std::ofstream f(out, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
    }
    const WalkedAvi a = WalkAvi(out);
    ASSERT_FALSE(a.problems.empty());
    // The chunks and "idx1" are untouched, so the first problem reported must be the one planted
    // here.
    EXPECT_NE(a.problems[0].find(c.report), std::string::npos) << a.problems[0];
  }
}

}  // namespace
}  // namespace avrix::test
