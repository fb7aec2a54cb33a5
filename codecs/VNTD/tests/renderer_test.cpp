// The board renderer against the emulated board, through the real board
// interface library: the requests it sends (read back from the board's log)
// and the blocks the board takes from its FIFO once its clock runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "formats/capture/board_capture_frame.h"
#include "codecs/VNTD/engine/alpha_coder.h"
#include "codecs/VNTD/tests/test_formats.h"
#include "codecs/VNTD/vntd_codec.h"
#include "codecs/common/board_binding.h"
#include "formats/boardjpeg/alpha_field.h"
#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "platform/win/module.h"
#include "vantor/testing/temp_root.h"
#include "vantor/testing/y4m.h"

namespace {

using namespace vantor::codecs;

using namespace vntd;
using test::Header;
using vantor::emu::Board;
using vantor::emu::FifoBlock;

// One request as "group code values...", addresses shown as '*'.
std::string Describe(const vantor::emu::BoardRecord& r) {
  std::string s;
  for (vxd_word w : r.words) {
    const auto v = static_cast<std::int64_t>(w);
    s += (s.empty() ? "" : " ") + (v >= INT32_MIN && v <= INT32_MAX ? std::to_string(v) : std::string("*"));
  }
  return s;
}

std::vector<std::string> Requests() {
  std::vector<std::string> out;
  for (const auto& r : Board::Instance().Log()) out.push_back(Describe(r));
  Board::Instance().ClearLog();
  return out;
}

std::string HostName() {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* name = std::strrchr(path, '/');
  return name ? name + 1 : path;
}

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// A VNT1 frame of the given records.
struct RecordSpec {
  std::uint32_t tag;
  std::vector<std::uint8_t> data;
};
std::vector<std::uint8_t> Vnt1(const std::vector<RecordSpec>& records) {
  std::vector<std::uint8_t> f = {'V', 'N', 'T', '1'};
  for (const auto& r : records) {
    Put32(f, r.tag);
    Put32(f, static_cast<std::uint32_t>(r.data.size()));
    f.insert(f.end(), r.data.begin(), r.data.end());
  }
  return f;
}

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 251);
  return v;
}

class VntdRenderer : public vantor::testing::TempRootTest {
 protected:
  VntdRenderer() : TempRootTest("vantor-vntd-render") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    unsetenv("VANTOR_BOARD");
    Board::Instance().Reset();
    Board::Instance().SetManualClock(true);
    Board::Instance().KeepShownData(true);
    std::memset(VntdGlobals().FullScreenAppList, 0, sizeof VntdGlobals().FullScreenAppList);
    SetBoardLibraryPath((vantor::testing::LibDir() + "/VntInter.so").c_str());
    ASSERT_TRUE(LoadBoardLibrary());
    VntdBoardPresent() = BoardPresenceRule();
    ASSERT_TRUE(VntdBoardPresent());
    codec_.SetDrawWaitLimit(200);
    Board::Instance().ClearLog();
  }
  void TearDown() override {
    codec_.DrawEnd();
    VntdBoardPresent() = false;
    UnloadBoardLibrary();
    SetBoardLibraryPath(nullptr);
    TempRootTest::TearDown();
  }

  LRESULT Begin(int w, int h, DWORD flags = ICDRAW_FULLSCREEN, DWORD scale = 1, DWORD rate = 25) {
    format_ = Header(w, h, kFourCCVntt, 32);
    ICDRAWBEGIN b{};
    b.dwFlags = flags;
    b.lpbi = &format_;
    b.dwScale = scale;
    b.dwRate = rate;
    const LRESULT r = codec_.DrawBegin(&b);
    beginFlags_ = b.dwFlags;
    return r;
  }
  LRESULT Draw(const std::vector<std::uint8_t>& frame, LONG time, DWORD flags = 0) {
    ICDRAW d{};
    d.dwFlags = flags;
    d.lpFormat = &format_;
    d.lpData = const_cast<std::uint8_t*>(frame.data());
    d.cbData = static_cast<DWORD>(frame.size());
    d.lTime = time;
    return codec_.Draw(&d, sizeof d);
  }
  // What the board takes from its FIFO over `frames` frame times.
  std::vector<FifoBlock> Shown(int frames) {
    Board::Instance().StepFrames(frames);
    return Board::Instance().ShownBlocks();
  }
  // Draws one frame on a fresh board and returns the recorded program frame.
  std::vector<std::uint8_t> Recorded(const std::vector<std::uint8_t>& frame, int w, int h, const std::string& name) {
    using vantor::emu::BoardServer;
    BoardServer::Instance().SetClockMode(vantor::emu::ClockMode::Stepped);
    BoardServer::Instance().Reset();
    const std::string y4m = Root() + "/" + name + ".y4m";
    EXPECT_TRUE(BoardServer::Instance().StartRecording(y4m));
    EXPECT_EQ(Begin(w, h), ICERR_OK);
    EXPECT_EQ(codec_.DrawStart(), ICERR_OK);
    EXPECT_EQ(Draw(frame, 0), ICERR_OK);
    for (int i = 0; i < 2; ++i) {
      Board::Instance().StepFrames(1);
      BoardServer::Instance().Step(1);
    }
    BoardServer::Instance().StopRecording();
    codec_.DrawEnd();
    const auto out = vantor::testing::ReadY4m(y4m, 720, 576);
    EXPECT_EQ(out.size(), 2u);
    return out.empty() ? std::vector<std::uint8_t>{} : out.back();
  }

  BoardFormatCodec codec_;
  BITMAPINFOHEADER format_{};
  DWORD beginFlags_ = 0;
};

