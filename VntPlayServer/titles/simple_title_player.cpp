// VntPlaySimpleTitlePlayer: plays a title script on one board. The script's
// pictures stay references in a page list; a working thread loads each and
// feeds it to a title move only as it comes within the look-ahead of what is
// on screen. A still logo can be shown beside the title through a slide show.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/titles/simple_title_player.h"
#include "VntPlayServer/titles/title_kernels.h"
#include "VntPlayServer/titles/title_objects.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/win/debug.h"
#include "platform/win/error.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace vnt::titles {

using vantor::com::ComPtr;

namespace {

// Turns a script into a list of pages laid end to end along one strip and feeds them to a title
// move from a worker thread. LoadScript builds the list and the move, Prepare starts a run of the
// worker, Start pauses or plays, and Stop ends the run and sets the list back to the page on
// screen. The worker loops through Feed and WaitUntilNeeded until the list ends or stop_ is set.
// Callers and worker share the list under listLock_, and the flags and events tell each side when
// the other is done.
std::atomic<bool> gThrowForTest{false};
// A stop may have to wait this long for the worker, which looks at stop_ only between sleeps.
constexpr DWORD kNeededPollMs = 100;
constexpr LONG kFilterFrameFlag = 1, kFilterHorizontalFlag = 16;

// A script that names more than a title holds: refused with the reason.
HRESULT Refuse(const std::string& why) {
  return vantor::com::ReportError(IID_IVntPlaySimpleTitlePlayer, "VntPlaySimpleTitlePlayer", why, E_INVALIDARG);
}

// Pages leave no gaps: end is start + length, and the next page starts there. The unit is columns
// for a crawl and lines otherwise.
struct TitlePage {
  ComPtr<IVntPlayTitleImageReference> reference;  // none: an empty stretch
  LONG start = 0, end = 0, length = 0;
};

class CVntPlaySimpleTitlePlayer final : public vnt::playserver::ObjectRoot,
                                public vantor::com::DispatchWithoutTypeInfo<IVntPlaySimpleTitlePlayer>,
                                public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlaySimpleTitlePlayer> {
 public:
  explicit CVntPlaySimpleTitlePlayer(IUnknown* outer) : ObjectRoot(outer) {}
  ~CVntPlaySimpleTitlePlayer() override;
  VNT_DELEGATING_UNKNOWN

  HRESULT Init(IVntBoard* board);

  STDMETHODIMP get_TitleBank(LONG* bank) override {
    if (!bank) return E_POINTER;
    return window_->GetTitleBank(bank);
  }
  STDMETHODIMP put_TitleBank(LONG bank) override { return window_->SetTitleBank(bank); }
  STDMETHODIMP LoadScript(BSTR fileName) override;
  STDMETHODIMP LoadLogo(BSTR fileName) override {
    return LoadLogoFile(vantor::com::Utf8FromBstr(fileName), 0, 0, 0, 0);
  }
  STDMETHODIMP get_UseLogo(LONG* use) override {
    if (!use) return E_POINTER;
    *use = useLogo_ ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP put_UseLogo(LONG use) override;
  STDMETHODIMP get_State(VntPlaybackState* state) override {
    if (!state) return E_POINTER;
    // The move can change state by itself, so its state is taken over before answering.
    Poll();
    *state = static_cast<VntPlaybackState>(state_.load());
    return S_OK;
  }
  STDMETHODIMP put_State(VntPlaybackState state) override;
  STDMETHODIMP StopOnNextImage() override;
  STDMETHODIMP get_SpeedScale(double* scale) override {
    if (!scale) return E_POINTER;
    *scale = speedScale_;
    return S_OK;
  }
  STDMETHODIMP put_SpeedScale(double scale) override {
    // Written as a negation so that NaN is refused too. The move is created at twice the script's
    // speed, so a scale of 1 becomes its step scale 0.5, and 2 becomes 1.
    if (!(scale >= 0) || scale > 2) return E_INVALIDARG;
    if (move_) {
      const HRESULT hr = move_->put_StepScale(scale / 2);
      if (FAILED(hr)) return hr;
    }
    speedScale_ = scale;
    return S_OK;
  }
  STDMETHODIMP get_FullLength(LONG* length) override {
    if (!length) return E_POINTER;
    *length = FullLength();
    return S_OK;
  }
  STDMETHODIMP get_CurrentPosition(LONG* position) override {
    return FromMove(position, [&](LONG* p) { return move_->get_CurrentPosition(p); });
  }
  STDMETHODIMP get_WorkingPosition(double* position) override {
    return FromMove(position, [&](double* p) { return move_->get_WorkingPosition(p); });
  }
  // The start of the next page to feed, counted from where playback began; 0 once the whole list
  // has been handed over.
  STDMETHODIMP get_ReadingPosition(LONG* position) override {
    if (!position) return E_POINTER;
    std::lock_guard lock(listLock_);
    *position = current_ < pages_.size() ? pages_[current_].start - playbackStart_ : 0;
    return S_OK;
  }
  STDMETHODIMP get_RestPlaybackLength(LONG* length) override {
    LONG c = 0;
    // A null length is passed on as null, so that FromMove answers E_POINTER and the result is
    // never written through it.
    const HRESULT hr = FromMove(length ? &c : nullptr, [&](LONG* p) { return move_->get_CurrentPosition(p); });
    if (hr == S_OK) *length = FullLength() - c;
    return hr;
  }
  STDMETHODIMP get_RestWorkingLength(double* length) override {
    double w = 0;
    const HRESULT hr = FromMove(length ? &w : nullptr, [&](double* p) { return move_->get_WorkingPosition(p); });
    if (hr == S_OK) *length = FullLength() - w;
    return hr;
  }
  STDMETHODIMP get_RestReadingLength(LONG* length) override {
    if (!length) return E_POINTER;
    std::lock_guard lock(listLock_);
    LONG sum = 0;
    for (std::size_t i = current_; i < pages_.size(); ++i) sum += pages_[i].length;
    *length = sum;
    return S_OK;
  }
  // Only passes the request on, to the logo first. state_ is left as it is and follows when a
  // later Poll reads the move.
  STDMETHODIMP SetStateAtBoardTime(VntPlaybackState state, double boardTime) override {
    Poll();
    if (!move_) return E_UNEXPECTED;
    if (logo_) {
      const HRESULT hr = logo_->SetStateAtBoardTime(state, boardTime);
      if (FAILED(hr)) return hr;
    }
    return move_->SetStateAtBoardTime(state, boardTime);
  }

 private:
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlaySimpleTitlePlayer) || IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlaySimpleTitlePlayer*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }
  // A position of the title move, counted from where playback last began.
  template <class T, class F>
  HRESULT FromMove(T* out, F get) {
    if (!out) return E_POINTER;
    if (!move_) return E_ACCESSDENIED;
    const HRESULT hr = get(out);
    // The move goes on counting from one playback to the next: with moveBase_ 5000, a move
    // position of 5200 is reported as 200.
    if (SUCCEEDED(hr)) *out -= moveBase_;
    return hr;
  }
  LONG FullLength() {
    std::lock_guard lock(listLock_);
    LONG sum = 0;
    for (const TitlePage& p : pages_) sum += p.length;
    return sum - playbackStart_;
  }
  // The board behind the window and its output's size and frame rate.
  HRESULT Output(ComPtr<IVntBoard>& board, LONG* width, LONG* height, double* frameRate) {
    if (FAILED(window_.As(IID_IVntBoard, board)) || !board) return E_FAIL;
    return ReadOutputFormat(board.Get(), width, height, frameRate);
  }
  HRESULT LoadLogoFile(const std::string& file, LONG rx, LONG ry, LONG rw, LONG rh);
  void Poll();
  HRESULT Stop();
  HRESULT Prepare(bool wait);
  HRESULT Start(LONG state);
  void Worker();
  HRESULT Feed();
  HRESULT WaitUntilNeeded(LONG start);

