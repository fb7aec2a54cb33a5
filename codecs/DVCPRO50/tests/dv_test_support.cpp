/*
 * Makes DV clips and test pictures by running ffmpeg, and measures how far a UYVY picture lies
 * from a reference. A Family ties together the line count, plane format and frame size that the
 * clip maker and the decoder go by. MakeDvClip leaves its file in the folder it is given, and
 * FfmpegDecode can read that file back into a Planar for CompareUyvy. ChromaIndex maps a pixel to
 * its colour sample for both CompareUyvy and ToPlanarFile, so the two agree on the sampling.
 */
#include "dv_test_support.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "codecs/DVCPRO50/engine/segment_readers.h"
#include "codecs/common/codec_heap.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace kvdv::testing {

// The format name and the Sampling value in a row must agree: FfmpegDecode sizes the planes by the
// first, and ChromaIndex finds samples in them by the second. Frame bytes follow the lines, 250 a
// line for KVDV and KV25 (480 * 250 = 120000) and 500 for KV50.
const Family kDv525 = {"dv25-525", 480, "yuv411p", MAKEFOURCC('K', 'V', 'D', 'V'), Sampling::k411, 120000};
const Family kDv625 = {"dv25-625", 576, "yuv420p", MAKEFOURCC('K', 'V', 'D', 'V'), Sampling::k420, 144000};
const Family kDvcpro625 = {"dvcpro-625", 576, "yuv411p", MAKEFOURCC('K', 'V', '2', '5'), Sampling::k411, 144000};
const Family kDvcpro50_525 = {"dvcpro50-525", 480, "yuv422p", MAKEFOURCC('K', 'V', '5', '0'), Sampling::k422, 240000};
const Family kDvcpro50_625 = {"dvcpro50-625", 576, "yuv422p", MAKEFOURCC('K', 'V', '5', '0'), Sampling::k422, 288000};

void EnsureCodecHeap() {
  // Creating the heap only when there is none lets every test call this, in any order.
  if (!CodecHeap()) CodecHeapCreate(0x40000);
}

std::string ScratchFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kvdv-test-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so it needs the string's own buffer. An
  // empty result means no folder was made.
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

std::vector<std::uint8_t> MakeDvClip(const std::string& folder, const Family& family, int frames) {
  const std::string out = folder + "/" + family.name + ".dv";
  const bool ntsc = family.lines == 480;
  // The source runs at twice the frame rate because tinterlace uses up two pictures for each
  // frame: 50 become 25, and 60000/1001 become 30000/1001.
  const std::string source = std::string("testsrc2=size=720x") + std::to_string(family.lines) +
                             ":rate=" + (ntsc ? "60000/1001" : "50");
  // Two pictures woven into the two fields of each frame: moving edges comb.
  const auto r = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-vf", "tinterlace=interleave_top",
                          "-frames:v", std::to_string(frames), "-pix_fmt", family.pixFmt, "-flags", "+ildct",
                          "-c:v", "dvvideo", "-f", "dv", out});
  if (r.exitCode != 0) {
    std::fprintf(stderr, "ffmpeg: %s\n", r.output.c_str());
    return {};
  }
  return vantor::testing::ReadBytes(out);
}

bool FfmpegDecode(const std::string& dvPath, int index, const Family& family, Planar* out, std::string* pixFmt) {
  const std::string raw = dvPath + ".yuv";
  // The backslash keeps the comma inside eq(); without it the filter parser would end the select
  // filter there.
  const auto r = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "dv", "-i", dvPath, "-vf", "select=eq(n\\," + std::to_string(index) + ")",
                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", family.pixFmt, raw});
  if (r.exitCode != 0) {
    std::fprintf(stderr, "ffmpeg: %s\n", r.output.c_str());
    return false;
  }
  // The probe is optional, so callers that pass null save a process. Its answer is cut at the
  // first line end.
  if (pixFmt) {
    const auto p = vantor::testing::RunProgram(
        "/usr/bin/ffprobe", {"-v", "quiet", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt", "-of",
                             "default=nw=1:nk=1", dvPath});
    *pixFmt = p.output.substr(0, p.output.find_first_of("\r\n"));
  }
  const auto bytes = vantor::testing::ReadBytes(raw);
  out->width = 720;
  out->height = family.lines;
  const std::string f = family.pixFmt;
  out->chromaWidth = f == "yuv411p" ? 180 : 360;
  out->chromaHeight = f == "yuv420p" ? family.lines / 2 : family.lines;
  const std::size_t ySize = 720u * family.lines, cSize = static_cast<std::size_t>(out->chromaWidth) * out->chromaHeight;
  // This check must precede the slicing below, which would run past the end of a short output. For
  // 4:2:0 at 576 lines it wants 414720 + 2 * 103680 = 622080 bytes.
  if (bytes.size() != ySize + 2 * cSize) return false;
  out->y.assign(bytes.begin(), bytes.begin() + ySize);
  out->cb.assign(bytes.begin() + ySize, bytes.begin() + ySize + cSize);
  out->cr.assign(bytes.begin() + ySize + cSize, bytes.end());
  return true;
}

