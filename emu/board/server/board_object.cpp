// The board as a COM object: resource locks with call-backs, the input,
// output, mixer and interconnect values, FIFO creation, the board clock, the
// audio format, bank writes and the title window.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "emu/board/server/com_support.h"

namespace vantor::emu::server {
namespace {

// ---- resource owners ------------------------------------------------------------

// The server face's resource owners by identity, with the resources each one
// was refused and is still waiting for. An owner's call-back is kept
// referenced while it holds or waits for anything.
class Owners {
 public:
  // Created on first use and never deleted, so no destructor releases call-backs while the process
  // is shutting down.
  static Owners& Instance() {
    static auto* owners = new Owners;
    return *owners;
  }

  // Claims what it can of `mask` and records the rest as waiting. A partial grant is a normal
  // result: S_FALSE comes back when any resource was busy, and `locked` (which may be null) tells
  // the caller what it holds.
  HRESULT Lock(LONG mask, LONG* locked, IVntResourceCallBack* callBack) {
    if (!callBack) return E_POINTER;
    Calls notify;
    DWORD held = 0, busy = 0;
    {
      std::lock_guard lk(mu_);
      Entry& e = Find(callBack);
      held = Registers().ClaimResources(e.id, static_cast<DWORD>(mask), &busy);
      // Waiting bits add up over several calls. Unlock clears them, either when the owner gives up
      // the request or when it is told that the resource is free.
      e.waiting |= busy;
      // The holders of what was refused are asked to give it up.
      for (auto& [key, other] : entries_) {
        if (&other == &e) continue;
        DWORD theirs = 0;
        // Narrows the refused bits to those this owner holds, so that it is asked only for its
        // own. If `busy` is 6 (resources 1 and 2) and this owner holds just resource 2, `theirs`
        // becomes 4.
        for (int r = 0; r < 32; ++r)
          if (((busy >> r) & 1u) && Registers().ResourceOwner(r) == other.id) theirs |= 1u << r;
        if (theirs) Queue(notify, other.callBack, theirs);
      }
      // Find may have made an entry for a call that leaves nothing held or waiting, such as a mask
      // of 0; this drops it again. It has to come after the last use of `e`, which may refer to
      // the erased entry.
      Tidy();
    }
    Tell(notify, &IVntResourceCallBack::ResourcesRequested);
    if (locked) *locked = static_cast<LONG>(held);
    return busy ? S_FALSE : S_OK;
  }

  // Releases the owner's resources in `mask` and withdraws its requests for them, so it also
  // serves to stop waiting for something that was never granted. A call-back not seen before gets
  // an entry that Tidy then removes, and the call still returns S_OK.
  HRESULT Unlock(LONG mask, IVntResourceCallBack* callBack) {
    if (!callBack) return E_POINTER;
    Calls notify;
    {
      std::lock_guard lk(mu_);
      Entry& e = Find(callBack);
      const DWORD freed = Registers().ReleaseResources(e.id, static_cast<DWORD>(mask));
      e.waiting &= ~static_cast<DWORD>(mask);
      // Owners that were refused what is now free hear of it.
      for (auto& [key, other] : entries_) {
        const DWORD now = other.waiting & freed;
        if (!now || &other == &e) continue;
        // The notice grants nothing. The waiting bit is cleared, so the owner hears of this once
        // and must call Lock again to claim the resource; if that is refused, the bit is set anew.
        // Several owners may be told of the same resource.
        other.waiting &= ~now;
        Queue(notify, other.callBack, now);
      }
      Tidy();
    }
    Tell(notify, &IVntResourceCallBack::ResourcesFreed);
    return S_OK;
  }