  ComPtr<IVntBoardWindow> window_;
  ComPtr<IVntPlayTitleMove> move_;
  ComPtr<IVntPlaySlideShow> logo_;
  // Held around the page list and current_, which the worker advances while callers read
  // positions. Feed lets it go before loading a picture, so those callers don't wait for the disk.
  std::mutex listLock_;
  std::recursive_mutex stateLock_;
  // work_ starts a run, progress_ tells that enough is queued or the run is over, idle_ that the
  // run is over, and threadFinished_ that the worker has left its loop.
  HANDLE work_ = nullptr, idle_ = nullptr, progress_ = nullptr, threadFinished_ = nullptr;
  // stop_ is true while no run is wanted, which is also how the player begins. threadGone_ means
  // that an exception ended the worker; Prepare then refuses for the rest of the player's life.
  std::atomic<bool> stop_{true}, quit_{false}, stopOnNext_{false}, threadGone_{false};
  std::atomic<LONG> state_{VntPlaybackStopped};
  // The reason of the last failed run, returned by a Prepare that was waiting for it and cleared
  // when the next run starts.
  std::atomic<HRESULT> error_{S_OK};
  std::vector<TitlePage> pages_;
  std::size_t current_ = 0;  // the next page to feed; pages_.size(): none
  LONG playbackStart_ = 0;
  // The title move's length queued when playback last began: its positions count from there.
  std::atomic<LONG> moveBase_{0};
  LONG filterFlags_ = 0, lookAhead_ = 100;
  bool useLogo_ = false;
  double speedScale_ = 1.0, bufferTime_ = 1.0;
  std::thread thread_;
};

