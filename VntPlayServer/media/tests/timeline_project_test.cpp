// Editor projects from hand-built files: the header and chunk rules, the
// `Film` records, track switches, overlaps, fades from volume curves,
// volumes, file names, and appending with pauses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "VntPlayServer/media/timeline_project.h"
#include "media_test_util.h"

// The cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vps::test {
namespace {

// The kinds most cases ask for. In the track switch cases below, 4096 alone leaves clips with
// audio tracks only, and 0x01 alone leaves clips with video tracks only.
constexpr LONG kAll = 0x33 | 4096;

// One clip as the records of a chunk 400, with times in milliseconds. The defaults give a valid
// picture-only clip of five seconds on video track 0. The cases use designated initializers, which
// must follow the order of declaration, so moving a field here breaks their build.
struct FilmSpec {
  LONG start = 0, end = 5000, in = 0;
  // The video track is written only together with a video name. The audio track depends on its own
  // value alone, so -2 stands for no record and -1 can still be written.
  LONG video_track = 0, audio_track = -2;  // -2: no record
  std::string video = "clip.avi", audio;   // empty: no record
  bool audio_first = false;
  // Any negative value leaves record 465 out, so a negative volume cannot be put in a file through
  // this field.
  LONG volume = -1;
  // Points of time and level, written as one record of 8 bytes per point; an empty curve writes no
  // record.
  std::vector<std::pair<LONG, LONG>> curve;
  LONG declick_start = 0, declick_end = 0;
};

// The building block of the format: a 4-byte id, a 4-byte size, then the data. The size leaves out
// the 8 bytes before the data. Chunks nest by passing finished records as the data of an outer
// one.
Bytes Record(LONG id, const std::vector<BYTE>& data) {
  Bytes b;
  b.I32(id).I32(static_cast<std::int32_t>(data.size())).Add(data);
  return b;
}
std::vector<BYTE> Word(LONG v) { return Bytes().I32(v).v; }
// The closing NUL is part of the data and counts in the record's size: "a.avi" takes 6 bytes.
std::vector<BYTE> Name(const std::string& s) {
  std::vector<BYTE> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// Record order matters here: an audio name written before the video name is treated differently by
// the reader when the two differ, and audio_first chooses that order.
std::vector<BYTE> FilmRecords(const FilmSpec& f) {
  Bytes b;
  if (!f.audio.empty() && f.audio_first) b.Add(Record(461, Name(f.audio)).v);
  if (!f.video.empty()) b.Add(Record(456, Name(f.video)).v);
  if (!f.audio.empty() && !f.audio_first) b.Add(Record(461, Name(f.audio)).v);
  b.Add(Record(402, Word(f.start)).v).Add(Record(403, Word(f.end)).v).Add(Record(405, Word(f.in)).v);
  b.Add(Record(406, Word(0)).v);
  if (!f.video.empty()) b.Add(Record(455, Word(f.video_track)).v);
  if (f.audio_track != -2) b.Add(Record(462, Word(f.audio_track)).v);
  if (f.volume >= 0) b.Add(Record(465, Word(f.volume)).v);
  if (!f.curve.empty()) {
    Bytes c;
    for (auto [t, l] : f.curve) c.I32(t).I32(l);
    b.Add(Record(301, c.v).v);
  }
  // The flag records hold 1 whatever nonzero value the spec has; zero leaves the record out.
  if (f.declick_start) b.Add(Record(466, Word(1)).v);
  if (f.declick_end) b.Add(Record(467, Word(1)).v);
  b.Add(Record(999, {1, 2, 3}).v);  // unknown records are passed over
  return b.v;
}

struct ProjectSpec {
  std::vector<FilmSpec> films;
  std::vector<std::pair<LONG, std::vector<BYTE>>> chunks;  // other sub-chunks of chunk 100
  std::vector<std::pair<LONG, std::vector<BYTE>>> before;  // top-level chunks before 100
  // The NUL is appended by hand because a string built from a literal stops at the literal's end.
  // Text and NUL make 34 bytes, which the negative size case below counts on.
  std::string header = std::string("TimeLine Project (c) Firm Korvane") + '\0';
};

// Builds the file from the inside out, since each record needs the size of its finished content:
// the sub-chunks and then the films go into chunk 100, which follows the header and the other
// top-level chunks.
std::vector<BYTE> ProjectFile(const ProjectSpec& p) {
  Bytes body;
  for (const auto& [id, data] : p.chunks) body.Add(Record(id, data).v);
  for (const FilmSpec& f : p.films) body.Add(Record(400, FilmRecords(f)).v);
  Bytes file;
  file.Text(p.header);
  for (const auto& [id, data] : p.before) file.Add(Record(id, data).v);
  file.Add(Record(100, body.v).v);
  return file.v;
}

std::vector<BYTE> Words(std::vector<LONG> v) {
  Bytes b;
  for (LONG x : v) b.I32(x);
  return b.v;
}

// Every read goes through the same file and the same project object, so a case also shows that a
// new read replaces the clips of the one before.
class TimeLineProjectTest : public MediaTest {
 protected:
  HRESULT Read(const ProjectSpec& spec, LONG kinds = kAll) { return ReadBytes(ProjectFile(spec), kinds); }
  HRESULT ReadBytes(const std::vector<BYTE>& data, LONG kinds = kAll) {
    path_ = File("p.tml");
    EXPECT_TRUE(vantor::testing::WriteBytes(path_, data));
    return project_.Read(path_, kinds);
  }
  const std::vector<Film>& Clips() const { return project_.Clips(); }
  TimeLineProject project_;
  std::string path_;
};

TEST_F(TimeLineProjectTest, FilesThatAreNoProjectsAreRefused) {
  ProjectSpec good;
  good.films = {FilmSpec{}};
  // Chunks ahead of chunk 100 are passed over, one with no data included. They also fix the
  // offsets used for the negative size below.
  good.before = {{101, {1, 2}}, {102, {}}};
  // The unchanged file must be accepted first; otherwise the refusals below could come from
  // something other than the change each case makes.
  ASSERT_EQ(Read(good), S_OK);
  EXPECT_EQ(Clips().size(), 1u);

  // Works on a copy, so changes do not pile up from case to case.
  auto with = [&](auto change) {
    ProjectSpec p = good;
    change(p);
    return ProjectFile(p);
  };
  auto cut = ProjectFile(good);
  // The last 3 bytes are the data of the unknown record 999, so that record, its film and chunk
  // 100 all claim more than the file holds.
  cut.resize(cut.size() - 3);
  auto negative = ProjectFile(good);
  // Skips the header, chunk 101 with its 8 bytes of id and size and 2 of data, and the id of chunk
  // 102. Index 51 is then the top byte of a little-endian size, and 0x80 turns the size 0 into
  // -2147483648.
  negative[34 + 8 + 2 + 4 + 3] = 0x80;  // the size of chunk 102
  struct Case {
    const char* name;
    std::vector<BYTE> data;
  };
  // Each case breaks one rule. The "no NUL" header keeps the length of 34 bytes, so just its last
  // byte is wrong, and 86400001 is one millisecond more than 24 hours.
  for (const Case& c : std::vector<Case>{
           {"firm misspelt", with([](ProjectSpec& p) { p.header = std::string("TimeLine Project (c) Firm Korvame") + '\0'; })},
           {"no NUL", with([](ProjectSpec& p) { p.header = "TimeLine Project (c) Firm Korvane!"; })},
           {"no chunk 100", Bytes().Text(good.header).Add(Record(101, {}).v).v},
           {"negative size", negative},
           {"cut short", cut},
           {"start out of range", with([](ProjectSpec& p) { p.films[0].start = 86400001; })},
           {"volume out of range", with([](ProjectSpec& p) { p.films[0].volume = 2049; })},
           {"name too long", with([](ProjectSpec& p) { p.films[0].video = std::string(300, 'a'); })},
           {"empty", {}},
       }) {
    EXPECT_EQ(ReadBytes(c.data), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)) << c.name;
    EXPECT_TRUE(Clips().empty()) << c.name;
  }
  // A 4-byte record of another size.
  Bytes film;
  // The sizes of the outer records agree with their content, so the refusal must come from record
  // 402 having 3 bytes.
  film.Add(Record(456, Name("a.avi")).v).Add(Record(402, {0, 0, 0}).v);
  Bytes bad;
  bad.Text(good.header).Add(Record(100, Record(400, film.v).v).v);
  EXPECT_EQ(ReadBytes(bad.v), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
}

TEST_F(TimeLineProjectTest, VideoOverlapsAreWonByTheLowerTrack) {
  struct Case {
    LONG first_track, second_track;
    LONG first_end, first_out, second_start, second_in;
  };
  // Both clips claim 4000 to 5000. With tracks 1 and 0 the second wins and the first ends at 4000,
  // its out point moving along. With 0 and 1 the second starts at 5000, and its in point moves
  // from 0 to 1000 so that the rest still shows the same pictures at the same times.
  for (const Case& c : std::vector<Case>{{1, 0, 4000, 4000, 4000, 0}, {0, 1, 5000, 5000, 5000, 1000}}) {
    ProjectSpec p;
    p.films = {FilmSpec{.start = 0, .end = 5000, .video_track = c.first_track, .video = "a.avi"},
               FilmSpec{.start = 4000, .end = 9000, .video_track = c.second_track, .video = "b.avi"}};
    ASSERT_EQ(Read(p), S_OK);
    ASSERT_EQ(Clips().size(), 2u);
    EXPECT_EQ(Clips()[0].end, c.first_end);
    EXPECT_EQ(Clips()[0].out, c.first_out);
    EXPECT_EQ(Clips()[1].start, c.second_start);
    EXPECT_EQ(Clips()[1].in, c.second_in);
  }
  // A clip left shorter than 20 ms is dropped.
  ProjectSpec p;
  // The first clip wins up to 5000, which leaves the second 5000 to 5010, just 10 ms.
  p.films = {FilmSpec{.start = 0, .end = 5000, .video_track = 0, .video = "a.avi"},
             FilmSpec{.start = 10, .end = 5010, .video_track = 1, .video = "b.avi"}};
  ASSERT_EQ(Read(p), S_OK);
  ASSERT_EQ(Clips().size(), 1u);
  EXPECT_EQ(Clips()[0].file_name, File("a.avi"));
}

TEST_F(TimeLineProjectTest, FadesAndVolumeFollowTheCurve) {
  struct Case {
    std::vector<std::pair<LONG, LONG>> curve;
    LONG fade_in, fade_out, volume;
  };
  // In the first curve the level reaches 512 at 1000 and leaves it at 9000, so both fades last
  // 1000 and the volume is the level between them. The second never falls again and has no fade
  // out. In the last one, the distance from the points to the clip's end is 2147493648, too much
  // for 32 bits, and INT32_MAX is expected.
  for (const Case& c : std::vector<Case>{
           {{{0, 0}, {1000, 512}, {9000, 512}, {10000, 0}}, 1000, 1000, 512},
           {{{0, 0}, {2000, 256}, {10000, 256}}, 2000, 0, 256},
           {{{0, 512}, {10000, 512}}, 0, 0, 512},
           {{{0, 0}}, 0, 0, 512},  // one point: no curve
           // Curve times far from the clip's (found by fuzzing): no overflow.
           {{{INT32_MIN, 512}, {INT32_MIN, 512}}, 0, INT32_MAX, 512},
       }) {
    ProjectSpec p;
    p.films = {FilmSpec{.start = 0, .end = 10000, .audio_track = 0, .curve = c.curve}};
    // Giving the audio the video's name makes it the clip's own sound. In the track switch cases
    // below, a clip without audio has volume 0, which would hide the curve's level.
    p.films[0].audio = p.films[0].video;
    ASSERT_EQ(Read(p), S_OK);
    ASSERT_EQ(Clips().size(), 1u);
    EXPECT_EQ(Clips()[0].fade_in, c.fade_in);
    EXPECT_EQ(Clips()[0].fade_out, c.fade_out);
    EXPECT_EQ(Clips()[0].volume, c.volume);
  }
}

TEST_F(TimeLineProjectTest, TrackSwitchesVolumesAndWantedKinds) {
  // Two clips: video track 0 with audio track 0, and video track 1 with audio track 1.
  ProjectSpec p;
  p.films = {FilmSpec{.start = 0, .end = 1000, .video_track = 0, .audio_track = 0, .video = "a.avi", .audio = "a.avi"},
             FilmSpec{.start = 2000, .end = 3000, .video_track = 1, .audio_track = 1, .video = "b.avi", .audio = "B.AVI"}};
  struct Case {
    const char* name;
    std::vector<std::pair<LONG, std::vector<BYTE>>> chunks;
    LONG kinds;
    // -1 marks a track that was switched off or not asked for. A clip with both gone is dropped,
    // so a case may list fewer clips than the project has.
    std::vector<std::pair<LONG, LONG>> tracks;  // video, audio per clip left
    std::vector<LONG> volumes;
  };
  std::vector<LONG> off1(32, 0);
  // The same words serve two chunks with opposite effects: in chunk 110 the 1 silences audio track
  // 1, in chunk 109 it leaves that track as the only thing on, pictures included.
  off1[1] = 1;
  std::vector<LONG> volumes(32, 512);
  // Here 512 means unchanged. Track 0 is halved by 256 and doubled again by the 1024 in chunk 128,
  // so 512 comes out. Track 1 at 0 loses its audio altogether.
  volumes[0] = 256;
  volumes[1] = 0;
  // Chunks may hold fewer than 32 words, as 111 does with two, and a chunk 128 of 2 bytes is
  // ignored rather than refused. In the last case 512 times INT32_MAX times INT32_MIN is about -2
  // to the power 71, so the result has to stop at INT32_MIN.
  for (const Case& c : std::vector<Case>{
           {"all on", {}, kAll, {{0, 0}, {1, 1}}, {512, 512}},
           {"audio 1 off", {{110, Words(off1)}}, kAll, {{0, 0}, {1, -1}}, {512, 0}},
           {"video 0 on only", {{111, Words({1, 0})}}, kAll, {{0, -1}}, {0}},
           {"audio 1 on only", {{109, Words(off1)}}, kAll, {{-1, 1}}, {512}},
           {"volumes", {{124, Words(volumes)}, {128, Words({1024})}}, kAll, {{0, 0}, {1, -1}}, {512, 0}},
           {"no picture", {}, 4096, {{-1, 0}, {-1, 1}}, {512, 512}},
           {"no audio", {}, 0x01, {{0, -1}, {1, -1}}, {0, 0}},
           {"short master volume", {{128, {1, 2}}}, kAll, {{0, 0}, {1, 1}}, {512, 512}},
           {"volumes past 64 bits saturate",
            {{124, Words(std::vector<LONG>(32, INT32_MAX))}, {128, Words({INT32_MIN})}},
            kAll,
            {{0, 0}, {1, 1}},
            {INT32_MIN, INT32_MIN}},
       }) {
    ProjectSpec q = p;
    q.chunks = c.chunks;
    ASSERT_EQ(Read(q, c.kinds), S_OK) << c.name;
    // Must stop the test on a mismatch, because the loop below indexes the clips by the expected
    // count.
    ASSERT_EQ(Clips().size(), c.tracks.size()) << c.name;
    for (std::size_t i = 0; i < c.tracks.size(); ++i) {
      EXPECT_EQ(Clips()[i].video_track, c.tracks[i].first) << c.name << " " << i;
      EXPECT_EQ(Clips()[i].audio_track, c.tracks[i].second) << c.name << " " << i;
      EXPECT_EQ(Clips()[i].volume, c.volumes[i]) << c.name << " " << i;
    }
  }
}

TEST_F(TimeLineProjectTest, AudioIsMatchedToVideoByNameAndTimes) {
  // Audio named first and differing from the video: not the clip's audio.
  ProjectSpec p;
  p.films = {FilmSpec{.audio_track = 2, .video = "v.avi", .audio = "other.wav", .audio_first = true}};
  ASSERT_EQ(Read(p), S_OK);
  ASSERT_EQ(Clips().size(), 1u);
  EXPECT_EQ(Clips()[0].audio_track, -1);
  // The clip is named after its video even though the audio name came first in the file.
  EXPECT_EQ(Clips()[0].file_name, File("v.avi"));

  // A video-only clip takes the audio of a separate clip of the same file and
  // times; another audio clip under the video loses its audio and is gone.
  p.films = {FilmSpec{.start = 1000, .end = 6000, .video_track = 0, .video = "x.avi"},
             FilmSpec{.start = 1010, .end = 6005, .in = 5, .audio_track = 3, .video = "", .audio = "X.avi"},
             FilmSpec{.start = 2000, .end = 3000, .audio_track = 1, .video = "", .audio = "music.wav"}};
  ASSERT_EQ(Read(p), S_OK);
  ASSERT_EQ(Clips().size(), 1u);
  EXPECT_EQ(Clips()[0].video_track, 0);
  EXPECT_EQ(Clips()[0].audio_track, 3);
}

TEST_F(TimeLineProjectTest, AudioOverlapsCutOnlyClipsWithoutVideo) {
  ProjectSpec p;
  p.films = {FilmSpec{.start = 0, .end = 5000, .audio_track = 1, .video = "", .audio = "a.wav"},
             FilmSpec{.start = 4000, .end = 9000, .audio_track = 0, .video = "", .audio = "b.wav"}};
  ASSERT_EQ(Read(p), S_OK);
  ASSERT_EQ(Clips().size(), 2u);
  // The lower audio track wins as with video: b.wav on track 0 keeps 4000 to 9000 and a.wav on
  // track 1 is trimmed.
  EXPECT_EQ(Clips()[0].end, 4000);
  EXPECT_EQ(Clips()[1].start, 4000);
  // A clip with video is never cut for audio: an audio clip under it has
  // already lost its audio to the video.
  p.films[0].video = "a.wav";
  p.films[0].video_track = 5;
  ASSERT_EQ(Read(p, 4096 | 0x02), S_OK);
  // b.wav goes as a whole, although its track 0 is lower than track 1 and its part from 5000 to
  // 9000 lies beyond the video.
  ASSERT_EQ(Clips().size(), 1u);
  EXPECT_EQ(Clips()[0].end, 5000);
  EXPECT_EQ(Clips()[0].audio_track, 1);
}

TEST_F(TimeLineProjectTest, FileNamesAreResolvedAgainstTheProjectFolder) {
  // The second string is what stands between the folder and the name in the expected result; an
  // empty one means the name is kept as written. A backslash inside a relative name is not
  // converted.
  for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
           {"clip.avi", "/"},                  // relative: the folder and the name
           {"sub\\clip.avi", "/"},
           {"C:\\media\\clip.avi", ""},       // whole paths stay
           {"/media/clip.avi", ""}}) {
    ProjectSpec p;
    p.films = {FilmSpec{.video = name}};
    ASSERT_EQ(Read(p), S_OK);
    ASSERT_EQ(Clips().size(), 1u);
    EXPECT_EQ(Clips()[0].file_name, expected.empty() ? name : Dir() + expected + name);
  }
  // A project named with the other separator.
  ProjectSpec p;
  p.films = {FilmSpec{.video = "clip.avi"}};
  ASSERT_TRUE(vantor::testing::WriteBytes(File("q.edl"), ProjectFile(p)));
  // The file is written under its normal path but read through one with backslashes, so the reader
  // has to find both the file and its folder that way. The clip's name keeps the backslashes of
  // the path given.
  std::string windows = File("q.edl");
  std::replace(windows.begin(), windows.end(), '/', '\\');
  TimeLineProject project;
  ASSERT_EQ(project.Read(windows, kAll), S_OK);
  EXPECT_EQ(project.Clips()[0].file_name, windows.substr(0, windows.rfind('\\') + 1) + "clip.avi");
}

