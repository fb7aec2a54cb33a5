#include "VntPlayServer/media/timeline_project.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "VntPlayServer/media/byte_order.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace vps {
namespace {

constexpr HRESULT kNotAProject = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
constexpr char kHeader[] = "TimeLine Project (c) Firm Korvane";  // 33 characters and the NUL
static_assert(sizeof kHeader == 34);
// Bounds on what a project may hold: larger files and more clips are not
// projects of the editor, and resolving overlaps takes time in the square of
// the clip count.
constexpr std::uint64_t kMaxProjectFile = 64u << 20;
constexpr std::size_t kMaxClips = 10000;
constexpr LONG kMaxTime = 86400000;  // a day in ms
constexpr LONG kShortest = 20;       // ms

enum ChunkId : LONG {
  kProject = 100,
  kAudioOn = 109,
  kAudioOff = 110,
  kVideoOn = 111,
  kVideoOff = 112,
  kAudioVolumes = 124,
  kMasterVolume = 128,
  kFilm = 400,
};

enum FilmRecord : LONG {
  kCurve = 301,
  kStart = 402,
  kEnd = 403,
  kIn = 405,
  kOut = 406,
  kVideoTrack = 455,
  kVideoName = 456,
  kFrameRate = 457,
  kAudioName = 461,
  kAudioTrack = 462,
  kVolume = 465,
  kDeclickStart = 466,
  kDeclickEnd = 467,
};


LONG S32(const BYTE* p) { return static_cast<LONG>(Le32(p)); }

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A cursor over a span of the file's bytes.
struct Reader {
  const BYTE* p;
  std::size_t left;

