// Drawing DV onto the emulated board through the codec's draw messages and
// the real board library: what the drawer announces to the FIFO, the frame
// numbers it gives, a full paused FIFO answered with an error in bounded
// time, and DV clips coming out of the board's recorded output as ffmpeg
// decodes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/DVCPRO50/dv_codec.h"
#include "codecs/DVCPRO50/dv_drawer.h"
#include "codecs/common/board_binding.h"
#include "codecs/common/codec_heap.h"
#include "dv_test_support.h"
#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "vantor/testing/files.h"
#include "vantor/testing/temp_root.h"
#include "vantor/testing/y4m.h"

namespace {

using namespace vantor::codecs;

using vantor::emu::Board;
using vantor::emu::BoardServer;

// One FIFO announcement as the board log records it: the four words after the group and the code.
// The defaulted comparison lets a whole sequence be checked with a single EXPECT_EQ.
struct Announce {
  LONG frame, field, kind, bytes;
  bool operator==(const Announce&) const = default;
};
// Found by gtest through argument lookup, so a failed comparison prints the four values and not
// raw bytes.
std::ostream& operator<<(std::ostream& o, const Announce& a) {
  return o << "{" << a.frame << "," << a.field << "," << a.kind << "," << a.bytes << "}";
}

// Drives DVCodec's draw messages against the emulated board. Board, server and library binding are
// shared by the whole process, so SetUp resets them before each test and TearDown unbinds them
// again. The tests move the board on themselves with StepFrames and Step.
class DrawOnBoardTest : public vantor::testing::TempRootTest {
 protected:
  DrawOnBoardTest() : TempRootTest("kvdv_draw") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    kvdv::testing::EnsureCodecHeap();
    if (!DVCodec::LoadGlobals()) DVCodec::InitGlobals();
    Board::Instance().Reset();
    BoardServer::Instance().SetClockMode(vantor::emu::ClockMode::Stepped);
    BoardServer::Instance().Reset();
    // The path is set before DVCodec::Init and the presence check, so a missing library stops the
    // test here and not later as an unexplained draw error.
    SetBoardLibraryPath((vantor::testing::LibDir() + "/VntInter.so").c_str());
    ASSERT_TRUE(DVCodec::Init());
    ASSERT_TRUE(DVBoardPresent()) << "the emulated board and its library are there";
  }
  void TearDown() override {
    UnloadBoardLibrary();
    SetBoardLibraryPath(nullptr);
    BoardServer::Instance().Reset();
    TempRootTest::TearDown();
  }

  // The kind given here is the codec instance's (KVDV or KV50). The code of the stream to be drawn
  // goes to Begin separately.
  static void Open(DVCodec& c, DWORD kind, int threads = 1) {
    ICOPEN o{};
    o.dwSize = sizeof o;
    o.fccType = ICTYPE_VIDEO;
    o.fccHandler = kind;
    c.Open(&o);
    c.SetThreads(threads);
  }
  // The format header is a local, so lpbi points to valid memory only until DrawBegin returns. The
  // rate is 25/1 for every size, the 480-line one included.
  static LRESULT Begin(DVCodec& c, DWORD fourCC, LONG width, LONG height) {
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = fourCC;
    ICDRAWBEGIN begin{};
    begin.dwFlags = ICDRAW_FULLSCREEN;
    begin.lpbi = &format;
    begin.dwScale = 1;
    begin.dwRate = 25;
    return c.DrawBegin(&begin, sizeof begin);
  }
  // A time of 0 stands for "no time given", and the frame then takes the next number. cbData is
  // the vector's exact size, which is how a test hands over a frame that is one byte short.
  static LRESULT Draw(DVCodec& c, const std::vector<std::uint8_t>& frame, LONG time, DWORD flags = 0) {
    ICDRAW d{};
    d.dwFlags = flags;
    d.lpData = const_cast<std::uint8_t*>(frame.data());
    d.cbData = static_cast<DWORD>(frame.size());
    d.lTime = time;
    return c.Draw(&d, sizeof d);
  }
  // What the FIFO was told since the last call (group 10, code 5), and
  // whether it was stopped (code 8) in between.
  static std::vector<Announce> Announced(bool* stopped = nullptr) {
    // Reading also empties the log, so a call whose result is dropped serves to discard what
    // DrawBegin or an earlier step logged.
    std::vector<Announce> out;
    if (stopped) *stopped = false;
    for (const auto& r : Board::Instance().Log()) {
      if (r.words.size() < 2 || r.words[0] != VXD_FIFO) continue;
      // Checked before the filter on code 5, because a stop record need not have the six words of
      // an announcement.
      if (r.words[1] == 8 && stopped) *stopped = true;
      if (r.words[1] != 5 || r.words.size() < 6) continue;
      auto v = [&](int i) { return static_cast<LONG>(static_cast<LONG_PTR>(r.words[static_cast<std::size_t>(i)])); };
      out.push_back({v(2), v(3), v(4), v(5)});
    }
    Board::Instance().ClearLog();
    return out;
  }
};

