// Media as ffmpeg and cjpeg make them, played by the headless play-out as a
// user plays a list, checked on its recording and its log book: a WAVE
// file's channels stay where they are wherever its samples start; a WAVE
// file written to a pipe plays to its end; a JPEG cut short but closed with
// its end mark, an AVI cut short, a blank DV frame and an AVI's sound that
// cannot play are each named for what they are; an AVI that ends after its
// frames (its index cut off or never written) plays.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "tests/e2e/headless_runs.h"
#include "vantor/testing/files.h"
#include "vantor/testing/y4m.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Frame = std::vector<std::uint8_t>;  // UYVY, 720 x 576

constexpr int kW = 720, kH = 576;
constexpr int kRate = 48000, kSamplesPerFrame = 1920;  // the recording's sound: 48 kHz, 2 x 16 bits
constexpr std::size_t kRecordingHeader = 44;

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
Bytes Chunk(const char* id, const Bytes& data) {
  Bytes c(id, id + 4);
  c.resize(8);
  Put32(c, 4, static_cast<std::uint32_t>(data.size()));
  c.insert(c.end(), data.begin(), data.end());
  if (data.size() & 1) c.push_back(0);
  return c;
}
// Where the first chunk `id` at or after `from` stands (its header), or npos.
std::size_t Find(const Bytes& file, const char* id, std::size_t from = 12) {
  const auto at = std::search(file.begin() + static_cast<long>(from), file.end(), id, id + 4);
  return at == file.end() ? std::string::npos : static_cast<std::size_t>(at - file.begin());
}
// A chunk's data.
Bytes DataOf(const Bytes& file, const char* id) {
  const std::size_t at = Find(file, id);
  if (at == std::string::npos) return {};
  const std::size_t size = std::min<std::size_t>(Le32(file, at + 4), file.size() - at - 8);
  return Bytes(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + size));
}

// A notice of the log book (on one line) that ends with the text.
bool Noticed(const std::string& log, const std::string& caption, std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  const std::string head = "NOTICE [" + caption + "] ";
  for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    const std::string line = log.substr(at, log.find_first_of("\r\n", at) - at);
    if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
  }
  return false;
}
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One channel of the recording over 50 ms (50 periods of 1 kHz): its level
// in dB of a full-scale sine, the part of its power that is the 1 kHz tone,
// and the tone's phase against the recording's first sample (a sample frame
// lost or repeated anywhere before moves it by 2 pi / 48).
struct Level {
  double db = -200, tone = 0, phase = 0;
};
Level Measure(const Bytes& wav, std::size_t firstSample, int channel) {
  constexpr std::size_t n = kRate / 20;
  if (wav.size() < kRecordingHeader + (firstSample + n) * 4) return {};
  double power = 0, c = 0, s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = wav.data() + kRecordingHeader + (firstSample + i) * 4 + channel * 2;
    const double x = static_cast<std::int16_t>(p[0] | p[1] << 8) / 32768.0;
    const double phase = 2 * std::numbers::pi * 1000.0 * static_cast<double>(firstSample + i) / kRate;
    power += x * x;
    c += x * std::cos(phase);
    s += x * std::sin(phase);
  }
  power /= n;
  c *= 2.0 / n;
  s *= 2.0 / n;
  Level l;
  l.db = 10 * std::log10(2 * power + 1e-30);
  l.tone = power > 0 ? (c * c + s * s) / 2 / power : 0;
  l.phase = std::atan2(s, c);
  return l;
}

