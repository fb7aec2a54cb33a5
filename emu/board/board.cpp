// The emulated board's model: the registers, memories, FIFO and GPI lines that
// the request records read and write, and the dispatch of one record.
//
// Every record is checked before anything is written: its length against the
// words its group and code need, every address it carries against null, and
// every size word against what the board holds. A refused record writes
// nothing, neither into the caller's memory nor into the board.
#include "emu/board/board.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "emu/board/board_state.h"
#include "emu/board/outside_gpi.h"

namespace vantor::emu {

namespace {

constexpr int kBanks = 4;
constexpr std::size_t kBankWidth = 720;
constexpr std::size_t kBankHeight = 576;
// Two bytes a pixel, 829440 in all, against one byte a pixel (414720) for the alpha. The byte
// offset of a pixel's alpha is therefore half that of its video, which put_video_alpha_data relies
// on.
constexpr std::size_t kBankVideoBytes = kBankWidth * kBankHeight * 2;
constexpr std::size_t kBankAlphaBytes = kBankWidth * kBankHeight;
constexpr std::size_t kKeyTableBytes = 256;
constexpr std::size_t kNewKeyTableLimit = 4096;
constexpr std::size_t kFifoMinimum = 4096;
// The granted size goes back to the caller in a LONG, so the limit has to stay within one.
constexpr std::size_t kFifoMaximum = 64u << 20;
constexpr std::size_t kLogLimit = 65536;
// At this many shown blocks the older half is dropped in one go, where the record log drops a
// single record at a time.
constexpr std::size_t kShownLimit = 65536;
constexpr int kBoardWords = 4096;
constexpr int kContexts = 16;
constexpr LONG kWaitCap = 10000;  // longest FIFO space wait, ms

constexpr std::array<LONG, 4> kInputCaps = {1, 0x7, 0x3, 0x3FF};
constexpr const char* kIdentity = "Vantor board (emulated), kernel driver interface 1073";
// One input per connector, numbered as the input type that selects it, so
// that each has a name of its own ("YUV 1", "S-VIDEO 2", "VHS 3") and the
// live pattern's caption "IN1".."IN3" matches the digit of that name.
constexpr const char* kTypeString = "c1 0;s2 1;v3 2";
constexpr const char* kTypeList = "c1 YUV;s2 S-VIDEO;v3 VHS";
constexpr const char* kDiagnostics = "Vantor board (emulated): no faults\r\n";

// Input settings in index order: minimum, maximum, default.
constexpr std::array<std::array<LONG, 3>, VDC_INPUT_SETTINGS> kInputLimits = {{
    {0, 2, 1},       // standard: 0 SECAM, 1 PAL, 2 NTSC
    {0, 2, 0},       // type, the input shown: 0 YUV 1 (the first, at power-on), 1 S-VIDEO 2, 2 VHS 3
    {0, 1, 0},       // vtrc
    {0, 1, 1},       // vpref (prefilter)
    {0, 3, 0},       // vcross
    {-128, 127, 0},  // vhue
    {0, 127, 64},    // vsat
    {0, 255, 128},   // vbright
    {0, 127, 64},    // vcontr
    {0, 3, 0},       // vcory
    {0, 3, 1},       // vaper
    {0, 3, 0},       // vband
    {0, 3, 0},       // vnoise
    {0, 1, 0},       // gain lock
}};

// The one place that splits the output standards: 0, 1, 3 and 5 run at 25 frames with 576 lines,
// the others at the 30-frame rate with 480. The clock's period, the sizes answered to records and
// the derived output registers all come from it.
bool IsFrameRate25(LONG outputStandard) {
  return outputStandard == 0 || outputStandard == 1 || outputStandard == 3 || outputStandard == 5;
}

// The fallback stands for an unset variable. The result is a copy, so a later change of the
// environment does not reach it.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

// An address word the board writes through or reads from.
bool Ok(vxd_word address) { return vxd_caller_address(address); }

// Writes a value into caller memory the request pointed at.
template <class T>
void Store(vxd_word address, T value) {
  // Copied bytewise, so the caller's address need not be aligned for T. The address is not checked
  // here: handlers run Ok or AllAddresses on it first.
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}
template <class T>
T Fetch(vxd_word address) {
  T v{};
  std::memcpy(&v, reinterpret_cast<const void*>(address), sizeof v);
  return v;
}

// One GPI line. `level` is 0 or 1, and `events` counts the rises from 0 to 1 that came in from
// outside; levels the board's client sets on an output line are not counted.
struct GpiLine {
  bool seized = false;
  bool heldByOther = false;
  bool input = true;
  LONG mode = 0;
  int level = 0;
  LONG events = 0;
};

// A wait in progress. It lives on the stack of the waiting thread and is linked into `waits` by
// address, so other threads may touch it only under `mu` and while it is in that list.
struct GpiWait {
  unsigned device = 0;  // the open it was sent on
  DWORD mask = 0;
  int firedLine = -1;
  bool cancelled = false;
};

// Where the record being answered on this thread notes the result word it
// wrote, for the log.
thread_local std::optional<LONG>* t_answer = nullptr;

// The words after the group (and code) of one record.
struct Args {
  // Neither accessor checks its index; a handler compares `n` with the words its code needs before
  // it reads one. `v` takes a word as a signed value, `a` as an address.
  const vxd_word* w = nullptr;
  std::size_t n = 0;
  LONG v(std::size_t i) const { return vxd_word_value(w[i]); }
  vxd_word a(std::size_t i) const { return w[i]; }
};

}  // namespace

// The state behind Board. `mu` guards it, apart from the outside endpoint and its folder, which
// have `outsideMu`. Where both are needed `outsideMu` is taken first; the reverse order could
// deadlock.
struct Board::Impl {
  mutable std::mutex mu;
  // Waits of different kinds share this one variable, so a change wakes them with notify_all and
  // each wait tests its own condition again.
  std::condition_variable cv;  // GPI events, FIFO consumption, clock state

  // Identity.
  LONG version = VDC_INTERFACE_VERSION;
  LONG status = 0;
  std::string identity = kIdentity;
  std::string typeString = kTypeString;
  std::string typeList = kTypeList;
  std::string diagnostics = kDiagnostics;

  // Core.
  std::map<LONG, LONG> boardWords, localBus;
  std::map<int, LONG> i2c;
  LONG fpgaVideo = 0, fpgaInterface = 0;
  bool initialised = false;
  bool ticking = false;
  LONG ticks = 0;
  std::array<int, 32> holder{};  // 0 free, 1 this client, 2 another client, 3.. the server's owners
  // The last owner number given out. NewResourceOwner counts up before it answers, so the first
  // server owner is 3 and cannot be taken for client 1 or 2.
  int owners = 2;
  std::map<LONG, std::array<LONG, 5>> contexts;
  LONG context = -1;
  LONG extStatus = 0;
  std::uint64_t recordsServed = 0;

  // Input.
  std::array<LONG, VDC_INPUT_SETTINGS> input{};
  std::array<LONG, 4> inputScale{0, 0, 720, 576};
  std::array<LONG, 4> inputCaps = kInputCaps;
  LONG vxpos = 136, vypos = 22;
  LONG enabledWindows = 0;
  LONG yDelay = 0;

  // Output.
  LONG outStandard = 1, outSlave = 0, rtce = 0, outVtrc = 0, outDelay = 0, phase = 0, freq = 0, pcb = 3,
       component = 0;

  // Mixer and keyer: registers 0-13 by setter code, then the rest.
  std::array<LONG, 14> mixer{};
  LONG borderAlpha = 0, keyOff = 0, keyBlender = 0;
  std::array<LONG, 3> keyColor{};

  // Board memory.
  std::array<std::vector<std::uint8_t>, kBanks> video, alpha;
  std::vector<std::uint8_t> keyTable = std::vector<std::uint8_t>(kKeyTableBytes);
  std::vector<std::uint8_t> newKeyTable;

  // Playback FIFO.
  std::uint8_t* ring = nullptr;
  std::size_t ringSize = 0;
  // `writePos` is where the next block begins and `used` the bytes still queued, at most
  // `ringSize`. The queued bytes end at `writePos` and may wrap: with a ring of 4096, writePos 100
  // and used 300, they begin at 3896.
  std::size_t writePos = 0, used = 0;
  std::deque<FifoBlock> queued;
  std::vector<FifoBlock> shown;
  // The latest picture field of each kind (0 plain, 1 JPEG colour, 10 run-length
  // alpha) and field number, for the output.
  static constexpr LONG kOutputKinds[3] = {0, 1, 10};
  // The inverse of kOutputKinds: kind 10 gives slot 2, and TakeShownFields turns slot 2 back into
  // kind 10. A new kind needs an entry in both, and a larger outputField and outputFieldNew.
  static int OutputSlot(LONG kind) { return kind == 0 ? 0 : kind == 1 ? 1 : kind == 10 ? 2 : -1; }
  std::array<std::array<std::vector<std::uint8_t>, 2>, 3> outputField;
  std::array<std::array<bool, 2>, 3> outputFieldNew{};
  bool keepData = false;
  LONG fifoState = VDC_FIFO_STOPPED;
  LONG counter = 0, lastShown = -1, lastQueued = -1;
  std::array<LONG, 4> format{};
  LONG timeouts = 0;
  std::uint64_t framesShown = 0, blocksTaken = 0;
  std::uint8_t* title = nullptr;
  std::size_t titleSize = 0;