 private:
  // Call-backs are made once the owners' lock is let go: an owner may lock
  // or unlock again from inside one.
  using Calls = std::vector<std::pair<IVntResourceCallBack*, DWORD>>;
  // Takes a reference of its own for the pending call, because Tidy or another thread's Unlock may
  // drop the entry's reference before Tell gets to it.
  static void Queue(Calls& calls, IVntResourceCallBack* cb, DWORD bits) {
    cb->AddRef();
    calls.emplace_back(cb, bits);
  }
  // Makes the queued calls in order and gives back the reference Queue took for each. `method`
  // selects which of the two notices is sent; what the call-back returns is ignored. Must run
  // without `mu_` held.
  static void Tell(Calls& calls, HRESULT (STDMETHODCALLTYPE IVntResourceCallBack::*method)(LONG)) {
    for (auto& [cb, bits] : calls) {
      (cb->*method)(static_cast<LONG>(bits));
      cb->Release();
    }
  }

  // One owner: the number the registers know it by, its call-back with one counted reference, and
  // a bit mask of the resources it was refused.
  struct Entry {
    int id = 0;
    IVntResourceCallBack* callBack = nullptr;
    DWORD waiting = 0;
  };

  // COM requires an object to answer IID_IUnknown with the same pointer each time, so two
  // different interface pointers to one object map to one owner. The reference is given back at
  // once because the result serves only as a map key; the reference in the entry keeps the object
  // alive, and so its address from being reused. If the query fails, the call-back pointer itself
  // is the key.
  static IUnknown* Identity(IVntResourceCallBack* cb) {
    IUnknown* id = nullptr;
    if (FAILED(cb->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) || !id) return cb;
    id->Release();
    return id;
  }

  // Returns the owner's entry, making one with a new owner number if there is none. The caller
  // must hold `mu_`. The reference returned stays valid when other entries are added, since a
  // std::map does not move its elements, but not once Tidy erases this one.
  Entry& Find(IVntResourceCallBack* cb) {
    IUnknown* key = Identity(cb);
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    // The entry's own reference, given back in Tidy.
    cb->AddRef();
    return entries_[key] = Entry{Registers().NewResourceOwner(), cb, 0};
  }