HRESULT CVntPlaySimpleTitlePlayer::Init(IVntBoard* board) {
  if (!board) return E_POINTER;
  HRESULT hr = board->QueryInterface(IID_IVntBoardWindow, window_.OutVoid());
  if (FAILED(hr)) return hr;
  // These are auto-reset events: one signal lets one waiter through, which is why Prepare sets
  // progress_ again after its wait.
  for (HANDLE* h : {&work_, &idle_, &progress_, &threadFinished_}) {
    *h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!*h) return HRESULT_FROM_WIN32(GetLastError());
  }
  try {
    // Started last, as the worker waits on the events at once. After any earlier failure thread_
    // is not joinable, and the destructor then only closes the handles that were made.
    thread_ = std::thread([this] { Worker(); });
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

CVntPlaySimpleTitlePlayer::~CVntPlaySimpleTitlePlayer() {
  if (thread_.joinable()) {
    Stop();
    stop_ = true;
    // Must be set before work_ wakes the thread, or the worker would find nothing to do and wait
    // again. A worker already ended by an exception has left threadFinished_ signalled, so the
    // wait below passes.
    quit_ = true;
    SetEvent(work_);
    WaitForSingleObject(threadFinished_, INFINITE);
    thread_.join();
  }
  for (HANDLE h : {work_, idle_, progress_, threadFinished_})
    if (h) CloseHandle(h);
  pages_.clear();
  move_.Reset();
  logo_.Reset();
}

// Each signal of work_ is one run, in which Feed is called until it returns something other than
// S_OK or a stop is asked for. S_FALSE is a normal end; a failure is stored in error_ and state_.
// Both ways lead to progress_ and idle_, which release a waiting Prepare or Stop.
void CVntPlaySimpleTitlePlayer::Worker() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  while (!quit_) {
    WaitForSingleObject(work_, INFINITE);
    if (quit_) break;
    try {
      HRESULT hr = S_OK;
      while (hr == S_OK && !stop_ && !quit_) hr = Feed();
      // The end of the page list (1) only ends the feeding: a title shorter
      // than the look-ahead still prepares and plays.
      if (FAILED(hr)) {
        std::lock_guard lock(stateLock_);
        error_ = hr;
        state_ = VntPlaybackStopOnError;
      }
    } catch (...) {
      OutputDebugStringA("\n__Exception in DovuzaDerode working thread__\n\n");
      // Whoever waits for this run hears of the failure instead of waiting for ever.
      {
        std::lock_guard lock(stateLock_);
        error_ = E_UNEXPECTED;
        state_ = VntPlaybackStopOnError;
      }
      threadGone_ = true;
      quit_ = true;
    }
    // Set before idle_ is signalled: a Stop that still found it false can count on the signal to
    // come.
    stop_ = true;
    SetEvent(progress_);
    SetEvent(idle_);
  }
  SetEvent(threadFinished_);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  CoUninitialize();
}

