// The movie class as a client uses it: VntPlayServer.so registered in the
// test's root, the movie made with CoCreateInstance, frames copied into the
// picture classes.
#include <gtest/gtest.h>

#include <cmath>

#include "VntPlayServer/media/play_problem.h"
#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/pictures/tests/play_server_client.h"
#include "avi_test_util.h"
#include "aviwriter/avi_writer.h"
#include "media_test_util.h"
#include "platform/com/errorinfo.h"

namespace vps::test {
namespace {

using vnt::pictures::test::Bstr;
using vnt::pictures::test::Ref;
using vnt::pictures::test::Text;

// Frame headers, test pictures and read-back buffers share this size. At two bytes a pixel a
// picture is 2 * 64 * 32 = 4096 bytes, and each of its two fields takes 2048.
constexpr LONG kW = 64, kH = 32;

// Builds the input files and pictures for the tests below. WriteAvi and JpegFrame make what a
// movie is opened on, and PictureOf reads back what the movie copied out, so a test can compare
// whole pictures byte by byte.
class MovieClassTest : public vnt::pictures::test::PlayServerTest {
 protected:
  // An AVI of our writer with the given frames and, optionally, PCM audio.
  std::string WriteAvi(const std::string& name, FOURCC compression, const std::vector<std::vector<BYTE>>& frames,
                       bool audio, const std::vector<BYTE>& format = avrix::test::WaveFormat()) {
    const std::string path = File(name);
    avrix::CAviWriter w;
    const auto mh = avrix::test::MainHeader(kW, kH);
    w.Open(path, mh.data(), 56);
    const auto vh = avrix::test::VideoHeader(compression);
    const auto bi = avrix::test::BitmapInfo(compression, kW, kH);
    // Both streams are created before the first frame is written. The sizes passed here, 64 and 40
    // bytes for video and 56 for audio, must match the headers the helpers return.
    w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
    if (audio) {
      const auto ah = avrix::test::AudioHeader();
      w.CreateAudioStream(ah.data(), 56, format.data(), static_cast<UINT>(format.size()));
    }
    // An empty vector still makes an entry, of zero length. The JPEG test relies on that to get a
    // second frame without data of its own.
    for (const auto& f : frames) w.WriteVideo(f.data(), static_cast<UINT>(f.size()), avrix::kKeyFrameFlag);
    if (audio) {
      std::vector<BYTE> pcm(1920, 0);
      w.WriteAudio(pcm.data(), 1920);
    }
    // Closed before the path is handed back, so the movie opens a finished file.
    w.Close();
    return path;
  }

  // A board JPEG frame of a test picture, made by the JPEG image class.
  std::vector<BYTE> JpegFrame(std::vector<BYTE>* picture) {
    *picture = vnt::pictures::test::PatternPlanes(kW, kH, true, false);
    Ref<IVntPlayYCrCbImageData> image;
    Ref<IVntPlayJPEGImage> jpeg;
    Ref<IVntPlayJPEGImageData> data;
    EXPECT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImageData, image), S_OK);
    EXPECT_EQ(image->SetImageData(VntPlayYCrCb, kW, kH, picture->data(), static_cast<LONG>(picture->size())), S_OK);
    EXPECT_EQ(Make(CLSID_VntPlayJPEGImage, IID_IVntPlayJPEGImage, jpeg), S_OK);
    EXPECT_EQ(jpeg->CompressFromImage(image.get(), 80), S_OK);
    EXPECT_EQ(jpeg->QueryInterface(IID_IVntPlayJPEGImageData, data.outVoid()), S_OK);
    // The size is asked for first, with the other outputs null, because the compressed length is
    // known only after compression and the buffer must hold it exactly.
    LONG size = 0;
    EXPECT_EQ(jpeg->GetImageInfo(nullptr, nullptr, nullptr, &size), S_OK);
    std::vector<BYTE> frame(static_cast<std::size_t>(size));
    EXPECT_EQ(data->GetCompressedData(frame.data(), size), S_OK);
    return frame;
  }

  std::vector<BYTE> PictureOf(IVntPlayYCrCbImageData* image) {
    // Holds the whole picture, field 1 in the first 2048 bytes and field 2 in the rest, as the
    // uncompressed test below expects.
    std::vector<BYTE> out(2 * kW * kH);
    EXPECT_EQ(image->GetImageData(out.data(), static_cast<LONG>(out.size())), S_OK);
    return out;
  }
};

