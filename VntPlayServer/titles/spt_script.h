// Title scripts (".spt"): the key/value text that describes a moving title,
// the window it moves in and the strip that passes through it. Pure: reading
// the text, bringing values into range, the geometry on an output and the
// strip sequence. Loading the pictures is the readers' business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vnt::titles {

struct SptScript {
  std::vector<std::string> targas;  // picture paths, in file order, joined to the script's folder
  std::string background;           // empty: none
  bool crawl = true;                // "type": crawl (horizontal) or roll (vertical)
  double speed = 1.0;               // pixels per field
  int loop = 1;
  int del = 15;                     // FIFO depth in frames
  double pos = 0;
  double off = 50;
  double edge1 = 0, edge2 = 0;
  int sub = 2;                      // moving precision 0..3
  bool vfilt = false, hfilt = false;
  bool blank = true;                     // the text holds nothing but spaces and line ends
  std::vector<std::string> longNames;  // "targa" names whose joined path is too long to open
  // Every "targa" line that names a picture; beyond kMaxTitlePieces only counted.
  std::size_t namedPictures = 0;
};

// The most pieces (pictures and empty stretches, every pass counted) a title
// holds: each is a queued item, so a script naming pictures without end is
// refused instead of filling memory.
inline constexpr std::size_t kMaxTitlePieces = std::size_t{1} << 18;

// Paths longer than this (the original's 260-byte buffers less the end mark)
// are treated as pictures that fail to open.
inline constexpr std::size_t kMaxSptPath = 259;

// Reads a script's text; `scriptPath` gives the folder picture names are
// joined to. Values out of range are brought to the nearest bound.
SptScript ParseSptScript(std::string_view text, std::string_view scriptPath);

// A picture name of the script joined to the script's folder ("" when the
// result would not fit the path buffer).
std::string JoinSptPath(std::string_view scriptPath, std::string_view name);

// Where the title moves on an output of width W and height H, given the
// sizes of the pictures that loaded.
struct TitleGeometry {
  int x0 = 0, y0 = 0, dx = 0, dy = 0;
  int length = 0;  // the window's length along the movement (dx for a crawl, dy for a roll)
};
TitleGeometry ComputeTitleGeometry(const SptScript& s, int outputWidth, int outputHeight,
                                   const std::vector<int>& widths, const std::vector<int>& heights);

// The strip: an empty stretch of `leading` pixels (0: none), then `loop`
// passes of every picture followed by an empty stretch of `trailing` pixels.
struct StripPlan {
  int leading = 0;
  int loop = 1;
  int trailing = 0;
};
StripPlan PlanStrip(const SptScript& s, const TitleGeometry& g);

// Whether the whole strip (pages of the given lengths along the movement)
// stays within what a title holds: its length within what a title counts it
// in, its pieces at most kMaxTitlePieces (a script with a huge "loop" would
// otherwise queue items without end and wrap the length). `why` gets the
// reason when it does not.
bool StripFits(const StripPlan& plan, const std::vector<int>& pageLengths, std::string* why = nullptr);
// Why a script naming so many pictures makes no title; empty when it may.
std::string TooManyPictures(const SptScript& s);

// R(x): x plus 0.499, truncated toward zero.
inline int RoundSpt(double x) { return static_cast<int>(x + 0.499); }

}  // namespace vnt::titles
