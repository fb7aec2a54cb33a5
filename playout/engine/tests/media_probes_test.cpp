// Media duration probes on hand-built files: AVI headers and segment chains,
// WAV chunks, Targa headers, title scripts, editor projects (checked against
// the play server's own project reader), the item-level probes, and a short
// fuzz run over all of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "VntPlayServer/media/tests/media_test_util.h"
#include "VntPlayServer/media/movie_file.h"
#include "VntPlayServer/media/timeline_project.h"
#include "playout/engine/items/play_item.h"
#include "playout/engine/probes/media_probes.h"

// The film cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using vps::test::Bytes;
using vps::test::Lcg;
using vps::test::Mutate;
using vps::test::WaveFile;

// An AVI header: one stream list per {type, scale, rate, length}, then a
// "movi" of `payload` bytes; `more` RIFF segments of `segment` bytes follow.
struct StreamSpec {
  const char* type;
  std::uint32_t scale, rate, length;
};
std::vector<BYTE> AviFile(const std::vector<StreamSpec>& streams, std::size_t payload = 16, int more = 0,
                          std::size_t segment = 32, std::uint32_t strhSize = 56) {
  Bytes hdrl;
  hdrl.Text("hdrl").Chunk("avih", std::vector<BYTE>(56, 0));
  for (const StreamSpec& s : streams) {
    Bytes strh;
    strh.Text(s.type).U32(0).U32(0).U32(0).U32(0).U32(s.scale).U32(s.rate).U32(0).U32(s.length);
    strh.Zeros(strhSize - 36);
    Bytes strl;
    strl.Text("strl").Chunk("strh", strh.v).Chunk("strf", std::vector<BYTE>(40, 0));
    hdrl.Text("LIST").U32(static_cast<std::uint32_t>(strl.v.size())).Add(strl.v);
  }
  Bytes body;
  body.Text("AVI ").Text("LIST").U32(static_cast<std::uint32_t>(hdrl.v.size())).Add(hdrl.v);
  body.List("LIST", "movi", std::vector<BYTE>(payload, 0));
  Bytes file;
  file.Text("RIFF").U32(static_cast<std::uint32_t>(body.v.size())).Add(body.v);
  for (int i = 0; i < more; ++i) file.List("RIFF", "AVIX", std::vector<BYTE>(segment - 12, 0));
  return file.v;
}

// A size field written as the file holds it.
constexpr std::uint64_t kActualSize = ~std::uint64_t{0};

// A file, whether its probe accepts it and the seconds it gives then.
struct FileCase {
  const char* name;
  std::vector<BYTE> file;
  bool ok;
  double seconds;
};

class ProbeTest : public vps::test::MediaTest {
 protected:
  void Check(bool (*probe)(aStrd, double&, bool), const char* name, const std::vector<FileCase>& rows) {
    for (const FileCase& r : rows) {
      double seconds = -1;
      EXPECT_EQ(probe(aStrd(Write(name, r.file)), seconds, false), r.ok) << r.name;
      if (r.ok) {
        EXPECT_NEAR(seconds, r.seconds, 1e-9) << r.name;
      }
    }
  }
  std::string Write(const std::string& name, const std::vector<BYTE>& data) {
    const std::string path = File(name);
    EXPECT_TRUE(vantor::testing::WriteBytes(path, data));
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = File(name);
    EXPECT_TRUE(vantor::testing::WriteText(path, text));
    return path;
  }
};

