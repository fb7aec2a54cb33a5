// Capture streaming and single frames on the VIDEO_IN channel, with the shot
// clock stepped by the test and the driver's own 10 ms timer taking the shots.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>

#include "capture/driver/stream.h"
#include "capture_fixture.h"
#include "formats/capture/board_capture_frame.h"
#include "platform/mm/timer.h"
#include "platform/win/registry/profile.h"

namespace vantor::capture::testing {
namespace {

using namespace vantor::grab;

// What a callback brought: the message and its first parameter, which is the header's address for
// MM_DRVM_DATA and a running count for MM_DRVM_ERROR.
struct Event {
  UINT msg;
  DWORD_PTR p1;
};
// The driver may call back while the test is reading the list, so both sides take this lock.
std::mutex g_eventsLock;
std::vector<Event> g_events;

// Only records the event and makes no call into the driver; Requeue further down does that.
void Callback(HDRVR, UINT msg, DWORD_PTR, DWORD_PTR p1, DWORD_PTR) {
  std::lock_guard lk(g_eventsLock);
  g_events.push_back({msg, p1});
}

constexpr DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kVNTD = MAKEFOURCC('V', 'N', 'T', 'D');

// Supplies a client's steps in the order they are needed: OpenIn sets the format, Init starts a
// session with Callback, Header and Add queue buffers, and Shot advances the board by one picture.
class Streaming : public CaptureFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CaptureFixture::SetUp());
    std::lock_guard lk(g_eventsLock);
    // The list is global and outlives a test, so events left by the one before are dropped.
    g_events.clear();
  }
  // Opens VIDEO_IN at a small UYVY size (the standard from "system.ini").
  void OpenIn(LONG standard = 1, LONG width = 96, LONG height = 72, DWORD compression = kUYVY, WORD bits = 16) {
    // Written before the open, because the driver takes the standard from its settings while
    // opening.
    WritePrivateProfileStringA("vntdgrab.drv", "VideoStandard", std::to_string(standard).c_str(), "system.ini");
    in_ = Open(VIDEO_IN);
    ASSERT_NE(in_, nullptr);
    BITMAPINFOHEADER h{};
    h.biSize = 40, h.biWidth = width, h.biHeight = height, h.biPlanes = 1, h.biBitCount = bits;
    h.biCompression = compression;
    ASSERT_EQ(Configure(in_, DVM_FORMAT, VIDEO_CONFIGURE_SET, &h, sizeof h), DV_ERR_OK);
  }
  DWORD Init(DWORD period) {
    VIDEO_STREAM_INIT_PARMS p{period, reinterpret_cast<DWORD_PTR>(&Callback), 0, CALLBACK_FUNCTION, 0};
    return Message(in_, DVM_STREAM_INIT, reinterpret_cast<LPARAM>(&p), sizeof p);
  }
  // A prepared header over a buffer of `bytes`.
  VIDEOHDR* Header(std::size_t bytes) {
    // When this list grows the inner vectors are moved, not copied, so lpData of earlier headers
    // stays valid. The headers are allocated singly for the same reason: the driver is given their
    // addresses.
    buffers_.emplace_back(bytes, 0);
    auto h = std::make_unique<VIDEOHDR>();
    *h = {};
    h->lpData = buffers_.back().data();
    h->dwBufferLength = static_cast<DWORD>(bytes);
    h->dwFlags = VHDR_PREPARED;
    headers_.push_back(std::move(h));
    return headers_.back().get();
  }
  DWORD Add(VIDEOHDR* h) { return Message(in_, DVM_STREAM_ADDBUFFER, reinterpret_cast<LPARAM>(h), sizeof *h); }
  // One shot, taken by the driver's timer before this returns.
  void Shot() {
    grabber().StepShots(1);
    // The shot must have been both taken and released, so that two calls in a row cannot run into
    // each other.
    ASSERT_TRUE(WaitFor([] { return grabber().ReadyShots() == 0 && !grabber().HasCurrentShot(); }));
  }
  std::vector<Event> Events(UINT msg) {
    std::lock_guard lk(g_eventsLock);
    std::vector<Event> out;
    for (const Event& e : g_events)
      if (e.msg == msg) out.push_back(e);
    return out;
  }

  CHANNEL* in_ = nullptr;
  // Buffers and headers live as long as the fixture, so the driver can hold on to them until the
  // test has reset the stream.
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::vector<std::unique_ptr<VIDEOHDR>> headers_;
};

