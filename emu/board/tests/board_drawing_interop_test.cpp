// What the board draws beyond plain banks, read back from the recorded
// program output through ffmpeg: compact key fields, the channel modes, the
// border and key colour, the external key, the title bank, a wider picture
// centred on the output, recording segments and 8-bit audio.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "emu/board/tests/board_server_fixture.h"
#include "formats/vxd/vxd_request.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace vantor::emu::testing {
namespace {

constexpr int kW = 720, kH = 576;

struct Yuv {
  int y, cb, cr;
  bool operator==(const Yuv&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Yuv& v) {
  return os << "Y " << v.y << " Cb " << v.cb << " Cr " << v.cr;
}

// Decoded frames of a recording (yuv422p).
struct Frames {
  int width = kW, height = kH;
  std::vector<std::uint8_t> raw;
  std::size_t count() const { return raw.size() / (static_cast<std::size_t>(width) * height * 2); }
  Yuv At(std::size_t frame, int x, int line) const {
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    const std::size_t base = frame * plane * 2;
    const std::size_t c = static_cast<std::size_t>(line) * (width / 2) + static_cast<std::size_t>(x) / 2;
    return {raw[base + static_cast<std::size_t>(line) * width + x], raw[base + plane + c],
            raw[base + plane + plane / 2 + c]};
  }
};

// The live input's colour bars at 75%.
constexpr Yuv kWhiteBar{180, 128, 128}, kGreenBar{112, 72, 58}, kBlueBar{35, 212, 114}, kBlackBar{16, 128, 128};
// Pure red (255, 0, 0) in studio-range BT.601.
constexpr Yuv kRed{81, 90, 240};

int Mix(int under, int over, int weight) {
  return static_cast<int>(under + std::lround((over - under) * weight / 255.0));
}
Yuv Mix(Yuv under, Yuv over, int weight) {
  return {Mix(under.y, over.y, weight), Mix(under.cb, over.cb, weight), Mix(under.cr, over.cr, weight)};
}

class BoardDrawingTest : public BoardServerTest {
 protected:
  // Records `steps` frames of the scene set so far and decodes them.
  Frames Record(const std::string& name, int steps) {
    const std::string video = File(name + ".y4m");
    EXPECT_TRUE(server().StartRecording(video));
    server().Step(steps);
    server().StopRecording();
    return Decode(video, kW, kH);
  }
  Frames Decode(const std::string& video, int width, int height) {
    const std::string raw = video + ".raw";
    auto run = vantor::testing::RunProgram(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", video, "-f", "rawvideo", "-pix_fmt", "yuv422p", raw});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Frames f;
    f.width = width, f.height = height;
    f.raw = vantor::testing::ReadBytes(raw);
    return f;
  }
  static std::string Probe(const std::string& file, const std::string& entries) {
    auto run = vantor::testing::RunProgram(
        "/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-show_entries", entries, "-of",
                             "default=noprint_wrappers=1", file});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
  }

  // A bank picture of one colour, `width` x `height`, into bank A or B.
  void WriteBank(bool bankB, Yuv c, int width = kW, int height = kH) {
    Ref<IVntBoardBank> bank;
    ASSERT_EQ(board_.As(IID_IVntBoardBank, bank), S_OK);
    auto field = Field(width, height / 2, static_cast<BYTE>(c.y), static_cast<BYTE>(c.cb), static_cast<BYTE>(c.cr));
    ASSERT_EQ(bank->WriteFields(field.data(), field.data(), static_cast<LONG>(field.size()), bankB ? 1 : 0), S_OK);
  }

  // Device-face requests, as VntInter sends them.
  bool Send(std::initializer_list<vxd_word> words) {
    if (!device_) device_ = Board::Instance().OpenDevice();
    std::vector<vxd_word> w(words);
    DWORD out = 0;
    return Board::Instance().Control(device_, IOCTL_VXD_REQUEST, w.data(), w.size() * sizeof(vxd_word), &out,
                                     sizeof out, nullptr);
  }
  void TearDown() override {
    if (device_) Board::Instance().CloseDevice(device_);
    BoardServerTest::TearDown();
  }
  void KeyColour(LONG r, LONG g, LONG b) {
    ASSERT_TRUE(Send({VXD_MIXER, 34, vxd_value(r), vxd_value(g), vxd_value(b)}));
  }