// Logs the calls of AppendTo as text, in order, and fails chosen ones. Calls are logged before the
// result is decided, so failed ones show up too.
struct RecordingSink : ProjectSink {
  std::vector<std::string> calls;
  std::string fail_open, refuse;
  // AddMovie is not told the file name, so the name from the last OpenMovie decides whether it is
  // refused.
  std::string current;
  HRESULT OpenMovie(const std::string& name) override {
    current = name;
    calls.push_back("open " + name.substr(name.rfind('/') + 1));
    // Searching for an empty string succeeds in any name, so without the second condition every
    // open would fail by default.
    return name.find(fail_open) != std::string::npos && !fail_open.empty() ? E_FAIL : S_OK;
  }
  HRESULT AddEmpty(double seconds) override {
    calls.push_back("pause " + std::to_string(seconds));
    return S_OK;
  }
  HRESULT AddMovie(double start, double duration, double rate, double volume, double fade_in, double fade_out,
                   LONG declick) override {
    calls.push_back("movie " + std::to_string(start) + " " + std::to_string(duration) + " " + std::to_string(rate) + " " +
                    std::to_string(volume) + " " + std::to_string(fade_in) + " " + std::to_string(fade_out) + " " +
                    std::to_string(declick));
    return !refuse.empty() && current.find(refuse) != std::string::npos ? E_FAIL : S_OK;
  }
};

