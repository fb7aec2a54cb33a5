// VntPlayTitleMove: one title mover behind IVntPlayTitleMove, made from
// parameters or from a title script. Also the bank and show mask functions.

#include <map>
#include <memory>

#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/titles/title_mover.h"
#include "VntPlayServer/titles/title_objects.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace vnt::titles {

namespace {

// Callers return this result directly, so the reason text and the code leave the function
// together.
HRESULT ScriptFailure(const std::string& why, HRESULT hr) {
  return vantor::com::ReportError(IID_IVntPlayTitleMove, "VntPlayTitleMove", why, hr);
}

// mover_ is empty until an Init method makes one, and again if opening it on the board does not
// give S_OK. Methods that use it therefore test it first and answer E_ACCESSDENIED, or
// E_UNEXPECTED in SetStateAtBoardTime. Type and precision are kept here, so they can be read
// without a mover.
class CVntPlayTitleMove final : public vnt::playserver::ObjectRoot,
                        public vantor::com::DispatchWithoutTypeInfo<IVntPlayTitleMove>,
                        public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlayTitleMove> {
 public:
  explicit CVntPlayTitleMove(IUnknown* outer) : ObjectRoot(outer) {}
  // The mover goes while board_ still holds its board. Declaring mover_ after board_ gives the
  // same order in member destruction, so keep them that way round.
  ~CVntPlayTitleMove() override { mover_.reset(); }
  VNT_DELEGATING_UNKNOWN

  HRESULT Init(IVntBoard* board, double maxSpeed, LONG type, LONG x0, LONG y0, LONG dx, LONG dy, LONG precision,
               double maxBufferTime, double minBufferTime);
  HRESULT InitFromScript(IVntBoard* board, BSTR fileName);
  TitleMover* Mover() const { return mover_.get(); }

  STDMETHODIMP GetRegionArea(LONG* x0, LONG* y0, LONG* dx, LONG* dy) override {
    if (!mover_) return E_ACCESSDENIED;
    mover_->Region(x0, y0, dx, dy);
    return S_OK;
  }
  STDMETHODIMP get_MovingType(TitleMoveType* type) override {
    if (!type) return E_POINTER;
    *type = static_cast<TitleMoveType>(type_);
    return S_OK;
  }
  STDMETHODIMP get_Precision(TitleMovePrecisionType* precision) override {
    if (!precision) return E_POINTER;
    *precision = static_cast<TitleMovePrecisionType>(precision_);
    return S_OK;
  }
  STDMETHODIMP get_State(VntPlaybackState* state) override {
    if (!state) return E_POINTER;
    if (!mover_) return E_ACCESSDENIED;
    *state = static_cast<VntPlaybackState>(mover_->GetState());
    return S_OK;
  }
  STDMETHODIMP put_State(VntPlaybackState state) override {
    return mover_ ? mover_->SetState(state) : E_ACCESSDENIED;
  }
  // Undoes the division in Init, which turns a speed per second into a step at two steps per
  // frame: a step of 2 at 25 frames per second is reported as 100.
  STDMETHODIMP get_MaxStep(double* speed) override {
    if (!speed) return E_POINTER;
    if (!mover_) return E_ACCESSDENIED;
    *speed = mover_->MaxStep() * frameRate_ * 2;
    return S_OK;
  }
  STDMETHODIMP get_StepScale(double* scale) override {
    if (!scale) return E_POINTER;
    if (!mover_) return E_ACCESSDENIED;
    *scale = mover_->CurrentStep() / mover_->MaxStep();
    return S_OK;
  }
  // The condition is written as !(scale >= 0) so that a NaN, which fails every comparison, is
  // refused as well. Zero is accepted.
  STDMETHODIMP put_StepScale(double scale) override {
    if (!mover_) return E_ACCESSDENIED;
    // The strip only moves forwards: a negative scale is refused.
    if (!(scale >= 0) || scale > 1e6) return E_INVALIDARG;
    mover_->SetStepScale(scale);
    return S_OK;
  }
  // A length of 0 makes AddImagePart take the whole picture.
  STDMETHODIMP AddImage(IUnknown* image) override { return AddImagePart(image, 0, 0); }
  // Queues an item that carries only a length, with neither picture nor reference set.
  // InitFromScript uses this for the gaps before and after the pictures.
  STDMETHODIMP AddEmpty(LONG length) override {
    if (!mover_) return E_ACCESSDENIED;
    if (length <= 0) return S_OK;  // adds nothing (and takes nothing from the length queued)
    auto item = std::unique_ptr<TitleMoverItem>(new (std::nothrow) TitleMoverItem);
    if (!item) return E_OUTOFMEMORY;
    item->length = length;
    mover_->QueueItem(std::move(item));
    return S_OK;
  }
  STDMETHODIMP get_FullLength(LONG* length) override { return Get(length, [&] { return mover_->TotalQueued(); }); }
  STDMETHODIMP get_CurrentPosition(LONG* position) override {
    return Get(position, [&] { return mover_->LowestNeededColumn(); });
  }
  STDMETHODIMP get_WorkingPosition(double* position) override {
    return Get(position, [&] { return mover_->Position(); });
  }
  STDMETHODIMP get_ReadingPosition(LONG* position) override { return Get(position, [&] { return mover_->Written(); }); }
  // With 2000 queued, a window of 720 and a lowest needed column of 500, 780 is left.
  STDMETHODIMP get_RestPlaybackLength(LONG* length) override {
    return Get(length, [&] { return mover_->TotalQueued() - mover_->WindowLength() - mover_->LowestNeededColumn(); });
  }
  STDMETHODIMP get_RestWorkingLength(double* length) override {
    return Get(length, [&] { return mover_->Position() - mover_->TotalQueued(); });
  }
  STDMETHODIMP get_RestReadingLength(LONG* length) override {
    return Get(length, [&] { return mover_->Written() - mover_->TotalQueued(); });
  }
  STDMETHODIMP SetStateAtBoardTime(VntPlaybackState state, double boardTime) override {
    return mover_ ? mover_->SetStateAtBoardTime(state, boardTime) : E_UNEXPECTED;
  }
  STDMETHODIMP AddImagePart(IUnknown* image, LONG start, LONG length) override;

 private:
  // IDispatch is answered with the same pointer as IVntPlayTitleMove. The casts name one COM base
  // each, because the object has more than one path to IUnknown. Null means the interface is not
  // offered here.
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlayTitleMove) || IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlayTitleMove*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }
  // Shared body of the numeric getters. The value comes as a callable so that it runs only after
  // the mover test; an expression passed by value would dereference mover_ before the test.
  template <class T, class F>
  HRESULT Get(T* out, F value) {
    if (!out) return E_POINTER;
    if (!mover_) return E_ACCESSDENIED;
    *out = value();
    return S_OK;
  }
  HRESULT MakeMover(IVntBoard* board, double step, LONG x0, LONG y0, LONG dx, LONG dy);

  vantor::com::ComPtr<IVntBoard> board_;
  std::unique_ptr<TitleMover> mover_;
  // Placeholder until ReadOutputFormat stores the board's rate; Init needs that rate before it can
  // derive the step and the buffer sizes.
  double frameRate_ = 25.0;
  LONG type_ = MoveToLeft, precision_ = HighMovePrecision;
};

