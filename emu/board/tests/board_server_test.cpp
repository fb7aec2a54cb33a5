// The board driver server driven through CoCreateInstance as its clients
// drive it: driver and board values, resource locks, FIFO playback on the
// stepped clock with hold, the wrap of Allocate, state changes at a board
// time, audio in the recorded WAV, the compositor's keying and title
// regions, and the refusal of bad arguments.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "emu/board/tests/board_server_fixture.h"
#include "formats/boardjpeg/colour_field.h"
#include "platform/win/registry/root.h"
#include "vantor/testing/files.h"

namespace vantor::emu::testing {
namespace {

// The driver object is created once in SetUp, with VANTOR_BOARD unset, and the loop then changes
// the variable under it. The answers must follow the variable at the time of each call, not what
// it was when the driver was created.
TEST_F(BoardServerTest, DriverAnswersStatusBoardsAndVersion) {
  const struct {
    const char* board;  // VANTOR_BOARD
    VntStatusType status;
    LONG boards;
  } cases[] = {{nullptr, VDE_OK, 1}, {"none", VDE_NOBOARD, 0}};
  for (const auto& c : cases) {
    if (c.board)
      setenv("VANTOR_BOARD", c.board, 1);
    else
      unsetenv("VANTOR_BOARD");
    VntStatusType status{};
    // Start values that no correct answer has, so a call that returned S_OK without writing its
    // result would fail the checks below.
    LONG count = -1, version = 0;
    EXPECT_EQ(driver_->get_Status(&status), S_OK);
    EXPECT_EQ(driver_->get_BoardCount(&count), S_OK);
    EXPECT_EQ(driver_->get_Version(&version), S_OK);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(count, c.boards);
    EXPECT_EQ(version, 1073);
    Ref<IVntBoard> second;
    // The index equal to the count is the first one out of range: 1 when there is one board, 0
    // when there is none.
    EXPECT_EQ(driver_->GetBoard(c.boards, &second.p), E_INVALIDARG) << "only boards 0 .. count - 1";
  }
  // The loop ends with the variable at "none". It has to go before the next line, so that board 0
  // exists again and the null pointer is the only thing wrong with that call.
  unsetenv("VANTOR_BOARD");
  EXPECT_EQ(driver_->GetBoard(0, nullptr), E_POINTER);
  EXPECT_EQ(driver_->get_Status(nullptr), E_POINTER);
}

// The output, mixer and input faces are all queried from one board, and the registers behind them
// are the ones Board::Instance() reads and writes. The test writes through one side and reads
// through the other to show that there is a single set of values.
TEST_F(BoardServerTest, ValuesAreTheBoardsRegistersWithTheirRanges) {
  Ref<IVntBoardOutput> output;
  Ref<IVntBoardMixer> mixer;
  Ref<IVntBoardInput> input;
  ASSERT_EQ(board_.As(IID_IVntBoardOutput, output), S_OK);
  ASSERT_EQ(board_.As(IID_IVntBoardMixer, mixer), S_OK);
  ASSERT_EQ(board_.As(IID_IVntBoardInput, input), S_OK);

  // Size and rate follow the output standard, as the device face reports it.
  const struct {
    LONG standard, height, width, rateCode;
  } standards[] = {{1, 576, 720, 25}, {2, 480, 720, 30}};
  // The loop leaves standard 2 selected, so the checks further down run on a 720 x 480 output, not
  // on the 576 lines the other tests use.
  for (const auto& s : standards) {
    ASSERT_EQ(output->SetValue(vdc_output_standart, s.standard), S_OK);
    LONG h = 0, w = 0, code = 0;
    EXPECT_EQ(output->GetValue(vdc_output_height, &h), S_OK);
    EXPECT_EQ(output->GetValue(vdc_output_width, &w), S_OK);
    EXPECT_EQ(output->GetValue(vdc_output_field_rate, &code), S_OK);
    EXPECT_EQ(h, s.height);
    EXPECT_EQ(w, s.width);
    EXPECT_EQ(code, s.rateCode);
  }
  EXPECT_EQ(output->SetValue(vdc_output_width, 768), E_INVALIDARG) << "read only";
  EXPECT_EQ(output->SetValue(vdc_output_standart, 8), E_INVALIDARG) << "out of range";

  // A mixer write is what the device face reads back, and the other way round.
  ASSERT_EQ(mixer->SetValue(vdc_mixer_blender, 2), S_OK);
  // -1 is outside what is expected, so a read that fails to fill `v` cannot pass as the value 2.
  LONG v = -1;
  EXPECT_TRUE(Board::Instance().ReadRegister(Board::Registers::Mixer, vdc_mixer_blender, v));
  EXPECT_EQ(v, 2);
  // The opposite direction: the register is written on the device side and read through the COM
  // face.
  ASSERT_TRUE(Board::Instance().WriteRegister(Board::Registers::Input, vdc_input_enabled_window_mask, 5));
  EXPECT_EQ(input->GetValue(vdc_input_enabled_window_mask, &v), S_OK);
  EXPECT_EQ(v, 5);
  LONG lo = 0, hi = 0, def = 0;
  EXPECT_EQ(mixer->GetValueRange(vdc_mixer_blender, &lo, &hi, &def), S_OK);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(input->GetValueRange(vdc_input_vhue, &lo, &hi, &def), S_OK);
  EXPECT_EQ(lo, -128);
  EXPECT_EQ(mixer->GetValue(static_cast<VntMixerValuesType>(40), &v), E_INVALIDARG);
  // One null among the three out pointers is enough for a refusal.
  EXPECT_EQ(mixer->GetValueRange(vdc_mixer_a, &lo, nullptr, &def), E_POINTER);

  // The rectangle is x, y, width, height. 100 + 352 = 452 and 50 + 288 = 338 both lie inside the
  // output; the refused one below reaches 400 + 352 = 752, past 720.
  EXPECT_EQ(input->SetScale(100, 50, 352, 288), S_OK);
  LONG x, y, w, h;
  EXPECT_EQ(input->GetScale(&x, &y, &w, &h), S_OK);
  EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{100, 50, 352, 288}));
  EXPECT_EQ(input->SetScale(400, 0, 352, 288), E_INVALIDARG) << "past the output's right edge";
  BSTR names = nullptr;
  ASSERT_EQ(input->GetNames(&names), S_OK);
  EXPECT_EQ(vantor::com::Utf8FromBstr(names), "S-Video\nComposite\nTuner");
  // The string belongs to the caller once GetNames has returned it, so it is freed here.
  SysFreeString(names);
}

// A resource owner that counts what the board tells it.
struct Owner : IVntResourceCallBack {
  // Masks are ORed in and never cleared, so a check sees everything reported since the owner was
  // made. Two callbacks with 0x01 and 0x10 would read as 0x11.
  LONG requested = 0, freed = 0;
  // The count starts at 1 for the test's own hold on the object. Any excess over 1 is a reference
  // someone else has taken, which the lock test relies on.
  ULONG refs = 1;
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    // Only these two identifiers are answered. The bad-argument test uses that to pass an Owner
    // off as a COM object that is not a FIFO.
    if (iid != IID_IUnknown && iid != IID_IVntResourceCallBack) return E_NOINTERFACE;
    *ppv = static_cast<IVntResourceCallBack*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // The count falls but nothing is deleted: owners are local variables of the tests.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP ResourcesRequested(LONG mask) override { return requested |= mask, S_OK; }
  STDMETHODIMP ResourcesFreed(LONG mask) override { return freed |= mask, S_OK; }
};

