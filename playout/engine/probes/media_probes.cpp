#include "playout/engine/probes/media_probes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/media/movie_file.h"
#include "VntPlayServer/titles/spt_script.h"
#include "framework/files.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/mm/wave_file.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/items/play_item.h"

namespace {

constexpr std::size_t kMaxName = 260;
// The longest an AVI's frames may last by its header's rate.
constexpr double kMaxClipSeconds = 86400.0;

constexpr std::uint32_t FourCC(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t QuietUnless(bool showErrors) { return showErrors ? 0u : static_cast<std::uint32_t>(afQuiet); }

// Little-endian words from the framework's file; every failure closes it.
class WordReader {
 public:
  WordReader(aStrd name, bool showErrors) { file_.Open(name, QuietUnless(showErrors)); }
  bool IsOpen() const { return file_.IsOpen(); }
  std::int64_t Size() const { return file_.Size(); }
  std::int64_t Position() const { return file_.Position(); }
  bool Word(std::uint32_t& v) {
    unsigned char b[4];
    if (!file_.IsOpen() || !file_.Read(b, 4)) return false;
    v = Le32(b);
    return true;
  }
  bool Bytes(void* to, std::int32_t n) { return file_.IsOpen() && file_.Read(to, n); }
  bool Seek(std::int64_t at) { return file_.IsOpen() && file_.Seek(at); }
  // A word that must be `want`; anything else is reported as a format error.
  bool Expect(std::uint32_t want) {
    std::uint32_t v = 0;
    if (!Word(v)) return false;
    if (v == want) return true;
    return Fail();
  }
  bool Fail() {
    if (file_.IsOpen()) file_.FormatError(file_.Name());
    return false;
  }

 private:
  aWinFile file_;
};

std::int32_t MsOf(double seconds) {
  const double ms = std::trunc(seconds * 1000.0);
  if (!(ms >= 0)) return 0;
  if (ms > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(ms);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A name the file gives is used as it is when it has a drive, or starts at
// this host's root; anything else is taken as relative to the folder.
std::string ResolveName(const std::string& name, const std::string& folder) {
  if ((name.size() > 1 && name[1] == ':') || (!name.empty() && name[0] == '/')) return name;
  return folder + name;
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size() && i < kMaxName; ++i)
    if (IsSeparator(path[i])) cut = i + 1;
  return path.substr(0, cut);
}

// What a named path is when it is there but is no regular file; empty for a
// regular file or none. A FIFO or device is never opened: the open would
// wait for a writer that may never come.
std::string NotAFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
  return "it is not a regular file";
}

bool ExtIs(aStrd path, const char* ext) {
  aPathInfo info(path);
  return SameText(info.ext, aStrd(ext));
}

// What a file named as a title is when it is a medium of another kind (a
// movie, a sound or a picture) rather than a script; empty otherwise.
std::string NotATitleScript(const std::string& path) {
  char head[12] = {};
  std::ifstream(path, std::ios::binary).read(head, sizeof head);
  const bool riff = std::memcmp(head, "RIFF", 4) == 0;
  if ((riff && std::memcmp(head + 8, "AVI ", 4) == 0) || ExtIs(aStrd(path.c_str()), ".avi"))
    return "it is an AVI file, not a title script";
  if ((riff && std::memcmp(head + 8, "WAVE", 4) == 0) || ExtIs(aStrd(path.c_str()), ".wav"))
    return "it is a WAVE file, not a title script";
  if (ExtIs(aStrd(path.c_str()), ".422")) return "it is a 4:2:2 picture, not a title script";
  return {};
}

// Whether the chunks from `pos` to the file's end hold at least one "movi"
// list and every "movi" list there is whole: the play server then reads
// the frames from the lists, whatever is cut after them.
bool MoviListsWhole(WordReader& r, std::int64_t pos, std::int64_t fileSize) {
  bool movi = false;
  while (pos + 12 <= fileSize) {
    std::uint32_t id = 0, size = 0, type = 0;
    if (!r.Seek(pos) || !r.Word(id) || !r.Word(size) || !r.Word(type)) return false;
    const std::int64_t end = pos + 8 + static_cast<std::int64_t>(size);
    if (id == FourCC("LIST") && type == FourCC("movi")) {
      if (end > fileSize) return false;
      movi = true;
    }
    pos = end + (size & 1);
  }
  return movi;
}

}  // namespace

// ---- AVI and WAV -------------------------------------------------------------------------------

bool ProbeAviDuration(aStrd file, double& seconds, bool showErrors, std::string* why) {
  seconds = 0;
  WordReader r(file, showErrors);
  if (!r.IsOpen()) return false;
  std::uint32_t size = 0;
  if (!r.Expect(FourCC("RIFF")) || !r.Word(size)) return false;
  if (size == vps::kUnknownRiffSize) {
    if (why) *why = vps::kStreamedAviReason;
    return r.Fail();
  }
  std::int64_t segmentEnd = static_cast<std::int64_t>(size) + 8;
  if (!r.Expect(FourCC("AVI ")) || !r.Expect(FourCC("LIST")) || !r.Word(size)) return false;
  const std::int64_t headerEnd = static_cast<std::int64_t>(size) + r.Position();
  if (!r.Expect(FourCC("hdrl")) || !r.Expect(FourCC("avih")) || !r.Word(size)) return false;
  if (!r.Seek(r.Position() + size)) return false;

  bool found = false;
  double audioSeconds = -1;  // the first audio stream's, for a file with no video
  while (r.Position() + 76 <= headerEnd) {
    std::uint32_t id = 0, listType = 0;
    if (!r.Word(id) || !r.Word(size)) return false;
    const std::int64_t listEnd = static_cast<std::int64_t>(size) + r.Position();
    // Padding ("JUNK") and other lists ("odml") may stand after the stream lists.
    if (id != FourCC("LIST") || !r.Word(listType) || listType != FourCC("strl")) {
      if (!r.Seek(listEnd + (size & 1))) return false;
      continue;
    }
    if (!r.Expect(FourCC("strh")) || !r.Word(size)) return false;
    if (size < 56) return r.Fail();
    unsigned char h[56];
    if (!r.Bytes(h, 56)) return false;
    const std::uint32_t type = Le32(h);
    if (type != FourCC("vids") && type != FourCC("iavs")) {
      if (type == FourCC("auds") && audioSeconds < 0 && Le32(h + 20) != 0 && Le32(h + 24) != 0)
        audioSeconds = static_cast<double>(Le32(h + 32)) * Le32(h + 20) / Le32(h + 24);
      if (!r.Seek(listEnd)) return false;
      continue;
    }
    const std::uint32_t scale = Le32(h + 20), rate = Le32(h + 24), length = Le32(h + 32);
    if (rate == 0 || scale == 0) {
      if (why) *why = "its video stream has no frame rate";
      return r.Fail();
    }
    seconds = static_cast<double>(length) * static_cast<double>(scale) / static_cast<double>(rate);
    // A rate that stretches the clip past a day is a damaged header, not a clip to wait for.
    if (seconds > kMaxClipSeconds) {
      seconds = 0;
      if (why)
        *why = "its video header's rate of " + std::to_string(rate) + "/" + std::to_string(scale) +
               " frames a second would make its " + std::to_string(length) + " frames last longer than a day";
      return r.Fail();
    }
    found = true;
    break;
  }
  // A sound-only AVI lasts as long as its sound.
  if (!found && audioSeconds >= 0) {
    seconds = audioSeconds;
    found = true;
  }
  if (!found) return r.Fail();

  // The file must hold every RIFF segment it announces, or at least every
  // "movi" list of the one it ends in (a file cut in or before its index).
  const std::int64_t fileSize = r.Size();
  std::int64_t segmentStart = 0;
  while (segmentEnd != fileSize) {
    if (segmentEnd > fileSize) return MoviListsWhole(r, segmentStart + 12, fileSize) || r.Fail();
    if (fileSize - segmentEnd < 4) return true;  // trailing bytes, no further segment
    std::uint32_t word = 0;
    if (!r.Seek(segmentEnd) || !r.Word(word)) return false;
    if (word != FourCC("RIFF")) return true;
    if (!r.Word(size)) return false;
    segmentStart = segmentEnd;
    segmentEnd += static_cast<std::int64_t>(size) + 8;
  }
  return true;
}

bool ProbeAviDuration(aStrd file, double& seconds, bool showErrors) {
  return ProbeAviDuration(file, seconds, showErrors, nullptr);
}

bool ProbeWavDuration(aStrd file, double& seconds, bool showErrors, std::string* why) {
  seconds = 0;
  WordReader r(file, showErrors);
  if (!r.IsOpen()) return false;
  // The play server's own walk: what it plays, and for as long.
  vantor::mm::WaveLayout wave;
  std::string fault;
  const auto read = [&r](std::uint64_t at, void* to, std::size_t n) {
    return at <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
           n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) &&
           r.Seek(static_cast<std::int64_t>(at)) && r.Bytes(to, static_cast<std::int32_t>(n));
  };
  if (!vantor::mm::ReadWaveLayout(read, static_cast<std::uint64_t>(std::max<std::int64_t>(r.Size(), 0)), wave, fault)) {
    if (why) *why = fault;
    return r.Fail();
  }
  const WAVEFORMATEX f = wave.Format();
  const std::uint32_t frameBytes = static_cast<std::uint32_t>(f.nChannels) * (f.wBitsPerSample / 8u);
  // A format that cannot be timed: the play server names its fault.
  if (f.nSamplesPerSec == 0 || frameBytes == 0) return r.Fail();
  seconds = static_cast<double>(wave.dataBytes / frameBytes) / f.nSamplesPerSec;
  return true;
}

