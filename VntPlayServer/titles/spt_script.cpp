#include "VntPlayServer/titles/spt_script.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/win/error.h"
#include "platform/win/file.h"

namespace vnt::titles {

namespace detail {

// fgets with a 260-byte buffer: a line in pieces of at most 259 bytes, each
// ending at its newline, read as a C string. A carriage return not followed
// by a newline ends a line too: a script saved with CR-only line ends is
// read line by line, not as one line.
std::vector<std::string_view> SptPieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = 0;
    while (at + n < text.size() && n < 259) {
      const char c = text[at + n++];
      if (c == '\n' || (c == '\r' && (at + n >= text.size() || text[at + n] != '\n'))) break;
    }
    std::string_view piece = text.substr(at, n);
    out.push_back(piece.substr(0, std::min(piece.size(), piece.find('\0'))));
    at += n;
  }
  return out;
}

}  // namespace detail

namespace {

bool StartsWithKey(std::string_view word, std::string_view key) {
  if (word.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != key[i]) return false;
  }
  return true;
}

}  // namespace

namespace detail {

int SptKeyOf(std::string_view word) {
  static constexpr std::string_view kKeys[] = {"targa", "background", "type", "speed", "loop",  "del",  "pos",
                                               "off",   "edge1",      "edge2", "sub",  "vfilt", "hfilt"};
  for (int k = 0; k < static_cast<int>(std::size(kKeys)); ++k)
    if (StartsWithKey(word, kKeys[k])) return k;
  return -1;
}

}  // namespace detail

// A decimal number at the value's start (sign, digits, point, exponent for reals).
bool ReadSptReal(std::string_view v, double* out) {
  bool negative = false;
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  if (i >= v.size() || !((v[i] >= '0' && v[i] <= '9') || v[i] == '.')) return false;
  double d = 0;
  const auto r = std::from_chars(v.data() + i, v.data() + v.size(), d, std::chars_format::general);
  if (r.ec != std::errc()) return false;
  *out = negative ? -d : d;
  return true;
}

bool ReadSptInt(std::string_view v, long long* out) {
  bool negative = false;
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return false;
  long long n = 0;
  const auto r = std::from_chars(v.data() + i, v.data() + v.size(), n);
  // A number too long for the type is the nearest bound, as the value would be clamped anyway.
  if (r.ec == std::errc::result_out_of_range) n = 0x7FFFFFFF;
  else if (r.ec != std::errc()) return false;
  *out = negative ? -n : n;
  return true;
}

std::string_view SptFileName(std::string_view v) {
  std::size_t n = 0;
  while (n < v.size() && static_cast<unsigned char>(v[n]) >= 32) ++n;
  return v.substr(0, n);
}

namespace {

bool SwitchOn(std::string_view v) {
  return v.empty() || std::string_view("0FfNn").find(v[0]) == std::string_view::npos;
}

template <class T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

int ClampInt(long long v, int lo, int hi) { return static_cast<int>(Clamp<long long>(v, lo, hi)); }

}  // namespace

bool ReadSptText(const std::string& path, std::string& text, std::string& why) {
  // What is under the name, looked at without opening it: a FIFO or socket
  // would wait for a peer, a device read without end.
  struct stat st {};
  if (::stat(vantor::win::ResolveExistingPath(path).c_str(), &st) != 0) {
    why = errno == ENOENT || errno == ENOTDIR ? "file not found" : "the file cannot be read";
    return false;
  }
  if (const char* kind = vantor::win::NotAFileKind(st.st_mode)) {
    why = std::string("it is ") + kind + ", not a file";
    return false;
  }
  constexpr char kTooLarge[] = "it is too large for a title script";
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSptBytes) {
    why = kTooLarge;
    return false;
  }
  // The platform's read refuses what is no file itself, should one take the file's place meanwhile.
  if (!vantor::win::ReadWholeFile(path, text, kMaxSptBytes, &why)) {
    if (GetLastError() == ERROR_FILE_TOO_LARGE) why = kTooLarge;
    return false;
  }
  return true;
}

std::string JoinSptPath(std::string_view scriptPath, std::string_view name) {
  std::string out;
  // A drive letter, or a path from this system's root (as play lists take
  // it), names the picture whole; a leading backslash is still the folder's.
  if ((name.size() >= 2 && name[1] == ':') || (!name.empty() && name.front() == '/')) {
    out = std::string(name);
  } else {
    const std::size_t cut = scriptPath.find_last_of("\\/");
    out = std::string(cut == std::string_view::npos ? std::string_view() : scriptPath.substr(0, cut + 1));
    out += name;
  }
  return out.size() > kMaxSptPath ? std::string() : out;
}