  // GPI.
  std::array<GpiLine, VDC_GPI_LINES> gpi{};
  std::list<GpiWait*> waits;
  std::vector<GpiOutputChange> outputs;
  std::uint64_t gpiEvents = 0;

  // Handlers for groups the board itself does not serve. They are called with `mu` held, so a
  // handler that called a Board method taking `mu` would deadlock.
  std::map<vxd_word, GroupHandler> extraGroups;

  // The endpoint through which other programs drive the GPI inputs, opened
  // with the first device open (in the folder of the machine root then in use).
  std::mutex outsideMu;
  std::unique_ptr<ipc::Endpoint> outsideGpi;
  std::string outsideFolder;

  // Devices and log.
  std::set<unsigned> openDevices;
  std::map<unsigned, DeviceOpen> openedAs;  // every open since the last reset, closed or not
  unsigned opens = 0;
  unsigned openLimit = 0;
  std::deque<BoardRecord> log;
  std::uint64_t sequence = 0;

  // Clock.
  bool manualClock = false;
  // Set once, at process exit, and not cleared by Reset: from then on EnsureClockLocked starts no
  // thread.
  bool clockExit = false;
  std::thread clock;

  Impl() {
    // In manual mode no clock thread is started; frames then pass through StepFrames until
    // SetManualClock(false).
    manualClock = EnvOr("VANTOR_BOARD_CLOCK", "") == "manual";
    PowerOn();
  }

  // Restores the input settings and blanks the banks. The other members get their values from
  // their initialisers, or from Reset, which ends by calling this.
  void PowerOn() {
    for (int i = 0; i < VDC_INPUT_SETTINGS; ++i) input[i] = kInputLimits[i][2];
    for (auto& v : video) v.assign(kBankVideoBytes, 0);
    for (auto& v : alpha) v.assign(kBankAlphaBytes, 0);
  }

  // ---- helpers, all with mu held ------------------------------------------

  std::size_t FreeBytes() const { return ringSize - used; }

  // The queued blocks are offsets into this memory, so they go with it. The size is needed for
  // munmap and is cleared after it. The FIFO state is left to the caller: both callers set it to
  // stopped.
  void ReleaseRing() {
    if (ring) munmap(ring, ringSize);
    ring = nullptr;
    ringSize = writePos = used = 0;
    queued.clear();
  }
  void ReleaseTitle() {
    if (title) munmap(title, titleSize);
    title = nullptr;
    titleSize = 0;
  }

  // One frame time of the board: the FIFO shows frame `counter`.
  void StepLocked() {
    // Counted before the state is tested, so StepFrames moves the ticks on even while the FIFO is
    // stopped. The clock thread steps only a running one.
    if (ticking) ++ticks;
    if (fifoState != VDC_FIFO_RUNNING) return;
    bool took = false;
    // Takes whatever is due, late blocks included: at counter 5 a queue of frames 4, 4, 5, 6 gives
    // up three blocks and keeps the last. Blocks leave in the order they were added, so an earlier
    // frame queued behind a later one waits for it.
    while (!queued.empty() && queued.front().frame <= counter) {
      FifoBlock b = queued.front();
      queued.pop_front();
      const int slot = OutputSlot(b.kind);
      // The field number comes from the record unchecked and indexes a two-entry array, so other
      // values are not taken as pictures.
      const bool picture = slot >= 0 && (b.field == 0 || b.field == 1);
      if ((keepData || picture) && ring && b.bytes > 0) {
        // The block may run past the ring's end and continue at its start.
        const auto n = static_cast<std::size_t>(b.bytes);
        const auto at = static_cast<std::size_t>(b.offset);
        // With a ring of 4096, a block of 200 bytes at 4000 gives 96 bytes up to the end and then
        // 104 from the start.
        const std::size_t first = std::min(n, ringSize - at);
        // A picture replaces the last one of its kind and field, so a reader who comes late finds
        // the newest. Other blocks are copied into their own record, and only when shown data is
        // kept.
        auto& to = picture ? outputField[static_cast<std::size_t>(slot)][static_cast<std::size_t>(b.field)] : b.data;
        to.assign(ring + at, ring + at + first);
        to.insert(to.end(), ring, ring + (n - first));
        if (picture) {
          outputFieldNew[static_cast<std::size_t>(slot)][static_cast<std::size_t>(b.field)] = true;
          if (keepData) b.data = to;
        }
      }
      // Given back after the copy: once this space counts as free, CheckFreeSize may offer it and
      // the client may write over it.
      used -= static_cast<std::size_t>(b.bytes);
      ++blocksTaken;
      // Dropping half at once means the remaining entries are moved down once in 32768 blocks and
      // not for every block.
      if (shown.size() >= kShownLimit) shown.erase(shown.begin(), shown.begin() + kShownLimit / 2);
      shown.push_back(b);
      lastShown = b.frame;
      took = true;
    }
    // A timeout is a frame that found the queue empty. A queue that holds later frames only is
    // early, not late, and is not counted.
    if (!took && queued.empty()) ++timeouts;
    // The frame number moves on whether or not a block was there, so a block queued too late is
    // taken at the next step.
    ++counter;
    ++framesShown;
    // Wakes the CheckFreeSize calls that wait for the space just freed.
    cv.notify_all();
  }

  // Records one rise of a line. The caller holds `mu` and has checked the line number.
  void EdgeLocked(int line) {
    auto& l = gpi[static_cast<std::size_t>(line)];
    ++l.events;
    ++gpiEvents;
    // An edge reaches the waits that are in the list now; a wait begun later does not see it,
    // except in the event count. The first line to rise is kept, so a second edge before the
    // thread wakes does not replace it.
    for (GpiWait* w : waits)
      if ((w->mask >> line) & 1u)
        if (w->firedLine < 0) w->firedLine = line;
    cv.notify_all();
  }

  // Blocks until a line in `mask` rises, the wait is cancelled or the time is up. `mu` is released
  // while it sleeps, so other records are answered meanwhile. A negative timeout has no limit:
  // such a wait ends by an edge or a cancel.
  LONG WaitGpiLocked(std::unique_lock<std::mutex>& lk, unsigned device, DWORD mask, LONG timeout) {
    GpiWait w;
    w.device = device;
    w.mask = mask;
    waits.push_back(&w);
    auto done = [&] { return w.cancelled || w.firedLine >= 0; };
    if (timeout < 0)
      cv.wait(lk, done);
    else
      cv.wait_for(lk, std::chrono::milliseconds(timeout), done);
    // Unlinked with `mu` held again and before `w` goes out of scope; otherwise the next edge
    // would write into a dead stack frame.
    waits.remove(&w);
    // An edge wins over a cancel that came before the thread woke, and over a timeout.
    if (w.firedLine >= 0) return w.firedLine;
    return w.cancelled ? VDC_GPI_WAIT_CANCELLED : VDC_GPI_WAIT_TIMEOUT;
  }

  // Starts the clock thread at the first need. It stays joinable for the rest of the process,
  // pauses included, so there is at most one.
  void EnsureClockLocked() {
    if (manualClock || clockExit || clock.joinable()) return;
    clock = std::thread([this] { ClockLoop(); });
  }

  // The body of the clock thread. It holds `mu` except inside its two waits, and so steps the
  // board between records and never in the middle of one that is not waiting.
  void ClockLoop() {
    std::unique_lock lk(mu);
    auto next = std::chrono::steady_clock::now();
    while (!clockExit) {
      if (manualClock || fifoState != VDC_FIFO_RUNNING) {
        cv.wait(lk, [&] { return clockExit || (!manualClock && fifoState == VDC_FIFO_RUNNING); });
        // The schedule starts afresh after a pause; with the old deadline the loop would run
        // through the missed frames in a burst.
        next = std::chrono::steady_clock::now();
        continue;
      }
      // 40 ms is 25 frames a second; 33367 µs is 1001/30000 s, the 29.97 of NTSC, rounded. The
      // standard is read for each frame, so a change takes effect with the next one.
      const auto period = IsFrameRate25(outStandard) ? std::chrono::microseconds(40000)
                                                     : std::chrono::microseconds(33367);
      // Counted from the last deadline and not from now, so a late wake-up shortens the next wait
      // and the rate does not drift.
      next += period;
      // The shared variable is notified for many reasons; testing the exit flag alone keeps those
      // wake-ups from cutting the frame short.
      cv.wait_until(lk, next, [&] { return clockExit; });
      // The mode may have changed during the wait, so it is tested again; StepLocked does the same
      // for the FIFO state.
      if (!clockExit && !manualClock) StepLocked();
    }
  }

  // True means the record was accepted. The lock is handed down to Fifo and Gpi because their
  // waits release it; the other groups answer without letting it go.
  bool Dispatch(std::unique_lock<std::mutex>& lk, unsigned device, vxd_word group, vxd_word code, const Args& a);
  bool Core(vxd_word code, const Args& a);
  bool Input(vxd_word code, const Args& a);
  bool Output(vxd_word code, const Args& a);
  bool Mixer(vxd_word code, const Args& a);
  bool Data(vxd_word code, const Args& a);
  bool Fifo(std::unique_lock<std::mutex>& lk, vxd_word code, const Args& a);
  bool Gpi(std::unique_lock<std::mutex>& lk, unsigned device, vxd_word code, const Args& a);