// Reads type_ and precision_, so both must be set before the call. Any type other than up, down or
// left makes a horizontal mover that does not go left, which is why Init checks the range of type
// first. The caller still has to open the mover on the board.
HRESULT CVntPlayTitleMove::MakeMover(IVntBoard*, double step, LONG x0, LONG y0, LONG dx, LONG dy) {
  if (type_ == MoveToUp || type_ == MoveToDown)
    mover_.reset(new (std::nothrow) VerticalTitleMover(type_ == MoveToUp, step, x0, y0, dx, dy, precision_));
  else
    mover_.reset(new (std::nothrow) HorizontalTitleMover(type_ == MoveToLeft, step, x0, y0, dx, dy, precision_));
  return mover_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVntPlayTitleMove::Init(IVntBoard* board, double maxSpeed, LONG type, LONG x0, LONG y0, LONG dx, LONG dy,
                        LONG precision, double maxBufferTime, double minBufferTime) {
  if (!board) return E_FAIL;
  board_ = vantor::com::ComPtr<IVntBoard>(board);
  type_ = type;
  precision_ = precision;
  LONG W = 0, H = 0;
  HRESULT hr = ReadOutputFormat(board, &W, &H, &frameRate_);
  if (FAILED(hr)) return hr;
  // Horizontal bounds are multiples of 4, the pixel count of one packed unit. The sums are made in
  // long long so that a large x0 + dx cannot overflow LONG: on a width of 720, x0 = 700 with dx =
  // 24 gives 724 and is refused. The negated speed test also refuses a NaN.
  if (x0 % 4 || dx % 4 || y0 % 2 || dy % 2 || dx < 4 || dy < 2 || x0 < 0 || y0 < 0 ||
      static_cast<long long>(x0) + dx > W || static_cast<long long>(y0) + dy > H || !(maxSpeed >= 0.001) ||
      maxSpeed > 1000 || type < 0 || type > 3 || precision < 0 || precision > 3)
    return E_INVALIDARG;
  // Short buffer times are raised, not refused. The negated comparisons catch a NaN too, so none
  // reaches the upper limit test or the conversion to int below.
  if (!(maxBufferTime >= 1.0)) maxBufferTime = 1.0;
  if (!(minBufferTime >= 0.2)) minBufferTime = 0.2;
  // Frames held in the FIFO: a buffer time beyond an hour asks for more than any board has.
  if (maxBufferTime > 3600 || minBufferTime > 3600) return E_INVALIDARG;
  // A speed of 100 at 25 frames per second becomes a step of 2.
  hr = MakeMover(board, maxSpeed / (2 * frameRate_), x0, y0, dx, dy);
  if (FAILED(hr)) return hr;
  // Adding 0.5 rounds to the nearest frame: 0.2 seconds at 29.97 is 5.994, which becomes 6 and not
  // 5.
  hr = mover_->OpenOnBoard(board, static_cast<int>(frameRate_ * maxBufferTime + 0.5),
                           static_cast<int>(frameRate_ * minBufferTime + 0.5));
  // Any result but S_OK, success codes included, counts as not opened; MakeTitleMove applies the
  // same test.
  if (hr != S_OK) mover_.reset();
  return hr;
}

// Reads the script, loads its pictures and checks the strip before making a mover, so a script
// refused on those grounds never opens one on the board. Only then is the strip queued, through
// the same AddEmpty and AddImage that outside callers use.
HRESULT CVntPlayTitleMove::InitFromScript(IVntBoard* board, BSTR fileName) {
  if (!board) return E_FAIL;
  board_ = vantor::com::ComPtr<IVntBoard>(board);
  LONG W = 0, H = 0;
  HRESULT hr = ReadOutputFormat(board, &W, &H, &frameRate_);
  if (FAILED(hr)) return hr;
  SptScript script;
  if (FAILED(hr = ReadSptFile(fileName, &script))) return hr;
  if (const std::string why = TooManyPictures(script); !why.empty()) return ScriptFailure(why, E_INVALIDARG);
  // A title that left out a picture its script names would go on air as
  // something else than the script says: any picture that does not load
  // makes no title, and the reason names it.
  if (!script.longNames.empty())
    return ScriptFailure("the name of its picture " + script.longNames.front() + " is too long", E_INVALIDARG);
  // The strip holds references (name and size): the mover loads each picture
  // as the strip reaches it and lets it go once written, so a title holds a
  // picture or two in memory however many its script names. Each picture is
  // loaded once here, to refuse the title now rather than fail on air, and
  // let go; a picture named again shares the first one's reference.
  struct Loaded {
    vantor::com::ComPtr<IVntPlayTitleImageReference> reference;
    LONG width = 0, height = 0;
  };
  // strip keeps pointers into this map. Inserting into a std::map does not move its existing
  // entries, so the pointers stay valid while further names are added; a vector of Loaded could
  // not promise that.
  std::map<std::string, Loaded> byName;
  std::vector<const Loaded*> strip;
  std::vector<int> widths, heights;
  for (const std::string& path : script.targas) {
    // A repeated name skips the loading but still adds its size and a strip entry: A, B, A loads
    // two pictures and gives three entries.
    auto [at, fresh] = byName.try_emplace(path);
    Loaded& l = at->second;
    if (fresh) {
      IVntPlayTitleImage* image = nullptr;
      IVntPlayTitleImageReference* reference = nullptr;
      // Clears error information left by earlier calls, so that the description taken below cannot
      // belong to something else. It is cleared again before the second load for the same reason.
      SetErrorInfo(0, nullptr);
      hr = vnt::pictures::LoadTitleImage(path.c_str(), &image, &l.width, &l.height);
      if (image) image->Release();
      if (hr == S_OK) {
        SetErrorInfo(0, nullptr);
        hr = vnt::pictures::LoadTitleImageReference(path.c_str(), &reference, &l.width, &l.height);
      }
      if (hr != S_OK) {
        std::string why = vantor::com::TakeErrorDescription();
        const bool missing =
            hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        if (why.empty()) why = missing ? "file not found" : "it cannot be read as a picture";
        // A success code other than S_OK is also a refusal here, so it is replaced by E_FAIL.
        return ScriptFailure("its picture " + path + " cannot be loaded: " + why, FAILED(hr) ? hr : E_FAIL);
      }
      l.reference.Attach(reference);
    }
    widths.push_back(l.width);
    heights.push_back(l.height);
    strip.push_back(&l);
  }
  // S_FALSE is a success code in COM, but MakeTitleMove hands out an object only on S_OK, so an
  // empty script still makes no title.
  if (strip.empty())
    return ScriptFailure(script.blank ? "the title script is empty" : "the title script names no picture (\"targa\")",
                         S_FALSE);
  const TitleGeometry g = ComputeTitleGeometry(script, W, H, widths, heights);
  std::string tooLong;
  // The strip runs along the direction of movement, so a crawl is measured by its widths and a
  // roll by its heights.
  if (!StripFits(PlanStrip(script, g), script.crawl ? widths : heights, &tooLong))
    return ScriptFailure(tooLong, E_INVALIDARG);
  type_ = script.crawl ? MoveToLeft : MoveToUp;
  precision_ = script.sub;
  // The script's speed is passed on as the step itself, whereas Init first divides a speed per
  // second by 2 * frameRate_.
  if (FAILED(hr = MakeMover(board, script.speed, g.x0, g.y0, g.dx, g.dy))) return hr;
  // Both buffer sizes are in frames, as in Init: a del of 25 asks for 50 and 25.
  hr = mover_->OpenOnBoard(board, 2 * script.del, script.del);
  if (hr != S_OK) {
    mover_.reset();
    return hr;
  }
  const StripPlan plan = PlanStrip(script, g);
  if (plan.leading > 0 && FAILED(hr = AddEmpty(plan.leading))) return hr;
  // The leading gap is queued once, the trailing gap after each pass. With gaps of 720, two
  // pictures of 1000 and loop = 2, the strip is 720 + 2 * (2000 + 720) = 6160 long. On a failure
  // the half-filled mover stays in place and goes when MakeTitleMove releases the object.
  for (int pass = 0; pass < plan.loop; ++pass) {
    for (const Loaded* l : strip)
      if (FAILED(hr = AddImage(l->reference.Get()))) return hr;
    if (FAILED(hr = AddEmpty(plan.trailing))) return hr;
  }
  return S_OK;
}

// Queues a stretch of a picture, measured along the direction of movement. A length of 0 or -1
// means the whole picture and so fits only with start = 0: start 10 with length 0 on a picture of
// 100 gives 110 and is refused.
STDMETHODIMP CVntPlayTitleMove::AddImagePart(IUnknown* image, LONG start, LONG length) {
  if (!mover_) return E_ACCESSDENIED;
  if (!image || start < 0 || length < -1) return E_INVALIDARG;
  vantor::com::ComPtr<IVntPlayTitleImage> picture;
  vantor::com::ComPtr<IVntPlayTitleImageReference> reference;
  LONG w = 0, h = 0;
  if (const HRESULT hr = QueryTitlePicture(image, picture, reference, &w, &h); FAILED(hr)) return hr;
  const LONG whole = mover_->Horizontal() ? w : h;
  if (length < 1) length = whole;
  if (static_cast<long long>(start) + length > whole) return E_INVALIDARG;
  // Allocated before the locks are taken, so that no return path leaves a picture locked without
  // an item to hold it.
  auto item = std::unique_ptr<TitleMoverItem>(new (std::nothrow) TitleMoverItem);
  if (!item) return E_OUTOFMEMORY;
  // QueryTitlePicture sets only one of the two pointers on success, so one lock is taken and the
  // item holds either a picture or a reference.
  if (picture) picture->Lock();
  if (reference) reference->Lock();
  item->image = std::move(picture);
  item->reference = std::move(reference);
  item->start = start;
  item->length = length;
  mover_->QueueItem(std::move(item));
  return S_OK;
}

// Creates the object, runs the given initialiser and hands the object out only on S_OK. Otherwise
// *out stays null, and the release drops the new object with whatever the initialiser had built.
template <class Init>
HRESULT MakeTitleMove(IVntPlayTitleMove** out, Init init) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IVntPlayTitleMove* made = nullptr;
  HRESULT hr = vnt::playserver::ObjectRoot::Create<CVntPlayTitleMove>(nullptr, IID_IVntPlayTitleMove,
                                                              reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return hr;
  // The downcast holds because Create has just built this very class.
  hr = init(static_cast<CVntPlayTitleMove*>(made));
  if (hr != S_OK) {
    made->Release();
    return hr;
  }
  *out = made;
  return S_OK;
}

}  // namespace