TEST_F(VntdRenderer, OpeningTheBoardSendsItsRequestsInOrder) {
  struct Case {
    int w, h;
    std::vector<std::string> window;  // the requests between the output scale and the counter reset
  } cases[] = {
      {720, 576, {"4 36 6 0"}},  // the output's size: the window is disabled, nothing scaled
      {352, 288, {"0 16 5 *", "4 37 *", "4 36 6 1", "4 16 184 144 352 288", "0 18 5 *"}},  // centred
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Begin(c.w, c.h, ICDRAW_FULLSCREEN, 1, 25), ICERR_OK) << c.w;
    std::vector<std::string> expected = {"0 19",     "0 16 7 *", "0 16 9 *", "0 16 8 *", "10 0 * *",
                                         "10 2 " + std::to_string(c.w) + " " + std::to_string(c.h) + " 1 25 *",
                                         "0 16 1 *", "0 16 2 *", "5 9 * * * *"};
    expected.insert(expected.end(), c.window.begin(), c.window.end());
    expected.insert(expected.end(), {"10 9 1 0 0", "10 7 * 0"});
    EXPECT_EQ(Requests(), expected) << c.w;
    EXPECT_EQ(codec_.Renderer()->Paths(), 6u);
    // Ending closes the connection: stop, FIFO released, every resource freed.
    codec_.DrawEnd();
    EXPECT_EQ(Requests(), (std::vector<std::string>{"10 8 * 0", "10 1", "0 19"}));
  }

  // Start keys the picture over the live one when the key path is there.
  ASSERT_EQ(Begin(720, 576), ICERR_OK);
  Requests();
  EXPECT_EQ(codec_.DrawStart(), ICERR_OK);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"0 16 4 *", "6 8 0", "6 9 2", "0 18 4 *", "10 6 * 0"}));
  LONG time = -1;
  EXPECT_EQ(codec_.DrawSetTime(5), ICERR_OK);
  EXPECT_EQ(codec_.DrawGetTime(&time), ICERR_OK);
  EXPECT_EQ(time, 5);
  EXPECT_EQ(codec_.DrawFlush(), ICERR_OK);
  EXPECT_EQ(codec_.DrawStop(), ICERR_OK);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"10 9 1 5 0", "10 11 *", "10 8 * 0", "10 7 * 0", "10 7 * 0"}));
}