  // Reads a {id, size} header; false on a short read or a negative size, or
  // when the size claims more than the span holds.
  bool Header(LONG* id, std::size_t* size) {
    if (left < 8) return false;
    *id = S32(p);
    const LONG n = S32(p + 4);
    p += 8;
    left -= 8;
    if (n < 0 || static_cast<std::size_t>(n) > left) return false;
    *size = static_cast<std::size_t>(n);
    return true;
  }
  Reader Take(std::size_t n) {
    Reader r{p, n};
    p += n;
    left -= n;
    return r;
  }
};

struct Switches {
  LONG audio_on[32] = {}, audio_off[32] = {};
  LONG video_on[2] = {}, video_off[2] = {};
  LONG audio_volume[32];
  LONG master = 512;
  Switches() { std::fill(std::begin(audio_volume), std::end(audio_volume), 512); }
};

// Reads up to `room` words from a chunk into `words` (a partial last word
// keeps the bytes it has).
void ReadWords(const Reader& chunk, LONG* words, std::size_t room) {
  const std::size_t n = std::min(chunk.left, room * 4);
  BYTE bytes[128] = {};
  std::memcpy(bytes, chunk.p, n);
  for (std::size_t i = 0; i < room; ++i) words[i] = S32(bytes + 4 * i);
}

std::string ResolveName(const std::string& name, const std::string& folder) {
  // "X:..." is a whole path; on this system so is "/...".
  if ((name.size() >= 2 && name[1] == ':') || (!name.empty() && name[0] == '/')) return name;
  return folder + name;
}

bool ReadFilm(Reader film, const std::string& folder, Film* clip) {
  std::string name, audio_name;
  bool have_name = false, have_video_name = false, audio_named = false, audio_matched = false;
  while (film.left > 0) {
    LONG id = 0;
    std::size_t size = 0;
    if (!film.Header(&id, &size)) return false;
    Reader record = film.Take(size);
    auto value = [&](LONG* out, LONG lo, LONG hi) {
      if (size != 4) return false;
      const LONG v = S32(record.p);
      if (v < lo || v > hi) return false;
      *out = v;
      return true;
    };
    auto text = [&](std::string* out) {
      if (size > kMaxProjectPath) return false;
      const char* s = reinterpret_cast<const char*>(record.p);
      *out = std::string(s, strnlen(s, size));
      return true;
    };
    LONG v = 0;
    switch (id) {
      case kCurve:
        if (size > 15 && size < 8000) {
          for (std::size_t i = 0; i + 8 <= size; i += 8) clip->curve.push_back({S32(record.p + i), S32(record.p + i + 4)});
        }
        break;
      case kStart:
        if (!value(&clip->start, 0, kMaxTime)) return false;
        break;
      case kEnd:
        if (!value(&clip->end, 0, kMaxTime)) return false;
        break;
      case kIn:
        if (!value(&clip->in, 0, kMaxTime)) return false;
        break;
      case kOut:
        if (!value(&clip->out, 0, kMaxTime)) return false;
        break;
      case kVideoTrack:
        if (!value(&clip->video_track, INT32_MIN, INT32_MAX)) return false;
        break;
      case kAudioTrack:
        if (!value(&clip->audio_track, INT32_MIN, INT32_MAX)) return false;
        break;
      case kFrameRate:
        if (!value(&v, INT32_MIN, INT32_MAX)) return false;
        clip->frame_rate = v / 1000.0;
        break;
      case kVolume:
        if (!value(&clip->volume, 0, 2048)) return false;
        break;
      case kDeclickStart:
      case kDeclickEnd:
        if (!value(&v, INT32_MIN, INT32_MAX)) return false;
        if (v) clip->declick |= id == kDeclickStart ? 1 : 2;
        break;
      case kVideoName: {
        std::string video;
        if (!text(&video)) return false;
        if (audio_named && !SameName(audio_name, video)) audio_matched = false;
        name = video;
        have_name = have_video_name = true;
        break;
      }
      case kAudioName:
        if (!text(&audio_name)) return false;
        audio_named = true;
        if (!have_name) {
          name = audio_name;
          have_name = true;
          audio_matched = true;
        } else {
          audio_matched = SameName(name, audio_name);
        }
        break;
      default:
        break;
    }
  }
  if (!have_video_name)
    clip->video_track = -1;
  else if (clip->video_track < 0)
    clip->video_track = 0;
  if (!audio_matched)
    clip->audio_track = -1;
  else if (clip->audio_track < 0)
    clip->audio_track = 0;
  clip->out = clip->in + (clip->end - clip->start);
  if (static_cast<std::int64_t>(clip->end) - clip->start < kShortest) clip->video_track = clip->audio_track = -1;
  clip->file_name = have_name ? ResolveName(name, folder) : std::string();

  // Fades from the volume curve.
  const auto& c = clip->curve;
  if (clip->audio_track >= 0 && c.size() >= 2) {
    const std::size_t n = c.size();
    std::size_t i = 0;
    for (std::size_t p = 0; p < n; ++p)
      if (c[p].time <= clip->in) i = p;
    std::size_t e = n - 1;
    while (e > 0 && !(c[e - 1].time < clip->out)) --e;
    std::size_t j = i;
    while (j < e && !(c[j].level > 0 && !(c[j + 1].level > c[j].level))) ++j;
    std::size_t k = e;
    while (k > i && !(c[k].level > 0 && !(c[k - 1].level < c[k].level))) --k;
    // Times are whatever the file holds: the differences are taken wide.
    const std::int64_t fade_in = std::int64_t{c[j].time} - clip->in, fade_out = std::int64_t{clip->out} - c[k].time;
    clip->fade_in = static_cast<LONG>(std::clamp<std::int64_t>(fade_in, 0, INT32_MAX));
    clip->fade_out = static_cast<LONG>(std::clamp<std::int64_t>(fade_out, 0, INT32_MAX));
    const std::int64_t level = std::max(c[j].level, c[k].level);
    clip->volume = static_cast<LONG>(std::clamp<std::int64_t>(clip->volume * level / 512, 0, 1 << 20));
  }
  clip->curve.clear();
  return true;
}

bool Overlaps(const Film& a, const Film& b) { return b.start < a.end && a.start < b.end; }

// Later clips on a track that start before an earlier clip ends: the lower
// track number wins; `track` picks the kind, `may_cut` says whether the
// earlier clip may be cut.
template <class Track, class MayCut>
void ResolveOverlaps(std::vector<Film>& clips, Track track, MayCut may_cut) {
  for (std::size_t a = 0; a < clips.size(); ++a) {
    for (std::size_t b = a + 1; b < clips.size() && track(clips[a]) >= 0; ++b) {
      Film& A = clips[a];
      Film& B = clips[b];
      if (track(B) < 0 || !(B.start < A.end)) continue;
      if (track(B) < track(A) && may_cut(A)) {
        const LONG overlap = A.end - B.start;
        A.end = B.start;
        A.out -= overlap;
        if (A.end - A.start < kShortest) A.video_track = A.audio_track = -1;
      } else {
        const LONG overlap = A.end - B.start;
        B.start = A.end;
        B.in += overlap;
        if (B.end - B.start < kShortest) B.video_track = B.audio_track = -1;
      }
    }
  }
}

}  // namespace