// Hands over one page: S_OK when it was fed, S_FALSE at the end of the list or on a stop. current_
// moves on when the page is taken, not when it is fed, so during the load and the wait it already
// names the page after.
HRESULT CVntPlaySimpleTitlePlayer::Feed() {
  if (gThrowForTest) throw std::runtime_error("feeding fault");
  ComPtr<IVntPlayTitleImageReference> reference;
  LONG start = 0, length = 0;
  {
    std::lock_guard lock(listLock_);
    // stopOnNext_ is looked at only here, between pages, so a picture already taken is still fed
    // whole.
    if (current_ >= pages_.size() || stopOnNext_) return S_FALSE;
    reference = pages_[current_].reference;
    start = pages_[current_].start;
    length = pages_[current_].length;
    ++current_;
  }
  HRESULT hr;
  if (!reference) {
    if ((hr = WaitUntilNeeded(start)) != S_OK) return hr;
    return stop_ ? S_FALSE : move_->AddEmpty(length);
  }
  ComPtr<IVntPlayTitleImage> picture;
  if (FAILED(hr = reference->get_TitleImage(picture.Out()))) return hr;
  if (!picture) return E_UNEXPECTED;
  if (stop_) return S_FALSE;
  if (filterFlags_) picture->Filtrate(filterFlags_, 64);
  // The wait comes after loading and filtering, so the picture is ready when its place on the
  // strip comes near enough.
  if ((hr = WaitUntilNeeded(start)) != S_OK) return hr;
  return stop_ ? S_FALSE : move_->AddImage(picture.Get());
}

// Holds the worker back until the page is at most lookAhead_ ahead of the position on screen.
// S_FALSE means that a stop ended the wait.
HRESULT CVntPlaySimpleTitlePlayer::WaitUntilNeeded(LONG start) {
  while (!stop_) {
    LONG c = 0;
    const HRESULT hr = move_->get_CurrentPosition(&c);
    if (FAILED(hr)) return hr;
    // The page's start is converted to the move's own count. With playbackStart_ 1000, moveBase_
    // 5000 and a page at 1600, the page lies at 5600; at position 5200 it is 400 ahead, so a
    // look-ahead of 300 holds it until position 5300.
    if (start - playbackStart_ + moveBase_ - c <= lookAhead_) return S_OK;
    // Having to wait means that the look-ahead is filled, which is what a waiting Prepare needs to
    // know.
    SetEvent(progress_);
    Sleep(kNeededPollMs);
  }
  return S_FALSE;
}

// Brings state_ in line with the move. It is also what completes StopOnNextImage: while that is
// pending the move's state is not taken over, and the first poll after the worker's run has ended
// does the actual Stop.
void CVntPlaySimpleTitlePlayer::Poll() {
  if (!move_) return;
  VntPlaybackState v{};
  if (FAILED(move_->get_State(&v))) return;
  if (stopOnNext_) {
    if (stop_) Stop();
    return;
  }
  std::lock_guard lock(stateLock_);
  if (v != state_) {
    // A move that has stopped or failed takes no more pages, so the feeding is ended as well.
    if (v == VntPlaybackStopped || v == VntPlaybackStopOnError) stop_ = true;
    state_ = v;
  }
}

HRESULT CVntPlaySimpleTitlePlayer::put_State(VntPlaybackState state) {
  Poll();
  switch (state) {
    case VntPlaybackStopped: return Stop();
    case VntPlaybackPreparing: return Prepare(false);
    case VntPlaybackPrepared: return Prepare(true);
    case VntPlaybackPaused:
    case VntPlaybackPlaying: return Start(state);
    default: return E_INVALIDARG;
  }
}

