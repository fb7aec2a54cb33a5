// The server object on the emulated board: board values by number, the
// output format, resource locks, pictures shown in banks, the factories and
// many timelines changed at one board time.
#include <gtest/gtest.h>

#include <vector>

#include "VntPlayServer/module/play_server.h"
#include "VntPlayServer/module/tests/server_probes.h"
#include "emu/board/tests/board_server_fixture.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"

namespace vnt::playserver {
namespace {

using vantor::com::ComPtr;
using vantor::emu::testing::BoardServerTest;

// Tests the play server object against board 0 of the emulated board, with board 7 standing for
// one the driver does not have. The fixture creates a fresh server for a test and reaches it
// through the public interfaces, while the board pointer of the base fixture plays the part of a
// second client that takes or probes resource locks. Values are written through the server and
// read back through it, and where the effect is a picture or a playback state the emulated board
// is stepped frame by frame first. The title makers are set outside the server object, so they
// have to be cleared between tests.
class PlayServerTest : public BoardServerTest {
 protected:
  // The base set-up has to succeed first because the server works on the emulated board. Wrapping
  // it in the no-fatal-failure check ends this method as well when the base gives up.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardServerTest::SetUp());
    ASSERT_EQ(CreatePlayServer(nullptr, IID_IVntPlayServer, server_.OutVoid()), S_OK);
  }
  void TearDown() override {
    // Makers are installed by a free function and outlive the server, so a maker left by one test
    // would change the E_NOTIMPL answer another test expects.
    SetTitleMakers({});
    // The server goes before the base fixture takes the board down, so that its last release still
    // runs with the board in place.
    server_.Reset();
    BoardServerTest::TearDown();
  }

  // Reads from board 0. If the call fails the probe records a test failure and hands back its
  // start value of -1.
  LONG Input(VntInputValuesType id) { return testing::InputValue(server_.Get(), id); }
  LONG Mixer(VntMixerValuesType id) { return testing::MixerValue(server_.Get(), id); }
  // Takes the mask as a new owner and gives it back at once, so asking does not change who holds
  // what. A false answer means that at least one bit of the mask is held by somebody.
  bool OthersCanLock(LONG mask) { return testing::OthersCanLock(board_, mask); }
  static ComPtr<IVntPlayYCrCbImage> Picture(BYTE y, bool alpha) { return testing::GreyPicture(y, alpha); }

