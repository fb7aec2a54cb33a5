// Editor time-line projects (".tml", ".edl"): the header, the top-level
// chunks, the project chunk with its track switches and volumes, and one
// `Film` record per clip. Reading keeps the clips that the wanted kinds and
// the track switches let through, resolves overlaps, derives fades from each
// clip's volume curve and computes its volume; appending hands every
// surviving clip, with pauses for the gaps, to a sink (the super-clip).
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vps {

// The longest file name a clip can open (the platform's MAX_PATH with its NUL).
inline constexpr std::size_t kMaxProjectPath = 260;

struct CurvePoint {
  LONG time;  // ms
  LONG level;  // 1/512
};

// One clip, as kept in memory.
struct Film {
  std::string file_name;  // resolved against the project's folder
  LONG start = 0, end = 0;  // on the time line, ms
  LONG in = 0, out = 0;     // in the source file, ms
  LONG video_track = -1, audio_track = -1;  // -1: not used
  LONG volume = 512;  // 1/512
  LONG declick = 0;   // bit 0 start, bit 1 end
  LONG fade_in = 0, fade_out = 0;  // ms
  double frame_rate = 0.0;  // 0: the movie's own
  std::vector<CurvePoint> curve;
};

// Where the clips of a project go.
class ProjectSink {
 public:
  virtual ~ProjectSink() = default;
  // Opens the clip's movie; a failure leaves the clip out.
  virtual HRESULT OpenMovie(const std::string& file_name) = 0;
  // A pause (seconds) after what was added.
  virtual HRESULT AddEmpty(double seconds) = 0;
  // The movie opened last, from `start` for `duration` seconds; volume 1.0 is
  // the clip's own level, fades in seconds, declick a `DeclickType`.
  virtual HRESULT AddMovie(double start, double duration, double frame_rate, double volume, double fade_in,
                           double fade_out, LONG declick) = 0;
};

class TimeLineProject {
 public:
  // Reads and resolves the project for a super-clip wanting `kinds` (a mask
  // of data types: 0x33 the picture kinds, 4096 audio). S_OK, or 0x8007000B
  // when the file is not a readable project.
  HRESULT Read(const std::string& path, LONG kinds);
  // The clips in time-line order; those left without a track are gone.
  const std::vector<Film>& Clips() const { return clips_; }
  // Appends every clip: S_OK, or S_FALSE when any clip was left out.
  HRESULT AppendTo(ProjectSink& sink) const;

 private:
  std::vector<Film> clips_;
};

}  // namespace vps