  // Owners that hold and wait for nothing are let go.
  void Tidy() {
    // Asks the registers about all 32 resources for each entry rather than keeping a second record
    // of what is held, so the two cannot disagree. The caller must hold `mu_`. erase returns the
    // next entry, which is why the loop header does not advance the iterator.
    for (auto it = entries_.begin(); it != entries_.end();) {
      bool holds = false;
      for (int r = 0; r < 32 && !holds; ++r) holds = Registers().ResourceOwner(r) == it->second.id;
      if (!holds && !it->second.waiting) {
        it->second.callBack->Release();
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Guards `entries_`, and is held across the register claim or release so that the waiting bits
  // match its outcome.
  std::mutex mu_;
  std::map<IUnknown*, Entry> entries_;
};


// ---- board ----------------------------------------------------------------------------

template <class Enum>
HRESULT GetRegister(Board::Registers group, Enum id, LONG* value) {
  if (!value) return E_POINTER;
  return Registers().ReadRegister(group, id, *value) ? S_OK : E_INVALIDARG;
}
template <class Enum>
HRESULT SetRegister(Board::Registers group, Enum id, LONG value) {
  // A false from the registers becomes E_INVALIDARG, whether the id or the value was refused.
  return Registers().WriteRegister(group, id, value) ? S_OK : E_INVALIDARG;
}
template <class Enum>
HRESULT RegisterRange(Board::Registers group, Enum id, LONG* minimum, LONG* maximum, LONG* def) {
  if (!minimum || !maximum || !def) return E_POINTER;
  return Registers().RegisterRange(group, id, *minimum, *maximum, *def) ? S_OK : E_INVALIDARG;
}

// Declares no fields: the state lives behind Model(), Registers() and Owners::Instance(), so every
// object made here acts on the same board. Code that touches the model takes its `mu` first.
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
  // An interface added as a base also needs a row here, or QueryInterface will not find it.
  // Several bases are dispatch interfaces, so the IDispatch row has to name one of them; it names
  // IVntBoard. The null row ends the table.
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
  // Unlike the other three groups, the interconnect values are kept in the model and not in the
  // registers, so the id is checked here before it is used as an index, and the model's lock is
  // taken.
  STDMETHODIMP GetValue(VntInterconnectValuesType id, LONG* v) override {
    if (!v) return E_POINTER;
    if (id < 0 || id > vdc_ic_video_output) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    *v = Model().interconnect[static_cast<std::size_t>(id)];
    return S_OK;
  }
  STDMETHODIMP SetValue(VntInterconnectValuesType id, LONG v) override {
    if (id < 0 || id > vdc_ic_video_output || v < 0 || v > 1) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    Model().interconnect[static_cast<std::size_t>(id)] = v;
    return S_OK;
  }
  // The values are switches from 0 to 1. Only the audio output has a default of 1.
  STDMETHODIMP GetValueRange(VntInterconnectValuesType id, LONG* lo, LONG* hi, LONG* def) override {
    if (!lo || !hi || !def) return E_POINTER;
    if (id < 0 || id > vdc_ic_video_output) return E_INVALIDARG;
    *lo = 0, *hi = 1, *def = id == vdc_ic_audio_output ? 1 : 0;
    return S_OK;
  }

  // IVntBoardInput's own.
  STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
  // The rectangle is stored in the order x, y, width, height. GetScale reads it back that way, and
  // WriteRleAlphaFields may use it to place its picture.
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
  // All names come in a single string, separated by newlines. By COM convention the caller frees
  // it.
  STDMETHODIMP GetNames(BSTR* names) override {
    if (!names) return E_POINTER;
    *names = vantor::com::BstrFromUtf8("S-Video\nComposite\nTuner");
    return *names ? S_OK : E_OUTOFMEMORY;
  }

  // IVntBoardAudio
  STDMETHODIMP SetFormat(LONG rate, LONG channels, LONG bits) override {
    if (rate < 8000 || rate > 96000 || channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return E_INVALIDARG;
    auto& m = Model();
    // The three values change under one lock, so a reader that also takes it never sees the rate
    // of one format with the sample size of another.
    std::lock_guard lk(m.mu);
    m.audioRate = rate, m.audioChannels = channels, m.audioBits = bits;
    return S_OK;
  }
  STDMETHODIMP GetFormat(LONG* rate, LONG* channels, LONG* bits) override {
    return AudioFormatOut(rate, channels, bits);
  }

  // IVntPlay
  STDMETHODIMP CreateFifo(LONG size, LONG minimum, LONG* actualSize, IVntFifo** fifo) override {
    if (!fifo) return E_POINTER;
    *fifo = nullptr;
    if (size <= 0 || minimum < 0 || minimum > size) return E_INVALIDARG;
    // The size asked for is cut to the cap and then rounded up to whole 4096-byte pages: 10000
    // bytes, if under the cap, become 12288. The result may be smaller than `size`, which is why
    // the caller's minimum is checked next and the real size is reported through `actualSize`.
    const std::size_t bytes = RoundUp(std::min(static_cast<std::size_t>(size), kFifoCap), 4096);
    if (bytes < static_cast<std::size_t>(minimum)) return E_OUTOFMEMORY;
    auto f = std::make_shared<Fifo>();
    f->ring = MapMemory(bytes);
    if (!f->ring) return E_OUTOFMEMORY;
    f->size = bytes;
    auto& m = Model();
    {
      // The FIFO joins the model's list, and the clock is made sure of, before the caller has an
      // object for it. If making that object fails, the FIFO must be taken out of the list again,
      // as below.
      std::lock_guard lk(m.mu);
      f->id = ++m.fifoIds;
      m.fifos.push_back(f);
      m.EnsureClockLocked();
    }
    if (const HRESULT hr = NewFifoObject(f, fifo); FAILED(hr)) {
      std::lock_guard lk(m.mu);
      std::erase(m.fifos, f);
      return hr;
    }
    if (actualSize) *actualSize = static_cast<LONG>(bytes);
    return S_OK;
  }

  // IVntBoardClock
  STDMETHODIMP ChangeStates(IUnknown** stops, LONG stopCount, IUnknown** holds, LONG holdCount, IUnknown** pauses,
                            LONG pauseCount, IUnknown** runs, LONG runCount, double boardTime) override {
    // The state numbers are 0 stop, 1 pause, 2 run and 3 hold. The groups are handled in the order
    // listed here, so with an immediate change a FIFO named in both `stops` and `runs` is set to
    // stop and then to run.
    const struct {
      IUnknown** list;
      LONG count;
      LONG state;
    } groups[] = {{stops, stopCount, 0}, {holds, holdCount, 3}, {pauses, pauseCount, 1}, {runs, runCount, 2}};
    // Turns away NaN and infinities before the time is converted to a frame number.
    if (!std::isfinite(boardTime)) return E_INVALIDARG;
    // All lists are checked and gathered before anything is changed, so a bad count, list or
    // object fails the call with no FIFO touched. Null entries within a list are skipped. The
    // shared pointers keep the FIFOs alive until the changes are made.
    std::vector<std::pair<std::shared_ptr<Fifo>, LONG>> changes;
    for (const auto& g : groups) {
      if (g.count < 0) return E_INVALIDARG;
      if (g.count > 0 && !g.list) return E_POINTER;
      for (LONG i = 0; i < g.count; ++i) {
        if (!g.list[i]) continue;
        auto f = FifoOf(g.list[i]);
        if (!f) return E_INVALIDARG;
        changes.emplace_back(std::move(f), g.state);
      }
    }
    auto& m = Model();
    std::lock_guard lk(m.mu);
    const std::int64_t at = m.FrameAt(boardTime);
    for (auto& [f, state] : changes) {
      // A time of exactly 0 means now. Any other time is queued with the frame it falls on.
      if (boardTime == 0)
        m.SetStateLocked(*f, state);
      else
        m.timed.push_back({at, f, state});
    }
    // Wakes whatever waits on the model, so that it looks at the new states and timed changes.
    m.cv.notify_all();
    return S_OK;
  }
  // Board time is the frame count divided by the frame rate, so it moves in whole frames: frame 50
  // at a rate of 25 reads as 2.0 seconds.
  STDMETHODIMP GetBoardTime(double* seconds) override {
    if (!seconds) return E_POINTER;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    *seconds = static_cast<double>(m.boardFrame) / m.Rate();
    return S_OK;
  }

  // IVntBoardBank
  STDMETHODIMP WriteFields(BYTE* field1, BYTE* field2, LONG bytes, LONG notBankA) override {
    if (!field1 || !field2) return E_POINTER;
    // `bytes` is the size of one field, not of both. The limit equals two bytes a pixel over half
    // the lines of the largest picture.
    if (bytes <= 0 || bytes > kMaxWidth * kMaxHeight || (notBankA != 0 && notBankA != 1)) return E_INVALIDARG;
    auto& m = Model();
    // Both fields are written under one hold of the lock, so others that take it never find a new
    // first field beside an old second one.
    std::lock_guard lk(m.mu);
    auto& bank = m.banks[static_cast<std::size_t>(notBankA)];
    m.WritePlainField(bank, 0, field1, static_cast<std::size_t>(bytes), std::nullopt);
    m.WritePlainField(bank, 1, field2, static_cast<std::size_t>(bytes), std::nullopt);
    return S_OK;
  }
  STDMETHODIMP WriteAlphaFields(BYTE* field1, BYTE* field2, LONG bytes) override {
    if (!field1 || !field2) return E_POINTER;
    // Half the limit of WriteFields, which comes to one byte a pixel for a field.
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
    m.WritePackedField(static_cast<int>(notBankA), 0, field1, n, reinterpret_cast<std::uintptr_t>(field1));
    m.WritePackedField(static_cast<int>(notBankA), 1, field2, n, reinterpret_cast<std::uintptr_t>(field2));
    return S_OK;
  }
  // The null alpha pointers with sizes of 0 make the shared method skip its alpha writes, so the
  // alpha already there stays.
  STDMETHODIMP WriteJpegFields(LONG x, LONG y, LONG width, LONG height, BYTE* colour1, LONG size1, BYTE* colour2,
                               LONG size2) override {
    return WriteJpegAlphaFields(x, y, width, height, colour1, size1, colour2, size2, nullptr, 0, nullptr, 0);
  }
  STDMETHODIMP WriteJpegAlphaFields(LONG x, LONG y, LONG width, LONG height, BYTE* colour1, LONG size1,
                                    BYTE* colour2, LONG size2, BYTE* alpha1, LONG alphaSize1, BYTE* alpha2,
                                    LONG alphaSize2) override {
    if (!colour1 || !colour2) return E_POINTER;
    // Two lines is the least height that gives each field one. The alpha fields are optional one
    // by one: a size of 0 leaves that field's alpha alone, while a size above 0 needs a pointer.
    if (!RectOnOutput(x, y, width, height) || width <= 0 || height < 2 || size1 <= 0 || size2 <= 0 ||
        alphaSize1 < 0 || alphaSize2 < 0 || (alphaSize1 && !alpha1) || (alphaSize2 && !alpha2))
      return E_INVALIDARG;
    auto& m = Model();
    std::lock_guard lk(m.mu);
    const Rect place{x, y, width, height};
    m.WriteJpegField(0, colour1, static_cast<std::size_t>(size1), place);
    m.WriteJpegField(1, colour2, static_cast<std::size_t>(size2), place);
    if (alphaSize1) m.WriteRleAlphaField(0, alpha1, static_cast<std::size_t>(alphaSize1), true, place);
    if (alphaSize2) m.WriteRleAlphaField(1, alpha2, static_cast<std::size_t>(alphaSize2), true, place);
    return S_OK;
  }
  STDMETHODIMP WriteRleAlphaFields(BYTE* alpha1, LONG size1, BYTE* alpha2, LONG size2) override {
    if (!alpha1 || !alpha2) return E_POINTER;
    if (size1 <= 0 || size2 <= 0) return E_INVALIDARG;
    // `windows` starts at 0, so if the register cannot be read the alpha is placed over the whole
    // output.
    LONG windows = 0, scale[4];
    Registers().ReadRegister(Board::Registers::Input, vdc_input_enabled_window_mask, windows);
    Registers().GetInputScale(scale);
    auto& m = Model();
    std::lock_guard lk(m.mu);
    // With bit 4 of the window mask set, the alpha goes to the input scale rectangle; otherwise it
    // covers the full output. The size is read under the model's lock.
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
  // Title banks are numbered 1 and 2, unlike `notBankA` in the bank writes, which is 0 or 1.
  STDMETHODIMP SetTitleBank(LONG bank) override {
    if (bank != 1 && bank != 2) return E_INVALIDARG;
    std::lock_guard lk(Model().mu);
    Model().titleBank = bank;
    return S_OK;
  }
};


}  // namespace

// nothrow turns a failed allocation into an HRESULT, so no exception crosses the COM boundary. The
// pointer handed out comes from QueryInterface and carries a reference that the caller must
// release.
HRESULT NewBoardObject(IVntBoard** out) {
  auto* b = new (std::nothrow) BoardObject;
  if (!b) return E_OUTOFMEMORY;
  return b->QueryInterface(IID_IVntBoard, reinterpret_cast<void**>(out));
}

}  // namespace vantor::emu::server