  ComPtr<IVntPlayServer> server_;
};

TEST_F(PlayServerTest, BoardValuesGoToTheNumberedBoard) {
  LONG v = 0;
  ASSERT_EQ(server_->get_Version(&v), S_OK);
  EXPECT_EQ(v, 256);
  ASSERT_EQ(server_->get_BoardsNumber(&v), S_OK);
  // A lower bound is enough: the tests need board 0 and make no claim on how many boards there
  // are.
  EXPECT_GE(v, 1);
  // Started at an error value, so a call that returns S_OK without writing the status is caught.
  VntStatusType status = VDE_NODRIVER;
  ASSERT_EQ(server_->get_Status(&status), S_OK);
  EXPECT_EQ(status, VDE_OK);
  EXPECT_EQ(server_->get_Version(nullptr), E_POINTER);
  EXPECT_EQ(server_->get_InputValue(0, vdc_input_vhue, nullptr), E_POINTER);

  ASSERT_EQ(server_->put_InputValue(0, vdc_input_vhue, 17), S_OK);
  EXPECT_EQ(Input(vdc_input_vhue), 17);
  ASSERT_EQ(server_->put_MixerValue(0, vdc_mixer_blender, 2), S_OK);
  EXPECT_EQ(Mixer(vdc_mixer_blender), 2);
  ASSERT_EQ(server_->put_InterconnectValue(0, vdc_ic_video_output, 1), S_OK);
  ASSERT_EQ(server_->get_InterconnectValue(0, vdc_ic_video_output, &v), S_OK);
  EXPECT_EQ(v, 1);
  // Equal start values make the strict comparison below fail if the call leaves the limits
  // unwritten.
  LONG lo = -1, hi = -1, def = -1;
  EXPECT_EQ(server_->GetMixerValueRange(0, vdc_mixer_blender, &lo, &hi, &def), S_OK);
  EXPECT_LT(lo, hi);
  // All three outputs are required here: one null among them is refused, unlike GetOutputFormat,
  // which accepts nulls as long as one output is given.
  EXPECT_EQ(server_->GetMixerValueRange(0, vdc_mixer_blender, &lo, nullptr, &def), E_POINTER);
  ASSERT_EQ(server_->SetInputScale(0, 8, 10, 360, 288), S_OK);
  LONG x, y, w, h;
  ASSERT_EQ(server_->GetInputScale(0, &x, &y, &w, &h), S_OK);
  // Comparing the four values as one vector checks their order too: x, y, width, height.
  EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{8, 10, 360, 288}));
  BSTR names = nullptr;
  ASSERT_EQ(server_->GetInputNames(0, &names), S_OK);
  EXPECT_FALSE(vantor::com::Utf8FromBstr(names).empty());
  // The caller owns the string it was given and has to free it.
  SysFreeString(names);

  // A board the driver does not have: its own answer, unchanged.
  IVntBoard* none = nullptr;
  // The driver is asked first and its own error code kept, so the checks compare against that code
  // and do not fix a particular value.
  const HRESULT noBoard = driver_->GetBoard(7, &none);
  ASSERT_TRUE(FAILED(noBoard));
  EXPECT_EQ(server_->get_InputValue(7, vdc_input_vhue, &v), noBoard);
  EXPECT_EQ(server_->GetBoardInterface(7, &none), noBoard);
  EXPECT_EQ(none, nullptr);
  ComPtr<IVntBoard> board;
  ASSERT_EQ(server_->GetBoardInterface(0, board.Out()), S_OK);
  EXPECT_TRUE(board);
}

// Sets an output standard and checks that the size and rate reported by the server follow it:
// standard 0 gives 720 x 576 at 25, standard 2 gives 720 x 480 at 29.97.
TEST_F(PlayServerTest, OutputFormatFollowsTheStandard) {
  struct Case {
    LONG standard;
    LONG width, height;
    double rate;
  };
  for (const Case& c : {Case{0, 720, 576, 25.0}, Case{2, 720, 480, 29.97}}) {
    ASSERT_EQ(server_->put_OutputValue(0, vdc_output_standart, c.standard), S_OK);
    LONG code = 0;
    ASSERT_EQ(server_->get_OutputValue(0, vdc_output_field_rate, &code), S_OK);
    // The field rate codes split at 27: a 25 frame standard must report a code below it, the 29.97
    // one a code of 27 or more.
    EXPECT_EQ(code < 27, c.rate == 25.0) << c.standard;
    LONG w = 0, h = 0;
    double rate = 0;
    ASSERT_EQ(server_->GetOutputFormat(0, &w, &h, &rate), S_OK);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height) << c.standard;
    EXPECT_DOUBLE_EQ(rate, c.rate);
    // Cleared so that the second call has to write the rate itself and cannot pass on the value of
    // the first.
    rate = 0;
    ASSERT_EQ(server_->GetOutputFormat(0, nullptr, nullptr, &rate), S_OK);  // one output is enough
    EXPECT_DOUBLE_EQ(rate, c.rate);
  }
  EXPECT_EQ(server_->GetOutputFormat(0, nullptr, nullptr, nullptr), E_POINTER);
}

