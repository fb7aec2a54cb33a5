// The board's frame grabber: answers the group-8 requests of the device from
// its own state (geometry, capture buffer, shot queue) and grabs shots on its
// own clock.
//
// Locks: the board calls the request handler with its own lock held, so the
// handler takes only the grabber's lock and never calls the board. The shot
// clock reads the board's registers first and takes the grabber's lock only
// afterwards; pictures are rendered with no lock held.
#include "emu/board/capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/vxd/vxd_grab.h"
#include "emu/board/board.h"
#include "emu/board/capture_shots.h"

namespace vantor::emu {

namespace {

using namespace vantor::grab;

constexpr std::size_t kDefaultBufferBytes = 8u << 20;
// Upper limit on slots however large the buffer is: the default 96 x 72 UYVY shot takes 13824
// bytes, so 8 MiB would hold 606 of them, yet 32 slots are made.
constexpr int kMaxSlots = 32;
constexpr LONG kMaxFrameSide = 1024;

bool Address(vxd_word w) { return vxd_caller_address(w); }
LONG Value(const vxd_word* w, std::size_t i) { return vxd_word_value(w[i]); }
// Copies byte by byte, so the caller's address needs no alignment. The address must have passed
// Address() first.
void StoreLong(vxd_word address, LONG v) { std::memcpy(reinterpret_cast<void*>(address), &v, sizeof v); }

// A slot goes Free, Ready, Current and back to Free. Ready slots are those queued in `ready`, and
// the Current one is `current`; whoever changes a state must change the queue or the index under
// the same lock.
enum class SlotState { Free, Ready, Current };

struct Slot {
  SlotState state = SlotState::Free;
  LONG number = 0;
  std::size_t size = 0;
  WORD timeouts = 0;
};

}  // namespace

struct BoardCapture::Impl {
  mutable std::mutex mu;
  std::condition_variable cv;

  // Geometry: the capture window of the standard and the last zoom.
  LONG vxpos = 136, vypos = 22, frameW = 720, frameH = 576;
  ShotGeometry zoom{96, 72, 96 * 2, 0, GRAB_UYVY};
  std::size_t slotBytes = 96 * 72 * 2;
  // Stays 0 until ComputeSlotsLocked first runs, and no shot flows while it is 0.
  int slotCount = 0;

  // Modes and answers.
  bool settings = false, inMem = false, grabbing = false;
  LONG rateA = 1, rateB = 1;
  LONG initStatus = 0;
  LONG dataRate = 8000, lowQuality = 50, quality = 80;
  std::size_t bufferBytes = kDefaultBufferBytes;
  std::size_t jpegPadding = 0;

  // The capture buffer and its shots.
  std::vector<std::uint8_t> buffer;
  std::vector<Slot> slots;
  // Slot indices, oldest shot first; the current slot is never among them.
  std::deque<int> ready;
  int current = -1;
  LONG lastNumber = 0;
  unsigned dropped = 0;  // shots overwritten since a shot was last taken
  std::uint64_t generation = 0;  // bumped when the geometry changes

  // Shot clock.
  bool manualClock = false;
  bool exit = false;
  std::thread clock;

  // A board that misses a shot now and then (a busy machine), made certain
  // for tests: the loseShot-th shot after each start of a grab is lost, its
  // number passed and nothing filed, as when the buffer overflows.
  int loseShot = 0, shotsSinceStart = 0;

  // VANTOR_BOARD_CLOCK=fast: a shot waits for its reader rather than
  // overwriting the oldest one not yet taken, so that a reader held up by a
  // busy machine (tests on loaded processors) loses no shot.
  bool waitForReader = false;

  // The environment is read once, here. A loss count that is not a number reads as 0, which turns
  // the loss off; "fast" leaves the shot rate as it is.
  Impl() {
    const char* c = std::getenv("VANTOR_BOARD_CLOCK");
    manualClock = c && std::string(c) == "manual";
    waitForReader = c && std::string(c) == "fast";
    if (const char* lose = std::getenv("VANTOR_BOARD_CAPTURE_LOSE")) loseShot = std::max(0, std::atoi(lose));
  }