TEST_F(VntdRenderer, RefusalsOfTheBoardAndOfTheCaller) {
  // A window is never drawn into, unless the host is on the full-screen list.
  EXPECT_EQ(Begin(720, 576, ICDRAW_HDC), ICERR_UNSUPPORTED);
  EXPECT_EQ(Begin(720, 568), ICERR_BADFORMAT);
  BITMAPINFOHEADER rgb = Header(720, 576, BI_RGB, 32), vntt24 = Header(720, 576, kFourCCVntt, 24);
  BITMAPINFOHEADER lower = Header(720, -576, MAKEFOURCC('v', 'n', 't', 't'), 32);
  EXPECT_EQ(codec_.DrawQuery(&rgb), ICERR_BADFORMAT);
  EXPECT_EQ(codec_.DrawQuery(&vntt24), ICERR_BADFORMAT);
  EXPECT_EQ(codec_.DrawQuery(&lower), ICERR_OK);
  EXPECT_EQ(codec_.DrawQuery(nullptr), ICERR_BADFORMAT);
  DWORD wanted = 9;
  EXPECT_EQ(codec_.GetBuffersWanted(&wanted), ICERR_OK);
  EXPECT_EQ(wanted, 0u);
  EXPECT_EQ(codec_.DrawGetTime(nullptr), ICERR_INTERNAL) << "no renderer";
  EXPECT_EQ(Draw(Vnt1({}), 1), ICERR_INTERNAL);

  std::strcpy(VntdGlobals().FullScreenAppList[3], HostName().c_str());
  for (char* p = VntdGlobals().FullScreenAppList[3]; *p; ++p) *p = static_cast<char>(std::toupper(*p));
  ASSERT_EQ(Begin(720, 576, ICDRAW_HDC, 1, 25), ICERR_OK);
  EXPECT_EQ(beginFlags_, ICDRAW_FULLSCREEN);
  EXPECT_EQ(codec_.Renderer()->TimingA(), 25u) << "a listed host's timing words are swapped when scale < rate";
  EXPECT_EQ(codec_.Renderer()->TimingB(), 1u);
  codec_.DrawEnd();

  // A resource another program holds fails the begin; an absent board refuses all.
  Board::Instance().HoldResourceForOtherClient(9);
  EXPECT_EQ(Begin(720, 576), ICERR_INTERNAL);
  VntdBoardPresent() = false;
  EXPECT_EQ(Begin(720, 576), ICERR_UNSUPPORTED);
  EXPECT_EQ(codec_.DrawQuery(&format_), ICERR_UNSUPPORTED);
  EXPECT_EQ(codec_.GetBuffersWanted(&wanted), ICERR_UNSUPPORTED);
}

// Compresses a picture with a key channel into a VNTT frame.
std::vector<std::uint8_t> CompressedFrame(int w, int h, int seed) {
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &bits[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x + seed);
      p[1] = static_cast<std::uint8_t>(y * 2);
      p[2] = static_cast<std::uint8_t>((x ^ y) + seed);
      p[3] = x < w / 2 ? 255 : static_cast<std::uint8_t>(y);
    }
  std::vector<std::uint8_t> frame = test::CompressRgb32(w, h, bits, {0, 1});
  EXPECT_FALSE(frame.empty());
  return frame;
}