// Locks are named by bit index, not by mask. Indices 0 to 31 are valid, and anything else must be
// refused before it is used as a shift count: on x86 a 32-bit shift by 40 acts like a shift by 8
// and would lock an unrelated resource.
TEST_F(PlayServerTest, ResourceLocksTakeOneBitOfAWord) {
  struct Case {
    LONG index;
    HRESULT result;
  };
  for (const Case& c : {Case{0, S_OK}, Case{5, S_OK}, Case{31, S_OK}, Case{32, E_INVALIDARG},
                        Case{40, E_INVALIDARG}, Case{-1, E_INVALIDARG}}) {
    EXPECT_EQ(server_->LockResource(0, static_cast<VntResourcesBits>(c.index)), c.result) << c.index;
    // Freeing gives the same answer as locking for a given index, and it leaves nothing held for
    // the next case.
    EXPECT_EQ(server_->FreeResource(0, static_cast<VntResourcesBits>(c.index)), c.result) << c.index;
  }
  // Index 31 is the word's sign bit, held until freed.
  ASSERT_EQ(server_->LockResource(0, static_cast<VntResourcesBits>(31)), S_OK);
  EXPECT_FALSE(OthersCanLock(static_cast<LONG>(0x80000000u)));
  // The neighbouring bit is still free, which shows that the lock took bit 31 alone and not a
  // sign-extended range.
  EXPECT_TRUE(OthersCanLock(1 << 30));
  ASSERT_EQ(server_->FreeResource(0, static_cast<VntResourcesBits>(31)), S_OK);
  EXPECT_TRUE(OthersCanLock(static_cast<LONG>(0x80000000u)));

  ASSERT_EQ(server_->LockResource(0, rg_mixer_bit_), S_OK);
  ASSERT_EQ(server_->LockResource(0, rg_bank_b_bit_), S_OK);
  EXPECT_FALSE(OthersCanLock(1 << rg_mixer_bit_));
  // One call gives back both locks taken above without naming them.
  ASSERT_EQ(server_->FreeAllResources(0), S_OK);
  EXPECT_TRUE(OthersCanLock((1 << rg_mixer_bit_) | (1 << rg_bank_b_bit_)));

  // Held by another owner: the server is told no.
  ComPtr<IVntResourceCallBack> owner = testing::NewOwner();
  ASSERT_EQ(board_->LockResources(1 << rg_bank_a_bit_, nullptr, owner.Get()), S_OK);
  // S_FALSE is a success code, so a caller that tests with SUCCEEDED would believe it holds the
  // lock. The result has to be compared with S_OK.
  EXPECT_EQ(server_->LockResource(0, rg_bank_a_bit_), S_FALSE);
  board_->UnlockResources(1 << rg_bank_a_bit_, owner.Get());
}