TEST_F(Streaming, ClientRatesMapOntoBoardShotsWithTheirTimeStamps) {
  struct Case {
    const char* what;
    LONG standard;
    DWORD period;
    LONG startShot;
    int shots;
    std::vector<DWORD> stamps;  // of the frames delivered, in order
  };
  // A PAL shot lasts 40 ms, so 80000 us takes shots 2 and 4, stamped 80 and 160. At 33333 us the
  // client wants more than the board delivers and gets one frame a shot. Two NTSC shots last about
  // 66.7 ms and four about 133.4, cut to 66 and 133.
  const Case cases[] = {
      {"PAL at 40000 us: every shot", 1, 40000, 0, 4, {40, 80, 120, 160}},
      {"PAL at 80000 us: every second shot", 1, 80000, 0, 4, {80, 160}},
      {"PAL at 33333 us: one frame a shot", 1, 33333, 0, 4, {40, 80, 120, 160}},
      {"NTSC at 66667 us: every second shot", 2, 66667, 1, 4, {66, 133}},
      {"a requested period of 0 is the board's", 1, 0, 0, 3, {40, 80, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lk(g_eventsLock);
      g_events.clear();
    }
    OpenIn(c.standard);
    // SkipShots moves the counter by a difference, so this brings it to startShot whatever number
    // the previous case ended on.
    grabber().SkipShots(c.startShot - grabber().LastShotNumber());
    ASSERT_EQ(Init(c.period), DV_ERR_OK);
    std::vector<VIDEOHDR*> hs;
    for (int i = 0; i < c.shots; ++i) {
      // One buffer for each shot, even where fewer frames are due: at 80000 us four are queued and
      // two filled.
      hs.push_back(Header(96 * 72 * 2));
      ASSERT_EQ(Add(hs.back()), DV_ERR_OK);
    }
    ASSERT_EQ(Message(in_, DVM_STREAM_START), DV_ERR_OK);
    for (int i = 0; i < c.shots; ++i) Shot();
    ASSERT_EQ(Message(in_, DVM_STREAM_STOP), DV_ERR_OK);
    // Read before the reset, which would hand back the unfilled buffers as further data events.
    const auto data = Events(MM_DRVM_DATA);
    ASSERT_EQ(data.size(), c.stamps.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      auto* h = reinterpret_cast<VIDEOHDR*>(data[i].p1);
      EXPECT_EQ(h, hs[i]) << "buffers come back in queue order";
      EXPECT_EQ(h->dwTimeCaptured, c.stamps[i]) << i;
      // The mask checks three bits at once: done and key frame must be set, in-queue must be
      // cleared.
      EXPECT_EQ(h->dwFlags & (VHDR_DONE | VHDR_KEYFRAME | VHDR_INQUEUE), VHDR_DONE | VHDR_KEYFRAME);
      EXPECT_EQ(h->dwBytesUsed, 96u * 72 * 2);
    }
    // Shots left out because of the client's slower rate do not count as errors.
    EXPECT_TRUE(Events(MM_DRVM_ERROR).empty());
    // The order matters: the reset empties the queue, and only then are the end of the stream and
    // the close accepted.
    ASSERT_EQ(Message(in_, DVM_STREAM_RESET), DV_ERR_OK);
    ASSERT_EQ(Message(in_, DVM_STREAM_FINI), DV_ERR_OK);
    ASSERT_EQ(Close(in_), 1);
  }
}

TEST_F(Streaming, DueFramesWithoutBuffersAreCountedAndReported) {
  OpenIn();
  ASSERT_EQ(Init(40000), DV_ERR_OK);
  // No buffer has been added, so each of the three shots that follow is due and has nowhere to go.
  ASSERT_EQ(Message(in_, DVM_STREAM_START), DV_ERR_OK);
  for (int i = 0; i < 3; ++i) Shot();
  ASSERT_EQ(Message(in_, DVM_STREAM_STOP), DV_ERR_OK);
  const auto errors = Events(MM_DRVM_ERROR);
  ASSERT_EQ(errors.size(), 3u);
  // The callback's parameter is the total so far: 1, 2, 3.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(errors[i].p1, i + 1);
  // Starting from 99 shows that both values are really written, the zeros of the second call
  // included.
  DWORD error = 99, skipped = 99;
  EXPECT_EQ(Message(in_, DVM_STREAM_GETERROR, reinterpret_cast<LPARAM>(&error), reinterpret_cast<LPARAM>(&skipped)),
            DV_ERR_OK);
  EXPECT_EQ(error, DV_ERR_NO_BUFFERS);
  EXPECT_EQ(skipped, 3u);
  // Asking clears the record, so the second call finds neither an error nor skipped frames.
  Message(in_, DVM_STREAM_GETERROR, reinterpret_cast<LPARAM>(&error), reinterpret_cast<LPARAM>(&skipped));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(skipped, 0u);
  MMTIME t{};
  // The size given is smaller than an MMTIME, so the request is refused; the full size works on
  // the next line.
  EXPECT_EQ(Message(in_, DVM_STREAM_GETPOSITION, reinterpret_cast<LPARAM>(&t), 16), DV_ERR_NOTSUPPORTED);
  EXPECT_EQ(Message(in_, DVM_STREAM_GETPOSITION, reinterpret_cast<LPARAM>(&t), sizeof t), DV_ERR_OK);
  EXPECT_EQ(t.wType, TIME_MS);
  // Three shots of 40 ms; the position advances although no frame could be delivered.
  EXPECT_EQ(t.u.ms, 120u);
}

TEST_F(Streaming, BuffersAreCheckedQueuedAndReturnedInOrder) {
  OpenIn();
  ASSERT_EQ(Init(40000), DV_ERR_OK);
  // A UYVY picture of 96 x 72 needs 96 * 72 * 2 = 13824 bytes. This buffer is large enough, so
  // only the missing prepared flag can cause the refusal.
  VIDEOHDR* unprepared = Header(96 * 72 * 2);
  unprepared->dwFlags = 0;
  EXPECT_EQ(Add(unprepared), DV_ERR_UNPREPARED);
  EXPECT_EQ(Add(Header(96 * 72 * 2 - 1)), DV_ERR_NONSPECIFIC) << "one byte short of the image";
  VIDEOHDR* a = Header(96 * 72 * 2);
  VIDEOHDR* b = Header(96 * 72 * 2);
  VIDEOHDR* c = Header(96 * 72 * 2);
  ASSERT_EQ(Add(a), DV_ERR_OK);
  EXPECT_EQ(Add(a), DV_ERR_NONSPECIFIC) << "the same header twice";
  ASSERT_EQ(Add(b), DV_ERR_OK);
  ASSERT_EQ(Add(c), DV_ERR_OK);
  // Refused while the three headers are still queued, and the stream stays as it was, so the close
  // is refused as well.
  EXPECT_EQ(Message(in_, DVM_STREAM_FINI), DV_ERR_STILLPLAYING);
  EXPECT_EQ(Close(in_), 0) << "buffers still queued";
  // The reset returns the waiting buffers oldest first, marked done but with no bytes used, which
  // tells the client that they hold no picture.
  ASSERT_EQ(Message(in_, DVM_STREAM_RESET), DV_ERR_OK);
  const auto data = Events(MM_DRVM_DATA);
  ASSERT_EQ(data.size(), 3u);
  const VIDEOHDR* order[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reinterpret_cast<VIDEOHDR*>(data[i].p1), order[i]);
    EXPECT_EQ(order[i]->dwFlags & (VHDR_DONE | VHDR_INQUEUE), VHDR_DONE);
    EXPECT_EQ(order[i]->dwBytesUsed, 0u);
  }
  EXPECT_EQ(Message(in_, DVM_STREAM_FINI), DV_ERR_OK);
  // One of each over the whole test: the refused end of the stream must not have announced a
  // close.
  EXPECT_EQ(Events(MM_DRVM_OPEN).size(), 1u);
  EXPECT_EQ(Events(MM_DRVM_CLOSE).size(), 1u);
}