class MediaAsMade : public e2e::HeadlessRuns {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2e::HeadlessRuns::SetUp());
    if (e2e::RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0) GTEST_SKIP() << "ffmpeg is not installed";
  }
  static void Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-nostdin", "-y"});
    const auto made = e2e::RunProgram("/usr/bin/ffmpeg", args);
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  // The tone at 1 kHz: -9 dB on the left and -15 dB on the right, or -9 dB alone.
  static std::string Tone(int channels, double seconds) {
    const std::string left = "0.35481*sin(2*PI*1000*t)", right = "0.17783*sin(2*PI*1000*t)";
    return "aevalsrc=" + (channels == 2 ? left + "|" + right : left) + ":s=48000:d=" + std::to_string(seconds);
  }
  // The sound of the recording from an item's take on, checked at each time:
  // the tone at the expected level in each channel, in the phase it had at
  // the first time (no sample frame lost or repeated between).
  static void ExpectTone(const Played& p, const std::string& item, std::vector<double> at, double left, double right) {
    const int take = TakeFrame(p.dir, item);
    ASSERT_GT(take, 0) << p.log;
    const Bytes wav = vantor::testing::ReadBytes(p.dir + "/program.wav");
    double phase[2] = {};
    for (double t : at) {
      const std::size_t first = static_cast<std::size_t>(take) * kSamplesPerFrame + static_cast<std::size_t>(t * kRate);
      for (int ch = 0; ch < 2; ++ch) {
        const Level l = Measure(wav, first, ch);
        const char* side = ch == 0 ? "left" : "right";
        EXPECT_NEAR(l.db, ch == 0 ? left : right, 0.3) << side << " at " << t << " s";
        EXPECT_GT(l.tone, 0.995) << side << " at " << t << " s: not the clean tone";
        if (t == at.front()) phase[ch] = l.phase;
        const double moved = std::remainder(l.phase - phase[ch], 2 * std::numbers::pi);
        EXPECT_LT(std::abs(moved), 0.03) << side << " at " << t << " s: the tone's phase moved";
      }
    }
  }
};

// ffmpeg's WAVE file has its samples at byte 78 (a "LIST" chunk before
// "data"); the same samples are laid at 44 (the canonical header), 46 (an
// 18-byte "fmt "), 54 (an odd-sized chunk and its pad byte) and 80. The
// reader's pieces end on 512-byte file positions, so from 46, 54 and 78 they
// split 16-bit stereo frames: left and right must stay where they are, and
// no byte of a frame may be lost, at 0.5 s (first piece), 2 s and 5 s
// (later pieces), in 8 and 16 bits, mono and stereo.
TEST_F(MediaAsMade, TheToneKeepsItsChannelsWhereverItsSamplesStart) {
  for (const char* codec : {"pcm_u8", "pcm_s16le"}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::string(codec) + ", " + std::to_string(channels) + " channels");
      const std::string made = File(std::string(codec) + std::to_string(channels) + ".wav");
      ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", Tone(channels, 6), "-c:a", codec, made}));
      const Bytes file = vantor::testing::ReadBytes(made);
      ASSERT_EQ(Find(file, "data") + 8, 78u) << "ffmpeg's own layout";
      const Bytes fmt = DataOf(file, "fmt "), samples = DataOf(file, "data");
      ASSERT_EQ(fmt.size(), 16u);
      const std::size_t list = Find(file, "LIST");
      const Bytes listChunk(file.begin() + static_cast<long>(list), file.begin() + static_cast<long>(Find(file, "data")));
      Bytes fmt18 = fmt;
      fmt18.insert(fmt18.end(), {0, 0});
      struct Layout {
        std::size_t offset;
        Bytes before;  // the chunks from "fmt " to "data"
      };
      const Bytes odd = Chunk("odd ", {7});
      std::vector<Layout> layouts = {{44, Chunk("fmt ", fmt)}, {46, Chunk("fmt ", fmt18)}, {54, Chunk("fmt ", fmt)},
                                     {78, Chunk("fmt ", fmt)}, {80, Chunk("fmt ", fmt18)}};
      layouts[2].before.insert(layouts[2].before.end(), odd.begin(), odd.end());
      layouts[3].before.insert(layouts[3].before.end(), listChunk.begin(), listChunk.end());
      layouts[4].before.insert(layouts[4].before.end(), listChunk.begin(), listChunk.end());
      for (const Layout& l : layouts) {
        SCOPED_TRACE("samples at byte " + std::to_string(l.offset));
        Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        wave.insert(wave.end(), l.before.begin(), l.before.end());
        const Bytes data = Chunk("data", samples);
        wave.insert(wave.end(), data.begin(), data.end());
        Put32(wave, 4, static_cast<std::uint32_t>(wave.size() - 8));
        ASSERT_EQ(Find(wave, "data") + 8, l.offset);
        if (l.offset == 78) {
          ASSERT_TRUE(wave == file) << "ffmpeg's file, byte for byte";
        }
        const std::string name = std::string(codec) + "-" + std::to_string(channels) + "-" + std::to_string(l.offset);
        const std::string path = File(name + ".wav");
        ASSERT_TRUE(vantor::testing::WriteBytes(path, wave));
        const Played p = Play(name, {"sound 0:00:06.00 " + path});
        EXPECT_EQ(p.exitCode, 0) << p.output;
        EXPECT_EQ(Count(p.log, "NOTICE"), 0) << p.log;
        ExpectTone(p, "sound", {0.5, 2.0, 5.0}, -9.0, channels == 2 ? -15.0 : -9.0);
        fs::remove_all(p.dir);  // 127 MB of pictures each
      }
    }
  }
}