TEST_F(PlayServerTest, ShowYCrCbImagePlacesThePictureAndSetsTheMixer) {
  ComPtr<IVntPlayYCrCbImage> plain = Picture(200, false);
  ComPtr<IVntPlayYCrCbImage> keyed = Picture(100, true);
  EXPECT_EQ(server_->ShowYCrCbImage(0, VntPlayShowB, nullptr, 0, 0, -1, -1, 0, 0), E_POINTER);
  // A super clip is a valid COM object but no picture, so it gets past the null check and must be
  // turned down for its type.
  ComPtr<IVntPlaySuperClip> notPicture;
  ASSERT_EQ(server_->get_SuperClip(VntPlayYCrCb, VntPlayShowB, notPicture.Out()), S_OK);
  EXPECT_EQ(server_->ShowYCrCbImage(0, VntPlayShowB, notPicture.Get(), 0, 0, -1, -1, 0, 0), E_UNEXPECTED);

  // The arguments are a source rectangle in the picture (x, y, w, h) and a place on the output
  // (xPos, yPos). A width or height of -1 takes the whole picture.
  struct Bad {
    LONG show, x, y, w, h, xPos, yPos;
  };
  // Traced on the 720 wide picture: width 2 is cut to 0, 8 + 716 ends at 724, and so does 364 +
  // 360. The fifth case starts left of the output at -4.
  for (const Bad& b : {Bad{VntPlayShowB, 0, 0, 2, -1, 0, 0},       // narrower than 4 once cut
                       Bad{VntPlayShowB, 0, 0, -1, 1, 0, 0},       // lower than 2
                       Bad{VntPlayShowB, 8, 0, 716, -1, 0, 0},     // past the picture's right edge
                       Bad{VntPlayShowB, 0, 0, 360, -1, 364, 0},   // past the output's right edge
                       Bad{VntPlayShowB, 0, 0, 360, -1, -4, 0},
                       Bad{VntPlayShowAlpha, 0, 0, -1, -1, 0, 0}}) {  // no alpha in the picture
    EXPECT_EQ(server_->ShowYCrCbImage(0, static_cast<VntPlayShowType>(b.show), plain.Get(), b.x, b.y, b.w, b.h,
                                      b.xPos, b.yPos),
              E_INVALIDARG)
        << b.w << " " << b.xPos;
  }

  // Full frame in bank B: no window for it, mixer on B.
  ASSERT_EQ(server_->put_InputValue(0, vdc_input_enabled_window_mask, VntPlayShowB | VntPlayShowA), S_OK);
  ASSERT_EQ(server_->ShowYCrCbImage(0, VntPlayShowB, plain.Get(), 0, 0, -1, -1, 0, 0), S_OK);
  EXPECT_EQ(Input(vdc_input_enabled_window_mask), VntPlayShowA);
  EXPECT_EQ(Mixer(vdc_mixer_b), 0);
  EXPECT_EQ(Mixer(vdc_mixer_blender), 1);
  // The picture reaches the output with the next frame, so one step is needed before the frame can
  // be looked at.
  server().Step(1);
  // The middle of the 720 x 576 frame has to carry the picture's grey of 200.
  EXPECT_EQ(server().LastFrame().Y(360, 288), 200);
  EXPECT_TRUE(OthersCanLock((1 << rg_bank_b_bit_) | (1 << rg_mixer_bit_)));  // all given back

  // Width 6 is cut to 4: a window of 4 x 576 at x 8 (cut from 10).
  ASSERT_EQ(server_->ShowYCrCbImage(0, VntPlayShowB, plain.Get(), 0, 0, 6, -1, 10, 0), S_OK);
  LONG x, y, w, h;
  // The cut goes down to multiples of 4 horizontally: 6 becomes 4 and 10 becomes 8. The height
  // stays at the full 576 lines.
  ASSERT_EQ(server_->GetInputScale(0, &x, &y, &w, &h), S_OK);
  EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{8, 0, 4, 576}));
  // A picture smaller than the frame needs its window, so B's bit is back while A's bit is
  // untouched.
  EXPECT_EQ(Input(vdc_input_enabled_window_mask), VntPlayShowA | VntPlayShowB);

  // Keyed into bank B over A.
  ASSERT_EQ(server_->ShowYCrCbImage(0, static_cast<VntPlayShowType>(VntPlayShowB | VntPlayShowAlpha), keyed.Get(),
                                    0, 0, -1, -1, 0, 0),
            S_OK);
  EXPECT_EQ(Mixer(vdc_mixer_alpha), 0);
  // Blender 2 goes with a keyed picture, where the same bank without alpha gave 1 above.
  EXPECT_EQ(Mixer(vdc_mixer_blender), 2);
  // The keyed picture fills the frame, so the window left from the narrow picture is switched off
  // again.
  EXPECT_EQ(Input(vdc_input_enabled_window_mask), VntPlayShowA);
  // Bank A wins over B when both are asked for.
  ASSERT_EQ(server_->ShowYCrCbImage(0, VntPlayShowAB, plain.Get(), 0, 0, -1, -1, 0, 0), S_OK);
  EXPECT_EQ(Mixer(vdc_mixer_a), 0);
  EXPECT_EQ(Mixer(vdc_mixer_blender), 0);
  // B's bit was already off after the keyed picture. Showing a full frame in A clears A's bit as
  // well, which leaves 0.
  EXPECT_EQ(Input(vdc_input_enabled_window_mask), 0);

  // Banks or mixer held by someone else: S_FALSE.
  ComPtr<IVntResourceCallBack> owner = testing::NewOwner();
  ASSERT_EQ(board_->LockResources(1 << rg_bank_b_bit_, nullptr, owner.Get()), S_OK);
  EXPECT_EQ(server_->ShowYCrCbImage(0, VntPlayShowB, plain.Get(), 0, 0, -1, -1, 0, 0), S_FALSE);
  board_->UnlockResources(1 << rg_bank_b_bit_, owner.Get());
  ASSERT_EQ(board_->LockResources(1 << rg_mixer_bit_, nullptr, owner.Get()), S_OK);
  // Set to 0 so that a change would show, since a successful show in bank B puts the blender at 1.
  // Writing the value works although another owner holds the mixer lock.
  ASSERT_EQ(server_->put_MixerValue(0, vdc_mixer_blender, 0), S_OK);
  EXPECT_EQ(server_->ShowYCrCbImage(0, VntPlayShowB, plain.Get(), 0, 0, -1, -1, 0, 0), S_FALSE);
  EXPECT_EQ(Mixer(vdc_mixer_blender), 0);  // left alone
  board_->UnlockResources(1 << rg_mixer_bit_, owner.Get());
  // The show refused for the mixer must not keep bank B locked, or the bank would stay blocked for
  // others.
  EXPECT_TRUE(OthersCanLock(1 << rg_bank_b_bit_));
}

