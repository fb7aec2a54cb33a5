// VntPlaySlideShow: title pictures one after another in a region of the
// output, each for its time, with soft fades of its alpha. Every frame of a
// picture is packed into the board's units and sent through the FIFO (kind
// 15, one block a field); a held picture is sent once and stays up.
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/titles/slide_pixels.h"
#include "VntPlayServer/titles/title_mover.h"
#include "VntPlayServer/titles/title_objects.h"
#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/win/cpu.h"
#include "platform/win/error.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace vnt::titles {


namespace {

// Run also waits this long when slides are queued but lie too far ahead, so its look-ahead test is
// repeated as playback moves on, without a new slide to wake it.
constexpr DWORD kSlideQueueWaitMs = 100;
constexpr std::size_t kPageBytes = 4096;
// Longer than any show; keeps every frame number within 32 bits.
constexpr double kLongestSlide = 1e7;

// Owns one lock on each pointer that is set: AddImageSoft locks after a successful query, the
// destructor unlocks before the members release. A pointer left set without a lock would be
// unlocked once too often. With both pointers null the item is an empty stretch.
struct SlideItem {
  ~SlideItem() {
    if (image) image->Unlock();
    if (reference) reference->Unlock();
  }
  ComPtr<IVntPlayTitleImage> image;
  ComPtr<IVntPlayTitleImageReference> reference;
  double duration = 0, fadeIn = 0, fadeOut = 0;
};

// Where a picture of w x h sits in a region of dx x dy.
struct Placement {
  // left + copied + right is dx, and above + rows + below is dy / 2, so each field always fills
  // the region.
  int copied = 0, skipLeft = 0, left = 0, right = 0;  // columns
  int above = 0, below = 0, skipTop = 0, rows = 0;    // lines of each field, rows of the picture
};

// Centres the picture, or crops it evenly when it is larger, keeping every edge on a whole 4-pixel
// unit. With dx 720 and w 101, copied is 100, skipLeft 1, left 308 and right 312. With dy 576 and
// h 101, above is 118, rows 50 and below 120; the odd last row is dropped.
Placement Place(int w, int h, int dx, int dy) {
  Placement p;
  if (w == dx) {
    p.copied = w;
  } else if (w < dx) {
    p.copied = w & ~3;
    p.skipLeft = w & 1;
    p.left = ((dx - w) / 2) & ~3;
    p.right = dx - p.left - p.copied;
  } else {
    p.copied = dx;
    p.skipLeft = (w - dx) / 2;
  }
  if (h >= dy) {
    p.skipTop = (h - dy) / 2;
    p.rows = dy / 2;
  } else {
    p.above = (dy - h) / 4;
    p.rows = h / 2;
    p.below = dy / 2 - h / 2 - p.above;
  }
  return p;
}

class CVntPlaySlideShow final : public vnt::playserver::ObjectRoot,
                        public vantor::com::DispatchWithoutTypeInfo<IVntPlaySlideShow>,
                        public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlaySlideShow>,
                        private FifoRunner {
 public:
  explicit CVntPlaySlideShow(IUnknown* outer) : ObjectRoot(outer) {}
  ~CVntPlaySlideShow() override;
  VNT_DELEGATING_UNKNOWN

  HRESULT Init(IVntBoard* board, LONG x0, LONG y0, LONG dx, LONG dy, double maxBufferTime, double minBufferTime);

  STDMETHODIMP GetRegionArea(LONG* x0, LONG* y0, LONG* dx, LONG* dy) override {
    Region(x0, y0, dx, dy);
    return S_OK;
  }
  STDMETHODIMP get_State(VntPlaybackState* state) override {
    if (!state) return E_POINTER;
    *state = static_cast<VntPlaybackState>(GetState());
    return S_OK;
  }
  STDMETHODIMP put_State(VntPlaybackState state) override { return SetState(state); }
  STDMETHODIMP AddImage(IUnknown* image, double duration) override { return AddImageSoft(image, duration, 0, 0); }
  STDMETHODIMP AddEmpty(double duration) override {
    if (Finished()) return E_ACCESSDENIED;
    // Written as a negated comparison so that NaN is refused too. Durations down to -0.001 pass as
    // rounding noise and become 0.
    if (!(duration >= -0.001) || duration > kLongestSlide) return E_INVALIDARG;
    auto slide = std::unique_ptr<SlideItem>(new (std::nothrow) SlideItem);
    if (!slide) return E_OUTOFMEMORY;
    slide->duration = std::max(0.0, duration);
    Queue(std::move(slide));
    return S_OK;
  }
  STDMETHODIMP get_FullTime(double* t) override { return Time(t, [&] { return taken_ + Queued(); }); }
  STDMETHODIMP get_CurrentTime(double* t) override { return Time(t, [&] { return Current(); }); }
  STDMETHODIMP get_WorkingTime(double* t) override { return Time(t, [&] { return taken_; }); }
  // The queued time plus what is taken but not yet played: with 12 s taken, 9.5 s played and 5 s
  // queued it gives 7.5. Playback beyond the taken time counts as 0, not as a negative rest.
  STDMETHODIMP get_RestPlaybackTime(double* t) override {
    return Time(t, [&] {
      const double current = Current();
      return Queued() + (current < taken_ ? taken_ - current : 0);
    });
  }
  STDMETHODIMP get_RestWorkingTime(double* t) override { return Time(t, [&] { return Queued(); }); }
  STDMETHODIMP SetStateAtBoardTime(VntPlaybackState state, double boardTime) override {
    return FifoRunner::SetStateAtBoardTime(state, boardTime);
  }
  STDMETHODIMP AddImageSoft(IUnknown* image, double duration, double fadeIn, double fadeOut) override;

 private:
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlaySlideShow) || IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlaySlideShow*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }
  // Runs the getter's formula under queueLock_. Run moves a slide from queue_ to taken_ under the
  // same lock, so no sum misses a slide or counts it twice.
  template <class F>
  HRESULT Time(double* out, F value) {
    if (!out) return E_POINTER;
    if (Finished()) return E_ACCESSDENIED;
    std::lock_guard lock(queueLock_);
    *out = value();
    return S_OK;
  }
  // The caller holds queueLock_; the mutex is not recursive, so it must not be taken here.
  double Queued() const {
    double sum = 0;
    for (const auto& s : queue_) sum += s->duration;
    return sum;
  }
  double Current() {
    LONG frame = 0;
    fifo_.player.CurrentFrame(&frame);
    return frame / frameRate_;
  }
  void Queue(std::unique_ptr<SlideItem> slide) {
    {
      std::lock_guard lock(queueLock_);
      queue_.push_back(std::move(slide));
    }
    // Called after the lock is released, so a woken worker does not run straight into it.
    NotifyQueued();
  }
  HRESULT Run() override;
  bool QueueEmpty() override {
    std::lock_guard lock(queueLock_);
    return queue_.empty();
  }
  HRESULT SendSlide(const SlideItem& slide, double start);
  // One frame at levels l0 and l1 of fields 0 and 1; pixels null: a clear frame.
  HRESULT SendFrame(LONG frame, const std::uint8_t* pixels, int w, int h, int l0, int l1);
  std::size_t WriteRow(std::uint8_t* base, std::size_t at, const std::uint8_t* row, int level);

  ComPtr<IVntBoardWindow> window_;
  double frameRate_ = 25.0, maxBuffer_ = 1.0;
  // Upper bound of one packed frame, page ends included; it sizes the FIFO in Init and the room
  // SendFrame waits for.
  LONG frameBytes_ = 0;
  std::vector<std::uint8_t> blank_, staging_;
  PixelKernels kernels_{};
  std::mutex queueLock_;
  std::deque<std::unique_ptr<SlideItem>> queue_;
  // Seconds of all slides the worker has taken off the queue, the one being sent included. Guarded
  // by queueLock_ and carried on from run to run.
  double taken_ = 0;
};