  // Call with `mu` held after a change to zoom, padding or buffer size. Every filed shot is
  // discarded, the current one too, because slot offsets depend on slotBytes.
  void ComputeSlotsLocked() {
    slotBytes = ShotCapacity(zoom, jpegPadding);
    // A 720 x 576 UYVY shot takes 829440 bytes, so 8 MiB gives 10 slots. A shot larger than the
    // buffer gives 0, and an invalid geometry (0 bytes) is kept out of the division.
    slotCount = slotBytes ? static_cast<int>(std::min<std::size_t>(bufferBytes / slotBytes, kMaxSlots)) : 0;
    slots.assign(static_cast<std::size_t>(slotCount), Slot{});
    ready.clear();
    current = -1;
    dropped = 0;
    ++generation;
    // The buffer only grows. Growing may move it, so shot addresses handed out earlier do not
    // outlive this call.
    if (buffer.size() < bufferBytes) buffer.assign(bufferBytes, 0);
  }

  std::uint8_t* SlotData(int i) { return buffer.data() + static_cast<std::size_t>(i) * slotBytes; }

  bool ShotsFlowLocked() const { return inMem && !settings && slotCount > 0; }

  // Starts the thread at most once: it stays joinable and sleeps between grabs instead of ending.
  // After `exit` none is started, so the join at process exit is final.
  void EnsureClockLocked() {
    if (manualClock || exit || clock.joinable()) return;
    clock = std::thread([this] { ClockLoop(); });
  }

  void ClockLoop() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lk(mu);
    while (!exit) {
      if (manualClock || !inMem) {
        cv.wait(lk, [&] { return exit || (!manualClock && inMem); });
        // Restarts the timetable after an idle spell; otherwise the loop would grab a burst of
        // shots to catch up with the time it slept.
        next = std::chrono::steady_clock::now();
        continue;
      }
      // Deadlines add up from the previous deadline, not from now, so rendering time does not slow
      // the rate. A window height of 480 gives 29.97 shots a second, any other 25.
      next += frameH == 480 ? std::chrono::microseconds(33367) : std::chrono::microseconds(40000);
      cv.wait_until(lk, next, [&] { return exit; });
      if (exit || manualClock) continue;
      // GrabOne takes `mu` itself and reads the board's registers, so the lock must be free here.
      lk.unlock();
      GrabOne();
      lk.lock();
    }
  }

  // Grabs one shot: renders it with no lock held, then files it.
  void GrabOne() {
    LONG input = 1;
    // Read before `mu` is taken, to keep the lock order. The register counts inputs from 0 and
    // RenderShot from 1, hence the + 1 below.
    Board::Instance().ReadRegister(Board::Registers::Input, 1, input);
    ShotGeometry g;
    LONG number = 0, q = 0;
    std::uint64_t gen = 0;
    std::size_t padding = 0, capacity = 0;
    {
      std::lock_guard lk(mu);
      if (!ShotsFlowLocked()) return;
      // Only GRAB_START resets the count, so one shot is lost per start: with loseShot 3 and
      // numbering from 0, shots 1 and 2 are filed, 3 is passed over and the next is 4.
      if (grabbing && loseShot > 0 && ++shotsSinceStart == loseShot) {
        ++lastNumber;
        ++dropped;
        return;
      }
      g = zoom;
      g.frameW = frameW;
      g.frameH = frameH;
      // Only a proposal: lastNumber moves on when the shot is filed, so a shot given up later
      // leaves no gap in the numbers.
      number = lastNumber + 1;
      q = quality;
      gen = generation;
      padding = jpegPadding;
      capacity = slotBytes;
    }
    std::vector<std::uint8_t> shot = RenderShot(g, static_cast<int>(input) + 1, number, static_cast<int>(q), padding);
    std::lock_guard lk(mu);
    // While the lock was free the grab may have stopped or the slots been laid out anew; a shot of
    // the old geometry must not go into the new slots.
    if (!ShotsFlowLocked() || gen != generation) return;
    // Keeps the copy below from running into the next slot.
    if (shot.size() > capacity) shot.resize(capacity);
    int slot = -1;
    for (int i = 0; i < slotCount; ++i)
      if (slots[static_cast<std::size_t>(i)].state == SlotState::Free) {
        slot = i;
        break;
      }
    // With no free slot the oldest untaken shot gives way: if 5 and 6 wait and 7 arrives, 7 takes
    // the slot of 5 and the queue is 6, 7. The current shot is not in the queue, so its reader
    // keeps it.
    if (slot < 0) {
      if (ready.empty() || waitForReader) return;  // nowhere to grab, or the shot waits for its reader
      slot = ready.front();
      ready.pop_front();
      ++dropped;
    }
    Slot& s = slots[static_cast<std::size_t>(slot)];
    std::memcpy(SlotData(slot), shot.data(), shot.size());
    s.state = SlotState::Ready;
    s.number = number;
    s.size = shot.size();
    lastNumber = number;
    ready.push_back(slot);
  }

