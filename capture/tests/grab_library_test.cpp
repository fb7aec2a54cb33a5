// The grab library against the emulated board: the exact request words of
// each operation, the start-up checks, the zoom rules, settings mode and the
// error texts.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <thread>

#include "capture_fixture.h"
#include "platform/win/file.h"

namespace vantor::capture::testing {
namespace {

using namespace vantor::grab;

// Addresses differ from run to run, so the expected records cannot name them. INT_MIN lies far
// from the small numbers in the tables and cannot be mistaken for a real argument.
constexpr LONG kAddr = INT_MIN;  // an address word: non-zero, value not compared

// Runs each test with the grab library initialised and an empty request log. A test lets the
// library act, takes the board's log through Records and compares it word by word with
// ExpectRecord.
class GrabLibrary : public CaptureFixture {
 protected:
  void SetUp() override {
    // Stops here if the base set-up failed, so that the library is not initialised without its
    // board.
    ASSERT_NO_FATAL_FAILURE(CaptureFixture::SetUp());
    ASSERT_EQ(GRAB_LibInit(), 0);
    // Initialisation sends requests of its own, which must not be counted among those of the test.
    board().ClearLog();
  }
  void TearDown() override {
    // Comes before the base tear-down, since leaving the library still sends a request to the
    // board. Some tests have already called it, so a second call has to be harmless.
    GRAB_LibExit();
    CaptureFixture::TearDown();
  }