HRESULT CVntPlaySlideShow::Init(IVntBoard* board, LONG x0, LONG y0, LONG dx, LONG dy, double maxBufferTime,
                        double minBufferTime) {
  if (!board) return E_POINTER;
  HRESULT hr = board->QueryInterface(IID_IVntBoardWindow, window_.OutVoid());
  if (FAILED(hr)) return hr;
  LONG W = 0, H = 0;
  if (FAILED(hr = ReadOutputFormat(board, &W, &H, &frameRate_))) return hr;
  // A NaN fails the comparison and gives 1.0. The minimum is then held between 0.25 and nine
  // tenths of the maximum: a maximum of 2 with a minimum of 5 gives 1.8.
  maxBuffer_ = maxBufferTime >= 1.0 ? maxBufferTime : 1.0;
  double minBuffer = minBufferTime <= 0.9 * maxBuffer_ ? minBufferTime : 0.9 * maxBuffer_;
  if (!(minBuffer >= 0.25)) minBuffer = 0.25;
  // Columns come in fours because a packed unit holds 4 pixels, and lines in twos so that both
  // fields get the same number of rows. The sums are widened so that a huge offset cannot wrap
  // past the test.
  if (x0 < 0 || y0 < 0 || dx <= 0 || dy <= 0 || static_cast<long long>(x0) + dx > W ||
      static_cast<long long>(y0) + dy > H || x0 % 4 || dx % 4 || y0 % 2 || dy % 2 || maxBuffer_ > 3600)
    return E_INVALIDARG;
  x0_ = x0, y0_ = y0, dx_ = dx, dy_ = dy;
  const long long area3 = 3LL * dx * dy;
  // Four pixels take 12 bytes, so 3 a pixel. A 4096-byte page holds 341 units, 4092 bytes, and
  // loses its last 4. A region of 720 x 576 has 1244160 bytes of units and crosses 304 such pages,
  // giving 1244160 + 1216 + 4 = 1245380.
  frameBytes_ = static_cast<LONG>(area3 + area3 / 4092 * 4 + 4);
  const long long frames = static_cast<long long>(maxBuffer_ * frameRate_ + 0.5);
  const long long minFrames = static_cast<long long>(minBuffer * frameRate_ + 0.5);
  // The FIFO size is passed as a LONG. At 1245380 bytes a frame, 1724 frames fit, about 69 seconds
  // at 25 frames a second.
  if (frames * frameBytes_ > 0x7FFFFFFF) return E_INVALIDARG;
  ComPtr<IVntPlay> play;
  if (FAILED(board->QueryInterface(IID_IVntPlay, play.OutVoid())) || !play) return E_FAIL;
  ComPtr<IVntFifo> fifo;
  LONG actual = 0;
  if (FAILED(hr = play->CreateFifo(static_cast<LONG>(frames * frameBytes_), static_cast<LONG>(minFrames * frameBytes_),
                                   &actual, fifo.Out())))
    return hr;
  if (!fifo || FAILED(fifo.As(IID_IVntFifoRegion, fifo_.region)) || !fifo_.region) return E_UNEXPECTED;
  if (FAILED(hr = fifo_.Open(fifo.Get(), actual))) return hr;
  // The blank row covers the whole region, however wide.
  blank_.assign(static_cast<std::size_t>(dx) * 4, 0);
  staging_.resize(static_cast<std::size_t>(dx) * 4);
  // Comes last: the worker uses the FIFO, the rows and the region, so all of them must be set
  // before it starts.
  return StartWorker(THREAD_PRIORITY_HIGHEST);
}