HRESULT CreateTitleMove(IVntBoard* board, double maxSpeed, LONG type, LONG x0, LONG y0, LONG dx, LONG dy,
                        LONG precision, double maxBufferTime, double minBufferTime, IVntPlayTitleMove** out) {
  return MakeTitleMove(out, [&](CVntPlayTitleMove* m) {
    return m->Init(board, maxSpeed, type, x0, y0, dx, dy, precision, maxBufferTime, minBufferTime);
  });
}

HRESULT CreateTitleFromSpt(IVntBoard* board, BSTR fileName, IVntPlayTitleMove** out) {
  return MakeTitleMove(out, [&](CVntPlayTitleMove* m) { return m->InitFromScript(board, fileName); });
}

// Does nothing for a null pointer or an object without a mover. The static_cast makes no run-time
// check, so the pointer must come from CreateTitleMove or CreateTitleFromSpt.
void DiscardQueuedTitle(IVntPlayTitleMove* move) {
  // Only our own objects are handed to the title player.
  if (TitleMover* mover = move ? static_cast<CVntPlayTitleMove*>(move)->Mover() : nullptr) mover->DiscardQueue();
}

// The frame rate is written only when all three reads succeed, but width may already be set when a
// later read fails. Field rate codes up to 26 give 25.0, and 27 and above give 29.97.
HRESULT ReadOutputFormat(IUnknown* board, LONG* width, LONG* height, double* frameRate) {
  vantor::com::ComPtr<IVntBoardOutput> output;
  if (!board || FAILED(board->QueryInterface(IID_IVntBoardOutput, output.OutVoid())) || !output) return E_FAIL;
  LONG code = 0;
  HRESULT hr = output->GetValue(vdc_output_field_rate, &code);
  if (SUCCEEDED(hr)) hr = output->GetValue(vdc_output_width, width);
  if (SUCCEEDED(hr)) hr = output->GetValue(vdc_output_height, height);
  if (FAILED(hr)) return hr;
  *frameRate = code < 27 ? 25.0 : 29.97;
  return S_OK;
}