  // Every record the board received since the log was cleared, as its words;
  // checks that each is the capture driver's fixed 25-word buffer, zero behind
  // its last argument.
  std::vector<std::vector<vxd_word>> Records() const {
    std::vector<std::vector<vxd_word>> out;
    for (const auto& r : board().Log()) {
      // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
      // function returns the records.
      EXPECT_EQ(r.length, kGrabRequestWords * sizeof(vxd_word));
      out.push_back(r.words);
    }
    return out;
  }
  static void ExpectRecord(const std::vector<vxd_word>& got, const std::vector<LONG>& want, const std::string& what) {
    // Ends the comparison if the record is too short, so the loop can rely on got covering the
    // whole of want.
    ASSERT_GE(got.size(), want.size()) << what;
    // Runs over the received words, not just the expected ones, so the tail is checked too: for
    // {4, 6, -5} words 0 to 2 are compared and the rest must be 0.
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (i >= want.size()) {
        EXPECT_EQ(got[i], 0u) << what << ": word " << i << " behind the record";
      } else if (want[i] == kAddr) {
        EXPECT_NE(got[i], 0u) << what << ": word " << i << " is an address";
      } else {
        // The word is turned back into a signed number first, so that arguments such as -5 compare
        // equal.
        EXPECT_EQ(vxd_word_value(got[i]), want[i]) << what << ": word " << i;
      }
    }
  }
};

TEST_F(GrabLibrary, EachOperationSendsItsRequestWords) {
  // Targets for the calls that return data; only the requests are checked, not these contents. The
  // largest read, 5 lines of 10 bytes, fits into the 64.
  std::uint8_t buffer[64];
  LONG a = 0, b = 0, c = 0;
  Shot_Info info{};
  struct Case {
    const char* name;
    std::function<void()> run;
    // One entry for each request expected, in order; an empty list means that the call must send
    // nothing.
    std::vector<std::vector<LONG>> records;
  };
  // Some rows are easy to misread. SetGain sends only the type query, and SetType sends nothing.
  // SetStandard is a whole sequence between entering {8, 0} and leaving {8, 1} settings mode, and
  // repeats the zoom at 96 x 72 with 192 bytes a line, two for each UYVY pixel. LibExit has to
  // stay last, because it closes the device the other rows need.
  const Case cases[] = {
      {"SetFilter", [] { GRAB_SetFilter(1); }, {{4, 4, 1}}},
      {"SetHue", [] { GRAB_SetHue(-5); }, {{4, 6, -5}}},
      {"SetSaturation", [] { GRAB_SetSaturation(70); }, {{4, 7, 70}}},
      {"SetBrightness", [] { GRAB_SetBrightness(130); }, {{4, 8, 130}}},
      {"SetContrast", [] { GRAB_SetContrast(60); }, {{4, 9, 60}}},
      {"GetCaps", [&] { GRAB_GetCaps(&a, &b, &c, &a); }, {{4, 0, kAddr, kAddr, kAddr, kAddr}}},
      {"GetDefs", [] { GRAB_GetDefs(); }, {{4, 15, kAddr, kAddr, kAddr}}},
      {"GetStandard", [] { GRAB_GetStandard(); }, {{4, 17, kAddr}}},
      {"GetType", [] { GRAB_GetType(); }, {{4, 18, kAddr}}},
      {"GetHue", [] { GRAB_GetHue(); }, {{4, 22, kAddr}}},
      {"GetSaturation", [] { GRAB_GetSaturation(); }, {{4, 23, kAddr}}},
      {"GetBrightness", [] { GRAB_GetBrightness(); }, {{4, 24, kAddr}}},
      {"GetContrast", [] { GRAB_GetContrast(); }, {{4, 25, kAddr}}},
      {"StartInMem", [] { GRAB_StartInMem(); }, {{8, 6}}},
      {"StopInMem", [] { GRAB_StopInMem(); }, {{8, 7}}},
      {"SetGrabShotsRate", [] { GRAB_SetGrabShotsRate(1, 1); }, {{8, 9, 1, 1}}},
      {"StartGrab", [] { GRAB_StartGrab(); }, {{8, 10}}},
      {"StopGrab", [] { GRAB_StopGrab(); }, {{8, 11}}},
      {"ReadData", [&] { GRAB_ReadData(0, 16, buffer); }, {{8, 12, 0, 16, kAddr}}},
      {"ReadDataExt", [&] { GRAB_ReadDataExt(100, 10, -10, 5, buffer); }, {{8, 13, 100, 10, -10, 5, kAddr}}},
      {"FreeFrame", [] { GRAB_FreeFrame(); }, {{8, 14}}},
      {"SetCurrFrame", [&] { GRAB_SetCurrFrame(&info); }, {{8, 16, kAddr}}},
      {"Shots_In_Buffer", [&] { GRAB_Shots_In_Buffer(&a); }, {{8, 18, kAddr}}},
      {"GetShotNumber", [] { GRAB_GetShotNumber(); }, {{8, 21, kAddr}}},
      {"GetBufferParams", [&] { GRAB_GetBufferParams(&a, &b); }, {{8, 28, kAddr, kAddr}}},
      {"set_jpeg_stream_param", [] { GRAB_set_jpeg_stream_param(8000, 40, 90); }, {{8, 32, 8000, 40, 90}}},
      {"get_jpeg_stream_param", [&] { GRAB_get_jpeg_stream_param(&a, &b, &c); }, {{8, 33, kAddr, kAddr, kAddr}}},
      {"IncSettingMode, DecSettingMode", [] { GRAB_IncSettingMode(), GRAB_DecSettingMode(); }, {{8, 0}, {8, 1}}},
      {"SetGain", [] { GRAB_SetGain(0, 77); }, {{4, 18, kAddr}}},
      {"SetType", [] { GRAB_SetType(2); }, {}},
      {"SetStandard",
       [] { GRAB_SetStandard(2); },
       {{8, 0},
        {4, 1, 2, kAddr, kAddr, kAddr, kAddr, kAddr},
        {5, 1, 2, kAddr, kAddr, kAddr},
        {5, 3, 1},
        {8, 2, 120, 18, 720, 480},
        {8, 3, 96, 72, 192, 0, 7, 0, kAddr, kAddr},
        {8, 1}}},
      {"LibExit", [] { GRAB_LibExit(); }, {{8, 24}}},
  };
  for (const Case& c : cases) {
    board().ClearLog();
    c.run();
    const auto records = Records();
    // A fatal check, since the loop below uses the same index for both lists.
    ASSERT_EQ(records.size(), c.records.size()) << c.name;
    for (std::size_t i = 0; i < records.size(); ++i) ExpectRecord(records[i], c.records[i], c.name);
  }
  EXPECT_EQ(VAutoGainEnable, 0) << "SetGain keeps the automatic-gain flag";
}

TEST_F(GrabLibrary, LibInitChecksInOrderAndFillsTheBoardState) {
  // The fixture has already initialised the library, so it is closed first and the log cleared, to
  // watch one complete start.
  GRAB_LibExit();
  board().ClearLog();
  ASSERT_EQ(GRAB_LibInit(), 0);
  const auto records = Records();
  ASSERT_EQ(records.size(), 5u);
  // The version is asked first and the status second, before any grab request, so an unsuitable
  // driver or card is noticed before the grabber is initialised.
  ExpectRecord(records[0], {2, kAddr}, "version");
  ExpectRecord(records[1], {3, kAddr}, "status");
  ExpectRecord(records[2], {8, 23, kAddr}, "grab initialisation");
  ExpectRecord(records[3], {4, 15, kAddr, kAddr, kAddr}, "limits");
  ExpectRecord(records[4], {4, 0, kAddr, kAddr, kAddr, kAddr}, "capabilities");
  EXPECT_EQ(GRAB_StdCaps, 7);
  EXPECT_EQ(GRAB_TypCaps, 3);
  EXPECT_EQ(GRAB_FmtCaps, 0x3FF);
  EXPECT_EQ(GRAB_Mins[5], -128);
  EXPECT_EQ(GRAB_Maxs[7], 255);
  EXPECT_EQ(GRAB_Defs[0], 1);
  // The open count picks out the latest open, the one made by the initialisation above.
  const auto opened = board().OpenedAs(board().OpenCount());
  EXPECT_EQ(opened.name, "VANTOR");
  EXPECT_EQ(opened.access, GENERIC_READ);
}

TEST_F(GrabLibrary, LibInitFailuresCloseTheDeviceEachTime) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int result;
  };
  // The positive results are the status numbers of the board or the grabber passed on unchanged;
  // -2 and -1 are the library's own, for a missing board and a wrong version.
  const Case cases[] = {
      {"no board", [] { setenv("VANTOR_BOARD", "none", 1); }, -2},
      {"version 1072", [] { board().SetVersion(1072); }, -1},
      {"board status 1", [] { board().SetStatus(1); }, 1},
      {"board status 7", [] { board().SetStatus(7); }, 7},
      {"grab initialisation 3", [] { grabber().SetInitStatus(3); }, 3},
      {"grab initialisation 5", [] { grabber().SetInitStatus(5); }, 5},
  };
  for (const Case& c : cases) {
    // Closes what the previous round or the set-up left open, then resets both emulated halves, so
    // that each case meets only its own fault.
    GRAB_LibExit();
    board().Reset();
    grabber().Reset();
    c.arrange();
    EXPECT_EQ(GRAB_LibInit(), c.result) << c.name;
    // With the board available again, the -1 below can only come from the closed device and not
    // from a missing board.
    unsetenv("VANTOR_BOARD");
    EXPECT_FALSE(vxd_opened()) << c.name;
    // Cleared so that an empty log proves the version request did not reach the board.
    board().ClearLog();
    LONG version = 0;
    EXPECT_EQ(call_vxd(VXD_VERSION, {vxd_address(&version)}), -1) << c.name << ": the device is closed again";
    EXPECT_TRUE(board().Log().empty()) << c.name;
  }
}