CVntPlaySlideShow::~CVntPlaySlideShow() {
  // Called here and not left to a base class, since the worker calls Run and QueueEmpty, which use
  // members that are gone once this destructor ends.
  Shutdown();
  std::lock_guard lock(queueLock_);
  queue_.clear();
}

STDMETHODIMP CVntPlaySlideShow::AddImageSoft(IUnknown* image, double duration, double fadeIn, double fadeOut) {
  if (Finished()) return E_ACCESSDENIED;
  if (!image) return E_POINTER;
  // The slide must hold both fades, with 1 ms of slack for rounding: fades of 1 s each pass with a
  // duration of 1.9995. The negated comparisons refuse NaN as well.
  if (!(fadeIn >= -0.001) || !(fadeOut >= -0.001) || !(duration + 0.001 >= fadeIn + fadeOut) ||
      duration > kLongestSlide)
    return E_INVALIDARG;
  auto slide = std::unique_ptr<SlideItem>(new (std::nothrow) SlideItem);
  if (!slide) return E_OUTOFMEMORY;
  LONG w = 0, h = 0;
  if (const HRESULT hr = QueryTitlePicture(image, slide->image, slide->reference, &w, &h); FAILED(hr)) {
    slide->image.Reset();  // nothing was locked
    slide->reference.Reset();
    return hr;
  }
  // The lock lasts until the SlideItem is destroyed, either after the worker has sent the slide or
  // when the queue is cleared. Nothing between here and Queue returns early.
  if (slide->image) slide->image->Lock();
  if (slide->reference) slide->reference->Lock();
  slide->duration = std::max(0.0, duration);
  slide->fadeIn = std::max(0.0, fadeIn);
  slide->fadeOut = std::max(0.0, fadeOut);
  Queue(std::move(slide));
  return S_OK;
}