// Ends the run and works out where the next one resumes. The order matters: the position is read
// while the title is still up, the worker is idle before the move is stopped, and the list is set
// back only after that, when nothing advances current_ any more.
HRESULT CVntPlaySimpleTitlePlayer::Stop() {
  if (state_ == VntPlaybackStopped) return S_OK;
  if (!move_) return E_UNEXPECTED;
  LONG p = 0;
  move_->get_CurrentPosition(&p);
  {
    std::lock_guard lock(stateLock_);
    if (state_ == VntPlaybackPaused || state_ == VntPlaybackPlaying) {
      move_->put_State(VntPlaybackPreparing);
      if (logo_) logo_->put_State(VntPlaybackPreparing);
    }
  }
  stopOnNext_ = false;
  // stateLock_ must not be held during this wait, as a failing worker takes it before it signals
  // idle_. If the run had already ended there is nothing to wait for.
  if (!stop_.exchange(true)) WaitForSingleObject(idle_, INFINITE);
  {
    std::lock_guard lock(stateLock_);
    move_->put_State(VntPlaybackStopped);
    state_ = VntPlaybackStopped;
  }
  // What was fed ahead and not yet shown goes: the next start resumes with the page on screen.
  DiscardQueuedTitle(move_.Get());
  std::lock_guard lock(listLock_);
  // Back from the move's count to a place in the list: position 5250 with moveBase_ 5000 and
  // playbackStart_ 1000 is 1250. Of pages ending at 1200 and 1900 the second is chosen, and the
  // next start shows it from its beginning.
  const LONG shown = p - moveBase_ + playbackStart_;
  if (current_ >= pages_.size() || pages_[current_].start != shown) {
    // Stays so when the title had run past its last page; Prepare then begins again with the
    // first.
    current_ = pages_.size();
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      if (pages_[i].end > shown) {
        current_ = i;
        break;
      }
    }
  }
  return S_OK;
}

// Brings the player to preparing, or with wait to prepared. From stopped it starts a new run;
// after an error it stops first and then does the same. From pause or play it takes the move back
// to preparing without a new run.
HRESULT CVntPlaySimpleTitlePlayer::Prepare(bool wait) {
  if (!move_) return E_UNEXPECTED;
  {
    std::lock_guard lock(listLock_);
    if (pages_.empty()) return E_UNEXPECTED;
  }
  if (threadGone_) return E_UNEXPECTED;
  if (state_ == VntPlaybackStopOnError) Stop();
  HRESULT hr;
  if (state_ == VntPlaybackStopped) {
    LONG base = 0;
    // Read before the worker is woken, so that it holds only what earlier playbacks queued and
    // none of this run's pages.
    move_->get_FullLength(&base);
    {
      std::lock_guard lock(listLock_);
      if (current_ >= pages_.size()) current_ = 0;
      playbackStart_ = pages_[current_].start;
      moveBase_ = base;
    }
    {
      std::lock_guard lock(stateLock_);
      // Signals left over from the last run are cleared, or a waiter would pass before anything is
      // queued. stop_ must be false before work_ is set, since the worker would otherwise end the
      // run at once.
      ResetEvent(idle_);
      ResetEvent(progress_);
      error_ = S_OK;
      stop_ = false;
      state_ = VntPlaybackPreparing;
      SetEvent(work_);
    }
    // Gives the worker up to a second (10 times 100 ms) to queue its first page before the move is
    // asked to prepare. After that the move is asked all the same.
    for (int i = 0; i < 10; ++i) {
      LONG full = 0;
      move_->get_FullLength(&full);
      if (full > base) break;
      Sleep(100);
    }
    if (FAILED(hr = move_->put_State(VntPlaybackPreparing))) return hr;
    if (!wait) return S_OK;
  }
  if (state_ == VntPlaybackPreparing) {
    if (!wait) return S_OK;
    // Signalled when the look-ahead is filled or when the run is over, so a short title and a
    // failed one both get past; the state tells them apart.
    WaitForSingleObject(progress_, INFINITE);
    SetEvent(progress_);  // for other waiters
    if (state_ == VntPlaybackStopOnError) return error_;
    if (SUCCEEDED(hr = move_->put_State(VntPlaybackPrepared))) state_ = VntPlaybackPrepared;
    return hr;
  }
  if (state_ == VntPlaybackPrepared) return S_OK;
  std::lock_guard lock(stateLock_);
  if (SUCCEEDED(hr = move_->put_State(VntPlaybackPreparing))) state_ = VntPlaybackPreparing;
  return hr;
}