TEST_F(Streaming, SingleFrames) {
  OpenIn();
  VIDEOHDR* h = Header(96 * 72 * 2);
  // The test steps the shot clock itself, so no picture can arrive during this wait. Only the
  // lower bound is checked, since a busy machine may take longer.
  const DWORD before = timeGetTime();
  EXPECT_EQ(Message(in_, DVM_FRAME, reinterpret_cast<LPARAM>(h), sizeof *h), DV_ERR_NONSPECIFIC)
      << "no shot within 250 ms";
  EXPECT_GE(timeGetTime() - before, 250u);
  grabber().StepShots(1);
  ASSERT_EQ(Message(in_, DVM_FRAME, reinterpret_cast<LPARAM>(h), sizeof *h), DV_ERR_OK);
  EXPECT_EQ(h->dwBytesUsed, 96u * 72 * 2);
  // Unlike a streamed buffer, a single frame does not get the done flag.
  EXPECT_EQ(h->dwFlags & (VHDR_KEYFRAME | VHDR_DONE), VHDR_KEYFRAME);
  EXPECT_FALSE(grabber().HasCurrentShot()) << "the shot is released";
  // The header size is right; it is the 100-byte buffer that cannot hold the 13824 bytes.
  EXPECT_EQ(Message(in_, DVM_FRAME, reinterpret_cast<LPARAM>(Header(100)), sizeof *h), DV_ERR_SIZEFIELD);
  ASSERT_EQ(Init(40000), DV_ERR_OK);
  ASSERT_EQ(Message(in_, DVM_STREAM_START), DV_ERR_OK);
  // Single frames are refused once the stream runs.
  EXPECT_EQ(Message(in_, DVM_FRAME, reinterpret_cast<LPARAM>(h), sizeof *h), DV_ERR_STILLPLAYING);
  ASSERT_EQ(Message(in_, DVM_STREAM_STOP), DV_ERR_OK);
}