TEST_F(ProbeTest, AviHeadersAndSegments) {
  Check(ProbeAviDuration, "a.avi", {
      {"video 25/1 x 250", AviFile({{"vids", 1, 25, 250}}), true, 10.0},
      {"NTSC rate", AviFile({{"vids", 1001, 30000, 300}}), true, 10.01},
      {"audio first", AviFile({{"auds", 1, 48000, 96000}, {"vids", 1, 25, 50}}), true, 2.0},
      {"interleaved DV", AviFile({{"iavs", 1, 25, 75}}), true, 3.0},
      {"rate 0", AviFile({{"vids", 1, 0, 250}}), false, 0},
      {"scale 0", AviFile({{"vids", 0, 25, 250}}), false, 0},
      {"sound only: the sound's length", AviFile({{"auds", 4, 192000, 96000}}), true, 2.0},
      {"no stream at all", AviFile({}), false, 0},
      {"short stream header", AviFile({{"vids", 1, 25, 250}}, 16, 0, 32, 48), false, 0},
      {"two segments to the end", AviFile({{"vids", 1, 25, 250}}, 16, 1, 64), true, 10.0},
      {"three segments to the end", AviFile({{"vids", 1, 25, 250}}, 16, 2, 40), true, 10.0},
  });

  // The last segment claims more than the file holds.
  std::vector<BYTE> cut = AviFile({{"vids", 1, 25, 250}}, 16, 1, 64);
  cut.resize(cut.size() - 1);
  double seconds = 0;
  EXPECT_FALSE(ProbeAviDuration(aStrd(Write("cut.avi", cut)), seconds, false));
  // Cut in its index, after a whole "movi" list: the frames are all there.
  // Cut inside the "movi" list: they are not.
  std::vector<BYTE> indexed = AviFile({{"vids", 1, 25, 250}}, 100);
  Bytes idx1;
  idx1.Chunk("idx1", std::vector<BYTE>(32, 0));
  indexed.insert(indexed.end(), idx1.v.begin(), idx1.v.end());
  const std::uint32_t riff = static_cast<std::uint32_t>(indexed.size() - 8);
  for (int b = 0; b < 4; ++b) indexed[4 + b] = static_cast<BYTE>(riff >> (8 * b));
  for (std::size_t drop : {std::size_t{10}, std::size_t{40}, std::size_t{41}, std::size_t{90}}) {
    std::vector<BYTE> file(indexed.begin(), indexed.end() - static_cast<long>(drop));
    EXPECT_EQ(ProbeAviDuration(aStrd(Write("cut.avi", file)), seconds, false), drop <= 40) << drop;
  }
  // Bytes after the last segment that start no segment end the walk.
  std::vector<BYTE> tail = AviFile({{"vids", 1, 25, 250}});
  for (char c : std::string("JUNKxxxx")) tail.push_back(static_cast<BYTE>(c));
  EXPECT_TRUE(ProbeAviDuration(aStrd(Write("tail.avi", tail)), seconds, false));
  // Not an AVI at all, and no file.
  EXPECT_FALSE(ProbeAviDuration(aStrd(Write("w.avi", WaveFile(2, 44100, 16, std::vector<BYTE>(400)))), seconds, false));
  EXPECT_FALSE(ProbeAviDuration(aStrd(File("none.avi")), seconds, false));
}

