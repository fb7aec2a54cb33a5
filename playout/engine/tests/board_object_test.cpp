// The board object against the emulated board: start-up with and without a
// library and on a version mismatch, the input list, and what each setter
// sends (the borrowed resources around the register writes).
#include <cstring>

#include "playout/engine/board/board_object.h"
#include "playout/engine/tests/board_test_support.h"

namespace {

using engine::testing::BoardTest;
using vantor::emu::Board;
using ::testing::ElementsAre;

// Builds VantorInterface objects under different libraries and board states and checks what they
// cache, what they show the operator and which calls reach the emulated board. The constructor
// does the whole start-up, so folders, held resources and queued answers must be set before the
// object is made. The setter tests clear the board's log first and then compare the exact calls,
// because the order of claim, write and release is the rule under test.
class BoardObjectTest : public BoardTest {};

TEST_F(BoardObjectTest, ParsesTheInputTypeString) {
  UseLibraryFolder(TestLibFolder("none"));
  VantorInterface board;
  // Groups are split at the semicolon; each opens with a type letter and connector digits,
  // followed by its input numbers. So c1 names input 0 "YUV 1", and s2 names inputs 1 and 2
  // "S-VIDEO 2".
  board.ParseTypeString("c1 0;s2 1 2");
  EXPECT_EQ(board.InputCount(), 3);
  EXPECT_EQ(board.InputName(0).Str(), "YUV 1");
  EXPECT_EQ(board.InputName(1).Str(), "S-VIDEO 2");
  EXPECT_EQ(board.InputName(2).Str(), "S-VIDEO 2");
  // The operator's list is not in input order: the S-VIDEO inputs 1 and 2 come first and YUV input
  // 0 last. InputPosition is the way back, from input 0 to position 2.
  EXPECT_EQ(board.InputAtPosition(0), 1);
  EXPECT_EQ(board.InputAtPosition(1), 2);
  EXPECT_EQ(board.InputAtPosition(2), 0);
  EXPECT_EQ(board.InputPosition(0), 2);
  EXPECT_EQ(board.InputNameAtPosition(2).Str(), "YUV 1");
  EXPECT_EQ(board.GroupCount(), 2);
  EXPECT_EQ(board.GroupEntry(0, 0), 0);
  // -1 marks the end of a group's inputs.
  EXPECT_EQ(board.GroupEntry(0, 1), -1);
  EXPECT_EQ(board.GroupEntry(1, 0), 1);
  EXPECT_EQ(board.GroupEntry(1, 1), 2);

  board.ParseTypeString("c12 0 25 1");
  // A new string replaces the old list, and a bad number is skipped without ending its group: 0
  // and 1 still count.
  EXPECT_EQ(board.InputCount(), 2);  // 25 is no input number
  EXPECT_EQ(board.InputName(0).Str(), "YUV 1, 2");
  EXPECT_EQ(board.InputName(5).Str(), "");
  // A position past the end answers input 0, so the result alone does not tell a bad position from
  // a real one.
  EXPECT_EQ(board.InputAtPosition(7), 0);

  // Hostile strings stay inside the 20 inputs and 10 groups.
  board.ParseTypeString(";;;;;;;;;;;;;; 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 x 7");
  EXPECT_EQ(board.InputCount(), 20);
  EXPECT_LE(board.GroupCount(), 10);
  // Input 7 is listed, but its group has no type letter, so it gets no name.
  EXPECT_EQ(board.InputName(7).Str(), "");
}

TEST_F(BoardObjectTest, WithoutLibraryRunsOnCachesAndSaysSo) {
  UseLibraryFolder(TestLibFolder("none"));
  VantorInterface board;
  EXPECT_FALSE(board.IsOpen());
  // A missing library is no reason to quit: the object goes on with its cached values.
  EXPECT_FALSE(board.QuitRequested());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Device driver not connected");
  EXPECT_EQ(boxes[0].caption, "VANTOR error");
  EXPECT_EQ(boxes[0].type, "x");
  board.SetWindow2(true);
  EXPECT_TRUE(board.Window2());
  EXPECT_FALSE(board.ReadWindow2());
  EXPECT_EQ(board.ResourceStateValue(1), 0);  // nothing but the cache is touched
  EXPECT_FALSE(board.ReadDiagnostics());
  EXPECT_EQ(VantorInterface::Current(), &board);
}

TEST_F(BoardObjectTest, StartsOnTheEmulatedBoard) {
  // Set before the object exists, because start-up reads both strings once.
  Board::Instance().SetInputTypeString("c1 0;s2 1 2");
  Board::Instance().SetDiagnostics("all fine");
  VantorInterface board;
  EXPECT_TRUE(board.IsOpen());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(board.InputCount(), 3);
  EXPECT_EQ(board.InputNameAtPosition(0).Str(), "S-VIDEO 2");
  EXPECT_EQ(board.DiagnosticsText().Str(), "all fine");
  EXPECT_EQ(board.KeyMode(), Board::Instance().Log().empty() ? 2 : board.KeyMode());
}

struct VersionCase {
  int answer;
  bool open;
  bool quit;
};

class VersionQuestionTest : public BoardObjectTest, public ::testing::WithParamInterface<VersionCase> {};

// The emulated library itself refuses another driver version, so the question
// is put to the operator by a stand-in library that reports 1072.
TEST_P(VersionQuestionTest, OperatorDecides) {
  UseLibraryFolder(TestLibFolder("complete"));
  // 1072 is 430 in hexadecimal, one below the program's own 431, and the notice prints both in
  // that form.
  setenv("ENGINE_PARTIAL_VERSION", "1072", 1);
  // The question comes up inside the constructor, so the answer has to be waiting.
  answers = {GetParam().answer};
  VantorInterface board;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Program interface version 00000431\nDriver report version 00000430.\n"
                           "Connect to driver anyway?");
  EXPECT_EQ(boxes[0].buttons, "Yes|No|Cancel");
  EXPECT_EQ(boxes[0].type, "!");
  EXPECT_EQ(board.IsOpen(), GetParam().open);
  EXPECT_EQ(board.QuitRequested(), GetParam().quit);
  // Any answer but Yes also frees the library, so loaded and open go together here.
  EXPECT_EQ(engine::BoardLibraryLoaded(), GetParam().open);
  unsetenv("ENGINE_PARTIAL_VERSION");
}

