// The board driver server's COM classes over the process's board: the
// driver, its board (values, FIFOs, clock, audio format, banks, title
// window), the FIFOs (audio part, timer, title region), the file reader and
// the resource owner. Every argument a client passes is checked before the
// board is touched; nothing a client passes makes the board read or write
// outside its own buffers (client buffers are taken for the sizes given).
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>

#include "emu/board/server/server_model.h"
#include "platform/com/server.h"

namespace vantor::emu {

using server::Fifo;
using server::Rect;

namespace {

// CreateFifo shortens a larger request to this and then compares the result with the client's
// minimum: asking for 200 MiB with a minimum of 100 MiB gives 128 MiB, with a minimum of 150 MiB
// it gives E_OUTOFMEMORY. The cap also keeps ring sizes within a LONG, which Allocate's casts rely
// on.
constexpr std::size_t kFifoCap = std::size_t{128} << 20;
constexpr std::size_t kRegionCap = std::size_t{64} << 20;
// Unlike the two caps above, this one does not shorten a request: SetBufferSize answers
// E_INVALIDARG beyond it.
constexpr std::size_t kAudioCap = std::size_t{64} << 20;
// The limits also bound the bank writes. A field has half the lines at two bytes per pixel, so the
// largest is 720 * 288 * 2 = 720 * 576 = 414720 bytes.
constexpr LONG kMaxWidth = 720, kMaxHeight = 576;

// Answers our own FIFO objects with themselves, so that the clock can take
// FIFOs from a client's arrays without trusting a foreign object.
constexpr IID IID_BoardFifoSelf = vantor::com::MakeGUID("{6B3F2A10-7C41-4D8E-9A35-2F1D0C6E8B47}");

BoardServer::Impl& Model() { return BoardServer::Instance().impl(); }
Board& Registers() { return Board::Instance(); }

// T is deduced from both arguments, so the value must have exactly the pointee's type; hence the
// LONG{0} in get_Index.
template <class T>
HRESULT Out(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// The size is subtracted from the limit instead of added to the position, so that huge client
// values cannot overflow: w and h are known to be non-negative by then. Empty rectangles pass, so
// callers that need an area test for it themselves. The height follows the current standard: y =
// 400 with h = 100 fits 576 lines (400 <= 476) but not 480 (400 > 380).
bool RectOnOutput(LONG x, LONG y, LONG w, LONG h) {
  const LONG height = Model().Height();
  return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x <= kMaxWidth - w && y <= height - h;
}

// Gives zero-filled, page-aligned memory that must go back through munmap with the same size, as
// ~Fifo does. mmap reports failure as MAP_FAILED, not as null, so it is translated here for the
// callers' null checks.
std::uint8_t* MapMemory(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

// Works by division, so the step need not be a power of two, but it must not be zero: 1001 bytes
// in samples of 4 become 1004, 5000 bytes in pages of 4096 become 8192.
std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A reference-counted object with a QueryInterface table.
template <class Self>
class Object {
 public:
  // Drop deletes through this base, so the destructor must be virtual for the derived one to run
  // and give back file turns or take a FIFO off the board.
  virtual ~Object() = default;

 protected:
  // The table's entries are written for Self, so the object is handed over as Self and not as this
  // base part.
  HRESULT Query(Self* self, const vantor::com::QITableEntry* table, REFIID riid, void** ppv) {
    return vantor::com::QITableQuery(self, table, riid, ppv);
  }
  ULONG Add() { return refs_.Increment(); }
  ULONG Drop() {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }

 private:
  vantor::com::RefCount refs_;
};

// One set of overrides answers for each interface the class inherits, so a client's references
// through different interfaces of one object share a single count.
#define VANTOR_UNKNOWN(Class, table)                                                               \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Query(this, table, riid, ppv); } \
  STDMETHODIMP_(ULONG) AddRef() override { return Add(); }                                          \
  STDMETHODIMP_(ULONG) Release() override { return Drop(); }

// ---- resource owners ------------------------------------------------------------

// The server face's resource owners by identity, with the resources each one
// was refused and is still waiting for. An owner's call-back is kept
// referenced while it holds or waits for anything.
class Owners {
 public:
  static Owners& Instance() {
    // Allocated and not deleted, so that clients which unlock from their own static destructors
    // still find the table.
    static auto* owners = new Owners;
    return *owners;
  }

  // Works in two phases: under the mutex it claims what is free and collects the holders of the
  // rest, then it calls those holders without the mutex. If A holds bit 0 and B asks for it, B's
  // entry waits for bit 0, A gets ResourcesRequested(1) and B gets S_FALSE. That is a success
  // code, so a caller must compare with S_OK to know that nothing was refused.
  HRESULT Lock(LONG mask, LONG* locked, IVntResourceCallBack* callBack) {
    if (!callBack) return E_POINTER;
    // Call-backs may lock or unlock in turn, and std::mutex is not recursive, so they are called
    // after the mutex is released. Each one collected carries its own reference, because its entry
    // may be removed before the call.
    std::vector<std::pair<IVntResourceCallBack*, DWORD>> notify;
    DWORD held = 0, busy = 0;
    {
      std::lock_guard lk(mu_);
      Entry& e = Find(callBack);
      held = Registers().ClaimResources(e.id, static_cast<DWORD>(mask), &busy);
      // Bits add up over several refused calls. A bit goes away when the owner is told that it
      // came free or unlocks it itself.
      e.waiting |= busy;
      // The holders of what was refused are asked to give it up.
      for (auto& [key, other] : entries_) {
        if (&other == &e) continue;
        DWORD theirs = 0;
        // Picks out of the refused bits those this owner holds: with busy = 6 and the owner
        // holding resource 1 alone, theirs becomes 2.
        for (int r = 0; r < 32; ++r)
          if (((busy >> r) & 1u) && Registers().ResourceOwner(r) == other.id) theirs |= 1u << r;
        if (theirs) {
          other.callBack->AddRef();
          notify.emplace_back(other.callBack, theirs);
        }
      }
      // May remove the caller's own entry too, if it got nothing and waits for nothing, so e must
      // not be used after this.
      Tidy();
    }
    for (auto& [cb, bits] : notify) {
      cb->ResourcesRequested(static_cast<LONG>(bits));
      cb->Release();
    }
    if (locked) *locked = static_cast<LONG>(held);
    return busy ? S_FALSE : S_OK;
  }

  // Frees the caller's bits and tells the owners waiting for them. Nothing is handed over: several
  // waiters can hear of the same bit, and the first to call Lock again gets it.
  HRESULT Unlock(LONG mask, IVntResourceCallBack* callBack) {
    if (!callBack) return E_POINTER;
    std::vector<std::pair<IVntResourceCallBack*, DWORD>> notify;
    {
      std::lock_guard lk(mu_);
      Entry& e = Find(callBack);
      const DWORD freed = Registers().ReleaseResources(e.id, static_cast<DWORD>(mask));
      // Clears the whole mask and not just what was freed, so unlocking also withdraws a request
      // that was refused earlier.
      e.waiting &= ~static_cast<DWORD>(mask);
      // Owners that were refused what is now free hear of it.
      for (auto& [key, other] : entries_) {
        const DWORD now = other.waiting & freed;
        if (!now || &other == &e) continue;
        // An owner hears once of each refusal. If it then neither holds nor waits for anything,
        // Tidy drops its entry; the reference taken next keeps the call-back alive until it has
        // been called, and a later Lock enters it anew under another id.
        other.waiting &= ~now;
        other.callBack->AddRef();
        notify.emplace_back(other.callBack, now);
      }
      Tidy();
    }
    for (auto& [cb, bits] : notify) {
      cb->ResourcesFreed(static_cast<LONG>(bits));
      cb->Release();
    }
    return S_OK;
  }

 private:
  // The id is what the board's registers know the owner by, and waiting is a mask of refused
  // resources. The entry owns one reference on callBack, taken in Find and given back in Tidy.
  struct Entry {
    int id = 0;
    IVntResourceCallBack* callBack = nullptr;
    DWORD waiting = 0;
  };

  // COM guarantees a stable pointer per object for IUnknown alone, so that pointer is the key,
  // whichever interface pointer the client passes. It is released at once, since it serves for
  // comparison; the entry's reference on the call-back keeps the object alive and its address from
  // being reused.
  static IUnknown* Identity(IVntResourceCallBack* cb) {
    IUnknown* id = nullptr;
    if (FAILED(cb->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) || !id) return cb;
    id->Release();
    return id;
  }

  // Needs mu_ held. The reference returned survives later insertions and the removal of other
  // entries, as std::map does not move its elements.
  Entry& Find(IVntResourceCallBack* cb) {
    IUnknown* key = Identity(cb);
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    cb->AddRef();
    return entries_[key] = Entry{Registers().NewResourceOwner(), cb, 0};
  }

  // Owners that hold and wait for nothing are let go.
  void Tidy() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      bool holds = false;
      // Holding is asked of the registers each time and not remembered in the entry, so the two
      // cannot disagree.
      for (int r = 0; r < 32 && !holds; ++r) holds = Registers().ResourceOwner(r) == it->second.id;
      if (!holds && !it->second.waiting) {
        it->second.callBack->Release();
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mu_;
  std::map<IUnknown*, Entry> entries_;
};

// ---- VntResourceOwner --------------------------------------------------------

class ResourceOwner final : public IVntResourceCallBack, Object<ResourceOwner> {
 public:
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntResourceCallBack, vantor::com::InterfaceOf<ResourceOwner, IVntResourceCallBack>}, {nullptr, nullptr}};
  VANTOR_UNKNOWN(ResourceOwner, kTable)
  STDMETHODIMP ResourcesRequested(LONG) override { return S_OK; }
  // Both notices are accepted without effect: an object of this class gives up nothing when asked
  // and does not try again when something comes free. It serves as an identity to lock with.
  STDMETHODIMP ResourcesFreed(LONG) override { return S_OK; }
};

// ---- VntFileReader --------------------------------------------------------------

// Disk turns of weight 1 to 10 share a capacity of 10: one playing reader
// (weight 10) at a time, or two filling ones (weight 4).
class FileReader final : public IVntFileReader, Object<FileReader> {
 public:
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntFileReader, vantor::com::InterfaceOf<FileReader, IVntFileReader>}, {nullptr, nullptr}};
  VANTOR_UNKNOWN(FileReader, kTable)
  ~FileReader() override {
    // Returns what the reader still holds, so a client that goes away in the middle of a turn does
    // not keep the others from reading.
    std::lock_guard lk(Lock());
    InUse() -= held_;
  }

