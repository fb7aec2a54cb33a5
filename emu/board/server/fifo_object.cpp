// The board's playback FIFOs as COM objects: IVntFifo with its audio part,
// timer and title region. Every argument is checked before the FIFO is
// touched; a block never runs past the ring's wrap point.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "emu/board/server/com_support.h"

namespace vantor::emu::server {
namespace {

// ---- FIFO -------------------------------------------------------------------------

class FifoObject final : public IVntFifo,
                         public IVntFifoAudio,
                         public IVntFifoTimer,
                         public IVntFifoRegion,
                         public IVntFifoProducer,
                         Object<FifoObject> {
 public:
  // The interface map that QueryInterface answers from, ended by the null row. IID_BoardFifoSelf
  // shares the IVntFifo pointer with the first row, so FifoOf can ask for it and cast the answer
  // back to this class. Pointing that row at another base would break the cast.
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntFifo, vantor::com::InterfaceOf<FifoObject, IVntFifo>},
      {&IID_IVntFifoAudio, vantor::com::InterfaceOf<FifoObject, IVntFifoAudio>},
      {&IID_IVntFifoTimer, vantor::com::InterfaceOf<FifoObject, IVntFifoTimer>},
      {&IID_IVntFifoRegion, vantor::com::InterfaceOf<FifoObject, IVntFifoRegion>},
      {&IID_IVntFifoProducer, vantor::com::InterfaceOf<FifoObject, IVntFifoProducer>},
      {&IID_BoardFifoSelf, vantor::com::InterfaceOf<FifoObject, IVntFifo>},
      {nullptr, nullptr}};
  VANTOR_UNKNOWN(FifoObject, kTable)

  explicit FifoObject(std::shared_ptr<Fifo> f) : f_(std::move(f)) {}
  // Takes the FIFO out of the model together with its pending timed changes. Those entries hold a
  // shared_ptr to it, so one left behind would keep the FIFO alive and still change its state
  // later. The lock is gone before f_ itself is released, as members are destroyed after this
  // body.
  ~FifoObject() override {
    auto& m = Model();
    std::lock_guard lk(m.mu);
    std::erase(m.fifos, f_);
    std::erase_if(m.timed, [&](const server::TimedChange& t) { return t.fifo == f_; });
  }
  const std::shared_ptr<Fifo>& fifo() const { return f_; }