// *script is assigned only after the text has been read, so a failure leaves the caller's script
// as it was.
HRESULT ReadSptFile(BSTR fileName, SptScript* script) {
  std::string name = vantor::com::Utf8FromBstr(fileName);
  if (name.size() > kMaxSptPath) name.resize(kMaxSptPath);
  if (name.empty()) return ScriptFailure("no title script is named", E_INVALIDARG);
  std::string text;
  if (std::string why; !ReadSptText(name, text, why)) return ScriptFailure(why, E_INVALIDARG);
  *script = ParseSptScript(text, name);
  return S_OK;
}

// Asks for the picture interface first and for the reference only if that is not there, so at most
// one pointer is set on success. An object with neither gives E_INVALIDARG; one that cannot tell
// its size gives E_UNEXPECTED.
HRESULT QueryTitlePicture(IUnknown* object, vantor::com::ComPtr<IVntPlayTitleImage>& picture,
                          vantor::com::ComPtr<IVntPlayTitleImageReference>& reference, LONG* width, LONG* height) {
  if (SUCCEEDED(object->QueryInterface(IID_IVntPlayTitleImage, picture.OutVoid())) && picture)
    return FAILED(picture->GetImageInfo(width, height)) ? E_UNEXPECTED : S_OK;
  if (SUCCEEDED(object->QueryInterface(IID_IVntPlayTitleImageReference, reference.OutVoid())) && reference) {
    BSTR name = nullptr;
    const HRESULT hr = reference->GetImageInfo(&name, width, height);
    // The name is not needed, but the caller owns the returned BSTR. SysFreeString accepts null,
    // so this also holds when the call fails.
    SysFreeString(name);
    return FAILED(hr) ? E_UNEXPECTED : S_OK;
  }
  return E_INVALIDARG;
}