  // Common shapes. Each checks the arguments first and writes only then.
  static bool WriteText(vxd_word buffer, vxd_word sizeWord, const std::string& text) {
    // A negative size turns into a huge one here, so the signed word is tested as well before the
    // buffer is used.
    const std::size_t size = static_cast<std::size_t>(vxd_word_value(sizeWord));
    if (!Ok(buffer) || vxd_word_value(sizeWord) <= 0 || size > VXD_TEXT_LIMIT) return false;
    // One byte is kept for the terminator and longer text is cut: "c1 0;s2 1;v3 2" into 8 bytes
    // leaves "c1 0;s2".
    const std::size_t n = std::min(text.size(), size - 1);
    auto* p = reinterpret_cast<char*>(buffer);
    std::memcpy(p, text.data(), n);
    p[n] = '\0';
    return true;
  }
  // Writes the single result of a record and notes it for the log. Codes that answer several words
  // use Store, and their log entries carry no answer.
  static bool Answer(vxd_word address, LONG value) {
    if (!Ok(address)) return false;
    Store<LONG>(address, value);
    if (t_answer) *t_answer = value;
    return true;
  }
  // The caller has made sure that the record holds `from + count` words.
  static bool AllAddresses(const Args& a, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
      if (!Ok(a.a(i))) return false;
    return true;
  }
};

// ---- group 0 ----------------------------------------------------------------
bool Board::Impl::Core(vxd_word code, const Args& a) {
  switch (code) {
    case 0:  // get_m {index, &a1}
      if (a.n < 2 || a.v(0) < 0 || a.v(0) >= kBoardWords) return false;
      // A word that was not written reads 0, and asking count first keeps the read from adding an
      // entry to the map.
      return Answer(a.a(1), boardWords.count(a.v(0)) ? boardWords[a.v(0)] : 0);
    case 1:  // put_m {index, value}
      if (a.n < 2 || a.v(0) < 0 || a.v(0) >= kBoardWords) return false;
      boardWords[a.v(0)] = a.v(1);
      return true;
    case 2:  // get_status_ext {address}
      if (a.n < 1) return false;
      return Answer(a.a(0), extStatus);
    case 3:  // write_i2c {device, subaddress, value}
      if (a.n < 3 || a.v(0) < 0 || a.v(0) > 255 || a.v(1) < 0 || a.v(1) > 255) return false;
      // Both parts fit in 8 bits, so the key is unique: device 0x42, subaddress 0x10 gives 0x4210.
      // One byte is kept.
      i2c[(a.v(0) << 8) | a.v(1)] = a.v(2) & 0xFF;
      return true;
    case 4: {  // read_i2c {device, subaddress, count, own}
      if (a.n < 4 || a.v(0) < 0 || a.v(0) > 255 || a.v(1) < 0 || a.v(1) > 255) return false;
      auto it = i2c.find((a.v(0) << 8) | a.v(1));
      return Answer(a.a(3), it == i2c.end() ? 0 : it->second);
    }
    case 5:  // init_video_xilinx {a1, a2, &a1}
    case 6:  // init_interface_xilinx {a1, a2, &a1}
      // Answer checks the address too, but by then the flag below would be set, and a refused
      // record has to leave the board as it was.
      if (a.n < 3 || !Ok(a.a(2))) return false;
      (code == 5 ? fpgaVideo : fpgaInterface) = 1;
      return Answer(a.a(2), 1);
    case 7:  // init_vantor {}
      initialised = true;
      return true;
    case 8: {  // get_counters {buffer, &count}
      if (a.n < 2 || !AllAddresses(a, 0, 2)) return false;
      // The position of a word is its meaning to the caller, so the order is fixed. The wider
      // counters are cut to a LONG. The record carries no buffer size: the caller provides room
      // for VDC_COUNTER_WORDS values.
      const std::array<LONG, VDC_COUNTER_WORDS> c = {
          static_cast<LONG>(framesShown), timeouts, static_cast<LONG>(blocksTaken), ticks,
          static_cast<LONG>(recordsServed), static_cast<LONG>(gpiEvents), static_cast<LONG>(used),
          static_cast<LONG>(ringSize)};
      std::memcpy(reinterpret_cast<void*>(a.a(0)), c.data(), sizeof c);
      return Answer(a.a(1), static_cast<LONG>(c.size()));
    }
    case 9:
      ticking = true;
      return true;
    case 10:
      ticking = false;
      return true;
    case 11:  // put_lb_word {address, value}
      if (a.n < 2) return false;
      localBus[a.v(0)] = a.v(1);
      return true;
    case 12:  // get_lb_word {address, &a1}
      if (a.n < 2) return false;
      return Answer(a.a(1), localBus.count(a.v(0)) ? localBus[a.v(0)] : 0);
    case 13:  // set_user_bits {mask}
    case 14:  // clr_user_bits {mask}
    {
      if (a.n < 1) return false;
      // Load, change and save happen under `mu`, so two records of this process cannot lose each
      // other's bits. Code 13 adds the mask and code 14 removes it: 0x5 without 0x4 leaves 0x1.
      DWORD bits = LoadUserBits();
      const auto mask = static_cast<DWORD>(a.v(0));
      bits = code == 13 ? (bits | mask) : (bits & ~mask);
      return SaveUserBits(bits);
    }
    case 15:  // get_user_bits {own}
      if (a.n < 1) return false;
      return Answer(a.a(0), static_cast<LONG>(LoadUserBits()));
    case 16:  // register {resource, &a1}
    case 17:  // is_registered
    case 18:  // unregister
    {
      if (a.n < 2 || !Ok(a.a(1))) return false;
      const LONG r = a.v(0);
      LONG answer = 0;
      // A resource number outside 0 to 31 does not refuse the record; it is answered with 0.
      if (r >= 0 && r < 32) {
        int& h = holder[static_cast<std::size_t>(r)];
        if (code == 16) {
          // Registering again what this client already holds answers 1 and is not counted, so a
          // single unregister frees it.
          if (h == 0) h = 1;
          answer = h == 1;
        } else if (code == 17) {
          // True for any holder, while the codes on either side ask whether this client is the
          // one.
          answer = h != 0;
        } else {
          answer = h == 1;
          if (h == 1) h = 0;
        }
      }
      return Answer(a.a(1), answer);
    }
    case 19:  // unregister_all {}
      // Frees what clients of the records hold under number 1; resources of the other client and
      // of the server's owners stay taken.
      for (int& h : holder)
        if (h == 1) h = 0;
      return true;
    case 26: {  // get_diags {text, &count}
      if (a.n < 2 || !AllAddresses(a, 0, 2)) return false;
      // The size is agreed and not in the record: the caller's buffer holds VDC_DIAGS_BUFFER_SIZE
      // bytes. The count answered leaves out the terminator.
      const std::size_t n = std::min(diagnostics.size(), VDC_DIAGS_BUFFER_SIZE - 1);
      auto* p = reinterpret_cast<char*>(a.a(0));
      std::memcpy(p, diagnostics.data(), n);
      p[n] = '\0';
      return Answer(a.a(1), static_cast<LONG>(n));
    }
    case 29:  // define_context {context, five words}
      if (a.n < 6 || a.v(0) < 0 || a.v(0) >= kContexts) return false;
      contexts[a.v(0)] = {a.v(1), a.v(2), a.v(3), a.v(4), a.v(5)};
      return true;
    case 30:  // switch_context {context}
      // A context has to be defined before it can be chosen.
      if (a.n < 1 || !contexts.count(a.v(0))) return false;
      context = a.v(0);
      return true;
    default:
      return false;
  }
}

// ---- group 4 ----------------------------------------------------------------
bool Board::Impl::Input(vxd_word code, const Args& a) {
  if (code >= 2 && code <= 14) {  // setters of settings 1-13
    // Code 2 sets setting 1 and code 14 setting 13. Setting 0, the standard, has code 1 to itself
    // because it moves the picture's position as well.
    const std::size_t i = code - 1;
    if (a.n < 1 || a.v(0) < kInputLimits[i][0] || a.v(0) > kInputLimits[i][1]) return false;
    input[i] = a.v(0);
    return true;
  }
  if (code >= 17 && code <= 30) {  // getters of settings 0-13
    if (a.n < 1) return false;
    // Code 17 reads setting 0 and code 30 setting 13.
    return Answer(a.a(0), input[code - 17]);
  }
  switch (code) {
    case 0: {  // get_caps {four addresses}
      if (a.n < 4 || !AllAddresses(a, 0, 4)) return false;
      for (int i = 0; i < 4; ++i) Store<LONG>(a.a(i), inputCaps[static_cast<std::size_t>(i)]);
      return true;
    }
    case 1: {  // set_standart {standard, five addresses}
      if (a.n < 6 || !AllAddresses(a, 1, 5)) return false;
      const LONG s = a.v(0);
      if (s < kInputLimits[0][0] || s > kInputLimits[0][1]) return false;
      input[0] = s;
      const bool ntsc = s == 2;
      // A new standard puts the position back to its own default, so one set earlier by code 33 is
      // lost.
      vxpos = ntsc ? 120 : 136;
      vypos = ntsc ? 18 : 22;
      // The order of the answer: position x and y, width, lines, fields a second.
      const LONG words[5] = {vxpos, vypos, 720, ntsc ? 480 : 576, ntsc ? 60 : 50};
      for (int i = 0; i < 5; ++i) Store<LONG>(a.a(1 + i), words[i]);
      return true;
    }
    case 15: {  // get_defs {minimums, maximums, defaults}
      if (a.n < 3 || !AllAddresses(a, 0, 3)) return false;
      for (int k = 0; k < 3; ++k) {
        std::array<LONG, VDC_INPUT_SETTINGS> col{};
        // The table is kept by setting and answered by column: the first buffer gets the minimums,
        // the second the maximums, the third the defaults, each VDC_INPUT_SETTINGS words long.
        for (int i = 0; i < VDC_INPUT_SETTINGS; ++i) col[i] = kInputLimits[i][k];
        std::memcpy(reinterpret_cast<void*>(a.a(k)), col.data(), sizeof col);
      }
      return true;
    }
    // {-40, 0, 800, 576} ends at 760 and is taken; {-800, 0, 800, 576} ends at 0, shows nothing
    // and is refused.
    case 16:  // set_scale {x, y, width, height}
      // A window may start left of or above the output (a wider picture
      // centred on it); the compositor crops what lies outside. It must still
      // meet the board's 1024 x 1024 space.
      if (a.n < 4 || a.v(2) <= 0 || a.v(3) <= 0 || a.v(2) > 1024 || a.v(3) > 1024 || a.v(0) <= -a.v(2) ||
          a.v(1) <= -a.v(3) || a.v(0) + a.v(2) > 1024 || a.v(1) + a.v(3) > 1024)
        return false;
      inputScale = {a.v(0), a.v(1), a.v(2), a.v(3)};
      return true;
    case 31:  // get_scale {four addresses}
      if (a.n < 4 || !AllAddresses(a, 0, 4)) return false;
      for (int i = 0; i < 4; ++i) Store<LONG>(a.a(i), inputScale[i]);
      return true;
    case 32:  // get_type_list {buffer, size}
      if (a.n < 2) return false;
      return WriteText(a.a(0), a.a(1), typeList);
    case 33:  // set_vxpos_vypos {x, y}
      if (a.n < 2 || a.v(0) < 0 || a.v(1) < 0) return false;
      vxpos = a.v(0);
      vypos = a.v(1);
      return true;
    case 34:  // get_type_string {buffer, size}
      if (a.n < 2) return false;
      return WriteText(a.a(0), a.a(1), typeString);
    case 35: {  // get_source {five addresses}
      if (a.n < 5 || !AllAddresses(a, 0, 5)) return false;
      const LONG words[5] = {vxpos, vypos, 720, input[0] == 2 ? 480 : 576, input[0]};
      for (int i = 0; i < 5; ++i) Store<LONG>(a.a(i), words[i]);
      return true;
    }
    case 36:  // set_enabled_window {windows mask, on}
      if (a.n < 2 || a.v(0) <= 0 || a.v(0) > 7) return false;
      // The mask names the windows to change and leaves the others alone: with 5 enabled,
      // switching off 1 leaves 4.
      enabledWindows = a.v(1) ? (enabledWindows | a.v(0)) : (enabledWindows & ~a.v(0));
      return true;
    case 37:
      if (a.n < 1) return false;
      return Answer(a.a(0), enabledWindows);
    case 40:
      if (a.n < 1) return false;
      yDelay = a.v(0);
      return true;
    case 41:
      if (a.n < 1) return false;
      return Answer(a.a(0), yDelay);
    default:
      return false;
  }
}

// ---- group 5 ----------------------------------------------------------------
bool Board::Impl::Output(vxd_word code, const Args& a) {
  // Indexed by code, each register twice, for its setter and its getter. The empty entries are
  // codes 0 to 2 and 9, which have no register here; 1, 2 and 9 are answered above.
  LONG* regs[] = {nullptr, nullptr, nullptr, &outSlave, &outSlave, &rtce, &rtce, &outVtrc, &outVtrc, nullptr,
                  &outDelay, &outDelay, &phase, &phase, &freq, &freq, &pcb, &pcb, &component, &component};
  switch (code) {
    case 1: {  // set_standart {standard, three addresses}
      if (a.n < 4 || !AllAddresses(a, 1, 3) || a.v(0) < 0 || a.v(0) > 7) return false;
      // The clock picks up the new rate when it plans its next frame; the frame it is waiting out
      // keeps its length.
      outStandard = a.v(0);
      const bool r25 = IsFrameRate25(outStandard);
      const LONG words[3] = {720, r25 ? 576 : 480, r25 ? 50 : 60};
      for (int i = 0; i < 3; ++i) Store<LONG>(a.a(1 + i), words[i]);
      cv.notify_all();
      return true;
    }
    case 2:
      if (a.n < 1) return false;
      return Answer(a.a(0), outStandard);
    case 9: {  // get_scale {four addresses}
      if (a.n < 4 || !AllAddresses(a, 0, 4)) return false;
      const LONG words[4] = {0, 0, 720, IsFrameRate25(outStandard) ? 576 : 480};
      for (int i = 0; i < 4; ++i) Store<LONG>(a.a(i), words[i]);
      return true;
    }
    default:
      break;
  }
  if (code >= 3 && code <= 19 && regs[code]) {
    if (a.n < 1) return false;
    // Code 9 shifts the pairs by one: up to 8 the odd codes set (3, 5, 7), from 10 on the even
    // ones do (10, 12, up to 18).
    const bool setter = code < 9 ? code % 2 == 1 : code % 2 == 0;
    if (setter) {
      *regs[code] = a.v(0);
      return true;
    }
    return Answer(a.a(0), *regs[code]);
  }
  return false;
}

// ---- group 6 ----------------------------------------------------------------
bool Board::Impl::Mixer(vxd_word code, const Args& a) {
  // One word is the least that a mixer code carries, as value or as address, so the test stands
  // here once; code 34 asks for its three itself.
  if (a.n < 1) return false;
  if (code <= 13) {
    mixer[code] = a.v(0);
    return true;
  }
  // Getters follow the setters in the same order: code 20 reads what code 6 set.
  if (code <= 27) return Answer(a.a(0), mixer[code - 14]);
  switch (code) {
    case 28:
      borderAlpha = a.v(0);
      return true;
    case 29:
      return Answer(a.a(0), borderAlpha);
    case 30:
      keyOff = a.v(0);
      return true;
    case 31:
      keyBlender = a.v(0);
      return true;
    case 32:
      return Answer(a.a(0), keyOff);
    case 33:
      return Answer(a.a(0), keyBlender);
    case 34:
      if (a.n < 3) return false;
      keyColor = {a.v(0), a.v(1), a.v(2)};
      return true;
    default:
      return false;
  }
}

// ---- group 7 ----------------------------------------------------------------
bool Board::Impl::Data(vxd_word code, const Args& a) {
  auto bankOk = [](LONG b) { return b >= 0 && b < kBanks; };
  auto spanOk = [](LONG offset, LONG bytes, std::size_t limit) {
    // The signs are tested first and the sum is made in size_t, so it cannot overflow. Bytes may
    // end exactly at the limit: 829000 and 440 fit a video bank, 829000 and 441 do not.
    return offset >= 0 && bytes > 0 && static_cast<std::size_t>(offset) + static_cast<std::size_t>(bytes) <= limit;
  };
  switch (code) {
    case 0:  // put_video_data {bank, source, offset, bytes}
    case 2:  // get_video_data {bank, destination, offset, bytes}
    {
      if (a.n < 4 || !bankOk(a.v(0)) || !Ok(a.a(1)) || !spanOk(a.v(2), a.v(3), kBankVideoBytes)) return false;
      std::uint8_t* bank = video[a.v(0)].data() + a.v(2);
      auto* caller = reinterpret_cast<std::uint8_t*>(a.a(1));
      if (code == 0)
        std::memcpy(bank, caller, static_cast<std::size_t>(a.v(3)));
      else
        std::memcpy(caller, bank, static_cast<std::size_t>(a.v(3)));
      return true;
    }
    case 1:  // put_alpha {bank, source, bytes}
    case 3:  // get_alpha {bank, destination, bytes}
    case 7:  // get_alpha_2 {bank, destination, bytes}
    {
      // Alpha records carry no offset; a transfer starts at the bank's first byte.
      if (a.n < 3 || !bankOk(a.v(0)) || !Ok(a.a(1)) || !spanOk(0, a.v(2), kBankAlphaBytes)) return false;
      std::uint8_t* bank = alpha[a.v(0)].data();
      auto* caller = reinterpret_cast<std::uint8_t*>(a.a(1));
      if (code == 1)
        std::memcpy(bank, caller, static_cast<std::size_t>(a.v(2)));
      else
        std::memcpy(caller, bank, static_cast<std::size_t>(a.v(2)));
      return true;
    }
    case 4:  // write_key_table {table of 256 bytes}
      if (a.n < 1 || !Ok(a.a(0))) return false;
      // The record carries no length: the caller's table has to hold 256 bytes.
      std::memcpy(keyTable.data(), reinterpret_cast<const void*>(a.a(0)), kKeyTableBytes);
      return true;
    case 5: {  // put_video_alpha_data {bank, source, offset, bytes}: video bytes, then bytes/2 of alpha
      // Odd offsets or lengths would split a two-byte pixel and have no alpha byte of their own.
      if (a.n < 4 || !bankOk(a.v(0)) || !Ok(a.a(1)) || a.v(2) % 2 || a.v(3) % 2 ||
          !spanOk(a.v(2), a.v(3), kBankVideoBytes))
        return false;
      const auto bytes = static_cast<std::size_t>(a.v(3));
      const auto* caller = reinterpret_cast<const std::uint8_t*>(a.a(1));
      std::memcpy(video[a.v(0)].data() + a.v(2), caller, bytes);
      // The source holds one and a half times `bytes`. Offset 1440 with 1440 bytes fills alpha
      // from 720 for 720 bytes, read from behind the video. The span checked for video covers this
      // one, since both its ends are halved.
      std::memcpy(alpha[a.v(0)].data() + a.v(2) / 2, caller + bytes, bytes / 2);
      return true;
    }
    case 6:  // write_new_key_table {table, bytes}
      if (a.n < 2 || !Ok(a.a(0)) || a.v(1) <= 0 || static_cast<std::size_t>(a.v(1)) > kNewKeyTableLimit) return false;
      // Replaces the whole table, its length included; a shorter one leaves nothing of the last.
      newKeyTable.assign(reinterpret_cast<const std::uint8_t*>(a.a(0)),
                         reinterpret_cast<const std::uint8_t*>(a.a(0)) + a.v(1));
      return true;
    default:
      return false;
  }
}

// ---- group 10 ---------------------------------------------------------------
bool Board::Impl::Fifo(std::unique_lock<std::mutex>& lk, vxd_word code, const Args& a) {
  switch (code) {
    case 0:    // AllocVideoFifo {size word address, &a1 (pointer-sized)}
    case 13: {  // AllocTitleBuffer, same shape
      if (a.n < 2 || !Ok(a.a(0)) || !Ok(a.a(1))) return false;
      // The size word goes both ways: the wish is read from it here, and the size granted is
      // written back below.
      const LONG requested = Fetch<LONG>(a.a(0));
      if (requested <= 0) return false;
      std::uint8_t*& mem = code == 0 ? ring : title;
      std::size_t& size = code == 0 ? ringSize : titleSize;
      // Memory already held is answered again with its own size, whatever is asked for, so
      // pointers given out earlier stay good.
      if (!mem) {
        // A request for 100 bytes gets 4096, and one above 64 MB gets 64 MB.
        const std::size_t want =
            std::clamp(static_cast<std::size_t>(requested), kFifoMinimum, kFifoMaximum);
        void* p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        mem = static_cast<std::uint8_t*>(p);
        size = want;
        if (code == 0) writePos = used = 0;
      }
      // The caller has to wrap at this size and not at the one it asked for.
      Store<LONG>(a.a(0), static_cast<LONG>(size));
      // The caller writes its blocks straight through this pointer; AddData later only records
      // where they lie.
      Store<LONG_PTR>(a.a(1), reinterpret_cast<LONG_PTR>(mem));
      return true;
    }
    case 1:
      if (!ring) return false;
      ReleaseRing();
      fifoState = VDC_FIFO_STOPPED;
      return true;
    case 14:
      if (!title) return false;
      ReleaseTitle();
      return true;
    case 2: {  // SetFormat {width, height, timing a, timing b, &a1}
      if (a.n < 5 || !Ok(a.a(4))) return false;
      // A size outside 16 to 1024 is answered with 0 and keeps the old format; the record itself
      // still counts as accepted.
      const bool ok = a.v(0) >= 16 && a.v(0) <= 1024 && a.v(1) >= 16 && a.v(1) <= 1024;
      if (ok) format = {a.v(0), a.v(1), a.v(2), a.v(3)};
      return Answer(a.a(4), ok ? 1 : 0);
    }
    case 3:  // GetState {own, 0}
      if (a.n < 2) return false;
      return Answer(a.a(0), fifoState);
    case 4: {  // CheckFreeSize {bytes, wait, &a1, 0}
      if (a.n < 4 || !Ok(a.a(2))) return false;
      const LONG bytes = a.v(0);
      LONG answer = -1;
      // More than the whole ring could not fit however long one waited, so it is answered with -1
      // at once.
      if (ring && bytes >= 0 && static_cast<std::size_t>(bytes) <= ringSize) {
        const LONG wait = std::clamp<LONG>(a.v(1), 0, kWaitCap);
        const std::size_t need = static_cast<std::size_t>(bytes);
        // `mu` is released here, and the ring may be freed meanwhile; hence the test of `ring` in
        // the condition and again below.
        cv.wait_for(lk, std::chrono::milliseconds(wait), [&] { return !ring || FreeBytes() >= need; });
        // The answer is an offset into the ring. The free space may run past its end, in which
        // case the caller continues at the start, as StepLocked does when it reads.
        if (ring && FreeBytes() >= need) answer = static_cast<LONG>(writePos);
      }
      return Answer(a.a(2), answer);
    }
    case 5: {  // AddData {frame, field, kind, bytes, 0}
      // The block's bytes are expected in the ring already, from `writePos` on; nothing is copied
      // here. The caller asks CheckFreeSize for the place, writes, and then adds.
      if (a.n < 5 || !ring) return false;
      const LONG bytes = a.v(3);
      if (bytes < 0 || static_cast<std::size_t>(bytes) > FreeBytes()) return false;
      FifoBlock b{a.v(0), a.v(1), a.v(2), static_cast<LONG>(writePos), bytes, {}};
      queued.push_back(b);
      // With a ring of 4096, 200 bytes written at 4000 leave the next block at 104.
      writePos = (writePos + static_cast<std::size_t>(bytes)) % ringSize;
      used += static_cast<std::size_t>(bytes);
      if (b.kind == 4) lastQueued = b.frame;
      return true;
    }
    case 6:  // Run {own, 0}
    case 7:  // Pause
    case 8:  // Stop
      // The address is checked before the state changes, since the answer is written last.
      if (a.n < 2 || !Ok(a.a(0))) return false;
      fifoState = code == 6 ? VDC_FIFO_RUNNING : code == 7 ? VDC_FIFO_PAUSED : VDC_FIFO_STOPPED;
      // Stop throws away what is queued, while Pause keeps it for the next Run. `writePos` stays,
      // so the next block follows on from the dropped ones.
      if (code == 8) {
        queued.clear();
        used = 0;
      }
      if (code == 6) EnsureClockLocked();
      // Starts the clock loop out of its pause and lets CheckFreeSize see the space that Stop
      // freed.
      cv.notify_all();
      return Answer(a.a(0), 1);
    case 9:  // ResetCounter {counter, value, 0}
      if (a.n < 3) return false;
      // Queued blocks are measured against the new value: a higher one makes more of them due at
      // the next step, a lower one holds them back.
      counter = a.v(1);
      return true;
    case 10:  // GetFrameNumber {own, 0}
      if (a.n < 2) return false;
      // The frame of the last block taken, -1 before the first. GetTime answers the counter
      // instead, which moves on without blocks too.
      return Answer(a.a(0), lastShown);
    case 11:  // GetTime {own}
      if (a.n < 1) return false;
      return Answer(a.a(0), counter);
    case 12:  // Flush {0}
      if (a.n < 1) return false;
      queued.clear();
      used = 0;
      cv.notify_all();
      return true;
    case 15:  // GetLastFrameNumber {own, 0}
      if (a.n < 2) return false;
      return Answer(a.a(0), lastQueued);
    case 16:  // FlushTail {0}: drops what is queued for frames after the current one
      if (a.n < 1) return false;
      // Works from the back and stops at the first block that is due: at counter 10, frames 9, 10,
      // 11, 12 become 9, 10.
      while (!queued.empty() && queued.back().frame > counter) {
        used -= static_cast<std::size_t>(queued.back().bytes);
        // Blocks lie one behind the other, so winding back to the start of the dropped one lets
        // the next AddData use its space.
        writePos = static_cast<std::size_t>(queued.back().offset);
        queued.pop_back();
      }
      cv.notify_all();
      return true;
    case 17:  // clear_timeouts {which}
      if (a.n < 1) return false;
      timeouts = 0;
      return true;
    case 18:  // get_timeouts {which, &a1}
      if (a.n < 2) return false;
      return Answer(a.a(1), timeouts);
    default:
      return false;
  }
}

// ---- group 13 ---------------------------------------------------------------
bool Board::Impl::Gpi(std::unique_lock<std::mutex>& lk, unsigned device, vxd_word code, const Args& a) {
  auto lineOk = [](LONG l) { return l >= 0 && l < VDC_GPI_LINES; };
  switch (code) {
    case 0:  // SeizeGPI {line, &a1}
    case 1:  // FreeGPI {line, &a1}
    {
      if (a.n < 2 || !Ok(a.a(1))) return false;
      LONG answer = 0;
      // A line number out of range is answered with 0 and does not refuse the record.
      if (lineOk(a.v(0))) {
        GpiLine& l = gpi[a.v(0)];
        if (code == 0) {
          if (!l.heldByOther) l.seized = true;
          answer = l.seized;
        } else {
          // Tells whether the line was seized before this call; freeing a free line answers 0.
          answer = l.seized;
          l.seized = false;
        }
      }
      return Answer(a.a(1), answer);
    }
    case 2:  // WaitGPIEvent {lines, timeout, &a1}
    case 8:  // RunAfterWaitGPI {lines, timeout, &a1, 0}
    {
      if (a.n < (code == 2 ? 3u : 4u) || !Ok(a.a(2))) return false;
      // Bits beyond the board's lines are dropped, as no edge could come on them.
      const auto mask = static_cast<DWORD>(a.v(0)) & ((1u << VDC_GPI_LINES) - 1);
      const vxd_word answerAt = a.a(2);
      // With no line left to wait for, a wait without limit would not end by an edge, so the
      // timeout is answered at once.
      LONG line = mask ? WaitGpiLocked(lk, device, mask, a.v(1)) : VDC_GPI_WAIT_TIMEOUT;
      // The wait returns with `mu` held, so no other record comes between the edge and the start.
      // A timeout or a cancel leaves the FIFO alone, which needs their codes to be negative.
      if (code == 8 && line >= 0) {
        fifoState = VDC_FIFO_RUNNING;
        EnsureClockLocked();
        cv.notify_all();
      }
      return Answer(answerAt, line);
    }
    case 3: {  // CancelWaitGPIEvent {lines, reserved, &a1}
      if (a.n < 3 || !Ok(a.a(2))) return false;
      const auto mask = static_cast<DWORD>(a.v(0));
      LONG n = 0;
      // Ends the waits that share a line with the mask, on whichever device they were sent, and
      // answers how many. Those already fired or cancelled are not counted. The waiting threads
      // unlink themselves.
      for (GpiWait* w : waits)
        if (!w->cancelled && w->firedLine < 0 && (w->mask & mask)) {
          w->cancelled = true;
          ++n;
        }
      cv.notify_all();
      return Answer(a.a(2), n);
    }
    case 4: {  // GetGPIInfo {line, &input, &mode, &level, &events}
      if (a.n < 5 || !lineOk(a.v(0)) || !AllAddresses(a, 1, 4)) return false;
      const GpiLine& l = gpi[a.v(0)];
      Store<LONG>(a.a(1), l.input ? 1 : 0);
      Store<LONG>(a.a(2), l.mode);
      Store<LONG>(a.a(3), l.level);
      Store<LONG>(a.a(4), l.events);
      return true;
    }
    case 5:  // SetGPIInfo {line, mode, input}
      if (a.n < 3 || !lineOk(a.v(0))) return false;
      gpi[a.v(0)].mode = a.v(1);
      gpi[a.v(0)].input = a.v(2) != 0;
      return true;
    case 6: {  // SetGPIValue {line, level}
      // The level of an input comes from outside, through DriveGpiInput, so a record may set
      // outputs only.
      if (a.n < 2 || !lineOk(a.v(0)) || gpi[a.v(0)].input) return false;
      GpiLine& l = gpi[a.v(0)];
      const int level = a.v(1) ? 1 : 0;
      // Setting the level a line already has adds nothing to the list of changes.
      if (level != l.level) outputs.push_back({static_cast<int>(a.v(0)), level});
      l.level = level;
      return true;
    }
    case 7:  // GetGPIValue {line, &a1}
    case 9:  // GetGPIEventCnt {line, &a1}
      if (a.n < 2 || !lineOk(a.v(0)) || !Ok(a.a(1))) return false;
      return Answer(a.a(1), code == 7 ? gpi[a.v(0)].level : gpi[a.v(0)].events);
    default:
      return false;
  }
}

bool Board::Impl::Dispatch(std::unique_lock<std::mutex>& lk, unsigned device, vxd_word group, vxd_word code,
                           const Args& a) {
  switch (group) {
    case VXD_CORE:
      return Core(code, a);
    case VXD_ID:
      if (a.n < 2) return false;
      return WriteText(a.a(0), a.a(1), identity);
    case VXD_VERSION:
      if (a.n < 1) return false;
      return Answer(a.a(0), version);
    case VXD_STATUS:
      if (a.n < 1) return false;
      return Answer(a.a(0), status);
    case VXD_INPUT:
      return Input(code, a);
    case VXD_OUTPUT:
      return Output(code, a);
    case VXD_MIXER:
      return Mixer(code, a);
    case VXD_DATA:
      return Data(code, a);
    case VXD_FIFO:
      return Fifo(lk, code, a);
    case VXD_GPI:
      return Gpi(lk, device, code, a);
    default: {
      // Reached for groups the board does not serve itself; without a handler the record is
      // refused.
      auto it = extraGroups.find(group);
      return it != extraGroups.end() && it->second(code, a.w, a.n);
    }
  }
}

// ---- Board ------------------------------------------------------------------

namespace {
// Stops the real-time clock at process exit, while the board still exists.
struct ClockStopper {
  // Null until the board is first asked for; a process that did not use it has nothing to stop.
  Board::Impl* impl = nullptr;
  ~ClockStopper();
};
ClockStopper g_clockStopper;
}  // namespace

Board& Board::Instance() {
  // Never destroyed: deliverables may still send records from their own
  // static destructors.
  static Board* board = [] {
    auto* b = new Board;
    g_clockStopper.impl = b->impl_;
    return b;
  }();
  return *board;
}

ClockStopper::~ClockStopper() {
  if (!impl) return;
  {
    // The flag is set under `mu`, so the clock cannot miss it between its test and its wait. The
    // lock is let go before the join, because the thread needs it to wake and leave.
    std::lock_guard lk(impl->mu);
    impl->clockExit = true;
    impl->cv.notify_all();
  }
  if (impl->clock.joinable()) impl->clock.join();
}

Board::Board() : impl_(new Impl) {}
Board::~Board() { delete impl_; }

unsigned Board::OpenDevice(const std::string& name, DWORD access) {
  // 0 stands for no device; real ids start at 1.
  if (EnvOr("VANTOR_BOARD", "") == "none") return 0;
  unsigned id = 0;
  {
    std::lock_guard lk(impl_->mu);
    // Counts the opens since the last Reset, closed ones included, and not those open now. A limit
    // of 0 is none.
    if (impl_->openLimit && impl_->opens >= impl_->openLimit) return 0;
    id = ++impl_->opens;
    impl_->openDevices.insert(id);
    impl_->openedAs[id] = {name, access};
  }
  // Outside the board's lock: closing an endpoint waits for its handler, which takes it.
  ListenForOutsideGpi();
  return id;
}

// The endpoint lives while a program holds the board open: the program's
// device handles, which it closes before it ends, close it too, so its
// threads are joined before the program's exit handlers run.
void Board::ListenForOutsideGpi() {
  // Held throughout, so two opens at once cannot make two endpoints. The handler below must not
  // take it: closing an endpoint waits for its handler and happens here with this lock held.
  std::lock_guard lk(impl_->outsideMu);
  {
    std::lock_guard board(impl_->mu);
    if (impl_->openDevices.empty()) return;  // closed meanwhile
  }
  const std::string folder = ipc::EndpointFolder();
  // A further open keeps the endpoint; a changed folder closes it and opens another in the new
  // place.
  if (impl_->outsideGpi && folder == impl_->outsideFolder) return;
  impl_->outsideGpi.reset();
  impl_->outsideFolder = folder;
  impl_->outsideGpi = ipc::Endpoint::Open(kOutsideGpiClass, [this](const ipc::Message& m) -> std::int64_t {
    // The sender gets 1 when the line was driven and 0 when the message, the line or the action
    // was not accepted.
    if (m.msg != kOutsideGpiDrive || m.wparam >= VDC_GPI_LINES) return 0;
    const int line = static_cast<int>(m.wparam);
    {
      std::lock_guard board(impl_->mu);
      // A board no program holds open is not wired to anything.
      if (impl_->openDevices.empty() || !impl_->gpi[static_cast<std::size_t>(line)].input) return 0;
    }
    // `mu` has to be free again here, because the calls below take it themselves.
    switch (static_cast<OutsideGpi>(m.lparam)) {
      case OutsideGpi::Off: DriveGpiInput(line, 0); return 1;
      case OutsideGpi::On: DriveGpiInput(line, 1); return 1;
      case OutsideGpi::Pulse: PulseGpiInput(line); return 1;
    }
    return 0;
  });
}

void Board::CloseDevice(unsigned device) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->openDevices.erase(device);
    // A wait blocked on a closed device would otherwise never return.
    for (GpiWait* w : impl_->waits)
      if (w->device == device && w->firedLine < 0) w->cancelled = true;
    impl_->cv.notify_all();
  }
  // Outside the board's lock, as it is opened.
  StopListeningForOutsideGpi();
}