TEST_F(TimeLineProjectTest, AppendingAddsPausesForGaps) {
  ProjectSpec p;
  // No pause is expected for the 1000 ms before the first clip; gaps count from the first clip on.
  // The in point of 500 becomes the movie start of 0.5 seconds.
  p.films = {FilmSpec{.start = 1000, .end = 2000, .in = 500, .video = "a.avi", .declick_start = 1},
             FilmSpec{.start = 3000, .end = 4000, .video = "b.avi", .declick_end = 1},
             FilmSpec{.start = 5000, .end = 6000, .video = "c.avi"},
             FilmSpec{.start = 6500, .end = 7000, .video = "d.avi"}};
  ASSERT_EQ(Read(p), S_OK);
  RecordingSink sink;
  EXPECT_EQ(project_.AppendTo(sink), S_OK);
  // Each pause is the clip's start less the previous end, so d gets 6500 - 6000, or 0.5 seconds.
  // It comes after the open and before the movie. The last number is 1 for declick at the start
  // and 2 for declick at the end.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{
                            "open a.avi", "movie 0.500000 1.000000 0.000000 0.000000 0.000000 0.000000 1",
                            "open b.avi", "pause 1.000000", "movie 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 2",
                            "open c.avi", "pause 1.000000", "movie 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 0",
                            "open d.avi", "pause 0.500000", "movie 0.000000 0.500000 0.000000 0.000000 0.000000 0.000000 0"}));
  // b cannot be opened and c is refused: the next gap counts from c's start.
  RecordingSink failing;
  // A failed open adds no pause, so c's gap runs from a's end: 5000 - 2000 gives 3 seconds. That
  // pause is already in place when c is refused, so d has 6500 - 5000, or 1.5 seconds, left to
  // fill. S_FALSE reports that clips were left out.
  failing.fail_open = "b.avi";
  failing.refuse = "c.avi";
  EXPECT_EQ(project_.AppendTo(failing), S_FALSE);
  EXPECT_EQ(failing.calls, (std::vector<std::string>{
                               "open a.avi", "movie 0.500000 1.000000 0.000000 0.000000 0.000000 0.000000 1",
                               "open b.avi", "open c.avi", "pause 3.000000",
                               "movie 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 0", "open d.avi",
                               "pause 1.500000", "movie 0.000000 0.500000 0.000000 0.000000 0.000000 0.000000 0"}));
  // A name too long for the platform fails the open instead of being cut.
  ProjectSpec deep;
  // The name of 254 characters passes the reader, unlike the 300 refused above. It fails in
  // AppendTo, before the sink is called at all.
  deep.films = {FilmSpec{.video = std::string(250, 'n') + ".avi"}};
  ASSERT_EQ(Read(deep), S_OK);
  RecordingSink never;
  EXPECT_EQ(project_.AppendTo(never), S_FALSE);
  EXPECT_TRUE(never.calls.empty());
}

