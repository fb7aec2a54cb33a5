// Interoperation with ffmpeg: ffmpeg decodes what we write (frame count, size,
// 4:2:2, field order, the same samples as our decoder, a PSNR floor per
// quality), and our decoder agrees with ffmpeg's decode of ffmpeg-made 4:2:2
// intra streams within 2 levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/MPEG2/engine/stream_reader.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace kvif {
namespace {

// The ffprobe checks and the encoder command below spell these out again as 352, 288 and 3, so a
// change here has to be made there too.
constexpr int kW = 352, kH = 288, kFrames = 3;

class KvifInteropTest : public vantor::testing::TempRootTest {
 protected:
  KvifInteropTest() : TempRootTest("kvif_interop") {}
  void SetUp() override {
    // The temporary directory comes first; if the base fails to set it up, the test ends here.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    // A machine without ffmpeg skips these tests instead of failing them.
    if (vantor::testing::RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0)
      GTEST_SKIP() << "ffmpeg is not installed";
  }
};

using test::Format;
using vantor::testing::ReadBytes;
using vantor::testing::WriteBytes;

// What ffmpeg or ffprobe printed, errors included.
std::string Tool(const std::string& tool, const std::vector<std::string>& args) {
  // The exit code is not passed on. Callers notice a failed tool by a missing or short output
  // file, which is why they check sizes before comparing samples.
  return vantor::testing::RunProgram("/usr/bin/" + tool, args).output;
}

// Options given as one line, split at spaces.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  // Runs of spaces give no empty words, but an argument that contains a space cannot be expressed
  // this way.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// ffmpeg's decode of an MPEG-2 elementary stream to raw UYVY frames.
void DecodeWithFfmpeg(const std::string& es, const std::string& uyvy) {
  // The raw output has no headers, so its size is the number of frames times 352 * 288 * 2 =
  // 202752 bytes. The -y option lets each round overwrite the file of the one before.
  Tool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", es, "-f", "rawvideo", "-pix_fmt", "uyvy422", uyvy});
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
  // The mean is folded into the formula: 255 squared times n over the summed error. Identical data
  // would divide by zero and answers 99.
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

// Both buffers need at least n bytes. The difference is taken as int, so it may go negative before
// the absolute value.
int MaxDiff(const std::uint8_t* a, const std::uint8_t* b, size_t n) {
  int m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

// ffmpeg's test picture as raw frames in an ffmpeg pixel format.
std::vector<std::uint8_t> Source(const std::string& dir, const std::string& pixfmt) {
  // The pixel format is part of the name, so sources in different formats do not overwrite each
  // other. The file holds all kFrames frames back to back.
  const std::string file = dir + "/src_" + pixfmt + ".raw";
  Tool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=25", "-frames:v",
                  std::to_string(kFrames), "-pix_fmt", pixfmt, "-f", "rawvideo", file});
  return ReadBytes(file);
}

// Our decode of one picture into UYVY.
std::vector<std::uint8_t> OurDecode(const std::uint8_t* data, size_t size, int threads, long* result, int cpuClass = -1) {
  // A new decoder for every picture, so each one has to decode without anything kept from an
  // earlier frame.
  CFrameDecompressor d;
  BITMAPINFOHEADER in = Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, kW, kH), out = Format(kFourCC_UYVY, 16, kW, kH);
  in.biSizeImage = static_cast<DWORD>(size);
  EXPECT_TRUE(d.Begin(&out, &in, {cpuClass, threads}));
  // Returned even when decoding fails, so callers have to look at the result before they use the
  // samples.
  std::vector<std::uint8_t> frame(static_cast<size_t>(kW) * kH * 2);
  *result = d.DecompressFrame(&in, data, &out, frame.data());
  return frame;
}

struct InputLayout {
  const char* ffmpegFormat;  // what ffmpeg makes the source frames as
  DWORD compression;
  // Has to agree with the bytes per pixel of ffmpegFormat, since it sets where one source frame
  // ends and the next begins.
  int bits;
  bool flip;  // BGR bitmaps are bottom-up
};