// Each numbered draw n yields three announcements: field 1 of board frame n, a kind 4 entry
// without bytes that closes n, and field 0 of frame n + 1. That last frame stays open until the
// next draw or DrawStop closes it.
TEST_F(DrawOnBoardTest, FramesAreAnnouncedAsTwoFieldsWithTheirNumbers) {
  DVCodec c;
  Open(c, kFourCC_KVDV);
  ASSERT_EQ(Begin(c, kFourCC_DVSD, 720, 576), ICERR_OK);
  DWORD wanted = 0;
  ASSERT_EQ(c.GetBuffersWanted(&wanted), ICERR_OK);
  // 8388608 / 829440 is 10.1, so 10 whole frames of two bytes a pixel fit.
  EXPECT_EQ(wanted, 0x800000u / (720 * 576 * 2)) << "the FIFO granted over one frame";
  Announced();
  // Bytes of one field: 288 lines of 1440 bytes, 414720, which equals 720 x 576.
  const LONG half = 720 * 576;
  const std::vector<std::uint8_t> frame(144000, 0);
  ASSERT_EQ(Draw(c, frame, 10), ICERR_OK);
  ASSERT_EQ(Draw(c, frame, 0), ICERR_OK) << "no time: the one after the last";
  ASSERT_EQ(Draw(c, frame, 0, ICDRAW_PREROLL), ICERR_OK);
  ASSERT_EQ(c.DrawStop(), ICERR_OK);
  // Frames 10 and 11 give three entries each and DrawStop the seventh, {12, 0, 4, 0}. The preroll
  // draw adds none.
  const std::vector<Announce> expected = {{10, 1, 0, half}, {10, 0, 4, 0}, {11, 0, 0, half},
                                          {11, 1, 0, half}, {11, 0, 4, 0}, {12, 0, 0, half},
                                          {12, 0, 4, 0}};
  EXPECT_EQ(Announced(), expected) << "preroll frames take no number; Stop ends the open frame";

  // A later time only moves the counter; an earlier one stops the FIFO, and
  // the frames drawn without a time follow the time asked.
  bool stopped = true;
  ASSERT_EQ(c.DrawSetTime(20), ICERR_OK);
  // The flag starts as true, so the check below also shows that Announced cleared it.
  Announced(&stopped);
  EXPECT_FALSE(stopped);
  ASSERT_EQ(c.DrawSetTime(5), ICERR_OK);
  // Drawn without a time, this frame takes number 5 from DrawSetTime. The log read next covers
  // both the stop and this draw.
  ASSERT_EQ(Draw(c, frame, 0), ICERR_OK);
  const auto after = Announced(&stopped);
  EXPECT_TRUE(stopped);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), (Announce{5, 1, 0, half}));
  LONG time = -1;
  ASSERT_EQ(c.DrawGetTime(&time), ICERR_OK);
  EXPECT_EQ(time, 5);
  EXPECT_EQ(c.DrawEnd(), ICERR_OK);
}