TEST_F(BoardServerTest, ResourceLocksExcludeASecondOwnerAndCallBack) {
  Owner first, second;
  LONG locked = 0;
  // Each bit of the mask is one resource: 0x13 asks for resources 0, 1 and 4.
  ASSERT_EQ(board_->LockResources(0x13, &locked, &first), S_OK);
  EXPECT_EQ(locked, 0x13);
  // The second owner gets only what is free; the holder is asked for the rest.
  EXPECT_EQ(board_->LockResources(0x31, &locked, &second), S_FALSE);
  EXPECT_EQ(locked, 0x20);
  EXPECT_EQ(first.requested, 0x11);
  // Another program (the device face's clients) sees them as held by someone else.
  EXPECT_NE(Board::Instance().ResourceOwner(4), 0);
  EXPECT_NE(Board::Instance().ResourceOwner(4), 1);
  // Freeing part of it tells the waiting owner, which can then take it.
  ASSERT_EQ(board_->UnlockResources(0x01, &first), S_OK);
  EXPECT_EQ(second.freed, 0x01);
  EXPECT_EQ(board_->LockResources(0x01, &locked, &second), S_OK);
  EXPECT_EQ(locked, 0x01);
  // A resource the device clients hold is refused to every server owner.
  Board::Instance().HoldResourceForOtherClient(7);
  EXPECT_EQ(board_->LockResources(0x80, nullptr, &first), S_FALSE);
  // The mask may name more than the owner holds. Unlocking with all 16 bits set is how the test
  // releases whatever is left without tracking it.
  EXPECT_EQ(board_->UnlockResources(0xFFFF, &first), S_OK);
  EXPECT_EQ(board_->UnlockResources(0xFFFF, &second), S_OK);
  EXPECT_EQ(Board::Instance().ResourceOwner(4), 0);
  // The references the board took while it held locks or waiting requests must be gone by now. The
  // owner lives on the stack, so one kept longer would point at a dead object after the test.
  EXPECT_EQ(first.refs, 1u) << "the board keeps no reference to an owner that holds nothing";
  EXPECT_EQ(board_->LockResources(1, nullptr, nullptr), E_POINTER);
  // The server's own owner class answers both calls.
  Ref<IVntResourceCallBack> owner;
  ASSERT_EQ(CoCreateInstance(CLSID_VntResourceOwner, nullptr, CLSCTX_ALL, IID_IVntResourceCallBack,
                             reinterpret_cast<void**>(&owner.p)),
            S_OK);
  EXPECT_EQ(board_->LockResources(0x20, nullptr, owner), S_OK);
  EXPECT_EQ(board_->LockResources(0x20, nullptr, &first), S_FALSE);
  EXPECT_EQ(board_->UnlockResources(0xFFFF, owner), S_OK);
  // This owner got nothing from the refused lock just above, and unlocking is still answered with
  // S_OK.
  EXPECT_EQ(board_->UnlockResources(0xFFFF, &first), S_OK);
}

// Three frames are queued before the FIFO runs, then the clock is stepped by hand so each picture
// can be checked on its own board frame. The state stays 2 while frames remain and turns to 3 only
// on the step that finds none.
TEST_F(BoardServerTest, FifoPlaysThreeFramesOnSixFieldsThenHolds) {
  SetMixer(vdc_mixer_blender, 1);  // the program is channel B, which shows bank B
  // Room for exactly three frames at two bytes a pixel: 3 x 829440 = 2488320 bytes. The end marks
  // carry no data.
  auto fifo = NewFifo(3 * 720 * 576 * 2);
  ASSERT_EQ(fifo->SetMode(0, 0), S_OK);
  const BYTE luma[3] = {60, 120, 200};
  for (LONG f = 0; f < 3; ++f) AddFrame(fifo, f, luma[f]);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  LONG state = 0;
  for (int f = 0; f < 3; ++f) {
    server().Step(1);
    EXPECT_EQ(server().LastFrame().Y(100, 100), luma[f]) << "frame " << f;
    EXPECT_EQ(server().LastFrame().Y(100, 101), luma[f]) << "both fields of frame " << f;
    EXPECT_EQ(fifo->GetState(&state), S_OK);
    EXPECT_EQ(state, 2) << "still running after frame " << f;
  }
  // The third frame was taken by the last step of the loop and still counted as running. This
  // fourth step is the one that finds the FIFO empty.
  server().Step(1);
  EXPECT_EQ(fifo->GetState(&state), S_OK);
  EXPECT_EQ(state, 3) << "ran dry: held";
  EXPECT_EQ(server().LastFrame().Y(100, 100), luma[2]) << "a held FIFO keeps its last picture";

  // The log: frames 0-2 on board frames 0-2, field 0 then field 1, six fields.
  int fields = 0;
  for (const auto& b : server().Consumed()) {
    // The log also holds the end-of-frame marks, so only picture blocks are counted. The count is
    // checked after the loop, as an empty log would otherwise pass.
    if (b.kind != VntKindField) continue;
    EXPECT_EQ(b.boardFrame, b.frame);
    EXPECT_EQ(b.field, fields % 2);
    // One field is 720 x 288 pixels at two bytes each, which equals 720 x 576 bytes.
    EXPECT_EQ(b.bytes, 720 * 576);
    ++fields;
  }
  EXPECT_EQ(fields, 6);
  Ref<IVntFifoTimer> timer;
  ASSERT_EQ(fifo.As(IID_IVntFifoTimer, timer), S_OK);
  LONG current = 0;
  EXPECT_EQ(timer->GetCurrentFrame(&current), S_OK);
  EXPECT_EQ(current, 3) << "the next frame it would take";
}

// In this mode the FIFO counts with the board: frame 100 is due on the first step after the run,
// 101 on the next, and so on whether or not data was sent. The gap must therefore show the old
// picture for exactly as long as the missing frames last.
TEST_F(BoardServerTest, RealTimeFifoShowsFramesAtTheirTimeAndKeepsCounting) {
  SetMixer(vdc_mixer_blender, 1);
  auto fifo = NewFifo(4 * 720 * 576 * 2);
  ASSERT_EQ(fifo->SetMode(VntFifoModeRealTime, 100), S_OK);
  AddFrame(fifo, 100, 40);
  AddFrame(fifo, 103, 90);  // frames 101 and 102 are not sent: 100 stays up
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  Ref<IVntFifoTimer> timer;
  ASSERT_EQ(fifo.As(IID_IVntFifoTimer, timer), S_OK);
  // Steps 0, 1 and 2 stand for frames 100, 101 and 102, all showing luma 40. Step 3 reaches frame
  // 103 with luma 90, which then stays up because nothing follows it.
  const BYTE shown[] = {40, 40, 40, 90, 90, 90};
  for (int f = 0; f < 6; ++f) {
    server().Step(1);
    EXPECT_EQ(server().LastFrame().Y(100, 100), shown[f]) << "board frame " << f;
    LONG current = 0, state = 0;
    EXPECT_EQ(timer->GetCurrentFrame(&current), S_OK);
    // After step f the frame just shown is 100 + f, and the timer reports the one after it. It
    // reads 106 at the end although only two frames were ever sent.
    EXPECT_EQ(current, 101 + f) << "the count follows the board's time";
    EXPECT_EQ(fifo->GetState(&state), S_OK);
    EXPECT_EQ(state, 2) << "a real-time FIFO without data keeps running";
  }
}

