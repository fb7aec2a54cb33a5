/*
 * Answers client calls about video boards by passing them on to the board driver's COM interfaces.
 * A typical call checks its out pointers, copies the current driver pointer, gets the board by
 * number, asks it for one sub-interface and returns that interface's result. Timelines and title
 * objects are made for a board found the same way, titles through process-wide maker pointers that
 * stay null until SetTitleMakers runs. Showing a picture and changing timeline states check their
 * input first and only then change the board. CreatePlayServer runs Init before it hands out an
 * interface, so clients start with a driver in place.
 */
#include "VntPlayServer/module/play_server.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "VntPlayServer/media/audio_settings.h"
#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/timeline/super_clip.h"
#include "VntPlayServer/timeline/super_clip_player.h"
#include "VntPlayServer/timeline/timeline.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"

namespace vnt::playserver {

namespace {

using vantor::com::ComPtr;

constexpr LONG kVersion = 256;
constexpr LONG kBankBits = VntPlayShowA | VntPlayShowB | VntPlayShowAlpha;
// The enum value is a bit number, while LockResources takes a mask, hence the shift.
constexpr LONG kMixerMask = 1 << rg_mixer_bit_;

// Shared by all servers in the process. Each pointer is null until SetTitleMakers stores it, and
// MakeTitle turns a null one into E_NOTIMPL.
std::atomic<decltype(TitleMakers::titleMove)> gTitleMove{nullptr};
std::atomic<decltype(TitleMakers::slideShow)> gSlideShow{nullptr};
std::atomic<decltype(TitleMakers::titleFromSpt)> gTitleFromSpt{nullptr};
std::atomic<decltype(TitleMakers::simpleTitlePlayer)> gSimpleTitlePlayer{nullptr};

// A board's sub-interface; E_FAIL (or `missing`) when the board has none.
template <class I>
HRESULT Face(IVntBoard* board, REFIID iid, ComPtr<I>& face, HRESULT missing = E_FAIL) {
  // The board's own error code is dropped in favour of `missing`. The null test also catches a
  // board that reports success without giving a pointer, so callers may use `face` unchecked after
  // S_OK.
  if (FAILED(board->QueryInterface(iid, face.OutVoid())) || !face) return missing;
  return S_OK;
}

// One object behind several COM interfaces. It keeps only the driver and the board count; boards
// and their sub-interfaces are fetched anew for each call and released when it returns. It is also
// the callback under which LockResource takes its locks.
class CVntPlayServer final : public ObjectRoot,
                         public SupportErrorInfoFor<&IID_IVntPlayServer, &IID_IVntPlayServerOld>,
                         public IVntResourceCallBack,
                         public vantor::com::DispatchWithoutTypeInfo<IVntPlayServer>,
                         public IVntPlayServerData {
 public:
  explicit CVntPlayServer(IUnknown* outer) : ObjectRoot(outer) {}
  VNT_DELEGATING_UNKNOWN

  HRESULT Init() {
    // The members are set only after both the driver and its board count were obtained, so a
    // failed Init leaves driver_ null. No lock is needed here because the object has not been
    // handed out yet.
    ComPtr<IVntDriver> driver;
    HRESULT hr = CoCreateInstance(CLSID_VntDriver, nullptr, CLSCTX_INPROC_SERVER, IID_IVntDriver, driver.OutVoid());
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (hr = driver->get_BoardCount(&count); FAILED(hr)) return hr;
    boardCount_ = count;
    driver_ = driver;
    return S_OK;
  }

  // IVntResourceCallBack: a server gives nothing back when asked.
  STDMETHODIMP ResourcesRequested(LONG) override { return S_OK; }
  STDMETHODIMP ResourcesFreed(LONG) override { return S_OK; }

  STDMETHODIMP get_Version(LONG* version) override {
    if (!version) return E_POINTER;
    *version = kVersion;
    return S_OK;
  }
  STDMETHODIMP get_Status(VntStatusType* status) override {
    if (!status) return E_POINTER;
    // Having no driver is an answer here and not an error: the caller gets S_OK with VDE_NODRIVER,
    // where the board calls return E_FAIL.
    ComPtr<IVntDriver> driver = Driver();
    if (!driver) {
      *status = VDE_NODRIVER;
      return S_OK;
    }
    return driver->get_Status(status);
  }
  // Gives the count that Init read once; the driver is not asked again.
  STDMETHODIMP get_BoardsNumber(LONG* count) override {
    if (!count) return E_POINTER;
    *count = boardCount_;
    return S_OK;
  }

  STDMETHODIMP get_InputValue(LONG board, VntInputValuesType id, LONG* value) override {
    // The pointer is tested before the board is looked up, so a null one gives E_POINTER even when
    // the board number is bad too. The other getters that test their pointers keep the same order.
    if (!value) return E_POINTER;
    return WithFace<IVntBoardInput>(board, IID_IVntBoardInput, [&](IVntBoardInput* f) { return f->GetValue(id, value); });
  }
  STDMETHODIMP put_InputValue(LONG board, VntInputValuesType id, LONG value) override {
    return WithFace<IVntBoardInput>(board, IID_IVntBoardInput, [&](IVntBoardInput* f) { return f->SetValue(id, value); });
  }
  STDMETHODIMP GetInputValueRange(LONG board, VntInputValuesType id, LONG* minimum, LONG* maximum,
                                  LONG* def) override {
    if (!minimum || !maximum || !def) return E_POINTER;
    return WithFace<IVntBoardInput>(board, IID_IVntBoardInput,
                                    [&](IVntBoardInput* f) { return f->GetValueRange(id, minimum, maximum, def); });
  }
  STDMETHODIMP GetInputScale(LONG board, LONG* x, LONG* y, LONG* width, LONG* height) override {
    if (!x || !y || !width || !height) return E_POINTER;
    return WithFace<IVntBoardInput>(board, IID_IVntBoardInput,
                                    [&](IVntBoardInput* f) { return f->GetScale(x, y, width, height); });
  }
  STDMETHODIMP SetInputScale(LONG board, LONG x, LONG y, LONG width, LONG height) override {
    return WithFace<IVntBoardInput>(board, IID_IVntBoardInput,
                                    [&](IVntBoardInput* f) { return f->SetScale(x, y, width, height); });
  }
  STDMETHODIMP GetInputNames(LONG board, BSTR* names) override {
    if (!names) return E_POINTER;
    return WithFace<IVntBoardInput>(board, IID_IVntBoardInput, [&](IVntBoardInput* f) { return f->GetNames(names); });
  }

  STDMETHODIMP get_OutputValue(LONG board, VntOutputValuesType id, LONG* value) override {
    if (!value) return E_POINTER;
    return WithFace<IVntBoardOutput>(board, IID_IVntBoardOutput,
                                     [&](IVntBoardOutput* f) { return f->GetValue(id, value); });
  }
  STDMETHODIMP put_OutputValue(LONG board, VntOutputValuesType id, LONG value) override {
    return WithFace<IVntBoardOutput>(board, IID_IVntBoardOutput,
                                     [&](IVntBoardOutput* f) { return f->SetValue(id, value); });
  }
  STDMETHODIMP GetOutputValueRange(LONG board, VntOutputValuesType id, LONG* minimum, LONG* maximum,
                                   LONG* def) override {
    if (!minimum || !maximum || !def) return E_POINTER;
    return WithFace<IVntBoardOutput>(board, IID_IVntBoardOutput,
                                     [&](IVntBoardOutput* f) { return f->GetValueRange(id, minimum, maximum, def); });
  }
  STDMETHODIMP GetOutputFormat(LONG board, LONG* width, LONG* height, double* frameRate) override {
    // Each result is optional, but at least one must be wanted. A caller may pass only
    // `frameRate`, for example, and the other two values are then not read.
    if (!width && !height && !frameRate) return E_POINTER;
    return WithFace<IVntBoardOutput>(board, IID_IVntBoardOutput, [&](IVntBoardOutput* f) {
      HRESULT hr = S_OK;
      // Values are written as they are read, so when the height fails the width may already have
      // been stored. Callers should use the results only on success.
      if (width && FAILED(hr = f->GetValue(vdc_output_width, width))) return hr;
      if (height && FAILED(hr = f->GetValue(vdc_output_height, height))) return hr;
      if (frameRate) {
        // The board gives a code, not a rate, and it is reduced to two answers: 26 gives 25.0,
        // while 27 and above give 29.97. The local keeps the raw code out of the caller's double.
        LONG code = 0;
        if (FAILED(hr = f->GetValue(vdc_output_field_rate, &code))) return hr;
        *frameRate = code < 27 ? 25.0 : 29.97;
      }
      return hr;
    });
  }

  STDMETHODIMP get_MixerValue(LONG board, VntMixerValuesType id, LONG* value) override {
    if (!value) return E_POINTER;
    return WithFace<IVntBoardMixer>(board, IID_IVntBoardMixer, [&](IVntBoardMixer* f) { return f->GetValue(id, value); });
  }
  STDMETHODIMP put_MixerValue(LONG board, VntMixerValuesType id, LONG value) override {
    return WithFace<IVntBoardMixer>(board, IID_IVntBoardMixer, [&](IVntBoardMixer* f) { return f->SetValue(id, value); });
  }
  STDMETHODIMP GetMixerValueRange(LONG board, VntMixerValuesType id, LONG* minimum, LONG* maximum,
                                  LONG* def) override {
    if (!minimum || !maximum || !def) return E_POINTER;
    return WithFace<IVntBoardMixer>(board, IID_IVntBoardMixer,
                                    [&](IVntBoardMixer* f) { return f->GetValueRange(id, minimum, maximum, def); });
  }

  STDMETHODIMP get_InterconnectValue(LONG board, VntInterconnectValuesType id, LONG* value) override {
    if (!value) return E_POINTER;
    return WithFace<IVntBoardInterconnect>(board, IID_IVntBoardInterconnect,
                                           [&](IVntBoardInterconnect* f) { return f->GetValue(id, value); });
  }
  STDMETHODIMP put_InterconnectValue(LONG board, VntInterconnectValuesType id, LONG value) override {
    return WithFace<IVntBoardInterconnect>(board, IID_IVntBoardInterconnect,
                                           [&](IVntBoardInterconnect* f) { return f->SetValue(id, value); });
  }
  STDMETHODIMP GetInterconnectValueRange(LONG board, VntInterconnectValuesType id, LONG* minimum, LONG* maximum,
                                         LONG* def) override {
    if (!minimum || !maximum || !def) return E_POINTER;
    return WithFace<IVntBoardInterconnect>(board, IID_IVntBoardInterconnect, [&](IVntBoardInterconnect* f) {
      return f->GetValueRange(id, minimum, maximum, def);
    });
  }

  STDMETHODIMP SetVantorDriver(IUnknown* driver) override {
    if (!driver) return E_POINTER;
    ComPtr<IVntDriver> d;
    // The new driver is asked for its interface before the lock is taken, so this call into
    // outside code does not hold up readers. If it fails, the driver in use stays.
    if (FAILED(driver->QueryInterface(IID_IVntDriver, d.OutVoid())) || !d) return E_UNEXPECTED;
    std::lock_guard lock(driverLock_);
    driver_ = d;
    return S_OK;
  }

  STDMETHODIMP ShowYCrCbImage(LONG board, VntPlayShowType showOn, IUnknown* image, LONG xClip, LONG yClip,
                              LONG wClip, LONG hClip, LONG xPos, LONG yPos) override;

  STDMETHODIMP get_SuperClip(VntPlayDataType dataType, VntPlayShowType showOn, IVntPlaySuperClip** clip) override {
    if (!clip) return E_POINTER;
    *clip = nullptr;
    return vnt::timeline::CreateSuperClip(dataType, showOn, clip);
  }

  STDMETHODIMP CreateTimeline(LONG board, LONG fifoSize, LONG minFifoSize, VntPlayFifoType type,
                              IVntPlayTimeline** timeline) override {
    // The three timeline calls differ only in the sizes they pass. Here the audio size is 0 and
    // the given size becomes the video size.
    return MakeTimeline(board, 0, fifoSize, minFifoSize, type, timeline);
  }
  STDMETHODIMP CreateAVTimeline(LONG board, LONG audioFifoSize, LONG videoFifoSize, LONG minFifoSize,
                                VntPlayFifoType type, IVntPlayTimeline** timeline) override {
    return MakeTimeline(board, audioFifoSize, videoFifoSize, minFifoSize, type, timeline);
  }
  STDMETHODIMP CreateAudioTimeline(LONG board, LONG fifoSize, LONG minFifoSize, VntPlayFifoType type,
                                   IVntPlayTimeline** timeline) override {
    // The reverse of CreateTimeline: the given size is the audio size and the video size is 0.
    return MakeTimeline(board, fifoSize, 0, minFifoSize, type, timeline);
  }

  STDMETHODIMP get_SuperClipPlayer(LONG board, IUnknown* superClip, LONG repeatCount, VntPlayDataType needData,
                                   VntPlayShowType showOn, LONG xPos, LONG yPos,
                                   IVntPlaySuperClipPlayer** player) override {
    if (!player || !superClip) return E_POINTER;
    *player = nullptr;
    // Only the presence of a driver is tested, and the copy is dropped at once. The player is
    // given this server and the board number, not a board pointer.
    if (!Driver()) return E_FAIL;
    return vnt::timeline::CreateSuperClipPlayer(this, board, superClip, repeatCount, needData, showOn, xPos, yPos,
                                                player);
  }
  STDMETHODIMP get_MoviePlayer(LONG board, IUnknown* movie, LONG repeatCount, VntPlayDataType needData,
                               VntPlayShowType showOn, LONG xPos, LONG yPos,
                               IVntPlaySuperClipPlayer** player) override {
    if (!player || !movie) return E_POINTER;
    *player = nullptr;
    // A movie is played by wrapping it in a new super-clip that holds just that movie, then taking
    // the normal super-clip path. `*player` was cleared first, so it stays null if making the clip
    // or adding the movie fails.
    ComPtr<IVntPlaySuperClip> clip;
    if (HRESULT hr = get_SuperClip(needData, showOn, clip.Out()); FAILED(hr)) return hr;
    if (HRESULT hr = clip->AddMovie(movie); FAILED(hr)) return hr;
    return get_SuperClipPlayer(board, clip.Get(), repeatCount, needData, showOn, xPos, yPos, player);
  }

  STDMETHODIMP LockResource(LONG board, VntResourcesBits index) override {
    // Masks are 32 bits: an index past them would shift by the word's width.
    if (index < 0 || index >= 32) return E_INVALIDARG;
    // The shift is done unsigned so that index 31 is well defined, giving bit pattern 0x80000000.
    // Index 5 gives 32.
    const LONG mask = static_cast<LONG>(1u << static_cast<unsigned>(index));
    // The server itself is the owner of this lock, so FreeResource has to pass the same `this` to
    // give it back. The null second argument means the caller is not told which bits were granted.
    return WithBoard(board, [&](IVntBoard* b) { return b->LockResources(mask, nullptr, this); });
  }
  STDMETHODIMP FreeResource(LONG board, VntResourcesBits index) override {
    if (index < 0 || index >= 32) return E_INVALIDARG;
    const LONG mask = static_cast<LONG>(1u << static_cast<unsigned>(index));
    return WithBoard(board, [&](IVntBoard* b) { return b->UnlockResources(mask, this); });
  }
  STDMETHODIMP FreeAllResources(LONG board) override {
    return WithBoard(board, [&](IVntBoard* b) { return b->UnlockResources(0xFFFF, this); });
  }
  STDMETHODIMP GetBoardInterface(LONG board, IVntBoard** boardInterface) override {
    if (!boardInterface) return E_POINTER;
    *boardInterface = nullptr;
    ComPtr<IVntDriver> driver = Driver();
    if (!driver) return E_FAIL;
    return driver->GetBoard(board, boardInterface);
  }

  STDMETHODIMP GetAudioFormat(LONG board, LONG* rate, LONG* channels, LONG* bits) override {
    return WithFace<IVntBoardAudio>(board, IID_IVntBoardAudio,
                                    [&](IVntBoardAudio* f) { return f->GetFormat(rate, channels, bits); });
  }
  STDMETHODIMP SetAudioFormat(LONG board, LONG rate, LONG channels, LONG bits) override {
    return WithFace<IVntBoardAudio>(board, IID_IVntBoardAudio,
                                    [&](IVntBoardAudio* f) { return f->SetFormat(rate, channels, bits); });
  }
  STDMETHODIMP GetResampleParam(LONG* declickSize, LONG* quality) override {
    // Locals take the values so that either out pointer may be null. These settings belong to no
    // board, so no driver is needed.
    LONG d = 0, q = 0;
    vps::GetResampleParam(&d, &q);
    if (declickSize) *declickSize = d;
    if (quality) *quality = q;
    return S_OK;
  }
  STDMETHODIMP SetResampleParam(LONG declickSize, LONG quality) override {
    return vps::SetResampleParam(declickSize, quality);
  }
  STDMETHODIMP get_BoardTime(LONG board, double* seconds) override {
    // Unlike the other getters, a null pointer is accepted with S_OK, and the board is not looked
    // up.
    if (!seconds) return S_OK;
    return WithFace<IVntBoardClock>(board, IID_IVntBoardClock,
                                    [&](IVntBoardClock* f) { return f->GetBoardTime(seconds); });
  }

  STDMETHODIMP get_TitleMove(LONG board, double maxSpeed, LONG type, LONG x0, LONG y0, LONG dx, LONG dy,
                             LONG precision, double maxBufferTime, double minBufferTime,
                             IVntPlayTitleMove** move) override {
    // The maker is loaded once and handed back to the lambda as `make`, so the pointer that
    // MakeTitle tested for null is the very one that is called. The other title methods do the
    // same.
    return MakeTitle(board, move, gTitleMove.load(), [&](auto make, IVntBoard* b) {
      return make(b, maxSpeed, type, x0, y0, dx, dy, precision, maxBufferTime, minBufferTime, move);
    });
  }
  STDMETHODIMP get_SlideShow(LONG board, LONG x0, LONG y0, LONG dx, LONG dy, double maxBufferTime,
                             double minBufferTime, IVntPlaySlideShow** show) override {
    return MakeTitle(board, show, gSlideShow.load(), [&](auto make, IVntBoard* b) {
      return make(b, x0, y0, dx, dy, maxBufferTime, minBufferTime, show);
    });
  }
  STDMETHODIMP get_TitleFromSPT(LONG board, BSTR fileName, IVntPlayTitleMove** move) override {
    return MakeTitle(board, move, gTitleFromSpt.load(),
                     [&](auto make, IVntBoard* b) { return make(b, fileName, move); });
  }
  STDMETHODIMP get_SimpleTitlePlayer(LONG board, IVntPlaySimpleTitlePlayer** player) override {
    return MakeTitle(board, player, gSimpleTitlePlayer.load(),
                     [&](auto make, IVntBoard* b) { return make(b, player); });
  }

  STDMETHODIMP StartStopTimelines(LONG board, double boardTime, IUnknown** stops, LONG stopCount, IUnknown** holds,
                                  LONG holdCount, IUnknown** pauses, LONG pauseCount, IUnknown** runs,
                                  LONG runCount) override;

 protected:
  // Each cast selects the base that carries the asked-for interface. With several bases their
  // addresses differ, so a plain `this` would give the caller the wrong method table. The old
  // server IID and IDispatch are both served by the IVntPlayServer base, and an unknown IID gives
  // null.
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlayServer) || IsEqualIID(riid, IID_IVntPlayServerOld) ||
        IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlayServer*>(this);
    if (IsEqualIID(riid, IID_IVntPlayServerData)) return static_cast<IVntPlayServerData*>(this);
    if (IsEqualIID(riid, IID_IVntResourceCallBack)) return static_cast<IVntResourceCallBack*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