TEST_F(VntdRenderer, VnttFramesReachTheBoardAsTheyWereCoded) {
  const int w = 128, h = 64;
  ASSERT_EQ(Begin(w, h), ICERR_OK);
  ASSERT_EQ(codec_.DrawStart(), ICERR_OK);
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(CompressedFrame(w, h, 40 * i));
  EXPECT_EQ(Draw(frames[0], 10), ICERR_OK);
  EXPECT_EQ(Draw(frames[1], 0, ICDRAW_PREROLL), ICERR_OK);
  EXPECT_EQ(Board::Instance().ShownBlocks().size(), 0u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Draw(frames[i], 0), ICERR_OK);
  EXPECT_EQ(codec_.Renderer()->LastFrame(), 13) << "frames without a time follow the last one";

  // What the board took for each frame is the frame's records, byte for byte,
  // in order: colour as it is, alpha without its 1024-byte header on a
  // 1024-byte boundary of the ring (behind padding when needed), then the end.
  const auto shown = Shown(20);
  for (int i = 0; i < 4; ++i) {
    std::vector<VntdDecompressorRGBT::Record> original;
    ASSERT_TRUE(WalkVnttRecords(frames[i].data(), frames[i].size(), original));
    std::vector<FifoBlock> blocks;
    for (const auto& b : shown)
      if (b.frame == 10 + i && b.kind != 5) blocks.push_back(b);
    ASSERT_EQ(blocks.size(), original.size() + 1) << "frame " << 10 + i;
    for (std::size_t k = 0; k < original.size(); ++k) {
      const auto& o = original[k];
      const std::uint32_t kind = o.tag & 0x7FFFFFFF;
      ASSERT_EQ(static_cast<std::uint32_t>(blocks[k].kind), kind);
      EXPECT_EQ(blocks[k].field, static_cast<LONG>(o.tag >> 31));
      const std::size_t skip = kind == 10 ? 1024 : 0;
      if (kind == 10) {
        EXPECT_EQ(blocks[k].offset % 1024, 0);
      }
      EXPECT_EQ(blocks[k].data, std::vector<std::uint8_t>(o.data + skip, o.data + o.size)) << "frame " << 10 + i;
    }
    EXPECT_EQ(blocks.back().kind, 4);
  }
}

TEST_F(VntdRenderer, DrawnVnttFramesAppearInTheRecordedOutput) {
  // A smooth opaque picture (bottom-up BGRA) and its studio-range luma, top line first.
  const int w = 352, h = 288;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w) * h * 4);
  std::vector<int> luma(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = x * 255 / w, g = y * 255 / h, b = 255 - (x + y) * 255 / (w + h);
      std::uint8_t* p = &bits[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
      p[3] = 255;
      luma[static_cast<std::size_t>(y) * w + x] = static_cast<int>(16.5 + (65.738 * r + 129.057 * g + 25.064 * b) / 256);
    }
  const auto frame = test::CompressRgb32(w, h, bits, {0, 1});
  ASSERT_FALSE(frame.empty());

  // The board decodes the fields itself: no play server is in this program.
  const auto recorded = Recorded(frame, w, h, "out");
  ASSERT_FALSE(recorded.empty());
  // Centred on the output, both fields in their lines, within what quality 8000 allows.
  const int left = (720 - w) / 2, top = (576 - h) / 2;
  int worst = 0;
  long long total = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int shown = recorded[(static_cast<std::size_t>(top + y) * 720 + left + x) * 2 + 1];
      const int d = std::abs(shown - luma[static_cast<std::size_t>(y) * w + x]);
      worst = std::max(worst, d);
      total += d;
    }
  EXPECT_LE(worst, 3);
  EXPECT_LE(static_cast<double>(total) / (w * h), 0.5);
  EXPECT_EQ(recorded[(static_cast<std::size_t>(top - 1) * 720 + left) * 2 + 1], 16) << "nothing drawn above the picture";
}

TEST_F(VntdRenderer, CaptureFramesGoAsTwoColourFields) {
  ASSERT_EQ(Begin(720, 576), ICERR_OK);
  ASSERT_EQ(codec_.DrawStart(), ICERR_OK);
  const auto f0 = Bytes(700, 1), f1 = Bytes(300, 2);
  std::vector<std::uint8_t> frame(BoardCaptureFrameBytes(700, 300));
  WriteBoardCaptureFrame(frame.data(), frame.size(), f0.data(), 700, f1.data(), 300);
  std::vector<std::uint8_t> other(frame);  // the header bytes nothing reads, changed
  for (int i : {4, 9, 15, 24, 27}) other[i] ^= 0x5A;
  std::vector<std::uint8_t> lone(BoardCaptureFrameBytes(700, 0));
  WriteBoardCaptureFrame(lone.data(), lone.size(), f0.data(), 700, nullptr, 0);
  EXPECT_EQ(Draw(frame, 1), ICERR_OK);
  EXPECT_EQ(Draw(other, 2), ICERR_OK);
  EXPECT_EQ(Draw(lone, 3), ICERR_OK);
  std::vector<std::uint8_t> past(frame.begin(), frame.end() - 1);
  EXPECT_EQ(Draw(past, 4), ICERR_BADFORMAT) << "fields past the buffer are not sent";
  EXPECT_EQ(Draw(Bytes(64, 0), 5), ICERR_BADFORMAT) << "no magic";
  const auto shown = Shown(10);
  ASSERT_EQ(shown.size(), 9u);
  for (int i = 0; i < 3; ++i) {
    const FifoBlock* b = &shown[3 * i];
    EXPECT_EQ(b[0].frame, i + 1);
    EXPECT_EQ(b[0].kind, 1);
    EXPECT_EQ(b[0].field, 0);
    EXPECT_EQ(b[0].data, f0);
    EXPECT_EQ(b[1].kind, 1);
    EXPECT_EQ(b[1].field, 1);
    EXPECT_EQ(b[1].data, i == 2 ? std::vector<std::uint8_t>{} : f1);
    EXPECT_EQ(b[2].kind, 4);
    EXPECT_EQ(b[2].bytes, 0);
  }
}