// Picks what can be shown from both the request and the data present. Bit 1 wins over bit 2, and 4
// is added for alpha: showType 7 with picture and alpha gives 5, showType 6 with a picture alone
// gives 2. Zero means that nothing requested is in the data.
LONG ShowMaskForImage(LONG showType, LONG dataType, bool compressed) {
  const LONG picture = compressed ? VntPlayJPEG : VntPlayYCrCb;
  const LONG alpha = compressed ? VntPlayRLEAlpha : VntPlayAlpha;
  LONG mask = 0;
  if (dataType & picture) mask = showType & 1 ? 1 : showType & 2 ? 2 : 0;
  if ((dataType & alpha) && (showType & 4)) mask |= 4;
  return mask;
}

// Keeps the three show bits and adds 32 for placement: showType 5 with placement becomes 37.
LONG ResourceMaskForShow(LONG showType, bool needsPlacement) { return (showType & 7) | (needsPlacement ? 32 : 0); }

// Narrows the mask to the show bits granted; the ~7 part leaves its higher bits alone. A mask of 5
// with 36 granted becomes 4 and succeeds. When a needed placement bit is not granted, the function
// returns early with the mask unchanged.
bool GrantedShowMask(LONG granted, LONG* showMask, bool needsPlacement) {
  if (needsPlacement && !(granted & 32)) return false;
  *showMask &= granted | ~LONG{7};
  return *showMask != 0;
}

}  // namespace vnt::titles