 private:
  // The driver is only replaced while no other call runs; the copy under the
  // lock keeps a replacement from tearing a reader's pointer all the same.
  ComPtr<IVntDriver> Driver() {
    std::lock_guard lock(driverLock_);
    return driver_;
  }

  // Finds a board by number for the helpers below. The local driver copy keeps the driver alive
  // during GetBoard even if SetVantorDriver replaces it meanwhile. The driver's own error code is
  // passed on unchanged.
  HRESULT Board(LONG board, ComPtr<IVntBoard>& b) {
    ComPtr<IVntDriver> driver = Driver();
    if (!driver) return E_FAIL;
    HRESULT hr = driver->GetBoard(board, b.Out());
    // Success with a null board becomes E_FAIL, so after a success callers can use `b` without
    // testing it.
    if (SUCCEEDED(hr) && !b) hr = E_FAIL;
    return hr;
  }

  // `b` holds the board for as long as `fn` runs. The raw pointer is borrowed, so `fn` must not
  // keep it without a reference of its own.
  template <class Fn>
  HRESULT WithBoard(LONG board, Fn fn) {
    ComPtr<IVntBoard> b;
    if (HRESULT hr = Board(board, b); FAILED(hr)) return hr;
    return fn(b.Get());
  }

  // Like WithBoard, but goes one step further to a sub-interface. The result tells the stages
  // apart only in part: a lookup error comes through as it is, a board lacking the interface gives
  // E_FAIL, and otherwise the result is what `fn` returned.
  template <class I, class Fn>
  HRESULT WithFace(LONG board, REFIID iid, Fn fn) {
    ComPtr<IVntBoard> b;
    if (HRESULT hr = Board(board, b); FAILED(hr)) return hr;
    ComPtr<I> face;
    if (HRESULT hr = Face(b.Get(), iid, face); FAILED(hr)) return hr;
    return fn(face.Get());
  }