TEST_F(ProbeTest, WavChunks) {
  Bytes list;
  list.List("LIST", "INFO", Bytes().Chunk("ISFT", std::vector<BYTE>(13, 'x')).v);
  Bytes odd;
  odd.Chunk("junk", std::vector<BYTE>(3, 1));
  Bytes fact;
  fact.Chunk("fact", Bytes().U32(22050).v);
  std::vector<BYTE> overlong = WaveFile(1, 8000, 8, std::vector<BYTE>(4000, 128));
  overlong[40] = 0xFF;  // the data chunk claims 65 535 bytes, more than the file has
  overlong[41] = 0xFF;
  Check(ProbeWavDuration, "a.wav", {
      {"44.1 kHz stereo 16-bit", WaveFile(2, 44100, 16, std::vector<BYTE>(176400)), true, 1.0},
      {"LIST before data", WaveFile(2, 44100, 16, std::vector<BYTE>(176400), list.v), true, 1.0},
      {"odd chunk padded", WaveFile(1, 48000, 16, std::vector<BYTE>(48000), odd.v), true, 0.5},
      // The sound played is the data's: a "fact" that says otherwise is not heard.
      {"fact says otherwise", WaveFile(1, 44100, 16, std::vector<BYTE>(100), fact.v), true, 50.0 / 44100},
      {"8-bit mono", WaveFile(1, 8000, 8, std::vector<BYTE>(4000, 128)), true, 0.5},
      {"data past the end: cut short", overlong, false, 0},
      {"rate 0", WaveFile(2, 0, 16, std::vector<BYTE>(400)), false, 0},
      {"4-bit samples", WaveFile(1, 8000, 4, std::vector<BYTE>(400)), false, 0},
      {"no channels", WaveFile(0, 8000, 16, std::vector<BYTE>(400)), false, 0},
      {"an AVI", AviFile({{"vids", 1, 25, 250}}), false, 0},
  });
  // No data chunk before the end.
  std::vector<BYTE> noData = WaveFile(2, 44100, 16, {});
  noData.resize(noData.size() - 8);
  double seconds = 0;
  EXPECT_FALSE(ProbeWavDuration(aStrd(Write("n.wav", noData)), seconds, false));
}