HRESULT CVntPlaySlideShow::Run() {
  auto& player = fifo_.player;
  HRESULT hr = player.Reset(player.StartFrame(), timeline::kFifoRealTime);
  if (FAILED(hr)) return hr;
  const vantor::win::CpuInfo cpu = vantor::win::ProbeCpu();
  // kernels_ holds null routines until this line, so it must run before the first SendSlide.
  kernels_ = SlideKernelsFor(cpu.sse2 ? 15 : cpu.sse ? 7 : cpu.mmxExt ? 3 : cpu.mmx ? 1 : 0);
  double base;  // slides of this run start from the time taken before it
  {
    std::lock_guard lock(queueLock_);
    base = taken_;
  }
  while (!Stopping()) {
    LONG f = 0;
    if (FAILED(hr = player.CurrentFrame(&f))) return hr;
    std::unique_ptr<SlideItem> slide;
    double start = 0;
    {
      std::lock_guard lock(queueLock_);
      // Takes a slide only if it starts less than maxBuffer_ seconds after the playing position.
      // With 100 frames played at 25 a second and a buffer of 2 s, slides starting before 6 s are
      // taken.
      if (!queue_.empty() && taken_ - base < (f - player.StartFrame()) / frameRate_ + maxBuffer_) {
        slide = std::move(queue_.front());
        queue_.pop_front();
        start = taken_ - base;
        // Start and new total change in the same locked step as the removal, so each slide starts
        // exactly where the one before it ends.
        taken_ += slide->duration;
      }
    }
    if (!slide) {
      // Reached when the queue is empty or enough is buffered: there is nothing more to prepare
      // for now.
      player.SignalPrepared();
      WaitQueued(kSlideQueueWaitMs);
      continue;
    }
    hr = SendSlide(*slide, start);
    // Unlocks the picture before the result is looked at and before any further wait, whatever the
    // outcome.
    slide.reset();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) break;  // deactivated: the stop is on its way
  }
  return S_OK;
}

// Turns a slide starting s seconds into the run into frames. Start and end are each rounded from
// the run's time, not from the slide's length, so errors do not add up: half-second slides at 25
// frames a second change at frames 13, 25 and 38. S_FALSE from a send is passed up to Run.
HRESULT CVntPlaySlideShow::SendSlide(const SlideItem& slide, double s) {
  auto& player = fifo_.player;
  const double F = frameRate_;
  const LONG S = player.StartFrame();
  if (!slide.image && !slide.reference) {
    // One clear frame is enough, however long the stretch: it stays up until the next slide's
    // first frame.
    const LONG frame = std::max(static_cast<LONG>(s * F + 0.5) + S, player.NextFrame());
    return SendFrame(frame, nullptr, 0, 0, 0, 0);
  }
  std::vector<std::uint8_t> pixels;
  LONG w = 0, h = 0;
  HRESULT hr = ReadTitlePixels(slide.image, slide.reference, pixels, &w, &h);
  if (FAILED(hr)) return hr;

  const double a = slide.fadeIn, b = slide.fadeOut, d = slide.duration;
  const LONG N = player.NextFrame();
  // No frame may lie before the player's next one, so a late slide starts at N and still gets at
  // least one frame. A slide of no duration that is on time gets none, as e then equals i.
  const LONG i = std::max(static_cast<LONG>(s * F + 0.5) + S, N);
  const LONG e = std::max(S + static_cast<LONG>((s + d) * F + 0.5), N + 1);
  const LONG m = a >= 0.001 ? static_cast<LONG>(a * F + 0.5) : 0;
  const LONG n = b >= 0.001 ? static_cast<LONG>(b * F + 0.5) : 0;
  // The level moves 256 over the fade at two fields a frame. For 1 s at 25 frames a second that is
  // 5.12 a field: the rise starts at 5 and ends at 256, which is full, and the fall starts at 250
  // and ends at 0, which is clear.
  const double rise = a < 0.001 ? 128 : 128 / (a * F);
  const double fall = b < 0.001 ? 128 : 128 / (b * F);
  auto send = [&](LONG frame, double l0, double l1) {
    return SendFrame(frame, pixels.data(), w, h, static_cast<int>(l0), static_cast<int>(l1));
  };
  // True when at least one frame is left between the fades. For 2 s with fades of 0.5 s at 25
  // frames a second, m and n are 13 and e is 50: frames 0 to 12 rise, frame 13 is sent once at
  // full level and held, and frames 37 to 49 fall.
  if (e - n - m - i >= 1) {
    double level = 0.499;
    for (LONG j = 0; j < m; ++j) {
      const double l0 = level += rise;
      const double l1 = level += rise;
      if ((hr = send(i + j, l0, l1)) != S_OK) return hr;
    }
    if ((hr = send(i + m, 255, 255)) != S_OK) return hr;
    level = 255.499;
    for (LONG j = 0; j < n; ++j) {
      const double l0 = level -= fall;
      const double l1 = level -= fall;
      if ((hr = send(e - n + j, l0, l1)) != S_OK) return hr;
    }
    return S_OK;
  }
  // The fades do not fit: every frame is sent, rising while the time is within the fade in.
  double t = 0.499, up = 0.499, down = 255.499;
  for (LONG frame = i; frame < e; ++frame) {
    double levels[2];
    for (double& l : levels) {
      t += 0.5 / F;
      l = t <= a ? (up += rise) : (down -= fall);
    }
    if ((hr = send(frame, levels[0], levels[1])) != S_OK) return hr;
  }
  return S_OK;
}