  // Common path of the three timeline calls. A size of 0 is what they pass for the kind of data
  // the timeline is not meant to carry.
  HRESULT MakeTimeline(LONG board, LONG audioSize, LONG videoSize, LONG minimum, VntPlayFifoType type,
                       IVntPlayTimeline** timeline) {
    if (!timeline) return E_POINTER;
    *timeline = nullptr;
    ComPtr<IVntBoard> b;
    if (HRESULT hr = Board(board, b); FAILED(hr)) return hr;
    // `made` owns the new timeline until it is known to be good. On S_OK the caller gets a second
    // reference through AddRef, and the one in `made` goes at return.
    ComPtr<IVntPlayTimeline> made;
    const HRESULT hr = vnt::timeline::CreateTimeline(b.Get(), audioSize, videoSize, minimum, type, made.Out());
    if (hr != S_OK) return hr;  // S_FALSE too: the half-made timeline goes with `made`
    *timeline = made.Get();
    (*timeline)->AddRef();
    return S_OK;
  }

  // Common path of the title calls. The order of the tests decides which error wins: a null `out`
  // first, then a bad board, and only then a missing maker. So E_NOTIMPL means that the board was
  // found.
  template <class Out, class Maker, class Fn>
  HRESULT MakeTitle(LONG board, Out** out, Maker make, Fn fn) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IVntBoard> b;
    if (HRESULT hr = Board(board, b); FAILED(hr)) return hr;
    if (!make) return E_NOTIMPL;
    const HRESULT hr = fn(make, b.Get());
    // Anything but S_OK counts as no object, S_FALSE included: an object the maker left behind is
    // released and the pointer cleared, while the code itself still reaches the caller. The cast
    // relies on COM interfaces having IUnknown's methods at the start of their table.
    if (hr != S_OK && *out) {
      reinterpret_cast<IUnknown*>(*out)->Release();
      *out = nullptr;
    }
    return hr;
  }