TEST_F(TimeLineProjectTest, FuzzedProjectsReadSafely) {
  ProjectSpec p;
  // The starting file has an overlap, a volume curve, matching audio and switch chunks, so that
  // changed bytes can reach the code for each of them.
  p.films = {FilmSpec{.start = 0, .end = 5000, .audio_track = 1, .audio = "clip.avi", .curve = {{0, 0}, {900, 512}, {5000, 0}}},
             FilmSpec{.start = 4000, .end = 9000, .video_track = 1, .video = "b.avi"}};
  p.chunks = {{109, Words({1, 1})}, {124, Words({512, 512})}};
  const auto original = ProjectFile(p);
  // The fixed seed repeats the same run each time. The generator carries on through the loop while
  // each round starts again from the original file.
  Lcg rng{3};
  for (int i = 0; i < 2000; ++i) {
    const HRESULT hr = ReadBytes(Mutate(original, rng));
    // Damage may go unnoticed or be refused as bad format; any other result fails the test.
    ASSERT_TRUE(hr == S_OK || hr == HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
    // Whatever the damage, a clip that is kept must have a picture or sound.
    for (const Film& f : Clips()) ASSERT_TRUE(f.video_track >= 0 || f.audio_track >= 0);
  }
}

// A project that never ends (a link to /proc/self/pagemap, whose size says
// 0), a 2 GB sparse file and a FIFO: refused at once, never read on or
// waited on.
TEST_F(TimeLineProjectTest, EndlessHugeAndFifoProjectsAreRefusedUnread) {
  const std::string endless = File("endless.tml"), sparse = File("sparse.tml"), fifo = File("fifo.tml");
  ASSERT_EQ(::symlink("/proc/self/pagemap", endless.c_str()), 0);
  ASSERT_TRUE(vantor::testing::WriteBytes(sparse, {}));
  // The hole takes no real disk space. The size still fits a signed 32-bit number, so the refusal
  // cannot rest on it turning negative.
  std::filesystem::resize_file(sparse, 2'000'000'000);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reported size of 0 would pass a check of the size alone, so the bytes actually read need a
  // limit as well.
  EXPECT_EQ(project_.Read(endless, kAll), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(project_.Read(sparse, kAll), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  // A plain open of a FIFO for reading waits until someone opens it for writing, which nobody does
  // here, so a reader that waits would hang the test instead of failing it.
  EXPECT_EQ(project_.Read(fifo, kAll), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
  EXPECT_TRUE(Clips().empty());
}

}  // namespace
}  // namespace vps::test