// ffmpeg writing to a pipe cannot go back to set the sizes: the form's and
// the data's stay all ones. The sound plays to the file's end. The same file
// cut short (its sizes set) is named as cut, with where it ends.
TEST_F(MediaAsMade, AWaveFileWrittenToAPipePlaysToItsEnd) {
  const std::string piped = File("piped.wav"), whole = File("whole.wav"), cut = File("cut.wav");
  const auto made = e2e::RunProgram(
      "/bin/sh", {"-c", "/usr/bin/ffmpeg -v error -nostdin -f lavfi -i '" + Tone(2, 3) +
                            "' -c:a pcm_s16le -f wav - | cat > '" + piped + "'"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const Bytes bytes = vantor::testing::ReadBytes(piped);
  ASSERT_GT(bytes.size(), 3u * kRate * 4);
  ASSERT_EQ(Le32(bytes, 4), 0xFFFFFFFFu) << "the RIFF size of a pipe";
  ASSERT_EQ(Le32(bytes, Find(bytes, "data") + 4), 0xFFFFFFFFu) << "the data size of a pipe";
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", Tone(2, 3), "-c:a", "pcm_s16le", whole}));
  const Bytes w = vantor::testing::ReadBytes(whole);
  ASSERT_TRUE(vantor::testing::WriteBytes(cut, Bytes(w.begin(), w.begin() + static_cast<long>(w.size() / 2))));

  const Played p = Play("piped", {"sound 0:00:03.00 " + piped, "sound 0:00:03.00 " + cut});
  ExpectTone(p, "sound [^\\]]*piped", {0.5, 1.5, 2.9}, -9.0, -15.0);
  EXPECT_EQ(Count(p.log, "NOTICE"), 1) << p.log;
  EXPECT_TRUE(Noticed(p.log, "Error",
                      cut + ": it is cut short: the file ends at byte " + std::to_string(w.size() / 2) +
                          ", before the end of its sound at byte " + std::to_string(w.size())))
      << p.log;
  EXPECT_EQ(p.exitCode, 1) << p.output;
}

// A JPEG cut at a half with its end mark put back: baseline (cjpeg's and
// ffmpeg's) and progressive, and a progressive one cut between two scans,
// which the library reads without a word. Each is a failed item named with
// the file and the damage; nothing of it reaches the air: the picture before
// stays, frame for frame, until the whole progressive picture after them.
TEST_F(MediaAsMade, AJpegCutShortButClosedWithItsEndMarkIsRefusedAsDamaged) {
  const std::string first = File("first.png"), ppm = File("p.ppm");
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", "color=c=0x3060a0:s=720x576", "-frames:v", "1", first}));
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576", "-frames:v", "1", ppm}));
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-i", ppm, "-q:v", "2", File("ffmpeg.jpg")}));
  for (const char* kind : {"baseline", "progressive"}) {
    std::vector<std::string> args = {"-outfile", File(std::string(kind) + ".jpg"), ppm};
    if (std::string(kind) == "progressive") args.insert(args.begin(), "-progressive");
    const auto r = e2e::RunProgram("/usr/bin/cjpeg", args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  const Bytes progressive = vantor::testing::ReadBytes(File("progressive.jpg"));
  std::vector<std::size_t> scans;  // SOS marks after the first
  for (std::size_t i = 3; i + 1 < progressive.size(); ++i)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scans.push_back(i);
  ASSERT_GE(scans.size(), 4u);

  const std::string marker = "the JPEG picture is damaged: premature end of data segment";
  struct Cut {
    const char* from;
    const char* to;
    std::size_t bytes;  // 0: a half
    std::string why;
  };
  const Cut cuts[] = {
      {"ffmpeg.jpg", "half-ffmpeg.jpg", 0, marker},
      {"baseline.jpg", "half-baseline.jpg", 0, marker},
      {"progressive.jpg", "half-progressive.jpg", 0, marker},
      {"progressive.jpg", "scans-progressive.jpg", scans[scans.size() / 2],
       "the JPEG picture is damaged: its progressive scans end before the picture is complete"},
  };
  std::vector<std::string> lines = {"picture 0:00:00.20 " + first};
  for (const Cut& c : cuts) {
    const Bytes whole = vantor::testing::ReadBytes(File(c.from));
    Bytes part(whole.begin(), whole.begin() + static_cast<long>(c.bytes ? c.bytes : whole.size() / 2));
    part.insert(part.end(), {0xFF, 0xD9});
    ASSERT_TRUE(vantor::testing::WriteBytes(File(c.to), part));
    lines.push_back("picture 0:00:00.20 " + File(c.to));
  }
  lines.push_back("picture 0:00:00.20 " + File("progressive.jpg"));

  const Played p = Play("pictures", lines);
  EXPECT_EQ(p.exitCode, 1) << p.output;
  EXPECT_EQ(Count(p.log, "NOTICE"), 4) << p.log;
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.to);
    EXPECT_TRUE(Noticed(p.log, "Error", "Cannot load " + File(c.to) + ": " + c.why)) << p.log;
  }
  const int from = TakeFrame(p.dir, "picture [^\\]]*first\\.png");
  const int to = TakeFrame(p.dir, "picture [^\\]]*/progressive\\.jpg");
  ASSERT_GT(from, 0);
  ASSERT_GT(to, from + 4);
  const auto frames = vantor::testing::ReadY4m(p.dir + "/program.y4m", kW, kH, static_cast<std::size_t>(from),
                                               static_cast<std::size_t>(to + 4 - from));
  ASSERT_EQ(static_cast<int>(frames.size()), to + 4 - from);
  const Frame& shown = frames[2];
  EXPECT_NEAR(shown[(static_cast<std::size_t>(kH / 2) * kW + kW / 2) * 2 + 1], 88, 4) << "the first picture's colour";
  for (int f = 2; f < to - from; ++f) EXPECT_TRUE(frames[f] == shown) << "frame " << from + f;
  EXPECT_FALSE(frames.back() == shown) << "the whole progressive picture is on air after its take";
}

// An AVI's sound chunks need not end on sample frames either: ffmpeg's DV
// clip with the stereo tone, its sound rewritten in chunks that each start
// two bytes (half a frame) earlier, read from its "movi" list. Its channels
// stay where they are.
TEST_F(MediaAsMade, AnAviWhoseSoundChunksSplitFramesKeepsItsChannels) {
  const std::string made = File("made.avi");
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i", Tone(2, 3),
                                  "-t", "3", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-vtag", "dvsd", "-c:a",
                                  "pcm_s16le", made}));
  const Bytes whole = vantor::testing::ReadBytes(made);
  const std::size_t movi = Find(whole, "movi") - 8, idx1 = Find(whole, "idx1");
  ASSERT_EQ(movi + 8 + Le32(whole, movi + 4), idx1);
  // The list's chunks, and the sound as one stream.
  std::vector<std::pair<std::string, Bytes>> chunks;
  Bytes sound;
  for (std::size_t at = movi + 12; at + 8 <= idx1;) {
    const std::uint32_t size = Le32(whole, at + 4);
    const std::string id(whole.begin() + static_cast<long>(at), whole.begin() + static_cast<long>(at + 4));
    const Bytes data(whole.begin() + static_cast<long>(at + 8), whole.begin() + static_cast<long>(at + 8 + size));
    if (id == "01wb") sound.insert(sound.end(), data.begin(), data.end());
    chunks.emplace_back(id, data);
    at += 8 + size + (size & 1);
  }
  int soundChunks = 0;
  for (const auto& c : chunks) soundChunks += c.first == "01wb";
  ASSERT_GT(soundChunks, 10);
  Bytes list = {'m', 'o', 'v', 'i'};
  std::size_t taken = 0;
  int seen = 0;
  for (const auto& [id, data] : chunks) {
    Bytes d = data;
    if (id == "01wb") {
      const std::size_t end = ++seen == soundChunks ? sound.size() : taken + data.size() - (seen == 1 ? 2 : 0);
      d.assign(sound.begin() + static_cast<long>(taken), sound.begin() + static_cast<long>(end));
      taken = end;
      if (seen > 1) {
        ASSERT_EQ((taken - d.size()) % 4, 2u) << "the chunk starts inside a frame";
      }
    }
    const Bytes c = Chunk(id.c_str(), d);
    list.insert(list.end(), c.begin(), c.end());
  }
  ASSERT_EQ(taken, sound.size());
  Bytes file(whole.begin(), whole.begin() + static_cast<long>(movi));
  const Bytes l = Chunk("LIST", list);
  file.insert(file.end(), l.begin(), l.end());
  Put32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
  const std::string split = File("split.avi");
  ASSERT_TRUE(vantor::testing::WriteBytes(split, file));

  const Played p = Play("split", {"movie 0:00:03.00 " + split});
  EXPECT_EQ(p.exitCode, 0) << p.output;
  EXPECT_EQ(Count(p.log, "NOTICE"), 0) << p.log;
  ExpectTone(p, "movie", {0.5, 1.5, 2.5}, -9.0, -15.0);
}