// Pause and play need a prepared title, so stopped and preparing are refused. Changing between
// pause and play goes through here too.
HRESULT CVntPlaySimpleTitlePlayer::Start(LONG state) {
  if (state_ == VntPlaybackStopped || state_ == VntPlaybackPreparing) return E_INVALIDARG;
  if (state_ == state) return S_OK;
  if (!move_) return E_UNEXPECTED;
  HRESULT hr;
  // The logo's one frame is played: it stays up, as a paused FIFO would show nothing it has not taken.
  if (logo_ && useLogo_ && FAILED(hr = logo_->put_State(VntPlaybackPlaying))) return hr;
  std::lock_guard lock(stateLock_);
  if (SUCCEEDED(hr = move_->put_State(static_cast<VntPlaybackState>(state)))) state_ = state;
  return hr;
}

STDMETHODIMP CVntPlaySimpleTitlePlayer::StopOnNextImage() {
  Poll();
  std::lock_guard lock(listLock_);
  if (state_ == VntPlaybackStopped) return S_OK;
  if (state_ != VntPlaybackPlaying) return E_INVALIDARG;
  // With the worker's run already over there is no next page to hold back, and the call changes
  // nothing.
  if (!stop_) stopOnNext_ = true;
  return S_OK;
}

// Without a logo the wish is only remembered, and S_FALSE says so. With one, switching on shows it
// at once only if the title is paused or playing; otherwise Start does it.
STDMETHODIMP CVntPlaySimpleTitlePlayer::put_UseLogo(LONG use) {
  const bool on = use != 0;
  if (!logo_) {
    useLogo_ = on;
    return S_FALSE;
  }
  if (on == useLogo_) return S_OK;
  useLogo_ = on;
  if (!on) return logo_->put_State(VntPlaybackPreparing);
  if (state_ == VntPlaybackPaused || state_ == VntPlaybackPlaying) return logo_->put_State(VntPlaybackPlaying);
  return S_OK;
}