bool ProbeWavDuration(aStrd file, double& seconds, bool showErrors) {
  return ProbeWavDuration(file, seconds, showErrors, nullptr);
}

// ---- Targa and title scripts -------------------------------------------------------------------

namespace {

// The size of a page a title script names (its "targa" key; the script's
// reader has resolved the name against the script's folder), as the play
// server takes it for its title: through its own picture reference class, which reads a picture's header (a ".422"
// file's, or the image-file converter's for other files). False when the
// play server cannot read it (its title is then refused on air).
bool ProbeTargaSize(const std::string& path, int& width, int& height) {
  vantor::com::ComPtr<IVntPlayTitleImageReference> page;
  if (FAILED(CoCreateInstance(CLSID_VntPlayTitleImageReference, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IVntPlayTitleImageReference, page.OutVoid())) ||
      !page)
    return false;
  BSTR name = vantor::com::BstrFromUtf8(path);
  const HRESULT opened = page->Init(name, 0);
  SysFreeString(name);
  LONG w = 0, h = 0;
  if (FAILED(opened) || FAILED(page->GetImageInfo(nullptr, &w, &h)) || w < 1 || h < 1) return false;
  width = w;
  height = h;
  return true;
}

}  // namespace

bool ProbeTitleScriptDuration(aStrd file, double& seconds, std::int32_t outputWidth, std::int32_t outputHeight,
                              double frameRate, std::string* why) {
  seconds = 0;
  const std::string path = file.Str();
  // The play server's own reader: the same lines (LF, CR LF or CR ends), the
  // same limit and the same words for what it refuses.
  std::string content, fault;
  if (!vnt::titles::ReadSptText(path, content, fault)) {
    if (why) *why = fault;
    return false;
  }
  // Its keys with their defaults and bounds, its window and its strip, as the
  // play server makes the title: so a title's length in the list is its
  // length on air. A page the play server cannot read is left out (the title
  // is refused when it is loaded, and its length does not matter).
  const vnt::titles::SptScript script = vnt::titles::ParseSptScript(content, path);
  std::vector<int> widths, heights;
  std::map<std::string, std::pair<int, int>> measured;
  for (const std::string& page : script.targas) {
    auto [at, fresh] = measured.try_emplace(page, 0, 0);
    if (fresh && !ProbeTargaSize(page, at->second.first, at->second.second)) at->second = {0, 0};
    if (at->second.first < 1) continue;
    widths.push_back(at->second.first);
    heights.push_back(at->second.second);
  }
  const vnt::titles::TitleGeometry g =
      vnt::titles::ComputeTitleGeometry(script, outputWidth, outputHeight, widths, heights);
  const vnt::titles::StripPlan plan = vnt::titles::PlanStrip(script, g);
  seconds = vnt::titles::TitleSeconds(script, plan, script.crawl ? widths : heights, g.length, frameRate);
  return true;
}

