// Movie indexing: WAVE files cut into sector-aligned chunks, AVI files typed by
// their compression code, frame and audio lookups, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "VntPlayServer/media/avi_index.h"
#include "VntPlayServer/media/movie_file.h"
#include "avi_test_util.h"
#include "aviwriter/avi_writer.h"
#include "media_test_util.h"
#include "platform/mm/wave.h"

namespace vps::test {
namespace {

using avrix::test::AudioHeader;
using avrix::test::BitmapInfo;
using avrix::test::MainHeader;
using avrix::test::VideoHeader;

// Supplies the tests with files: byte images written as they are, and AVIs made by the project's
// writer from a list of frame sizes. The tests open such a file, or one made by ffmpeg, with
// MovieFile, and check its type, lengths, lookups by time or chunk number, and the reason it gives
// for a refusal. The fill bytes and sizes chosen by the helpers matter, because tests recognise
// frames and compute durations from them.
class MovieFileTest : public MediaTest {
 protected:
  std::string Write(const std::string& name, const std::vector<BYTE>& data) {
    const std::string path = File(name);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(vantor::testing::WriteBytes(path, data));
    return path;
  }

  // An AVI of our writer: frames of the given sizes (0 repeats the last),
  // optional 16-bit stereo 48 kHz audio chunks, the video's rate / scale.
  std::string WriteAvi(const std::string& name, FOURCC compression, const std::vector<UINT>& frame_sizes,
                       int audio_chunks = 0, std::vector<BYTE> wave_format = avrix::test::WaveFormat(),
                       DWORD scale = 1, DWORD rate = 25) {
    const std::string path = File(name);
    avrix::CAviWriter w;
    const auto mh = MainHeader();
    w.Open(path, mh.data(), 56);
    const auto vh = VideoHeader(compression, scale, rate);
    const auto bi = BitmapInfo(compression, 720, 576);
    w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
    // With no audio chunks the file gets no audio stream at all, rather than an empty one.
    if (audio_chunks) {
      const auto ah = AudioHeader();
      w.CreateAudioStream(ah.data(), 56, wave_format.data(), static_cast<UINT>(wave_format.size()));
    }
    // Frame i is filled with i + 1. Empty frames use up a number as well, so in {100, 0, 0, 300,
    // 0} the frame of 300 bytes is filled with 4.
    BYTE n = 0;
    for (UINT size : frame_sizes) {
      std::vector<BYTE> frame(size, ++n);
      w.WriteVideo(frame.data(), size, avrix::kKeyFrameFlag);
    }
    for (int i = 0; i < audio_chunks; ++i) {
      // 1920 bytes are 480 frames of 16-bit stereo, 10 ms at 48 kHz. The chunks follow after all
      // the video and are not interleaved with it.
      std::vector<BYTE> audio(1920, 0);
      w.WriteAudio(audio.data(), 1920);
    }
    w.Close();
    return path;
  }
};

// The first chunk is shortened so that it ends at byte 262144; from there on chunks of 262144
// bytes keep their starts on multiples of 512. With data at 44 the first chunk is 262100 bytes,
// and with data at 152 it is 261992.
TEST_F(MovieFileTest, WaveDataIsCutIntoSectorAlignedChunks) {
  struct Case {
    std::size_t before;  // bytes of an unknown chunk before "data"
    std::size_t bytes;
    // The expected chunks add up to bytes. For a million bytes, 262100 and twice 262144 leave
    // 213612 for the last.
    std::vector<ULONG> sizes;
  };
  // Data at 44 (canonical header); then at 44 + 8 + 100 past a "LIST" chunk.
  const std::vector<Case> cases = {
      {0, 1000000, {262100, 262144, 262144, 213612}},
      {0, 100, {100}},
      {0, 262100, {262100}},
      {0, 262101, {262100, 1}},
      {100, 300000, {261992, 38008}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> extra;
    if (c.before) extra = Bytes().Chunk("LIST", std::vector<BYTE>(c.before, 7)).v;
    const std::string path = Write("a.wav", WaveFile(2, 44100, 16, std::vector<BYTE>(c.bytes, 0), extra));
    MovieFile m;
    ASSERT_EQ(m.OpenFile(path), S_OK);
    EXPECT_EQ(m.Type(), kMovieAudio);
    // Four bytes make a stereo sample, and a remainder is dropped: 262101 bytes count as 65525
    // samples, though the odd byte still appears in the chunks.
    EXPECT_EQ(m.AudioSamples(), static_cast<std::int64_t>(c.bytes / 4));
    EXPECT_EQ(m.Width(), 0);
    EXPECT_EQ(m.Height(), 0);
    // With no video there is still a frame rate, 25.
    EXPECT_EQ(m.FrameRate(), 25.0);
    // The canonical headers take 44 bytes; an extra chunk adds its own 8-byte header to its
    // content.
    std::uint64_t at = 44 + (c.before ? c.before + 8 : 0);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      ULONG size = 0, low = 0;
      LONG high = -1;
      ASSERT_EQ(m.GetAudioChunkPosition(static_cast<LONG>(i), &size, &low, &high), S_OK);
      EXPECT_EQ(size, c.sizes[i]) << c.bytes << " chunk " << i;
      EXPECT_EQ(low, at);
      EXPECT_EQ(high, 0);
      // The last chunk is left out, since it ends where the data ends and not at a sector.
      if (i + 1 < c.sizes.size()) {
        EXPECT_EQ((low + size) % 512, 0u);
      }
      at += size;
    }
    // One past the last chunk: size 0 at the end of the data.
    ULONG size = 1, low = 0;
    // One past the end is a valid question with an empty answer, so a caller can step through the
    // chunks until the size is 0. The high half may be left out by passing null.
    ASSERT_EQ(m.GetAudioChunkPosition(static_cast<LONG>(c.sizes.size()), &size, &low, nullptr), S_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(low, at);
    EXPECT_EQ(m.GetAudioChunkPosition(static_cast<LONG>(c.sizes.size()) + 1, &size, &low, nullptr), E_INVALIDARG);
    EXPECT_EQ(m.GetAudioChunkPosition(-1, &size, &low, nullptr), E_INVALIDARG);
  }
}

// A time becomes a sample, the sample a byte, and the byte a chunk with an offset into it. Times
// outside the sound are moved to its nearest end instead of being refused.
TEST_F(MovieFileTest, AudioTimesAreLocatedInChunks) {
  const std::string path = Write("a.wav", WaveFile(2, 44100, 16, std::vector<BYTE>(1000000, 0)));
  MovieFile m;
  ASSERT_EQ(m.OpenFile(path), S_OK);
  EXPECT_DOUBLE_EQ(m.AudioDuration(), 250000.0 / 44100);
  EXPECT_EQ(m.AudioRate(), 44100.0);
  struct Case {
    double time;
    LONG chunk;
    ULONG offset;
  };
  // Sample 65525 is byte 262100, exactly the size of the first chunk, so it belongs to the start
  // of chunk 1; the next sample is 4 bytes further on. The end is given as chunk 4, one past the
  // four chunks 0 to 3, at offset 0.
  for (const Case& c : std::vector<Case>{{0.0, 0, 0},
                                         {-3.0, 0, 0},
                                         {65525.0 / 44100, 1, 0},                  // byte 262100
                                         {65526.0 / 44100, 1, 4},
                                         {250000.0 / 44100, 4, 0},                 // the end
                                         {1e30, 4, 0}}) {
    // Values that no row expects, so that an output left unwritten fails.
    LONG chunk = -1;
    ULONG offset = 99;
    ASSERT_EQ(m.GetAudioPosition(c.time, &chunk, &offset), S_OK);
    EXPECT_EQ(chunk, c.chunk) << c.time;
    EXPECT_EQ(offset, c.offset) << c.time;
  }
  LONG size = 0;
  EXPECT_EQ(m.GetAudioFormatSize(&size), S_OK);
  // The file stores 16 bytes of format, but the movie hands out a full WAVEFORMATEX of 18.
  EXPECT_EQ(size, 18);
  WAVEFORMATEX f{};
  // The buffer is large enough; it is the stated size of 17 that has to be refused.
  EXPECT_EQ(m.GetAudioFormat(reinterpret_cast<BYTE*>(&f), 17), E_INVALIDARG);
  EXPECT_EQ(m.GetAudioFormat(nullptr, 18), E_ACCESSDENIED);
  ASSERT_EQ(m.GetAudioFormat(reinterpret_cast<BYTE*>(&f), 18), S_OK);
  EXPECT_EQ(f.nBlockAlign, 4);
  // A movie without video refuses the lookup as such, before the null outputs could matter.
  EXPECT_EQ(m.GetVideoPosition(0.0, nullptr, nullptr, nullptr), E_ACCESSDENIED);
}

TEST_F(MovieFileTest, WaveFilesThatCannotPlayAreRefused) {
  Bytes no_data;
  // The form size of 28 is right for what is there: 4 bytes of "WAVE", an 8-byte chunk header and
  // 16 bytes of format. Only the data chunk is absent.
  no_data.Text("RIFF").U32(28).Text("WAVE").Chunk("fmt ", Bytes().U16(1).U16(2).U32(8000).U32(32000).U16(4).U16(16).v);
  struct Case {
    const char* name;
    std::vector<BYTE> data;
  };
  for (const Case& c : std::vector<Case>{
           {"24-bit", WaveFile(2, 44100, 24, std::vector<BYTE>(600, 0))},
           {"3 channels", WaveFile(3, 44100, 16, std::vector<BYTE>(600, 0))},
           {"rate 0", WaveFile(2, 0, 16, std::vector<BYTE>(600, 0))},
           {"no data", no_data.v},
           {"other form", Bytes().Text("RIFF").U32(4).Text("RMID").v},
           {"no riff", Bytes().Text("JUNK").U32(0).v},
       }) {
    MovieFile m;
    // A refused file leaves the type at 0 but keeps its name, so a caller can still say which file
    // it was.
    EXPECT_EQ(m.OpenFile(Write("bad.wav", c.data)), kMovieBadFormat) << c.name;
    EXPECT_EQ(m.Type(), 0) << c.name;
    EXPECT_EQ(m.FileName(), File("bad.wav"));
  }
  MovieFile m;
  // A file that cannot be opened has its own result, apart from one whose content is refused.
  EXPECT_EQ(m.OpenFile(File("missing.wav")), kMovieCannotOpen);
  EXPECT_EQ(m.FileName(), File("missing.wav"));
}

// The codes are tried in lower and upper case, since the case must not change the type. The sound
// adds its own bit to the type of the video.
TEST_F(MovieFileTest, AviVideoIsTypedByItsCompressionInAnyCase) {
  struct Case {
    FOURCC code;
    LONG type;
  };
  for (const Case& c : std::vector<Case>{{MAKEFOURCC('v', 'n', 't', 'd'), kMovieJpeg},
                                         {MAKEFOURCC('V', 'N', 'T', 'D'), kMovieJpeg},
                                         {MAKEFOURCC('v', 'n', 't', 't'), kMovieCompressed},
                                         {MAKEFOURCC('v', 'n', 't', 'u'), kMovieYCrCb},
                                         {MAKEFOURCC('d', 'v', 's', 'd'), kMovieDv},
                                         {MAKEFOURCC('D', 'V', 'S', 'D'), kMovieDv}}) {
    MovieFile m;
    ASSERT_EQ(m.OpenFile(WriteAvi("v.avi", c.code, {100, 200, 300}, 4)), S_OK);
    EXPECT_EQ(m.Type(), c.type | kMovieAudio);
    EXPECT_EQ(m.FrameCount(), 3);
    EXPECT_EQ(m.Width(), 720);
    EXPECT_EQ(m.Height(), 576);
    EXPECT_EQ(m.FrameRate(), 25.0);
    EXPECT_DOUBLE_EQ(m.VideoDuration(), 3 / 25.0);
    // Four chunks of 1920 bytes at 4 bytes a sample give 1920 samples, which last 0.04 s at 48
    // kHz. The sound is thus shorter than the three frames of 0.12 s, and the two durations must
    // be kept apart.
    EXPECT_EQ(m.AudioSamples(), 4 * 480);
    EXPECT_DOUBLE_EQ(m.AudioDuration(), 0.04);
  }
  MovieFile m;
  EXPECT_EQ(m.OpenFile(WriteAvi("x.avi", MAKEFOURCC('X', 'V', 'I', 'D'), {100})), kMovieBadFormat);
  // Another DV code list.
  EXPECT_EQ(m.OpenFile(WriteAvi("d.avi", MAKEFOURCC('d', 'v', '2', '5'), {100}),
                       [](FOURCC c) { return c == MAKEFOURCC('d', 'v', '2', '5'); }),
            S_OK);
  // The type comes from the code test passed to OpenFile. The same object was refused a file just
  // before, so the new file must replace that state.
  EXPECT_EQ(m.Type(), kMovieDv);
  // Video only when the audio is not playable PCM.
  auto float_format = avrix::test::WaveFormat();
  // Byte 0 is the low byte of the format tag; 3 stands for floating-point samples.
  float_format[0] = 3;
  ASSERT_EQ(m.OpenFile(WriteAvi("f.avi", MAKEFOURCC('v', 'n', 't', 'd'), {100}, 2, float_format)), S_OK);
  EXPECT_EQ(m.Type(), kMovieJpeg);
  // Without playable sound the rate reads 1 and not 0, so a division by it stays defined.
  EXPECT_EQ(m.AudioRate(), 1.0);
  EXPECT_EQ(m.AudioDuration(), 0.0);
  EXPECT_EQ(m.GetAudioPosition(0, nullptr, nullptr), E_ACCESSDENIED);
}

// A board code in a video format of another size than 40 bytes (a damaged
// header) is refused for its size, not as a foreign code.
TEST_F(MovieFileTest, ABoardCodeInAFormatOfAnotherSizeIsRefusedForItsSize) {
  struct Row {
    FOURCC code;
    const char* reason;
  };
  // The reason quotes the code in the case the file has. The last row is just as wide, but its
  // code is foreign, and that is what its reason must name.
  for (const Row& r : {Row{MAKEFOURCC('d', 'v', 's', 'd'), "its \"dvsd\" video format takes 44 bytes, where a board format's takes 40"},
                       Row{MAKEFOURCC('V', 'N', 'T', 'D'), "its \"VNTD\" video format takes 44 bytes, where a board format's takes 40"},
                       Row{MAKEFOURCC('M', 'J', 'P', 'G'), "video \"MJPG\" is not a board format"}}) {
    const std::string path = File("wide.avi");
    avrix::CAviWriter w;
    const auto mh = MainHeader();
    w.Open(path, mh.data(), 56);
    const auto vh = VideoHeader(r.code, 1, 25);
    auto bi = BitmapInfo(r.code, 720, 576);
    // Four zero bytes are added, and the stream is created with a length of 44 to match.
    bi.resize(44, 0);
    w.CreateVideoStream(vh.data(), 64, bi.data(), 44, nullptr, 0);
    std::vector<BYTE> frame(100, 1);
    w.WriteVideo(frame.data(), 100, avrix::kKeyFrameFlag);
    w.Close();
    MovieFile m;
    EXPECT_EQ(m.OpenFile(path), kMovieBadFormat);
    EXPECT_EQ(m.Reason(), r.reason);
  }
}

// An audio format the converter cannot play: with board video the picture
// plays and the movie says why its sound does not; alone in an AVI or in a
// WAVE file it refuses the file with the same words.
TEST_F(MovieFileTest, AnAudioFormatThatCannotPlayIsNamedWithItsFault) {
  struct Row {
    const char* what;
    int offset;     // of the field changed in the 18-byte format; -1 cuts the format to 12 bytes
    DWORD value;
    const char* problem;
  };
  // Each row changes one field and leaves the others as they were. A block size is therefore
  // judged against the unchanged 2 channels of 16 bits, which need 4 bytes.
  const Row rows[] = {
      {"1 bit", 14, 1, "1-bit PCM is not supported"},
      {"0 bits", 14, 0, "0-bit PCM is not supported"},
      {"16400 bits", 14, 16400, "16400-bit PCM is not supported"},
      {"0 channels", 2, 0, "0-channel PCM is not supported"},
      {"66 channels", 2, 66, "66-channel PCM is not supported"},
      {"65535 channels", 2, 65535, "65535-channel PCM is not supported"},
      {"block size 0", 12, 0, "a block size of 0 bytes does not fit 2-channel 16-bit PCM (4 bytes)"},
      {"block size 1", 12, 1, "a block size of 1 byte does not fit 2-channel 16-bit PCM (4 bytes)"},
      {"block size 8", 12, 8, "a block size of 8 bytes does not fit 2-channel 16-bit PCM (4 bytes)"},
      {"rate 0", 4, 0, "a sample rate of 0 Hz is not supported (only 1000 to 768000 Hz)"},
      {"rate 1", 4, 1, "a sample rate of 1 Hz is not supported (only 1000 to 768000 Hz)"},
      {"rate 4000000000", 4, 4000000000u, "a sample rate of 4000000000 Hz is not supported (only 1000 to 768000 Hz)"},
      {"MPEG audio", 0, 0x55, "audio format 0x0055 is not PCM"},
      {"a format of 12 bytes", -1, 0, "its audio format is too short to be read"},
  };
  auto put = [](std::vector<BYTE>& f, int at, DWORD v) {
    // The sample rate at 4 and the byte rate at 8 are 32 bits wide, the other fields 16. Writing
    // four bytes at a 16-bit field would spoil its neighbour.
    const int bytes = at == 4 || at == 8 ? 4 : 2;
    // Low byte first: 16400, or 0x4010, is stored as 0x10 and then 0x40.
    for (int i = 0; i < bytes; ++i) f[static_cast<std::size_t>(at + i)] = static_cast<BYTE>(v >> (8 * i));
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<BYTE> format = avrix::test::WaveFormat();
    if (r.offset < 0) format.resize(12);
    else put(format, r.offset, r.value);
    MovieFile m;
    // Bad sound does not fail the open as long as there is video that can be shown; the fault is
    // told by SoundProblem instead of Reason.
    ASSERT_EQ(m.OpenFile(WriteAvi("v.avi", MAKEFOURCC('v', 'n', 't', 'd'), {100, 100}, 2, format)), S_OK);
    EXPECT_EQ(m.Type(), kMovieJpeg) << "the picture plays";
    EXPECT_EQ(m.SoundProblem(), r.problem);
    EXPECT_EQ(m.AudioDuration(), 0.0);
    if (r.offset < 0) continue;  // a WAVE file's format is at least 16 bytes
    std::vector<BYTE> wave = WaveFile(2, 48000, 16, std::vector<BYTE>(600, 0));
    // The format starts at byte 20, after 12 bytes of form header and the 8-byte chunk header, and
    // is 16 bytes long. The offsets in the rows fit it unchanged, as the two layouts agree in
    // these bytes.
    std::vector<BYTE> fmt(wave.begin() + 20, wave.begin() + 36);
    put(fmt, r.offset, r.value);
    std::copy(fmt.begin(), fmt.end(), wave.begin() + 20);
    EXPECT_EQ(m.OpenFile(Write("a.wav", wave)), kMovieBadFormat);
    EXPECT_EQ(m.Reason(), r.problem);
    // The refusal has already given the fault as its reason, so it is not reported a second time
    // as a sound problem.
    EXPECT_EQ(m.SoundProblem(), "");
  }
  // A playable stream after one that is not: the movie has sound, nothing to say.
  MovieFile m;
  ASSERT_EQ(m.OpenFile(WriteAvi("ok.avi", MAKEFOURCC('v', 'n', 't', 'd'), {100}, 2)), S_OK);
  EXPECT_EQ(m.Type(), kMovieJpeg | kMovieAudio);
  EXPECT_EQ(m.SoundProblem(), "");
}

// The frame count is the index's; the header's rate must not stretch those
// frames past a day (it would have the play-out wait years for the clip).
TEST_F(MovieFileTest, AVideoRateThatStretchesTheFramesPastADayIsRefused) {
  // A frame lasts scale / rate seconds. Scale 3457 at rate 1 makes 25 frames last 86425 s, 25 s
  // over a day, while 3456 lands exactly on the limit and is accepted.
  const struct {
    DWORD scale, rate;
    HRESULT result;
    double frameRate;
    const char* reason;
  } rows[] = {
      {1, 25, S_OK, 25.0, ""},
      {2, 25, S_OK, 12.5, ""},
      {3456, 1, S_OK, 1 / 3456.0, ""},  // 25 frames in 86400 s: a day exactly
      {3457, 1, kMovieBadFormat, 0, "its video header's rate of 1/3457 frames a second would make its 25 frames last longer than a day"},
      {0, 25, kMovieBadFormat, 0, "its video stream has no frame rate"},
      {0x80000000u, 25, kMovieBadFormat, 0,
       "its video header's rate of 25/2147483648 frames a second would make its 25 frames last longer than a day"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.scale);
    MovieFile m;
    const std::vector<UINT> frames(25, 100);
    // The sound is present in each row and fit to play, so it is the video rate alone that refuses
    // the file.
    ASSERT_EQ(m.OpenFile(WriteAvi("r.avi", MAKEFOURCC('v', 'n', 't', 't'), frames, 25, avrix::test::WaveFormat(),
                                  r.scale, r.rate)),
              r.result);
    EXPECT_EQ(m.Reason(), r.reason);
    if (r.result != S_OK) {
      // A refused file offers no frames, even though its index held 25.
      EXPECT_EQ(m.FrameCount(), 0);
      continue;
    }
    EXPECT_EQ(m.FrameCount(), 25);
    // The rate is the header's rate divided by its scale, so 25 over 2 gives 12.5.
    EXPECT_DOUBLE_EQ(m.FrameRate(), r.frameRate);
  }
}

// Time times rate is rounded to the nearest frame, and an empty entry shows the last frame before
// it that has data.
TEST_F(MovieFileTest, FramesAreLookedUpByRoundedTimeAndRepeatedOverEmptyEntries) {
  MovieFile m;
  const std::string path = WriteAvi("v.avi", MAKEFOURCC('v', 'n', 't', 'd'), {100, 0, 0, 300, 0});
  ASSERT_EQ(m.OpenFile(path), S_OK);
  struct Case {
    double time;
    HRESULT hr;
    ULONG size;
  };
  // At 25 frames a second, -0.01 s is -0.25 and rounds to frame 0, while -0.03 s is -0.75 and
  // rounds to -1, outside the file. 0.18 s is 4.5 and rounds up to 5, one past the last frame. The
  // huge time and the NaN must be refused before they are turned into an integer.
  for (const Case& c : std::vector<Case>{{-0.01, S_OK, 100},
                                         {-0.03, E_INVALIDARG, 0},
                                         {0.04, S_OK, 100},   // frame 1 repeats frame 0
                                         {0.08, S_OK, 100},
                                         {0.12, S_OK, 300},
                                         {0.16, S_OK, 300},
                                         {0.16 + 0.02, E_INVALIDARG, 0},  // last frame plus half a frame
                                         {1e300, E_INVALIDARG, 0},
                                         {std::nan(""), E_INVALIDARG, 0}}) {
    ULONG size = 0, low = 0;
    LONG high = -1;
    EXPECT_EQ(m.GetVideoPosition(c.time, &size, &low, &high), c.hr) << c.time;
    if (c.hr == S_OK) {
      EXPECT_EQ(size, c.size) << c.time;
    }
  }
  std::vector<BYTE> frame;
  ASSERT_EQ(m.ReadFrame(0.12, &frame), S_OK);
  // The bytes show which frame was read: 4 is the fill of the fourth frame, counted with the empty
  // ones.
  EXPECT_EQ(frame, std::vector<BYTE>(300, 4));
  // 0.06 s falls halfway between frames 1 and 2. Both are empty, so either way of rounding ends at
  // frame 0.
  ASSERT_EQ(m.ReadFrame(0.06, &frame), S_OK);
  EXPECT_EQ(frame, std::vector<BYTE>(100, 1));
  EXPECT_EQ(m.ReadFrame(1.0, &frame), E_INVALIDARG);

  // A file cut after indexing: the frame read comes up short.
  AviIndex index;
  ASSERT_EQ(IndexAviFile(path, &index), S_OK);
  // Leaves 10 of the 300 bytes of frame 3. The open movie still has the index it built before, so
  // the lookup succeeds and only the read can notice.
  std::filesystem::resize_file(path, index.streams[0].chunks[3].position + 10);
  EXPECT_EQ(m.ReadFrame(0.12, &frame), kMovieShortRead);
  std::filesystem::remove(path);
  // The expected error means that a frame read opens the file by its name again, so the file has
  // to stay in place while the movie is in use.
  EXPECT_EQ(m.ReadFrame(0.12, &frame), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(MovieFileTest, UncompressedFramesBecomePictures) {
  MovieFile m;
  ASSERT_EQ(m.OpenFile(WriteAvi("u.avi", MAKEFOURCC('v', 'n', 't', 'u'), {10})), S_OK);
  // 414,720 bytes are one field: 288 lines of 720 pixels at 2 bytes each. A picture holds two of
  // them.
  const std::size_t field = 720 * 576;
  const std::vector<BYTE> f1(field, 1), f2(field, 2);
  // Builds a frame as four letters of mark followed by records, each made of a 32-bit tag, a
  // 32-bit length and the data.
  auto frame = [&](std::vector<std::pair<std::uint32_t, const std::vector<BYTE>*>> records) {
    Bytes b;
    b.Text("VNT1");
    for (auto& [tag, data] : records) b.U32(tag).U32(static_cast<std::uint32_t>(data->size())).Add(*data);
    return b.v;
  };
  std::vector<BYTE> picture;
  ASSERT_EQ(m.UncompressedFrameToPicture(frame({{0, &f1}, {0x80000000u, &f2}}), &picture), S_OK);
  ASSERT_EQ(picture.size(), 2 * field);
  // The fields are stored one after the other, not line by line: tag 0 fills the first half and
  // tag 0x80000000 the second.
  EXPECT_EQ(picture[0], 1);
  EXPECT_EQ(picture[field], 2);
  // A missing field repeats the other; other kinds are passed over.
  const std::vector<BYTE> alpha(50, 9);
  // The record with tag 10 is skipped by its length, and the second field then fills both halves.
  ASSERT_EQ(m.UncompressedFrameToPicture(frame({{10, &alpha}, {0x80000000u, &f2}}), &picture), S_OK);
  EXPECT_EQ(picture[0], 2);
  EXPECT_EQ(picture[field], 2);
  const std::vector<BYTE> short_field(field - 1, 1);
  auto cut = frame({{0, &f1}});
  // The record keeps its stated length, so the data now ends one byte before the length says.
  cut.resize(cut.size() - 1);
  // In turn: a field one byte too short, a frame with no field, a record running past the end, and
  // fewer bytes than the mark itself. Each must be refused rather than filled up.
  for (const auto& bad : {frame({{0, &short_field}}), frame({{10, &alpha}}), cut, std::vector<BYTE>{'V', 'N', 'T'}})
    EXPECT_EQ(m.UncompressedFrameToPicture(bad, &picture), kMovieBadFrame);
}

// ffmpeg's DV in AVI with PCM audio: the movie's indexes equal ffprobe's.
TEST_F(MovieFileTest, FfmpegDvMovieMatchesFfprobe) {
  const std::string path = File("dv.avi");
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                                  "sine=sample_rate=48000", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a",
                                  "pcm_s16le", "-ac", "2", "-t", "0.4", path}));
  MovieFile m;
  ASSERT_EQ(m.OpenFile(path), S_OK);
  EXPECT_EQ(m.Type(), kMovieDv | kMovieAudio);
  std::vector<Packet> video, audio;
  // The picture is file stream 0 here, and the rest of the packets are sound.
  for (const Packet& p : ProbePackets(path)) (p.stream == 0 ? video : audio).push_back(p);
  // The counts must agree first, since the loop looks up a frame for each packet.
  ASSERT_EQ(m.FrameCount(), static_cast<LONG>(video.size()));
  for (std::size_t i = 0; i < video.size(); ++i) {
    ULONG size = 0, low = 0;
    // Frame i is asked for by its own time, which rounds back to i.
    ASSERT_EQ(m.GetVideoPosition(i / 25.0, &size, &low, nullptr), S_OK);
    EXPECT_EQ(size, video[i].size);
    EXPECT_EQ(low, video[i].pos);
  }
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < audio.size(); ++i) {
    ULONG size = 0, low = 0;
    ASSERT_EQ(m.GetAudioChunkPosition(static_cast<LONG>(i), &size, &low, nullptr), S_OK);
    EXPECT_EQ(low, audio[i].pos);
    bytes += size;
  }
  // The chunks are compared by position, and their sizes through this sum at 4 bytes a sample.
  EXPECT_EQ(m.AudioSamples(), static_cast<std::int64_t>(bytes / 4));
}

// ffmpeg's WAVE files (with their "LIST" chunk before the data): the chunks
// cover exactly the bytes ffprobe reads, from the same first position.
TEST_F(MovieFileTest, FfmpegWaveFilesMatchFfprobe) {
  struct Case {
    const char* codec;
    const char* channels;
    const char* rate;
    WORD align;
  };
  for (const Case& c : std::vector<Case>{{"pcm_s16le", "2", "44100", 4}, {"pcm_u8", "1", "48000", 1}}) {
    const std::string path = File(std::string(c.codec) + ".wav");
    // 7.3 s are about 1.29 million bytes in the first case and 350,400 in the second, both more
    // than one chunk of 262144, so the cutting is really used.
    ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", std::string("sine=sample_rate=") + c.rate, "-t", "7.3", "-c:a",
                                    c.codec, "-ac", c.channels, path}));
    const auto packets = ProbePackets(path);
    ASSERT_FALSE(packets.empty());
    std::uint64_t bytes = 0;
    // ffprobe cuts the sound into packets of its own, which do not match the movie's chunks. Only
    // the total and the two ends can be compared.
    for (const Packet& p : packets) bytes += p.size;
    MovieFile m;
    ASSERT_EQ(m.OpenFile(path), S_OK) << c.codec;
    EXPECT_EQ(m.Type(), kMovieAudio);
    EXPECT_EQ(m.AudioSamples(), static_cast<std::int64_t>(bytes / c.align));
    ULONG size = 0, low = 0;
    ASSERT_EQ(m.GetAudioChunkPosition(0, &size, &low, nullptr), S_OK);
    EXPECT_EQ(low, packets.front().pos);
    std::uint64_t total = 0;
    LONG i = 0;
    // Ends at the empty entry after the last chunk. That last call also sets low to the end of the
    // data, which is checked below.
    for (; m.GetAudioChunkPosition(i, &size, &low, nullptr) == S_OK && size; ++i) total += size;
    EXPECT_EQ(total, bytes);
    EXPECT_EQ(low, packets.back().pos + packets.back().size);  // the end, after the last chunk
    EXPECT_GT(i, 1);
  }
}