void Board::StopListeningForOutsideGpi() {
  // Declared before the lock, so it is destroyed after it: the endpoint closes, and waits for its
  // handler, with neither mutex held.
  std::unique_ptr<ipc::Endpoint> closing;
  std::lock_guard lk(impl_->outsideMu);
  {
    std::lock_guard board(impl_->mu);
    // Tested under both locks, so an open that came in between keeps its endpoint.
    if (!impl_->openDevices.empty()) return;  // opened again meanwhile
  }
  closing = std::move(impl_->outsideGpi);
  impl_->outsideFolder.clear();
}

bool Board::Control(unsigned device, DWORD code, const void* in, std::size_t inSize, void* out, std::size_t outSize,
                    DWORD* returned) {
  if (returned) *returned = 0;
  // Held for the whole record, so records are answered one at a time, except while one of them
  // waits.
  std::unique_lock lk(impl_->mu);
  BoardRecord rec;
  rec.device = device;
  rec.length = inSize;
  std::array<vxd_word, VXD_REQUEST_LIMIT_WORDS> words{};
  // Whole words only: with 8-byte words, 20 bytes give two. A record over the limit is cut for the
  // log and refused below.
  const std::size_t count = in ? std::min(inSize / sizeof(vxd_word), words.size()) : 0;
  // A copy of the caller's words, so that handlers still read the same values after a wait in
  // which the caller may have changed its buffer.
  if (count) std::memcpy(words.data(), in, count * sizeof(vxd_word));
  rec.words.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count));

  bool ok = false;
  std::optional<LONG> answer;
  t_answer = &answer;
  // Bytes after the last whole word are not part of the record.
  const bool wellFormed = code == IOCTL_VXD_REQUEST && impl_->openDevices.count(device) && in && count >= 1 &&
                          inSize <= VXD_REQUEST_LIMIT_WORDS * sizeof(vxd_word);
  // Logged before it is answered, so a record that blocks shows in the log while it waits, in
  // order of arrival.
  rec.sequence = ++impl_->sequence;
  if (impl_->log.size() >= kLogLimit) impl_->log.pop_front();
  impl_->log.push_back(rec);
  if (wellFormed) {
    const vxd_word group = words[0];
    const bool hasCode = vxd_group_has_code(group);
    // A group with codes needs its second word; without it the record is refused.
    if (!hasCode || count >= 2) {
      Args args;
      args.w = words.data() + (hasCode ? 2 : 1);
      args.n = count - (hasCode ? 2 : 1);
      ok = impl_->Dispatch(lk, device, group, hasCode ? words[1] : 0, args);
    }
  }
  // It points at a local of this call, so it is cleared before the call returns.
  t_answer = nullptr;
  ++impl_->recordsServed;
  // A blocking wait may have let other records into the log meanwhile.
  for (auto it = impl_->log.rbegin(); it != impl_->log.rend(); ++it)
    if (it->sequence == rec.sequence) {
      // Found by sequence number from the newest end. If the log was cleared or the entry dropped
      // during a wait, there is nothing to fill in.
      it->accepted = ok;
      if (ok) it->answer = answer;
      break;
    }
  // An accepted record leaves one zero DWORD in the output buffer, if there is room; a refused one
  // does not touch it.
  if (ok && out && outSize >= sizeof(DWORD)) {
    const DWORD zero = 0;
    std::memcpy(out, &zero, sizeof zero);
    if (returned) *returned = sizeof(DWORD);
  }
  return ok;
}