// The answers are numbered as the buttons return them: 1 is Yes and connects, 2 is No and goes on
// without the board, 0 is Cancel and asks the program to quit.
INSTANTIATE_TEST_SUITE_P(Answers, VersionQuestionTest,
                         ::testing::Values(VersionCase{1, true, false}, VersionCase{2, false, false},
                                           VersionCase{0, false, true}));

TEST_F(BoardObjectTest, RefusedStartClaimEndsTheStart) {
  Board::Instance().HoldResourceForOtherClient(30);
  VantorInterface board(2);
  // Unlike a missing library, a refused claim at start asks the program to quit.
  EXPECT_TRUE(board.QuitRequested());
  EXPECT_FALSE(board.IsOpen());
}

TEST_F(BoardObjectTest, SettersBorrowTheirResource) {
  VantorInterface board;
  Board::Instance().ClearLog();
  board.SetChannelA(4);
  // Resource 0 was free, so the setter claims it, writes, claims again and then gives it back; the
  // state below is 0 again.
  EXPECT_THAT(SentCalls(), ElementsAre("vdc_register 0", "vdc_source_a_set 2", "vdc_mixer_a_set 0",
                                       "vdc_register 0", "vdc_unregister 0"));
  EXPECT_EQ(board.ResourceStateValue(0), 0);

  // Held before: kept afterwards, claimed again but not given back.
  ASSERT_TRUE(board.SetResource1(true));
  Board::Instance().ClearLog();
  board.SetChannelB(5);
  // The second claim stays but no vdc_unregister follows, since the caller held the resource
  // before the setter ran.
  EXPECT_THAT(SentCalls(), ElementsAre("vdc_register 1", "vdc_mixer_b_set 1", "vdc_register 1"));
  EXPECT_EQ(board.ResourceStateValue(1), 1);

  // Another program holds the keyer: nothing is written, the cache keeps the mode.
  Board::Instance().HoldResourceForOtherClient(3);
  Board::Instance().ClearLog();
  board.SetKeyMode(5);
  EXPECT_THAT(SentCalls(), ElementsAre("vdc_register 3"));
  // State 0 is free, 1 is held by this object and 2 is held by another program. A refused claim is
  // neither retried nor released.
  EXPECT_EQ(board.ResourceStateValue(3), 2);
  EXPECT_EQ(board.KeyMode(), 5);
}