TEST_F(PlayServerTest, FactoriesHandOutObjectsOnlyWhenSetUp) {
  // A non-null start value that is not a real object. It shows that a failing factory writes null
  // to its output, so the caller cannot release garbage.
  IVntPlaySuperClip* clip = reinterpret_cast<IVntPlaySuperClip*>(1);
  EXPECT_EQ(server_->get_SuperClip(VntPlayJPEG, VntPlayShowA, &clip), E_INVALIDARG);
  EXPECT_EQ(clip, nullptr);
  EXPECT_EQ(server_->get_SuperClip(VntPlayYCrCb, VntPlayShowB, nullptr), E_POINTER);

  ComPtr<IVntPlayTimeline> timeline;
  EXPECT_EQ(server_->CreateTimeline(0, 1 << 20, 1 << 19, VntPlayRealtimeFifo, nullptr), E_POINTER);
  IVntPlayTimeline* none = reinterpret_cast<IVntPlayTimeline*>(1);
  // Board 7 does not exist. The exact error is left open, but the output still has to be nulled.
  EXPECT_TRUE(FAILED(server_->CreateTimeline(7, 1 << 20, 1 << 19, VntPlayRealtimeFifo, &none)));
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(server_->CreateTimeline(0, 1 << 20, 1 << 19, VntPlayRealtimeFifo, timeline.Out()), S_OK);
  // Adding an empty second shows that the timeline is ready for use when it is handed out.
  ASSERT_EQ(timeline->AddEmpty(1.0), S_OK);
  ComPtr<IVntPlayTimeline> av;
  // The third size is integer arithmetic: 2 * 1236992 / 3 gives 824661.
  ASSERT_EQ(server_->CreateAVTimeline(0, 614400, 622592, 2 * (614400 + 622592) / 3, VntPlayRealtimeFifo, av.Out()),
            S_OK);
  ComPtr<IVntPlayTimeline> audio;
  ASSERT_EQ(server_->CreateAudioTimeline(0, 614400, 409600, VntPlayRealtimeFifo, audio.Out()), S_OK);
  double volume = 0;
  EXPECT_EQ(audio->get_SoundVolume(&volume), S_OK);

  LONG declick = -1, quality = -1;
  // Either value can be asked for alone, so a null for the other is no error.
  ASSERT_EQ(server_->GetResampleParam(&declick, nullptr), S_OK);
  ASSERT_EQ(server_->SetResampleParam(882, 2), S_OK);
  ASSERT_EQ(server_->GetResampleParam(&declick, &quality), S_OK);
  EXPECT_EQ(declick, 882);
  EXPECT_EQ(quality, 2);
  // A quality outside the accepted range is refused, while the 2 above and the 1 below are taken.
  EXPECT_EQ(server_->SetResampleParam(882, 99), E_INVALIDARG);
  ASSERT_EQ(server_->SetResampleParam(1764, 1), S_OK);

  LONG rate = 0, channels = 0, bits = 0;
  ASSERT_EQ(server_->SetAudioFormat(0, 44100, 2, 16), S_OK);
  ASSERT_EQ(server_->GetAudioFormat(0, &rate, &channels, &bits), S_OK);
  EXPECT_EQ((std::vector<LONG>{rate, channels, bits}), (std::vector<LONG>{44100, 2, 16}));
  double now = -1;
  server().Step(5);
  ASSERT_EQ(server_->get_BoardTime(0, &now), S_OK);
  // Five steps of 0.04 s make 0.2 s, counted from a board time of 0 at the start of the test.
  EXPECT_DOUBLE_EQ(now, 0.2);
  // With no output to fill, the call succeeds even for a board number that fails elsewhere. Most
  // getters above answer E_POINTER to a null.
  EXPECT_EQ(server_->get_BoardTime(7, nullptr), S_OK);  // nothing asked

  EXPECT_EQ(server_->SetVantorDriver(nullptr), E_POINTER);
  // A timeline is a COM object but no driver, so it is refused for its type, just as the super
  // clip was refused as a picture.
  EXPECT_EQ(server_->SetVantorDriver(timeline.Get()), E_UNEXPECTED);
  EXPECT_EQ(server_->SetVantorDriver(driver_), S_OK);
}

