// What the DV codec's tests share: DV fixtures made with ffmpeg at test time,
// ffmpeg's decode of a DV file, and comparing our packed-YUV pictures with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/DVCPRO50/engine/macroblock_positions.h"
#include "platform/win/types.h"

namespace kvdv::testing {

struct Family {
  const char* name;
  int lines;
  const char* pixFmt;  // ffmpeg's sampling of the family
  DWORD kind;          // the codec's instance kind: KVDV, KV25 or KV50
  Sampling sampling;
  std::size_t frameBytes;
};
extern const Family kDv525, kDv625, kDvcpro625, kDvcpro50_525, kDvcpro50_625;

// The codec's private heap for tests that run the engine without the library.
void EnsureCodecHeap();
// A fresh folder for one test's files, removed by the caller's TempRoot... kept
// simple: a folder under the temp folder, unique per call.
std::string ScratchFolder();

// `frames` frames of a moving test picture, interlaced so that the fields
// differ (2-4-8 blocks), coded by ffmpeg. Empty when ffmpeg fails.
std::vector<std::uint8_t> MakeDvClip(const std::string& folder, const Family& family, int frames);

// A planar picture as ffmpeg decodes it (its own sampling).
struct Planar {
  int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
  std::vector<std::uint8_t> y, cb, cr;
};
// ffmpeg's decode of frame `index` of a DV file (to its native sampling);
// `pixFmt` receives what ffprobe reports for the stream.
bool FfmpegDecode(const std::string& dvPath, int index, const Family& family, Planar* out, std::string* pixFmt);

struct Difference {
  int maxLuma = 0, maxChroma = 0;
  double psnrLuma = 0, psnrChroma = 0;
  double withinOneLuma = 0, withinOneChroma = 0;  // share of samples at most 1 apart
};
// Our UYVY picture against ffmpeg's planar one, chroma taken at the sample
// that covers each pixel pair in the family's sampling.
Difference CompareUyvy(const std::uint8_t* uyvy, const Planar& reference, Sampling sampling);

// A bottom-up 24-bit RGB picture of an ffmpeg test source (fields from two
// moments), made by ffmpeg: by default the moving test pattern; "mandelbrot"
// gives a fractal. `filters` (an ffmpeg filter chain) run on the source first.
// Empty when ffmpeg fails.
std::vector<std::uint8_t> MakeRgbPicture(const std::string& folder, int lines, const std::string& source = "testsrc2",
                                         const std::string& filters = "");
// Luma PSNR of a decoded UYVY picture against the RGB picture it was coded
// from (the source's luma by the codec's own conversion).
double LumaPsnr(const std::vector<std::uint8_t>& rgbBottomUp, const std::uint8_t* uyvy, int lines);

// A UYVY picture split into ffmpeg-like planes of the family's sampling.
std::vector<std::uint8_t> ToPlanarFile(const std::uint8_t* uyvy, int lines, Sampling sampling);

}  // namespace kvdv::testing