// ---- editor projects -----------------------------------------------------------------------------

namespace {

constexpr char kProjectHeader[] = "TimeLine Project (c) Firm Korvane";
constexpr std::int32_t kShortestFilm = 20;
constexpr std::int32_t kAudioTracks = 32;
constexpr std::int32_t kVideoTracks = 2;
// The overlap rules compare films pairwise: a file with more films than any
// project holds is refused rather than worked through for hours.
constexpr std::size_t kMaxFilms = 10000;

struct Film {
  std::string name;
  std::int32_t start = 0, end = 0, in = 0, out = 0;
  std::int32_t videoTrack = -1, audioTrack = -1;
  std::int32_t volume = 512;
  double rate = 0;
  std::int32_t Length() const { return end - start; }
  bool HasTrack() const { return videoTrack >= 0 || audioTrack >= 0; }
  void DropTracks() { videoTrack = audioTrack = -1; }
};

struct ProjectTables {
  bool audioSolo[kAudioTracks] = {}, audioMute[kAudioTracks] = {};
  bool videoSolo[kVideoTracks] = {}, videoMute[kVideoTracks] = {};
  std::int32_t audioVolume[kAudioTracks];
  std::int32_t masterVolume = 512;
  ProjectTables() { std::fill(std::begin(audioVolume), std::end(audioVolume), 512); }
};

class ChunkReader {
 public:
  explicit ChunkReader(aWinFile& f) : f_(f) {}
  bool Int(std::int32_t& v) {
    unsigned char b[4];
    if (!f_.Read(b, 4)) return false;
    v = static_cast<std::int32_t>(Le32(b));
    return true;
  }
  // A chunk's id and size; the size must be non-negative and lie in the file.
  bool Header(std::int32_t& id, std::int32_t& size) {
    if (!Int(id) || !Int(size) || size < 0) return false;
    return f_.Position() + size <= f_.Size();
  }
  // Up to `limit` bytes of a chunk, the rest zero.
  bool Table(void* to, std::int32_t size, std::int32_t limit) {
    std::memset(to, 0, static_cast<std::size_t>(limit));
    return f_.Read(to, std::min(size, limit));
  }
  bool Name(std::int32_t size, std::string& name) {
    std::string raw(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !f_.Read(raw.data(), size)) return false;
    name = raw.substr(0, raw.find('\0'));
    return true;
  }
  bool Seek(std::int64_t at) { return f_.Seek(at); }
  std::int64_t Position() const { return f_.Position(); }

