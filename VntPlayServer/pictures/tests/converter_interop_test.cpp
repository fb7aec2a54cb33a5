// The image-file converter against ffmpeg: every BMP, Targa (plain and
// run-length), JPEG and PNG form ffmpeg writes is read to the pixels ffmpeg
// itself reads from the same file, the right way up, with alpha where the
// file has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "VntPlayServer/pictures/image_file_converter.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace vnt::pictures {
namespace {

// Has ffmpeg, cjpeg and djpeg write small pictures into a temporary folder, hands the files' bytes
// to DecodePictureFile and checks the result code, size, pixels and reason text. The first test
// compares whole files with a reference decoding, the next two cut files at chosen places, and the
// last edits bytes at random. The fixture runs the programs and skips its tests when ffmpeg does
// not start. kW and kH must agree with the size=64x48 in the ffmpeg arguments, or the references
// are rejected.
constexpr int kW = 64, kH = 48;

// A binary PPM (P6, 8 bits) or PGM (P5) as bottom-up BGRA.
std::vector<std::uint8_t> PnmToBottomUpBgra(const std::vector<std::uint8_t>& pnm) {
  std::size_t at = 0;
  // Skips white space, then takes the text up to the next white space. Every call moves the shared
  // position on, so the calls below must follow the header's order: magic, width, height, maximum.
  auto field = [&]() {
    while (at < pnm.size() && std::isspace(pnm[at])) ++at;
    std::size_t start = at;
    while (at < pnm.size() && !std::isspace(pnm[at])) ++at;
    return std::string(pnm.begin() + static_cast<long>(start), pnm.begin() + static_cast<long>(at));
  };
  const std::string magic = field();
  // The first declarator is finished before the second starts, so the width is read before the
  // height.
  const int w = std::atoi(field().c_str()), h = std::atoi(field().c_str());
  field();  // maximum value
  // Exactly one white-space byte parts the header from the pixels. Skipping more would swallow a
  // first pixel byte whose value happens to be 10 or 32.
  ++at;
  const int channels = magic == "P6" ? 3 : 1;
  std::vector<std::uint8_t> out;
  // An empty result stands for a wrong size or short data, and the caller's size check then fails.
  // The product is formed only once w and h are known to be 64 and 48, so it cannot overflow.
  if (w != kW || h != kH || pnm.size() < at + static_cast<std::size_t>(w * h * channels)) return out;
  out.resize(static_cast<std::size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* s = &pnm[at + static_cast<std::size_t>((y * w + x) * channels)];
      std::uint8_t* d = &out[static_cast<std::size_t>(((h - 1 - y) * w + x) * 4)];
      // Red, green, blue become blue, green, red; a grey file has one byte a pixel, which is used
      // for all three colours. PNM carries no alpha, so it is set opaque.
      d[0] = s[channels == 3 ? 2 : 0], d[1] = s[channels == 3 ? 1 : 0], d[2] = s[0], d[3] = 255;
    }
  return out;
}

class ConverterInteropTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so a machine without ffmpeg reports
  // skipped tests and not failed ones.
  void SetUp() override {
    if (vantor::testing::RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0)
      GTEST_SKIP() << "ffmpeg is not installed";
  }
  // Puts the common options in front of the caller's. Without -y, ffmpeg would not simply
  // overwrite names used again in a loop, such as ref.raw. The failure is recorded here with
  // ffmpeg's own message; callers wrap the call in ASSERT_TRUE to stop the test as well.
  bool Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-y"});
    const auto r = vantor::testing::RunProgram("/usr/bin/ffmpeg", args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0;
  }
  vantor::testing::TempRoot root_{"vnt-converter"};
};

