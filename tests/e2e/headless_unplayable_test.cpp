// What cannot play as it should, played by the headless play-out as a user
// plays a list, checked on its recording and its log book: pictures cut
// short and title scripts that cannot make their title are failed items with
// a notice naming the file and the reason, and nothing of them reaches the
// output; an animated logo whose frames hold no key says so and is not seen
// (its sound plays), while one whose frames hold a key is keyed frame by
// frame.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless_runs.h"
#include "tools/demo/avi_output.h"
#include "tools/demo/codec_session.h"
#include "vantor/testing/files.h"
#include "vantor/testing/y4m.h"

namespace {

using Frame = std::vector<std::uint8_t>;  // UYVY, 720 x 576
constexpr int kW = 720, kH = 576;

int Luma(const Frame& f, int x, int y) { return f[(static_cast<std::size_t>(y) * kW + x) * 2 + 1]; }

class HeadlessUnplayable : public e2e::HeadlessRuns {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2e::HeadlessRuns::SetUp());
    if (e2e::RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // ffmpeg makes `path` from the arguments; a test pattern of the output's size by default.
  void Make(const std::string& path, std::vector<std::string> source = {}) {
    if (source.empty()) source = {"-f", "lavfi", "-i", "testsrc=size=720x576"};
    std::vector<std::string> args = {"-v", "error", "-y"};
    args.insert(args.end(), source.begin(), source.end());
    args.insert(args.end(), {"-frames:v", "1", path});
    const auto made = e2e::RunProgram("/usr/bin/ffmpeg", args);
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  // The first `bytes` bytes of a file, as a new file.
  static void Cut(const std::string& from, const std::string& to, std::size_t bytes) {
    auto data = vantor::testing::ReadBytes(from);
    ASSERT_LT(bytes, data.size());
    data.resize(bytes);
    ASSERT_TRUE(vantor::testing::WriteBytes(to, data));
  }

  static Frame At(const std::string& dir, int frame) {
    const auto frames = vantor::testing::ReadY4m(dir + "/program.y4m", kW, kH, static_cast<std::size_t>(frame), 1);
    return frames.empty() ? Frame() : frames[0];
  }
  // The log book's notice and pass-over of a failed item: its file and why.
  static void ExpectFailed(const Played& p, const std::string& file, const std::string& why) {
    const std::string notice = "Cannot load " + file + ": " + why;
    EXPECT_NE(p.log.find("NOTICE [Error] " + notice + "\r\n"), std::string::npos) << notice;
    // A title's pass-over also says the frame it was due at.
    const std::size_t at = p.log.find(file + "] " + notice);
    ASSERT_NE(at, std::string::npos) << "pass-over of " << file;
    const std::size_t end = p.log.find("\r\n", at);
    const std::string rest = p.log.substr(at + file.size() + 2 + notice.size(), end - at - file.size() - 2 - notice.size());
    EXPECT_TRUE(rest.empty() || std::regex_match(rest, std::regex(R"( \(due at output frame \d+\))"))) << rest;
  }
};

// Cut at a half and at a tenth, each kind of picture the play-out shows is
// refused with its reason and passed over: the picture before it stays on
// air, unchanged, until the next good one.
TEST_F(HeadlessUnplayable, CutPicturesAreFailedItemsAndNothingOfThemIsSeen) {
  const std::string first = File("first.png"), last = File("last.png");
  ASSERT_NO_FATAL_FAILURE(Make(first, {"-f", "lavfi", "-i", "color=c=0x3060a0:s=720x576"}));
  ASSERT_NO_FATAL_FAILURE(Make(last, {"-f", "lavfi", "-i", "testsrc2=size=720x576"}));
  // The board's own ".422": a ramp in the header's layout.
  std::vector<std::uint8_t> native = {'Y', 'U', 'V', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::uint32_t v : {std::uint32_t{kW}, std::uint32_t{kH}, 16u, std::uint32_t{kW * kH * 2}})
    for (int b = 0; b < 4; ++b) native.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  for (int i = 0; i < kW * kH * 2; ++i) native.push_back(static_cast<std::uint8_t>(i % 2 ? 16 + i / 2 % 200 : 128));
  ASSERT_TRUE(vantor::testing::WriteBytes(File("p.422"), native));
  const struct {
    const char* file;
    const char* why;
  } kinds[] = {
      {"p.jpg", "the JPEG file is cut short"},     {"p.png", "PNG: the file is cut short"},
      {"p.bmp", "the BMP file is cut short"},      {"p.tga", "its run-length data is cut off"},
      {"p.422", "the .422 file is cut short"},
  };
  std::vector<std::string> lines = {"picture 0:00:00.20 " + first};
  std::vector<std::pair<std::string, std::string>> cut;  // file, why
  for (const auto& k : kinds) {
    if (std::string(k.file) != "p.422") {
      ASSERT_NO_FATAL_FAILURE(Make(File(k.file)));
    }
    const std::size_t size = vantor::testing::ReadBytes(File(k.file)).size();
    for (const auto& [part, divisor] : {std::pair<const char*, int>{"half-", 2}, {"tenth-", 10}}) {
      const std::string path = File(std::string(part) + k.file);
      ASSERT_NO_FATAL_FAILURE(Cut(File(k.file), path, size / divisor));
      lines.push_back("picture 0:00:00.20 " + path);
      cut.emplace_back(path, k.why);
    }
  }
  lines.push_back("picture 0:00:00.20 " + last);

  const Played p = Play("pictures", lines);
  EXPECT_EQ(p.exitCode, 1) << p.output;
  EXPECT_NE(p.output.find("2 items played, 10 errors, 10 notices, the list played to its end"), std::string::npos)
      << p.output;
  for (const auto& [path, why] : cut) {
    SCOPED_TRACE(path);
    ExpectFailed(p, path, why);
  }
  // On air: the first picture from its take until the last one's, frame for
  // frame the same (no part of a cut picture, no grey); then the last.
  const int from = TakeFrame(p.dir, "picture [^\\]]*first\\.png"), to = TakeFrame(p.dir, "picture [^\\]]*last\\.png");
  ASSERT_GT(from, 0);
  ASSERT_GT(to, from + 10 * 2);  // each failed item takes its ticks
  const auto frames = vantor::testing::ReadY4m(p.dir + "/program.y4m", kW, kH, static_cast<std::size_t>(from), to + 4 - from);
  ASSERT_EQ(static_cast<int>(frames.size()), to + 4 - from);
  const Frame& shown = frames[2];
  EXPECT_NEAR(Luma(shown, kW / 2, kH / 2), 88, 4);  // the first picture's flat colour
  for (int f = 2; f < to - from; ++f) EXPECT_TRUE(frames[f] == shown) << "frame " << from + f;
  EXPECT_FALSE(frames.back() == shown) << "the last picture is on air after its take";
}

// Title scripts that cannot make their title, and what is no file at all
// named as a title: each is a failed item with its notice, nothing of it is
// seen, and a good title after them still plays.
TEST_F(HeadlessUnplayable, TitleScriptsThatCannotPlayAreFailedItemsWithTheirReason) {
  const std::string picture = File("first.png"), banner = File("banner.png");
  ASSERT_NO_FATAL_FAILURE(Make(picture, {"-f", "lavfi", "-i", "color=c=0x3060a0:s=720x576"}));
  ASSERT_NO_FATAL_FAILURE(Make(banner, {"-f", "lavfi", "-i", "color=c=white:s=200x40"}));
  ASSERT_NO_FATAL_FAILURE(Cut(banner, File("cut.png"), vantor::testing::ReadBytes(banner).size() / 2));
  std::string noise;
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) noise += static_cast<char>(rng());
  const struct {
    const char* name;
    std::string text;
  } scripts[] = {
      {"empty.spt", ""},
      {"noise.spt", noise},
      {"missing.spt", "targa missing.png\r\nspeed 16\r\n"},
      {"one-missing.spt", "targa banner.png\r\ntarga gone.png\r\nspeed 16\r\n"},
      {"cut-picture.spt", "targa cut.png\r\nspeed 16\r\n"},
      {"good.spt", "targa banner.png\r\nspeed 4\r\npos 680\r\noff 90\r\n"},
  };
  for (const auto& s : scripts) ASSERT_TRUE(vantor::testing::WriteText(File(s.name), s.text));
  ASSERT_EQ(::mkfifo(File("fifo.spt").c_str(), 0600), 0);
  ASSERT_TRUE(std::filesystem::create_directory(File("folder.spt")));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = File("socket.spt");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::vector<std::pair<std::string, std::string>> failing = {
      {File("empty.spt"), "the title script is empty"},
      {File("noise.spt"), "the title script names no picture (\"targa\")"},
      {File("missing.spt"), "its picture " + File("missing.png") + " cannot be loaded: file not found"},
      {File("one-missing.spt"), "its picture " + File("gone.png") + " cannot be loaded: file not found"},
      {File("cut-picture.spt"), "its picture " + File("cut.png") + " cannot be loaded: PNG: the file is cut short"},
      {File("fifo.spt"), "it is a FIFO, not a file"},
      {File("folder.spt"), "it is a folder, not a file"},
      {socketPath, "it is not a regular file"},
      {"/dev/null", "it is a device, not a file"},
      {"/dev/zero", "it is a device, not a file"},
  };
  std::vector<std::string> lines = {"picture 0:00:00.20 " + picture};
  for (const auto& [file, why] : failing) lines.push_back("title 0:00:00.00 " + file);
  lines.push_back("title 0:00:00.00 " + File("good.spt"));
  const Played p = Play("titles", lines);
  ::close(sock);
  EXPECT_EQ(p.exitCode, 1) << p.output;
  EXPECT_NE(p.output.find("2 items played, 10 errors, 10 notices, the list played to its end"), std::string::npos)
      << p.output;
  for (const auto& [file, why] : failing) {
    SCOPED_TRACE(file);
    ExpectFailed(p, file, why);
  }
  // The picture alone until the good title's take, then the title's band
  // low on the output, moving left (its right edge) for the title's 30 frames.
  const int from = TakeFrame(p.dir, "picture [^\\]]*first\\.png"), title = TakeFrame(p.dir, "title [^\\]]*good\\.spt");
  ASSERT_GT(from, 0);
  ASSERT_GT(title, from + 10);
  const auto frames =
      vantor::testing::ReadY4m(p.dir + "/program.y4m", kW, kH, static_cast<std::size_t>(from), title + 28 - from);
  ASSERT_EQ(static_cast<int>(frames.size()), title + 28 - from);
  const Frame& shown = frames[2];
  for (int f = 2; f <= title - from; ++f) EXPECT_TRUE(frames[f] == shown) << "frame " << from + f;
  int rightEdge = -1, moves = 0;
  for (int f = title - from + 1; f < static_cast<int>(frames.size()); ++f) {
    int x1 = -1;
    for (int x = kW - 1; x >= 0 && x1 < 0; --x)
      for (int y = kH / 2; y < kH; y += 2)
        if (Luma(frames[f], x, y) > 200) {
          x1 = x;
          break;
        }
    if (x1 >= 0 && rightEdge >= 0) moves += x1 < rightEdge;
    rightEdge = x1;
  }
  EXPECT_GE(moves, 15) << "frames where the title's band moved left";
}

// A movie of the board's keyed format ("VNTT") as the codec vntd makes it:
// frames of a white box moving right 16 pixels a frame, with a key around
// the box when `keyed` (from 32-bit pictures) or none (from 24-bit ones);
// a tone throughout.
void WriteLogoMovie(const std::string& path, bool keyed, int frames) {
  constexpr int kBox = 64, kBoxY = 192;
  vantor::demo::FrameCompressor codec;
  std::string error;
  ASSERT_TRUE(codec.Open(MAKEFOURCC('V', 'N', 'T', 'T'), kW, kH, -1, error, keyed ? 32 : 24)) << error;
  vantor::demo::AviOutput avi;
  vantor::demo::AviVideoFormat video;
  video.handler = codec.Compression();
  video.format = codec.Format();
  video.width = kW;
  video.height = kH;
  ASSERT_TRUE(avi.Open(path, video, vantor::demo::AviAudioFormat{}, error)) << error;
  const int bytes = keyed ? 4 : 3;
  std::vector<std::int16_t> tone(1920 * 2);
  std::vector<std::uint8_t> out;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * bytes, 0);  // black, transparent
    for (int y = kBoxY; y < kBoxY + kBox; ++y)
      for (int x = 64 + 16 * f; x < 64 + 16 * f + kBox; ++x)
        std::memset(&picture[(static_cast<std::size_t>(kH - 1 - y) * kW + x) * bytes], 255, bytes);  // bottom-up
    bool key = true;
    ASSERT_TRUE(codec.Compress(picture.data(), f, out, key, error)) << error;
    ASSERT_TRUE(avi.WriteVideo(out, key, error)) << error;
    for (int i = 0; i < 1920; ++i)
      tone[2 * i] = tone[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * (f * 1920 + i) / 48000));
    ASSERT_TRUE(avi.WriteAudio(tone.data(), tone.size() * 2, error)) << error;
  }
  ASSERT_TRUE(avi.Close(error)) << error;
}