// What the title classes plug in: the board and the arguments reach the maker;
// an object whose set-up failed is not handed out.
HRESULT FakeSlideShow(IVntBoard* board, LONG x0, LONG, LONG, LONG dy, double maxBuffer, double,
                      IVntPlaySlideShow** show) {
  // Accepts one set of values at the start, middle and end of the list, so arguments passed on in
  // the wrong order or a missing board turn into E_INVALIDARG.
  if (!board || x0 != 16 || dy != 100 || maxBuffer != 2.5) return E_INVALIDARG;
  // The returned pointer carries a reference of its own. The server drops it when it discards the
  // object, which keeps the board's count balanced.
  board->AddRef();
  *show = reinterpret_cast<IVntPlaySlideShow*>(board);  // an object that is released once
  // Succeeds without being S_OK, which is the case under test: the object exists but its set-up
  // did not finish.
  return S_FALSE;
}

TEST_F(PlayServerTest, TitleObjectsComeFromTheirMakers) {
  IVntPlaySlideShow* show = nullptr;
  IVntPlayTitleMove* move = nullptr;
  // No maker is installed yet, so the server can only say that it has no such object.
  EXPECT_EQ(server_->get_SlideShow(0, 16, 0, 64, 100, 2.5, 1.0, &show), E_NOTIMPL);
  EXPECT_EQ(server_->get_TitleFromSPT(0, nullptr, nullptr), E_POINTER);
  EXPECT_TRUE(FAILED(server_->get_TitleMove(7, 1.0, 0, 0, 0, 64, 64, 0, 2.0, 1.0, &move)));
  TitleMakers makers;
  makers.slideShow = &FakeSlideShow;
  SetTitleMakers(makers);
  // The 99 in place of 100 makes the maker refuse, and its error code comes back unchanged.
  EXPECT_EQ(server_->get_SlideShow(0, 16, 0, 64, 99, 2.5, 1.0, &show), E_INVALIDARG);
  show = reinterpret_cast<IVntPlaySlideShow*>(1);
  // The code of the maker is passed on although the object is withheld, so a caller may use the
  // pointer only after S_OK.
  EXPECT_EQ(server_->get_SlideShow(0, 16, 0, 64, 100, 2.5, 1.0, &show), S_FALSE);
  EXPECT_EQ(show, nullptr);
}