TEST_F(Streaming, FlippedUyvyIsCopiedLineByLineFromTheBottom) {
  // The setting has to be in place before OpenIn, because it is read at the open.
  WritePrivateProfileStringA("vntdgrab.drv", "UYVY_VFlip", "1", "system.ini");
  OpenIn();
  ASSERT_EQ(gwUYVY_VFlip, 1);
  ASSERT_TRUE(gfVFlip) << "the emulated board turns the picture itself";
  VIDEOHDR* flipped = Header(96 * 72 * 2);
  grabber().StepShots(1);
  // Leaves only the requests of the single frame that follows.
  board().ClearLog();
  ASSERT_EQ(Message(in_, DVM_FRAME, reinterpret_cast<LPARAM>(flipped), sizeof *flipped), DV_ERR_OK);
  // Expected are the offset of the last line, 71 * 192 = 13632, then 192 bytes a line, a step of
  // -192 and 72 lines.
  bool strided = false;
  for (const auto& g : GrabRequests())
    if (g[0] == GRAB_READ_DATA_EXT)
      strided = g[1] == 71 * 192 && g[2] == 192 && g[3] == -192 && g[4] == 72;
  EXPECT_TRUE(strided) << "one strided read from the last line up";
  // The same shot read straight: the lines in the other order.
  gwUYVY_VFlip = 0;
  VIDEOHDR* straight = Header(96 * 72 * 2);
  grabber().SkipShots(-1);  // the same picture number again
  grabber().StepShots(1);
  ASSERT_EQ(Message(in_, DVM_FRAME, reinterpret_cast<LPARAM>(straight), sizeof *straight), DV_ERR_OK);
  // With the same picture in both buffers, the first line of one must equal the last line of the
  // other, and the other way round on the next line.
  EXPECT_EQ(std::memcmp(flipped->lpData, straight->lpData + 71 * 192, 192), 0);
  EXPECT_EQ(std::memcmp(flipped->lpData + 71 * 192, straight->lpData, 192), 0);
}

TEST_F(Streaming, AnOversizedShotFillsNoMoreThanTheBuffer) {
  // Makes the board's pictures far larger than the buffer that the format asks for.
  grabber().SetJpegPadding(200000);
  OpenIn(1, 96, 64, kVNTD, 24);
  const DWORD image = biDest.biSizeImage;
  ASSERT_EQ(image, vntd::BoardCaptureFrameCapacity(96, 64));
  // The header admits only to the first part; the 4096 bytes behind it keep the 0x5A pattern
  // unless something is written too far.
  std::vector<std::uint8_t> guarded(image + 4096, 0x5A);
  VIDEOHDR h{};
  h.lpData = guarded.data();
  h.dwBufferLength = image;
  grabber().StepShots(1);
  ASSERT_EQ(Message(in_, DVM_FRAME, reinterpret_cast<LPARAM>(&h), sizeof h), DV_ERR_OK);
  // The used length is cut to the buffer as well, so a client that trusts it stays inside its own
  // memory.
  EXPECT_EQ(h.dwBytesUsed, image);
  EXPECT_EQ(std::memcmp(guarded.data(), "VNTD", 4), 0);
  for (std::size_t i = image; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0x5A) << "written past the buffer at " << i;

  // The same through the stream.
  ASSERT_EQ(Init(40000), DV_ERR_OK);
  // The single frame has already filled the front; a fresh pattern makes the second check
  // independent of the first.
  std::fill(guarded.begin(), guarded.end(), 0x5A);
  // Assigned, not added, which drops the key-frame flag of the single frame and sets the prepared
  // flag that queueing demands.
  h.dwFlags = VHDR_PREPARED;
  ASSERT_EQ(Message(in_, DVM_STREAM_ADDBUFFER, reinterpret_cast<LPARAM>(&h), sizeof h), DV_ERR_OK);
  ASSERT_EQ(Message(in_, DVM_STREAM_START), DV_ERR_OK);
  Shot();
  ASSERT_EQ(Message(in_, DVM_STREAM_STOP), DV_ERR_OK);
  ASSERT_EQ(Events(MM_DRVM_DATA).size(), 1u);
  EXPECT_EQ(h.dwBytesUsed, image);
  for (std::size_t i = image; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0x5A) << "written past the buffer at " << i;
}