  // Answers at once and does not queue. With 10 in use, a request for 4 gets granted = 0 and still
  // S_OK, so the caller has to look at granted and ask again later. Turns add up: a reader that
  // takes 4 twice holds 8.
  STDMETHODIMP ReadTurn(LONG weight, LONG take, LONG* granted) override {
    if (weight < 1 || weight > kCapacity || (take != 0 && take != 1)) return E_INVALIDARG;
    std::lock_guard lk(Lock());
    LONG answer = 1;
    if (take) {
      answer = InUse() + weight <= kCapacity;
      if (answer) InUse() += weight, held_ += weight;
    } else {
      // Limited to what this reader took, so that it cannot free another's share: returning 10
      // while holding 4 lowers the total by 4.
      const LONG back = std::min(weight, held_);
      InUse() -= back, held_ -= back;
    }
    if (granted) *granted = answer;
    return S_OK;
  }

 private:
  static constexpr LONG kCapacity = 10;
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  // Shared by the readers of the process and guarded by Lock(). It equals the sum of their held_
  // values, which is why both are changed together.
  static LONG& InUse() {
    static LONG n = 0;
    return n;
  }
  LONG held_ = 0;
};

// ---- FIFO -------------------------------------------------------------------------

class FifoObject final : public IVntFifo,
                         public IVntFifoAudio,
                         public IVntFifoTimer,
                         public IVntFifoRegion,
                         Object<FifoObject> {
 public:
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntFifo, vantor::com::InterfaceOf<FifoObject, IVntFifo>},
      {&IID_IVntFifoAudio, vantor::com::InterfaceOf<FifoObject, IVntFifoAudio>},
      {&IID_IVntFifoTimer, vantor::com::InterfaceOf<FifoObject, IVntFifoTimer>},
      {&IID_IVntFifoRegion, vantor::com::InterfaceOf<FifoObject, IVntFifoRegion>},
      {&IID_BoardFifoSelf, vantor::com::InterfaceOf<FifoObject, IVntFifo>},
      {nullptr, nullptr}};
  VANTOR_UNKNOWN(FifoObject, kTable)

  explicit FifoObject(std::shared_ptr<Fifo> f) : f_(std::move(f)) {}
  // Takes the FIFO off the board together with its pending timed changes, under the lock, so the
  // clock thread is not using it at that moment. The object's own reference goes after the lock is
  // released, and the ring is unmapped with the last one.
  ~FifoObject() override {
    auto& m = Model();
    std::lock_guard lk(m.mu);
    std::erase(m.fifos, f_);
    std::erase_if(m.timed, [&](const server::TimedChange& t) { return t.fifo == f_; });
  }
  const std::shared_ptr<Fifo>& fifo() const { return f_; }

  // IVntFifo
  STDMETHODIMP GetState(LONG* state) override {
    // The state can change without a client call: the clock holds a FIFO that has run dry and
    // carries out timed changes. Stop and pause read back alike, since both leave it paused.
    std::lock_guard lk(Model().mu);
    return Out(state, f_->state);
  }
  STDMETHODIMP SetState(LONG state) override {
    // 0 stops and empties the FIFO, 1 pauses it, 2 runs it and 3 holds it. SetStateLocked ignores
    // other values silently, so they are refused here.
    if (state < 0 || state > 3) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    Model().SetStateLocked(*f_, state);
    return S_OK;
  }
  STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
  // A pause takes effect at once on this board.
  STDMETHODIMP WaitPaused() override { return S_OK; }
  STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
  STDMETHODIMP SetSpeed(LONG numerator, LONG denominator) override {
    // 0/0 switches the ratio off, as TakeFrameLocked applies it just when both numbers are above
    // zero. At 1/2 the credit reaches 0.5 on one board frame and 1.0 on the next, so a new frame
    // is taken on every second one.
    const bool normal = numerator == 0 && denominator == 0;
    // The factor is computed in 64 bits because 16 times a large denominator would overflow a
    // LONG.
    if (!normal && (numerator < 0 || denominator <= 0 || numerator > 16 * static_cast<std::int64_t>(denominator)))
      return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    f_->speedNum = numerator, f_->speedDen = denominator, f_->speedCredit = 0;
    return S_OK;
  }
  STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
  STDMETHODIMP SetMode(LONG mode, LONG startFrame) override {
    if (mode != 0 && mode != VntFifoModeRealTime) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    f_->realTime = mode == VntFifoModeRealTime;
    // The running frame number starts again with the mode, but queued blocks stay. In real-time
    // mode the clock compares their frame numbers with current, so queued frames up to startFrame
    // are taken on the next step.
    f_->startFrame = f_->current = startFrame;
    return S_OK;
  }
  // Queues one block, copying its bytes to the write position unless the client wrote them there
  // through Allocate's pointer. The block just becomes queued here; the clock draws it when its
  // frame is taken, and the end-of-frame block is what makes a frame complete.
  STDMETHODIMP AddData(LONG frame, LONG field, LONG kind, LONG size, BYTE* data) override {
    if (field != 0 && field != 1) return E_INVALIDARG;
    switch (kind) {
      case VntKindField: case VntKindJpegField: case VntKindKeyField: case VntKindFiller:
      case VntKindCompactKey: case VntKindFieldBankA: case VntKindRleAlpha: case VntKindPackedBankA:
      case VntKindPacked: case VntKindSlidePage: case VntKindTitleLines:
        if (size < 0) return E_INVALIDARG;
        break;
      case VntKindEndOfFrame:
        if (size != 0) return E_INVALIDARG;
        break;
      case VntKindEmptyFrame:
        if (size != 4) return E_INVALIDARG;
        break;
      case VntKindAlphaLut:
        // ApplyBlockLocked copies 256 bytes for this kind without looking at the block's size, so
        // the length has to be settled here.
        if (size != 256) return E_INVALIDARG;
        break;
      default:
        return E_INVALIDARG;
    }
    auto& m = Model();
    std::lock_guard lk(m.mu);
    Fifo& f = *f_;
    const auto bytes = static_cast<std::size_t>(size);
    // Empty blocks skip the test: a full ring has no contiguous room, yet the end-of-frame mark
    // must still get in or the clock would not see the frame as complete.
    if (bytes > 0 && bytes > f.Contiguous()) return E_INVALIDARG;  // blocks never run past the wrap point
    // Null data queues the block over whatever the ring holds there. memmove is used since a
    // client may pass another part of the same ring, overlapping the target.
    if (data && bytes && data != f.ring + f.writePos) std::memmove(f.ring + f.writePos, data, bytes);
    f.blocks.push_back({frame, field, kind, f.writePos, bytes});
    f.writePos = (f.writePos + bytes) % f.size;
    f.used += bytes;
    // Counts the complete frames in the queue, so the clock need not search the blocks.
    // TakeOneFrameLocked lowers it as it takes the mark.
    if (kind == VntKindEndOfFrame) ++f.endMarks;
    // The unthrottled clock and WaitReady sleep on this until a frame is complete.
    m.cv.notify_all();
    return S_OK;
  }
  // Reserves nothing: it reports the room and the write position, and two calls in a row give the
  // same pointer until AddData moves it. When the piece is too small the result is still S_OK,
  // with *write left null.
  STDMETHODIMP Allocate(LONG size, LONG reserved, LONG* contiguous, LONG* total, BYTE** write,
                        LONG* used) override {
    if (write) *write = nullptr;
    std::lock_guard lk(Model().mu);
    Fifo& f = *f_;
    if (size < 0 || static_cast<std::size_t>(size) > f.size || reserved != 0) return E_INVALIDARG;
    // An empty FIFO starts again at its beginning: the whole ring is one piece.
    if (f.used == 0) f.writePos = f.readPos = 0;
    // Free room may lie in two pieces. In a ring of 8192 with readPos 4096 and writePos 6144,
    // total is 6144 but contiguous is 2048, so a request for 3000 gets no pointer. A filler block
    // of 2048 moves writePos to 0, and then 4096 bytes are in one piece.
    const std::size_t free = f.Contiguous();
    if (contiguous) *contiguous = static_cast<LONG>(free);
    if (total) *total = static_cast<LONG>(f.size - f.used);
    if (used) *used = static_cast<LONG>(f.used);
    if (write && free > 0 && free >= static_cast<std::size_t>(size)) *write = f.ring + f.writePos;
    return S_OK;
  }
  STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
  STDMETHODIMP SetWindow(LONG x, LONG y, LONG dx, LONG dy) override {
    if (!RectOnOutput(x, y, dx, dy)) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    // Read when a block is taken, not when it is queued, so it also applies to blocks already
    // waiting. With a zero width or height, plain and key fields are placed as the whole output's.
    f_->window = {x, y, dx, dy};
    return S_OK;
  }

  // IVntFifoAudio
  STDMETHODIMP SetBufferSize(LONG bytes) override {
    if (bytes <= 0 || static_cast<std::size_t>(bytes) > kAudioCap) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    const std::size_t sample = SampleBytes();
    // Replaces the whole audio part: queued samples, sample position, volume and ramp go back to
    // their initial values, so the volume must be set after this.
    f_->audio.emplace();
    // A whole number of samples, counting the channels together, keeps the head aligned when it
    // wraps: 1001 bytes in 16-bit stereo become 1004.
    f_->audio->ring.assign(RoundUp(static_cast<std::size_t>(bytes), sample), 0);
    return S_OK;
  }
  STDMETHODIMP GetRoom(LONG size, LONG, LONG* room) override {
    if (size < 0) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    if (!f_->audio) return E_UNEXPECTED;
    // The answer is 1 or 0, not a byte count. used does not exceed the ring's size, so the
    // difference cannot wrap.
    return Out(room, static_cast<LONG>(f_->audio->ring.size() - f_->audio->used >= static_cast<std::size_t>(size)));
  }
  STDMETHODIMP SetStartTime(double seconds) override {
    // Written as a negation so that NaN is refused too. The upper limit keeps the sample number
    // far inside 64 bits.
    if (!(seconds >= 0) || seconds > 1e7) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    if (!f_->audio) return E_UNEXPECTED;
    server::AudioPart& a = *f_->audio;
    // Seconds count from FIFO frame 0, the base MixAudioLocked uses. At 48000 Hz and 25 frames a
    // second, 0.4 s is sample 19200, which is heard with FIFO frame 10.
    const auto start = static_cast<std::int64_t>(std::llround(seconds * m.audioRate));
    const std::size_t sample = SampleBytes();
    if (a.used == 0) {
      a.headSample = start;
      return S_OK;
    }
    // With samples still queued the next ones follow after a silence up to
    // the new start; a start inside what is queued is taken as "next".
    const std::int64_t next = a.headSample + static_cast<std::int64_t>(a.used / sample);
    if (start > next) {
      // With samples 0 to 47999 queued at 48000 Hz, a start of 1.5 s (72000) needs 24000 samples
      // of silence, 96000 bytes in 16-bit stereo. If that does not fit, the call fails and the
      // queue stays as it was.
      const std::size_t gap = static_cast<std::size_t>(start - next) * sample;
      if (gap > a.ring.size() - a.used) return E_INVALIDARG;
      // 8-bit samples are unsigned with their middle at 128, which the mixer subtracts; zeros
      // would be full negative swing.
      const std::vector<std::uint8_t> silence(gap, m.audioBits == 8 ? 128 : 0);
      Append(silence.data(), gap);
    }
    return S_OK;
  }
  STDMETHODIMP Write(LONG size, BYTE* samples) override {
    if (!samples) return E_POINTER;
    std::lock_guard lk(Model().mu);
    if (!f_->audio) return E_UNEXPECTED;
    // All or nothing: a part that does not fit is not taken, so the client asks GetRoom first. A
    // broken sample is refused because it would shift the channels of what follows.
    if (size < 0 || static_cast<std::size_t>(size) % SampleBytes() ||
        static_cast<std::size_t>(size) > f_->audio->ring.size() - f_->audio->used)
      return E_INVALIDARG;
    Append(samples, static_cast<std::size_t>(size));
    return S_OK;
  }
  STDMETHODIMP GetFormat(LONG* rate, LONG* channels, LONG* bits) override {
    if (!rate || !channels || !bits) return E_POINTER;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    *rate = m.audioRate, *channels = m.audioChannels, *bits = m.audioBits;
    return S_OK;
  }
  STDMETHODIMP SetVolume(double volume) override {
    if (!(volume >= 0) || volume > 16) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    if (!f_->audio) return E_UNEXPECTED;
    // The target moves along and the countdown is cleared, otherwise a ramp still running would go
    // on changing the volume.
    f_->audio->volume = f_->audio->rampTarget = volume;
    f_->audio->rampLeft = 0;
    return S_OK;
  }
  STDMETHODIMP GetVolume(double* volume) override {
    std::lock_guard lk(Model().mu);
    if (!f_->audio) return E_UNEXPECTED;
    return Out(volume, f_->audio->volume);
  }
  STDMETHODIMP Ramp(double volume, double seconds) override {
    if (!(volume >= 0) || volume > 16 || !(seconds >= 0) || seconds > 3600) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    if (!f_->audio) return E_UNEXPECTED;
    server::AudioPart& a = *f_->audio;
    a.rampTarget = volume;
    // Counted in samples played: MixAudioLocked adds the step after each one, so a ramp stands
    // still while the FIFO is not running or has no samples. From 1 to 0 in 0.5 s at 48000 Hz is
    // 24000 steps of -1/24000, and the last one sets the exact target.
    a.rampLeft = static_cast<std::int64_t>(std::llround(seconds * m.audioRate));
    // A time under half a sample rounds to zero; setting the volume directly avoids a division by
    // zero below.
    if (a.rampLeft == 0)
      a.volume = volume;
    else
      a.rampStep = (volume - a.volume) / static_cast<double>(a.rampLeft);
    return S_OK;
  }

  // IVntFifoTimer
  STDMETHODIMP GetStartFrame(LONG* frame) override {
    std::lock_guard lk(Model().mu);
    return Out(frame, f_->startFrame);
  }
  STDMETHODIMP GetCurrentFrame(LONG* frame) override {
    std::lock_guard lk(Model().mu);
    // Once a frame has been taken this is one past the frame shown; before that it is the start
    // frame.
    return Out(frame, f_->current);
  }
  STDMETHODIMP SetStateAtTime(LONG state, double boardTime) override {
    if (state < 0 || state > 3 || !std::isfinite(boardTime)) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    // Zero means now, a positive time is absolute board time and a negative one counts from the
    // present. With board frame 100 at 25 frames a second, -2.0 gives frame 150 and 5.01 gives
    // 126, rounded up from 125.25. A time already past takes effect on the next step.
    if (boardTime == 0)
      m.SetStateLocked(*f_, state);
    else
      m.timed.push_back({m.FrameAt(boardTime), f_, state});
    // With nothing running, the unthrottled clock sleeps until a timed change is queued, so it has
    // to be woken here.
    m.cv.notify_all();
    return S_OK;
  }

  // IVntFifoRegion
  STDMETHODIMP AllocMemory(LONG wanted, LONG least, LONG* granted) override {
    if (wanted <= 0 || least < 0 || least > wanted) return E_INVALIDARG;
    const std::size_t bytes = std::min(static_cast<std::size_t>(wanted), kRegionCap);
    if (bytes < static_cast<std::size_t>(least)) return E_OUTOFMEMORY;
    // Mapped before the old region is touched, so a failure leaves the client with the memory it
    // had.
    std::uint8_t* memory = MapMemory(bytes);
    if (!memory) return E_OUTOFMEMORY;
    std::lock_guard lk(Model().mu);
    // Done under the lock because the clock may be drawing from the old region. A pointer from an
    // earlier GetMemory is invalid from here on.
    if (f_->region) munmap(f_->region, f_->regionSize);
    f_->region = memory;
    f_->regionSize = bytes;
    f_->regionShow = {};
    if (granted) *granted = static_cast<LONG>(bytes);
    return S_OK;
  }
  STDMETHODIMP GetMemory(BYTE** memory, LONG* size) override {
    std::lock_guard lk(Model().mu);
    if (memory) *memory = f_->region;
    if (size) *size = static_cast<LONG>(f_->regionSize);
    return f_->region ? S_OK : E_UNEXPECTED;
  }
  STDMETHODIMP ShowWindow(LONG x0, LONG y0, LONG x1, LONG y1, IVntResourceCallBack*) override {
    // The client passes corners, with x1 and y1 just outside: 100, 50, 300, 150 is stored as a
    // rectangle of 200 by 100 at 100, 50. RectOnOutput lets empty rectangles through, hence the
    // extra tests.
    if (!RectOnOutput(x0, y0, x1 - x0, y1 - y0) || x1 <= x0 || y1 <= y0) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    f_->regionRect = {x0, y0, x1 - x0, y1 - y0};
    f_->regionShown = true;
    return S_OK;
  }
  STDMETHODIMP HideWindow(IVntResourceCallBack*) override {
    std::lock_guard lk(Model().mu);
    f_->regionShown = false;
    return S_OK;
  }

 private:
  // The caller must hold the board's lock, as the format can change at run time. 16-bit stereo
  // gives 2 * (16 / 8) = 4 bytes.
  std::size_t SampleBytes() const {
    auto& m = Model();
    return static_cast<std::size_t>(m.audioChannels * (m.audioBits / 8));
  }
  // Needs the lock and a prior check that the bytes fit; beyond that it would overwrite the oldest
  // queued samples. Only the tail grows, so headSample stays valid, and the modulo on each byte
  // carries the copy over the ring's end.
  void Append(const std::uint8_t* data, std::size_t bytes) {
    server::AudioPart& a = *f_->audio;
    for (std::size_t i = 0; i < bytes; ++i) a.ring[(a.head + a.used + i) % a.ring.size()] = data[i];
    a.used += bytes;
  }

  std::shared_ptr<Fifo> f_;
};