  // IVntFifo
  STDMETHODIMP GetState(LONG* state) override {
    std::lock_guard lk(Model().mu);
    return Out(state, f_->state);
  }
  STDMETHODIMP SetState(LONG state) override {
    if (state < 0 || state > 3) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    // SetStateLocked expects the model's mutex to be held already, here and in SetStateAtTime.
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
    // 0/0 stands for normal speed. Any other pair needs a positive denominator and a ratio from 0
    // to 16: 32/2 is accepted, 33/2 is refused. The product is taken in 64 bits so that a large
    // denominator cannot overflow it.
    const bool normal = numerator == 0 && denominator == 0;
    if (!normal && (numerator < 0 || denominator <= 0 || numerator > 16 * static_cast<std::int64_t>(denominator)))
      return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    // The credit gathered at the old speed is dropped, so the new ratio starts from zero.
    f_->speedNum = numerator, f_->speedDen = denominator, f_->speedCredit = 0;
    return S_OK;
  }
  STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
  STDMETHODIMP SetMode(LONG mode, LONG startFrame) override {
    if (mode != 0 && mode != VntFifoModeRealTime) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    f_->realTime = mode == VntFifoModeRealTime;
    // The current frame starts at the start frame, so GetCurrentFrame answers with it at once. The
    // skip target is cleared as well: SkipTo can only raise it, and a high target from an earlier
    // run would otherwise stay in force.
    f_->startFrame = f_->current = startFrame;
    f_->skipTo = 0;
    return S_OK;
  }
  // Queues one block at the write position. The data may be copied in from the caller's buffer, or
  // already lie in the ring, written through the pointer that Allocate gave out. The block list
  // keeps the offset and length, so the bytes must stay in place until the block is used.
  STDMETHODIMP AddData(LONG frame, LONG field, LONG kind, LONG size, BYTE* data) override {
    if (field != 0 && field != 1) return E_INVALIDARG;
    // The kind decides which sizes are valid. No kind lets a negative size through, which keeps
    // the cast to size_t below from turning it into a huge number.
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
        if (size != 256) return E_INVALIDARG;
        break;
      default:
        return E_INVALIDARG;
    }
    auto& m = Model();
    std::lock_guard lk(m.mu);
    Fifo& f = *f_;
    const auto bytes = static_cast<std::size_t>(size);
    // A block of no bytes skips this check, so an end-of-frame mark can be queued even when the
    // ring is full.
    if (bytes > 0 && bytes > f.Contiguous()) return E_INVALIDARG;  // blocks never run past the wrap point
    // A null pointer, or the write position itself, means that the bytes are in the ring already.
    // Otherwise memmove is used, as the source may itself lie in the ring and overlap the target.
    if (data && bytes && data != f.ring + f.writePos) std::memmove(f.ring + f.writePos, data, bytes);
    f.blocks.push_back({frame, field, kind, f.writePos, bytes});
    // A block that ends exactly at the wrap point sends the next one to the start: in a ring of
    // 1000 bytes, 100 bytes at 900 leave the write position at 0.
    f.writePos = (f.writePos + bytes) % f.size;
    f.used += bytes;
    if (kind == VntKindEndOfFrame) {
      ++f.endMarks;
      f.lastEnd = frame;
    }
    m.cv.notify_all();
    return S_OK;
  }
  STDMETHODIMP Allocate(LONG size, LONG reserved, LONG* contiguous, LONG* total, BYTE** write,
                        LONG* used) override {
    // Cleared before any check, so a refused call never leaves the caller with an old pointer.
    if (write) *write = nullptr;
    std::lock_guard lk(Model().mu);
    Fifo& f = *f_;
    if (size < 0 || static_cast<std::size_t>(size) > f.size || reserved != 0) return E_INVALIDARG;
    // An empty FIFO starts again at its beginning: the whole ring is one piece.
    if (f.used == 0) f.writePos = f.readPos = 0;
    // The room is only reported, not reserved: the write position and the used count move when
    // AddData is called. Two Allocate calls in a row therefore give the same place.
    const std::size_t free = f.Contiguous();
    if (contiguous) *contiguous = static_cast<LONG>(free);
    if (total) *total = static_cast<LONG>(f.size - f.used);
    if (used) *used = static_cast<LONG>(f.used);
    // Too little room in one piece is not an error: the call still returns S_OK, and the null
    // pointer tells the caller to wait or to pad up to the wrap point.
    if (write && free > 0 && free >= static_cast<std::size_t>(size)) *write = f.ring + f.writePos;
    return S_OK;
  }
  STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
  STDMETHODIMP SetWindow(LONG x, LONG y, LONG dx, LONG dy) override {
    if (!RectOnOutput(x, y, dx, dy)) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    f_->window = {x, y, dx, dy};
    return S_OK;
  }

  // IVntFifoProducer
  STDMETHODIMP SetProducing(BOOL producing) override {
    // Either producer call, this one or SetAudioOpen, marks the FIFO as attached, and nothing in
    // this class takes that back. Waiters are woken because what they wait for may depend on these
    // flags.
    auto& m = Model();
    std::lock_guard lk(m.mu);
    f_->attached = true;
    f_->producing = producing != FALSE;
    m.cv.notify_all();
    return S_OK;
  }
  STDMETHODIMP SetAudioOpen(BOOL open) override {
    auto& m = Model();
    std::lock_guard lk(m.mu);
    f_->attached = true;
    f_->audioOpen = open != FALSE;
    m.cv.notify_all();
    return S_OK;
  }
  STDMETHODIMP SkipTo(LONG frame) override {
    auto& m = Model();
    std::lock_guard lk(m.mu);
    // The target only moves forward: after a skip to 50, a skip to 40 changes nothing.
    f_->skipTo = std::max(f_->skipTo, frame);
    m.cv.notify_all();
    return S_OK;
  }
  // Waits until both the video block and the audio bytes would fit, or the time runs out, which
  // gives S_FALSE. The mutex is released while waiting, so others can make room. A time of 0 just
  // tests, and a byte count of 0 or less leaves that part out.
  STDMETHODIMP WaitRoom(LONG videoBytes, LONG audioBytes, LONG milliseconds) override {
    if (milliseconds < 0) return E_INVALIDARG;
    auto& m = Model();
    std::unique_lock lk(m.mu);
    const Fifo& f = *f_;
    const bool room = m.room.wait_for(lk, std::chrono::milliseconds(milliseconds), [&] {
      // Room for the block, or room past the wrap point (the writer pads up to it).
      const std::size_t contiguous = f.Contiguous();
      // With a ring of 1000 bytes, 300 used and the write position at 900, only 100 bytes are
      // contiguous but 700 are free. A block of 400 passes: the writer pads the 100 bytes and goes
      // on at the start.
      const bool video = videoBytes <= 0 || f.used == 0 || contiguous >= static_cast<std::size_t>(videoBytes) ||
                         (contiguous > 0 && f.size - f.used > contiguous);
      const bool audio = audioBytes <= 0 || !f.audio ||
                         f.audio->ring.size() - f.audio->used >= static_cast<std::size_t>(audioBytes);
      return video && audio;
    });
    return room ? S_OK : S_FALSE;
  }

  // IVntFifoAudio
  STDMETHODIMP SetBufferSize(LONG bytes) override {
    if (bytes <= 0 || static_cast<std::size_t>(bytes) > kAudioCap) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    const std::size_t sample = SampleBytes();
    // A new audio part replaces the old one, so samples still queued and a volume set earlier are
    // lost. The other audio calls that need a part return E_UNEXPECTED until this has been called.
    f_->audio.emplace();
    f_->audio->ring.assign(RoundUp(static_cast<std::size_t>(bytes), sample), 0);
    return S_OK;
  }
  STDMETHODIMP GetRoom(LONG size, LONG, LONG* room) override {
    if (size < 0) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    if (!f_->audio) return E_UNEXPECTED;
    // The answer is 1 or 0, whether `size` bytes fit now, not the number of free bytes.
    return Out(room, static_cast<LONG>(f_->audio->ring.size() - f_->audio->used >= static_cast<std::size_t>(size)));
  }
  STDMETHODIMP SetStartTime(double seconds) override {
    // Written as !(seconds >= 0) so that NaN, which fails every comparison, is refused too. The
    // volume checks below do the same.
    if (!(seconds >= 0) || seconds > 1e7) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    if (!f_->audio) return E_UNEXPECTED;
    server::AudioPart& a = *f_->audio;
    const auto start = static_cast<std::int64_t>(std::llround(seconds * m.audioRate));
    const std::size_t sample = SampleBytes();
    // With nothing queued the start can move freely, even backwards, as no sample is tied to the
    // old position.
    if (a.used == 0) {
      a.headSample = start;
      return S_OK;
    }
    // With samples still queued the next ones follow after a silence up to
    // the new start; a start inside what is queued is taken as "next".
    const std::int64_t next = a.headSample + static_cast<std::int64_t>(a.used / sample);
    // At 48000 samples a second and 4 bytes a sample, a head at 48000 with 4000 bytes queued gives
    // next = 49000. A start of 1.05 s is sample 50400, so 1400 samples or 5600 bytes of silence go
    // in.
    if (start > next) {
      const std::size_t gap = static_cast<std::size_t>(start - next) * sample;
      if (gap > a.ring.size() - a.used) return E_INVALIDARG;
      // 8-bit samples are unsigned, so their silence is the midpoint 128; zeros would sound as a
      // click.
      const std::vector<std::uint8_t> silence(gap, m.audioBits == 8 ? 128 : 0);
      Append(silence.data(), gap);
    }
    return S_OK;
  }
  STDMETHODIMP Write(LONG size, BYTE* samples) override {
    if (!samples) return E_POINTER;
    std::lock_guard lk(Model().mu);
    if (!f_->audio) return E_UNEXPECTED;
    // Only whole samples are taken, since a part of one would shift every channel after it. A
    // block that does not fit is refused whole, never cut short.
    if (size < 0 || static_cast<std::size_t>(size) % SampleBytes() ||
        static_cast<std::size_t>(size) > f_->audio->ring.size() - f_->audio->used)
      return E_INVALIDARG;
    Append(samples, static_cast<std::size_t>(size));
    Model().cv.notify_all();  // the clock may wait for these samples
    return S_OK;
  }
  STDMETHODIMP GetFormat(LONG* rate, LONG* channels, LONG* bits) override {
    return AudioFormatOut(rate, channels, bits);
  }
  STDMETHODIMP SetVolume(double volume) override {
    if (!(volume >= 0) || volume > 16) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    if (!f_->audio) return E_UNEXPECTED;
    // Setting the target along with the volume and clearing the count ends a ramp that is still
    // running.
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
    // The length is counted in samples: from 0 to 1 in 0.5 s at 48000 is 24000 steps of 1/24000. A
    // time that rounds to no samples sets the volume at once, which also avoids a division by
    // zero.
    a.rampLeft = static_cast<std::int64_t>(std::llround(seconds * m.audioRate));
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
    return Out(frame, f_->current);
  }
  STDMETHODIMP SetStateAtTime(LONG state, double boardTime) override {
    if (state < 0 || state > 3 || !std::isfinite(boardTime)) return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    // Board time 0 means now. Any other time is turned into a frame and queued with a share in the
    // FIFO, which the destructor clears out.
    if (boardTime == 0)
      m.SetStateLocked(*f_, state);
    else
      m.timed.push_back({m.FrameAt(boardTime), f_, state});
    m.cv.notify_all();
    return S_OK;
  }

  // IVntFifoRegion
  STDMETHODIMP AllocMemory(LONG wanted, LONG least, LONG* granted) override {
    if (wanted <= 0 || least < 0 || least > wanted) return E_INVALIDARG;
    // The grant may be smaller than what was wanted, but not smaller than `least`; the caller must
    // read `granted` for the real size.
    const std::size_t bytes = std::min(static_cast<std::size_t>(wanted), kRegionCap);
    if (bytes < static_cast<std::size_t>(least)) return E_OUTOFMEMORY;
    std::uint8_t* memory = MapMemory(bytes);
    if (!memory) return E_OUTOFMEMORY;
    std::lock_guard lk(Model().mu);
    // The old region is given up only once the new one is mapped, so a failed call leaves it in
    // place. After a successful one, pointers from an earlier GetMemory are no longer valid.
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
    // Corners checked before their distances are taken, which then cannot overflow.
    if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || !RectOnOutput(x0, y0, x1 - x0, y1 - y0)) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    // Corners come in, but origin and extent are kept: (100, 50) to (740, 530) becomes {100, 50,
    // 640, 480}.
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
  // Bytes of one sample across all channels: two channels of 16 bits give 4. It takes no lock
  // itself; its callers hold the model's mutex.
  std::size_t SampleBytes() const {
    auto& m = Model();
    return static_cast<std::size_t>(m.audioChannels * (m.audioBits / 8));
  }
  // The caller holds the mutex and has checked that the audio part exists and has room; nothing is
  // checked here. Unlike video blocks, samples may run over the wrap point: in a ring of 8 with
  // head 6 and 1 byte used, 3 bytes land at 7, 0 and 1.
  void Append(const std::uint8_t* data, std::size_t bytes) {
    server::AudioPart& a = *f_->audio;
    for (std::size_t i = 0; i < bytes; ++i) a.ring[(a.head + a.used + i) % a.ring.size()] = data[i];
    a.used += bytes;
  }

  std::shared_ptr<Fifo> f_;
};


}  // namespace

HRESULT NewFifoObject(std::shared_ptr<Fifo> fifo, IVntFifo** out) {
  auto* object = new (std::nothrow) FifoObject(std::move(fifo));
  if (!object) return E_OUTOFMEMORY;
  // This reference belongs to the caller, who must release it.
  object->AddRef();
  *out = object;
  return S_OK;
}

// Gives the FIFO behind a COM object, or null when the object is null or does not answer to the
// board's own interface ID, as a foreign IVntFifo would not.
std::shared_ptr<Fifo> FifoOf(IUnknown* object) {
  IVntFifo* self = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_BoardFifoSelf, reinterpret_cast<void**>(&self))) || !self)
    return nullptr;
  // The shared_ptr is copied before the Release, so the FIFO outlives the object even if that was
  // its last reference.
  auto fifo = static_cast<FifoObject*>(self)->fifo();
  self->Release();
  return fifo;
}

}  // namespace vantor::emu::server