  unsigned device_ = 0;
};

// Compact key runs for one field: `left` bytes of 255, then zeros, each line.
std::vector<BYTE> CompactKeyField(int width, int lines, int left) {
  std::vector<BYTE> out;
  auto run = [&](int n, BYTE v) {
    for (; n > 0; n -= 128) {
      out.push_back(static_cast<BYTE>(0x80 | (std::min(n, 128) - 1)));
      out.push_back(v);
    }
  };
  for (int l = 0; l < lines; ++l) run(left, 255), run(width - left, 0);
  return out;
}

TEST_F(BoardDrawingTest, CompactKeyFieldKeysItsPicture) {
  const Yuv picture{200, 60, 190}, background{60, 128, 128};
  WriteBank(true, picture);
  WriteBank(false, background);
  SetMixer(vdc_mixer_blender, 2);
  auto fifo = NewFifo(1 << 20);
  ASSERT_TRUE(fifo);
  // The key of the left 400 pixels, as runs; field 1 ends early, its last
  // byte (0) filling the rest.
  auto key0 = CompactKeyField(kW, kH / 2, 400);
  auto key1 = CompactKeyField(kW, kH / 4, 400);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindCompactKey, static_cast<LONG>(key0.size()), key0.data()), S_OK);
  ASSERT_EQ(fifo->AddData(0, 1, VntKindCompactKey, static_cast<LONG>(key1.size()), key1.data()), S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);

  const Frames f = Record("compact", 2);
  ASSERT_EQ(f.count(), 2u);
  EXPECT_EQ(f.At(1, 100, 100), picture) << "keyed in";
  EXPECT_EQ(f.At(1, 398, 101), picture);
  EXPECT_EQ(f.At(1, 402, 100), background) << "keyed out";
  EXPECT_EQ(f.At(1, 100, 201), picture) << "field 1 within its runs";
  EXPECT_EQ(f.At(1, 100, 301), background) << "past its runs, their last byte (0)";
}