TEST_F(KvifInteropTest, FfmpegDecodesWhatWeWriteForEveryInputLayoutAndThreadLayout) {
  const InputLayout layouts[] = {{"uyvy422", kFourCC_UYVY, 16, false}, {"yuyv422", kFourCC_YUY2, 16, false},
                                 {"yvyu422", kFourCC_YVYU, 16, false}, {"bgr24", BI_RGB, 24, true},
                                 {"bgra", BI_RGB, 32, true}};
  for (const auto& l : layouts)
    for (int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << l.ffmpegFormat << " threads " << threads);
      auto src = Source(Dir(), l.ffmpegFormat);
      const size_t frameBytes = static_cast<size_t>(kW) * kH * l.bits / 8;
      // For UYVY this is 202752 * 3 = 608256 bytes. A failed ffmpeg run stops here, before the
      // frames are cut out of src.
      ASSERT_EQ(src.size(), frameBytes * kFrames);
      // One compressor codes all three frames in turn, unlike the decoder, which is new for each.
      CFrameCompressor c;
      BITMAPINFOHEADER in = Format(l.compression, l.bits, kW, kH), out = Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, kW, kH);
      ASSERT_TRUE(c.Begin(&out, &in, {-1, threads}));
      std::vector<std::uint8_t> stream, ours;
      std::vector<std::uint8_t> buf(static_cast<size_t>(kW) * kH * 3);
      for (int f = 0; f < kFrames; ++f) {
        std::vector<std::uint8_t> frame(src.begin() + static_cast<long>(f * frameBytes),
                                        src.begin() + static_cast<long>((f + 1) * frameBytes));
        // Row r changes places with row kH - 1 - r over half the height, so each pair is swapped
        // once. In bgr24 a row is 304128 / 288 = 1056 bytes.
        if (l.flip)  // ffmpeg's rows are top-down
          for (int r = 0; r < kH / 2; ++r)
            std::swap_ranges(frame.begin() + static_cast<long>(r * frameBytes / kH),
                             frame.begin() + static_cast<long>((r + 1) * frameBytes / kH),
                             frame.begin() + static_cast<long>((kH - 1 - r) * frameBytes / kH));
        std::uint32_t flags = 0;
        ASSERT_EQ(c.CompressFrame(&out, buf.data(), &in, frame.data(), &flags, 8000), kFrameOk);
        long r = 0;
        auto mine = OurDecode(buf.data(), out.biSizeImage, 1, &r);
        ASSERT_EQ(r, kFrameOk);
        // Collected in the order the frames are coded, to line up with ffmpeg's decode of the
        // joined stream.
        ours.insert(ours.end(), mine.begin(), mine.end());
        // biSizeImage now holds this frame's coded length; the rest of buf may still hold bytes of
        // a longer earlier frame.
        stream.insert(stream.end(), buf.begin(), buf.begin() + out.biSizeImage);
      }
      const std::string m2v = File("ours.m2v");
      WriteBytes(m2v, stream);
      // With -count_frames ffprobe decodes the whole stream, so nb_read_frames counts pictures
      // that were really decoded.
      const std::string probe = Tool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                                 "stream=width,height,pix_fmt,field_order,nb_read_frames", "-of",
                                                 "default=nw=1", m2v});
      EXPECT_NE(probe.find("width=352"), std::string::npos) << probe;
      EXPECT_NE(probe.find("height=288"), std::string::npos) << probe;
      EXPECT_NE(probe.find("pix_fmt=yuv422p"), std::string::npos) << probe;
      // tt means that the top field is both coded and shown first.
      EXPECT_NE(probe.find("field_order=tt"), std::string::npos) << probe;
      EXPECT_NE(probe.find("nb_read_frames=3"), std::string::npos) << probe;
      DecodeWithFfmpeg(m2v, File("theirs.uyvy"));
      auto theirs = ReadBytes(File("theirs.uyvy"));
      // MaxDiff reads ours.size() bytes from both sides, so a short decode has to stop here.
      ASSERT_EQ(theirs.size(), ours.size());
      // MPEG-2 decoders may round the inverse DCT differently, so a small difference is allowed.
      EXPECT_LE(MaxDiff(theirs.data(), ours.data(), ours.size()), 2);
      // Only this source has the same byte layout as the decoded frames; the others would first
      // need reordering or colour conversion.
      if (l.compression == kFourCC_UYVY) {
        EXPECT_GT(Psnr(theirs.data(), src.data(), src.size()), 40.0);
      }
    }
}