// One table of WAVE files through the play-out's probe and the play
// server's movie alike: what one plays, the other takes, for as long; what
// one refuses, the other refuses in the same words. Broadcast WAVE files
// carry "bext" (and ffmpeg's "-rf64 auto" a "JUNK") before "fmt ".
TEST_F(ProbeTest, WaveFilesAreReadAsThePlayServerReadsThem) {
  Bytes fmt;
  fmt.U16(1).U16(2).U32(48000).U32(192000).U16(4).U16(16);
  const std::vector<BYTE> tone(48000, 7);  // 0.25 s
  // A form of chunks, sized as a writer that knows its sizes writes it.
  auto form = [](std::vector<std::pair<std::string, std::vector<BYTE>>> chunks, const char* riff = "RIFF") {
    Bytes body;
    body.Text("WAVE");
    for (const auto& [id, data] : chunks) body.Chunk(id, data);
    Bytes file;
    file.Text(riff).U32(static_cast<std::uint32_t>(body.v.size())).Add(body.v);
    return file.v;
  };
  const std::vector<BYTE> bext(603, 'b');  // odd: a pad byte follows
  const std::vector<BYTE> junk(28, 0);
  Bytes info;
  info.Text("INFO").Chunk("ISFT", std::vector<BYTE>(13, 'x'));
  // RF64: sizes all ones, the real ones in "ds64" (0: unknown, as a writer
  // to a pipe leaves them); the form's and the sound's sizes as given.
  auto rf64 = [&](bool sizesKnown, std::uint64_t data = kActualSize, std::uint64_t riff = kActualSize, bool dataFirst = false) {
    std::vector<BYTE> file =
        dataFirst ? form({{"ds64", std::vector<BYTE>(28, 0)}, {"data", tone}, {"fmt ", fmt.v}}, "RF64")
                  : form({{"ds64", std::vector<BYTE>(28, 0)}, {"fmt ", fmt.v}, {"data", tone}}, "RF64");
    auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
      for (int b = 0; b < bytes; ++b) file[at + b] = static_cast<BYTE>(v >> (8 * b));
    };
    put(4, 0xFFFFFFFF, 4);
    if (sizesKnown) {
      put(20, riff == kActualSize ? file.size() - 8 : riff, 8);
      put(28, data == kActualSize ? tone.size() : data, 8);
    }
    put(dataFirst ? 48 + 4 : file.size() - tone.size() - 4, 0xFFFFFFFF, 4);
    return file;
  };
  // Where the sound starts in those files: 12 + the "ds64" (36) + the "fmt " (24) + its header.
  constexpr std::uint64_t kRf64DataAt = 12 + 36 + 24 + 8;
  const std::string rf64End = std::to_string(kRf64DataAt + tone.size());
  std::vector<BYTE> cut = form({{"bext", bext}, {"fmt ", fmt.v}, {"data", tone}});
  cut.resize(cut.size() - 1000);
  // A chunk before the sound whose size runs past the file's end (all ones
  // but one): what it hides cannot be found.
  auto claiming = [&](std::vector<std::pair<std::string, std::vector<BYTE>>> chunks, std::size_t sizeAt) {
    std::vector<BYTE> file = form(std::move(chunks));
    for (int b = 0; b < 4; ++b) file[sizeAt + b] = static_cast<BYTE>(0xFFFFFFFEu >> (8 * b));
    return file;
  };
  const struct {
    const char* what;
    std::vector<BYTE> file;
    double seconds;  // < 0: refused
    std::string reason;
  } rows[] = {
      {"fmt, data", form({{"fmt ", fmt.v}, {"data", tone}}), 0.25, ""},
      {"bext (odd, padded) before fmt", form({{"bext", bext}, {"fmt ", fmt.v}, {"data", tone}}), 0.25, ""},
      {"JUNK before fmt, as -rf64 auto writes", form({{"JUNK", junk}, {"fmt ", fmt.v}, {"data", tone}}), 0.25, ""},
      {"bext, JUNK, fmt, LIST, data", form({{"bext", bext}, {"JUNK", junk}, {"fmt ", fmt.v}, {"LIST", info.v}, {"data", tone}}),
       0.25, ""},
      {"data before fmt", form({{"data", tone}, {"fmt ", fmt.v}}), 0.25, ""},
      {"LIST after data", form({{"fmt ", fmt.v}, {"data", tone}, {"LIST", info.v}}), 0.25, ""},
      {"odd data, padded", form({{"fmt ", fmt.v}, {"data", std::vector<BYTE>(48001, 7)}, {"LIST", info.v}}), 0.25, ""},
      {"RF64 with its sizes", rf64(true), 0.25, ""},
      {"RF64 written to a pipe", rf64(false), 0.25, ""},
      // 64-bit sizes past 2^63 and at the wrap: a sum with the sound's
      // position wraps to a size the file holds.
      {"RF64 form size at the wrap", rf64(true, kActualSize, ~std::uint64_t{0} - 3), 0.25, ""},
      {"RF64 sound past 2^63", rf64(true, (std::uint64_t{1} << 63) + 1), -1,
       "it is cut short: the file ends at byte " + rf64End + ", before the end of its sound at byte 9223372036854775889"},
      {"RF64 sound that wraps into the file", rf64(true, std::uint64_t{0} - 40), -1,
       "it is cut short: the file ends at byte " + rf64End + ", before the end of its sound at byte 18446744073709551656"},
      {"RF64 sound of 2^64 - 2 bytes", rf64(true, ~std::uint64_t{0} - 1), -1,
       "it is cut short: the file ends at byte " + rf64End + ", before the end of its sound at byte 18446744073709551694"},
      {"RF64 sound that wraps, before fmt", rf64(true, std::uint64_t{0} - 8, kActualSize, true), -1,
       "it is cut short: the file ends at byte " + rf64End + ", before the end of its sound at byte 18446744073709551664"},
      // Nothing to play is said at load, not found out on air.
      {"no sound", form({{"fmt ", fmt.v}, {"data", {}}}), -1, "it holds no sound: its \"data\" chunk is empty"},
      {"less than one sample frame", form({{"fmt ", fmt.v}, {"data", std::vector<BYTE>(3, 7)}}), -1,
       "it holds no sound: its \"data\" chunk of 3 bytes is less than one sample frame (4 bytes)"},
      {"cut short after bext", cut, -1,
       "it is cut short: the file ends at byte 47656, before the end of its sound at byte 48656"},
      {"no fmt", form({{"bext", bext}, {"data", tone}}), -1, "its WAVE headers have no format (\"fmt \" chunk)"},
      {"no data", form({{"bext", bext}, {"fmt ", fmt.v}}), -1, "it holds no sound (no \"data\" chunk)"},
      {"JUNK past the end before data", claiming({{"fmt ", fmt.v}, {"JUNK", junk}, {"data", tone}}, 40), -1,
       "it is cut short: the file ends at byte 48080, before the end of its \"JUNK\" chunk at byte 4294967338"},
      {"JUNK past the end before fmt", claiming({{"JUNK", junk}, {"fmt ", fmt.v}, {"data", tone}}, 16), -1,
       "it is cut short: the file ends at byte 48080, before the end of its \"JUNK\" chunk at byte 4294967314"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string path = Write("w.wav", r.file);
    vps::MovieFile movie;
    const bool plays = SUCCEEDED(movie.OpenFile(path));
    double seconds = -1;
    std::string why;
    const bool probed = ProbeWavDuration(aStrd(path), seconds, false, &why);
    EXPECT_EQ(plays, r.seconds >= 0) << movie.Reason();
    EXPECT_EQ(probed, r.seconds >= 0) << why;
    if (plays) EXPECT_DOUBLE_EQ(movie.AudioDuration(), r.seconds);
    if (probed) EXPECT_DOUBLE_EQ(seconds, r.seconds);
    EXPECT_EQ(movie.Reason(), r.reason);
    EXPECT_EQ(why, r.reason);
    // The item's notice says the same.
    ChnItem item;
    item.Init(ikSound, 0, aStrd(path));
    if (!plays) EXPECT_EQ(ProbeFailureReason(item), r.reason);
  }
}