  void ReleaseCurrentLocked() {
    if (current >= 0) slots[static_cast<std::size_t>(current)].state = SlotState::Free;
    current = -1;
  }

  bool Request(vxd_word code, const vxd_word* w, std::size_t n);
};

// Runs wholly under `mu`, so no shot can be filed into a slot while it is being copied out.
// Arguments are checked before anything is changed: a false answer leaves the state as it was.
bool BoardCapture::Impl::Request(vxd_word code, const vxd_word* w, std::size_t n) {
  std::lock_guard lk(mu);
  switch (code) {
    case GRAB_ENTER_SETTINGS:
      settings = true;
      return true;
    case GRAB_LEAVE_SETTINGS:
      settings = false;
      cv.notify_all();
      return true;
    case GRAB_SET_WINDOW:
      if (n < 4 || Value(w, 2) <= 0 || Value(w, 3) <= 0 || Value(w, 2) > kMaxFrameSide || Value(w, 3) > kMaxFrameSide)
        return false;
      // The slots and the shots in them stay; the next shot is scaled from the new window.
      vxpos = Value(w, 0), vypos = Value(w, 1), frameW = Value(w, 2), frameH = Value(w, 3);
      return true;
    case GRAB_ZOOM: {
      if (n < 8 || !Address(w[6]) || !Address(w[7])) return false;
      ShotGeometry g{Value(w, 0), Value(w, 1), Value(w, 2), Value(w, 3), Value(w, 4)};
      // The picture may not exceed the window in either direction. A refused zoom keeps the old
      // geometry and its shots.
      if (g.width <= 0 || g.height <= 0 || g.width > frameW || g.height > frameH || !GeometryValid(g)) return false;
      zoom = g;
      ComputeSlotsLocked();
      // Answers the bytes reserved per shot, which for JPEG is a bound and not the coded size. The
      // slot count may be 0 and the request still succeeds.
      StoreLong(w[6], static_cast<LONG>(slotBytes));
      StoreLong(w[7], slotCount);
      return true;
    }
    case GRAB_START_IN_MEM:
      inMem = true;
      if (slots.empty()) ComputeSlotsLocked();
      EnsureClockLocked();
      cv.notify_all();
      return true;
    case GRAB_STOP_IN_MEM:
      // Filed shots stay and can still be taken. The clock is not woken: at its next deadline
      // GrabOne finds nothing to do and the loop goes to sleep.
      inMem = false;
      return true;
    case GRAB_SHOTS_RATE:
      if (n < 2 || Value(w, 0) <= 0 || Value(w, 1) <= 0) return false;
      rateA = Value(w, 0), rateB = Value(w, 1);
      return true;
    case GRAB_START:
      // Does not start the flow of shots, which depends on GRAB_START_IN_MEM; it only arms the
      // count of the shot to lose.
      grabbing = true;
      shotsSinceStart = 0;
      return true;
    case GRAB_STOP:
      grabbing = false;
      return true;
    case GRAB_READ_DATA: {
      if (n < 3 || current < 0 || !Address(w[2])) return false;
      const LONG offset = Value(w, 0), count = Value(w, 1);
      const std::size_t size = slots[static_cast<std::size_t>(current)].size;
      // Both values are known not to be negative and are added as size_t, so large ones cannot
      // wrap a LONG. In a 13824-byte shot, offset 13632 with count 192 just fits.
      if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > size)
        return false;
      std::memcpy(reinterpret_cast<void*>(w[2]), SlotData(current) + offset, static_cast<std::size_t>(count));
      return true;
    }
    case GRAB_READ_DATA_EXT: {
      if (n < 5 || current < 0 || !Address(w[4])) return false;
      // Copies `lines` pieces of lineBytes, `step` apart in the shot, and packs them without gaps.
      // A negative step reads upwards: offset 13632, step -192 and 72 lines end at offset 0.
      const long long offset = Value(w, 0), lineBytes = Value(w, 1), step = Value(w, 2), lines = Value(w, 3);
      const long long size = static_cast<long long>(slots[static_cast<std::size_t>(current)].size);
      if (lineBytes <= 0 || lines <= 0 || offset < 0) return false;
      const long long last = offset + (lines - 1) * step;
      // The first and last pieces bound all the others, whichever way the step goes, so checking
      // these two is enough.
      if (last < 0 || std::max(offset, last) + lineBytes > size) return false;
      auto* out = reinterpret_cast<std::uint8_t*>(w[4]);
      for (long long i = 0; i < lines; ++i)
        std::memcpy(out + i * lineBytes, SlotData(current) + offset + i * step, static_cast<std::size_t>(lineBytes));
      return true;
    }
    case GRAB_FREE_FRAME:
      ReleaseCurrentLocked();
      return true;
    case GRAB_SET_CURR_FRAME: {
      if (n < 1 || !Address(w[0])) return false;
      Shot_Info info{};
      // With no shot waiting the request still succeeds and answers number -1; the current shot,
      // if there is one, stays current.
      info.shotNumber = -1;
      if (!ready.empty()) {
        // Taking the next shot gives back the previous one, whose slot and address may then be
        // reused for a new shot.
        ReleaseCurrentLocked();
        current = ready.front();
        ready.pop_front();
        Slot& s = slots[static_cast<std::size_t>(current)];
        s.state = SlotState::Current;
        info.shotNumber = s.number;
        // Shots lost since the last one was taken, held at 65535 to fit the WORD.
        info.timeouts = static_cast<WORD>(std::min(dropped, 0xFFFFu));
        info.address = reinterpret_cast<ULONG_PTR>(SlotData(current));
        info.size = static_cast<DWORD>(s.size);
        dropped = 0;
      }
      std::memcpy(reinterpret_cast<void*>(w[0]), &info, sizeof info);
      return true;
    }
    case GRAB_SHOTS_IN_BUFFER:
      if (n < 1 || !Address(w[0])) return false;
      StoreLong(w[0], static_cast<LONG>(ready.size()));
      return true;
    case GRAB_GET_SHOT_NUMBER:
      if (n < 1 || !Address(w[0])) return false;
      StoreLong(w[0], lastNumber);
      return true;
    case GRAB_INIT_STATUS:
      if (n < 1 || !Address(w[0])) return false;
      StoreLong(w[0], initStatus);
      return true;
    case GRAB_LIB_EXIT:
      inMem = grabbing = settings = false;
      ready.clear();
      ReleaseCurrentLocked();
      // The queue has just been emptied, so slots left Ready would be neither queued nor free and
      // could not be used again. Geometry and shot numbering survive the exit.
      for (Slot& s : slots) s.state = SlotState::Free;
      return true;
    case GRAB_BUFFER_PARAMS:
      if (n < 2 || !Address(w[0]) || !Address(w[1])) return false;
      StoreLong(w[0], static_cast<LONG>(bufferBytes));
      StoreLong(w[1], slotCount);
      return true;
    case GRAB_SET_JPEG_PARAMS:
      if (n < 3 || Value(w, 0) < 0 || Value(w, 0) > 32000 || Value(w, 1) < 0 || Value(w, 1) > 100 || Value(w, 2) < 0 ||
          Value(w, 2) > 100)
        return false;
      // Only `quality` goes into the rendering of shots; the other two are kept for
      // GRAB_GET_JPEG_PARAMS.
      dataRate = Value(w, 0), lowQuality = Value(w, 1), quality = Value(w, 2);
      return true;
    case GRAB_GET_JPEG_PARAMS:
      if (n < 3 || !Address(w[0]) || !Address(w[1]) || !Address(w[2])) return false;
      StoreLong(w[0], dataRate);
      StoreLong(w[1], lowQuality);
      StoreLong(w[2], quality);
      return true;
    default:
      return false;
  }
}

