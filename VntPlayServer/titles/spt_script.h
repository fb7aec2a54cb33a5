// Title scripts (".spt"): the key/value text that describes a moving title,
// the window it moves in and the strip that passes through it: reading the
// file and its lines (the one reader of scripts, which the play-out's length
// probe uses too), bringing values into range, the geometry on an output and
// the strip sequence. Loading the pictures is the readers' business.
#pragma once

#include <algorithm>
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

// The most a script file may hold: a line per picture of at most 259 bytes
// is tens of thousands of pictures.
inline constexpr std::size_t kMaxSptBytes = std::size_t{16} << 20;

// Reads a script file whole. False with `why` in words ("file not found",
// "it is a FIFO, not a file", "it is too large for a title script").
bool ReadSptText(const std::string& path, std::string& text, std::string& why);

// The keys, in the order a line's first word is tried against them.
enum class SptKey { kTarga, kBackground, kType, kSpeed, kLoop, kDel, kPos, kOff, kEdge1, kEdge2, kSub, kVfilt, kHfilt };

// Calls `visit` for every line that selects a key, in file order, with the
// value (what follows the key's word and its spaces). Lines end at LF, CR LF
// or a CR alone, and are read in pieces of at most 259 bytes.
template <class Visit>
void ForEachSptKey(std::string_view text, Visit&& visit);
// A value's number as the script's readers take it: a decimal at its start.
bool ReadSptReal(std::string_view value, double* out);
bool ReadSptInt(std::string_view value, long long* out);
// A file-name value: up to its first byte below 32.
std::string_view SptFileName(std::string_view value);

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

// How far the strip moves on air: until its last piece has left the window
// (every piece less one window), in pixels; the title lasts that over its
// "speed" pixels a field. What both the title a script makes and the
// play-out's list take for the title's length.
long long StripTravel(const StripPlan& plan, const std::vector<int>& pageLengths, int window);
double TitleSeconds(const SptScript& s, const StripPlan& plan, const std::vector<int>& pageLengths, int window,
                    double frameRate);

// Whether the whole strip (pages of the given lengths along the movement)
// stays within what a title holds: its length within what a title counts it
// in, its pieces at most kMaxTitlePieces (a script with a huge "loop" would
// otherwise queue items without end and wrap the length). `why` gets the
// reason when it does not.
bool StripFits(const StripPlan& plan, const std::vector<int>& pageLengths, std::string* why = nullptr);
// Why a script naming so many pictures makes no title; empty when it may.
std::string TooManyPictures(const SptScript& s);

namespace detail {
std::vector<std::string_view> SptPieces(std::string_view text);
int SptKeyOf(std::string_view word);
}  // namespace detail

template <class Visit>
void ForEachSptKey(std::string_view text, Visit&& visit) {
  for (std::string_view line : detail::SptPieces(text)) {
    std::size_t at = 0;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t wordEnd = std::min(line.size(), line.find(' ', at));
    const int key = detail::SptKeyOf(line.substr(at, wordEnd - at));
    if (key < 0) continue;
    std::size_t valueAt = wordEnd;
    while (valueAt < line.size() && line[valueAt] == ' ') ++valueAt;
    visit(static_cast<SptKey>(key), line.substr(valueAt));
  }
}

// R(x): x plus 0.499, truncated toward zero.
inline int RoundSpt(double x) { return static_cast<int>(x + 0.499); }

}  // namespace vnt::titles