// ffmpeg's DV clip with its sound, and what becomes of it: cut where its
// index begins, and rewritten without an index, it plays whole from its
// "movi" list; cut at a half it is named as cut, with where it ends; a blank
// first frame and a blank frame 20 are named as such (not as a 525-line
// frame that does not fit); 24-bit sound names its bits, in a sound-only
// file and beside the pictures.
TEST_F(MediaAsMade, AviFilesAreNamedForWhatIsWrongAndPlayedWhenTheirFramesAreWhole) {
  const std::string made = File("made.avi"), s24 = File("s24.avi"), dv24 = File("dv24.avi");
  const std::vector<std::string> dv = {"-f",     "lavfi",   "-i",       "testsrc=size=720x576:rate=25",
                                       "-f",     "lavfi",   "-i",       "sine=frequency=1000:sample_rate=48000",
                                       "-t",     "2",       "-c:v",     "dvvideo",
                                       "-pix_fmt", "yuv420p", "-vtag", "dvsd", "-ac", "2"};
  std::vector<std::string> args = dv;
  args.insert(args.end(), {"-c:a", "pcm_s16le", made});
  ASSERT_NO_FATAL_FAILURE(Ffmpeg(args));
  args = dv;
  args.insert(args.end(), {"-c:a", "pcm_s24le", dv24});
  ASSERT_NO_FATAL_FAILURE(Ffmpeg(args));
  ASSERT_NO_FATAL_FAILURE(Ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "1", "-c:a", "pcm_s24le", s24}));

  const Bytes whole = vantor::testing::ReadBytes(made);
  const std::size_t idx1 = Find(whole, "idx1");
  ASSERT_NE(idx1, std::string::npos);
  std::vector<std::pair<std::size_t, std::size_t>> frames;  // the DV frames' data
  for (std::size_t at = Find(whole, "00dc", Find(whole, "movi")); at < idx1; at = Find(whole, "00dc", at + 8 + Le32(whole, at + 4)))
    frames.emplace_back(at + 8, Le32(whole, at + 4));
  ASSERT_EQ(frames.size(), 50u);
  auto write = [&](const std::string& name, Bytes bytes) {
    EXPECT_TRUE(vantor::testing::WriteBytes(File(name), bytes));
    return File(name);
  };
  auto blank = [&](std::size_t frame) {
    Bytes b = whole;
    std::fill_n(b.begin() + static_cast<long>(frames[frame].first), frames[frame].second, 0);
    return b;
  };
  Bytes unindexed(whole.begin(), whole.begin() + static_cast<long>(idx1));
  Put32(unindexed, 4, static_cast<std::uint32_t>(unindexed.size() - 8));
  const std::string atIndex = write("at-index.avi", Bytes(whole.begin(), whole.begin() + static_cast<long>(idx1)));
  const std::string noIndex = write("no-index.avi", unindexed);
  const std::string half = write("half.avi", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  const std::string blank0 = write("blank0.avi", blank(0)), blank20 = write("blank20.avi", blank(20));

  const Played p = Play("avi", {"movie 0:00:02.00 " + atIndex, "movie 0:00:02.00 " + noIndex,
                                "movie 0:00:02.00 " + half, "movie 0:00:02.00 " + blank0, "sound 0:00:01.00 " + s24,
                                "movie 0:00:02.00 " + dv24, "movie 0:00:02.00 " + blank20});
  EXPECT_EQ(p.exitCode, 1) << p.output;
  const std::string cutWhy = "it is cut short: the file ends at byte " + std::to_string(whole.size() / 2) +
                             ", before the end of its \"movi\" list at byte " + std::to_string(idx1);
  EXPECT_TRUE(Noticed(p.log, "Error", "Cannot load " + half + ": " + cutWhy)) << p.log;
  const std::string blankWhy = "the DV frame is blank (all its bytes are zero)";
  EXPECT_TRUE(Noticed(p.log, "Error", blank0 + ": its first frame cannot be decoded: " + blankWhy)) << p.log;
  EXPECT_TRUE(Noticed(p.log, "Error", s24 + ": 24-bit PCM is not supported")) << p.log;
  EXPECT_TRUE(Noticed(p.log, "Error", dv24 + "\nIt plays without sound: 24-bit PCM is not supported")) << p.log;
  // Said for when its frame 20 is due on air, with what the output shows from then.
  const int due = TakeFrame(p.dir, "movie [^\\]]*blank20\\.avi") + 20;
  char from[80];
  std::snprintf(from, sizeof from, "\nFrom 10:%02d:%02d.%02d (output frame %d)", due * 4 / 6000, due * 4 / 100 % 60,
                due * 4 % 100, due);
  EXPECT_TRUE(Noticed(p.log, "Vantor Server Error",
                      blank20 + "\nThe clip stopped playing: its frame 20 cannot be decoded: " + blankWhy + from +
                          " the output holds the last frame it showed, for the 1.20 s left of the clip's time."))
      << p.log;
  EXPECT_EQ(Count(p.log, "NOTICE"), 5) << p.log;
  EXPECT_EQ(p.log.find("does not fit"), std::string::npos) << p.log;
  EXPECT_EQ(p.log.find("not an AVI or WAVE file"), std::string::npos) << p.log;

  // The two whole clips: a new picture every frame, and their sound.
  for (const std::string& clip : {std::string("at-index"), std::string("no-index")}) {
    SCOPED_TRACE(clip);
    const int take = TakeFrame(p.dir, "movie [^\\]]*" + clip + "\\.avi");
    ASSERT_GT(take, 0);
    const auto shown = vantor::testing::ReadY4m(p.dir + "/program.y4m", kW, kH, static_cast<std::size_t>(take), 50);
    ASSERT_EQ(shown.size(), 50u);
    int repeats = 0;
    for (std::size_t f = 1; f < shown.size(); ++f) repeats += shown[f] == shown[f - 1];
    EXPECT_EQ(repeats, 0);
    const Bytes wav = vantor::testing::ReadBytes(p.dir + "/program.wav");
    for (double t : {0.5, 1.5}) {
      const Level l = Measure(wav, static_cast<std::size_t>(take) * kSamplesPerFrame + static_cast<std::size_t>(t * kRate), 0);
      EXPECT_NEAR(l.db, -21.1, 0.3) << t;  // ffmpeg's sine (an eighth of full scale), to stereo at -3 dB
      EXPECT_GT(l.tone, 0.995) << t;
    }
  }
}

}  // namespace