TEST_F(KvifInteropTest, PsnrOfFfmpegsDecodeStaysAboveAFloorPerQuality) {
  auto src = Source(Dir(), "uyvy422");
  const size_t frameBytes = static_cast<size_t>(kW) * kH * 2;
  struct Step {
    long quality;
    double floor;
  };
  // The floors fall with the quality: 45 dB allows a mean squared error of about 2, and 25 dB one
  // of about 206.
  for (const Step s : {Step{10000, 45}, Step{8000, 40}, Step{5000, 33}, Step{2000, 28}, Step{0, 25}}) {
    CFrameCompressor c;
    BITMAPINFOHEADER in = Format(kFourCC_UYVY, 16, kW, kH), out = Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, kW, kH);
    ASSERT_TRUE(c.Begin(&out, &in, {-1, 2}));
    std::vector<std::uint8_t> buf(static_cast<size_t>(kW) * kH * 3);
    std::uint32_t flags = 0;
    // src holds three frames, but only the first is coded, so the sizes below are those of one
    // frame.
    ASSERT_EQ(c.CompressFrame(&out, buf.data(), &in, src.data(), &flags, s.quality), kFrameOk);
    buf.resize(out.biSizeImage);
    WriteBytes(File("q.m2v"), buf);
    DecodeWithFfmpeg(File("q.m2v"), File("q.uyvy"));
    auto theirs = ReadBytes(File("q.uyvy"));
    ASSERT_EQ(theirs.size(), frameBytes);
    EXPECT_GT(Psnr(theirs.data(), src.data(), frameBytes), s.floor) << "quality " << s.quality;
  }
}

// How many macroblocks of a picture change the quantiser scale (type 3).
int QuantiserChanges(const std::uint8_t* data, size_t size) {
  StreamReader reader;
  MacroBlockRecord record{};
  // A record that cannot be set up answers -1, which no real count can be.
  if (!InitMacroBlockRecord(&record, RecordSide::Decompression)) return -1;
  reader.Init();
  reader.SetInput(data, size);
  int changes = 0;
  if (reader.BeginPicture(&record) == ReadStatus::Ok) {
    // Set once the picture's headers are read, as the row count comes from them; the single pass
    // below then covers the whole picture.
    record.rowEnd = reader.MacroBlockRows();
    for (int row = 0; row < reader.MacroBlockRows(); ++row) {
      record.rowCounter = row;
      for (int col = 0; col < reader.MacroBlockColumns(); ++col) {
        // Leaves only the current row; counting goes on with the next one.
        if (reader.ReadMacroBlock(&record) != ReadStatus::Ok) break;
        changes += record.macroblockType == 3;
      }
    }
  }
  // Also reached when BeginPicture fails, so a record that was set up is always released.
  FreeMacroBlockRecord(&record);
  return changes;
}

// Splits an elementary stream into pictures at each sequence header.
std::vector<std::pair<size_t, size_t>> SplitAtSequenceHeaders(const std::vector<std::uint8_t>& es) {
  std::vector<size_t> starts;
  // Adding to i, not subtracting from the size, keeps streams shorter than four bytes from
  // wrapping the unsigned bound.
  for (size_t i = 0; i + 3 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB3) starts.push_back(i);
  // Each pair is a start and a length. Headers at 0 and 900 in 1500 bytes give {0, 900} and {900,
  // 600}; bytes before the first header belong to no picture.
  std::vector<std::pair<size_t, size_t>> pictures;
  for (size_t k = 0; k < starts.size(); ++k)
    pictures.push_back({starts[k], (k + 1 < starts.size() ? starts[k + 1] : es.size()) - starts[k]});
  return pictures;
}