// The call takes four pairs of array and count. The first pair is used here for timelines to stop
// and the last for timelines to run, and the two between stay empty.
TEST_F(PlayServerTest, StartStopTimelinesChangesManyFifosAtOneBoardTime) {
  ComPtr<IVntPlayServerData> data;
  ASSERT_EQ(server_.As(IID_IVntPlayServerData, data), S_OK);
  // The missing board is answered before the counts are looked at: the -1 in the third pair does
  // not turn the result into an error.
  EXPECT_EQ(data->StartStopTimelines(7, 0.0, nullptr, 0, nullptr, 0, nullptr, -1, nullptr, 0), S_FALSE);
  // A null array is fine with a count of 0, but not with a count of 1.
  EXPECT_EQ(data->StartStopTimelines(0, 0.0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 1), E_POINTER);

  ComPtr<IVntPlayTimeline> a, b;
  ASSERT_EQ(server_->CreateTimeline(0, 2 << 20, 1 << 20, VntPlayRealtimeFifo, a.Out()), S_OK);
  ASSERT_EQ(server_->CreateTimeline(0, 2 << 20, 1 << 20, VntPlayRealtimeFifo, b.Out()), S_OK);
  for (IVntPlayTimeline* t : {a.Get(), b.Get()}) {
    ASSERT_EQ(t->AddEmpty(2.0), S_OK);
    // The timelines are brought to the prepared state first, so that starting them later is a mere
    // switch at the given time.
    ASSERT_EQ(t->put_State(VntPlaybackPrepared), S_OK);
  }
  // An element that is not null must be a timeline. The server object itself serves as the wrong
  // kind.
  IUnknown* notTimeline[] = {server_.Get()};
  EXPECT_EQ(data->StartStopTimelines(0, 0.0, nullptr, 0, nullptr, 0, nullptr, 0, notTimeline, 1), E_INVALIDARG);

  // Both run 3 frames from now; a null element is passed on as a null FIFO.
  double now = 0;
  ASSERT_EQ(server_->get_BoardTime(0, &now), S_OK);
  IUnknown* runs[] = {a.Get(), nullptr, b.Get()};
  // Frames last 0.04 s, so 0.12 s is three frames ahead. The call returns at once, before the
  // start is due.
  ASSERT_EQ(data->StartStopTimelines(0, now + 0.12, nullptr, 0, nullptr, 0, nullptr, 0, runs, 3), S_OK);
  VntPlaybackState state = VntPlaybackStopped;
  ASSERT_EQ(a->get_State(&state), S_OK);
  EXPECT_EQ(state, VntPlaybackPrepared);  // not yet
  // One frame more than the three, so the start time has certainly passed when the states are
  // read.
  server().Step(4);
  for (IVntPlayTimeline* t : {a.Get(), b.Get()}) {
    ASSERT_EQ(t->get_State(&state), S_OK);
    EXPECT_EQ(state, VntPlaybackPlaying);
  }
  IUnknown* stops[] = {a.Get(), b.Get()};
  // Time 0.0 is already past on the board clock, so the stop takes effect without a further step.
  ASSERT_EQ(data->StartStopTimelines(0, 0.0, stops, 2, nullptr, 0, nullptr, 0, nullptr, 0), S_OK);
  ASSERT_EQ(b->get_State(&state), S_OK);
  // Any state but playing will do; the test does not fix which one a stopped timeline ends in.
  EXPECT_NE(state, VntPlaybackPlaying);
}

}  // namespace
}  // namespace vnt::playserver