namespace {

// The plane position of the chroma sample that covers pixel (x, line).
std::size_t ChromaIndex(const Planar& p, Sampling sampling, int x, int line) {
  switch (sampling) {
    case Sampling::k411: return static_cast<std::size_t>(line) * p.chromaWidth + x / 4;
    case Sampling::k422: return static_cast<std::size_t>(line) * p.chromaWidth + x / 2;
    case Sampling::k420: {
      // DV 4:2:0 colour rows serve two lines of one field.
      const int l = line % 16;
      const int row = (line / 16) * 8 + (l / 8) * 4 + 2 * ((l % 8) / 4) + (l % 2);
      return static_cast<std::size_t>(row) * p.chromaWidth + x / 2;
    }
  }
  return 0;
}

}  // namespace

Difference CompareUyvy(const std::uint8_t* uyvy, const Planar& ref, Sampling sampling) {
  Difference d;
  double squared = 0, chromaSquared = 0;
  std::size_t lumaClose = 0, chromaClose = 0;
  for (int line = 0; line < ref.height; ++line)
    for (int x = 0; x < ref.width; ++x) {
      // Two pixels share four bytes in the order Cb, Y, Cr, Y. For x = 5 the pair starts at byte 8
      // of the line and the luma is its byte 3.
      const std::uint8_t* pair = uyvy + static_cast<std::size_t>(line) * 1440 + (x / 2) * 4;
      const int luma = pair[1 + 2 * (x % 2)];
      const int e = luma - ref.y[static_cast<std::size_t>(line) * ref.width + x];
      squared += e * e;
      lumaClose += std::abs(e) <= 1;
      d.maxLuma = std::max(d.maxLuma, std::abs(e));
      // Colour is compared once per pixel pair, so a reference sample that covers several pairs is
      // counted once for each of them.
      if (x % 2 == 0) {
        const std::size_t c = ChromaIndex(ref, sampling, x, line);
        for (const int ce : {pair[0] - ref.cb[c], pair[2] - ref.cr[c]}) {
          chromaSquared += ce * ce;
          chromaClose += std::abs(ce) <= 1;
          d.maxChroma = std::max(d.maxChroma, std::abs(ce));
        }
      }
    }
  const double samples = static_cast<double>(ref.width) * ref.height;
  // Equal pictures would divide by zero, so they score a fixed 99. A mean squared error of 1 gives
  // about 48.1 dB.
  const auto psnr = [](double mse) { return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse); };
  d.psnrLuma = psnr(squared / samples);
  d.psnrChroma = psnr(chromaSquared / samples);  // two colour samples per pixel pair
  d.withinOneLuma = lumaClose / samples;
  d.withinOneChroma = chromaClose / samples;
  return d;
}

std::vector<std::uint8_t> MakeRgbPicture(const std::string& folder, int lines, const std::string& name,
                                         const std::string& filters) {
  const std::string out = folder + "/source.rgb";
  const std::string source = name + "=size=720x" + std::to_string(lines) + ":rate=50";
  // The caller's filters act on whole pictures before two of them are woven together. The flip
  // comes last and makes the rows bottom-up, as LumaPsnr expects. The output name is fixed, so a
  // second call in the same folder overwrites the first picture.
  const auto r = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-vf",
                          (filters.empty() ? "" : filters + ",") + "tinterlace=interleave_top,vflip",
                          "-frames:v", "1", "-pix_fmt", "bgr24", "-f", "rawvideo", out});
  if (r.exitCode != 0) {
    std::fprintf(stderr, "ffmpeg: %s\n", r.output.c_str());
    return {};
  }
  return vantor::testing::ReadBytes(out);
}

double LumaPsnr(const std::vector<std::uint8_t>& rgb, const std::uint8_t* uyvy, int lines) {
  double squared = 0;
  for (int line = 0; line < lines; ++line)
    for (int x = 0; x < 720; ++x) {
      const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(lines - 1 - line) * 720 + x) * 3;
      // LumaOf counts in eighths around mid-grey: 0 becomes 128 and -896 becomes 16. Staying in
      // double keeps rounding of the source out of the error.
      const double source = LumaOf(p[2], p[1], p[0]) / 8.0 + 128;
      const double decoded = uyvy[static_cast<std::size_t>(line) * 1440 + (x / 2) * 4 + 1 + 2 * (x % 2)];
      squared += (source - decoded) * (source - decoded);
    }
  const double mse = squared / (720.0 * lines);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::uint8_t> ToPlanarFile(const std::uint8_t* uyvy, int lines, Sampling sampling) {
  Planar p;
  p.width = 720;
  p.height = lines;
  p.chromaWidth = sampling == Sampling::k411 ? 180 : 360;
  p.chromaHeight = sampling == Sampling::k420 ? lines / 2 : lines;
  p.y.resize(720u * lines);
  p.cb.resize(static_cast<std::size_t>(p.chromaWidth) * p.chromaHeight);
  p.cr.resize(p.cb.size());
  for (int line = 0; line < lines; ++line)
    for (int x = 0; x < 720; ++x) {
      const std::uint8_t* pair = uyvy + static_cast<std::size_t>(line) * 1440 + (x / 2) * 4;
      p.y[static_cast<std::size_t>(line) * 720 + x] = pair[1 + 2 * (x % 2)];
      const std::size_t c = ChromaIndex(p, sampling, x, line);
      p.cb[c] = pair[0];
      p.cr[c] = pair[2];
    }
  // Planes follow each other as Y, Cb, Cr, the same order FfmpegDecode slices.
  std::vector<std::uint8_t> out(p.y);
  out.insert(out.end(), p.cb.begin(), p.cb.end());
  out.insert(out.end(), p.cr.begin(), p.cr.end());
  return out;
}

}  // namespace kvdv::testing