// A picture of flat colour (bottom-up BGRA) whose key steps across it:
// transparent, half, opaque and a ramp, in four bands.
std::vector<std::uint8_t> KeyedPicture(int w, int h) {
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &bits[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4];
      p[0] = 60, p[1] = 200, p[2] = 220;
      const int band = x * 4 / w;
      p[3] = static_cast<std::uint8_t>(band == 0 ? 0 : band == 1 ? 128 : band == 2 ? 255 : (y * 255) / (h - 1));
    }
  return bits;
}

// The key of field `f` of a bottom-up BGRA picture, W x H/2 bytes, top line first.
std::vector<std::uint8_t> FieldKey(const std::vector<std::uint8_t>& bits, int w, int h, int f) {
  std::vector<std::uint8_t> key;
  for (int line = f; line < h; line += 2)
    for (int x = 0; x < w; ++x) key.push_back(bits[(static_cast<std::size_t>(h - 1 - line) * w + x) * 4 + 3]);
  return key;
}

// The keyed-output cases, as a group of their own.
class VntdKeyedOutput : public VntdRenderer {};

TEST_F(VntdKeyedOutput, AKeyedVnttFrameShowsKeyedWithoutAPlayServer) {
  // This program has no play server: the board decodes the colour and key
  // fields vntd sends by itself.
  const int w = 352, h = 288;
  const auto bits = KeyedPicture(w, h);
  const auto frame = test::CompressRgb32(w, h, bits, {0, 1});  // key kept exactly
  ASSERT_FALSE(frame.empty());
  const auto out = Recorded(frame, w, h, "keyed");
  ASSERT_FALSE(out.empty());
  const int left = (720 - w) / 2, top = (576 - h) / 2;
  auto Y = [&](int x, int y) { return static_cast<int>(out[(static_cast<std::size_t>(top + y) * 720 + left + x) * 2 + 1]); };
  const int opaque = Y(w * 5 / 8, 100), clear = Y(w / 8, 100), half = Y(w * 3 / 8, 100);
  EXPECT_GT(opaque, 150) << "the picture where the key is 255";
  EXPECT_EQ(clear, 16) << "nothing of it where the key is 0";
  EXPECT_NEAR(half, (opaque + 16) / 2, 3) << "half of it where the key is 128";
  // The ramp band follows its key down the picture.
  for (int y = 8; y < h; y += 40) {
    const int key = (y * 255) / (h - 1);
    EXPECT_NEAR(Y(w * 7 / 8, y), 16 + (opaque - 16) * key / 255, 4) << "line " << y;
  }
}