  // Guards driver_ alone. boardCount_ is written only in Init, before a client can reach the
  // object, and just read afterwards.
  std::mutex driverLock_;
  ComPtr<IVntDriver> driver_;
  LONG boardCount_ = 0;
};

// Locks for one call: bank and mixer resources, owned by an owner object of
// the board driver server; the banks still held are released at the end.
class BankLocks {
 public:
  // Both pointers are borrowed without a reference, so the board and the owner must outlive this
  // object.
  BankLocks(IVntBoard* board, IVntResourceCallBack* owner) : board_(board), owner_(owner) {}
  ~BankLocks() {
    // Skipped when nothing was granted, so a failed or empty Lock leads to no unlock call.
    if (locked_) board_->UnlockResources(locked_, owner_);
  }
  // Success does not mean that all of `mask` was granted, so callers must look at Locked()
  // afterwards. Asking for 6 when the board reports 2 leaves 2 held, and a later Lock adds to
  // that.
  HRESULT Lock(LONG mask) {
    LONG locked = 0;
    const HRESULT hr = board_->LockResources(mask, &locked, owner_);
    if (FAILED(hr)) return hr;
    // Bits outside the request are dropped, so the destructor does not give back resources this
    // object never asked for.
    locked_ |= locked & mask;
    return hr;
  }
  LONG Locked() const { return locked_; }

