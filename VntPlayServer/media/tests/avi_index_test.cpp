// The AVI index reader against ffprobe on files made by ffmpeg and by our own
// AVI writer, on hand-built index layouts, and on damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "VntPlayServer/media/avi_index.h"
#include "VntPlayServer/media/avi_index_reader.h"
#include "VntPlayServer/media/movie_file.h"
#include "VntPlayServer/media/read_only_file.h"
#include "avi_test_util.h"
#include "aviwriter/avi_writer.h"
#include "media_test_util.h"
#include "platform/com/bstr.h"

namespace vps::test {
namespace {

// Builds AVI files with ffmpeg, the project's own writer and a byte builder, indexes them, and
// compares the chunk positions and sizes with an independent source: ffprobe's packets, or marks
// written into the frames. Where the file is intact, one file is indexed from more than one
// source, so that the sources also check each other. The damaged files have a weaker rule: an
// error is acceptable, but a successful index must keep its chunks within the file. Each test
// first writes its file into the scratch folder of the fixture and only then opens it by path.
constexpr FOURCC kVntd = MAKEFOURCC('v', 'n', 't', 'd');

// Compares every stream's index with ffprobe's packets of that stream. ffprobe
// splits long PCM chunks into several packets; packets that follow each other
// without a chunk header between them are one chunk.
void ExpectIndexMatchesProbe(const AviIndex& index, const std::vector<Packet>& packets) {
  // The stream number is the key, and neighbours are compared within one stream, so packets of
  // other streams lying between do not matter. A packet at 1000 of 4096 bytes and one at 5096
  // become one entry. Separate chunks never join this way, because the second one's 8-byte header
  // keeps the positions apart.
  std::map<int, std::vector<Packet>> by_stream;
  for (const Packet& p : packets) {
    auto& list = by_stream[p.stream];
    if (!list.empty() && list.back().pos + list.back().size == p.pos)
      list.back().size += p.size;
    else
      list.push_back(p);
  }
  // Without this, a probe that printed nothing would leave the loop below with no rounds, and the
  // comparison would pass having compared nothing.
  ASSERT_FALSE(by_stream.empty());
  for (const auto& [stream, list] : by_stream) {
    // The index must number its streams as ffprobe does, since the number is used directly as a
    // subscript. A fatal check is needed here, as reading past the vector would be undefined.
    ASSERT_LT(static_cast<std::size_t>(stream), index.streams.size());
    const auto& chunks = index.streams[stream].chunks;
    // Equal counts come first because the loop subscripts both lists with one counter.
    ASSERT_EQ(chunks.size(), list.size()) << "stream " << stream;
    for (std::size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(chunks[i].position, list[i].pos) << "stream " << stream << " chunk " << i;
      ASSERT_EQ(chunks[i].size, list[i].size) << "stream " << stream << " chunk " << i;
    }
  }
}

// One encoder setup. In both lists the first four strings must be the input ("-f", "lavfi", "-i"
// and its source), because the test splits them at that place.
struct FfmpegCase {
  const char* name;
  std::vector<std::string> video;  // input, then encoder options
  std::vector<std::string> audio;
  FOURCC compression;  // of the video format, 0 for "any"
};

// Joins the scratch folder of MediaTest with the parameter, so each codec runs as a test of its
// own.
class AviIndexFfmpegTest : public MediaTest, public ::testing::WithParamInterface<FfmpegCase> {};

// Encodes one case, indexes it by three sources against a single probe of the file, then asks the
// same things through the reader interface, where streams are counted separately as video and
// audio.
TEST_P(AviIndexFfmpegTest, EveryChunkMatchesFfprobeByEachIndexSource) {
  const FfmpegCase& c = GetParam();
  const std::string path = File(std::string(c.name) + ".avi");
  // Inputs first: options before an input belong to it.
  std::vector<std::string> args(c.video.begin(), c.video.begin() + 4);
  args.insert(args.end(), c.audio.begin(), c.audio.begin() + 4);
  args.insert(args.end(), c.video.begin() + 4, c.video.end());
  args.insert(args.end(), c.audio.begin() + 4, c.audio.end());
  // Placed after both inputs and right before the output path, the limit applies to the output:
  // 0.6 s is 15 frames at 25 frames a second.
  args.insert(args.end(), {"-t", "0.6", path});
  // A failed ASSERT inside Ffmpeg only returns from Ffmpeg. The wrapper ends the test too, which
  // would otherwise go on to probe a file that was not made.
  ASSERT_NO_FATAL_FAILURE(Ffmpeg(args));
  const auto packets = ProbePackets(path);
  for (AviIndexSource source : {AviIndexSource::kBest, AviIndexSource::kIdx1, AviIndexSource::kWalk}) {
    // The assertions of the helper report the helper's own lines, so the trace is what tells which
    // source failed.
    SCOPED_TRACE(static_cast<int>(source));
    AviIndex index;
    ASSERT_EQ(IndexAviFile(path, &index, source), S_OK);
    ExpectIndexMatchesProbe(index, packets);
  }

  // The same through the reader's slots.
  IAviIndexReader* reader = nullptr;
  ASSERT_EQ(CreateAviIndexReader(&reader), S_OK);
  // The caller owns this string and frees it straight after Open; the calls below run without it.
  BSTR name = vantor::com::BstrFromUtf8(path);
  ASSERT_EQ(reader->Open(name), S_OK);
  SysFreeString(name);
  LONG videos = 0, audios = 0, frames = 0, chunks = 0;
  EXPECT_EQ(reader->GetVideoStreamCount(&videos), S_OK);
  EXPECT_EQ(reader->GetAudioStreamCount(&audios), S_OK);
  ASSERT_EQ(videos, 1);
  ASSERT_EQ(audios, 1);
  BYTE header[64] = {};
  // The stream number starts at -1 so that the expected 0 can only come from the call.
  LONG written = 0, format_size = 0, number = -1;
  ASSERT_EQ(reader->GetVideoStreamHeader(0, header, 64, &written, &format_size, &number), S_OK);
  EXPECT_GE(written, 48);
  EXPECT_GE(format_size, 40);
  EXPECT_EQ(number, 0);
  BYTE format[40] = {};
  ASSERT_EQ(reader->GetVideoFormat(0, format, 40, &written), S_OK);
  EXPECT_EQ(written, 40);
  FOURCC compression;
  // The compression code stands at byte 16 of a BITMAPINFOHEADER, after the size, width and height
  // of 4 bytes each and two 16-bit fields. It is copied out because the byte array promises no
  // alignment for a 32-bit read.
  std::memcpy(&compression, format + 16, 4);
  if (c.compression) {
    EXPECT_EQ(compression, c.compression);
  }
  ASSERT_EQ(reader->GetVideoFrameCount(0, &frames), S_OK);
  ASSERT_EQ(reader->GetAudioChunkCount(0, &chunks), S_OK);
  // Here the packets are counted as probed, without joining neighbours. The sum therefore holds
  // only while ffprobe reports each chunk of these short files as a single packet.
  EXPECT_EQ(static_cast<std::size_t>(frames + chunks), packets.size());
  LONG high = -1;
  ULONG low = 0, size = 0;
  // Frames count from 0, so the last one is frames - 1. The position comes in two 32-bit halves,
  // and the high one stays 0 for a file below 4 GiB.
  ASSERT_EQ(reader->GetVideoFramePosition(0, frames - 1, &high, &low, &size), S_OK);
  EXPECT_EQ(high, 0);
  EXPECT_GT(low, 0u);
  // A subscript equal to the count is already out of range; the next line does the same with the
  // stream number, where 0 is the one audio stream.
  EXPECT_EQ(reader->GetVideoFramePosition(0, frames, &high, &low, &size), E_INVALIDARG);
  EXPECT_EQ(reader->GetAudioChunkPosition(1, 0, &high, &low, &size), E_INVALIDARG);
  // 18 bytes hold a whole WAVEFORMATEX. Its first field is the 16-bit format tag, stored low byte
  // first, so byte 0 alone tells PCM.
  BYTE wave[18] = {};
  ASSERT_EQ(reader->GetAudioFormat(0, wave, 18, &written), S_OK);
  EXPECT_EQ(wave[0], 1);  // PCM
  // Gives back the reference obtained from CreateAviIndexReader.
  reader->Release();
}

// Follows the layout of FfmpegCase: four strings of input, then the encoder options.
const std::vector<std::string> kStereo16 = {"-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
                                            "-c:a", "pcm_s16le", "-ac", "2"};

// The name of a case serves twice, as the suffix of the test and as the file name, so it must be
// unique and made of letters, digits or underscores. The raw video case passes 0 and leaves its
// compression code unchecked.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AviIndexFfmpegTest,
    ::testing::Values(
        FfmpegCase{"dv625", {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-c:v", "dvvideo", "-pix_fmt", "yuv420p"},
                   kStereo16, MAKEFOURCC('d', 'v', 's', 'd')},
        FfmpegCase{"dv525", {"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001", "-c:v", "dvvideo", "-pix_fmt",
                             "yuv411p"},
                   kStereo16, MAKEFOURCC('d', 'v', 's', 'd')},
        FfmpegCase{"rawvideo", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-c:v", "rawvideo", "-pix_fmt",
                                "uyvy422"},
                   {"-f", "lavfi", "-i", "sine=f=300:sample_rate=22050", "-c:a", "pcm_u8", "-ac", "1"}, 0},
        FfmpegCase{"mjpeg", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-c:v", "mjpeg", "-vtag", "VNTD", "-strict",
                                "unofficial"},
                   kStereo16, MAKEFOURCC('V', 'N', 'T', 'D')}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of our own writer: super indexes and standard indexes in every
// segment; small segments make several "AVIX" extensions. Frame i is
// 3000 + 97 i bytes and starts with i.
void WriteAvrixFile(const std::string& path) {
  // The frames add up to 351,690 bytes and the sound to 460,800. That is about three times the
  // 262,144 given here, which is what spreads the file over several segments.
  avrix::CAviWriter w(nullptr, 256 * 1024);
  const auto mh = avrix::test::MainHeader();
  w.Open(path, mh.data(), 56);
  const auto vh = avrix::test::VideoHeader(kVntd);
  const auto bi = avrix::test::BitmapInfo(kVntd);
  w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
  const auto ah = avrix::test::AudioHeader();
  const auto wf = avrix::test::WaveFormat();
  w.CreateAudioStream(ah.data(), 56, wf.data(), 18);
  for (DWORD i = 0; i < 60; ++i) {
    std::vector<BYTE> frame = avrix::test::Pattern(3000 + 97 * i, i);
    // The number must go in before the frame is written: tests read these four bytes back to tell
    // which frame a position really leads to.
    std::memcpy(frame.data(), &i, 4);
    w.WriteVideo(frame.data(), static_cast<UINT>(frame.size()), avrix::kKeyFrameFlag);
    // 7680 bytes are 1920 frames of 16-bit stereo, or 40 ms at 48 kHz: the length of one picture
    // at 25 frames a second.
    const auto audio = avrix::test::Pattern(7680, 1000 + i);
    w.WriteAudio(audio.data(), 7680);
  }
  // Has to run before a test opens the path, as the file is only complete after it.
  w.Close();
}

// Checks the default source and the walk against ffprobe, then follows the indexed positions into
// the file. The marks catch an index whose entries are plausible but belong to other frames.
TEST_F(MediaTest, AvrixFileIsIndexedThroughItsSuperIndexes) {
  const std::string path = File("avrix.avi");
  WriteAvrixFile(path);
  AviIndex best, walk;
  ASSERT_EQ(IndexAviFile(path, &best), S_OK);
  ASSERT_EQ(IndexAviFile(path, &walk, AviIndexSource::kWalk), S_OK);
  ASSERT_EQ(best.streams.size(), 2u);
  ASSERT_EQ(best.streams[0].chunks.size(), 60u);
  ExpectIndexMatchesProbe(best, ProbePackets(path));
  ExpectIndexMatchesProbe(walk, ProbePackets(path));
  ReadOnlyFile file;
  ASSERT_EQ(file.Open(path), S_OK);
  for (DWORD i = 0; i < 60; ++i) {
    // Preset to a value that is no frame number, so a read that left it alone could not pass for
    // frame 0.
    DWORD mark = ~0u;
    ASSERT_TRUE(file.ReadExact(best.streams[0].chunks[i].position, &mark, 4));
    EXPECT_EQ(mark, i);
    // Sizes grow with the number, from 3000 bytes to 8723 for frame 59, so entries in the wrong
    // order would show here as well.
    EXPECT_EQ(best.streams[0].chunks[i].size, 3000 + 97 * i);
  }
  // The "idx1" of the first segment reaches only that segment's chunks.
  AviIndex idx1;
  ASSERT_EQ(IndexAviFile(path, &idx1, AviIndexSource::kIdx1), S_OK);
  EXPECT_GT(idx1.streams[0].chunks.size(), 0u);
  EXPECT_LT(idx1.streams[0].chunks.size(), 60u);
}

// 64-bit positions in the indexes past 2^63 and at the wrap, where a sum
// with the chunk's own offset or header comes back into the file: no chunk
// is taken from outside the file, and the index falls back to what it can
// trust.
TEST_F(MediaTest, IndexPositionsPastTwoToTheSixtyThreeAndAtTheWrapAreRefused) {
  const std::string path = File("avrix.avi");
  WriteAvrixFile(path);
  const std::vector<BYTE> good = vantor::testing::ReadBytes(path);
  // Copies eight bytes rather than casting the pointer, since the fields lie at arbitrary byte
  // positions in the image.
  auto le64 = [](const BYTE* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
  };
  // The video stream's super index comes first; its first entry names the
  // first segment's standard index, whose entries count from its base.
  const char* kIndx = "indx";
  // A search without a match returns the end, which makes the offset equal to the file size; the
  // check on the next line is the test for "found".
  const std::size_t indx = std::search(good.begin(), good.end(), kIndx, kIndx + 4) - good.begin();
  ASSERT_LT(indx, good.size());
  // Skips the 8-byte chunk header and the 24-byte head of the super index. The entry begins with
  // the 64-bit file position of a standard index.
  const std::size_t superEntry = indx + 8 + 24;
  const std::uint64_t ix = le64(&good[superEntry]);
  ASSERT_LT(ix + 40, good.size());
  // In the standard index the base follows the 8-byte chunk header and 12 bytes of fields, at 20.
  // The base takes 8 bytes and a reserved field 4, so the entries begin at 32.
  const std::size_t baseAt = static_cast<std::size_t>(ix) + 20, firstEntry = static_cast<std::size_t>(ix) + 32;
  const std::uint64_t base = le64(&good[baseAt]);
  std::uint32_t firstOffset = 0;
  std::memcpy(&firstOffset, &good[firstEntry], 4);
  const std::uint64_t firstFrame = base + firstOffset;
  // The last row stores firstFrame + 16 in a 32-bit entry, so the sum must fit there.
  ASSERT_LT(firstFrame + 16, std::uint64_t{1} << 32);
  // The type of the value decides how many bytes are overwritten: callers must pass 64 bits for a
  // position or base and 32 bits for an entry's offset.
  auto put = [](std::vector<BYTE>& f, std::size_t at, auto value) { std::memcpy(&f[at], &value, sizeof value); };
  const struct {
    const char* what;
    std::function<void(std::vector<BYTE>&)> damage;
  } rows[] = {
      {"standard index past 2^63", [&](auto& f) { put(f, superEntry, (std::uint64_t{1} << 63) + ix); }},
      {"standard index whose header wraps to byte 0", [&](auto& f) { put(f, superEntry, std::uint64_t{0} - 8); }},
      {"standard index at the last position", [&](auto& f) { put(f, superEntry, ~std::uint64_t{0}); }},
      {"base past 2^63", [&](auto& f) { put(f, baseAt, (std::uint64_t{1} << 63) + base); }},
      // Only the sum, wrapped, is the first frame's position.
      {"base and offset that wrap onto the first frame", [&](auto& f) {
         // The base is 16 below 2^64 and the offset 16 above the frame. For a frame at 5000 the
         // sum is 2^64 + 5000, which wraps to 5000: a valid position from an invalid base.
         put(f, baseAt, std::uint64_t{0} - 16);
         put(f, firstEntry, static_cast<std::uint32_t>(firstFrame + 16));
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh copy for each row, so that one kind of damage is tested at a time.
    std::vector<BYTE> file = good;
    r.damage(file);
    ASSERT_TRUE(vantor::testing::WriteBytes(path, file));
    AviIndex index;
    ASSERT_EQ(IndexAviFile(path, &index), S_OK);
    ASSERT_EQ(index.streams.size(), 2u);
    // The standard indexes are not trusted: the first segment's "idx1" serves.
    EXPECT_GT(index.streams[0].chunks.size(), 0u);
    // A walk would find all 60 frames, as the test above shows, so a smaller count tells that the
    // index came from "idx1".
    EXPECT_LT(index.streams[0].chunks.size(), 60u);
    for (const auto& stream : index.streams)
      for (const AviChunkEntry& c : stream.chunks) {
        // The position is checked first so that the subtraction below cannot go under zero. Adding
        // position and size instead could wrap and hide an entry outside the file.
        ASSERT_LE(c.position, file.size());
        ASSERT_LE(c.size, file.size() - c.position);
      }
    // The first chunk must still lead to frame 0, whose mark is 0; being inside the file is not
    // enough.
    std::uint32_t mark = ~0u;
    std::memcpy(&mark, &file[index.streams[0].chunks[0].position], 4);
    EXPECT_EQ(mark, 0u);
  }
}

// Hand-built: an "idx1" whose offsets count from the start of the file, and a
// "rec " group, both of which some writers produce.
TEST_F(MediaTest, Idx1WithFileOffsetsAndRecordGroups) {
  Bytes strh;
  // The fields add up to the usual 56 bytes, with scale 1 and rate 25, or 25 frames a second.
  strh.Text("vids").Text("vntd").Zeros(12).U32(1).U32(25).Zeros(28);
  Bytes strf;
  strf.U32(40).U32(16).U32(16).U16(1).U16(24).Text("vntd").Zeros(20);
  Bytes strl, hdrl;
  strl.Chunk("strh", strh.v).Chunk("strf", strf.v);
  hdrl.Chunk("avih", std::vector<BYTE>(56, 0)).List("LIST", "strl", strl.v);
  Bytes head;
  head.List("LIST", "hdrl", hdrl.v);
  // Start of the "movi" list header: 12 bytes of "RIFF", size and "AVI " come before the header
  // list.
  const std::size_t movi_at = 12 + head.v.size();
  Bytes rec;
  // Five bytes on purpose: an odd chunk gets a pad byte that its size does not count, and a walk
  // that forgot it would miss the next header.
  rec.Chunk("00dc", std::vector<BYTE>(5, 1)).Chunk("00dc", std::vector<BYTE>(8, 2));
  Bytes movi;
  movi.List("LIST", "rec ", rec.v).Chunk("00dc", std::vector<BYTE>(3, 3));
  // Chunk headers: past "LIST size movi", "LIST size rec ".
  const std::uint32_t first = static_cast<std::uint32_t>(movi_at + 12 + 12);
  Bytes idx1;
  // Each entry holds the id, the key frame flag, the position of the chunk's header and the size
  // of its data without padding.
  idx1.Text("00dc").U32(0x10).U32(first).U32(5);
  // The first chunk takes 8 + 5 + 1 = 14 bytes with its pad byte, and the second 8 + 8 = 16, which
  // puts the third header at first + 30.
  idx1.Text("00dc").U32(0x10).U32(first + 14).U32(8);
  idx1.Text("00dc").U32(0x10).U32(first + 14 + 16).U32(3);
  Bytes body;
  body.Text("AVI ").Add(head.v).List("LIST", "movi", movi.v).Chunk("idx1", idx1.v);
  Bytes file;
  file.Text("RIFF").U32(static_cast<std::uint32_t>(body.v.size())).Add(body.v);
  const std::string path = File("hand.avi");
  ASSERT_TRUE(vantor::testing::WriteBytes(path, file.v));
  for (AviIndexSource source : {AviIndexSource::kIdx1, AviIndexSource::kWalk}) {
    AviIndex index;
    ASSERT_EQ(IndexAviFile(path, &index, source), S_OK);
    ASSERT_EQ(index.streams.size(), 1u);
    const auto& c = index.streams[0].chunks;
    ASSERT_EQ(c.size(), 3u) << static_cast<int>(source);
    // The index reports where the data starts, 8 bytes past the header that the entry names.
    EXPECT_EQ(c[0].position, first + 8u);
    EXPECT_EQ(c[1].position, first + 14 + 8u);
    EXPECT_EQ(c[2].position, first + 30 + 8u);
    EXPECT_EQ(c[2].size, 3u);
  }
}

TEST_F(MediaTest, FilesThatAreNoAviAreRefused) {
  struct Case {
    const char* name;
    std::vector<BYTE> data;
    HRESULT hr;
  };
  // Two kinds of refusal are told apart: content that is no usable AVI gives a bad format, while a
  // header that promises more bytes than the file has gives a read fault. The last case announces
  // 56 bytes and supplies 10.
  const std::vector<Case> cases = {
      {"empty", {}, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
      {"wave", WaveFile(1, 8000, 8, std::vector<BYTE>(10, 128)), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
      {"no headers", Bytes().Text("RIFF").U32(4).Text("AVI ").v, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
      {"cut stream list", Bytes().Text("RIFF").U32(100).Text("AVI ").Text("LIST").U32(80).Text("hdrl")
                              .Text("LIST").U32(60).Text("strl").Text("strh").U32(56).Zeros(10).v,
       HRESULT_FROM_WIN32(ERROR_READ_FAULT)},
  };
  for (const Case& c : cases) {
    const std::string path = File("bad.avi");
    ASSERT_TRUE(vantor::testing::WriteBytes(path, c.data));
    AviIndex index;
    EXPECT_EQ(IndexAviFile(path, &index), c.hr) << c.name;
  }
  AviIndex index;
  EXPECT_EQ(IndexAviFile(File("missing.avi"), &index), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Damaged copies of a real file: never a crash, and whatever is indexed lies
// inside the file.
TEST_F(MediaTest, FuzzedAviFilesIndexSafely) {
  const std::string source = File("src.avi");
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                                  "sine=sample_rate=8000", "-c:v", "mjpeg", "-vtag", "vntd", "-strict", "unofficial",
                                  "-c:a", "pcm_u8", "-t", "0.3", source}));
  const auto original = vantor::testing::ReadBytes(source);
  MovieFile whole;
  // The undamaged file has to open with picture and sound. If it did not, the rounds below might
  // all be refused at once and prove nothing.
  ASSERT_EQ(whole.OpenFile(source), S_OK);
  ASSERT_EQ(whole.Type(), kMovieJpeg | kMovieAudio);
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  Lcg rng{7};
  const std::string path = File("fuzz.avi");
  for (int i = 0; i < 400; ++i) {
    const auto data = Mutate(original, rng);
    ASSERT_TRUE(vantor::testing::WriteBytes(path, data));
    // Inside this loop the name source means the index source and hides the path declared above.
    for (AviIndexSource source : {AviIndexSource::kBest, AviIndexSource::kWalk}) {
      AviIndex index;
      // An error is a fair answer to a damaged file; only an accepted one has to keep its entries
      // in bounds.
      if (IndexAviFile(path, &index, source) != S_OK) continue;
      for (const auto& s : index.streams)
        for (const auto& c : s.chunks) ASSERT_LE(c.position + c.size, data.size());
    }
    // The movie over the same file: its lookups and reads stay inside it.
    MovieFile movie;
    if (movie.OpenFile(path) != S_OK) continue;
    std::vector<BYTE> frame;
    for (LONG f = 0; f < movie.FrameCount(); ++f) {
      ULONG size = 0, low = 0;
      LONG high = 0;
      // Dividing the frame number by the rate gives a time that leads back to that frame. Lookups
      // may fail here, but one that succeeds must point inside the file.
      if (movie.GetVideoPosition(f / movie.FrameRate(), &size, &low, &high) == S_OK) {
        ASSERT_LE(std::uint64_t{low} + size, data.size());
        movie.ReadFrame(f / movie.FrameRate(), &frame);
      }
    }
    LONG chunk = 0;
    ULONG offset = 0;
    // The result is not looked at: the call only has to return.
    movie.GetAudioPosition(0.1, &chunk, &offset);
  }
}

}  // namespace
}  // namespace vps::test