// Covers a movie with sound only: the picture values fall back to fixed answers, while duration,
// chunks and format come from the wave data. The same object is then opened on a missing file to
// show what state remains.
TEST_F(MovieClassTest, WaveMovieDescribesItselfAndItsChunks) {
  const std::string path = File("a.wav");
  ASSERT_TRUE(vantor::testing::WriteBytes(path, WaveFile(2, 44100, 16, std::vector<BYTE>(1000000, 0))));
  Ref<IVntPlayMovie> movie;
  ASSERT_EQ(Make(CLSID_VntPlayMovie, IID_IVntPlayMovie, movie), S_OK);
  ASSERT_EQ(movie->OpenFile(Bstr(path)), S_OK);
  BSTR name = nullptr;
  VntPlayDataType type{};
  // The outputs start at -1, which is none of the expected answers, so a value the call failed to
  // write shows up.
  LONG w = -1, h = -1;
  double video = -1, rate = -1, audio = -1, audio_rate = -1;
  ASSERT_EQ(movie->GetMovieInfo(&name, &type, &w, &h, &video, &rate, &audio, &audio_rate), S_OK);
  // Text frees the string it converts, so name is not to be read again until a later GetMovieInfo
  // fills it.
  EXPECT_EQ(Text(name), path);
  EXPECT_EQ(static_cast<int>(type), VntPlayAudio);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(video, 0.0);
  // Without video the frame rate is still reported as 25 rather than 0.
  EXPECT_EQ(rate, 25.0);
  // A stereo 16-bit sample takes 4 bytes, so 1000000 bytes are 250000 samples, about 5.67 seconds
  // at 44100 a second.
  EXPECT_DOUBLE_EQ(audio, 250000.0 / 44100);
  EXPECT_EQ(audio_rate, 44100.0);
  // Every output is optional: a caller may pass null for whatever it doesn't need.
  EXPECT_EQ(movie->GetMovieInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  Ref<IVntPlayMovieData> data;
  ASSERT_EQ(movie->QueryInterface(IID_IVntPlayMovieData, data.outVoid()), S_OK);
  ULONG size = 0, low = 0;
  LONG high = -1;
  ASSERT_EQ(data->GetAudioChunkPosition(3, &size, &low, &high), S_OK);
  // Chunk 3 is the short last one. The figure works out as a file of 44 header bytes and 1000000
  // data bytes cut every 262144 bytes: 1000044 - 3 * 262144 = 213612.
  EXPECT_EQ(size, 213612u);
  LONG format = 0;
  EXPECT_EQ(data->GetAudioFormatSize(&format), S_OK);
  EXPECT_EQ(format, 18);
  // Frame queries are refused outright when the movie has no video, even at time 0.
  EXPECT_EQ(movie->GetFrameInfo(0.0, &size, &low), E_ACCESSDENIED);
  Ref<ISupportErrorInfo> support;
  ASSERT_EQ(movie->QueryInterface(IID_ISupportErrorInfo, support.outVoid()), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVntPlayMovie), S_OK);
  // A failed open keeps the name and leaves no type.
  ASSERT_EQ(movie->OpenFile(Bstr(File("none.avi"))), HRESULT_FROM_WIN32(ERROR_OPEN_FAILED));
  ASSERT_EQ(movie->GetMovieInfo(&name, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(name), File("none.avi"));
  EXPECT_EQ(static_cast<int>(type), 0);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"VntPlayServer.VntPlayMovie.1", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_VntPlayMovie));
}