// The real clocks: the board grabs 25 shots a second and the driver's timer
// takes them while the client keeps handing buffers back.
std::mutex g_stampsLock;
std::vector<DWORD> g_stamps;  // dwTimeCaptured of each frame delivered
// Lets Requeue hand buffers back only while the test wants it to. It is switched off before the
// reset, whose returned buffers would otherwise be queued again.
std::atomic<bool> g_requeue{false};
void Requeue(HDRVR, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  // Other messages carry no header in p1, so they must be turned away before the cast.
  if (msg != MM_DRVM_DATA || !g_requeue) return;
  auto* h = reinterpret_cast<VIDEOHDR*>(p1);
  {
    // Held only for the list and given up before the driver is called below.
    std::lock_guard lk(g_stampsLock);
    g_stamps.push_back(h->dwTimeCaptured);
  }
  // The test passes its channel as the instance value, so the callback knows where to return the
  // buffer.
  auto* channel = reinterpret_cast<CHANNEL*>(instance);
  // Only the done mark is removed; the prepared flag must survive, or the driver would refuse the
  // buffer.
  h->dwFlags &= ~VHDR_DONE;
  DriverMessage(reinterpret_cast<DWORD_PTR>(channel), nullptr, DVM_STREAM_ADDBUFFER, reinterpret_cast<LPARAM>(h),
                sizeof *h);
}

// Decided by what the clocks deliver, not by how much of them a loaded machine
// lets the test see: frames come, each one shot of 40 ms later than the one
// before (a late timer skips shots, never repeats one), and never more of them
// than the time that passed holds.
TEST_F(Streaming, TwoSecondsOnTheRealClocks) {
  OpenIn(1, 176, 144, kUYVY, 16);
  grabber().SetManualClock(false);
  VIDEO_STREAM_INIT_PARMS p{40000, reinterpret_cast<DWORD_PTR>(&Requeue), reinterpret_cast<DWORD_PTR>(in_),
                            CALLBACK_FUNCTION, 0};
  ASSERT_EQ(Message(in_, DVM_STREAM_INIT, reinterpret_cast<LPARAM>(&p), sizeof p), DV_ERR_OK);
  // Four buffers cover 160 ms of shots while the callback gives them back.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Add(Header(176 * 144 * 2)), DV_ERR_OK);
  {
    std::lock_guard lk(g_stampsLock);
    g_stamps.clear();
  }
  g_requeue = true;
  auto delivered = [] {
    std::lock_guard lk(g_stampsLock);
    return g_stamps.size();
  };
  // Taken before the start, and the end after the stop, so the measured time covers the whole
  // stream and can serve as an upper limit.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Message(in_, DVM_STREAM_START), DV_ERR_OK);
  // Two seconds' worth; the bound only ends a hang.
  while (delivered() < 50 && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Message(in_, DVM_STREAM_STOP), DV_ERR_OK);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // After the stop and before the reset, so that the reset can really empty the queue.
  g_requeue = false;
  grabber().SetManualClock(true);
  std::vector<DWORD> stamps;
  {
    std::lock_guard lk(g_stampsLock);
    stamps = g_stamps;
  }
  ASSERT_GE(stamps.size(), 50u);
  // One shot every 40 ms, plus two for the edges of the measurement: 2000 ms allow at most 52
  // frames.
  EXPECT_LE(stamps.size(), static_cast<std::size_t>(took.count() / 40 + 2)) << "more frames than shots in " << took.count() << " ms";
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    // A multiple of 40 means that the stamp belongs to a whole shot. The next check lets gaps pass
    // but catches a repeated or reordered one.
    EXPECT_EQ(stamps[i] % 40, 0u) << i << ": " << stamps[i];
    if (i > 0) EXPECT_GT(stamps[i], stamps[i - 1]) << i;
  }
  // One shot of slack, for a stream that began in the middle of a shot.
  EXPECT_LE(stamps.back(), static_cast<DWORD>(took.count() + 40)) << "a shot stamped later than the time that passed";
  ASSERT_EQ(Message(in_, DVM_STREAM_RESET), DV_ERR_OK);
  ASSERT_EQ(Message(in_, DVM_STREAM_FINI), DV_ERR_OK);
}

}  // namespace
}  // namespace vantor::capture::testing