void Board::Reset() {
  std::lock_guard lk(impl_->mu);
  Impl& m = *impl_;
  // The waits are told to end but stay in the list: they belong to their threads, which unlink
  // them once `mu` is free. Group handlers, the clock mode, the owner numbers and the sequence
  // count are not reset.
  for (GpiWait* w : m.waits) w->cancelled = true;
  m.cv.notify_all();
  m.version = VDC_INTERFACE_VERSION;
  m.status = 0;
  m.boardWords.clear();
  m.localBus.clear();
  m.i2c.clear();
  m.holder.fill(0);
  m.contexts.clear();
  m.context = -1;
  m.ReleaseRing();
  m.ReleaseTitle();
  m.shown.clear();
  for (auto& k : m.outputField)
    for (auto& f : k) f.clear();
  m.outputFieldNew = {};
  m.keepData = false;
  m.fifoState = VDC_FIFO_STOPPED;
  m.counter = 0;
  m.lastShown = m.lastQueued = -1;
  m.timeouts = 0;
  m.gpi = {};
  m.outputs.clear();
  m.log.clear();
  // Ids begin at 1 again. With the open set emptied below, records sent on an earlier id are
  // refused until that id is given out anew.
  m.opens = 0;
  m.openLimit = 0;
  m.openDevices.clear();
  m.openedAs.clear();
  m.enabledWindows = 0;
  m.mixer.fill(0);
  // Everything else a test may have changed, back to its power-on value.
  m.identity = kIdentity;
  m.typeString = kTypeString;
  m.typeList = kTypeList;
  m.diagnostics = kDiagnostics;
  m.fpgaVideo = m.fpgaInterface = 0;
  m.initialised = m.ticking = false;
  m.ticks = 0;
  m.extStatus = 0;
  m.inputScale = {0, 0, 720, 576};
  m.inputCaps = kInputCaps;
  m.vxpos = 136;
  m.vypos = 22;
  m.yDelay = 0;
  m.outStandard = 1;
  m.outSlave = m.rtce = m.outVtrc = m.outDelay = m.phase = m.freq = m.component = 0;
  m.pcb = 3;
  m.borderAlpha = m.keyOff = m.keyBlender = 0;
  m.keyColor = {};
  m.keyTable.assign(kKeyTableBytes, 0);
  m.newKeyTable.clear();
  m.format = {};
  m.framesShown = m.blocksTaken = m.gpiEvents = m.recordsServed = 0;
  m.PowerOn();
}

