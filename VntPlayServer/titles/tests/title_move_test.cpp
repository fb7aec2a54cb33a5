// The title move object: its set-up checks, queueing rules, step scale and
// speed, the object made from a title script, and the bank and show masks.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "VntPlayServer/titles/title_objects.h"
#include "platform/com/errorinfo.h"
#include "title_fixture.h"

namespace vnt::titles {
namespace {

using testing::Bstr;
using testing::MakeImage;
using testing::Px;
using testing::WritePicture;
using vantor::com::ComPtr;

// A title test needs the emulated board that the base fixture holds in board_, and the helpers
// here build a title in one call. They return values, which gtest's ASSERT macros do not allow, so
// they report with EXPECT and may hand back an empty pointer. That is why callers assert on the
// title before they use it.
class TitleMoveTest : public testing::TitleBoardTest {
 protected:
  ComPtr<IVntPlayTitleMove> Move(double speed = 100, LONG type = MoveToLeft, LONG x0 = 0, LONG dx = 720,
                                 double maxBuffer = 1.0) {
    ComPtr<IVntPlayTitleMove> move;
    EXPECT_EQ(CreateTitleMove(board_, speed, type, x0, 100, dx, 40, 2, maxBuffer, 0.2, move.Out()), S_OK);
    return move;
  }
  // Each call overwrites the same t.spt, in the test folder where WritePicture also puts its
  // files, so a script can name its pictures without a path.
  ComPtr<IVntPlayTitleMove> Script(const std::string& text, HRESULT expected = S_OK) {
    EXPECT_TRUE(vantor::testing::WriteText(File("t.spt"), text));
    ComPtr<IVntPlayTitleMove> move;
    EXPECT_EQ(CreateTitleFromSpt(board_, Bstr(File("t.spt")), move.Out()), expected);
    return move;
  }
  // Works for any getter with one out parameter, as long as T is exactly the type it writes. After
  // a failed call the result is a zero, not stray memory.
  template <class T, class Getter>
  static T Read(const ComPtr<IVntPlayTitleMove>& m, Getter get) {
    T v{};
    EXPECT_EQ(((*m.Get()).*get)(&v), S_OK);
    return v;
  }
};

TEST_F(TitleMoveTest, SetUpRefusesBadRegionsSpeedsAndTypes) {
  struct Case {
    double speed;
    LONG type, x0, y0, dx, dy, precision;
  };
  // Each row changes one value of the set 100, 0, 0, 0, 720, 40, 2, so a row that is wrongly
  // accepted points to its own check. Sums count as well as single values: x0 4 puts the right
  // edge at 724, beyond 720, and y0 540 puts the bottom at 580, beyond 576 lines.
  const Case bad[] = {
      {100, 0, 2, 0, 720, 40, 2},    {100, 0, 0, 0, 722, 40, 2},  {100, 0, 0, 1, 720, 40, 2},
      {100, 0, 0, 0, 720, 41, 2},    {100, 0, 4, 0, 720, 40, 2},  {100, 0, 0, 540, 720, 40, 2},
      {100, 0, 0, 0, 0, 40, 2},      {100, 0, -4, 0, 720, 40, 2}, {1000.5, 0, 0, 0, 720, 40, 2},
      {0.0005, 0, 0, 0, 720, 40, 2}, {100, 4, 0, 0, 720, 40, 2},  {100, 0, 0, 0, 720, 40, 4},
  };
  for (const Case& c : bad) {
    ComPtr<IVntPlayTitleMove> move;
    EXPECT_EQ(CreateTitleMove(board_, c.speed, c.type, c.x0, c.y0, c.dx, c.dy, c.precision, 1, 0.2, move.Out()),
              E_INVALIDARG)
        << c.speed << " " << c.type << " " << c.x0 << " " << c.y0 << " " << c.dx << " " << c.dy;
    EXPECT_FALSE(move);
  }
  ComPtr<IVntPlayTitleMove> none;
  EXPECT_EQ(CreateTitleMove(nullptr, 100, 0, 0, 0, 720, 40, 2, 1, 0.2, none.Out()), E_FAIL);
  EXPECT_EQ(CreateTitleMove(board_, 100, 0, 0, 0, 720, 40, 2, 1, 0.2, nullptr), E_POINTER);
}

TEST_F(TitleMoveTest, SpeedsStepScaleAndTheRegion) {
  auto move = Move(100, MoveToUp, 200, 64);
  ASSERT_TRUE(move);
  // The step is reported per second, not per field: 2 lines a field at 50 fields a second read
  // back as 100.
  EXPECT_EQ(Read<double>(move, &IVntPlayTitleMove::get_MaxStep), 100);
  EXPECT_EQ(Read<double>(move, &IVntPlayTitleMove::get_StepScale), 1);
  // Zero is a valid scale and holds the title still; only a negative one is refused.
  EXPECT_EQ(move->put_StepScale(0), S_OK);
  EXPECT_EQ(Read<double>(move, &IVntPlayTitleMove::get_StepScale), 0);
  EXPECT_EQ(move->put_StepScale(0.5), S_OK);
  EXPECT_EQ(Read<double>(move, &IVntPlayTitleMove::get_StepScale), 0.5);
  EXPECT_EQ(move->put_StepScale(-1), E_INVALIDARG);
  EXPECT_EQ(Read<TitleMoveType>(move, &IVntPlayTitleMove::get_MovingType), MoveToUp);
  EXPECT_EQ(Read<TitleMovePrecisionType>(move, &IVntPlayTitleMove::get_Precision), HighMovePrecision);
  LONG x0 = 0, dx = 0, dy = 0;
  // GetRegionArea skips a null out pointer, so a caller may ask for some of the values. The
  // single-value getters below refuse null instead.
  EXPECT_EQ(move->GetRegionArea(&x0, nullptr, &dx, &dy), S_OK);
  EXPECT_EQ(x0, 200);
  EXPECT_EQ(dx, 64);
  EXPECT_EQ(dy, 40);
  EXPECT_EQ(move->get_FullLength(nullptr), E_POINTER);
  EXPECT_EQ(move->get_MovingType(nullptr), E_POINTER);

  Set<IVntBoardOutput>(IID_IVntBoardOutput, vdc_output_standart, 2);  // 525 lines at 29.97
  auto ntsc = Move(100, MoveToLeft, 0, 720);
  ASSERT_TRUE(ntsc);
  // The rate is no longer a whole number of frames a second, so the speed is compared with a
  // tolerance, not exactly as at 25 frames.
  EXPECT_NEAR(Read<double>(ntsc, &IVntPlayTitleMove::get_MaxStep), 100, 1e-9);
}

TEST_F(TitleMoveTest, PicturesAndStretchesAreQueuedWithTheirLengths) {
  auto move = Move();
  ASSERT_TRUE(move);
  auto image = MakeImage(50, 30, [](int, int) { return Px{128, 100, 128, 255}; });
  EXPECT_EQ(move->AddImagePart(image.Get(), 10, 0), E_INVALIDARG);  // 0: the whole picture, only from 0
  EXPECT_EQ(move->AddImagePart(image.Get(), 0, 0), S_OK);
  // Columns 40 to 49 are the last ten of the 50, so this stretch just fits. Starting at 41 would
  // end at 51 and is refused.
  EXPECT_EQ(move->AddImagePart(image.Get(), 40, 10), S_OK);
  EXPECT_EQ(move->AddImagePart(image.Get(), 41, 10), E_INVALIDARG);
  EXPECT_EQ(move->AddImagePart(image.Get(), -1, 10), E_INVALIDARG);
  EXPECT_EQ(move->AddImagePart(image.Get(), 0, -2), E_INVALIDARG);
  EXPECT_EQ(move->AddImagePart(nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(move->AddImagePart(board_.p, 0, 0), E_INVALIDARG);  // neither picture nor reference
  EXPECT_EQ(move->AddEmpty(100), S_OK);
  EXPECT_EQ(move->AddEmpty(-5), S_OK);  // adds nothing
  // 50 for the whole picture, 10 for its stretch and 100 empty make 160. The refused calls between
  // them must have left nothing in the queue.
  EXPECT_EQ(Read<LONG>(move, &IVntPlayTitleMove::get_FullLength), 160);
  EXPECT_EQ(Read<LONG>(move, &IVntPlayTitleMove::get_CurrentPosition), 0);
  // The region's width is taken off what is left to play, so a strip shorter than the region gives
  // a negative value, here -560.
  EXPECT_EQ(Read<LONG>(move, &IVntPlayTitleMove::get_RestPlaybackLength), 160 - 720);
  EXPECT_EQ(Read<LONG>(move, &IVntPlayTitleMove::get_RestReadingLength), -160);

  // A queued picture is locked against change until the title lets it go.
  EXPECT_EQ(image->ExpandByColor(1, 1, 0, 0, 0), E_ACCESSDENIED);
  // Dropping the only reference destroys the title. The picture was queued twice, so the change
  // below succeeds only if both entries have given up their lock.
  move = {};
  EXPECT_EQ(image->ExpandByColor(1, 1, 0, 0, 0), S_OK);
}

TEST_F(TitleMoveTest, ABufferTimeBelowOneSecondStillHoldsOneSecondOfFrames) {
  auto move = Move(100, MoveToLeft, 0, 720, 0.5);  // 2 pixels a field at 25 frames a second
  ASSERT_TRUE(move);
  // The strip must be far longer than the buffer. Otherwise its end, and not the FIFO's size,
  // would decide how far preparing gets.
  EXPECT_EQ(move->AddEmpty(5000), S_OK);
  EXPECT_EQ(move->put_State(VntPlaybackPrepared), S_OK);
  EXPECT_EQ(Read<VntPlaybackState>(move, &IVntPlayTitleMove::get_State), VntPlaybackPrepared);
  // Half a second would be 12.5 frames, or 50 pixels. The minimum of 25 frames at 4 pixels each
  // gives 100, and the FIFO is already full when put_State returns.
  EXPECT_EQ(Read<double>(move, &IVntPlayTitleMove::get_WorkingPosition), 25 * 4);
  // Played at a board time (now): the FIFO runs and the next poll finds the title playing.
  EXPECT_EQ(move->SetStateAtBoardTime(VntPlaybackStopped, 0), E_INVALIDARG);
  EXPECT_EQ(move->SetStateAtBoardTime(VntPlaybackPlaying, 0), S_OK);
  Server().Step(1);
  EXPECT_EQ(Read<VntPlaybackState>(move, &IVntPlayTitleMove::get_State), VntPlaybackPlaying);
  EXPECT_EQ(move->put_State(VntPlaybackStopped), S_OK);
}

TEST_F(TitleMoveTest, AScriptBuildsTheTitleAndQueuesItsWholeStrip) {
  WritePicture(File("a.422"), 100, 50);
  WritePicture(File("b b.422"), 60, 30);
  // The second picture's name contains a blank: a name runs to the end of its line, not to the
  // first space.
  auto move = Script("type 1\nspeed 0\ntarga a.422\ntarga b b.422\nloop 2\npos 20\ndel 5\n");
  ASSERT_TRUE(move);
  LONG x0 = -1, y0 = -1, dx = 0, dy = 0;
  ASSERT_EQ(move->GetRegionArea(&x0, &y0, &dx, &dy), S_OK);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 260);
  EXPECT_EQ(dx, 720);
  EXPECT_EQ(dy, 52);
  EXPECT_EQ(Read<TitleMoveType>(move, &IVntPlayTitleMove::get_MovingType), MoveToLeft);
  // Speed 0 in a script is not a standstill but 0.01 pixels a field, which is 0.5 a second.
  EXPECT_EQ(Read<double>(move, &IVntPlayTitleMove::get_MaxStep), 0.01 * 25 * 2);
  // 700 empty, then twice both pictures and 720 empty.
  EXPECT_EQ(Read<LONG>(move, &IVntPlayTitleMove::get_FullLength), 700 + 2 * (100 + 60 + 720));
  // "del" 5 is 10: a FIFO of 20 frames, filled when prepared.
  EXPECT_EQ(move->put_State(VntPlaybackPrepared), S_OK);
  EXPECT_NEAR(Read<double>(move, &IVntPlayTitleMove::get_WorkingPosition), 20 * 2 * 0.01, 1e-9);

  auto roll = Script("type roll\nspeed 500\ntarga a.422\nedge1 25\n");
  ASSERT_TRUE(roll);
  EXPECT_EQ(Read<TitleMoveType>(roll, &IVntPlayTitleMove::get_MovingType), MoveToUp);
  // A script can go past the limit of CreateTitleMove, which refuses 1000.5: this roll moves 100
  // lines a field, 5000 a second.
  EXPECT_EQ(Read<double>(roll, &IVntPlayTitleMove::get_MaxStep), 100 * 25 * 2);
  ASSERT_EQ(roll->GetRegionArea(&x0, &y0, &dx, &dy), S_OK);
  EXPECT_EQ(dx, 100);
  // An edge of 25 percent takes 144 of the 576 lines off the top, and the remaining 432 reach down
  // to the last line. The width is that of the picture.
  EXPECT_EQ(dy, 432);
  EXPECT_EQ(y0, 144);
}

// A script that cannot make the title it describes gives no title and says
// why: nothing to read, no picture, or a picture that does not load (the
// title is not played without it). What is not a file is never opened, so a
// FIFO or a device cannot hold the reader.
TEST_F(TitleMoveTest, ScriptsThatCannotBeReadOrLoadedGiveNoTitleAndTheReason) {
  WritePicture(File("p.422"), 40, 20);
  auto cut = vantor::testing::ReadBytes(File("p.422"));
  // The whole file holds 1600 bytes of colour samples and 800 of alpha after its header. Half of
  // it keeps the header readable, so the load fails on length alone.
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(vantor::testing::WriteBytes(File("cut.422"), cut));
  std::string noise;
  // The fixed seed gives the same bytes on every run, so the expected answer, that no picture is
  // named, cannot change by chance.
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) noise += static_cast<char>(rng());
  ASSERT_EQ(::mkdir(File("folder.spt").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(File("fifo.spt").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  const std::string socketPath = File("socket.spt");
  // A socket path must fit the fixed array in sockaddr_un with its closing zero, hence the strict
  // comparison. A very deep test folder stops the test here.
  ASSERT_LT(socketPath.size(), sizeof at.sun_path);
  std::memcpy(at.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const std::string longName(250, 'n');  // fits the line, not the path joined to the folder
  struct Case {
    const char* what;
    std::string text;  // written as t.spt; or, with `file`, that file is read
    std::string file;
    HRESULT result;
    std::string why;
  };
  // S_FALSE is a success code to SUCCEEDED, so callers must test the pointer too. Sources that
  // cannot be read share E_INVALIDARG and differ only in the error text, which is why each row
  // checks both.
  const Case cases[] = {
      {"empty", "", "", S_FALSE, "the title script is empty"},
      {"blank lines", "\r\n  \r\n", "", S_FALSE, "the title script is empty"},
      {"no picture", "speed 2\n", "", S_FALSE, "the title script names no picture (\"targa\")"},
      {"random bytes", noise, "", S_FALSE, "the title script names no picture (\"targa\")"},
      {"missing picture", "targa none.422\n", "", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "its picture " + File("none.422") + " cannot be loaded: file not found"},
      {"one of two pictures missing", "targa p.422\ntarga none.422\n", "", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "its picture " + File("none.422") + " cannot be loaded: file not found"},
      {"picture cut short", "targa cut.422\n", "", vnt::pictures::kShortRead,
       "its picture " + File("cut.422") + " cannot be loaded: the .422 file is cut short"},
      {"picture name too long", "targa p.422\ntarga " + longName + "\n", "", E_INVALIDARG,
       "the name of its picture " + longName + " is too long"},
      {"absent", "", File("absent.spt"), E_INVALIDARG, "file not found"},
      {"folder", "", File("folder.spt"), E_INVALIDARG, "it is a folder, not a file"},
      {"FIFO", "", File("fifo.spt"), E_INVALIDARG, "it is a FIFO, not a file"},
      {"socket", "", socketPath, E_INVALIDARG, "it is a socket, not a file"},
      {"null device", "", "/dev/null", E_INVALIDARG, "it is a device, not a file"},
      {"endless device", "", "/dev/zero", E_INVALIDARG, "it is a device, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = c.file;
    if (file.empty()) {
      file = File("t.spt");
      ASSERT_TRUE(vantor::testing::WriteText(file, c.text));
    }
    // Error info stays with the thread. Clearing it first keeps the text of the previous case from
    // passing for this one's.
    SetErrorInfo(0, nullptr);
    ComPtr<IVntPlayTitleMove> move;
    EXPECT_EQ(CreateTitleFromSpt(board_, Bstr(file), move.Out()), c.result);
    EXPECT_FALSE(move);
    IErrorInfo* info = nullptr;
    // S_OK means there is an error object; with none set the call returns S_FALSE and info stays
    // null. The caller owns the object and the description, so both are released below.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR text = nullptr;
    info->GetDescription(&text);
    info->Release();
    EXPECT_EQ(vantor::com::Utf8FromBstr(text), c.why);
    SysFreeString(text);
  }
  ::close(sock);
  ComPtr<IVntPlayTitleMove> move;
  // The script named here does not exist, which would give E_INVALIDARG, so E_FAIL shows that the
  // missing board is noticed first.
  EXPECT_EQ(CreateTitleFromSpt(nullptr, Bstr(File("absent.spt")), move.Out()), E_FAIL);
}

TEST_F(TitleMoveTest, FuzzedScriptsBuildOrRefuseCleanly) {
  WritePicture(File("p.422"), 40, 20);
  std::mt19937 rng(1717);
  static const char* const kLines[] = {"targa p.422\n", "type 0\n", "type 1\n", "speed ", "loop ", "del ",
                                       "pos ",         "off ",     "edge1 ",   "edge2 ", "sub ",  "background p.422\n"};
  for (int round = 0; round < 60; ++round) {
    std::string text;
    for (int l = static_cast<int>(rng() % 10); l > 0; --l) {
      const std::string line = kLines[rng() % std::size(kLines)];
      text += line;
      // Keywords ending in a blank take a number from -100 to 299, so negative and oversized
      // values both occur.
      if (line.back() == ' ') text += std::to_string(static_cast<int>(rng() % 400) - 100) + "\n";
      // About one line in five is followed by a run of 1 to 40 equal bytes without a line end,
      // which then runs into the next keyword.
      if (rng() % 5 == 0) text += std::string(1 + rng() % 40, static_cast<char>(rng()));
    }
    ASSERT_TRUE(vantor::testing::WriteText(File("t.spt"), text));
    ComPtr<IVntPlayTitleMove> move;
    const HRESULT hr = CreateTitleFromSpt(board_, Bstr(File("t.spt")), move.Out());
    // Load errors are not expected: the only picture named exists, and its name is closed by its
    // own line end before any stray bytes follow.
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << text;
    ASSERT_EQ(hr == S_OK, static_cast<bool>(move));
    if (!move) continue;
    LONG full = 0;
    ASSERT_EQ(move->get_FullLength(&full), S_OK);
    EXPECT_GT(full, 0);
  }
}

TEST(TitleMasksTest, ShowAndResourceMasks) {
  struct Case {
    LONG show, data;
    bool compressed;
    LONG mask;
  };
  // Where bits 1 and 2 are both asked for, 1 wins: 3 becomes 1 and 7 becomes 5, while 2 and 6 pass
  // unchanged. A data type that cannot be shown gives 0, as JPEG does without the compressed flag.
  const Case cases[] = {
      {3, VntPlayYCrCb, false, 1},     {2, VntPlayYCrCb, false, 2},   {7, VntPlayYCrCbAlpha, false, 5},
      {4, VntPlayYCrCbAlpha, false, 4}, {3, VntPlayJPEG, false, 0},   {3, VntPlayJPEG, true, 1},
      {6, VntPlayCompressed, true, 6},  {7, VntPlayAlpha, true, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowMaskForImage(c.show, c.data, c.compressed), c.mask) << c.show << c.data;
  EXPECT_EQ(ResourceMaskForShow(7, false), 7);
  // With the flag set, bit 0x10 is dropped and 0x20, the placement resource, is added: 0x15
  // becomes 0x25.
  EXPECT_EQ(ResourceMaskForShow(0x15, true), 0x25);

  // The mask carries over from call to call. Without 0x20 in the grant it is left at 5; then 5 and
  // 0x21 share only bit 1; last, 1 and 0x2 share nothing, so the call fails and, unlike the first,
  // writes 0.
  LONG mask = 5;
  EXPECT_FALSE(GrantedShowMask(0x7, &mask, true));  // the placement resource was not granted
  EXPECT_EQ(mask, 5);
  EXPECT_TRUE(GrantedShowMask(0x21, &mask, true));
  EXPECT_EQ(mask, 1);
  EXPECT_FALSE(GrantedShowMask(0x2, &mask, false));
  EXPECT_EQ(mask, 0);
}

}  // namespace
}  // namespace vnt::titles