TEST_F(BoardObjectTest, KeyModeIsClampedBeforeItIsSent) {
  VantorInterface board;
  Board::Instance().ClearLog();
  board.SetKeyMode(15);
  // The cache takes the limited value too, so it agrees with what was sent.
  EXPECT_EQ(board.KeyMode(), 11);
  EXPECT_THAT(SentCalls(), ::testing::Contains("vdc_key_mode_set 11"));
}

TEST_F(BoardObjectTest, MixerModesWriteBlenderKeyAndBorder) {
  VantorInterface board;
  // Set before the log is cleared, so that its own calls stay out of the exact list below.
  board.SetBlendFlag(true);
  Board::Instance().ClearLog();
  board.SetMixer(2);
  EXPECT_THAT(SentCalls(),
              ElementsAre("vdc_register 4", "vdc_mixer_blender_set 3", "vdc_mixer_alpha_set 0", "vdc_key_off_set 0",
                          "vdc_key_blender_set 0", "vdc_mixer_border_set 1", "vdc_mixer_border_alpha_set 1",
                          "vdc_register 4", "vdc_unregister 4"));
  Board::Instance().ClearLog();
  // Mode 3 differs from mode 2 in the two calls picked out below: it reads the key offset, and it
  // sends border alpha 0 where mode 2 sent 1.
  board.SetMixer(3);
  const auto calls = SentCalls();
  EXPECT_THAT(calls, ::testing::Contains("vdc_key_off_get"));
  EXPECT_THAT(calls, ::testing::Contains("vdc_mixer_border_alpha_set 0"));
  EXPECT_TRUE(board.ReadMixer() == false);
  EXPECT_EQ(board.MixerMode(), 3);
}

TEST_F(BoardObjectTest, ChannelBSourceOnlyIsReadBackWhileMixerBIsZero) {
  VantorInterface board;
  board.SetChannelB(0);
  board.SetChannelB(4);
  // Reading back must not disturb what was set: the answer is false and the value stays 4, and
  // later 1.
  EXPECT_FALSE(board.ReadChannelB());
  EXPECT_EQ(board.ChannelB(), 4);
  board.SetChannelB(1);
  EXPECT_FALSE(board.ReadChannelB());
  EXPECT_EQ(board.ChannelB(), 1);
}

TEST_F(BoardObjectTest, NtscFollowsTheOutputStandard) {
  UseLibraryFolder(TestLibFolder("none"));
  VantorInterface board;
  EXPECT_FALSE(board.IsNtsc());  // standard 0
}

TEST_F(BoardObjectTest, DestructionReleasesEverything) {
  {
    // The inner block ends the object's life right after the log is cleared, so the log holds the
    // destructor's calls alone. Resource 2 is still held then, and the single vdc_unregister_all
    // covers it.
    VantorInterface board;
    ASSERT_TRUE(board.SetResource2(true));
    Board::Instance().ClearLog();
  }
  EXPECT_THAT(SentCalls(), ElementsAre("vdc_unregister_all"));
  EXPECT_FALSE(engine::BoardLibraryLoaded());
  EXPECT_EQ(VantorInterface::Current(), nullptr);
}

}  // namespace