std::vector<BoardRecord> Board::Log() const {
  std::lock_guard lk(impl_->mu);
  return {impl_->log.begin(), impl_->log.end()};
}
void Board::ClearLog() {
  std::lock_guard lk(impl_->mu);
  impl_->log.clear();
}
unsigned Board::OpenCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->opens;
}
Board::DeviceOpen Board::OpenedAs(unsigned device) const {
  // An id not opened since the last Reset answers a default DeviceOpen.
  std::lock_guard lk(impl_->mu);
  auto it = impl_->openedAs.find(device);
  return it == impl_->openedAs.end() ? DeviceOpen{} : it->second;
}
void Board::SetGroupHandler(vxd_word group, GroupHandler handler) {
  std::lock_guard lk(impl_->mu);
  // The board's own groups keep their meaning.
  if (group <= VXD_DATA || group == VXD_FIFO || group == VXD_GPI) return;
  // An empty handler removes the one set before.
  if (handler)
    impl_->extraGroups[group] = std::move(handler);
  else
    impl_->extraGroups.erase(group);
}
void Board::LimitOpenDevices(unsigned maxOpens) {
  std::lock_guard lk(impl_->mu);
  impl_->openLimit = maxOpens;
}
void Board::SetVersion(LONG version) {
  std::lock_guard lk(impl_->mu);
  impl_->version = version;
}
void Board::SetStatus(LONG status) {
  std::lock_guard lk(impl_->mu);
  impl_->status = status;
}
void Board::SetInputCaps(const LONG caps[4]) {
  std::lock_guard lk(impl_->mu);
  for (int i = 0; i < 4; ++i) impl_->inputCaps[static_cast<std::size_t>(i)] = caps[i];
}
void Board::SetIdentity(const std::string& text) {
  std::lock_guard lk(impl_->mu);
  impl_->identity = text;
}
void Board::SetInputTypeString(const std::string& text) {
  std::lock_guard lk(impl_->mu);
  impl_->typeString = text;
}
void Board::SetDiagnostics(const std::string& text) {
  std::lock_guard lk(impl_->mu);
  impl_->diagnostics = text;
}
void Board::HoldResourceForOtherClient(int resource) {
  std::lock_guard lk(impl_->mu);
  if (resource >= 0 && resource < 32) impl_->holder[static_cast<std::size_t>(resource)] = 2;
}
void Board::DriveGpiInput(int line, int level) {
  std::lock_guard lk(impl_->mu);
  if (line < 0 || line >= VDC_GPI_LINES) return;
  GpiLine& l = impl_->gpi[static_cast<std::size_t>(line)];
  const int v = level ? 1 : 0;
  // A rise alone counts as an event: 0 to 1 fires, while 1 to 1 and the fall do not.
  const bool rising = v == 1 && l.level == 0;
  l.level = v;
  if (rising) impl_->EdgeLocked(line);
}
// On a low line this makes one event and leaves it low; on a high one it makes none and only
// lowers it. The lock is released in between, so a record may read the high level.
void Board::PulseGpiInput(int line) {
  DriveGpiInput(line, 1);
  DriveGpiInput(line, 0);
}
std::vector<GpiOutputChange> Board::GpiOutputs() const {
  std::lock_guard lk(impl_->mu);
  return impl_->outputs;
}
int Board::PendingGpiWaits() const {
  std::lock_guard lk(impl_->mu);
  // Waits that have fired or been cancelled are still counted until their threads have woken and
  // unlinked them.
  return static_cast<int>(impl_->waits.size());
}
void Board::SetManualClock(bool manual) {
  std::lock_guard lk(impl_->mu);
  impl_->manualClock = manual;
  // Run starts no thread in manual mode, so one may have to be started here for a FIFO that is
  // already running.
  if (!manual && impl_->fifoState == VDC_FIFO_RUNNING) impl_->EnsureClockLocked();
  impl_->cv.notify_all();
}
void Board::StepFrames(int frames) {
  std::lock_guard lk(impl_->mu);
  // The frames pass under one hold of the lock, so no record is answered between them.
  for (int i = 0; i < frames; ++i) impl_->StepLocked();
}
void Board::KeepShownData(bool keep) {
  std::lock_guard lk(impl_->mu);
  // Applies to blocks taken from now on; those already shown keep what they have.
  impl_->keepData = keep;
}
std::vector<Board::ShownField> Board::TakeShownFields() {
  std::lock_guard lk(impl_->mu);
  Impl& m = *impl_;
  std::vector<ShownField> out;
  for (std::size_t k = 0; k < m.outputField.size(); ++k)
    for (LONG f = 0; f < 2; ++f) {
      if (!m.outputFieldNew[k][static_cast<std::size_t>(f)]) continue;
      // Clearing the mark hands a field out once. The bytes stay until the next field of that kind
      // replaces them.
      m.outputFieldNew[k][static_cast<std::size_t>(f)] = false;
      // The size is that of the format set now, not when the field was shown.
      out.push_back({f, m.format[0], m.format[1], m.outputField[k][static_cast<std::size_t>(f)], Impl::kOutputKinds[k]});
    }
  return out;
}