 private:
  aWinFile& f_;
};

void Flags(bool* flags, const std::int32_t* words, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) flags[i] = words[i] != 0;
}

bool ReadFilm(ChunkReader& r, std::int64_t end, const std::string& folder, Film& film) {
  std::string videoName, audioName;
  bool video = false, audio = false;
  while (r.Position() + 8 <= end) {
    std::int32_t id = 0, size = 0;
    if (!r.Header(id, size)) return false;
    const std::int64_t next = r.Position() + size;
    if (next > end) return false;
    std::int32_t v = 0;
    switch (id) {
      case 402:
      case 403:
      case 405:
      case 406:
        if (size < 4 || !r.Int(v) || v < 0 || v > kMsPerDay) return false;
        (id == 402 ? film.start : id == 403 ? film.end : id == 405 ? film.in : film.out) = v;
        break;
      case 455:
        if (size < 4 || !r.Int(film.videoTrack)) return false;
        break;
      case 462:
        if (size < 4 || !r.Int(film.audioTrack)) return false;
        break;
      case 456: {
        if (size >= static_cast<std::int32_t>(kMaxName) + 1) return false;
        std::string name;
        if (!r.Name(size, name)) return false;
        videoName = ResolveName(name, folder).substr(0, kMaxName);
        video = true;
        if (audio && !SameText(aStrd(audioName), aStrd(videoName))) audio = false;
        break;
      }
      case 461: {
        if (size > static_cast<std::int32_t>(kMaxName)) return false;
        std::string name;
        if (!r.Name(size, name)) return false;
        audioName = ResolveName(name, folder).substr(0, kMaxName);
        audio = !video || SameText(aStrd(audioName), aStrd(videoName));
        break;
      }
      case 457:
        if (size < 4 || !r.Int(v)) return false;
        film.rate = v / 1000.0;
        break;
      default: break;
    }
    if (!r.Seek(next)) return false;
  }
  film.name = video ? videoName : audioName;
  film.videoTrack = video ? std::max(0, film.videoTrack) : -1;
  film.audioTrack = audio ? std::max(0, film.audioTrack) : -1;
  film.out = film.in + film.end - film.start;
  if (film.Length() < kShortestFilm) film.DropTracks();
  return true;
}