TEST_F(BoardDrawingTest, ChannelModesShowBlackTheKeyColourOrBars) {
  WriteBank(true, {200, 60, 190});
  SetMixer(vdc_mixer_blender, 1);
  KeyColour(255, 0, 0);
  const struct {
    LONG mode;
    Yuv left, right;  // at x 40 and x 700
  } cases[] = {
      {0, {200, 60, 190}, {200, 60, 190}},
      {1, kBlackBar, kBlackBar},
      {2, kRed, kRed},
      {3, kWhiteBar, kBlackBar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SetMixer(vdc_mixer_b, c.mode);
    const Frames f = Record("mode" + std::to_string(c.mode), 1);
    ASSERT_EQ(f.count(), 1u);
    EXPECT_EQ(f.At(0, 40, 60), c.left) << "no caption: the bars are the board's own";
    EXPECT_EQ(f.At(0, 700, 401), c.right);
  }
}

TEST_F(BoardDrawingTest, BorderInTheKeyColourFramesTheWindowedPicture) {
  // A 320 x 240 picture in the input window at (100, 100), border 2 (4
  // pixels and lines) in red.
  const Yuv picture{200, 60, 190};
  WriteBank(true, picture, 320, 240);
  Ref<IVntBoardInput> input;
  ASSERT_EQ(board_.As(IID_IVntBoardInput, input), S_OK);
  ASSERT_EQ(input->SetScale(100, 100, 320, 240), S_OK);
  Set<IVntBoardInput>(IID_IVntBoardInput, vdc_input_enabled_window_mask, 2);
  SetMixer(vdc_mixer_border, 2);
  KeyColour(255, 0, 0);
  SetMixer(vdc_mixer_blender, 1);
  Frames f = Record("border", 1);
  ASSERT_EQ(f.count(), 1u);
  const struct {
    int x, y;
    Yuv expected;
  } points[] = {
      {200, 200, picture}, {100, 100, picture}, {419, 339, picture},  // the window
      {96, 200, kRed},     {98, 101, kRed},     {420, 200, kRed},     {422, 339, kRed},  // left and right
      {200, 96, kRed},     {200, 99, kRed},     {200, 340, kRed},     {200, 343, kRed},  // top and bottom
      {96, 96, kRed},      {423, 343, kRed},                                             // corners
      {94, 200, kBlackBar}, {424, 200, kBlackBar}, {200, 95, kBlackBar}, {200, 344, kBlackBar},
  };
  for (const auto& p : points) EXPECT_EQ(f.At(0, p.x, p.y), p.expected) << p.x << ", " << p.y;

  // Keyed over A with an empty alpha bank the picture and its border are
  // keyed out, unless the border keys itself (border alpha).
  const Yuv background{60, 128, 128};
  WriteBank(false, background);
  SetMixer(vdc_mixer_blender, 2);
  f = Record("border-keyed", 1);
  EXPECT_EQ(f.At(0, 98, 200), background);
  EXPECT_EQ(f.At(0, 200, 200), background);
  SetMixer(vdc_mixer_border_alpha, 1);
  f = Record("border-alpha", 1);
  EXPECT_EQ(f.At(0, 98, 200), kRed);
  EXPECT_EQ(f.At(0, 200, 98), kRed);
  EXPECT_EQ(f.At(0, 200, 200), background);
}

TEST_F(BoardDrawingTest, ModeThreeExternalKeyKeysTheLiveInputByItsLuma) {
  // Mode 3 as the playout sets it: B keyed over A (blender 2) by the external
  // key (alpha 1); B shows live input 1, A a bank picture.
  const Yuv background{60, 128, 128};
  WriteBank(false, background);
  Set<IVntBoardInput>(IID_IVntBoardInput, vdc_input_type, 0);
  SetMixer(vdc_source_b, 2);
  SetMixer(vdc_mixer_blender, 2);
  SetMixer(vdc_mixer_alpha, 1);
  auto luma = [](int y) { return std::clamp((y - 16) * 255 / 219, 0, 255); };
  const int line = 300;
  const int white = 60, green = 300, blue = 560, black = 680;  // away from the stripe
  Frames f = Record("external", 2);
  ASSERT_EQ(f.count(), 2u);
  EXPECT_EQ(f.At(1, white, line), Mix(background, kWhiteBar, luma(kWhiteBar.y)));
  EXPECT_EQ(f.At(1, green, line), Mix(background, kGreenBar, luma(kGreenBar.y)));
  EXPECT_EQ(f.At(1, black, line), background) << "black keys nothing";

  // The key clipper makes it a hard key at its level.
  SetMixer(vdc_key_clipper, 100);
  f = Record("clipped", 1);
  EXPECT_EQ(f.At(0, white, line), kWhiteBar);
  EXPECT_EQ(f.At(0, green, line), kGreenBar);
  EXPECT_EQ(f.At(0, blue, line), background);
  // Key off: the live input is not keyed in at all.
  SetMixer(vdc_key_off, 1);
  f = Record("key-off", 1);
  EXPECT_EQ(f.At(0, white, line), background);
  // Mode 2 (alpha 0) keys by the alpha bank instead, empty here.
  SetMixer(vdc_key_off, 0);
  SetMixer(vdc_mixer_alpha, 0);
  f = Record("alpha-bank", 1);
  EXPECT_EQ(f.At(0, white, line), background);
}

TEST_F(BoardDrawingTest, TitleBankChoosesTheChannelTheTitleRidesIn) {
  // An opaque 8 x 4 title of Y 150 at (40, 200).
  auto fifo = NewFifo(1 << 16);
  ASSERT_TRUE(fifo);
  Ref<IVntFifoRegion> region;
  ASSERT_EQ(fifo.As(IID_IVntFifoRegion, region), S_OK);
  LONG granted = 0;
  ASSERT_EQ(region->AllocMemory(4096, 4096, &granted), S_OK);
  BYTE* memory = nullptr;
  ASSERT_EQ(region->GetMemory(&memory, nullptr), S_OK);
  for (int u = 0; u < 2; ++u) {
    const BYTE unit[12] = {128, 150, 255, 150, 128, 150, 128, 255, 128, 150, 255, 255};
    std::memcpy(memory + u * 12, unit, 12);
  }
  const LONG lines[] = {0, 24, 0, 24};
  for (LONG field : {0, 1})
    ASSERT_EQ(fifo->AddData(0, field, VntKindTitleLines, sizeof lines,
                            reinterpret_cast<BYTE*>(const_cast<LONG*>(lines))),
              S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  ASSERT_EQ(region->ShowWindow(40, 200, 48, 204, nullptr), S_OK);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  Ref<IVntBoardWindow> window;
  ASSERT_EQ(board_.As(IID_IVntBoardWindow, window), S_OK);

  // A on air under B, whose key (the empty alpha bank) keys all of B out.
  const Yuv a{60, 128, 128}, b{200, 128, 128};
  WriteBank(false, a);
  WriteBank(true, b);
  const struct {
    LONG blender, titleBank;
    int expected;  // Y at the title
  } cases[] = {
      {2, 1, 150},  // in A, which is on air
      {2, 2, 60},   // in B, keyed out with it
      {3, 1, 200},  // A over B: A, with the title, keyed out
      {3, 2, 150},
      {0, 2, 150},  // one channel on air: over the program whatever the bank
      {1, 1, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "blender " << c.blender << " title bank " << c.titleBank);
    SetMixer(vdc_mixer_blender, c.blender);
    ASSERT_EQ(window->SetTitleBank(c.titleBank), S_OK);
    const Frames f = Record("title", 2);
    ASSERT_EQ(f.count(), 2u);
    EXPECT_EQ(f.At(1, 42, 201).y, c.expected);
  }
}

TEST_F(BoardDrawingTest, WidePictureIsCentredAndCroppedOnTheOutput) {
  // The DV drawer's set-up for a 768-pixel picture on the 720 output: the
  // device FIFO's format, bank B windowed, the input scale centred at -24.
  LONG size = 4 << 20;
  LONG_PTR base = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 0, vxd_address(&size), vxd_address(&base)}));
  ASSERT_NE(base, 0);
  LONG ok = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 2, vxd_value(768), vxd_value(576), 0, 0, vxd_address(&ok)}));
  ASSERT_EQ(ok, 1);
  ASSERT_TRUE(Send({VXD_INPUT, 36, vxd_value(2), vxd_value(1)}));
  ASSERT_TRUE(Send({VXD_INPUT, 16, vxd_value(-24), vxd_value(0), vxd_value(768), vxd_value(576)}))
      << "a window left of the output is taken";
  EXPECT_FALSE(Send({VXD_INPUT, 16, vxd_value(-768), vxd_value(0), vxd_value(768), vxd_value(576)}))
      << "one wholly off the output is not";
  LONG scale[4];
  Board::Instance().GetInputScale(scale);
  EXPECT_EQ(scale[0], -24);

  // Each column's luma tells it apart: 16 + column / 4.
  auto lumaOf = [](int column) { return 16 + column / 4; };
  std::vector<BYTE> field(768 * 288 * 2);
  for (int l = 0; l < 288; ++l)
    for (int x = 0; x < 768; ++x) {
      BYTE* p = &field[(static_cast<std::size_t>(l) * 768 + x) * 2];
      p[0] = 128, p[1] = static_cast<BYTE>(lumaOf(x));
    }
  auto* ring = reinterpret_cast<BYTE*>(base);
  std::memcpy(ring, field.data(), field.size());
  std::memcpy(ring + field.size(), field.data(), field.size());
  const auto bytes = static_cast<vxd_word>(field.size());
  ASSERT_TRUE(Send({VXD_FIFO, 5, 0, 0, 0, bytes, 0}));
  ASSERT_TRUE(Send({VXD_FIFO, 5, 0, 1, 0, bytes, 0}));
  ASSERT_TRUE(Send({VXD_FIFO, 5, 0, 0, 4, 0, 0}));
  LONG state = 0;
  ASSERT_TRUE(Send({VXD_FIFO, 6, vxd_address(&state), 0}));
  Board::Instance().StepFrames(1);
  SetMixer(vdc_mixer_blender, 1);

  const Frames f = Record("wide", 1);
  ASSERT_EQ(f.count(), 1u);
  for (int x : {0, 1, 2, 359, 360, 718, 719})
    for (int line : {0, 1, 300, 575}) EXPECT_EQ(f.At(0, x, line).y, lumaOf(x + 24)) << x << ", " << line;
}