// Allowed only while stopped, as the worker uses move_ and the list during a run. The old title is
// dropped first, so a script that fails to load leaves the player with no title.
STDMETHODIMP CVntPlaySimpleTitlePlayer::LoadScript(BSTR fileName) {
  if (state_ != VntPlaybackStopped) return E_ACCESSDENIED;
  move_.Reset();
  {
    std::lock_guard lock(listLock_);
    pages_.clear();
    current_ = 0;
    playbackStart_ = 0;
  }
  moveBase_ = 0;
  ComPtr<IVntBoard> board;
  LONG W = 0, H = 0;
  double frameRate = 25;
  HRESULT hr = Output(board, &W, &H, &frameRate);
  if (FAILED(hr)) return hr;
  SptScript script;
  if (FAILED(hr = ReadSptFile(fileName, &script))) return hr;
  if (const std::string why = TooManyPictures(script); !why.empty()) return Refuse(why);
  struct Loaded {
    ComPtr<IVntPlayTitleImageReference> reference;
    LONG width, height;
  };
  // A picture named again shares the first one's reference (opened once).
  std::map<std::string, Loaded> byName;
  // The pointers stay good while byName grows, as a std::map doesn't move its elements. widths and
  // heights run parallel to this list.
  std::vector<const Loaded*> images;
  std::vector<int> widths, heights;
  for (const std::string& path : script.targas) {
    auto [at, fresh] = byName.try_emplace(path, Loaded{});
    Loaded& l = at->second;
    if (fresh) {
      IVntPlayTitleImageReference* reference = nullptr;
      if (vnt::pictures::LoadTitleImageReference(path.c_str(), &reference, &l.width, &l.height) == S_OK)
        l.reference.Attach(reference);
    }
    // A picture that could not be opened is left out and the rest of the script still plays. Its
    // empty entry stays in the map, so the same name isn't tried twice.
    if (!l.reference) continue;
    widths.push_back(l.width);
    heights.push_back(l.height);
    images.push_back(&l);
  }
  if (images.empty()) return S_FALSE;
  const TitleGeometry g = ComputeTitleGeometry(script, W, H, widths, heights);
  std::string tooLong;
  if (!StripFits(PlanStrip(script, g), script.crawl ? widths : heights, &tooLong)) return Refuse(tooLong);
  const double fieldRate = 2 * frameRate;
  // del counts fields: at 25 frames a second there are 50 fields, so 100 makes 2 seconds. The
  // buffer is never planned shorter than one second.
  const double t = std::max(1.0, script.del / fieldRate);
  if (!script.background.empty())
    useLogo_ = LoadLogoFile(script.background, g.x0, g.y0, g.dx, g.dy) == S_OK;
  ComPtr<IVntPlayTitleMove> move;
  // At 50 fields a second a script speed of 3 creates the move for 300 a second; the step scale
  // 0.5 set below for a speed scale of 1 brings it to 150.
  if (FAILED(hr = CreateTitleMove(board.Get(), script.speed * fieldRate * 2, script.crawl ? MoveToLeft : MoveToUp,
                                  g.x0, g.y0, g.dx, g.dy, script.sub, 2 * t, t, move.Out())))
    return hr;
  if (FAILED(hr = move->put_StepScale(speedScale_ / 2))) return hr;
  move_ = move;
  // What moves by in t seconds plus g.length: speed 3, 50 fields and 2 seconds make 300, and with
  // a length of 720 the look-ahead is 1020.
  lookAhead_ = static_cast<LONG>(script.speed * fieldRate * t + 0.5) + g.length;
  filterFlags_ = (script.vfilt ? kFilterFrameFlag : 0) | (script.hfilt ? kFilterHorizontalFlag : 0);
  const StripPlan plan = PlanStrip(script, g);
  std::lock_guard lock(listLock_);
  LONG at = 0;
  auto add = [&](const ComPtr<IVntPlayTitleImageReference>& ref, LONG length) {
    pages_.push_back({ref, at, at + length, length});
    at += length;
  };
  try {
    // With leading 100, pictures of 200 and 300, trailing 50 and two passes, the pages start at 0,
    // 100, 300, 600, 650, 850 and 1150.
    if (plan.leading > 0) add({}, plan.leading);
    for (int pass = 0; pass < plan.loop; ++pass) {
      for (const Loaded* l : images) add(l->reference, script.crawl ? l->width : l->height);
      add({}, plan.trailing);
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  current_ = 0;
  return S_OK;
}

// Crops the picture to its visible part, fits it into the band above the title and prepares a
// slide show with it. S_FALSE means that nothing worth showing was left. With rw or rh 0 the band
// comes from the loaded title move. A logo already there survives each failure up to the point
// where the new show is made.
HRESULT CVntPlaySimpleTitlePlayer::LoadLogoFile(const std::string& file, LONG, LONG ry, LONG rw, LONG rh) {
  bufferTime_ = 1.0;
  ComPtr<IVntBoard> board;
  LONG W = 0, H = 0;
  double frameRate = 25;
  HRESULT hr = Output(board, &W, &H, &frameRate);
  if (FAILED(hr)) return hr;
  ComPtr<IVntPlayTitleImage> image;
  if (FAILED(hr = vnt::pictures::CreateTitleImage(nullptr, IID_IVntPlayTitleImage, image.OutVoid()))) return hr;
  BSTR name = vantor::com::BstrFromUtf8(file);
  hr = image->LoadFromFile(name, 0);
  SysFreeString(name);
  if (FAILED(hr)) return hr;
  LONG w = 0, h = 0;
  image->GetImageInfo(&w, &h);
  if (w < 16 || h < 16) return E_INVALIDARG;
  ComPtr<IVntPlayTitleImageData> data;
  if (FAILED(image.As(IID_IVntPlayTitleImageData, data)) || !data) return E_UNEXPECTED;
  std::vector<std::uint8_t> px;
  try {
    px.resize(static_cast<std::size_t>(w) * h * 4);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(hr = data->GetImageData(px.data(), static_cast<LONG>(px.size())))) return hr;

  // The band above the title (the whole output without one).
  LONG top = H;
  if (rw == 0 || rh == 0) {
    if (move_) move_->GetRegionArea(nullptr, &top, nullptr, nullptr);
  } else {
    top = ry;
  }
  const LONG bandH = std::min(top, H);
  // Centred in the band, then rounded down to a multiple of 4 across and an even line: 720 - 101 =
  // 619, half is 309, and x becomes 308.
  const LONG x = std::max<LONG>(0, ((W - w) / 2) & ~3), y = std::max<LONG>(0, ((bandH - h) / 2) & ~1);

  // The box of visible pixels, on multiples of 4 across and even lines down.
  LONG left = w, right = 0, upper = h, lower = 0;
  for (LONG r = 0; r < h; ++r)
    for (LONG c = 0; c < w; ++c)
      if (px[(static_cast<std::size_t>(r) * w + c) * 4 + 3]) {
        left = std::min(left, c), right = std::max(right, c + 1);
        upper = std::min(upper, r), lower = std::max(lower, r + 1);
      }
  if (right <= left || lower <= upper) return S_FALSE;
  left &= ~3, right = (right + 3) & ~3, upper &= ~1, lower = (lower + 1) & ~1;
  LONG px0, py0, boxW = right - left, boxH = lower - upper;
  // Too wide for the output: the surplus is cut evenly from both sides. A box from 0 to 800 on 720
  // columns has 80 too many, so it starts at 40 and is 720 wide.
  if (right > W) {
    const LONG cut = right - W;
    left = (left + cut / 2) & ~3;
    boxW = (boxW - cut) & ~3;
    px0 = x;
  } else {
    px0 = x + left;
  }
  if (lower > bandH) {
    boxH = std::max<LONG>(0, (bandH - upper) & ~1);
    py0 = y;
  } else {
    py0 = y + upper;
  }
  // Kept on the output whatever the rounding did.
  boxW = std::min(boxW, (W - px0) & ~3);
  boxH = std::min(boxH, (H - py0) & ~1);
  if (boxW <= 4 || boxH <= 4) return S_FALSE;
  std::vector<std::uint8_t> box(static_cast<std::size_t>(boxW) * boxH * 4);
  // The rounded box can reach past the picture: 101 columns round up to 104, and the last 3 have
  // no source pixels. They keep this fill, as the copy below skips them.
  for (std::size_t i = 0; i + 4 <= box.size(); i += 4) std::memcpy(&box[i], &kBlackTransparent, 4);
  for (LONG r = 0; r < boxH; ++r)
    for (LONG c = 0; c < boxW; ++c)
      if (upper + r < h && left + c < w)
        std::memcpy(&box[(static_cast<std::size_t>(r) * boxW + c) * 4],
                    &px[(static_cast<std::size_t>(upper + r) * w + left + c) * 4], 4);
  if (FAILED(hr = data->SetImageData(boxW, boxH, box.data(), static_cast<LONG>(box.size())))) return hr;

  logo_.Reset();
  ComPtr<IVntPlaySlideShow> logo;
  if (FAILED(hr = CreateSlideShow(board.Get(), px0, py0, boxW, boxH, 2 * bufferTime_, bufferTime_, logo.Out())))
    return hr;
  if (FAILED(hr = logo->AddImage(image.Get(), 0))) return hr;
  // Prepared and waited for: the logo's one frame is in its FIFO before it can be shown.
  if (FAILED(hr = logo->put_State(VntPlaybackPrepared))) return hr;
  // Stored only once the frame is ready, so Start never meets a half-made logo.
  logo_ = logo;
  return S_OK;
}

}  // namespace

// Acts on the players of the whole process. The next Feed throws, and the worker it happens in is
// gone for good, even after the switch is off again.
void ThrowInTitlePlayerForTest(bool on) { gThrowForTest = on; }

HRESULT CreateSimpleTitlePlayer(IVntBoard* board, IVntPlaySimpleTitlePlayer** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IVntPlaySimpleTitlePlayer* made = nullptr;
  HRESULT hr = vnt::playserver::ObjectRoot::Create<CVntPlaySimpleTitlePlayer>(nullptr, IID_IVntPlaySimpleTitlePlayer,
                                                                      reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return hr;
  hr = static_cast<CVntPlaySimpleTitlePlayer*>(made)->Init(board);
  // The release destroys the half-made player, whose destructor copes with missing events and
  // thread. The caller's pointer stays null.
  if (hr != S_OK) {
    made->Release();
    return hr;
  }
  *out = made;
  return S_OK;
}

}  // namespace vnt::titles