// A WAVE file written where its writer could not seek back (ffmpeg to a
// pipe) has all-ones (or zero) sizes: its sound runs to the file's end, in
// whole frames. A size past the end otherwise means the file is cut short;
// missing chunks and an empty one are named.
TEST_F(MovieFileTest, WaveFilesWithoutSizesPlayToTheirEndAndOthersSayWhatIsWrong) {
  // The image is taken by value, so the tone can serve several rows. Byte 4 holds the form size
  // and byte 40 the data size.
  auto sized = [](std::vector<BYTE> file, std::uint32_t riff, std::uint32_t data) {
    auto put = [&](std::size_t at, std::uint32_t v) {
      for (int b = 0; b < 4; ++b) file[at + b] = static_cast<BYTE>(v >> (8 * b));
    };
    put(4, riff);
    put(40, data);  // a canonical file's "data" size
    return file;
  };
  // The odd byte brings a pad byte, so the file is 44 + 1001 + 1 = 1046 bytes long. Read to its
  // end it offers 1002 bytes, of which 1000 make whole frames.
  const std::vector<BYTE> tone = WaveFile(2, 48000, 16, std::vector<BYTE>(1001, 5));  // 250 frames and a byte
  Bytes fmt;
  fmt.U16(1).U16(2).U32(48000).U32(192000).U16(4).U16(16);
  Bytes no_data, no_fmt, cut_fmt, empty_at_512;
  no_data.Text("RIFF").U32(28).Text("WAVE").Chunk("fmt ", fmt.v);
  no_fmt.Text("RIFF").U32(12).Text("WAVE").Chunk("data", std::vector<BYTE>(4, 0));
  // The header announces 16 bytes of format and only 10 follow.
  cut_fmt.Text("RIFF").U32(40).Text("WAVE").Text("fmt ").U32(16).Add(std::vector<BYTE>(fmt.v.begin(), fmt.v.begin() + 10));
  // "data" at byte 512 and empty: nothing to play, which is said at load
  // rather than found out on air.
  empty_at_512.Text("RIFF").U32(504).Text("WAVE").Chunk("fmt ", fmt.v).Chunk("JUNK", std::vector<BYTE>(460, 0));
  empty_at_512.Chunk("data", {});
  // 12 bytes of form header, 24 of format, 468 of "JUNK" and the 8-byte data header make 512. The
  // empty data would thus start right on a sector boundary.
  ASSERT_EQ(empty_at_512.v.size(), 512u);
  struct Row {
    const char* what;
    std::vector<BYTE> file;
    HRESULT hr;
    std::int64_t samples;
    const char* reason;
  };
  // All ones or zero stand for an unknown size. A known data size is kept even if the form size is
  // unknown: 400 bytes give 100 frames, though more bytes follow. The size of 4000 is neither, so
  // the missing bytes count as cut off: 44 + 4000 is the 4044 in the reason.
  const Row rows[] = {
      {"ffmpeg to a pipe: all ones", sized(tone, 0xFFFFFFFF, 0xFFFFFFFF), S_OK, 250, ""},
      {"sizes left at zero", sized(tone, 0, 0), S_OK, 250, ""},
      {"only the data size unknown", sized(tone, 1037, 0xFFFFFFFF), S_OK, 250, ""},
      {"an unknown form size, a known data size", sized(tone, 0xFFFFFFFF, 400), S_OK, 100, ""},
      {"a data size past the end", sized(tone, 4036, 4000), kMovieBadFormat, 0,
       "it is cut short: the file ends at byte 1046, before the end of its sound at byte 4044"},
      {"no data chunk", no_data.v, kMovieBadFormat, 0, "it holds no sound (no \"data\" chunk)"},
      {"no format chunk", no_fmt.v, kMovieBadFormat, 0, "its WAVE headers have no format (\"fmt \" chunk)"},
      {"cut in its format", cut_fmt.v, kMovieBadFormat, 0, "it is cut short inside its WAVE headers"},
      {"empty data at byte 512", empty_at_512.v, kMovieBadFormat, 0, "it holds no sound: its \"data\" chunk is empty"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MovieFile m;
    EXPECT_EQ(m.OpenFile(Write("w.wav", r.file)), r.hr);
    EXPECT_EQ(m.Reason(), r.reason);
    EXPECT_EQ(m.AudioSamples(), r.samples);
    if (r.hr != S_OK) continue;
    std::uint64_t bytes = 0;
    ULONG size = 0, low = 0;
    LONG c = 0;
    for (; m.GetAudioChunkPosition(c, &size, &low, nullptr) == S_OK && size; ++c) bytes += size;
    // The chunks must leave out the bytes of a partial frame too, not just the sample count.
    EXPECT_EQ(bytes, static_cast<std::uint64_t>(r.samples) * 4) << "whole frames only";
    // The loop counter is the number of chunks, and at most 1000 bytes fit in one.
    EXPECT_LE(c, 1);
  }
}

// An AVI cut inside its "movi" list is named as cut short, with where it
// ends; one that ends after its frames (cut in or before its index, or
// written without one) plays them all from the list.
TEST_F(MovieFileTest, AnAviCutShortIsNamedAndOneWithoutItsIndexPlaysFromItsList) {
  const std::string made = File("made.avi");
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                                  "sine=sample_rate=48000", "-c:v", "mjpeg", "-vtag", "vntd", "-strict", "unofficial",
                                  "-c:a", "pcm_s16le", "-ac", "2", "-t", "0.8", made}));
  const std::vector<BYTE> whole = vantor::testing::ReadBytes(made);
  auto find = [&](const char* id) {
    return static_cast<std::size_t>(std::search(whole.begin(), whole.end(), id, id + 4) - whole.begin());
  };
  // The search finds the list's type, which stands 8 bytes after the start of its header; the
  // list's size is read from the header below.
  const std::size_t movi = find("movi") - 8, idx1 = find("idx1");
  ASSERT_LT(idx1, whole.size());
  const std::uint32_t moviSize = whole[movi + 4] | whole[movi + 5] << 8 | whole[movi + 6] << 16 | whole[movi + 7] << 24;
  // The size counts from the byte after itself, so this sum is the end of the list. The cuts below
  // rely on the index starting right there.
  ASSERT_EQ(movi + 8 + moviSize, idx1) << "the index follows the list";
  MovieFile reference;
  ASSERT_EQ(reference.OpenFile(made), S_OK);
  // 0.8 s at 25 frames a second.
  ASSERT_EQ(reference.FrameCount(), 20);

  // Cuts off the index and then corrects the form size, so that the file is complete in itself.
  // The row cut at the same byte keeps the old form size, which still promises the index.
  std::vector<BYTE> unindexed(whole.begin(), whole.begin() + static_cast<long>(idx1));
  const std::uint32_t riff = static_cast<std::uint32_t>(unindexed.size() - 8);
  for (int b = 0; b < 4; ++b) unindexed[4 + b] = static_cast<BYTE>(riff >> (8 * b));
  auto first = [&](std::size_t n) { return std::vector<BYTE>(whole.begin(), whole.begin() + static_cast<long>(n)); };
  const std::size_t half = whole.size() / 2;
  struct Row {
    const char* what;
    std::vector<BYTE> file;
    std::string reason;  // empty: it plays as the whole file does
  };
  // What matters is whether the list is whole. One byte less and the file is refused; a cut at the
  // index, or 100 bytes into its entries, loses no frame and must play like the original.
  const Row rows[] = {
      {"cut at a half", first(half),
       "it is cut short: the file ends at byte " + std::to_string(half) + ", before the end of its \"movi\" list at byte " +
           std::to_string(idx1)},
      {"cut a byte before its index", first(idx1 - 1),
       "it is cut short: the file ends at byte " + std::to_string(idx1 - 1) +
           ", before the end of its \"movi\" list at byte " + std::to_string(idx1)},
      {"cut inside its headers", first(200), "it is cut short inside its AVI headers"},
      {"cut where its index begins", first(idx1), ""},
      {"cut inside its index", first(idx1 + 8 + 100), ""},
      {"written without an index", unindexed, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MovieFile m;
    const HRESULT hr = m.OpenFile(Write("cut.avi", r.file));
    EXPECT_EQ(m.Reason(), r.reason);
    if (!r.reason.empty()) {
      // The result is only checked for failure here; the reason tells the cases apart.
      EXPECT_TRUE(FAILED(hr));
      EXPECT_EQ(m.Type(), 0);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(m.Type(), kMovieJpeg | kMovieAudio);
    ASSERT_EQ(m.FrameCount(), reference.FrameCount());
    EXPECT_EQ(m.AudioSamples(), reference.AudioSamples());
    for (LONG f = 0; f < m.FrameCount(); ++f) {
      ULONG a = 0, b = 0, low_a = 0, low_b = 0;
      // Each frame must lie at the same place and have the same size as in the complete file,
      // since the cuts leave the bytes before them unmoved.
      ASSERT_EQ(m.GetVideoPosition(f / 25.0, &a, &low_a, nullptr), S_OK);
      ASSERT_EQ(reference.GetVideoPosition(f / 25.0, &b, &low_b, nullptr), S_OK);
      EXPECT_EQ(a, b);
      EXPECT_EQ(low_a, low_b);
    }
  }
}

// A sound-only AVI whose sound cannot play is refused with the words a WAVE
// file of the same sound gets, not as a file with "neither board video nor
// PCM audio".
TEST_F(MovieFileTest, ASoundOnlyAviIsRefusedForItsSoundAsAWaveFileIs) {
  struct Row {
    std::vector<std::string> codec;
    const char* reason;
  };
  const Row rows[] = {
      {{"-c:a", "pcm_s24le"}, "24-bit PCM is not supported"},
      {{"-c:a", "pcm_f32le"}, "32-bit floating-point audio is not supported (only 8 or 16-bit PCM)"},
      {{"-c:a", "pcm_s16le", "-ac", "6"}, "6-channel PCM is not supported"},
      {{"-c:a", "pcm_mulaw"}, "audio format 0x0007 is not PCM"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    // The same sound goes into both containers and has to give the same reason, so the words may
    // not depend on the file type.
    for (const char* name : {"s.avi", "s.wav"}) {
      std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "0.2"};
      args.insert(args.end(), r.codec.begin(), r.codec.end());
      // The output path comes last, after the options that apply to it.
      args.push_back(File(name));
      ASSERT_NO_FATAL_FAILURE(Ffmpeg(args));
      MovieFile m;
      EXPECT_EQ(m.OpenFile(File(name)), kMovieBadFormat) << name;
      EXPECT_EQ(m.Reason(), r.reason) << name;
    }
  }
}

TEST_F(MovieFileTest, FuzzedWaveFilesOpenSafely) {
  // The "LIST" chunk has three bytes and so a pad byte, which gives the damage a rounding step to
  // upset before the data at byte 56.
  const auto original = WaveFile(2, 44100, 16, std::vector<BYTE>(4000, 3), Bytes().Chunk("LIST", {1, 2, 3}).v);
  Lcg rng{11};
  for (int i = 0; i < 500; ++i) {
    const auto data = Mutate(original, rng);
    MovieFile m;
    // A refusal ends the round; only files that still open must keep their chunks inside the
    // damaged image.
    if (m.OpenFile(Write("f.wav", data)) != S_OK) continue;
    ULONG size = 0, low = 0;
    // Stops at the empty entry that follows the last chunk, or at the first error.
    for (LONG c = 0; m.GetAudioChunkPosition(c, &size, &low, nullptr) == S_OK && size; ++c)
      ASSERT_LE(std::uint64_t{low} + size, data.size());
  }
}

}  // namespace
}  // namespace vps::test