TEST_F(BoardDrawingTest, StandardOrAudioFormatChangeStartsANewPlayableSegment) {
  const std::string video = File("segments.y4m");
  ASSERT_TRUE(server().StartRecording(video));
  server().Step(5);
  Set<IVntBoardOutput>(IID_IVntBoardOutput, vdc_output_standart, 2);  // 525 lines
  server().Step(4);
  Ref<IVntBoardAudio> audio;
  ASSERT_EQ(board_.As(IID_IVntBoardAudio, audio), S_OK);
  ASSERT_EQ(audio->SetFormat(44100, 1, 8), S_OK);
  server().Step(3);
  server().StopRecording();

  const struct {
    std::string name;
    std::string video, audio;
    int frames;
  } segments[] = {
      {"segments", "width=720\nheight=576\nr_frame_rate=25/1\nnb_read_frames=5",
       "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2", 5},
      {"segments-2", "width=720\nheight=480\nr_frame_rate=30000/1001\nnb_read_frames=4",
       "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2", 4},
      {"segments-3", "width=720\nheight=480\nr_frame_rate=30000/1001\nnb_read_frames=3",
       "codec_name=pcm_u8\nsample_rate=44100\nchannels=1", 3},
  };
  for (const auto& s : segments) {
    SCOPED_TRACE(s.name);
    EXPECT_NE(Probe(File(s.name + ".y4m"), "stream=width,height,r_frame_rate,nb_read_frames").find(s.video),
              std::string::npos);
    EXPECT_NE(Probe(File(s.name + ".wav"), "stream=codec_name,sample_rate,channels").find(s.audio),
              std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(File("segments-4.y4m")));
}

TEST_F(BoardDrawingTest, EightBitAudioPlaysThroughTheBoardIntoTheRecording) {
  Ref<IVntBoardAudio> boardAudio;
  ASSERT_EQ(board_.As(IID_IVntBoardAudio, boardAudio), S_OK);
  ASSERT_EQ(boardAudio->SetFormat(48000, 1, 8), S_OK);
  const std::string video = File("eight.y4m");
  ASSERT_TRUE(server().StartRecording(video));
  auto fifo = NewFifo(1 << 20);
  ASSERT_TRUE(fifo);
  Ref<IVntFifoAudio> audio;
  ASSERT_EQ(fifo.As(IID_IVntFifoAudio, audio), S_OK);
  LONG rate = 0, channels = 0, bits = 0;
  ASSERT_EQ(audio->GetFormat(&rate, &channels, &bits), S_OK);
  EXPECT_EQ(bits, 8);
  ASSERT_EQ(audio->SetBufferSize(48000), S_OK);
  for (LONG f = 0; f < 4; ++f) {
    BYTE word[4] = {1, 0, 0, 0};
    ASSERT_EQ(fifo->AddData(f, 0, VntKindEmptyFrame, 4, word), S_OK);
    ASSERT_EQ(fifo->AddData(f, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  }
  // Two frames of a square wave between 200 and 56 (+-72 about 128), 8 samples a half period.
  std::vector<BYTE> wave(2 * 1920);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = (i / 8) % 2 ? 56 : 200;
  ASSERT_EQ(audio->Write(static_cast<LONG>(wave.size()), wave.data()), S_OK);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(4);
  server().StopRecording();

  EXPECT_NE(Probe(File("eight.wav"), "stream=codec_name,sample_rate,channels").find(
                "codec_name=pcm_u8\nsample_rate=48000\nchannels=1"),
            std::string::npos);
  // ffmpeg reads the samples back as they were played, then silence.
  const std::string raw = File("eight.s16");
  auto run = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", File("eight.wav"), "-f", "s16le", "-acodec", "pcm_s16le", raw});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto bytes = vantor::testing::ReadBytes(raw);
  ASSERT_EQ(bytes.size(), 4u * 1920 * 2);
  auto sample = [&](std::size_t i) { return static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  for (std::size_t i : {0u, 7u, 8u, 15u, 16u, 3839u})
    EXPECT_EQ(sample(i), (wave[i] - 128) * 256) << "sample " << i;
  EXPECT_EQ(sample(3840), 0) << "silence once the wave is played";
}

}  // namespace
}  // namespace vantor::emu::testing