bool Near(std::int32_t a, std::int32_t b) { return std::abs(static_cast<std::int64_t>(a) - b) < kShortestFilm; }

// Later films of a kind that start before `first` ends are cut: the one on
// the lower track wins, unless the earlier film may not be cut.
template <typename TrackOf, typename MayCutEarlier>
void ResolveOverlaps(std::vector<Film>& films, TrackOf track, MayCutEarlier mayCutEarlier) {
  for (std::size_t i = 0; i < films.size(); ++i) {
    Film& first = films[i];
    for (std::size_t j = i + 1; j < films.size() && track(first) >= 0; ++j) {
      Film& later = films[j];
      if (track(later) < 0 || later.start >= first.end) continue;
      const std::int32_t overlap = first.end - later.start;
      if (track(later) < track(first) && mayCutEarlier(first)) {
        first.end = later.start;
        first.out -= overlap;
        if (first.Length() < kShortestFilm) {
          first.DropTracks();
          break;
        }
      } else {
        later.start = first.end;
        later.in += overlap;
        if (later.Length() < kShortestFilm) later.DropTracks();
      }
    }
  }
}

}  // namespace

bool ReadEditorProject(aStrd file, double& seconds, bool& hasVideo, bool& hasAudio) {
  seconds = 0;
  hasVideo = hasAudio = false;
  aWinFile f;
  if (!f.Open(file, afQuiet)) return false;
  ChunkReader r(f);
  const std::string folder = FolderOf(file.Str());

  char header[sizeof kProjectHeader];
  if (!f.Read(header, sizeof header) || std::memcmp(header, kProjectHeader, sizeof header) != 0) return false;

  std::int32_t id = 0, size = 0;
  for (;;) {
    if (!r.Header(id, size)) return false;
    if (id == 100) break;
    if (!r.Seek(r.Position() + size)) return false;
  }
  const std::int64_t projectEnd = r.Position() + size;

  ProjectTables t;
  std::vector<Film> films;
  while (r.Position() + 8 <= projectEnd) {
    if (!r.Header(id, size)) return false;
    const std::int64_t next = r.Position() + size;
    if (next > projectEnd) return false;
    std::int32_t words[kAudioTracks];
    switch (id) {
      case 109:
      case 110:
        if (!r.Table(words, size, sizeof words)) return false;
        Flags(id == 109 ? t.audioSolo : t.audioMute, words, kAudioTracks);
        break;
      case 111:
      case 112:
        if (!r.Table(words, size, kVideoTracks * 4)) return false;
        Flags(id == 111 ? t.videoSolo : t.videoMute, words, kVideoTracks);
        break;
      case 124:
        if (!r.Table(t.audioVolume, size, sizeof t.audioVolume)) return false;
        break;
      case 128:
        if (size <= 4 && !r.Table(&t.masterVolume, size, 4)) return false;
        break;
      case 400: {
        if (films.size() == kMaxFilms) return false;
        Film film;
        if (!ReadFilm(r, next, folder, film)) return false;
        auto at = std::find_if(films.begin(), films.end(), [&](const Film& o) { return o.start >= film.start; });
        films.insert(at, film);
        break;
      }
      default: break;
    }
    if (!r.Seek(next)) return false;
  }

  // Track switches: without any solo switch, every track not muted plays.
  const bool anySolo = std::any_of(std::begin(t.audioSolo), std::end(t.audioSolo), [](bool b) { return b; }) ||
                       std::any_of(std::begin(t.videoSolo), std::end(t.videoSolo), [](bool b) { return b; });
  if (!anySolo) {
    for (std::int32_t i = 0; i < kAudioTracks; ++i) t.audioSolo[i] = !t.audioMute[i];
    for (std::int32_t i = 0; i < kVideoTracks; ++i) t.videoSolo[i] = !t.videoMute[i];
  }
  for (std::int32_t i = 0; i < kAudioTracks; ++i)
    if (t.audioVolume[i] == 0) t.audioSolo[i] = false;
  for (Film& film : films) {
    // Tracks outside the tables are not enabled.
    if (film.videoTrack >= 0 && (film.videoTrack >= kVideoTracks || !t.videoSolo[film.videoTrack]))
      film.videoTrack = -1;
    if (film.audioTrack >= 0 && (film.audioTrack >= kAudioTracks || !t.audioSolo[film.audioTrack]))
      film.audioTrack = -1;
  }

  ResolveOverlaps(films, [](const Film& x) { return x.videoTrack; }, [](const Film&) { return true; });

  // Sound under a picture: the picture's own sound (same file, same cut) is
  // kept with it; any other is dropped.
  for (Film& v : films) {
    if (v.videoTrack < 0) continue;
    for (Film& a : films) {
      if (&a == &v || a.audioTrack < 0 || !(a.start < v.end && v.start < a.end)) continue;
      if (v.audioTrack < 0 && SameText(aStrd(a.name), aStrd(v.name)) && Near(a.start, v.start) &&
          Near(a.end, v.end) && Near(a.in, v.in) && Near(a.out, v.out))
        v.audioTrack = a.audioTrack;
      a.audioTrack = -1;
    }
  }

  ResolveOverlaps(films, [](const Film& x) { return x.audioTrack; }, [](const Film& x) { return x.videoTrack < 0; });

  const Film* firstKept = nullptr;
  const Film* lastKept = nullptr;
  for (const Film& film : films) {
    if (!film.HasTrack()) continue;
    if (!firstKept) firstKept = &film;
    lastKept = &film;
    hasVideo = hasVideo || film.videoTrack >= 0;
    hasAudio = hasAudio || film.audioTrack >= 0;
  }
  if (!firstKept) return false;
  seconds = (static_cast<double>(lastKept->end) - firstKept->start) / 1000.0;
  return seconds > 0;
}