std::vector<BYTE> Targa(int width, int height, int bpp, int descriptor, int type = 2, bool whole = true) {
  Bytes t;
  t.U8(0).U8(0).U8(static_cast<unsigned>(type)).Zeros(9).U16(static_cast<unsigned>(width)).U16(
      static_cast<unsigned>(height));
  t.U8(static_cast<unsigned>(bpp)).U8(static_cast<unsigned>(descriptor));
  const std::size_t pixels = static_cast<std::size_t>(width) * height * (bpp / 8);
  t.Zeros(whole ? pixels : pixels - 1);
  return t.v;
}

// A title's length is the play server's (its pages measured by the play
// server's picture class; the agreement with its titles is tested beside
// them). Here: a script that cannot be read, and an item probed without a
// board, which takes a 640 x 480 output at 25 frames/s.
TEST_F(ProbeTest, TitleScripts) {
  double seconds = 0;
  EXPECT_FALSE(ProbeTitleScriptDuration(aStrd(File("none.spt")), seconds, 640, 480, 25.0));
  // A roll without pages: the 480-line window passes once, at 50 lines a second.
  ChnItem title;
  title.Init(ikTitle, 0, aStrd(WriteText("t.spt", "type 0\nspeed 1\n")));
  EXPECT_TRUE(ProbeItem(title, false));
  EXPECT_EQ(title.state, isNew);
  EXPECT_EQ(title.duration, 9600);
}

// ---- editor projects ------------------------------------------------------------------------

struct FilmSpec {
  std::int32_t start, end, in = 0;
  std::int32_t video = 0, audio = -1;  // tracks; -1: no record
  std::string name = "clip.avi";       // video file; empty: none
  std::string audioName;               // empty: none
  bool audioFirst = false;
};