std::vector<FifoBlock> Board::ShownBlocks() const {
  std::lock_guard lk(impl_->mu);
  return impl_->shown;
}
std::vector<std::uint8_t> Board::BankVideo(int bank) const {
  std::lock_guard lk(impl_->mu);
  if (bank < 0 || bank >= kBanks) return {};
  return impl_->video[static_cast<std::size_t>(bank)];
}
std::vector<std::uint8_t> Board::BankAlpha(int bank) const {
  std::lock_guard lk(impl_->mu);
  if (bank < 0 || bank >= kBanks) return {};
  return impl_->alpha[static_cast<std::size_t>(bank)];
}


// ---- server face ------------------------------------------------------------

bool Board::ReadRegister(Registers group, LONG id, LONG& value) const {
  std::lock_guard lk(impl_->mu);
  const Impl& m = *impl_;
  switch (group) {
    case Registers::Input:
      if (id >= 0 && id < VDC_INPUT_SETTINGS) return value = m.input[static_cast<std::size_t>(id)], true;
      // Ids past the settings are the board's other input words: 14 the enabled windows, 15 the
      // delay. An unknown id leaves `value` untouched.
      if (id == 14) return value = m.enabledWindows, true;
      if (id == 15) return value = m.yDelay, true;
      return false;
    case Registers::Output: {
      const bool r25 = IsFrameRate25(m.outStandard);
      // Ids 0 to 8 are stored registers, in the order WriteRegister uses. Ids 9 to 11, the lines,
      // width and frame rate, are worked out from the standard.
      const LONG regs[12] = {m.outStandard, m.outSlave, m.rtce, m.outVtrc, m.outDelay, m.phase, m.freq, m.pcb,
                             m.component, r25 ? 576 : 480, 720, r25 ? 25 : 30};
      if (id < 0 || id >= 12) return false;
      value = regs[id];
      return true;
    }
    case Registers::Mixer:
      if (id >= 0 && id < 14) return value = m.mixer[static_cast<std::size_t>(id)], true;
      if (id == 14) return value = m.borderAlpha, true;
      if (id == 15) return value = m.keyOff, true;
      if (id == 16) return value = m.keyBlender, true;
      return false;
  }
  return false;
}