// ---- board ----------------------------------------------------------------------------

template <class Enum>
HRESULT GetRegister(Board::Registers group, Enum id, LONG* value) {
  if (!value) return E_POINTER;
  // A refusal by the register model comes back as E_INVALIDARG in all three helpers; which ids and
  // values it accepts is decided there.
  return Registers().ReadRegister(group, id, *value) ? S_OK : E_INVALIDARG;
}
template <class Enum>
HRESULT SetRegister(Board::Registers group, Enum id, LONG value) {
  return Registers().WriteRegister(group, id, value) ? S_OK : E_INVALIDARG;
}
template <class Enum>
HRESULT RegisterRange(Board::Registers group, Enum id, LONG* minimum, LONG* maximum, LONG* def) {
  if (!minimum || !maximum || !def) return E_POINTER;
  return Registers().RegisterRange(group, id, *minimum, *maximum, *def) ? S_OK : E_INVALIDARG;
}

// Holds no state of its own: values live in the register model and in the server's Impl, so
// several of these objects, one from each GetBoard call, act on the same board.
class BoardObject final : public vantor::com::DispatchWithoutTypeInfo<IVntBoard>,
                          public vantor::com::DispatchWithoutTypeInfo<IVntBoardInput>,
                          public vantor::com::DispatchWithoutTypeInfo<IVntBoardOutput>,
                          public vantor::com::DispatchWithoutTypeInfo<IVntBoardMixer>,
                          public vantor::com::DispatchWithoutTypeInfo<IVntBoardInterconnect>,
                          public vantor::com::DispatchWithoutTypeInfo<IVntBoardAudio>,
                          public IVntPlay,
                          public IVntBoardClock,
                          public IVntBoardBank,
                          public IVntBoardWindow,
                          Object<BoardObject> {
  template <class I>
  using D = vantor::com::DispatchWithoutTypeInfo<I>;

 public:
  // IDispatch is inherited through six of the bases, so its entry has to name one path; it is
  // answered by the IVntBoard side.
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntBoard, vantor::com::InterfaceOf<BoardObject, D<IVntBoard>>},
      {&IID_IDispatch, vantor::com::InterfaceOf<BoardObject, D<IVntBoard>>},
      {&IID_IVntBoardInput, vantor::com::InterfaceOf<BoardObject, D<IVntBoardInput>>},
      {&IID_IVntBoardOutput, vantor::com::InterfaceOf<BoardObject, D<IVntBoardOutput>>},
      {&IID_IVntBoardMixer, vantor::com::InterfaceOf<BoardObject, D<IVntBoardMixer>>},
      {&IID_IVntBoardInterconnect, vantor::com::InterfaceOf<BoardObject, D<IVntBoardInterconnect>>},
      {&IID_IVntBoardAudio, vantor::com::InterfaceOf<BoardObject, D<IVntBoardAudio>>},
      {&IID_IVntPlay, vantor::com::InterfaceOf<BoardObject, IVntPlay>},
      {&IID_IVntBoardClock, vantor::com::InterfaceOf<BoardObject, IVntBoardClock>},
      {&IID_IVntBoardBank, vantor::com::InterfaceOf<BoardObject, IVntBoardBank>},
      {&IID_IVntBoardWindow, vantor::com::InterfaceOf<BoardObject, IVntBoardWindow>},
      {nullptr, nullptr}};
  VANTOR_UNKNOWN(BoardObject, kTable)

  // IVntBoard
  STDMETHODIMP get_Index(LONG* index) override { return Out(index, LONG{0}); }
  STDMETHODIMP LockResources(LONG mask, LONG* locked, IVntResourceCallBack* callBack) override {
    return Owners::Instance().Lock(mask, locked, callBack);
  }
  STDMETHODIMP UnlockResources(LONG mask, IVntResourceCallBack* callBack) override {
    return Owners::Instance().Unlock(mask, callBack);
  }

  // Values.
  STDMETHODIMP GetValue(VntInputValuesType id, LONG* v) override { return GetRegister(Board::Registers::Input, id, v); }
  // The enum type of id selects both the overload and the register group, so the same number in
  // another enum reaches another register.
  STDMETHODIMP SetValue(VntInputValuesType id, LONG v) override { return SetRegister(Board::Registers::Input, id, v); }
  STDMETHODIMP GetValueRange(VntInputValuesType id, LONG* lo, LONG* hi, LONG* def) override {
    return RegisterRange(Board::Registers::Input, id, lo, hi, def);
  }
  STDMETHODIMP GetValue(VntOutputValuesType id, LONG* v) override { return GetRegister(Board::Registers::Output, id, v); }
  STDMETHODIMP SetValue(VntOutputValuesType id, LONG v) override { return SetRegister(Board::Registers::Output, id, v); }
  STDMETHODIMP GetValueRange(VntOutputValuesType id, LONG* lo, LONG* hi, LONG* def) override {
    return RegisterRange(Board::Registers::Output, id, lo, hi, def);
  }
  STDMETHODIMP GetValue(VntMixerValuesType id, LONG* v) override { return GetRegister(Board::Registers::Mixer, id, v); }
  STDMETHODIMP SetValue(VntMixerValuesType id, LONG v) override { return SetRegister(Board::Registers::Mixer, id, v); }
  STDMETHODIMP GetValueRange(VntMixerValuesType id, LONG* lo, LONG* hi, LONG* def) override {
    return RegisterRange(Board::Registers::Mixer, id, lo, hi, def);
  }
  STDMETHODIMP GetValue(VntInterconnectValuesType id, LONG* v) override {
    if (!v) return E_POINTER;
    // These values live in Impl's interconnect array instead of the registers, so the id is an
    // index and must be checked before use.
    if (id < 0 || id > vdc_ic_video_output) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    *v = Model().interconnect[static_cast<std::size_t>(id)];
    return S_OK;
  }
  STDMETHODIMP SetValue(VntInterconnectValuesType id, LONG v) override {
    if (id < 0 || id > vdc_ic_video_output || v < 0 || v > 1) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    // Heard from the next step on: with the audio output at 0, StepLocked replaces the mix with
    // silence, while the FIFOs' samples are still used up.
    Model().interconnect[static_cast<std::size_t>(id)] = v;
    return S_OK;
  }
  STDMETHODIMP GetValueRange(VntInterconnectValuesType id, LONG* lo, LONG* hi, LONG* def) override {
    if (!lo || !hi || !def) return E_POINTER;
    // The defaults reported below must agree with what PowerOnLocked puts into the array.
    if (id < 0 || id > vdc_ic_video_output) return E_INVALIDARG;
    *lo = 0, *hi = 1, *def = id == vdc_ic_audio_output ? 1 : 0;
    return S_OK;
  }

  // IVntBoardInput's own.
  STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
  STDMETHODIMP SetScale(LONG x, LONG y, LONG width, LONG height) override {
    if (!RectOnOutput(x, y, width, height)) return E_INVALIDARG;
    const LONG scale[4] = {x, y, width, height};
    Registers().SetInputScale(scale);
    return S_OK;
  }
  STDMETHODIMP GetScale(LONG* x, LONG* y, LONG* width, LONG* height) override {
    if (!x || !y || !width || !height) return E_POINTER;
    LONG scale[4];
    Registers().GetInputScale(scale);
    *x = scale[0], *y = scale[1], *width = scale[2], *height = scale[3];
    return S_OK;
  }
  STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
  STDMETHODIMP GetNames(BSTR* names) override {
    if (!names) return E_POINTER;
    *names = vantor::com::BstrFromUtf8("S-Video\nComposite\nTuner");
    return *names ? S_OK : E_OUTOFMEMORY;
  }

  // IVntBoardAudio
  STDMETHODIMP SetFormat(LONG rate, LONG channels, LONG bits) override {
    if (rate < 8000 || rate > 96000 || channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    // The format belongs to the whole board. Bytes already queued are not converted, and
    // SetBufferSize rounds its ring to the format in force, so set the format before making the
    // audio buffers. The recorder is told of it on the next step.
    m.audioRate = rate, m.audioChannels = channels, m.audioBits = bits;
    return S_OK;
  }
  STDMETHODIMP GetFormat(LONG* rate, LONG* channels, LONG* bits) override {
    if (!rate || !channels || !bits) return E_POINTER;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    *rate = m.audioRate, *channels = m.audioChannels, *bits = m.audioBits;
    return S_OK;
  }

  // IVntPlay
  STDMETHODIMP CreateFifo(LONG size, LONG minimum, LONG* actualSize, IVntFifo** fifo) override {
    if (!fifo) return E_POINTER;
    *fifo = nullptr;
    if (size <= 0 || minimum < 0 || minimum > size) return E_INVALIDARG;
    // Whole pages, so the size given can exceed the size asked for: 100000 becomes 102400. The
    // client must go by actualSize.
    const std::size_t bytes = RoundUp(std::min(static_cast<std::size_t>(size), kFifoCap), 4096);
    if (bytes < static_cast<std::size_t>(minimum)) return E_OUTOFMEMORY;
    auto f = std::make_shared<Fifo>();
    f->ring = MapMemory(bytes);
    if (!f->ring) return E_OUTOFMEMORY;
    f->size = bytes;
    // If this fails, the shared pointer's end unmaps the ring. The board's list is touched only
    // after the steps with a checked failure are past.
    auto* object = new (std::nothrow) FifoObject(f);
    if (!object) return E_OUTOFMEMORY;
    {
      auto& m = Model();
      std::lock_guard lk(m.mu);
      f->id = ++m.fifoIds;
      m.fifos.push_back(f);
      // The clock thread starts here at the latest, so a later SetState finds it running.
      m.EnsureClockLocked();
    }
    object->AddRef();
    *fifo = object;
    if (actualSize) *actualSize = static_cast<LONG>(bytes);
    return S_OK;
  }

  // IVntBoardClock
  STDMETHODIMP ChangeStates(IUnknown** stops, LONG stopCount, IUnknown** holds, LONG holdCount, IUnknown** pauses,
                            LONG pauseCount, IUnknown** runs, LONG runCount, double boardTime) override {
    // Maps the lists to SetState's codes. Changes are applied in this order, so a FIFO named under
    // both stops and runs is first emptied and then set running.
    const struct {
      IUnknown** list;
      LONG count;
      LONG state;
    } groups[] = {{stops, stopCount, 0}, {holds, holdCount, 3}, {pauses, pauseCount, 1}, {runs, runCount, 2}};
    if (!std::isfinite(boardTime)) return E_INVALIDARG;
    // Everything is checked and collected before anything changes, so a bad entry leaves the FIFOs
    // as they were. The changes are then made under one lock, which keeps the clock from stepping
    // between them: FIFOs started together start on the same frame.
    std::vector<std::pair<std::shared_ptr<Fifo>, LONG>> changes;
    for (const auto& g : groups) {
      if (g.count < 0) return E_INVALIDARG;
      if (g.count > 0 && !g.list) return E_POINTER;
      for (LONG i = 0; i < g.count; ++i) {
        if (!g.list[i]) continue;
        IVntFifo* self = nullptr;
        // Our own FIFO objects answer this IID with their IVntFifo part, which makes the
        // static_cast below valid; another object fails here.
        if (FAILED(g.list[i]->QueryInterface(IID_BoardFifoSelf, reinterpret_cast<void**>(&self))) || !self)
          return E_INVALIDARG;
        // Copying the shared pointer keeps the FIFO alive after the Release on the next line.
        changes.emplace_back(static_cast<FifoObject*>(self)->fifo(), g.state);
        self->Release();
      }
    }
    auto& m = Model();
    std::lock_guard lk(m.mu);
    const std::int64_t at = m.FrameAt(boardTime);
    for (auto& [f, state] : changes) {
      if (boardTime == 0)
        m.SetStateLocked(*f, state);
      else
        m.timed.push_back({at, f, state});
    }
    m.cv.notify_all();
    return S_OK;
  }
  STDMETHODIMP GetBoardTime(double* seconds) override {
    if (!seconds) return E_POINTER;
    auto& m = Model();
    // A time read here leads back to the same frame: FrameAt rounds up but first takes off a
    // millionth of a frame, so a rounding error in frame / rate does not push it one further.
    std::lock_guard lk(m.mu);
    *seconds = static_cast<double>(m.boardFrame) / m.Rate();
    return S_OK;
  }

  // IVntBoardBank
  STDMETHODIMP WriteFields(BYTE* field1, BYTE* field2, LONG bytes, LONG notBankA) override {
    if (!field1 || !field2) return E_POINTER;
    if (bytes <= 0 || bytes > kMaxWidth * kMaxHeight || (notBankA != 0 && notBankA != 1)) return E_INVALIDARG;
    auto& m = Model();
    // Both fields go in under one lock, so the clock cannot take a picture with one new field and
    // one old.
    std::lock_guard lk(m.mu);
    auto& bank = m.banks[static_cast<std::size_t>(notBankA)];
    m.WritePlainField(bank, 0, field1, static_cast<std::size_t>(bytes), std::nullopt);
    m.WritePlainField(bank, 1, field2, static_cast<std::size_t>(bytes), std::nullopt);
    return S_OK;
  }
  STDMETHODIMP WriteAlphaFields(BYTE* field1, BYTE* field2, LONG bytes) override {
    if (!field1 || !field2) return E_POINTER;
    // Half the limit of WriteFields, because alpha has one byte per pixel: 720 * 288 = 207360.
    if (bytes <= 0 || bytes > kMaxWidth * kMaxHeight / 2) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    m.WritePlainField(m.alphaBank, 0, field1, static_cast<std::size_t>(bytes), std::nullopt);
    m.WritePlainField(m.alphaBank, 1, field2, static_cast<std::size_t>(bytes), std::nullopt);
    return S_OK;
  }
  STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
  STDMETHODIMP WritePackedFields(BYTE* field1, BYTE* field2, LONG bytes, LONG notBankA) override {
    if (!field1 || !field2) return E_POINTER;
    // A full packed field of the largest output: 51840 units in 153 pages.
    if (bytes <= 0 || bytes > 153 * 4096 || (notBankA != 0 && notBankA != 1)) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    const auto n = static_cast<std::size_t>(bytes);
    // The last argument tells where the data lies. The FIFO path passes the offset in a
    // page-aligned ring, so the buffer's address used here means the same position within a page.
    m.WritePackedField(static_cast<int>(notBankA), 0, field1, n, reinterpret_cast<std::uintptr_t>(field1));
    m.WritePackedField(static_cast<int>(notBankA), 1, field2, n, reinterpret_cast<std::uintptr_t>(field2));
    return S_OK;
  }
  STDMETHODIMP WriteJpegFields(LONG x, LONG y, LONG width, LONG height, BYTE* colour1, LONG size1, BYTE* colour2,
                               LONG size2) override {
    return WriteJpegAlphaFields(x, y, width, height, colour1, size1, colour2, size2, nullptr, 0, nullptr, 0);
  }
  STDMETHODIMP WriteJpegAlphaFields(LONG x, LONG y, LONG width, LONG height, BYTE* colour1, LONG size1,
                                    BYTE* colour2, LONG size2, BYTE* alpha1, LONG alphaSize1, BYTE* alpha2,
                                    LONG alphaSize2) override {
    if (!colour1 || !colour2) return E_POINTER;
    // At least two lines are needed, so that each field has one. A size given without its alpha
    // buffer is refused, but a buffer without a size counts as no alpha.
    if (!RectOnOutput(x, y, width, height) || width <= 0 || height < 2 || size1 <= 0 || size2 <= 0 ||
        alphaSize1 < 0 || alphaSize2 < 0 || (alphaSize1 && !alpha1) || (alphaSize2 && !alpha2))
      return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    const Rect place{x, y, width, height};
    m.WriteJpegField(0, colour1, static_cast<std::size_t>(size1), place);
    m.WriteJpegField(1, colour2, static_cast<std::size_t>(size2), place);
    // Each alpha field is optional by itself; one left out keeps what the alpha bank held.
    if (alphaSize1) m.WriteRleAlphaField(0, alpha1, static_cast<std::size_t>(alphaSize1), true, place);
    if (alphaSize2) m.WriteRleAlphaField(1, alpha2, static_cast<std::size_t>(alphaSize2), true, place);
    return S_OK;
  }
  STDMETHODIMP WriteRleAlphaFields(BYTE* alpha1, LONG size1, BYTE* alpha2, LONG size2) override {
    if (!alpha1 || !alpha2) return E_POINTER;
    if (size1 <= 0 || size2 <= 0) return E_INVALIDARG;
    LONG windows = 0, scale[4];
    Registers().ReadRegister(Board::Registers::Input, vdc_input_enabled_window_mask, windows);
    Registers().GetInputScale(scale);
    auto& m = Model();
    std::lock_guard lk(m.mu);
    // With bit 4 of the window mask set, the alpha covers the input's scale rectangle, otherwise
    // the whole output: mask 5 and scale 100, 50, 320, 240 place it at 100, 50. Sizes are not
    // capped above because the data is run-length coded.
    const Rect place = (windows & 4) ? Rect{scale[0], scale[1], scale[2], scale[3]} : Rect{0, 0, m.Width(), m.Height()};
    m.WriteRleAlphaField(0, alpha1, static_cast<std::size_t>(size1), true, place);
    m.WriteRleAlphaField(1, alpha2, static_cast<std::size_t>(size2), true, place);
    return S_OK;
  }

  // IVntBoardWindow
  STDMETHODIMP GetTitleBank(LONG* bank) override {
    std::lock_guard lk(Model().mu);
    return Out(bank, Model().titleBank);
  }
  STDMETHODIMP SetTitleBank(LONG bank) override {
    if (bank != 1 && bank != 2) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    Model().titleBank = bank;
    return S_OK;
  }
};