std::vector<BYTE> Project(const std::vector<FilmSpec>& films, const std::vector<std::pair<int, Bytes>>& tables = {}) {
  auto record = [](Bytes& b, int id, const Bytes& data) { b.I32(id).I32(static_cast<std::int32_t>(data.v.size())).Add(data.v); };
  auto name = [](const std::string& s) { return Bytes().Text(s).U8(0); };
  Bytes project;
  for (const auto& [id, data] : tables) record(project, id, data);
  for (const FilmSpec& f : films) {
    Bytes film;
    if (f.audioFirst && !f.audioName.empty()) record(film, 461, name(f.audioName));
    if (!f.name.empty()) record(film, 456, name(f.name));
    if (!f.audioFirst && !f.audioName.empty()) record(film, 461, name(f.audioName));
    record(film, 402, Bytes().I32(f.start));
    record(film, 403, Bytes().I32(f.end));
    record(film, 405, Bytes().I32(f.in));
    record(film, 406, Bytes().I32(0));
    if (f.video >= 0) record(film, 455, Bytes().I32(f.video));
    if (f.audio >= 0) record(film, 462, Bytes().I32(f.audio));
    record(film, 457, Bytes().I32(25000));
    record(film, 777, Bytes().U8(1));  // unknown: passed over
    record(project, 400, film);
  }
  Bytes file;
  file.Text("TimeLine Project (c) Firm Korvane").U8(0);
  record(file, 5, Bytes().U32(1));
  record(file, 100, project);
  return file.v;
}

// What the play server's super-clip of the project lasts.
class DurationSink : public vps::ProjectSink {
 public:
  HRESULT OpenMovie(const std::string&) override { return S_OK; }
  HRESULT AddEmpty(double s) override {
    seconds += s;
    return S_OK;
  }
  HRESULT AddMovie(double, double duration, double, double, double, double, LONG) override {
    seconds += duration;
    return S_OK;
  }
  double seconds = 0;
};

Bytes Words(std::vector<std::int32_t> v) {
  Bytes b;
  for (std::int32_t x : v) b.I32(x);
  return b;
}

TEST_F(ProbeTest, ProjectsAgreeWithThePlayServer) {
  std::vector<std::int32_t> soloAudio1(32, 0);
  soloAudio1[1] = 1;
  std::vector<std::int32_t> volumes(32, 512);
  volumes[0] = 0;
  const struct {
    const char* name;
    std::vector<FilmSpec> films;
    std::vector<std::pair<int, Bytes>> tables;
    bool video, audio;
  } rows[] = {
      {"picture with its sound", {{0, 5000, 0, 0, 0, "clip.avi", "clip.avi"}}, {}, true, true},
      {"sound named first", {{1000, 4000, 0, 0, 1, "CLIP.avi", "clip.avi", true}}, {}, true, true},
      {"other sound dropped by the picture", {{0, 5000, 0, 0, -1, "a.avi"}, {1000, 3000, 0, -1, 2, "", "b.wav"}}, {},
       true, false},
      {"sound after the picture", {{0, 2000, 0, 0, -1, "a.avi"}, {3000, 6000, 0, -1, 0, "", "b.wav"}}, {}, true, true},
      {"overlap: lower track wins",
       {{0, 4000, 0, 1, -1, "a.avi"}, {3000, 8000, 500, 0, -1, "b.avi"}, {8000, 8010, 0, 0, -1, "c.avi"}},
       {},
       true,
       false},
      {"overlap: later one starts late", {{0, 4000, 0, 0, -1, "a.avi"}, {1000, 4010, 0, 1, -1, "b.avi"}}, {}, true, false},
      {"muted video track", {{0, 4000, 0, 1, -1, "a.avi"}, {4000, 9000, 0, 0, -1, "b.avi"}},
       {{112, Words({0, 1})}}, true, false},
      {"solo audio track", {{0, 3000, 0, -1, 0, "", "a.wav"}, {3000, 7000, 0, -1, 1, "", "b.wav"}},
       {{109, Words(soloAudio1)}}, false, true},
      {"silent track", {{0, 3000, 0, -1, 0, "", "a.wav"}, {3000, 7000, 0, -1, 1, "", "b.wav"}},
       {{124, Words(volumes)}, {128, Words({512})}}, false, true},
      {"gap kept between films", {{0, 1000, 0, 0, -1, "a.avi"}, {5000, 6000, 0, 0, -1, "b.avi"}}, {}, true, false},
  };
  for (const auto& r : rows) {
    const std::string path = Write("p.tml", Project(r.films, r.tables));
    double seconds = -1;
    bool video = false, audio = false;
    ASSERT_TRUE(ReadEditorProject(aStrd(path), seconds, video, audio)) << r.name;
    EXPECT_EQ(video, r.video) << r.name;
    EXPECT_EQ(audio, r.audio) << r.name;
    vps::TimeLineProject server;
    ASSERT_EQ(server.Read(path, 0x33 | 4096), S_OK) << r.name;
    DurationSink sink;
    server.AppendTo(sink);
    EXPECT_NEAR(seconds, sink.seconds, 1e-9) << r.name;
  }
}