 private:
  IVntBoard* board_;
  IVntResourceCallBack* owner_;
  LONG locked_ = 0;
};

// Draws a picture, or a cut-out of it, into bank A or B and/or the alpha bank, then sets window
// and mixer so that it shows. Everything that can be checked beforehand is checked before the
// first lock. Later failures can leave earlier changes in place: there is no rollback, only the
// locks are given back. S_FALSE means that the banks or the mixer were not granted.
STDMETHODIMP CVntPlayServer::ShowYCrCbImage(LONG board, VntPlayShowType showOn, IUnknown* image, LONG xClip, LONG yClip,
                                        LONG wClip, LONG hClip, LONG xPos, LONG yPos) {
  if (!image) return E_POINTER;
  ComPtr<IVntPlayYCrCbImage> picture;
  if (FAILED(image->QueryInterface(IID_IVntPlayYCrCbImage, picture.OutVoid())) || !picture) return E_UNEXPECTED;
  // Banks take x in steps of 4 pixels and y in lines of a field pair.
  xClip &= ~3;
  // Clearing low bits rounds down: 723 becomes 720, and 1 to 3 become 0, which the size test below
  // refuses. A negative size stays negative (-1 becomes -4), so it still means the whole picture.
  wClip &= ~3;
  xPos &= ~3;
  yClip &= ~1;
  hClip &= ~1;
  yPos &= ~1;

  ComPtr<IVntBoard> b;
  if (HRESULT hr = Board(board, b); FAILED(hr)) return hr;
  VntPlayDataType type = VntPlayNone;
  LONG width = 0, height = 0;
  if (HRESULT hr = picture->GetImageInfo(&type, &width, &height); FAILED(hr)) return hr;

  // A negative width takes the full picture width, and xClip is then ignored. Otherwise the
  // cut-out must lie inside the picture: with a width of 720, xClip 700 and wClip 40 reach 740 and
  // are refused.
  if (wClip < 0) {
    xClip = 0;
    wClip = width;
  } else if (wClip < 4 || xClip < 0 || xClip + wClip > width) {
    return E_INVALIDARG;
  }
  // The same rule for the height, judged on its own: a caller may take the full height of a
  // narrower cut-out.
  if (hClip < 0) {
    yClip = 0;
    hClip = height;
  } else if (hClip < 2 || yClip < 0 || yClip + hClip > height) {
    return E_INVALIDARG;
  }

  LONG banks = 0;
  // Only one of A and B is used, and A wins when both are asked for. Alpha is added separately, so
  // a picture with both kinds of data can fill A and alpha in one call, while one with alpha data
  // only gets just the alpha bank. No match between request and picture is an invalid argument.
  if ((showOn & VntPlayShowA) && (type & VntPlayYCrCb))
    banks = VntPlayShowA;
  else if ((showOn & VntPlayShowB) && (type & VntPlayYCrCb))
    banks = VntPlayShowB;
  if ((showOn & VntPlayShowAlpha) && (type & VntPlayAlpha)) banks |= VntPlayShowAlpha;
  if (!banks) return E_INVALIDARG;

  ComPtr<IVntBoardOutput> output;
  if (HRESULT hr = Face(b.Get(), IID_IVntBoardOutput, output, E_UNEXPECTED); FAILED(hr)) return hr;
  LONG outWidth = 0, outHeight = 0;
  if (HRESULT hr = output->GetValue(vdc_output_width, &outWidth); FAILED(hr)) return hr;
  if (HRESULT hr = output->GetValue(vdc_output_height, &outHeight); FAILED(hr)) return hr;
  // The cut-out is not scaled or trimmed to the output, so it has to fit at the asked position. On
  // a 720 wide output, a width of 400 is accepted up to xPos 320.
  if (xPos < 0 || xPos + wClip > outWidth || yPos < 0 || yPos + hClip > outHeight) return E_INVALIDARG;
  // Size alone decides this: a cut-out as large as the output can only have passed the test above
  // at position 0, 0.
  const bool windowed = wClip != outWidth || hClip != outHeight;

  ComPtr<IVntBoardInput> input;
  if (HRESULT hr = Face(b.Get(), IID_IVntBoardInput, input, E_UNEXPECTED); FAILED(hr)) return hr;
  // Read before any lock or drawing, so a failure here leaves the board as it was. The value is
  // needed again below, where only the bits of our banks are changed.
  LONG windowMask = 0;
  if (HRESULT hr = input->GetValue(vdc_input_enabled_window_mask, &windowMask); FAILED(hr)) return hr;

  // Locks are taken under a new owner made for this call, not under the server, which keeps them
  // apart from locks a client holds through LockResource.
  ComPtr<IVntResourceCallBack> owner;
  if (HRESULT hr = CoCreateInstance(CLSID_VntResourceOwner, nullptr, CLSCTX_INPROC_SERVER, IID_IVntResourceCallBack,
                                    owner.OutVoid());
      FAILED(hr))
    return hr;
  // Must stay declared after `b` and `owner`: locals are destroyed in reverse order, so the unlock
  // runs while both still exist. It covers all the returns below.
  BankLocks locks(b.Get(), owner.Get());
  if (HRESULT hr = locks.Lock(banks); FAILED(hr)) return hr;
  // Go on with the banks that were granted. If A and alpha were asked for and only A came, the
  // picture is shown in A alone, and the steps below follow the reduced mask.
  banks &= locks.Locked();
  if (!banks) return S_FALSE;

  if (HRESULT hr = picture->ShowClipped(b.Get(), static_cast<VntPlayShowType>(banks), xClip, yClip, wClip, hClip);
      FAILED(hr))
    return hr;

  if (windowed) {
    LONG x = 0, y = 0, w = 0, h = 0;
    if (HRESULT hr = input->GetScale(&x, &y, &w, &h); FAILED(hr)) return hr;
    // The scale is written only when it differs, so showing pictures repeatedly at one place does
    // not set it again.
    if (x != xPos || y != yPos || w != wClip || h != hClip) {
      if (HRESULT hr = input->SetScale(xPos, yPos, wClip, hClip); FAILED(hr)) return hr;
    }
    // True when at least one of our banks has no window yet. The OR keeps the other banks' bits:
    // mask 1 with banks 4 becomes 5.
    if ((windowMask & banks) != banks) {
      if (HRESULT hr = input->SetValue(vdc_input_enabled_window_mask, windowMask | banks); FAILED(hr)) return hr;
    }
  } else if (windowMask & banks) {
    // A full-size picture needs no window, so our bits are cleared and the others kept: mask 5
    // with banks 4 becomes 1.
    if (HRESULT hr = input->SetValue(vdc_input_enabled_window_mask, windowMask & ~banks); FAILED(hr)) return hr;
  }

  // Locked by hand and not through BankLocks, because the mixer is given back as soon as its
  // values are set. If it is not granted, the picture is already in its bank but the mixer is left
  // alone.
  LONG mixerLocked = 0;
  if (HRESULT hr = b->LockResources(kMixerMask, &mixerLocked, owner.Get()); FAILED(hr)) return hr;
  if (!(mixerLocked & kMixerMask)) return S_FALSE;
  ComPtr<IVntBoardMixer> mixer;
  // From here errors are gathered in `hr` instead of returned, so that each path reaches the
  // unlock below. An early return would leave the mixer locked.
  HRESULT hr = Face(b.Get(), IID_IVntBoardMixer, mixer);
  if (SUCCEEDED(hr) && (banks & VntPlayShowB)) hr = mixer->SetValue(vdc_mixer_b, 0);
  if (SUCCEEDED(hr) && (banks & VntPlayShowA)) hr = mixer->SetValue(vdc_mixer_a, 0);
  if (SUCCEEDED(hr) && (banks & VntPlayShowAlpha)) {
    hr = mixer->SetValue(vdc_mixer_alpha, 0);
    // The blender value depends on which banks are left: A with alpha gives 3, alpha alone or with
    // B gives 2, A alone gives 0 and B alone gives 1.
    if (SUCCEEDED(hr)) hr = mixer->SetValue(vdc_mixer_blender, (banks & VntPlayShowA) ? 3 : 2);
  } else if (SUCCEEDED(hr)) {
    hr = mixer->SetValue(vdc_mixer_blender, (banks & VntPlayShowA) ? 0 : 1);
  }
  b->UnlockResources(kMixerMask, owner.Get());
  return hr;
}