// ---- driver -------------------------------------------------------------------------

class Driver final : public vantor::com::DispatchWithoutTypeInfo<IVntDriver>, Object<Driver> {
 public:
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntDriver, vantor::com::InterfaceOf<Driver, IVntDriver>},
      {&IID_IDispatch, vantor::com::InterfaceOf<Driver, IVntDriver>},
      {nullptr, nullptr}};
  VANTOR_UNKNOWN(Driver, kTable)

  STDMETHODIMP get_Version(LONG* version) override { return Out(version, VDC_INTERFACE_VERSION); }
  STDMETHODIMP get_Status(VntStatusType* status) override {
    // Presence is asked first, so a missing board is reported as such and not as one that was not
    // started.
    return Out(status, !Board::Present() ? VDE_NOBOARD : Board::Started() ? VDE_OK : VDE_NOTINITIALIZED);
  }
  STDMETHODIMP get_Description(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = vantor::com::BstrFromUtf8("Vantor board driver (emulated)");
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP get_BoardCount(LONG* count) override { return Out(count, Board::Present() ? 1 : 0); }
  STDMETHODIMP GetBoard(LONG index, IVntBoard** board) override {
    if (!board) return E_POINTER;
    *board = nullptr;
    // Zero is the one valid index, in step with get_BoardCount, which answers 1 or 0.
    if (index != 0 || !Board::Present()) return E_INVALIDARG;
    auto* b = new (std::nothrow) BoardObject;
    if (!b) return E_OUTOFMEMORY;
    return b->QueryInterface(IID_IVntBoard, reinterpret_cast<void**>(board));
  }
};