TEST_F(GrabLibrary, GrabInitShowsWhyItFailed) {
  GRAB_LibExit();
  board().SetVersion(1072);
  // The result is the other way round from GRAB_LibInit: 0 means failure here, and the reason
  // appears in a message box, with the text of code -1.
  EXPECT_EQ(GRAB_GrabInit(), 0);
  const auto boxes = vantor::gui::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "GrabLib Init ERROR");
  EXPECT_EQ(boxes[0].text, "Vantor Library: Different versions of Library and Kernel Driver");
}

TEST_F(GrabLibrary, ZoomClampsToTheFrameAndChoosesBothFields) {
  struct Case {
    LONG standard;
    LONG width, height, format, both;
    std::vector<LONG> sent;  // width, height, line bytes, both fields, format, 0
  };
  // Standard 2 has a 720 x 480 frame, standard 1 one of 720 x 576. Both fields are forced above
  // half the height: 289 exceeds 288, 240 does not. Line bytes follow the width asked for, not the
  // clipped one: 800 x 2 = 1600 is sent with width 720. A negative height is sent positive and
  // negates the line bytes: 320 x 3 gives -960. For JPEG that word is the both-fields flag with
  // the sign of the height, hence -1, 0 and 1.
  const Case cases[] = {
      {2, 720, 576, GRAB_UYVY, 0, {720, 480, 1440, 1, 7, 0}},  // NTSC frame: height cut, both fields forced
      {1, 320, 240, GRAB_UYVY, 0, {320, 240, 640, 0, 7, 0}},
      {1, 320, 289, GRAB_UYVY, 0, {320, 289, 640, 1, 7, 0}},
      {1, 320, -240, GRAB_RGB24, 0, {320, 240, -960, 0, 1, 0}},
      {1, 320, -240, GRAB_VNTD, 1, {320, 240, -1, 1, 8, 0}},
      {1, 320, -240, GRAB_VNTD, 0, {320, 240, 0, 0, 8, 0}},
      {1, 160, 120, GRAB_GREY8, 0, {160, 120, 160, 0, 6, 0}},
      {1, 160, 120, GRAB_RGB32, 0, {160, 120, 640, 0, 0, 0}},
      {1, 160, 120, 12, 1, {160, 120, 1, 1, 12, 0}},  // an unknown code counts as JPEG
      {1, 800, 600, GRAB_RGB16, 1, {720, 576, 1600, 1, 3, 0}},
  };
  for (const Case& c : cases) {
    // Changing the standard sends a zoom of its own, so the log is cleared after it and before the
    // zoom under test.
    GRAB_SetStandard(c.standard);
    board().ClearLog();
    GRAB_GrabZoom(c.width, c.height, c.format, c.both);
    const auto grabs = GrabRequests();
    ASSERT_EQ(grabs.size(), 3u);
    EXPECT_EQ(grabs[0][0], 0) << "the zoom runs in settings mode";
    EXPECT_EQ(std::vector<LONG>(grabs[1].begin(), grabs[1].begin() + 7),
              (std::vector<LONG>{3, c.sent[0], c.sent[1], c.sent[2], c.sent[3], c.sent[4], c.sent[5]}))
        << c.width << "x" << c.height << " format " << c.format;
    EXPECT_EQ(grabs[2][0], 1);
    // The first case shows the difference: 1 is sent because the height demands it, while the
    // remembered flag stays 0.
    EXPECT_EQ(Curr_Both_fields, c.both) << "the caller's flag is kept for the next zoom";
    EXPECT_EQ(H, std::abs(c.height));
  }
}