TEST_F(DrawOnBoardTest, DvcproFiftyFramesNeedTheirFullSize) {
  DVCodec c;
  Open(c, kFourCC_KV50, 2);
  ASSERT_EQ(Begin(c, kFourCC_DV50, 768, 480), ICERR_OK);
  Announced();
  // A short frame is still answered with ICERR_OK; only the absence of announcements shows that it
  // was not drawn. 240000 bytes are 2 channels x 10 sequences x 150 blocks x 80 bytes.
  ASSERT_EQ(Draw(c, std::vector<std::uint8_t>(239999, 0), 1), ICERR_OK);
  EXPECT_TRUE(Announced().empty());
  ASSERT_EQ(Draw(c, std::vector<std::uint8_t>(240000, 0), 2), ICERR_OK);
  EXPECT_EQ(Announced().size(), 3u);
  EXPECT_EQ(Begin(c, kFourCC_DV50, 720, 576), ICERR_OK) << "a second begin replaces the first";
  EXPECT_EQ(c.DrawEnd(), ICERR_OK);
}

// DrawStart is held back until the FIFO has filled, so nothing is played and room runs out. The
// loop's limit of 40 draws ends the test with a failed check, not a hang, if no error ever comes.
TEST_F(DrawOnBoardTest, APausedBoardWithAFullFifoAnswersAnErrorInBoundedTime) {
  DVCodec c;
  Open(c, kFourCC_KVDV);
  ASSERT_EQ(Begin(c, kFourCC_DVSD, 720, 576), ICERR_OK);
  const std::vector<std::uint8_t> frame(144000, 0);
  LRESULT r = ICERR_OK;
  int drawn = 0;
  const auto start = std::chrono::steady_clock::now();
  while (drawn < 40 && (r = Draw(c, frame, 0)) == ICERR_OK) ++drawn;
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r, ICERR_ERROR);
  EXPECT_GE(drawn, 5);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the waits for room are bounded";
  // Once the board plays, room comes back.
  ASSERT_EQ(c.DrawStart(), ICERR_OK);
  // Steps past every frame drawn, plus two, so that the FIFO has room again before the next draw.
  Board::Instance().StepFrames(drawn + 2);
  EXPECT_EQ(Draw(c, frame, 0), ICERR_OK);
  EXPECT_EQ(c.DrawEnd(), ICERR_OK);
}