// Gathers the FIFO of each listed timeline, then passes four lists to the board clock in one
// ChangeStates call with one board time. Since all elements are resolved first, a bad one ends the
// call before the clock is asked to change anything.
STDMETHODIMP CVntPlayServer::StartStopTimelines(LONG board, double boardTime, IUnknown** stops, LONG stopCount,
                                            IUnknown** holds, LONG holdCount, IUnknown** pauses, LONG pauseCount,
                                            IUnknown** runs, LONG runCount) {
  // Negative counts are treated as empty lists. With nothing to do, the board is not even looked
  // up.
  if (stopCount <= 0 && holdCount <= 0 && pauseCount <= 0 && runCount <= 0) return S_FALSE;
  if ((stopCount > 0 && !stops) || (holdCount > 0 && !holds) || (pauseCount > 0 && !pauses) ||
      (runCount > 0 && !runs))
    return E_POINTER;
  ComPtr<IVntBoard> b;
  if (HRESULT hr = Board(board, b); FAILED(hr)) return hr;
  ComPtr<IVntBoardClock> clock;
  if (HRESULT hr = Face(b.Get(), IID_IVntBoardClock, clock); FAILED(hr)) return hr;

  // The order stop, hold, pause, run must match the argument order of ChangeStates below, which
  // picks the lists by index.
  IUnknown** const lists[4] = {stops, holds, pauses, runs};
  const LONG counts[4] = {stopCount, holdCount, pauseCount, runCount};
  // Two parallel arrays: `fifos` owns the references, `raw` has the same pointers in the plain
  // form the clock takes. `fifos` must live until ChangeStates returns.
  std::vector<ComPtr<IUnknown>> fifos[4];
  std::vector<IUnknown*> raw[4];
  for (int l = 0; l < 4; ++l) {
    const LONG count = counts[l] > 0 ? counts[l] : 0;
    // The counts come from the client and may be huge. An allocation failure is answered as a bad
    // argument, since an exception must not cross a COM call.
    try {
      fifos[l].resize(count);
      raw[l].assign(count, nullptr);
    } catch (const std::bad_alloc&) {
      return E_INVALIDARG;
    }
    for (LONG i = 0; i < count; ++i) {
      IUnknown* element = lists[l][i];
      // A null element is allowed and keeps its place as a null entry: {a, null, c} reaches the
      // clock with a count of 3.
      if (!element) continue;
      ComPtr<IVntPlayTimelineData> data;
      if (FAILED(element->QueryInterface(IID_IVntPlayTimelineData, data.OutVoid())) || !data) return E_INVALIDARG;
      if (FAILED(data->GetFifo(fifos[l][i].Out())) || !fifos[l][i]) return E_INVALIDARG;
      raw[l][i] = fifos[l][i].Get();
    }
  }
  auto n = [&](int l) { return static_cast<LONG>(raw[l].size()); };
  return clock->ChangeStates(raw[0].data(), n(0), raw[1].data(), n(1), raw[2].data(), n(2), raw[3].data(), n(3),
                             boardTime);
}

}  // namespace

HRESULT CreatePlayServer(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Tested after `*ppv` was cleared, so this failure and the later ones leave the caller with a
  // null pointer.
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* server = new (std::nothrow) CVntPlayServer(nullptr);
  if (!server) return E_OUTOFMEMORY;
  IUnknown* inner = server->Inner();
  // Holds the server while Init and QueryInterface run. On success the reference that
  // QueryInterface gave the caller outlives the Release below; on failure no client has one.
  inner->AddRef();
  HRESULT hr = server->Init();
  if (SUCCEEDED(hr)) hr = inner->QueryInterface(riid, ppv);
  inner->Release();
  return hr;
}

// Replaces all four makers, so a field left null removes an earlier one. The stores are separate,
// and a call running at the same time could see a mix of old and new, which is why this belongs
// before the first server.
void SetTitleMakers(const TitleMakers& makers) {
  gTitleMove.store(makers.titleMove);
  gSlideShow.store(makers.slideShow);
  gTitleFromSpt.store(makers.titleFromSpt);
  gSimpleTitlePlayer.store(makers.simpleTitlePlayer);
}

}  // namespace vnt::playserver