TEST_F(VntdKeyedOutput, ThePlayServersKeyFieldsShowTheSameKeyAsVntds) {
  // The same picture's key as the play server codes it (formats/boardjpeg)
  // and as vntd codes it, behind the same colour: the board shows the same.
  const int w = 352, h = 288;
  const auto bits = KeyedPicture(w, h);
  const auto vntdFrame = test::CompressRgb32(w, h, bits, {0, 1});
  std::vector<VntdDecompressorRGBT::Record> records;
  ASSERT_TRUE(WalkVnttRecords(vntdFrame.data(), vntdFrame.size(), records));
  std::vector<RecordSpec> specs;
  for (const auto& r : records)
    if ((r.tag & 0x7FFFFFFF) == VntKindJpegField) specs.push_back({r.tag, std::vector<std::uint8_t>(r.data, r.data + r.size)});
  ASSERT_EQ(specs.size(), 2u);
  for (int f = 0; f < 2; ++f) {
    std::vector<std::uint8_t> record;
    const auto key = FieldKey(bits, w, h, f);
    vnt::boardjpeg::EncodeAlphaField(key.data(), w, w, h / 2, record);
    EXPECT_EQ(record[1024 + 4 + *reinterpret_cast<const std::uint32_t*>(record.data() + 1024)], 1)
        << "the first entry skips the table offset's word";
    specs.push_back({VntKindRleAlpha | (f ? 0x80000000u : 0u), record});
  }
  const auto playServerFrame = Vnt1(specs);

  const auto fromVntd = Recorded(vntdFrame, w, h, "vntd");
  const auto fromPlayServer = Recorded(playServerFrame, w, h, "playserver");
  ASSERT_EQ(fromVntd.size(), fromPlayServer.size());
  EXPECT_TRUE(fromVntd == fromPlayServer) << "the same key on the board";
  EXPECT_EQ(fromVntd[(static_cast<std::size_t>(200) * 720 + 190) * 2 + 1], 16) << "and a key that keys";
}

TEST_F(VntdRenderer, RecordsAreBoundedPaddedAndExpanded) {
  const int w = 64, h = 32;  // key field: 1024 bytes
  ASSERT_EQ(Begin(w, h), ICERR_OK);
  ASSERT_EQ(codec_.DrawStart(), ICERR_OK);
  // Alpha after 3000 bytes: 72 bytes of padding, then 5000 - 1024 bytes.
  const auto colour = Bytes(3000, 3), alpha = Bytes(5000, 4);
  EXPECT_EQ(Draw(Vnt1({{1, colour}, {10, alpha}}), 1), ICERR_OK);
  // Key runs: short (completed with the last byte), long (cut), and nine records of which eight go.
  const std::vector<std::uint8_t> shortRuns = {0x80 | 99, 7, 2, 1, 2, 3};       // 100 x 7, then 1 2 3, then 3s
  const std::vector<std::uint8_t> longRuns = {0xFF, 9, 0xFF, 9, 0xFF, 9, 0xFF, 9, 0xFF, 8, 0xFF, 8, 0xFF, 8, 0xFF, 8, 0xFF, 8};
  EXPECT_EQ(Draw(Vnt1({{7, shortRuns}, {0x80000007u, longRuns}}), 2), ICERR_OK);
  std::vector<RecordSpec> nine;
  for (std::uint32_t i = 0; i < 9; ++i) nine.push_back({i == 4 ? 3u : (i & 1) << 31 | 1u, Bytes(10 + i, 5)});
  EXPECT_EQ(Draw(Vnt1(nine), 3), ICERR_OK);
  // A record past the frame's end is not sent, nor what follows; the frame still ends.
  auto cut = Vnt1({{1, Bytes(100, 6)}, {1, Bytes(100, 7)}});
  cut.resize(cut.size() - 1);
  EXPECT_EQ(Draw(cut, 4), ICERR_BADFORMAT);

  const auto shown = Shown(10);
  auto ofFrame = [&](LONG f) {
    std::vector<FifoBlock> r;
    for (const auto& b : shown)
      if (b.frame == f) r.push_back(b);
    return r;
  };
  auto one = ofFrame(1);
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(one[0].kind, 1);
  EXPECT_EQ(one[1].kind, 5);
  EXPECT_EQ(one[1].bytes, 72);
  EXPECT_EQ(one[2].kind, 10);
  EXPECT_EQ(one[2].offset, 3072);
  EXPECT_EQ(one[2].data, std::vector<std::uint8_t>(alpha.begin() + 1024, alpha.end()));
  EXPECT_EQ(one[3].kind, 4);

  auto two = ofFrame(2);
  ASSERT_EQ(two.size(), 3u);
  std::vector<std::uint8_t> expected(1024, 3);
  std::fill(expected.begin(), expected.begin() + 100, 7);
  expected[100] = 1;
  expected[101] = 2;
  EXPECT_EQ(two[0].kind, 2);
  EXPECT_EQ(two[0].data, expected);
  EXPECT_EQ(two[1].field, 1);
  std::vector<std::uint8_t> cutRuns(1024, 9);
  std::fill(cutRuns.begin() + 512, cutRuns.end(), 8);
  EXPECT_EQ(two[1].data, cutRuns);

  auto three = ofFrame(3);
  ASSERT_EQ(three.size(), 8u) << "seven colour records of the first eight (one unknown kind), and the end";
  for (int i = 0; i < 7; ++i) EXPECT_EQ(three[i].kind, 1);
  EXPECT_EQ(three[6].bytes, 17) << "the eighth record; the ninth is not sent";

  auto four = ofFrame(4);
  ASSERT_EQ(four.size(), 2u);
  EXPECT_EQ(four[0].data, Bytes(100, 6));
  EXPECT_EQ(four[1].kind, 4);
}