namespace {
// Stops the shot clock at process exit while the grabber still exists.
struct ShotClockStopper {
  BoardCapture::Impl* impl = nullptr;
  ~ShotClockStopper() {
    if (!impl) return;
    {
      std::lock_guard lk(impl->mu);
      // Set under the lock, so the clock cannot miss it between testing `exit` and going to sleep.
      impl->exit = true;
      impl->cv.notify_all();
    }
    // Joined with the lock released, since the loop needs it to see `exit` and return.
    if (impl->clock.joinable()) impl->clock.join();
  }
};
ShotClockStopper g_shotClockStopper;
}  // namespace

BoardCapture& BoardCapture::Instance() {
  // Never destroyed, like the board: drivers may still send requests from
  // their own static destructors.
  static BoardCapture* capture = [] {
    auto* c = new BoardCapture;
    // Must be set before a request can start the clock, or the thread would not be joined at exit.
    g_shotClockStopper.impl = c->impl_;
    Impl* impl = c->impl_;
    Board::Instance().SetGroupHandler(
        VXD_GRAB, [impl](vxd_word code, const vxd_word* w, std::size_t n) { return impl->Request(code, w, n); });
    return c;
  }();
  return *capture;
}

BoardCapture::BoardCapture() : impl_(new Impl) {}
BoardCapture::~BoardCapture() { delete impl_; }