TEST_F(ProbeTest, ProjectsWithoutLengthOrNotProjects) {
  double seconds = 0;
  bool video = true, audio = true;
  const struct {
    const char* name;
    std::vector<BYTE> file;
  } rows[] = {
      {"only films below 20 ms", Project({{0, 19}, {100, 110}})},
      {"no films", Project({})},
      {"start beyond a day", Project({{0, 86400001}})},
      {"wrong header", AviFile({{"vids", 1, 25, 250}})},
  };
  for (const auto& r : rows) {
    EXPECT_FALSE(ReadEditorProject(aStrd(Write("p.tml", r.file)), seconds, video, audio)) << r.name;
  }
  std::vector<FilmSpec> many;
  for (std::int32_t i = 0; i < 10001; ++i) many.push_back({i * 100, i * 100 + 50});
  EXPECT_FALSE(ReadEditorProject(aStrd(Write("p.tml", Project(many))), seconds, video, audio));
  std::vector<BYTE> cut = Project({{0, 5000}});
  cut.resize(cut.size() - 6);
  EXPECT_FALSE(ReadEditorProject(aStrd(Write("p.tml", cut)), seconds, video, audio));
  EXPECT_FALSE(ReadEditorProject(aStrd(File("none.tml")), seconds, video, audio));
  EXPECT_FALSE(video || audio);
}