// ---- module -------------------------------------------------------------------------

template <class T>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Refused because these classes keep their own reference count and have no way to pass IUnknown
  // calls to an outer object.
  if (outer) return CLASS_E_NOAGGREGATION;
  BoardServer::Instance();  // the board (and its recorder) comes up with its first object
  T* object = new (std::nothrow) T;
  if (!object) return E_OUTOFMEMORY;
  // Holds the object during the query. If the interface is not supported, the Release below
  // deletes it; otherwise the client's reference is the one that remains.
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

vantor::com::ComModule gModule;
// Class lookup and registration both read this table, so a class added here is covered by both.
const vantor::com::ClassEntry gClasses[] = {
    {&CLSID_VntDriver, "VntDriver Class", "VntBoardSrv.VntDriver.1", "VntBoardSrv.VntDriver", "Both", &Create<Driver>,
     false, &LIBID_VNTBOARDSRVLib, false},
    {&CLSID_VntFileReader, "VntFileReader Class", "VntBoardSrv.VntFileReader.1", "VntBoardSrv.VntFileReader", "Both",
     &Create<FileReader>, false, &LIBID_VNTBOARDSRVLib, false},
    {&CLSID_VntResourceOwner, "VntResourceOwner Class", "VntBoardSrv.VntResourceOwner.1",
     "VntBoardSrv.VntResourceOwner", "Both", &Create<ResourceOwner>, false, &LIBID_VNTBOARDSRVLib, false},
};

}  // namespace
}  // namespace vantor::emu

// extern "C" keeps the names unmangled and the attribute keeps them visible, so that a loader can
// find the entry points by name even in a library built with hidden symbols.
#define VANTOR_EXPORT extern "C" __attribute__((visibility("default")))

VANTOR_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return vantor::emu::gModule.GetClassObject(vantor::emu::gClasses, clsid, riid, ppv);
}
// The board lives as long as the process: the server is never unloaded.
VANTOR_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
VANTOR_EXPORT HRESULT DllRegisterServer() { return vantor::emu::gModule.RegisterServer(vantor::emu::gClasses); }
VANTOR_EXPORT HRESULT DllUnregisterServer() { return vantor::emu::gModule.UnregisterServer(vantor::emu::gClasses); }