// ---- items ----------------------------------------------------------------------------------------

bool ProbeTitleScriptDuration(aStrd file, double& seconds, std::int32_t outputWidth, std::int32_t outputHeight,
                              double frameRate) {
  return ProbeTitleScriptDuration(file, seconds, outputWidth, outputHeight, frameRate, nullptr);
}

bool ProbeDuration(ChnItem& item, bool showErrors) {
  item.state = isError;
  double seconds = 0;
  bool ok = false;
  const aStrd path = item.text.Strd();
  if (!NotAFile(path.Str()).empty()) return false;
  switch (item.kind) {
    case ikTitle: {
      if (!NotATitleScript(path.Str()).empty()) return false;
      std::int32_t width = 640, height = 480;
      double rate = 25.0;
      if (VantorInterface* board = VantorInterface::Current()) {
        board->ReadOutputScale();
        board->ReadOutputStandard();
        width = board->OutputScale()[0];
        height = board->OutputScale()[1];
        rate = board->IsNtsc() ? 29.97 : 25.0;
      }
      ok = ProbeTitleScriptDuration(path, seconds, width, height, rate);
      break;
    }
    case ikMovie:
    case ikSound:
    case ikAnimLogo:
      if (ExtIs(path, ".tml")) {
        bool video = false, audio = false;
        ok = ReadEditorProject(path, seconds, video, audio) && (item.kind == ikSound ? audio : video);
      } else if (ExtIs(path, ".avi")) {
        ok = ProbeAviDuration(path, seconds, showErrors);
      } else if (ExtIs(path, ".wav")) {
        ok = ProbeWavDuration(path, seconds, showErrors);
      }
      break;
    default: ok = true; break;
  }
  if (!ok) return false;
  item.SetDuration(MsOf(seconds));
  item.state = isNew;
  return true;
}