TEST_F(GrabLibrary, NestedSettingsModeEntersAndLeavesOnce) {
  // The outer pair holds settings mode open across both calls. Their own nested entries may only
  // change the counter; the board hears of the first entry and the last exit.
  GRAB_IncSettingMode();
  GRAB_SetNoOverlay();  // itself nests a standard change and a zoom
  GRAB_SetBothFields(1);
  GRAB_DecSettingMode();
  int enters = 0, leaves = 0;
  for (const auto& g : GrabRequests()) {
    // A comparison adds 0 or 1, so these count the enter (0) and leave (1) requests among all the
    // others.
    enters += g[0] == 0;
    leaves += g[0] == 1;
  }
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(GRAB_SettingModeCnt.load(), 0);
}

TEST_F(GrabLibrary, WithTheDeviceClosedNothingIsSent) {
  GRAB_LibExit();
  board().ClearLog();
  // A getter that cannot reach the board answers 0, while the raw call on the next line reports
  // -1.
  EXPECT_EQ(GRAB_GetStandard(), 0);
  EXPECT_EQ(call_vxd(VXD_INPUT, {17}), -1);
  GRAB_SetHue(3);
  EXPECT_TRUE(board().Log().empty());
}

TEST(GrabErrors, TextsOfEveryCode) {
  // The codes outside -2 to 7 get a text with the number appended, and a negative one keeps its
  // sign.
  const std::pair<int, const char*> cases[] = {
      {-2, "Vantor Library: Library not inited/Can not find driver"},
      {-1, "Vantor Library: Different versions of Library and Kernel Driver"},
      {0, "Vantor Library: All is OK!"},
      {1, "Vantor Library: Card IRQ not detected/enabled"},
      {2, "Vantor Library: Can not detect Card"},
      {3, "Vantor Library: System Error"},
      {4, "Vantor Library: Can not allocate Common Memory"},
      {5, "Vantor Library: Processor must be Pentium Compatible"},
      {6, "Vantor Library: Can not allocate Memory"},
      {7, "Vantor Library: Can not allocate hardware resources"},
      {12, "Vantor Library Unknown error # 12"},
      {-40, "Vantor Library Unknown error # -40"},
  };
  for (const auto& [code, text] : cases) EXPECT_STREQ(Grab_TranslateError(code), text) << code;
}

TEST(GrabErrors, UnknownCodesOnTwoThreadsKeepTheirOwnText) {
  // The threads only count mismatches, and the check follows once after both joins.
  std::atomic<int> wrong{0};
  // The text is compared after the call has returned, so it must stay intact while the other
  // thread asks for its own. The codes 12 and 345678 differ in length, which makes a shared buffer
  // show as a wrong ending.
  auto run = [&](int code) {
    const std::string want = "Vantor Library Unknown error # " + std::to_string(code);
    for (int i = 0; i < 20000; ++i)
      if (want != Grab_TranslateError(code)) ++wrong;
  };
  std::thread a(run, 12), b(run, 345678);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vantor::capture::testing