TEST_F(MovieClassTest, JpegFramesAreCopiedAndDecompressedAlsoWithAudio) {
  std::vector<BYTE> picture;
  const auto frame = JpegFrame(&picture);
  Ref<IVntPlayMovie> movie;
  ASSERT_EQ(Make(CLSID_VntPlayMovie, IID_IVntPlayMovie, movie), S_OK);
  // Two entries, the second empty, with sound beside them. The tag is in upper case here and in
  // lower case in the sound tests further down; the movie opens both.
  ASSERT_EQ(movie->OpenFile(Bstr(WriteAvi("j.avi", MAKEFOURCC('V', 'N', 'T', 'D'), {frame, {}}, true))), S_OK);
  VntPlayDataType type{};
  ASSERT_EQ(movie->GetMovieInfo(nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  // The type is a set of flags, so picture and sound kinds are combined with OR.
  EXPECT_EQ(static_cast<int>(type), VntPlayJPEG | VntPlayAudio);

  Ref<IVntPlayJPEGImage> jpeg;
  ASSERT_EQ(Make(CLSID_VntPlayJPEGImage, IID_IVntPlayJPEGImage, jpeg), S_OK);
  ASSERT_EQ(movie->CopyToJPEGImage(jpeg.get(), 0.04), S_OK);  // the empty entry repeats frame 0
  Ref<IVntPlayJPEGImageData> jdata;
  ASSERT_EQ(jpeg->QueryInterface(IID_IVntPlayJPEGImageData, jdata.outVoid()), S_OK);
  std::vector<BYTE> copied(frame.size());
  ASSERT_EQ(jdata->GetCompressedData(copied.data(), static_cast<LONG>(copied.size())), S_OK);
  // Byte equality shows that the compressed frame is passed on as stored, not decoded and
  // compressed again.
  EXPECT_EQ(copied, frame);

  // Decompressed into a YCrCb image: what the JPEG image itself decompresses to.
  Ref<IVntPlayYCrCbImageData> direct, through_movie;
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImageData, direct), S_OK);
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImageData, through_movie), S_OK);
  // JPEG loses detail, so the source picture is no fair reference. The image already holds frame
  // 0's bytes, and its own decompression gives the exact result the movie must match.
  ASSERT_EQ(jpeg->DecompressToImage(direct.get()), S_OK);
  ASSERT_EQ(movie->CopyToYCrCbImage(through_movie.get(), 0.0), S_OK);
  EXPECT_EQ(PictureOf(through_movie.get()), PictureOf(direct.get()));

  EXPECT_EQ(movie->CopyToJPEGImage(nullptr, 0.0), E_POINTER);
  // A null image and an image of the wrong class are told apart: E_POINTER for the first,
  // E_INVALIDARG for the second.
  EXPECT_EQ(movie->CopyToJPEGImage(direct.get(), 0.0), E_INVALIDARG);
  EXPECT_EQ(movie->CopyToYCrCbImage(jpeg.get(), 0.0), E_INVALIDARG);
  // The image is right but the time is not: two frames of 0.04 seconds end at 0.08, so 0.1 lies
  // past the movie.
  EXPECT_EQ(movie->CopyToJPEGImage(jpeg.get(), 0.1), E_INVALIDARG);
}

TEST_F(MovieClassTest, UncompressedFramesWithAudioAreCopied) {
  const std::size_t field = kW * kH;
  std::vector<BYTE> f1(field), f2(field);
  // Field 1 counts up and field 2 counts down, so they differ at every index (0 against 255, 1
  // against 254) and swapped or repeated fields can't pass.
  for (std::size_t i = 0; i < field; ++i) f1[i] = static_cast<BYTE>(i), f2[i] = static_cast<BYTE>(255 - i);
  Bytes frame;
  // The frame is a four-byte tag, then for each field a word, its byte count of 2048 and its data.
  // The word is 0 before field 1 and 0x80000000 before field 2.
  frame.Text("VNT1").U32(0).U32(static_cast<std::uint32_t>(field)).Add(f1).U32(0x80000000u).U32(
      static_cast<std::uint32_t>(field)).Add(f2);
  Ref<IVntPlayMovie> movie;
  ASSERT_EQ(Make(CLSID_VntPlayMovie, IID_IVntPlayMovie, movie), S_OK);
  ASSERT_EQ(movie->OpenFile(Bstr(WriteAvi("u.avi", MAKEFOURCC('v', 'n', 't', 'u'), {frame.v}, true))), S_OK);
  Ref<IVntPlayYCrCbImageData> image;
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImageData, image), S_OK);
  ASSERT_EQ(movie->CopyToYCrCbImage(image.get(), 0.0), S_OK);
  std::vector<BYTE> expected = f1;
  expected.insert(expected.end(), f2.begin(), f2.end());
  EXPECT_EQ(PictureOf(image.get()), expected);
  Ref<IVntPlayJPEGImage> jpeg;
  ASSERT_EQ(Make(CLSID_VntPlayJPEGImage, IID_IVntPlayJPEGImage, jpeg), S_OK);
  // The image class is correct, but the movie holds no JPEG data to copy. That gives E_UNEXPECTED,
  // not the E_INVALIDARG of a wrong image.
  EXPECT_EQ(movie->CopyToJPEGImage(jpeg.get(), 0.0), E_UNEXPECTED);

  // A bad frame in the file.
  ASSERT_EQ(movie->OpenFile(Bstr(WriteAvi("b.avi", MAKEFOURCC('v', 'n', 't', 'u'), {{'V', 'N', 'T', '1'}}, false))), S_OK);
  // Opening accepts a frame that is only the four-byte tag; the fault appears when the frame is
  // copied.
  EXPECT_EQ(movie->CopyToYCrCbImage(image.get(), 0.0), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
}