// Packs one row of dx_ pixels at offset at and returns the offset after it, skipped bytes
// included. dx_ is a multiple of 4, so no pixel is left over.
std::size_t CVntPlaySlideShow::WriteRow(std::uint8_t* base, std::size_t at, const std::uint8_t* row, int level) {
  const SlideRowRoutine routine = kernels_.For(level);
  std::uint8_t unit[12];
  for (int px = 0; px + 4 <= dx_; px += 4) {
    // No unit crosses a 4096-byte page of FIFO memory: the page's last bytes are skipped.
    const std::size_t inPage = (reinterpret_cast<std::uintptr_t>(base) + at) % kPageBytes;
    // Tested on the address, not on the offset, as base need not start a page. From a page start,
    // 341 units reach 4092; another 12 bytes would cross, so the next unit goes to 4096.
    if (inPage + 12 > kPageBytes) at += kPageBytes - inPage;
    routine(unit, row + static_cast<std::size_t>(px) * 4, 4, level);
    std::memcpy(base + at, unit, 12);
    at += 12;
  }
  return at;
}

HRESULT CVntPlaySlideShow::SendFrame(LONG frame, const std::uint8_t* pixels, int w, int h, int l0, int l1) {
  auto& player = fifo_.player;
  BYTE* base = nullptr;
  // Room for a frame and for the page ends skipped before its first unit.
  HRESULT hr = player.WaitRoom(frameBytes_ + 12, &base);
  if (hr != S_OK) return hr;
  // Without pixels the whole field counts as blank rows below and rows is 0, so the loop that
  // reads the picture never runs on the null pointer.
  const Placement p = pixels ? Place(w, h, dx_, dy_) : Placement{0, 0, 0, 0, 0, dy_ / 2, 0, 0};
  std::size_t at = 0;
  for (int field = 0; field < 2; ++field) {
    const int level = pixels ? (field ? l1 : l0) : 0;
    const std::size_t fieldStart = at;
    // Blank rows have zero alpha, which stays zero at every level, so margins never fade in with
    // the picture.
    for (int k = 0; k < p.above; ++k) at = WriteRow(base, at, blank_.data(), level);
    for (int k = 0; k < p.rows; ++k) {
      // Picture rows are stored top line first.
      const int row = p.skipTop + 2 * k + field;
      const std::uint8_t* src = pixels + (static_cast<std::size_t>(row) * w + p.skipLeft) * 4;
      std::memcpy(staging_.data(), blank_.data(), static_cast<std::size_t>(p.left) * 4);
      std::memcpy(staging_.data() + static_cast<std::size_t>(p.left) * 4, src, static_cast<std::size_t>(p.copied) * 4);
      std::memcpy(staging_.data() + static_cast<std::size_t>(p.left + p.copied) * 4, blank_.data(),
                  static_cast<std::size_t>(p.right) * 4);
      at = WriteRow(base, at, staging_.data(), level);
    }
    for (int k = 0; k < p.below; ++k) at = WriteRow(base, at, blank_.data(), level);
    // The length runs from the field's start offset and so includes page ends skipped inside it;
    // field 1 follows in the same block of room.
    if ((hr = player.AddData(frame, field, VntKindSlidePage, static_cast<LONG>(at - fieldStart))) != S_OK) return hr;
  }
  return player.EndFrame(frame);
}

}  // namespace

HRESULT CreateSlideShow(IVntBoard* board, LONG x0, LONG y0, LONG dx, LONG dy, double maxBufferTime,
                        double minBufferTime, IVntPlaySlideShow** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IVntPlaySlideShow* made = nullptr;
  HRESULT hr = vnt::playserver::ObjectRoot::Create<CVntPlaySlideShow>(nullptr, IID_IVntPlaySlideShow,
                                                              reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return hr;
  hr = static_cast<CVntPlaySlideShow*>(made)->Init(board, x0, y0, dx, dy, maxBufferTime, minBufferTime);
  // Any result but S_OK, other success codes included, drops the object and is returned with the
  // caller's pointer still null.
  if (hr != S_OK) {
    made->Release();
    return hr;
  }
  *out = made;
  return S_OK;
}

}  // namespace vnt::titles