TEST_F(VntdRenderer, AFullFifoFailsTheFrameInsteadOfWaitingForever) {
  ASSERT_EQ(Begin(720, 576), ICERR_OK);  // paused: the board takes nothing
  const auto big = Vnt1({{1, Bytes(1 << 20, 8)}});
  const auto start = std::chrono::steady_clock::now();
  LRESULT r = ICERR_OK;
  int drawn = 0;
  while (r == ICERR_OK && drawn < 8) {
    r = Draw(big, drawn + 1);
    ++drawn;
  }
  EXPECT_EQ(r, ICERR_ERROR);
  EXPECT_EQ(drawn, 4) << "three frames of 1 MiB fit a FIFO of 4 MiB less one byte";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A record larger than the whole FIFO fails at once.
  EXPECT_EQ(Draw(Vnt1({{1, Bytes(0x400000, 9)}}), 9), ICERR_ERROR);
}

TEST_F(VntdRenderer, DamagedFramesAreDrawnOrRefusedNeverReadPastTheirEnd) {
  ASSERT_EQ(Begin(64, 32), ICERR_OK);
  ASSERT_EQ(codec_.DrawStart(), ICERR_OK);
  std::vector<std::uint8_t> bits(64 * 32 * 4);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 29 + i / 64);
  const std::vector<std::uint8_t> vntt = test::CompressRgb32(64, 32, bits, {0, 1});
  std::vector<std::uint8_t> capture;
  ASSERT_TRUE(CaptureFrameFromVntt(vntt.data(), vntt.size(), capture));
  const std::vector<std::uint8_t> runs = Vnt1({{7, {0x85, 1, 3, 9, 8, 7, 6}}, {0x8000000Au, Bytes(1500, 1)}});
  std::mt19937 random(21);
  for (int i = 0; i < 300; ++i) {
    const auto& source = i % 3 == 0 ? vntt : i % 3 == 1 ? capture : runs;
    // Each frame in a buffer of its own size, so that the sanitizer sees any read past it.
    std::vector<std::uint8_t> frame(source.begin(), source.begin() + static_cast<long>(random() % (source.size() + 1)));
    for (int flips = static_cast<int>(random() % 6); flips > 0 && !frame.empty(); --flips)
      frame[random() % frame.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    if (i % 7 == 0 && frame.size() >= 12) frame[8 + random() % 4] = 0xFF;  // a huge record or field size
    const LRESULT r = Draw(frame, i + 1);
    EXPECT_TRUE(r == ICERR_OK || r == ICERR_BADFORMAT || r == ICERR_ERROR) << "frame " << i << ": " << r;
    Board::Instance().StepFrames(1);
  }
  EXPECT_EQ(codec_.Renderer()->LastFrame(), 300);
}

}  // namespace