// The FIFO is a ring, and a block has to lie in one piece. The test fills the ring up to 300 bytes
// before its end, then follows what a client must do: read the contiguous count, pad the rest with
// a filler block and ask again once the board has freed the start.
TEST_F(BoardServerTest, AllocateReportsTheBytesBeforeTheWrap) {
  const LONG size = 16384;
  auto fifo = NewFifo(size);
  LONG contiguous = 0, total = 0, used = 0;
  BYTE* start = nullptr;
  // Of 16384 bytes, 16084 are asked for and written in place through the returned pointer.
  ASSERT_EQ(fifo->Allocate(size - 300, 0, &contiguous, &total, &start, &used), S_OK);
  ASSERT_NE(start, nullptr);
  std::memset(start, 0x55, static_cast<std::size_t>(size - 300));
  // A null data pointer means the bytes are already in FIFO memory, at the place Allocate gave
  // out. AddData only enters the block.
  ASSERT_EQ(fifo->AddData(0, 0, VntKindKeyField, size - 300, nullptr), S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);

  // 300 bytes before the wrap, 400 asked: no pointer, the count to pad.
  BYTE* write = reinterpret_cast<BYTE*>(1);
  // Too little contiguous room is not an error: the call answers S_OK, so a client has to check
  // the pointer before writing. The figures add up to the ring, 16084 used + 300 free = 16384.
  ASSERT_EQ(fifo->Allocate(400, 0, &contiguous, &total, &write, &used), S_OK);
  EXPECT_EQ(contiguous, 300);
  EXPECT_EQ(total, 300);
  EXPECT_EQ(used, size - 300);
  EXPECT_EQ(write, nullptr);
  EXPECT_EQ(fifo->AddData(1, 0, VntKindKeyField, 400, start), E_INVALIDARG) << "a block never runs past the wrap";
  // The padding block fills them; the FIFO is then full.
  ASSERT_EQ(fifo->AddData(1, 0, VntKindFiller, 300, nullptr), S_OK);
  // A full ring still answers S_OK, now with a count of 0. The total and used results may be left
  // out by passing null.
  ASSERT_EQ(fifo->Allocate(400, 0, &contiguous, nullptr, &write, nullptr), S_OK);
  EXPECT_EQ(contiguous, 0);
  // Once the board has taken frame 0 the request is met at the ring's start.
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  // This step takes frame 0 and frees its 16084 bytes. The filler of frame 1 still occupies the
  // last 300, so the contiguous room runs from the ring's start to size - 300.
  server().Step(1);
  ASSERT_EQ(fifo->Allocate(400, 0, &contiguous, nullptr, &write, nullptr), S_OK);
  EXPECT_EQ(contiguous, size - 300);
  EXPECT_EQ(write, start);

  // A request larger than the whole ring could never be met by waiting, so it is refused outright
  // instead of being answered with a count.
  EXPECT_EQ(fifo->Allocate(size + 1, 0, &contiguous, nullptr, &write, nullptr), E_INVALIDARG);
  EXPECT_EQ(fifo->Allocate(10, 1, &contiguous, nullptr, &write, nullptr), E_INVALIDARG);
}