TEST_F(ProbeTest, ItemsGetDurationOrError) {
  Write("pic.tga", Targa(8, 8, 24, 0));
  const std::string project = Write("p.tml", Project({{0, 4000, 0, 0, -1, "a.avi"}}));
  const std::string soundProject = Write("s.tml", Project({{0, 2500, 0, -1, 0, "", "a.wav"}}));
  Write("m.avi", AviFile({{"vids", 1, 25, 100}}));
  Write("s.wav", WaveFile(1, 8000, 16, std::vector<BYTE>(8000)));
  Write("x.mp4", AviFile({{"vids", 1, 25, 100}}));
  // A stream header with a huge time scale: a clip of years is a damaged header, not a clip.
  Write("huge.avi", AviFile({{"vids", 0xFFFFFFFFu, 1, 0xFFFFFFFFu}}));
  // What is there under a media name but is no file is never opened (a FIFO would wait for a writer).
  ASSERT_EQ(::mkfifo(File("fifo.avi").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(File("fifo.tga").c_str(), 0600), 0);
  ASSERT_TRUE(std::filesystem::create_directory(File("folder.spt")));
  Write("title.422", std::vector<BYTE>(64, 16));
  const struct {
    std::int32_t kind;
    std::string file;
    bool ok;
    std::int32_t duration;
  } rows[] = {
      {ikPicture, "pic.tga", true, 1000},   {ikLogo, "none.tga", false, 1000},
      {ikMovie, "m.avi", true, 4000},       {ikAnimLogo, "M.AVI", true, 4000},  // any case, as on Windows
      {ikSound, "s.wav", true, 500},        {ikMovie, "p.tml", true, 4000},
      {ikSound, "p.tml", false, 0},         {ikSound, "s.tml", true, 2500},
      {ikMovie, "s.tml", false, 100},       {ikMovie, "x.mp4", false, 100},
      {ikPause, "", true, 1000},            {ikMovie, "huge.avi", false, 100},
      {ikMovie, "fifo.avi", false, 100},    {ikPicture, "fifo.tga", false, 1000},
      {ikTitle, "folder.spt", false, 0},    {ikTitle, "m.avi", false, 0},
      {ikTitle, "s.wav", false, 0},         {ikTitle, "title.422", false, 0},
  };
  for (const auto& r : rows) {
    ChnItem item;
    item.Init(r.kind, 0, aStrd(File(r.file)));
    EXPECT_EQ(ProbeItem(item, false), r.ok) << r.file;
    EXPECT_EQ(item.state, r.ok ? isNew : isError) << r.file;
    EXPECT_EQ(item.duration, r.duration) << r.file;
  }
  // Each refusal says what the file is.
  const struct {
    std::int32_t kind;
    std::string file, why;
  } reasons[] = {
      {ikMovie, "fifo.avi", "it is a FIFO, not a file"},
      {ikTitle, "folder.spt", "it is a folder, not a file"},
      {ikTitle, "m.avi", "it is an AVI file, not a title script"},
      {ikTitle, "s.wav", "it is a WAVE file, not a title script"},
      {ikTitle, "title.422", "it is a 4:2:2 picture, not a title script"},
      {ikMovie, "huge.avi",
       "its video header's rate of 1/4294967295 frames a second would make its 4294967295 frames last longer than "
       "a day"},
  };
  for (const auto& r : reasons) {
    ChnItem item;
    item.Init(r.kind, 0, aStrd(File(r.file)));
    EXPECT_EQ(ProbeFailureReason(item), r.why) << r.file;
  }
  ChnItem unnamed;
  unnamed.Init(ikPicture, 0, aStrd(""));
  EXPECT_FALSE(ProbeItem(unnamed, false));
  EXPECT_EQ(ProbeFailureReason(unnamed), "the item names no file");

  // The fade never outlasts the probed duration.
  ChnItem movie;
  movie.Init(ikMovie, 0, aStrd(File("m.avi")));
  movie.SetFade(9000);
  ASSERT_TRUE(ProbeDuration(movie, false));
  EXPECT_EQ(movie.fade, 4000);
}

// Damaged files of every kind give an answer, never a crash or a hang.
TEST_F(ProbeTest, DamagedFilesAreRefusedCleanly) {
  Write("page.tga", Targa(16, 16, 24, 0));
  const std::vector<BYTE> seeds[] = {
      AviFile({{"auds", 1, 48000, 96000}, {"vids", 1, 25, 250}}, 16, 2, 40),
      WaveFile(2, 44100, 16, std::vector<BYTE>(64)),
      Project({{0, 4000, 0, 1, 0, "a.avi", "a.avi"}, {2000, 6000, 0, 0, -1, "b.avi"}, {5000, 9000, 0, -1, 3, "", "c.wav"}}),
  };
  const std::string script = "type 1\ntarga page.tga\nspeed 3\nloop 2\npos 12\nedge1 10\n";
  Lcg rng{7};
  for (int i = 0; i < 400; ++i) {
    double seconds = 0;
    bool video = false, audio = false;
    ProbeAviDuration(aStrd(Write("f.avi", Mutate(seeds[0], rng))), seconds, false);
    ProbeWavDuration(aStrd(Write("f.wav", Mutate(seeds[1], rng))), seconds, false);
    if (ReadEditorProject(aStrd(Write("f.tml", Mutate(seeds[2], rng))), seconds, video, audio)) {
      EXPECT_GT(seconds, 0);
      EXPECT_LE(seconds, 86400.0);
    }
    const std::vector<BYTE> text(script.begin(), script.end());
    ProbeTitleScriptDuration(aStrd(Write("f.spt", Mutate(text, rng))), seconds, 640, 480, 25.0);
    EXPECT_TRUE(std::isfinite(seconds));
  }
}

}  // namespace