// The frames decide, not the format's name: a VNTT logo whose frames hold no
// key is said and not seen while its tone plays; one whose frames hold a key
// shows its box keyed over the picture, frame after frame.
TEST_F(HeadlessUnplayable, AVnttLogoWithoutAKeyIsSaidAndUnseenAndAKeyedOneIsKeyed) {
  const std::string picture = File("grey.png"), keyless = File("keyless.avi"), keyed = File("keyed.avi");
  ASSERT_NO_FATAL_FAILURE(Make(picture, {"-f", "lavfi", "-i", "color=c=gray:s=720x576"}));
  ASSERT_NO_FATAL_FAILURE(WriteLogoMovie(keyless, false, 25));
  ASSERT_NO_FATAL_FAILURE(WriteLogoMovie(keyed, true, 25));
  const Played p = Play("logos", {"picture 0:00:00.40 " + picture, "animlogo 0:00:01.00 " + keyless,
                                  "animlogo 0:00:01.00 " + keyed});
  EXPECT_EQ(p.exitCode, 0) << p.output;
  EXPECT_NE(p.output.find("3 items played, 0 errors, 1 notices, the list played to its end"), std::string::npos)
      << p.output;
  EXPECT_NE(p.log.find("NOTICE [Error] " + keyless + " The movie has no alpha: the logo is not seen\r\n"),
            std::string::npos)
      << p.log;

  const int shownAt = TakeFrame(p.dir, "picture "), keylessAt = TakeFrame(p.dir, "animlogo [^\\]]*keyless"),
            keyedAt = TakeFrame(p.dir, "animlogo [^\\]]*keyed");
  ASSERT_GT(shownAt, 0);
  ASSERT_GE(keylessAt, shownAt + 8);
  ASSERT_GE(keyedAt, keylessAt + 25);
  const auto frames = vantor::testing::ReadY4m(p.dir + "/program.y4m", kW, kH, static_cast<std::size_t>(shownAt));
  ASSERT_GE(static_cast<int>(frames.size()), keyedAt + 25 - shownAt);
  const auto frame = [&](int f) -> const Frame& { return frames[static_cast<std::size_t>(f - shownAt)]; };
  const Frame& grey = frame(shownAt + 4);

  // Without a key: the picture alone, frame for frame; the tone is heard.
  for (int f = keylessAt; f < keyedAt; ++f) EXPECT_TRUE(frame(f) == grey) << "frame " << f;
  const auto wav = vantor::testing::ReadBytes(p.dir + "/program.wav");
  constexpr std::size_t kHeader = 44, kFrameBytes = 1920 * 4;
  ASSERT_GE(wav.size(), kHeader + static_cast<std::size_t>(keyedAt) * kFrameBytes);
  int silent = 0;
  for (int f = keylessAt + 2; f < keylessAt + 22; ++f) {
    const auto* at = wav.data() + kHeader + static_cast<std::size_t>(f) * kFrameBytes;
    silent += std::all_of(at, at + kFrameBytes, [](std::uint8_t b) { return b == 0; });
  }
  EXPECT_EQ(silent, 0) << "frames of the keyless logo without its tone";

  // With a key: from its first frame on air, each of the movie's 25 frames
  // shows the white box over the grey picture, 64 pixels wide, 16 pixels
  // further right than on the frame before, and the grey picture untouched
  // around it.
  const auto box = [&](const Frame& now, int& x0, int& x1) {
    x0 = x1 = -1;
    for (int x = 0; x < kW; ++x)
      if (Luma(now, x, 224) > 200) {
        if (x0 < 0) x0 = x;
        x1 = x;
      }
  };
  int first = keyedAt, x0 = -1, x1 = -1;
  for (; first < keyedAt + 4 && x0 < 0; ++first) box(frame(first), x0, x1);
  ASSERT_GE(x0, 0) << "the keyed logo is not on air within 4 frames of its take";
  const int start = first - 1, startX = x0;
  ASSERT_GE(static_cast<int>(frames.size()), start + 25 - shownAt) << "the recording ends before the logo";
  for (int k = 0; k < 25; ++k) {
    const Frame& now = frame(start + k);
    box(now, x0, x1);
    EXPECT_EQ(x0, startX + 16 * k) << "frame " << start + k;
    EXPECT_NEAR(x1 - x0 + 1, 64, 4) << "frame " << start + k;
    int touched = 0;
    for (int y = 0; y < kH; y += 3)
      for (int x = 0; x < kW; x += 3) {
        const bool nearBox = y >= 184 && y < 264 && x >= x0 - 8 && x <= x1 + 8;
        touched += !nearBox && Luma(now, x, y) != Luma(grey, x, y);
      }
    EXPECT_EQ(touched, 0) << "frame " << start + k << ": the key lets the picture through around the box";
  }
}

}  // namespace