bool Board::RegisterRange(Registers group, LONG id, LONG& minimum, LONG& maximum, LONG& def) const {
  // Constants only, so no lock is taken; WriteRegister calls this before it takes its own.
  switch (group) {
    case Registers::Input:
      if (id >= 0 && id < VDC_INPUT_SETTINGS) {
        const auto& l = kInputLimits[static_cast<std::size_t>(id)];
        minimum = l[0], maximum = l[1], def = l[2];
        return true;
      }
      if (id == 14) return minimum = 0, maximum = 7, def = 0, true;
      if (id == 15) return minimum = 0, maximum = 15, def = 0, true;
      return false;
    case Registers::Output:
      if (id == 0) return minimum = 0, maximum = 7, def = 1, true;
      // Tested ahead of the range 1 to 8, which would give it the default 0 in place of 3.
      if (id == 7) return minimum = 0, maximum = 255, def = 3, true;
      if (id > 0 && id < 9) return minimum = 0, maximum = 255, def = 0, true;
      if (id == 9) return minimum = 480, maximum = 576, def = 576, true;
      if (id == 10) return minimum = 720, maximum = 720, def = 720, true;
      if (id == 11) return minimum = 25, maximum = 30, def = 25, true;
      return false;
    case Registers::Mixer:
      // Has to come before the general line, whose range also holds 9.
      if (id == 9) return minimum = 0, maximum = 3, def = 0, true;  // blender
      if (id >= 0 && id <= 16) return minimum = 0, maximum = 255, def = 0, true;
      return false;
  }
  return false;
}

bool Board::WriteRegister(Registers group, LONG id, LONG value) {
  LONG lo = 0, hi = 0, def = 0;
  // Unknown ids and values outside the range end here, so the code below may index with `id`
  // without testing its sign or upper end, except for the derived output ids.
  if (!RegisterRange(group, id, lo, hi, def) || value < lo || value > hi) return false;
  std::lock_guard lk(impl_->mu);
  Impl& m = *impl_;
  switch (group) {
    case Registers::Input:
      if (id < VDC_INPUT_SETTINGS)
        m.input[static_cast<std::size_t>(id)] = value;
      else if (id == 14)
        m.enabledWindows = value;
      else
        m.yDelay = value;
      return true;
    case Registers::Output: {
      LONG* regs[9] = {&m.outStandard, &m.outSlave, &m.rtce, &m.outVtrc, &m.outDelay, &m.phase, &m.freq, &m.pcb,
                       &m.component};
      if (id >= 9) return false;  // the size and rate follow the standard
      *regs[id] = value;
      m.cv.notify_all();
      return true;
    }
    case Registers::Mixer:
      if (id < 14)
        m.mixer[static_cast<std::size_t>(id)] = value;
      else if (id == 14)
        m.borderAlpha = value;
      else if (id == 15)
        m.keyOff = value;
      else
        m.keyBlender = value;
      return true;
  }
  return false;
}

std::array<LONG, 3> Board::KeyColor() const {
  std::lock_guard lk(impl_->mu);
  return impl_->keyColor;
}

void Board::GetInputScale(LONG scale[4]) const {
  std::lock_guard lk(impl_->mu);
  for (int i = 0; i < 4; ++i) scale[i] = impl_->inputScale[static_cast<std::size_t>(i)];
}

void Board::SetInputScale(const LONG scale[4]) {
  std::lock_guard lk(impl_->mu);
  for (int i = 0; i < 4; ++i) impl_->inputScale[static_cast<std::size_t>(i)] = scale[i];
}

bool Board::Present() { return EnvOr("VANTOR_BOARD", "") != "none"; }
// A ready bit left over from an earlier run does not count when the board is absent.
bool Board::Started() { return Present() && (LoadUserBits() & VDC_USER_BIT_READY) != 0; }

int Board::NewResourceOwner() {
  std::lock_guard lk(impl_->mu);
  return ++impl_->owners;
}

DWORD Board::ClaimResources(int owner, DWORD mask, DWORD* others) {
  std::lock_guard lk(impl_->mu);
  DWORD held = 0, busy = 0;
  for (int r = 0; r < 32; ++r) {
    if (!((mask >> r) & 1u)) continue;
    int& h = impl_->holder[static_cast<std::size_t>(r)];
    // Takes what is free and reports the rest, without giving anything back on a partial success.
    // For mask 0x6 with resource 1 free and 2 held by another, the answer is 0x2 and `others` 0x4.
    // What the owner already holds counts as held.
    if (h == 0) h = owner;
    if (h == owner)
      held |= 1u << r;
    else
      busy |= 1u << r;
  }
  if (others) *others = busy;
  return held;
}

DWORD Board::ReleaseResources(int owner, DWORD mask) {
  std::lock_guard lk(impl_->mu);
  DWORD freed = 0;
  for (int r = 0; r < 32; ++r) {
    int& h = impl_->holder[static_cast<std::size_t>(r)];
    // Resources in the mask that belong to someone else are passed over and missing from the
    // answer.
    if (((mask >> r) & 1u) && h == owner) {
      h = 0;
      freed |= 1u << r;
    }
  }
  return freed;
}

int Board::ResourceOwner(int resource) const {
  std::lock_guard lk(impl_->mu);
  // A number out of range reads as 0, the same as a free resource.
  return resource >= 0 && resource < 32 ? impl_->holder[static_cast<std::size_t>(resource)] : 0;
}

}  // namespace vantor::emu