// A refused file leaves error info that says why, for the operator's notice.
TEST_F(MovieClassTest, RefusalsSayWhyInTheirErrorInfo) {
  // GetErrorInfo hands over the thread's error object and clears it, so each call sees only what
  // was left since the last one. An empty string means there was none. The reference obtained
  // belongs to the caller and has to be released.
  auto why = [] {
    IErrorInfo* info = nullptr;
    std::string text;
    if (GetErrorInfo(0, &info) == S_OK && info) {
      BSTR d = nullptr;
      if (info->GetDescription(&d) == S_OK) text = Text(d);
      info->Release();
    }
    return text;
  };
  const HRESULT bad = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
  Ref<IVntPlayMovie> movie;
  ASSERT_EQ(Make(CLSID_VntPlayMovie, IID_IVntPlayMovie, movie), S_OK);
  // Video in no board format is refused even with playable sound beside it.
  EXPECT_EQ(movie->OpenFile(Bstr(WriteAvi("m.avi", MAKEFOURCC('M', 'J', 'P', 'G'), {{1, 2, 3}}, true))), bad);
  EXPECT_EQ(why(), "video \"MJPG\" is not a board format");
  EXPECT_EQ(movie->OpenFile(Bstr(File("none.avi"))), HRESULT_FROM_WIN32(ERROR_OPEN_FAILED));
  EXPECT_EQ(why(), "file not found");
  ASSERT_TRUE(vantor::testing::WriteBytes(File("s24.wav"), WaveFile(2, 48000, 24, std::vector<BYTE>(600, 0))));
  EXPECT_EQ(movie->OpenFile(Bstr(File("s24.wav"))), bad);
  EXPECT_EQ(why(), "24-bit PCM is not supported");
  // A proper RIFF start is not enough: the form type after the size must also be a known one, and
  // CDXA is not.
  ASSERT_TRUE(vantor::testing::WriteBytes(File("x.avi"), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'C', 'D', 'X', 'A'}));
  EXPECT_EQ(movie->OpenFile(Bstr(File("x.avi"))), bad);
  EXPECT_EQ(why(), "not an AVI or WAVE file");
  // A good file leaves none.
  ASSERT_TRUE(vantor::testing::WriteBytes(File("ok.wav"), WaveFile(2, 48000, 16, std::vector<BYTE>(600, 0))));
  EXPECT_EQ(movie->OpenFile(Bstr(File("ok.wav"))), S_OK);
  // The previous why() already took the last refusal's error, so any text here would have to come
  // from this successful open.
  EXPECT_EQ(why(), "");
}

// A movie whose picture plays without its sound says so through
// IVntPlayProblem: the file and why; with nothing to say, S_FALSE.
TEST_F(MovieClassTest, ASoundThatCannotPlayIsToldBesideThePicture) {
  Ref<IVntPlayMovie> movie;
  ASSERT_EQ(Make(CLSID_VntPlayMovie, IID_IVntPlayMovie, movie), S_OK);
  Ref<IVntPlayProblem> problem;
  // The interface is fetched once and kept across both opens, so its answer must follow the file
  // currently open.
  ASSERT_EQ(movie->QueryInterface(IID_IVntPlayProblem, problem.outVoid()), S_OK);
  auto format = avrix::test::WaveFormat();
  // Byte 14 is the low byte of wBitsPerSample in a WAVEFORMATEX.
  format[14] = 1;  // 1 bit a sample
  const std::string path = WriteAvi("one-bit.avi", MAKEFOURCC('v', 'n', 't', 'd'), {{1, 2, 3}}, true, format);
  ASSERT_EQ(movie->OpenFile(Bstr(path)), S_OK);
  BSTR file = nullptr, why = nullptr;
  ASSERT_EQ(problem->GetProblem(&file, &why), S_OK);
  EXPECT_EQ(Text(file), path);
  EXPECT_EQ(Text(why), "1-bit PCM is not supported");  // Text frees them
  // Asking again still gives S_OK, so reading the problem does not clear it, and null outputs let
  // a client ask merely whether there is one.
  EXPECT_EQ(problem->GetProblem(nullptr, nullptr), S_OK);

  ASSERT_EQ(movie->OpenFile(Bstr(WriteAvi("ok.avi", MAKEFOURCC('v', 'n', 't', 'd'), {{1, 2, 3}}, true))), S_OK);
  // Non-null junk goes in to prove that S_FALSE also sets both outputs to null, so a client never
  // frees a stale pointer.
  file = why = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(problem->GetProblem(&file, &why), S_FALSE);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(why, nullptr);
}