TEST_F(DrawOnBoardTest, DrawnClipsComeOutOfTheRecordedOutputAsFfmpegDecodesThem) {
  const std::string folder = kvdv::testing::ScratchFolder();
  struct Case {
    const kvdv::testing::Family* family;
    DWORD instance, fourCC;
    int threads;
  } cases[] = {{&kvdv::testing::kDv625, kFourCC_KVDV, kFourCC_DVSD, 2},
               {&kvdv::testing::kDvcpro50_625, kFourCC_KV50, kFourCC_DV50, 1}};
  for (const auto& k : cases) {
    const auto& f = *k.family;
    SCOPED_TRACE(f.name);
    const auto clip = kvdv::testing::MakeDvClip(folder, f, 2);
    ASSERT_EQ(clip.size(), 2 * f.frameBytes) << "ffmpeg made no clip";
    kvdv::testing::Planar first, second;
    ASSERT_TRUE(kvdv::testing::FfmpegDecode(folder + "/" + f.name + ".dv", 0, f, &first, nullptr));
    ASSERT_TRUE(kvdv::testing::FfmpegDecode(folder + "/" + f.name + ".dv", 1, f, &second, nullptr));
    // The clip is two frames back to back, so it is cut at frameBytes into the two buffers to
    // draw.
    const std::vector<std::uint8_t> x0(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(f.frameBytes));
    const std::vector<std::uint8_t> x1(clip.begin() + static_cast<std::ptrdiff_t>(f.frameBytes), clip.end());

    BoardServer::Instance().Reset();
    const std::string y4m = folder + "/" + f.name + ".y4m";
    // Recording starts before anything is drawn or played, so index i of the file is board frame
    // i.
    ASSERT_TRUE(BoardServer::Instance().StartRecording(y4m));
    DVCodec c;
    Open(c, k.instance, k.threads);
    ASSERT_EQ(Begin(c, k.fourCC, 720, 576), ICERR_OK);
    // Frame 1 is drawn twice, so that both fields of one board frame are its own.
    for (const auto* frame : {&x0, &x1, &x1}) ASSERT_EQ(Draw(c, *frame, 0), ICERR_OK);
    ASSERT_EQ(c.DrawStart(), ICERR_OK);
    // Three steps give the three recorded frames: frame 1 mixes both DV frames, and frame 2 has
    // both fields from DV frame 1.
    for (int i = 0; i < 3; ++i) {
      Board::Instance().StepFrames(1);
      BoardServer::Instance().Step(1);
    }
    BoardServer::Instance().StopRecording();
    ASSERT_EQ(c.DrawEnd(), ICERR_OK);

    const auto out = vantor::testing::ReadY4m(y4m, 720, 576);
    ASSERT_EQ(out.size(), 3u);
    // Board frame 1: DV frame 0's even lines (field 0), frame 1's odd lines (field 1).
    int worst = 0;
    for (int line = 0; line < 576; ++line) {
      const auto& ref = line % 2 ? second : first;
      for (int x = 0; x < 720; ++x)
        worst = std::max(worst, std::abs(out[1][static_cast<std::size_t>(line) * 1440 + 2 * x + 1] -
                                         ref.y[static_cast<std::size_t>(line) * 720 + x]));
    }
    EXPECT_LE(worst, 3) << "each field of the board frame is its DV frame's";
    // Board frame 2 comes from one DV frame only, so it can be compared whole, chroma included.
    const auto d = kvdv::testing::CompareUyvy(out[2].data(), second, f.sampling);
    EXPECT_LE(d.maxLuma, 3);
    EXPECT_LE(d.maxChroma, 3);
    EXPECT_GE(d.psnrLuma, 45.0);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The drawer's board set-up against a table of procedures of our own: where
// the picture is placed on the output and when the set-up gives up.
struct FakeBoard {
  // The state is static because the procedures are lambdas without captures, converted to plain
  // function pointers. It outlives a test case: Install resets only the call list and the FIFO
  // memory, and the other settings must be set again by the caller.
  static inline std::vector<std::string> calls;
  static inline LONG granted = 0x800000;
  static inline LONG refused = -1;  // a resource number vdc_register refuses
  static inline LONG output[4] = {0, 0, 768, 576};
  static inline LONG inputScale[4] = {0, 0, 720, 576};
  static inline LONG enabledWindows = 0;
  // Real memory behind the address the fake allocation returns. It is 8 MiB whatever is granted,
  // so granted must not exceed 0x800000.
  static inline std::vector<std::uint8_t> fifo;

  static void Install() {
    calls.clear();
    fifo.assign(0x800000, 0);
    UnloadBoardLibrary();
    SetBoardLibraryPath("/nonexistent/VNTINTER.DLL");
    // Must come before the assignments below, since resolving fills the whole table and would
    // overwrite them.
    ResolveBoardProcs();  // every entry a stub
    auto& b = BoardProcs();
    b.vdc_register = [](LONG n) -> LONG {
      calls.push_back("register " + std::to_string(n));
      return n != refused;
    };
    b.vdc_unregister = [](LONG n) -> LONG {
      calls.push_back("unregister " + std::to_string(n));
      return 1;
    };
    // The argument is the address of a LONG passed as an integer; the granted size is written back
    // through it.
    b.vdc_AllocVideoFifo = [](LONG_PTR size) -> LONG_PTR {
      *reinterpret_cast<LONG*>(size) = granted;
      return reinterpret_cast<LONG_PTR>(fifo.data());
    };
    b.vdc_ReleaseVideoFifo = []() -> LONG {
      calls.push_back("release");
      return 1;
    };
    b.vdc_SetFormat = [](LONG, LONG, LONG, LONG) -> LONG { return 1; };
    b.vdc_output_get_scale = [](LONG* x, LONG* y, LONG* w, LONG* h) -> LONG {
      *x = output[0], *y = output[1], *w = output[2], *h = output[3];
      return 1;
    };
    b.vdc_input_get_scale = [](LONG* x, LONG* y, LONG* w, LONG* h) -> LONG {
      *x = inputScale[0], *y = inputScale[1], *w = inputScale[2], *h = inputScale[3];
      return 1;
    };
    b.vdc_input_get_enabled_window = []() -> LONG { return enabledWindows; };
    b.vdc_input_set_enabled_window = [](LONG w, LONG on) -> LONG {
      calls.push_back("window " + std::to_string(w) + " " + std::to_string(on));
      return 1;
    };
    b.vdc_input_set_scale = [](LONG x, LONG y, LONG w, LONG h) -> LONG {
      calls.push_back("scale " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                      std::to_string(h));
      return 1;
    };
  }
  // Keeps only the window and scale calls, in their order, so that registering and releasing don't
  // disturb the comparison.
  static std::vector<std::string> Placement() {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind("window", 0) == 0 || c.rfind("scale", 0) == 0) out.push_back(c);
    return out;
  }
};

TEST(DrawerBoardSetUp, PlacesThePictureOnTheOutputAndGivesUpCleanly) {
  kvdv::testing::EnsureCodecHeap();
  // An output of the picture's size needs no window. On 768 pixels the centred picture starts at
  // (768 - 720) / 2 = 24. With window 2 already enabled its position is kept within the output: x
  // 101 is pulled back to 768 - 720 = 48 and y 7 to 0, while x 11 becomes 10.
  struct Case {
    const char* name;
    LONG outputW, outputH, windows, inputX, inputY, pictureW;
    std::vector<std::string> placement;
  } cases[] = {
      {"same size", 720, 576, 0, 0, 0, 720, {"window 2 0"}},
      {"centred", 768, 576, 0, 0, 0, 720, {"window 2 1", "scale 24 0 720 576", }},
      {"input window kept, pulled back", 768, 576, 2, 101, 7, 720, {"window 2 1", "scale 48 0 720 576"}},
      {"input window inside", 768, 576, 2, 11, 0, 720, {"window 2 1", "scale 10 0 720 576"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBoard::Install();
    FakeBoard::granted = 0x800000;
    FakeBoard::refused = -1;
    FakeBoard::output[2] = c.outputW, FakeBoard::output[3] = c.outputH;
    FakeBoard::enabledWindows = c.windows;
    FakeBoard::inputScale[0] = c.inputX, FakeBoard::inputScale[1] = c.inputY;
    DVDrawerDev drawer(kFourCC_KVDV, 1);
    ASSERT_TRUE(drawer.Begin(c.pictureW, 576, 1, 25));
    EXPECT_EQ(FakeBoard::Placement(), c.placement);
    EXPECT_EQ(drawer.BuffersWanted(), 0x800000 / (720 * 576 * 2));
  }
  FakeBoard::Install();
  // One byte below 6 MiB (0x600000), the largest grant that must be refused.
  FakeBoard::granted = 0x5FFFFF;
  {
    DVDrawerDev drawer(kFourCC_KVDV, 1);
    EXPECT_FALSE(drawer.Begin(720, 576, 1, 25)) << "a FIFO below 6 MiB is not enough";
    ASSERT_FALSE(FakeBoard::calls.empty());
    // The drawer is still alive here, so the release was made by Begin and not by the destructor.
    EXPECT_EQ(FakeBoard::calls.back(), "release") << "and is given back at once";
  }
  FakeBoard::Install();
  FakeBoard::granted = 0x800000;
  FakeBoard::refused = 9;
  {
    DVDrawerDev drawer(kFourCC_KV50, 1);
    EXPECT_FALSE(drawer.Begin(720, 576, 1, 25));
  }
  // Counted after the drawer's scope has closed, so a release from its destructor would show up
  // too.
  EXPECT_EQ(std::count(FakeBoard::calls.begin(), FakeBoard::calls.end(), "release"), 0)
      << "without resources 7 and 9 no FIFO is asked for, so none is released";
  // The procedure table is shared by the process, so the fake binding is dropped before other
  // tests run.
  SetBoardLibraryPath(nullptr);
  UnloadBoardLibrary();
}

}  // namespace