void BoardCapture::SetManualClock(bool manual) {
  std::lock_guard lk(impl_->mu);
  impl_->manualClock = manual;
  // A GRAB_START_IN_MEM received under the manual clock started no thread, so it is started now.
  if (!manual && impl_->inMem) impl_->EnsureClockLocked();
  impl_->cv.notify_all();
}

void BoardCapture::StepShots(int count) {
  // Called without the lock, which GrabOne takes itself and which is not recursive.
  for (int i = 0; i < count; ++i) impl_->GrabOne();
}

void BoardCapture::SkipShots(int count) {
  std::lock_guard lk(impl_->mu);
  // Leaves `dropped` alone, so the gap shows only in the numbers: after shot 4, a skip of 3 makes
  // the next one 8.
  impl_->lastNumber += count;
}

void BoardCapture::SetInitStatus(LONG status) {
  std::lock_guard lk(impl_->mu);
  impl_->initStatus = status;
}

void BoardCapture::SetBufferBytes(std::size_t bytes) {
  std::lock_guard lk(impl_->mu);
  impl_->bufferBytes = bytes;
  impl_->ComputeSlotsLocked();
}

void BoardCapture::SetJpegPadding(std::size_t bytes) {
  std::lock_guard lk(impl_->mu);
  impl_->jpegPadding = bytes;
  // Discards the filed shots in every format, though only JPEG shots grow by the padding.
  impl_->ComputeSlotsLocked();
}

int BoardCapture::ReadyShots() const {
  std::lock_guard lk(impl_->mu);
  return static_cast<int>(impl_->ready.size());
}
bool BoardCapture::HasCurrentShot() const {
  std::lock_guard lk(impl_->mu);
  return impl_->current >= 0;
}
LONG BoardCapture::LastShotNumber() const {
  std::lock_guard lk(impl_->mu);
  return impl_->lastNumber;
}
bool BoardCapture::InSettingsMode() const {
  std::lock_guard lk(impl_->mu);
  return impl_->settings;
}
bool BoardCapture::GrabbingInMemory() const {
  std::lock_guard lk(impl_->mu);
  return impl_->inMem;
}

// The clock mode and the settings read from the environment are kept, and the clock thread lives
// on asleep.
void BoardCapture::Reset() {
  std::lock_guard lk(impl_->mu);
  Impl& m = *impl_;
  m.vxpos = 136, m.vypos = 22, m.frameW = 720, m.frameH = 576;
  m.zoom = ShotGeometry{96, 72, 96 * 2, 0, GRAB_UYVY};
  m.settings = m.inMem = m.grabbing = false;
  m.rateA = m.rateB = 1;
  m.initStatus = 0;
  m.dataRate = 8000, m.lowQuality = 50, m.quality = 80;
  m.bufferBytes = kDefaultBufferBytes;
  m.jpegPadding = 0;
  m.lastNumber = 0;
  // Last, because it works from the zoom, buffer size and padding set above; it also makes a shot
  // still being rendered be thrown away.
  m.ComputeSlotsLocked();
}

}  // namespace vantor::emu