// Each case is written by ffmpeg, decoded by a reference program and by the converter, and the two
// are compared byte by byte. Alpha is checked against a fixed value instead of the reference.
TEST_F(ConverterInteropTest, ReadsEveryFormFfmpegWritesAsFfmpegReadsIt) {
  struct Case {
    const char* file;
    const char* pixelFormat;
    const char* extra;  // encoder option pair, or ""
    bool alpha;         // the file keeps the source's alpha (128)
    // Zero asks for exact equality. Formats with 5 or 6 bits a colour get 1 because widening to 8
    // bits may round differently.
    int tolerance;      // per colour byte
  };
  const Case cases[] = {
      {"bgr24.bmp", "bgr24", "", false, 0},       {"bgra.bmp", "bgra", "", true, 0},
      {"rgb565.bmp", "rgb565le", "", false, 1},   {"rgb555.bmp", "rgb555le", "", false, 1},
      {"rgb444.bmp", "rgb444le", "", false, 17},  // ffmpeg reads 4 bits as x << 4   {"rgb8.bmp", "rgb8", "", false, 0},
      {"bgr4.bmp", "bgr4_byte", "", false, 0},    {"gray.bmp", "gray", "", false, 0},
      {"pal8.bmp", "pal8", "", false, 0},         {"monob.bmp", "monob", "", false, 0},
      {"bgr24.tga", "bgr24", "-rle 0", false, 0}, {"bgr24rle.tga", "bgr24", "-rle 1", false, 0},
      {"bgra.tga", "bgra", "-rle 0", true, 0},    {"bgrarle.tga", "bgra", "-rle 1", true, 0},
      {"rgb555.tga", "rgb555le", "-rle 1", false, 1}, {"gray.tga", "gray", "-rle 1", false, 0},
      {"pal8.tga", "pal8", "-rle 1", false, 0},   {"rgb.png", "rgb24", "", false, 0},
      {"rgba.png", "rgba", "", true, 0},          {"rgba64.png", "rgba64be", "", true, 1},
      {"pal8.png", "pal8", "", false, 0},         {"gray.png", "gray", "", false, 0},
      {"ya8.png", "ya8", "", true, 0},            {"yuv420.jpg", "yuvj420p", "-q:v 2", false, 0},
      {"yuv444.jpg", "yuvj444p", "-q:v 2", false, 0}, {"gray.jpg", "gray", "-q:v 2", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = root_.File(c.file);
    // The source picture is opaque, and aa=0.5 halves its alpha to about 128. The conversion to
    // rgba comes first so that the mixer has an alpha channel to work on.
    std::vector<std::string> make = {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", "-vf",
                                     "format=rgba,colorchannelmixer=aa=0.5", "-pix_fmt", c.pixelFormat};
    // The pair is split at its space, "-rle 0" giving "-rle" and "0", since each must be an
    // argument of its own. It goes in before the path because ffmpeg applies output options to the
    // file named after them.
    if (*c.extra) {
      const std::string e = c.extra;
      make.push_back(e.substr(0, e.find(' ')));
      make.push_back(e.substr(e.find(' ') + 1));
    }
    make.push_back(path);
    ASSERT_TRUE(Ffmpeg(make));
    // ffmpeg's own reading, bottom-up BGRA like the converter's; JPEG's by
    // libjpeg-turbo's djpeg (decoders differ in chroma upsampling).
    const bool jpeg = std::string(c.file).find(".jpg") != std::string::npos;
    std::vector<std::uint8_t> ref;
    if (jpeg) {
      // With -pnm, djpeg writes a PPM for colour and a PGM for grey; PnmToBottomUpBgra takes both.
      const auto r = vantor::testing::RunProgram("/usr/bin/djpeg", {"-pnm", "-outfile", root_.File("ref.pnm"), path});
      ASSERT_EQ(r.exitCode, 0) << r.output;
      ref = PnmToBottomUpBgra(vantor::testing::ReadBytes(root_.File("ref.pnm")));
    } else {
      // Raw video comes out top line first, so vflip is needed to match the converter's bottom-up
      // order.
      ASSERT_TRUE(Ffmpeg({"-i", path, "-vf", "vflip", "-f", "rawvideo", "-pix_fmt", "bgra", root_.File("ref.raw")}));
      ref = vantor::testing::ReadBytes(root_.File("ref.raw"));
    }
    // 64 * 48 * 4 = 12288 bytes. This also stops the test when the PNM reading returned nothing,
    // where the loop below would compare no pixels and pass.
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(kW * kH * 4));

    DecodedPicture p;
    std::string why;
    // Both passes fill the same p, so the pixel comparison below sees the result of index 1; index
    // 0 is checked for its result code and size.
    for (LONG index : {0L, 1L}) {  // by the name and by the content
      ASSERT_EQ(DecodePictureFile(vantor::testing::ReadBytes(path), c.file, index, p, why), S_OK) << why;
      ASSERT_EQ(p.width, kW);
      ASSERT_EQ(p.height, kH);
    }
    int worst = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_NEAR(p.pixels[i], c.alpha ? 128 : 255, 1) << "alpha at " << i / 4;
        continue;
      }
      // The bytes are widened to int before the subtraction, so a darker pixel gives a negative
      // difference and does not wrap. Keeping the largest one yields a single failure per picture.
      worst = std::max(worst, std::abs(p.pixels[i] - ref[i]));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// A file cut short is refused, whatever its kind, and says so: a JPEG too,
// whose library would otherwise fill the missing part with grey and only warn
// (djpeg, reading the same cut file, warns of its premature end).
TEST_F(ConverterInteropTest, CutFilesAreRefusedAsCutShort) {
  struct Case {
    const char* file;
    const char* pixelFormat;
    const char* extra;  // encoder option pair, or ""
    const char* why;
  };
  // The order matters: progressive.jpg is built from p.png, so the PNG case has to run before it.
  const Case cases[] = {
      {"p.jpg", "yuvj420p", "-q:v 2", "the JPEG file is cut short"},
      {"p.png", "rgb24", "", "PNG: the file is cut short"},
      {"p.bmp", "bgr24", "", "the BMP file is cut short"},
      {"p.tga", "bgr24", "-rle 0", "the Targa file is cut short"},
      {"rle.tga", "bgr24", "-rle 1", "its run-length data is cut off"},
      {"progressive.jpg", nullptr, "", "the JPEG file is cut short"},  // cjpeg's, from the PNG
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = root_.File(c.file);
    if (c.pixelFormat) {
      std::vector<std::string> make = {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", "-pix_fmt",
                                       c.pixelFormat};
      if (*c.extra) {
        const std::string e = c.extra;
        make.push_back(e.substr(0, e.find(' ')));
        make.push_back(e.substr(e.find(' ') + 1));
      }
      make.push_back(path);
      ASSERT_TRUE(Ffmpeg(make));
    } else {
      ASSERT_TRUE(Ffmpeg({"-i", root_.File("p.png"), root_.File("p.ppm")}));
      const auto r = vantor::testing::RunProgram("/usr/bin/cjpeg", {"-progressive", "-outfile", path, root_.File("p.ppm")});
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    const std::vector<std::uint8_t> whole = vantor::testing::ReadBytes(path);
    DecodedPicture p;
    std::string why;
    // The whole file must decode first, so that the refusals below can only come from the cut.
    ASSERT_EQ(DecodePictureFile(whole, c.file, 0, p, why), S_OK) << why;
    const bool jpeg = std::string(c.file).find(".jpg") != std::string::npos;
    // A half, a tenth, and (JPEG) all but the end-of-image mark.
    std::vector<std::size_t> cuts = {whole.size() / 2, whole.size() / 10};
    // The end-of-image mark is the file's last two bytes, FF D9, so all the picture data is still
    // there in this cut.
    if (jpeg) cuts.push_back(whole.size() - 2);
    for (std::size_t size : cuts) {
      SCOPED_TRACE(size);
      const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
      DecodedPicture q;
      // Cleared so that the text compared below must come from this call and not from an earlier
      // cut.
      why.clear();
      EXPECT_EQ(DecodePictureFile(cut, c.file, 0, q, why), E_FAIL);
      EXPECT_EQ(why, c.why);
      if (!jpeg) continue;
      ASSERT_TRUE(vantor::testing::WriteBytes(root_.File("cut.jpg"), cut));
      const auto r = vantor::testing::RunProgram("/usr/bin/djpeg", {"-outfile", root_.File("cut.ppm"), root_.File("cut.jpg")});
      EXPECT_NE(r.output.find("Premature end of JPEG file"), std::string::npos) << r.output;
    }
  }
}

// A JPEG cut short that still ends with its end mark: the library warns of
// the data segment's premature end (as djpeg prints) and would give a half
// grey or blurred picture; cut between two progressive scans it says nothing,
// but the picture's coefficients are not all complete. Each is refused.
TEST_F(ConverterInteropTest, JpegsCutButClosedWithTheirEndMarkAreRefusedAsDamaged) {
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", root_.File("p.ppm")}));
  ASSERT_TRUE(Ffmpeg({"-i", root_.File("p.ppm"), "-q:v", "2", root_.File("ffmpeg.jpg")}));
  for (const char* kind : {"baseline", "progressive"}) {
    const std::string file = root_.File(std::string(kind) + ".jpg");
    std::vector<std::string> args = {"-outfile", file, root_.File("p.ppm")};
    // The option has to stand before the input file name, hence the insertion at the front.
    if (std::string(kind) == "progressive") args.insert(args.begin(), "-progressive");
    const auto r = vantor::testing::RunProgram("/usr/bin/cjpeg", args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  const std::vector<std::uint8_t> progressive = vantor::testing::ReadBytes(root_.File("progressive.jpg"));
  // Its scans' starts (SOS marks) after the first.
  std::vector<std::size_t> scans;
  // Within coded data an FF byte is followed by 00 or a restart mark, so FF DA is not mistaken for
  // picture data. The first scan's own mark is scans[0]; a cut at scans[1] therefore keeps one
  // whole scan.
  for (std::size_t i = 3; i + 1 < progressive.size(); ++i)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scans.push_back(i);
  // With four marks the indexes 1, size / 2 and size - 1 used below are 1, 2 and 3. With three
  // they would be 1, 1 and 2, testing one cut twice.
  ASSERT_GE(scans.size(), 4u);

  const std::string hitMarker = "the JPEG picture is damaged: premature end of data segment";
  const std::string scansEnd = "the JPEG picture is damaged: its progressive scans end before the picture is complete";
  struct Case {
    std::string file;
    std::size_t cut;  // bytes kept before the end mark
    std::string why;
    bool djpegWarns;
  };
  std::vector<Case> cases;
  for (const char* file : {"ffmpeg.jpg", "baseline.jpg", "progressive.jpg"}) {
    const std::size_t size = vantor::testing::ReadBytes(root_.File(file)).size();
    cases.push_back({file, size / 2, hitMarker, true});
    cases.push_back({file, size * 9 / 10, hitMarker, true});
  }
  // Cutting right at a scan's mark leaves the scans before it whole, so djpeg has nothing to warn
  // of and only the check for completeness can refuse the file.
  for (std::size_t s : {std::size_t{1}, scans.size() / 2, scans.size() - 1})
    cases.push_back({"progressive.jpg", scans[s], scansEnd, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " cut at " + std::to_string(c.cut));
    const std::vector<std::uint8_t> whole = vantor::testing::ReadBytes(root_.File(c.file));
    DecodedPicture p;
    std::string why;
    ASSERT_EQ(DecodePictureFile(whole, c.file, 0, p, why), S_OK) << why;
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(c.cut));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    why.clear();
    // The same p still holds the whole picture decoded above, so the check for empty pixels shows
    // that a refusal clears an earlier result.
    EXPECT_EQ(DecodePictureFile(cut, c.file, 0, p, why), E_FAIL);
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(p.pixels.empty());
    ASSERT_TRUE(vantor::testing::WriteBytes(root_.File("cut.jpg"), cut));
    const auto r = vantor::testing::RunProgram("/usr/bin/djpeg", {"-outfile", root_.File("cut.ppm"), root_.File("cut.jpg")});
    // Compared both ways: the warning has to appear for the cuts inside a scan and has to be
    // absent for the cuts between scans.
    EXPECT_EQ(r.output.find("Corrupt JPEG data: premature end of data segment") != std::string::npos, c.djpegWarns)
        << r.output;
  }
}

// Damages good files with random edits and cuts. Either outcome is accepted, but success must come
// with a full pixel buffer and failure with a reason.
TEST_F(ConverterInteropTest, DamagedFilesAreRefusedWithAReasonNeverReadPast) {
  const char* files[] = {"d.png", "d.jpg", "d.tga", "d.bmp"};
  const char* formats[] = {"rgba", "yuvj420p", "bgra", "pal8"};
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(files[k]);
    const std::string path = root_.File(files[k]);
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", "-pix_fmt", formats[k], path}));
    const std::vector<std::uint8_t> good = vantor::testing::ReadBytes(path);
    int refused = 0;
    for (int n = 0; n < 300; ++n) {
      std::vector<std::uint8_t> f = good;
      // One to eight bytes are overwritten, all within the first 200, where the headers lie.
      for (int e = 0, edits = 1 + static_cast<int>(rng() % 8); e < edits; ++e)
        f[rng() % std::min<std::size_t>(f.size(), 200)] = static_cast<std::uint8_t>(rng());
      // Half the files are also cut, to between 0 and size - 1 bytes, so an empty file can occur.
      // The edits come first because they need a file that is not empty.
      if (rng() % 2) f.resize(rng() % f.size());
      DecodedPicture p;
      std::string why;
      const HRESULT hr = DecodePictureFile(f, files[k], 0, p, why);
      // An edit may hit only colour data or a field of no effect, so success is allowed; the
      // buffer must then fit the size the damaged header gave.
      if (hr == S_OK) {
        EXPECT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width) * p.height * 4);
      } else {
        ++refused;
        EXPECT_FALSE(why.empty());
      }
    }
    // Shows that the damage reached the refusing paths at least once for this format.
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
}  // namespace vnt::pictures