bool ProbeItem(ChnItem& item, bool showErrors) {
  switch (item.kind) {
    case ikPicture:
    case ikLogo: {
      item.state = isError;
      if (!NotAFile(item.text.Strd().Str()).empty()) return false;
      aWinFile f;
      if (!f.Open(item.text.Strd(), QuietUnless(showErrors))) return false;
      f.Close();
      item.state = isNew;
      return true;
    }
    case ikMovie:
    case ikSound:
    case ikTitle:
    case ikAnimLogo: return ProbeDuration(item, showErrors);
    default: item.state = isNew; return true;
  }
}

std::string ProbeFailureReason(const ChnItem& item, bool* headersOnly) {
  if (headersOnly) *headersOnly = false;
  const std::string path = item.text.Strd().Str();
  std::error_code ec;
  if (path.empty()) return "the item names no file";
  if (std::string other = NotAFile(path); !other.empty()) return other;
  if (!std::filesystem::exists(path, ec)) return "file not found";
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  if (!in.read(head, sizeof head) && in.gcount() == 0 && std::filesystem::file_size(path, ec) != 0)
    return "the file cannot be read";
  const aStrd name = item.text.Strd();
  switch (item.kind) {
    case ikMovie:
    case ikSound:
    case ikAnimLogo: {
      if (ExtIs(name, ".tml"))
        return item.kind == ikSound ? "the editor project has no sound to play" : "the editor project has no video to play";
      const bool riff = std::memcmp(head, "RIFF", 4) == 0, rf64 = std::memcmp(head, "RF64", 4) == 0;
      const bool avi = riff && std::memcmp(head + 8, "AVI ", 4) == 0;
      const bool wave = (riff || rf64) && std::memcmp(head + 8, "WAVE", 4) == 0;
      if (!avi && !wave) return "not an AVI or WAVE file";
      if (!ExtIs(name, ".avi") && !ExtIs(name, ".wav"))
        return std::string("an ") + (avi ? "AVI" : "WAVE") + " file must be named ." + (avi ? "avi" : "wav");
      if (ExtIs(name, avi ? ".wav" : ".avi")) return std::string("its name says ") + (avi ? "WAVE" : "AVI") +
                                                      " but it is an " + (avi ? "AVI" : "WAVE") + " file";
      double seconds = 0;
      std::string why;
      const bool read = avi ? ProbeAviDuration(name, seconds, false, &why) : ProbeWavDuration(name, seconds, false, &why);
      if (!read && !why.empty()) return why;
      if (headersOnly) *headersOnly = true;
      return std::string("its ") + (avi ? "AVI" : "WAVE") + " headers cannot be read";
    }
    case ikTitle: {
      if (std::string other = NotATitleScript(path); !other.empty()) return other;
      double seconds = 0;
      std::string why;
      if (!ProbeTitleScriptDuration(name, seconds, 640, 480, 25.0, &why) && !why.empty()) return why;
      return "the title script cannot be read";
    }
    default: return "the file cannot be read";
  }
}