TEST_F(KvifInteropTest, OurDecoderAgreesWithFfmpegOnFfmpegMadeIntraStreams) {
  // The coding options other encoders use: both coefficient tables, both scans,
  // linear and non-linear quantiser scales, field and frame DCT, DC precisions.
  const char* variants[] = {
      "-intra_vlc 1 -q:v 2",
      "-intra_vlc 1 -q:v 8 -alternate_scan 1",
      "-intra_vlc 0 -q:v 4",
      "-intra_vlc 1 -non_linear_quant 1 -qmax 28 -q:v 3 -flags +ildct",
      "-intra_vlc 1 -dc 10 -q:v 2 -flags +ildct",
      "-intra_vlc 1 -dc 8 -q:v 12",
      // A quantiser matrix of its own in the sequence header.
      "-intra_vlc 1 -q:v 3 -intra_matrix 8,11,14,17,20,23,26,29,10,13,16,19,22,25,28,31,12,15,18,21,24,27,30,33,"
      "14,17,20,23,26,29,32,35,16,19,22,25,28,31,34,37,18,21,24,27,30,33,36,39,20,23,26,29,32,35,38,41,22,25,28,31,"
      "34,37,40,43",
      // Rate control with masking: macroblocks that change the quantiser scale.
      "-intra_vlc 1 -b:v 8M -maxrate 8M -bufsize 4M -scplx_mask 0.5 -lumi_mask 0.3",
  };
  int quantiserChanges = 0;
  for (const char* v : variants) {
    SCOPED_TRACE(v);
    const std::string es = File("ff.m2v");
    // With -g 1 every picture is an intra picture in its own group, and the check below relies on
    // each having its own sequence header.
    auto args = Words("-nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 3 -c:v mpeg2video "
                      "-pix_fmt yuv422p -g 1 " + std::string(v) + " -seq_disp_ext always -f mpeg2video");
    // Added after the split so that a space in the temporary path does not break it into two
    // arguments.
    args.push_back(es);
    Tool("ffmpeg", args);
    DecodeWithFfmpeg(es, File("ff.uyvy"));
    auto data = ReadBytes(es);
    auto theirs = ReadBytes(File("ff.uyvy"));
    ASSERT_FALSE(data.empty());
    auto pictures = SplitAtSequenceHeaders(data);
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(theirs.size(), static_cast<size_t>(kW) * kH * 2 * kFrames);
    for (size_t f = 0; f < pictures.size(); ++f) {
      std::vector<std::uint8_t> one(data.begin() + static_cast<long>(pictures[f].first),
                                    data.begin() + static_cast<long>(pictures[f].first + pictures[f].second));
      quantiserChanges += QuantiserChanges(one.data(), one.size());
      // Class 0 runs the plain transforms and 31 the SIMD ones; each has to stay within the
      // tolerance by itself.
      for (int cpuClass : {0, 31}) {
        long r1 = 0, r2 = 0;
        auto a = OurDecode(one.data(), one.size(), 1, &r1, cpuClass);
        auto b = OurDecode(one.data(), one.size(), 2, &r2, cpuClass);
        ASSERT_EQ(r1, kFrameOk);
        ASSERT_EQ(r2, kFrameOk);
        // The thread count must not change a single byte, while the comparison with ffmpeg allows
        // 2 levels.
        EXPECT_EQ(a, b) << "one and two threads differ";
        // theirs holds all frames back to back, so picture f starts at f whole frames.
        EXPECT_LE(MaxDiff(a.data(), theirs.data() + f * a.size(), a.size()), 2) << "frame " << f << " class " << cpuClass;
      }
    }
  }
  // The total is taken over all variants, since constant-quality streams need not change the scale
  // at any macroblock.
  EXPECT_GT(quantiserChanges, 0) << "no stream exercised macroblocks of type 3";
}

}  // namespace
}  // namespace kvif