// Timed changes are tested in both forms: an absolute board time set on one FIFO, then a relative
// time for several FIFOs in one call. Each is checked on the step before and on the step of the
// change, since being one frame early or late is the likely mistake.
TEST_F(BoardServerTest, StateChangesHappenOnTheFrameOfTheirBoardTime) {
  auto a = NewFifo(1 << 20);
  auto b = NewFifo(1 << 20);
  for (IVntFifo* f : {a.p, b.p})
    for (LONG n = 0; n < 3; ++n) {
      BYTE word[4] = {1, 0, 0, 0};
      ASSERT_EQ(f->AddData(n, 0, VntKindEmptyFrame, 4, word), S_OK);
      ASSERT_EQ(f->AddData(n, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
    }
  Ref<IVntFifoTimer> timer;
  ASSERT_EQ(a.As(IID_IVntFifoTimer, timer), S_OK);
  ASSERT_EQ(timer->SetStateAtTime(VntFifoRun, 2.0), S_OK);  // board frame 50 at 25 frames/s
  // These steps play board frames 0 to 49. The clock then reads 2.0 s, but frame 50, on which the
  // change falls, has not been played yet.
  server().Step(50);
  Ref<IVntBoardClock> clock;
  ASSERT_EQ(board_.As(IID_IVntBoardClock, clock), S_OK);
  double now = 0;
  ASSERT_EQ(clock->GetBoardTime(&now), S_OK);
  EXPECT_DOUBLE_EQ(now, 2.0);
  EXPECT_TRUE(server().Consumed().empty()) << "nothing before its time";
  server().Step(1);
  ASSERT_FALSE(server().Consumed().empty());
  EXPECT_EQ(server().Consumed().front().boardFrame, 50);
  // Log entries identify their FIFO by number. This one is kept to tell frames of `a` from frames
  // of `b` later.
  const int first = server().Consumed().front().fifo;

  // Several FIFOs at one board time, 0.2 s from now: b runs and a is held on
  // board frame 56; a null element is skipped.
  IUnknown* runs[] = {b.p, nullptr};
  IUnknown* holds[] = {a.p};
  // A negative time counts from now. The clock stands at frame 51, or 2.04 s, so 0.2 s later is
  // 2.24 s, which is frame 56. The count of 2 for `runs` includes the null element.
  ASSERT_EQ(clock->ChangeStates(nullptr, 0, holds, 1, nullptr, 0, runs, 2, -0.2), S_OK);
  // Board frames 51 to 55; the single step further down is frame 56.
  server().Step(5);
  LONG state = 0;
  b->GetState(&state);
  EXPECT_EQ(state, 1) << "not yet";
  server().Step(1);
  b->GetState(&state);
  EXPECT_EQ(state, 2);
  a->GetState(&state);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(server().Consumed().back().boardFrame, 56);
  EXPECT_NE(server().Consumed().back().fifo, first) << "b's frame";
}

std::int16_t Sample(const std::vector<std::uint8_t>& wav, std::size_t index) {
  // Skips the 44-byte WAV header. The index counts single 16-bit samples with left and right
  // interleaved, so the left sample of stereo pair n is at index 2n.
  const std::size_t at = 44 + index * 2;
  // The bytes are little-endian, and the cast restores the sign: A0 0F gives 0x0FA0 = 4000.
  return static_cast<std::int16_t>(wav[at] | (wav[at + 1] << 8));
}

// The recording starts before the first step, so frame n of the file is board frame n and sample
// positions can be worked out from frame numbers. FIFO time and board time differ by the three
// steps made before the FIFO runs, and the sound has to follow the FIFO's time.
TEST_F(BoardServerTest, FifoAudioComesOutInTheRecordedWavAtItsTimeAndVolume) {
  const std::string video = File("program.y4m");
  ASSERT_TRUE(server().StartRecording(video));
  SetMixer(vdc_mixer_blender, 1);
  auto fifo = NewFifo(1 << 20);
  Ref<IVntFifoAudio> audio;
  ASSERT_EQ(fifo.As(IID_IVntFifoAudio, audio), S_OK);
  LONG rate = 0, channels = 0, bits = 0;
  ASSERT_EQ(audio->GetFormat(&rate, &channels, &bits), S_OK);
  ASSERT_EQ(rate, 48000);
  ASSERT_EQ(channels, 2);
  ASSERT_EQ(bits, 16);
  EXPECT_EQ(audio->Write(4, nullptr), E_POINTER);
  BYTE four[4] = {};
  EXPECT_EQ(audio->Write(4, four), E_UNEXPECTED) << "no audio part before a buffer size";
  // One second of sound: 48000 stereo samples of 4 bytes, ample for the 38400 bytes written below.
  ASSERT_EQ(audio->SetBufferSize(48000 * 4), S_OK);

  // 10 frames of pictures; audio from FIFO time 0.2 s (frame 5), 0.2 s long.
  for (LONG f = 0; f < 10; ++f) {
    BYTE word[4] = {1, 0, 0, 0};
    ASSERT_EQ(fifo->AddData(f, 0, VntKindEmptyFrame, 4, word), S_OK);
    ASSERT_EQ(fifo->AddData(f, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  }
  // The time is the FIFO's own: 0.2 s x 25 frames a second is its frame 5, wherever on the board's
  // clock that falls.
  ASSERT_EQ(audio->SetStartTime(0.2), S_OK);
  // 9600 stereo samples at 48000 a second are 0.2 s, or five frames of 1920. With FIFO frame 5 on
  // board frame 8 the tone covers board frames 8 to 12.
  std::vector<std::int16_t> tone(9600 * 2, 8000);
  LONG room = 0;
  ASSERT_EQ(audio->GetRoom(static_cast<LONG>(tone.size() * 2), 0, &room), S_OK);
  EXPECT_EQ(room, 1);
  ASSERT_EQ(audio->Write(static_cast<LONG>(tone.size() * 2), reinterpret_cast<BYTE*>(tone.data())), S_OK);
  // Set after the samples were written and still applied to them: 8000 is recorded as 4000, so the
  // volume acts on output, not on writing.
  ASSERT_EQ(audio->SetVolume(0.5), S_OK);

  server().Step(3);  // board frames 0-2: the FIFO waits
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  // With the three steps before it this makes 18 recorded frames, the number the data size is
  // checked against.
  server().Step(15);  // FIFO frames 0-9 on board frames 3-12, then held
  server().StopRecording();

  const auto wav = vantor::testing::ReadBytes(File("program.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  std::uint32_t dataBytes = 0;
  std::memcpy(&dataBytes, &wav[40], 4);
  EXPECT_EQ(dataBytes, 18u * 1920 * 4) << "1920 stereo samples a frame for 18 frames";
  ASSERT_EQ(wav.size(), 44u + dataBytes);
  // The tone starts with board frame 8 (FIFO frame 5) and lasts 10 frames... of
  // which the FIFO plays 5 before it runs dry.
  const std::size_t toneStart = 8 * 1920 * 2;
  // The left sample of the last pair before the tone; together with the next check it fixes the
  // start to the exact sample.
  EXPECT_EQ(Sample(wav, toneStart - 2), 0);
  EXPECT_EQ(Sample(wav, toneStart), 4000) << "at half volume";
  EXPECT_EQ(Sample(wav, toneStart + 1), 4000);
  // The last sample of board frame 12. The one after it opens frame 13.
  EXPECT_EQ(Sample(wav, 13 * 1920 * 2 - 1), 4000);
  EXPECT_EQ(Sample(wav, 13 * 1920 * 2), 0) << "a held FIFO plays no sound";

  // A ramp moves the volume linearly, sample by sample.
  ASSERT_EQ(audio->Ramp(1.0, 0.1), S_OK);
  EXPECT_EQ(audio->Ramp(-1.0, 0.1), E_INVALIDARG);
  double volume = 0;
  EXPECT_EQ(audio->GetVolume(&volume), S_OK);
  EXPECT_DOUBLE_EQ(volume, 0.5);
}

// Packed units of one colour: 4 pixels with the given alphas.
std::vector<BYTE> PackedField(std::size_t units, BYTE y, BYTE cb, BYTE cr, BYTE alphaLeft, BYTE alphaRight,
                              std::size_t unitsPerLine) {
  std::vector<BYTE> out;
  for (std::size_t u = 0; u < units; ++u) {
    // A unit may not cross a 4096-byte page end, so the rest of the page is zero-filled first. 341
    // units take 4092 bytes; the next would end at 4104, so 4 bytes are added and it starts at
    // 4096. Positions are counted from the start of the vector, which is right only if the block
    // is placed on a page boundary.
    if (out.size() % 4096 + 12 > 4096) out.resize(out.size() + 4096 - out.size() % 4096);
    const BYTE a = (u % unitsPerLine) < unitsPerLine / 2 ? alphaLeft : alphaRight;
    // Four pixels in 12 bytes: luma at 1, 3, 5 and 9, alpha at 2, 7, 10 and 11, Cb at 0 and 8, Cr
    // at 4 and 6.
    const BYTE unit[12] = {cb, y, a, y, cr, y, cr, a, cb, y, a, a};
    out.insert(out.end(), unit, unit + 12);
  }
  return out;
}

TEST_F(BoardServerTest, KindFourteenTablesKeyABankPictureWithAlpha) {
  // A logo in bank A with alpha (packed, kind 12): opaque on the right half,
  // transparent on the left; bank B holds the program picture.
  auto fifo = NewFifo(4 << 20);
  // 180 units of four pixels make one 720-pixel line, and there are 288 lines in a field. Alpha
  // changes from 0 to 255 at pixel 360.
  const auto logo = PackedField(180 * 288, 200, 90, 160, 0, 255, 180);
  const auto program = Field(720, 288, 50);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindPackedBankA, static_cast<LONG>(logo.size()), const_cast<BYTE*>(logo.data())),
            S_OK);
  BYTE* write = nullptr;
  LONG contiguous = 0;
  ASSERT_EQ(fifo->Allocate(4096, 0, &contiguous, nullptr, &write, nullptr), S_OK);
  // Brings the second field to a page boundary, where its padding fits. The first field is 152
  // full pages and 96 bytes long, so 4000 bytes are left to the next boundary.
  ASSERT_EQ(fifo->AddData(0, 0, VntKindFiller, static_cast<LONG>(contiguous % 4096), nullptr), S_OK);
  ASSERT_EQ(fifo->AddData(0, 1, VntKindPackedBankA, static_cast<LONG>(logo.size()), const_cast<BYTE*>(logo.data())),
            S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindField, static_cast<LONG>(program.size()), const_cast<BYTE*>(program.data())),
            S_OK);
  ASSERT_EQ(fifo->AddData(0, 1, VntKindField, static_cast<LONG>(program.size()), const_cast<BYTE*>(program.data())),
            S_OK);
  // The key table (0, 255): the alpha itself, in both fields.
  std::vector<BYTE> identity(256);
  for (int i = 0; i < 256; ++i) identity[static_cast<std::size_t>(i)] = static_cast<BYTE>(i);
  for (LONG field : {0, 1}) ASSERT_EQ(fifo->AddData(0, field, VntKindAlphaLut, 256, identity.data()), S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  SetMixer(vdc_mixer_blender, 3);  // A keyed over B
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(1);
  const auto frame = server().LastFrame();
  for (int line : {10, 11, 300}) {
    EXPECT_EQ(frame.Y(100, line), 50) << "transparent logo: the program, line " << line;
    EXPECT_EQ(frame.Y(600, line), 200) << "opaque logo, line " << line;
    EXPECT_EQ(frame.Cb(600, line), 90);
    EXPECT_EQ(frame.Cr(600, line), 160);
  }
  // A none table (all 0) takes the key away again.
  std::vector<BYTE> none(256, 0);
  // Frame 1 sends tables alone. The pictures stay in both banks from frame 0, and with every alpha
  // mapped to 0 the program shows again where the logo was.
  for (LONG field : {0, 1}) ASSERT_EQ(fifo->AddData(1, field, VntKindAlphaLut, 256, none.data()), S_OK);
  ASSERT_EQ(fifo->AddData(1, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  server().Step(1);
  EXPECT_EQ(server().LastFrame().Y(600, 10), 50);
}

// The alpha fades' fill as they send it: pause, wait, reset, pause, room for
// n + 1 frames, two tables a frame from their own memory, run.
TEST_F(BoardServerTest, FadeFillRunsItsTablesFrameByFrameAndKeepsTheLast) {
  auto fifo = NewFadeFifo();
  ASSERT_TRUE(fifo);
  // The assertions inside leave only this lambda when they fail, so each call is wrapped in
  // ASSERT_NO_FATAL_FAILURE to end the test as well.
  auto fill = [&](int frames, BYTE from, BYTE to) {
    ASSERT_EQ(fifo->SetState(VntFifoPause), S_OK);
    ASSERT_EQ(fifo->WaitPaused(), S_OK);
    ASSERT_EQ(fifo->SetState(VntFifoReset), S_OK);
    ASSERT_EQ(fifo->SetState(VntFifoPause), S_OK);
    LONG contiguous = 0, total = 0, used = 0;
    BYTE* write = nullptr;
    // 512 bytes are the two 256-byte tables of one frame. The pointer is only checked and not
    // written through: it proves that there is room, and AddData then copies from `table`.
    ASSERT_EQ(fifo->Allocate((frames + 1) * 512, 0, &contiguous, &total, &write, &used), S_OK);
    ASSERT_NE(write, nullptr);
    for (int k = 1; k <= frames + 1; ++k) {
      // The extra last frame repeats the target exactly. For a cut `frames` is 0, the loop runs
      // once with k = 1, and the first branch is taken, so the division by zero is never reached.
      std::vector<BYTE> table(256, static_cast<BYTE>(k > frames ? to : from + (to - from) * k / frames));
      for (LONG field : {0, 1}) ASSERT_EQ(fifo->AddData(k, field, VntKindAlphaLut, 256, table.data()), S_OK);
      ASSERT_EQ(fifo->AddData(k, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
    }
    ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
    // Read without a step in between: the FIFO reports that it runs as soon as SetState returns.
    LONG state = 0;
    ASSERT_EQ(fifo->GetState(&state), S_OK);
    ASSERT_EQ(state, 2);
  };
  // Bank B white over a black bank A, B keyed over A by the tables.
  Ref<IVntBoardBank> bank;
  ASSERT_EQ(board_.As(IID_IVntBoardBank, bank), S_OK);
  auto white = Field(720, 288, 235);
  ASSERT_EQ(bank->WriteFields(white.data(), white.data(), static_cast<LONG>(white.size()), 1), S_OK);
  SetMixer(vdc_mixer_blender, 2);
  ASSERT_NO_FATAL_FAILURE(fill(4, 0, 255));
  std::vector<int> luma;
  // Five tables were sent and seven steps are made, so the last two run on an empty FIFO and must
  // keep the final level. Frames are numbered from 1, and the first step already shows frame 1.
  for (int f = 0; f < 7; ++f) {
    server().Step(1);
    luma.push_back(server().LastFrame().Y(360, 288));
  }
  // Levels 63, 127, 191, 255 and the closing 255, which then stays.
  auto mixed = [](int level) { return 16 + static_cast<int>(std::lround(219.0 * level / 255)); };
  EXPECT_EQ(luma, (std::vector<int>{mixed(63), mixed(127), mixed(191), 235, 235, 235, 235}));
  // One pair of all-zero tables in frame 1. The numbering starts over after the reset, and the
  // white picture stays in bank B, merely keyed out.
  ASSERT_NO_FATAL_FAILURE(fill(0, 0, 0));  // a cut to none
  server().Step(1);
  EXPECT_EQ(server().LastFrame().Y(360, 288), 16);
}

// While recording, the board's writer composes each frame from the state
// the clock took and writes a still picture again rather than composing it
// anew: every recorded frame is still the picture of its own frame, whatever
// changed just before it.
TEST_F(BoardServerTest, RecordedFramesFollowEveryChangeOfThePicture) {
  const std::string video = File("program.y4m");
  ASSERT_TRUE(server().StartRecording(video));
  Ref<IVntBoardBank> bank;
  ASSERT_EQ(board_.As(IID_IVntBoardBank, bank), S_OK);
  Ref<IVntBoardInterconnect> interconnect;
  ASSERT_EQ(board_.As(IID_IVntBoardInterconnect, interconnect), S_OK);
  auto writeB = [&](BYTE y) {
    auto f = Field(720, 288, y, 90, 160);
    ASSERT_EQ(bank->WriteFields(f.data(), f.data(), static_cast<LONG>(f.size()), 1), S_OK);
  };
  auto writeAlpha = [&](BYTE a) {
    // Alpha fields have one byte a pixel, half the size of a picture field.
    std::vector<BYTE> f(720 * 288, a);
    ASSERT_EQ(bank->WriteAlphaFields(f.data(), f.data(), static_cast<LONG>(f.size())), S_OK);
  };
  // Rows are cumulative: each starts from the registers and banks the rows before it left, so
  // inserting or moving one can change whether later rows differ. The two writes of luma 120 in a
  // row are deliberate, as writing a bank doesn't by itself mean a new picture.
  const struct {
    const char* what;
    std::function<void()> change;
    bool differs;  // the picture differs from the one before
  } steps[] = {
      {"bank B on air", [&] { writeB(120); SetMixer(vdc_mixer_blender, 1); }, true},
      {"nothing changes", [] {}, false},
      {"bank B written again, the same pixels", [&] { writeB(120); }, false},
      {"bank B written, other pixels", [&] { writeB(200); }, true},
      {"channel A on air", [&] { SetMixer(vdc_mixer_blender, 0); }, true},
      {"channel A shows bars", [&] { SetMixer(vdc_mixer_a, 3); }, true},
      {"B keyed over A through the alpha bank", [&] { writeAlpha(128); SetMixer(vdc_mixer_blender, 2); }, true},
      {"the alpha bank written", [&] { writeAlpha(40); }, true},
      {"key off", [&] { SetMixer(vdc_key_off, 1); }, true},
      {"output black", [&] { ASSERT_EQ(interconnect->SetValue(vdc_ic_video_output, 1), S_OK); }, true},
      {"output back", [&] { ASSERT_EQ(interconnect->SetValue(vdc_ic_video_output, 0), S_OK); }, true},
      {"channel A live", [&] { SetMixer(vdc_mixer_blender, 0); SetMixer(vdc_mixer_a, 0); SetMixer(vdc_source_a, 2); },
       true},
      {"the live input moves on", [] {}, true},
  };
  std::vector<ComposedFrame> shown;
  for (const auto& s : steps) {
    // One change, one step, one copy of the shown frame. That keeps row i, shown[i] and the file's
    // frame i together.
    s.change();
    server().Step(1);
    shown.push_back(server().LastFrame());
  }
  server().StopRecording();
  const auto y4m = vantor::testing::ReadBytes(video);
  // The header is a text line of variable length, so its size is found from the first newline,
  // looked for in the first 64 bytes.
  const std::size_t header = std::string(y4m.begin(), y4m.begin() + 64).find('\n') + 1;
  const std::size_t frameBytes = 6 + 720 * 576 * 2;
  ASSERT_EQ(y4m.size(), header + std::size(steps) * frameBytes);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    // Skips the six bytes "FRAME\n" in front of each picture. The planes follow in the order Y,
    // Cb, Cr without gaps, which the offsets below rely on.
    const auto* at = y4m.data() + header + i * frameBytes + 6;
    const ComposedFrame& f = shown[i];
    EXPECT_TRUE(std::equal(f.y.begin(), f.y.end(), at));
    EXPECT_TRUE(std::equal(f.cb.begin(), f.cb.end(), at + f.y.size()));
    EXPECT_TRUE(std::equal(f.cr.begin(), f.cr.end(), at + f.y.size() + f.cb.size()));
    // The first row has no earlier picture to compare with, so its `differs` value is not used.
    if (i > 0) {
      EXPECT_EQ(f.y != shown[i - 1].y || f.cb != shown[i - 1].cb, steps[i].differs);
    }
  }
}

TEST_F(BoardServerTest, LiveInputsShowTheirNumberAndMove) {
  SetMixer(vdc_source_a, 2);  // channel A live, the program
  server().Step(1);
  const auto first = server().LastFrame();
  server().Step(1);
  const auto second = server().LastFrame();
  EXPECT_EQ(first.Y(45, 300), 180) << "white bar";
  EXPECT_EQ(first.Y(4, 300), 235) << "the stripe starts at the left on frame 0";
  EXPECT_NE(second.Y(4, 300), 235) << "and moves on";
  // The stripe was at x = 4 on the first frame and is found at x = 12 on the second.
  EXPECT_EQ(second.Y(12, 300), 235);
  EXPECT_NE(first.y, second.y);
  // The caption ("IN1 ...") is light on a black box; input type 2 is input 3.
  int light = 0;
  // Searches a box of 72 x 28 = 2016 pixels, three characters 24 wide, for the caption's light
  // luma of 235. The threshold proves that there is lettering without fixing its exact shape.
  for (int x = 48; x < 48 + 24 * 3; ++x)
    for (int y = 48; y < 76; ++y) light += first.Y(x, y) == 235;
  EXPECT_GT(light, 50);
  Set<IVntBoardInput>(IID_IVntBoardInput, vdc_input_type, 2);
  server().Step(1);
  EXPECT_NE(server().LastFrame().y, second.y);
  // The interconnection can send black instead of the program.
  Set<IVntBoardInterconnect>(IID_IVntBoardInterconnect, vdc_ic_video_output, 1);
  server().Step(1);
  const auto black = server().LastFrame();
  // 16 is black in video range. All 414720 luma values must have it, so the live picture may not
  // show through anywhere.
  EXPECT_EQ(std::count(black.y.begin(), black.y.end(), 16), 720 * 576);
}

TEST_F(BoardServerTest, JpegFieldsAreDecodedByTheBoardIntoTheFifoWindow) {
  SetMixer(vdc_mixer_blender, 1);
  auto fifo = NewFifo(1 << 20);
  ASSERT_EQ(fifo->SetWindow(184, 144, 352, 288), S_OK);
  // A colour field of Y 77 for the window's 144 field lines.
  std::vector<std::uint8_t> lines(352 * 144 * 2);
  // Each pixel pair is stored as chroma, luma, chroma, luma, so the even bytes get the neutral 128
  // and the odd ones the luma.
  for (std::size_t i = 0; i < lines.size(); i += 2) lines[i] = 128, lines[i + 1] = 77;
  std::vector<BYTE> field(lines.size() + 1024);
  const std::size_t size =
      vnt::boardjpeg::EncodeColourField({lines.data(), 352 * 2, 352, 144}, 1000, field.data(), field.size());
  ASSERT_GT(size, 0u);
  BYTE junk[64] = {};
  auto feed = [&](LONG frame, BYTE* data, LONG bytes) {
    for (LONG f : {0, 1}) ASSERT_EQ(fifo->AddData(frame, f, VntKindJpegField, bytes, data), S_OK);
    ASSERT_EQ(fifo->AddData(frame, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  };
  // Frame 0 carries 64 zero bytes in place of a JPEG field. The board has to pass over it, leave
  // the picture black and still be able to decode frame 1.
  feed(0, junk, sizeof junk);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(1);
  EXPECT_EQ(server().LastFrame().Y(300, 300), 16) << "a block too short for its tables is skipped";
  feed(1, field.data(), static_cast<LONG>(size));
  server().Step(1);
  const auto frame = server().LastFrame();
  // JPEG is lossy, so the luma may be off by one.
  EXPECT_NEAR(frame.Y(300, 300), 77, 1);
  EXPECT_NEAR(frame.Y(184, 144), 77, 1);
  EXPECT_EQ(frame.Y(183, 300), 16) << "left of the window";
  EXPECT_EQ(frame.Y(300, 432), 16) << "below the window";
}

// The pixels lie in the region's own memory and the FIFO carries only lists of where each line is
// found there. This lets the test point two lines at the same row, and one line past the end,
// without sending any more pixels.
TEST_F(BoardServerTest, TitleLineListsAssembleTheRegionAndStayInsideItsMemory) {
  auto fifo = NewFifo(1 << 16);
  Ref<IVntFifoRegion> region;
  ASSERT_EQ(fifo.As(IID_IVntFifoRegion, region), S_OK);
  LONG granted = 0;
  ASSERT_EQ(region->AllocMemory(8192, 4096, &granted), S_OK);
  ASSERT_EQ(granted, 8192);
  BYTE* memory = nullptr;
  ASSERT_EQ(region->GetMemory(&memory, nullptr), S_OK);
  // Two rows of 8 opaque pixels: Y 150 at offset 0, Y 90 at offset 4096.
  for (int row = 0; row < 2; ++row)
    for (int u = 0; u < 2; ++u) {
      const BYTE y = row ? 90 : 150;
      const BYTE unit[12] = {128, y, 255, y, 128, y, 128, 255, 128, y, 255, 255};
      // Two units of 12 bytes make a row of eight pixels, which is the 24 bytes each segment below
      // names.
      std::memcpy(memory + row * 4096 + u * 12, unit, 12);
    }
  // A 8 x 4 region: each field's two lines, one 24-byte segment each; field 1
  // also names a segment past the memory's end, which is ignored.
  const LONG field0[] = {0, 24, 4096, 24};
  // The second segment would end at 8190 + 24 = 8214, past the 8192 bytes granted. Its line stays
  // empty and the rest of the list still counts.
  const LONG field1[] = {4096, 24, 8190, 24};
  ASSERT_EQ(fifo->AddData(0, 0, VntKindTitleLines, sizeof field0, reinterpret_cast<BYTE*>(const_cast<LONG*>(field0))),
            S_OK);
  ASSERT_EQ(fifo->AddData(0, 1, VntKindTitleLines, sizeof field1, reinterpret_cast<BYTE*>(const_cast<LONG*>(field1))),
            S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  // The corners are left, top, right, bottom, with right and bottom outside the region: x = 47 is
  // its last column and 48 shows the background.
  ASSERT_EQ(region->ShowWindow(40, 20, 48, 24, nullptr), S_OK);
  EXPECT_EQ(region->ShowWindow(716, 20, 724, 24, nullptr), E_INVALIDARG);
  // Corners whose distance does not fit a LONG (a client's garbage) are refused, not overflowed.
  EXPECT_EQ(region->ShowWindow(-10, 20, 0x7FFFFFFF, 24, nullptr), E_INVALIDARG);
  EXPECT_EQ(region->ShowWindow(40, -0x7FFFFFFF, 48, 0x7FFFFFFF, nullptr), E_INVALIDARG);
  EXPECT_EQ(region->ShowWindow(40, 24, 48, 20, nullptr), E_INVALIDARG);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(1);
  auto frame = server().LastFrame();
  EXPECT_EQ(frame.Y(40, 20), 150);  // field 0, line 0
  EXPECT_EQ(frame.Y(47, 21), 90);   // field 1, line 0
  EXPECT_EQ(frame.Y(44, 22), 90);   // field 0, line 1
  EXPECT_EQ(frame.Y(44, 23), 16) << "the segment past the memory shows nothing";
  EXPECT_EQ(frame.Y(48, 20), 16) << "right of the region";
  // Hiding is seen on the next composed frame, so a step comes before the check.
  ASSERT_EQ(region->HideWindow(nullptr), S_OK);
  server().Step(1);
  EXPECT_EQ(server().LastFrame().Y(40, 20), 16);
}

TEST_F(BoardServerTest, SlidePagesKeepTheirUnitsOffPageEnds) {
  // A slide field that starts 6 bytes before a page end of FIFO memory: its
  // first unit is written after the page end, the 6 bytes are skipped.
  auto fifo = NewFifo(1 << 16);
  Ref<IVntFifoRegion> region;
  ASSERT_EQ(fifo.As(IID_IVntFifoRegion, region), S_OK);
  // 4090 bytes of filler leave 6 to the page end at 4096.
  ASSERT_EQ(fifo->AddData(0, 0, VntKindFiller, 4090, nullptr), S_OK);
  // The 6 filler bytes are part of the field's block. If the board drew them as pixels instead of
  // skipping them, the units after them would be misread and the luma of 180 at the left edge
  // would be lost.
  std::vector<BYTE> field0(6, 0xEE), field1;
  for (const BYTE y : {180, 60}) {
    const BYTE unit[12] = {128, y, 255, y, 128, y, 128, 255, 128, y, 255, 255};
    field0.insert(field0.end(), unit, unit + 12);
  }
  const BYTE dim[12] = {128, 100, 255, 100, 128, 100, 128, 255, 128, 100, 255, 255};
  // Field 1 starts at 4096 + 24 = 4120 and needs 24 bytes, well before the next page end, so it
  // has no bytes to skip.
  for (int u = 0; u < 2; ++u) field1.insert(field1.end(), dim, dim + 12);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindSlidePage, static_cast<LONG>(field0.size()), field0.data()), S_OK);
  ASSERT_EQ(fifo->AddData(0, 1, VntKindSlidePage, static_cast<LONG>(field1.size()), field1.data()), S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  ASSERT_EQ(region->ShowWindow(100, 200, 108, 202, nullptr), S_OK);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(1);
  const auto frame = server().LastFrame();
  EXPECT_EQ(frame.Y(100, 200), 180);
  EXPECT_EQ(frame.Y(107, 200), 60);
  EXPECT_EQ(frame.Y(103, 201), 100);
}

TEST_F(BoardServerTest, BadArgumentsAreRefusedWithTheirResults) {
  auto fifo = NewFifo(65536);
  BYTE bytes[256] = {};
  // Each row has one thing wrong: a field other than 0 or 1, kinds 3 and 17, a negative size, a
  // table of 255 bytes in place of 256, an end mark with data, an empty frame of 8 bytes in place
  // of 4, and a block one byte larger than the FIFO. `bytes` holds just 256 bytes, so the size has
  // to be refused before anything is read.
  const struct {
    LONG field, kind, size;
  } blocks[] = {{2, VntKindField, 16}, {0, 3, 16}, {0, 17, 16}, {0, VntKindField, -1}, {0, VntKindAlphaLut, 255},
                {0, VntKindEndOfFrame, 4}, {0, VntKindEmptyFrame, 8}, {0, VntKindField, 65537}};
  for (const auto& b : blocks)
    EXPECT_EQ(fifo->AddData(0, b.field, b.kind, b.size, bytes), E_INVALIDARG) << b.field << " " << b.kind << " " << b.size;
  EXPECT_EQ(fifo->SetState(4), E_INVALIDARG);
  EXPECT_EQ(fifo->SetMode(2, 0), E_INVALIDARG);
  EXPECT_EQ(fifo->SetSpeed(1, 0), E_INVALIDARG);
  EXPECT_EQ(fifo->SetSpeed(0, 0), S_OK);
  EXPECT_EQ(fifo->SetWindow(0, 0, 721, 576), E_INVALIDARG);
  EXPECT_EQ(fifo->GetState(nullptr), E_POINTER);
  EXPECT_EQ(fifo->Reserved5(), E_NOTIMPL);

  Ref<IVntPlay> play;
  ASSERT_EQ(board_.As(IID_IVntPlay, play), S_OK);
  Ref<IVntFifo> other;
  LONG actual = 0;
  EXPECT_EQ(play->CreateFifo(0, 0, &actual, &other.p), E_INVALIDARG);
  // A second size above the first is refused. The calls that succeed elsewhere in these tests pass
  // the same value twice.
  EXPECT_EQ(play->CreateFifo(100, 200, &actual, &other.p), E_INVALIDARG);
  EXPECT_EQ(play->CreateFifo(100, 0, &actual, nullptr), E_POINTER);
  // A size that is valid as a number but can't be provided has its own result, separate from a bad
  // argument.
  EXPECT_EQ(play->CreateFifo(0x7FFFFFFF, 0x7FFFFFFF, &actual, &other.p), E_OUTOFMEMORY);

  Ref<IVntBoardClock> clock;
  ASSERT_EQ(board_.As(IID_IVntBoardClock, clock), S_OK);
  Owner stranger;
  IUnknown* foreign[] = {&stranger};
  // A live COM object that is not a FIFO; it is refused, whereas a null element is skipped.
  EXPECT_EQ(clock->ChangeStates(nullptr, 0, nullptr, 0, nullptr, 0, foreign, 1, 0), E_INVALIDARG);
  // A null array is accepted with a count of 0, as the line above does three times, but not with a
  // count of 1.
  EXPECT_EQ(clock->ChangeStates(nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0), E_POINTER);

  Ref<IVntBoardBank> bank;
  ASSERT_EQ(board_.As(IID_IVntBoardBank, bank), S_OK);
  EXPECT_EQ(bank->WriteFields(bytes, bytes, 0, 0), E_INVALIDARG);
  EXPECT_EQ(bank->WriteFields(bytes, bytes, 16, 2), E_INVALIDARG);
  EXPECT_EQ(bank->WriteFields(nullptr, bytes, 16, 0), E_POINTER);
  // 578 lines do not fit the output's 576.
  EXPECT_EQ(bank->WriteJpegFields(0, 0, 720, 578, bytes, 16, bytes, 16), E_INVALIDARG);
  Ref<IVntBoardWindow> window;
  ASSERT_EQ(board_.As(IID_IVntBoardWindow, window), S_OK);
  EXPECT_EQ(window->SetTitleBank(3), E_INVALIDARG);
  // Set after the refused value, then read back, so the getter is checked against a value the
  // board accepted.
  EXPECT_EQ(window->SetTitleBank(1), S_OK);
  LONG titleBank = 0;
  EXPECT_EQ(window->GetTitleBank(&titleBank), S_OK);
  EXPECT_EQ(titleBank, 1);
  Ref<IVntBoardAudio> audio;
  ASSERT_EQ(board_.As(IID_IVntBoardAudio, audio), S_OK);
  EXPECT_EQ(audio->SetFormat(44100, 3, 16), E_INVALIDARG);
  EXPECT_EQ(audio->SetFormat(44100, 1, 16), S_OK);
  Ref<IVntFileReader> reader;
  EXPECT_EQ(board_.As(IID_IVntFileReader, reader), E_NOINTERFACE);
}

// Whatever blocks, windows and regions a client gives, the board stays inside
// its buffers (the sanitizer build checks every read and write).
TEST_F(BoardServerTest, RandomBlocksWindowsAndRegionsStayInsideTheBuffers) {
  // The seed is fixed so that a failing sequence comes again on the next run.
  std::mt19937 random(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto fifo = NewFifo(1 << 20);
  Ref<IVntFifoRegion> region;
  ASSERT_EQ(fifo.As(IID_IVntFifoRegion, region), S_OK);
  LONG granted = 0;
  ASSERT_EQ(region->AllocMemory(65536, 1, &granted), S_OK);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  // `pick(0, 11)` below chooses from these twelve entries, so the two have to change together.
  const LONG kinds[] = {0, 1, 2, 5, 7, 8, 10, 12, 13, 14, 15, 16};
  std::vector<BYTE> junk(200000);
  for (auto& b : junk) b = static_cast<BYTE>(pick(0, 255));
  for (int i = 0; i < 300; ++i) {
    SetMixer(vdc_mixer_blender, pick(0, 3));
    Set<IVntBoardInput>(IID_IVntBoardInput, vdc_input_enabled_window_mask, pick(0, 7));
    Ref<IVntBoardInput> input;
    ASSERT_EQ(board_.As(IID_IVntBoardInput, input), S_OK);
    // The results of these calls are ignored on purpose. Many random rectangles reach past the
    // output and are refused, which is as good an outcome as being accepted.
    input->SetScale(pick(0, 719), pick(0, 575), pick(0, 720), pick(0, 576));
    fifo->SetWindow(pick(0, 719), pick(0, 575), pick(0, 720), pick(0, 576));
    region->ShowWindow(pick(0, 700), pick(0, 560), pick(701, 720), pick(561, 576), nullptr);
    for (int b = 0; b < 4; ++b) {
      const LONG kind = kinds[pick(0, 11)];
      // A table gets its one valid size, so that it is used and not just refused. For other kinds
      // half the blocks are whole 12-byte units, up to 768 bytes, and half are of any size up to
      // 200000, to reach both the drawing code and the size checks.
      LONG size = kind == VntKindAlphaLut ? 256 : pick(0, 1) ? pick(0, 64) * 12 : pick(0, 200000);
      LONG contiguous = 0;
      BYTE* write = nullptr;
      fifo->Allocate(0, 0, &contiguous, nullptr, &write, nullptr);
      if (size > contiguous) {
        // Pads the ring to its end so that later blocks can start at the beginning again. Without
        // this the blocks that don't fit would be dropped round after round.
        if (contiguous > 0) fifo->AddData(i, 0, VntKindFiller, contiguous, nullptr);
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(pick(0, 1000));
      // Limits the start so that the source stays inside `junk`: with a size of 199500 a start of
      // 1000 becomes 500. The overruns looked for are the board's, not the test's own.
      fifo->AddData(i, pick(0, 1), kind, size, junk.data() + std::min<std::size_t>(at, junk.size() - size));
    }
    fifo->AddData(i, 0, VntKindEndOfFrame, 0, nullptr);
    // A FIFO that has run dry is held, so it is started again from time to time to keep it taking
    // blocks.
    if (i % 7 == 0) fifo->SetState(VntFifoRun);
    server().Step(1);
    if (i % 10 == 0) server().LastFrame();
  }
  EXPECT_GT(server().Consumed().size(), 300u);
}

TEST_F(BoardServerTest, FileReaderTurnsShareTheDiskByWeight) {
  Ref<IVntFileReader> a, b, c;
  for (IVntFileReader** r : {&a.p, &b.p, &c.p})
    ASSERT_EQ(CoCreateInstance(CLSID_VntFileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IVntFileReader,
                               reinterpret_cast<void**>(r)),
              S_OK);
  LONG granted = -1;
  // The arguments are a weight and whether the turn is wanted (1) or handed back (0). The answer
  // is always S_OK for valid arguments, and `granted` says whether the reader may go ahead.
  ASSERT_EQ(a->ReadTurn(4, 1, &granted), S_OK);
  EXPECT_EQ(granted, 1);
  ASSERT_EQ(b->ReadTurn(4, 1, &granted), S_OK);
  EXPECT_EQ(granted, 1) << "two filling readers share";
  ASSERT_EQ(c->ReadTurn(10, 1, &granted), S_OK);
  EXPECT_EQ(granted, 0) << "a playing reader waits for the disk alone";
  // Both shared turns have to be handed back before the reader of weight 10 gets its own.
  ASSERT_EQ(a->ReadTurn(4, 0, &granted), S_OK);
  ASSERT_EQ(b->ReadTurn(4, 0, &granted), S_OK);
  ASSERT_EQ(c->ReadTurn(10, 1, &granted), S_OK);
  EXPECT_EQ(granted, 1);
  ASSERT_EQ(c->ReadTurn(10, 0, &granted), S_OK);
  EXPECT_EQ(a->ReadTurn(11, 1, &granted), E_INVALIDARG);

  // The turns are the machine's: another program's playing turn keeps the
  // disk; a turn left by a program that has ended does not.
  const std::string turns = vantor::BoardFolder() + "/disk_turns.txt";
  // The line names the parent process, which is alive as long as it waits for this test, so its
  // turn has to be respected. The file is written by hand to stand for another program's entry.
  ASSERT_TRUE(vantor::testing::WriteText(turns, std::to_string(getppid()) + " 1 10\n"));
  ASSERT_EQ(a->ReadTurn(4, 1, &granted), S_OK);
  EXPECT_EQ(granted, 0);
  const pid_t ended = fork();
  // _exit skips the exit handlers and stream flushing the child inherited from the test process.
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Waiting removes the child completely. Until then its process number still exists, and the turn
  // could pass for one of a running program.
  waitpid(ended, nullptr, 0);
  ASSERT_TRUE(vantor::testing::WriteText(turns, std::to_string(ended) + " 1 10\n"));
  ASSERT_EQ(a->ReadTurn(4, 1, &granted), S_OK);
  EXPECT_EQ(granted, 1);
  a->Release();
  // The reader was released by hand to see what it leaves in the file; clearing the pointer keeps
  // the destructor from releasing it a second time.
  a.p = nullptr;
  EXPECT_EQ(vantor::testing::ReadText(turns), "") << "a reader that goes hands its turns back";
}

TEST_F(BoardServerTest, UnthrottledClockRunsAsFastAsTheFifoIsFed) {
  SetMixer(vdc_mixer_blender, 1);
  auto fifo = NewFifo(20 * 720 * 576 * 2);
  // All 20 frames are queued before the FIFO runs. The clock doesn't wait for the test in this
  // mode, and a FIFO filled too slowly would run dry and be held early.
  for (LONG f = 0; f < 20; ++f) AddFrame(fifo, f, static_cast<BYTE>(20 + f));
  server().SetClockMode(ClockMode::Unthrottled);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  // The clock shows the 20 frames in order, then the FIFO runs dry.
  LONG state = 0;
  // The comma reads the state anew before each comparison. The loop gives up after 1000 waits of
  // 10 ms, about 10 s, and the assertion below then fails instead of the test hanging.
  for (int i = 0; i < 1000 && (fifo->GetState(&state), state != 3); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Back to the stepped clock before the log is read, so that no frames are taken while the loop
  // goes through it.
  server().SetClockMode(ClockMode::Stepped);
  ASSERT_EQ(state, 3);
  LONG expected = 0;
  for (const auto& b : server().Consumed())
    if (b.kind == VntKindEndOfFrame) {
      // Counts and checks order in one go: a lost, repeated or swapped frame breaks the sequence 0
      // to 19.
      EXPECT_EQ(b.frame, expected++);
    }
  EXPECT_EQ(expected, 20);
}

TEST_F(BoardServerTest, RealTimeClockMovesOnItsOwn) {
  const auto start = server().BoardFrame();
  server().SetClockMode(ClockMode::RealTime);
  // Two frames take 80 ms at 25 a second; the loop allows about 5 s for a busy machine. For the
  // same reason only a lower bound is checked afterwards.
  for (int i = 0; i < 500 && server().BoardFrame() < start + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server().SetClockMode(ClockMode::Stepped);
  EXPECT_GE(server().BoardFrame(), start + 2);
}

}  // namespace
}  // namespace vantor::emu::testing