#if VPS_HAVE_DV_DECODER
// ffmpeg's DV of every kind, all tagged "dvsd", with PCM audio (type 65537 |
// 4096): each frame copied into a YCrCb image equals ffmpeg's own decode of
// it, field by field; the kind and the system come from the frames' headers.
TEST_F(MovieClassTest, DvFramesOfEveryKindEqualFfmpegsDecode) {
  struct Kind {
    const char* name;
    const char* pixelFormat;
    int lines;
    const char* rate;
    double chromaDb;  // chroma reaches 4:2:2 differently in the two decoders
  };
  // The last figure is the lowest chroma PSNR accepted. It is strictest for yuv422p, where the
  // stored chroma is already 4:2:2 and needs no upsampling.
  const Kind kinds[] = {{"DV25 625", "yuv420p", 576, "25", 30.0},
                        {"DVCPRO 625", "yuv411p", 576, "25", 26.0},
                        {"DVCPRO50 625", "yuv422p", 576, "25", 40.0},
                        {"DV25 525", "yuv411p", 480, "30000/1001", 26.0},
                        {"DVCPRO50 525", "yuv422p", 480, "30000/1001", 40.0}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string avi = File("dv.avi"), raw = File("dv.uyvy");
    const std::string source = std::string("testsrc2=size=720x") + std::to_string(k.lines) + ":rate=" + k.rate;
    ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", source, "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t",
                                    "0.2", "-c:v", "dvvideo", "-pix_fmt", k.pixelFormat, "-c:a", "pcm_s16le", "-ac",
                                    "2", avi}));
    // At 30000/1001 frames a second, 0.2 seconds comes to 5.99 frames, not 5, so the explicit
    // limit gives both systems the same count.
    ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-i", avi, "-frames:v", "5", "-f", "rawvideo", "-pix_fmt", "uyvy422", raw}));
    const auto decoded = vantor::testing::ReadBytes(raw);
    const std::size_t lines = static_cast<std::size_t>(k.lines), kLine = 720 * 2, kFrame = kLine * lines;
    // Guards the indexing below, which reads up to the end of frame 4. With 576 lines a frame is
    // 1440 * 576 = 829440 bytes.
    ASSERT_EQ(decoded.size(), 5 * kFrame);
    Ref<IVntPlayMovie> movie;
    ASSERT_EQ(Make(CLSID_VntPlayMovie, IID_IVntPlayMovie, movie), S_OK);
    ASSERT_EQ(movie->OpenFile(Bstr(avi)), S_OK);
    VntPlayDataType type{};
    LONG w = 0, h = 0;
    ASSERT_EQ(movie->GetMovieInfo(nullptr, &type, &w, &h, nullptr, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(static_cast<int>(type), VntPlayDVMovie | VntPlayAudio);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, k.lines);
    Ref<IVntPlayYCrCbImageData> image;
    ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImageData, image), S_OK);
    // The first and the last of the five decoded frames, so a wrong step from time to frame shows
    // as well.
    for (int f : {0, 4}) {
      ASSERT_EQ(movie->CopyToYCrCbImage(image.get(), f / (k.lines == 480 ? 29.97 : 25.0)), S_OK);
      std::vector<BYTE> ours(kFrame);
      ASSERT_EQ(image->GetImageData(ours.data(), static_cast<LONG>(ours.size())), S_OK);
      double luma_err = 0, chroma_err = 0;
      int worst_luma = 0;
      for (std::size_t line = 0; line < lines; ++line) {
        // Field 1 (the even lines) fills the first half.
        const BYTE* a = ours.data() + ((line & 1) * (lines / 2) + line / 2) * kLine;
        const BYTE* b = decoded.data() + f * kFrame + line * kLine;
        for (std::size_t i = 0; i < kLine; ++i) {
          const int d = a[i] - b[i];
          // In UYVY order the odd bytes are luma and the even ones chroma.
          if (i & 1) {
            luma_err += d * d;
            worst_luma = std::max(worst_luma, std::abs(d));
          } else {
            chroma_err += d * d;
          }
        }
      }
      // Half of the 1440 bytes in a line are luma and half chroma, so one count serves both
      // averages.
      const double n = 720.0 * static_cast<double>(lines);
      // PSNR in decibels: 45 allows a mean squared error of about 2. The tiny addend keeps the
      // division defined when the pictures are identical.
      EXPECT_GT(10 * std::log10(255.0 * 255 / (luma_err / n + 1e-9)), 45.0) << "frame " << f;
      // An average can hide a few badly wrong pixels, so the largest single luma difference is
      // bounded too.
      EXPECT_LE(worst_luma, 6) << "frame " << f;
      EXPECT_GT(10 * std::log10(255.0 * 255 / (chroma_err / n + 1e-9)), k.chromaDb) << "frame " << f;
    }
  }
}
#endif

}  // namespace
}  // namespace vps::test