SptScript ParseSptScript(std::string_view text, std::string_view scriptPath) {
  if (scriptPath.size() > kMaxSptPath) scriptPath = scriptPath.substr(0, kMaxSptPath);
  SptScript s;
  long long loop = s.loop, del = s.del, sub = s.sub;
  s.blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  ForEachSptKey(text, [&](SptKey key, std::string_view value) {
    double real = 0;
    long long integer = 0;
    switch (key) {
      case SptKey::kTarga:
      case SptKey::kBackground: {
        const std::string_view name = SptFileName(value);
        if (name.empty()) break;  // names nothing: no picture can open
        if (key == SptKey::kTarga && ++s.namedPictures > kMaxTitlePieces) break;  // counted: too many for any title
        std::string path = JoinSptPath(scriptPath, name);
        if (key == SptKey::kBackground) s.background = std::move(path);
        else if (!path.empty()) s.targas.push_back(std::move(path));
        else s.longNames.emplace_back(name);
        break;
      }
      case SptKey::kType:  // a value that is no number makes a roll
        s.crawl = ReadSptInt(value, &integer) && integer >= 1;
        break;
      case SptKey::kSpeed: if (ReadSptReal(value, &real)) s.speed = real; break;
      case SptKey::kLoop: if (ReadSptInt(value, &integer)) loop = integer; break;
      case SptKey::kDel: if (ReadSptInt(value, &integer)) del = integer; break;
      case SptKey::kPos: if (ReadSptReal(value, &real)) s.pos = real; break;
      case SptKey::kOff: if (ReadSptReal(value, &real)) s.off = real; break;
      case SptKey::kEdge1: if (ReadSptReal(value, &real)) s.edge1 = real; break;
      case SptKey::kEdge2: if (ReadSptReal(value, &real)) s.edge2 = real; break;
      case SptKey::kSub: if (ReadSptInt(value, &integer)) sub = integer; break;
      case SptKey::kVfilt: s.vfilt = s.vfilt || SwitchOn(value); break;
      case SptKey::kHfilt: s.hfilt = s.hfilt || SwitchOn(value); break;
    }
  });
  // A huge real ("1e300") clamps like any other value.
  s.speed = Clamp(s.speed, 0.01, 100.0);
  s.loop = ClampInt(loop, 1, 0x7FFFFFFF);
  s.del = ClampInt(del, 10, 50);
  s.pos = Clamp(s.pos, 0.0, 1e9);
  s.off = Clamp(s.off, 0.0, 100.0);
  s.edge1 = Clamp(s.edge1, 0.0, 100.0);
  s.edge2 = Clamp(s.edge2, 0.0, 100.0);
  s.sub = sub >= 0 && sub <= 3 ? static_cast<int>(sub) : 2;
  return s;
}

TitleGeometry ComputeTitleGeometry(const SptScript& s, int W, int H, const std::vector<int>& widths,
                                   const std::vector<int>& heights) {
  TitleGeometry g;
  // Across the movement: the largest picture, at least 16, at most the output.
  auto across = [](const std::vector<int>& sizes, int output, int unit) {
    int n = 16;
    for (int v : sizes) n = std::max(n, v);
    return n > output ? output : (n + unit - 1) / unit * unit;
  };
  // Along the movement: what the edges leave, at least 16, at most the output.
  auto along = [&](int output, int unit) {
    int n = RoundSpt((100 - s.edge1 - s.edge2) * output / 100);
    n = n >= 0 ? n / unit * unit : -((-n + unit - 1) / unit) * unit;
    if (n < 16) n = 16;
    return n > output ? output : n;
  };
  auto start = [&](int output, int length, int unit) {
    if (s.edge1 + s.edge2 == 0) return 0;
    return RoundSpt((output - length) * s.edge1 / (s.edge1 + s.edge2)) / unit * unit;
  };
  if (s.crawl) {
    g.dy = across(heights, H, 4);
    g.y0 = RoundSpt((H - g.dy) * s.off / 100) / 4 * 4;
    g.dx = along(W, 4);
    g.x0 = start(W, g.dx, 4);
    g.length = g.dx;
  } else {
    g.dx = across(widths, W, 4);
    g.x0 = RoundSpt((W - g.dx) * s.off / 100) / 4 * 4;
    g.dy = along(H, 2);
    g.y0 = start(H, g.dy, 2);
    g.length = g.dy;
  }
  return g;
}

StripPlan PlanStrip(const SptScript& s, const TitleGeometry& g) {
  StripPlan p;
  const double P = static_cast<double>(static_cast<long long>(s.pos));
  p.leading = P < g.length ? g.length - static_cast<int>(P) : 0;
  p.loop = s.loop;
  p.trailing = g.length;
  return p;
}

long long StripTravel(const StripPlan& plan, const std::vector<int>& pageLengths, int window) {
  long long pass = plan.trailing;
  for (int length : pageLengths) pass += length;
  return plan.leading + static_cast<long long>(plan.loop) * pass - window;
}

double TitleSeconds(const SptScript& s, const StripPlan& plan, const std::vector<int>& pageLengths, int window,
                    double frameRate) {
  return static_cast<double>(StripTravel(plan, pageLengths, window)) / (s.speed * 2 * frameRate);
}

bool StripFits(const StripPlan& plan, const std::vector<int>& pageLengths, std::string* why) {
  long long pass = plan.trailing;
  for (int length : pageLengths) pass += length;
  const long long total = plan.leading + static_cast<long long>(plan.loop) * pass;  // < 2^63: 2^31 * 2^31 * pages
  // Pieces: the leading stretch, and each pass's pictures and its empty stretch.
  const long long pieces =
      (plan.leading > 0 ? 1 : 0) + static_cast<long long>(plan.loop) * (static_cast<long long>(pageLengths.size()) + 1);
  std::string reason;
  if (pieces > static_cast<long long>(kMaxTitlePieces))
    reason = "its " + std::to_string(plan.loop) + " passes (\"loop\") of " + std::to_string(pageLengths.size()) +
             " pictures make " + std::to_string(pieces) + " pieces, more than a title holds (" +
             std::to_string(kMaxTitlePieces) + ")";
  else if (total > 0x7FFFFFFF)
    reason = "its strip of " + std::to_string(total) + " pixels is longer than a title holds (2147483647)";
  if (why) *why = reason;
  return reason.empty();
}

std::string TooManyPictures(const SptScript& s) {
  if (s.namedPictures <= kMaxTitlePieces) return {};
  return "it names " + std::to_string(s.namedPictures) + " pictures, more than a title holds (" +
         std::to_string(kMaxTitlePieces) + ")";
}

}  // namespace vnt::titles