HRESULT TimeLineProject::Read(const std::string& path, LONG kinds) {
  clips_.clear();
  // Read whole within its limit, whatever size the file reports.
  std::string whole;
  if (!vantor::win::ReadWholeFile(path, whole, kMaxProjectFile))
    return GetLastError() == ERROR_FILE_TOO_LARGE ? HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) : kNotAProject;
  const std::vector<BYTE> data(whole.begin(), whole.end());
  if (data.size() < sizeof kHeader || std::memcmp(data.data(), kHeader, sizeof kHeader) != 0) return kNotAProject;

  const std::size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

  Reader top{data.data() + sizeof kHeader, data.size() - sizeof kHeader};
  Reader project{nullptr, 0};
  for (;;) {
    LONG id = 0;
    std::size_t size = 0;
    if (!top.Header(&id, &size)) return kNotAProject;
    Reader chunk = top.Take(size);
    if (id == kProject) {
      project = chunk;
      break;
    }
  }

  Switches sw;
  std::vector<Film> clips;
  while (project.left > 0) {
    LONG id = 0;
    std::size_t size = 0;
    if (!project.Header(&id, &size)) return kNotAProject;
    Reader chunk = project.Take(size);
    switch (id) {
      case kAudioOn: ReadWords(chunk, sw.audio_on, 32); break;
      case kAudioOff: ReadWords(chunk, sw.audio_off, 32); break;
      case kVideoOn: ReadWords(chunk, sw.video_on, 2); break;
      case kVideoOff: ReadWords(chunk, sw.video_off, 2); break;
      case kAudioVolumes: ReadWords(chunk, sw.audio_volume, 32); break;
      case kMasterVolume:
        // A word cut short leaves the master volume as it was.
        if (size == 4) sw.master = S32(chunk.p);
        break;
      case kFilm: {
        if (clips.size() == kMaxClips) return kNotAProject;
        Film clip;
        if (!ReadFilm(chunk, folder, &clip)) return kNotAProject;
        // Sorted by start; a new clip goes before clips with the same start.
        auto at = std::find_if(clips.begin(), clips.end(), [&](const Film& f) { return f.start >= clip.start; });
        clips.insert(at, std::move(clip));
        break;
      }
      default:
        break;
    }
  }

  // Track switches: with no "on" switch set anywhere, a track is on unless
  // switched off; otherwise only the tracks switched on count.
  const bool any_on = std::any_of(std::begin(sw.audio_on), std::end(sw.audio_on), [](LONG v) { return v != 0; }) ||
                      sw.video_on[0] || sw.video_on[1];
  auto audio_on = [&](LONG t) {
    if (t < 0) return false;
    if (t >= 32) return !any_on;
    if (sw.audio_volume[t] == 0) return false;
    return any_on ? sw.audio_on[t] != 0 : sw.audio_off[t] == 0;
  };
  auto video_on = [&](LONG t) {
    if (t < 0) return false;
    if (t >= 2) return !any_on;
    return any_on ? sw.video_on[t] != 0 : sw.video_off[t] == 0;
  };
  const bool want_video = (kinds & 0x33) != 0, want_audio = (kinds & 4096) != 0;
  for (Film& c : clips) {
    if (!want_video || !video_on(c.video_track)) c.video_track = -1;
    if (!want_audio || !audio_on(c.audio_track)) c.audio_track = -1;
  }

  ResolveOverlaps(clips, [](const Film& f) { return f.video_track; }, [](const Film&) { return true; });

  for (std::size_t a = 0; a < clips.size(); ++a) {
    if (clips[a].video_track < 0) continue;
    for (std::size_t b = 0; b < clips.size(); ++b) {
      Film& A = clips[a];
      Film& B = clips[b];
      if (b == a || B.audio_track < 0 || !Overlaps(A, B)) continue;
      if (A.audio_track < 0 && SameName(A.file_name, B.file_name) && std::abs(A.start - B.start) < kShortest &&
          std::abs(A.end - B.end) < kShortest && std::abs(A.in - B.in) < kShortest && std::abs(A.out - B.out) < kShortest)
        A.audio_track = B.audio_track;
      B.audio_track = -1;
    }
  }

  ResolveOverlaps(clips, [](const Film& f) { return f.audio_track; }, [](const Film& f) { return f.video_track < 0; });

  for (Film& c : clips) {
    if (c.audio_track < 0) {
      c.volume = 0;
    } else {
      // Three 32-bit factors: the product needs more than 64 bits before it is held.
      const __int128 track = c.audio_track < 32 ? sw.audio_volume[c.audio_track] : 512;
      const __int128 volume = track * c.volume * sw.master / 262144;
      c.volume = static_cast<LONG>(std::clamp<__int128>(volume, INT32_MIN, INT32_MAX));
    }
  }
  clips.erase(std::remove_if(clips.begin(), clips.end(), [](const Film& f) { return f.video_track < 0 && f.audio_track < 0; }),
              clips.end());
  clips_ = std::move(clips);
  return S_OK;
}

HRESULT TimeLineProject::AppendTo(ProjectSink& sink) const {
  HRESULT result = S_OK;
  LONG last_end = 0;
  bool added = false;
  for (const Film& c : clips_) {
    // A name the platform cannot open is a clip that cannot be opened, never a cut name.
    if (c.file_name.empty() || c.file_name.size() >= kMaxProjectPath || FAILED(sink.OpenMovie(c.file_name))) {
      result = S_FALSE;
      continue;
    }
    // A pause cannot begin a super-clip: a gap before the first clip is not kept.
    if (c.start > last_end && added) sink.AddEmpty((c.start - last_end) / 1000.0);
    const HRESULT hr = sink.AddMovie(c.in / 1000.0, (c.end - c.start) / 1000.0, c.frame_rate, c.volume / 512.0,
                                     c.fade_in / 1000.0, c.fade_out / 1000.0, c.declick);
    if (FAILED(hr)) {
      result = S_FALSE;
      last_end = c.start;
    } else {
      last_end = c.end;
      added = true;
    }
  }
  return result;
}

}  // namespace vps
