/*
 * Runs one board FIFO as a queue of sources. Client calls turn super-clips and pauses into items
 * and append them; a reading thread, during a pass that preparing starts, takes items from the
 * head and has them write their frames through the FIFO player. The queue lock guards the list and
 * the start and end of a pass, while atomic frame counters let the time getters read without it. A
 * stop deactivates the player, flags the pass and waits for its end, so that a reset or the
 * destructor may then touch the queue. Frame numbers run on across passes until a reset.
 */
#include "VntPlayServer/timeline/timeline.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "VntBoardSrv.h"
#include "VntPlayServer/media/play_problem.h"
#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/module/module_settings.h"
#include "VntPlayServer/timeline/dv_movie_item.h"
#include "VntPlayServer/timeline/fifo_player.h"
#include "VntPlayServer/timeline/frame_round.h"
#include "VntPlayServer/timeline/movie_item.h"
#include "VntPlayServer/timeline/super_clip.h"
#include "VntPlayServer/timeline/timeline_items.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace vnt::timeline {

namespace {

using vantor::com::ComPtr;

constexpr char kErrorText[] = "Was error reading/coping data from file/memory to VANTOR fifo";
// An idle pass wakes at least this often to look at its stop flag, even when nobody signals the
// queue event.
constexpr DWORD kQueueWaitMs = 333;


// A source whose set-up succeeded is handed out; one that failed is deleted.
HRESULT Keep(TimelineItem* source, HRESULT setUp, TimelineItem*& made) {
  // S_FALSE counts as success here. On failure `made` stays as the caller left it, so callers need
  // no clean-up of their own.
  if (FAILED(setUp)) {
    delete source;
    return setUp;
  }
  made = source;
  return S_OK;
}

class CVntPlayTimeline final : public vnt::playserver::ObjectRoot,
                       public vantor::com::DispatchWithoutTypeInfo<IVntPlayTimeline>,
                       public IVntPlayTimelineData,
                       public IVntPlayProblem,
                       public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlayTimeline, &IID_IVntPlayTimelineOld> {
 public:
  explicit CVntPlayTimeline(IUnknown* outer) : ObjectRoot(outer) {}
  ~CVntPlayTimeline() override;
  VNT_DELEGATING_UNKNOWN

  HRESULT SetUp(IUnknown* board, LONG audioSize, LONG videoSize, LONG minimumSize, LONG fifoType);

  STDMETHODIMP get_State(VntPlaybackState* state) override {
    if (!state) return E_POINTER;
    player_.SyncState();
    *state = static_cast<VntPlaybackState>(player_.State());
    return S_OK;
  }
  STDMETHODIMP put_State(VntPlaybackState state) override;
  // The length of everything appended since the last reset, played or not, which is also where the
  // next item will start: 250 frames at 25.0 give 10.0 seconds.
  STDMETHODIMP get_FreeTime(double* seconds) override {
    if (!seconds) return E_POINTER;
    player_.SyncState();
    *seconds = total_ / frameRate_;
    return S_OK;
  }
  STDMETHODIMP get_CurrentTime(double* seconds) override {
    if (!seconds) return E_POINTER;
    if (!fifo_) return E_UNEXPECTED;
    player_.SyncState();
    // While stopped, the answer is the frame at which the next pass would begin; otherwise the
    // player is asked for its current frame.
    LONG frame = taken_;
    if (player_.State() != kStopped) {
      if (HRESULT hr = player_.CurrentFrame(&frame); FAILED(hr)) return hr;
    }
    *seconds = frame / frameRate_;
    return S_OK;
  }
  STDMETHODIMP get_RestTime(double* seconds) override;
  STDMETHODIMP AddEmpty(double duration) override {
    // A duration that rounds to no frame at all is refused: 0.01 s at 25.0 is only a quarter of a
    // frame.
    const LONG frames = RoundSaturated(duration * frameRate_);
    if (frames <= 0) return E_INVALIDARG;
    auto* item = new (std::nothrow) EmptyTimelineItem(frames);
    if (!item) return E_OUTOFMEMORY;
    Queue(item);
    return S_OK;
  }
  STDMETHODIMP AddSuperClip(IUnknown* superClip) override {
    ComPtr<IVntPlaySuperClip> clip;
    if (!superClip) return E_POINTER;
    if (FAILED(superClip->QueryInterface(IID_IVntPlaySuperClip, clip.OutVoid()))) return E_FAIL;
    double duration = 0;
    if (HRESULT hr = clip->get_Duration(&duration); FAILED(hr)) return hr;
    // The whole clip is the fragment from 0 to its duration, so both entry points share one way of
    // queueing.
    return AddSuperClipFragment(superClip, 0.0, duration);
  }
  STDMETHODIMP GetFilledDataInfo(double start, double duration, VntPlayDataType* kinds,
                                 VntPlayShowType* banks) override;
  STDMETHODIMP Reset(VntPlayFifoType type) override;
  STDMETHODIMP SetJPEGWindow(LONG x, LONG y, LONG dx, LONG dy) override {
    if (!fifo_) return E_UNEXPECTED;
    return fifo_->SetWindow(x, y, dx, dy);
  }
  STDMETHODIMP GetPlaybackErrorDescription(HRESULT* error, BSTR* text) override {
    player_.SyncState();
    // Either pointer may be null, and neither is written unless the playback stopped on an error.
    if (player_.State() != kStopOnError) return S_FALSE;
    if (error) *error = player_.Error();
    if (text) {
      *text = vantor::com::BstrFromUtf8(kErrorText);
      if (!*text) return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  STDMETHODIMP get_FrameRateScale(double* scale) override {
    if (!scale) return E_POINTER;
    *scale = player_.SpeedScale();
    return S_OK;
  }
  STDMETHODIMP put_FrameRateScale(double scale) override {
    if (!fifo_) return E_UNEXPECTED;
    player_.SetSpeedScale(scale);
    // The scale reaches the FIFO as a fraction over 10000, so finer steps are lost: 0.5 becomes
    // 5000/10000.
    return fifo_->SetSpeed(RoundSaturated(scale * 10000), 10000);
  }
  STDMETHODIMP get_SoundVolume(double* volume) override {
    if (!volume) return E_POINTER;
    ComPtr<IVntFifoAudio> audio;
    if (HRESULT hr = Audio(audio); FAILED(hr)) return hr;
    return audio->GetVolume(volume);
  }
  STDMETHODIMP put_SoundVolume(double volume) override {
    ComPtr<IVntFifoAudio> audio;
    if (HRESULT hr = Audio(audio); FAILED(hr)) return hr;
    return audio->SetVolume(volume);
  }
  STDMETHODIMP ChangeVolumeTo(double volume, double seconds) override {
    ComPtr<IVntFifoAudio> audio;
    if (HRESULT hr = Audio(audio); FAILED(hr)) return hr;
    return audio->Ramp(volume, seconds);
  }
  STDMETHODIMP SetStateAtBoardTime(VntPlaybackState state, double boardTime) override {
    if (!fifo_) return E_UNEXPECTED;
    // Maps the state to the timer's codes. Any other state ends as -1 and is refused. The call
    // only hands the change to the FIFO's timer; it starts no pass, so preparing still has to go
    // through put_State.
    const LONG code = state == VntPlaybackPlaying ? 2 : state == VntPlaybackPaused ? 1 : state == VntPlaybackPrepared ? 3 : -1;
    if (code < 0) return E_INVALIDARG;
    ComPtr<IVntFifoTimer> timer;
    if (FAILED(fifo_->QueryInterface(IID_IVntFifoTimer, timer.OutVoid())) || !timer) return E_UNEXPECTED;
    return timer->SetStateAtTime(code, boardTime);
  }
  STDMETHODIMP AddSuperClipFragment(IUnknown* superClip, double start, double duration) override;
  STDMETHODIMP GetFifoType(VntPlayFifoType* type) override {
    if (!type) return E_POINTER;
    *type = static_cast<VntPlayFifoType>(player_.Type());
    return S_OK;
  }

  STDMETHODIMP GetFifo(IUnknown** fifo) override {
    if (!fifo) return E_POINTER;
    *fifo = nullptr;
    if (!fifo_) return S_FALSE;
    return fifo_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(fifo));
  }

  // While the playback is stopped on an error: what stopped it and its file.
  STDMETHODIMP GetProblem(BSTR* file, BSTR* why) override {
    player_.SyncState();
    std::lock_guard lock(failureLock_);
    // The stored texts outlive a stop and are cleared by the next pass, so the state decides
    // whether they still apply.
    if (player_.State() != kStopOnError) return vps::AnswerProblem({}, {}, file, why);
    return vps::AnswerProblem(failedFile_, failure_, file, why);
  }
  STDMETHODIMP GetProblemTime(double* seconds) override {
    if (!seconds) return E_POINTER;
    player_.SyncState();
    std::lock_guard lock(failureLock_);
    // A failure at frame 75 with a rate of 25.0 gives 3.0 seconds; with no recorded failure the
    // answer is -1 and S_FALSE.
    const bool failed = player_.State() == kStopOnError && failedAt_ >= 0;
    *seconds = failed ? failedAt_ / frameRate_ : -1;
    return failed ? S_OK : S_FALSE;
  }

 private:
  IUnknown* FindInterface(REFIID riid) override {
    // The old interface ID gets the same pointer as the current one, so the method layout of
    // IVntPlayTimeline must go on serving callers that ask by either.
    if (IsEqualIID(riid, IID_IVntPlayTimeline) || IsEqualIID(riid, IID_IVntPlayTimelineOld) ||
        IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlayTimeline*>(this);
    if (IsEqualIID(riid, IID_IVntPlayTimelineData)) return static_cast<IVntPlayTimelineData*>(this);
    if (IsEqualIID(riid, IID_IVntPlayProblem)) return static_cast<IVntPlayProblem*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

  HRESULT ReadOutput();
  HRESULT Audio(ComPtr<IVntFifoAudio>& audio) {
    // A FIFO set up without an audio part has no volume to read or set, so the volume calls all
    // end here with E_UNEXPECTED.
    if (!fifo_ || player_.AudioBufferSize() <= 0) return E_UNEXPECTED;
    if (FAILED(fifo_->QueryInterface(IID_IVntFifoAudio, audio.OutVoid())) || !audio) return E_UNEXPECTED;
    return S_OK;
  }
  HRESULT Stop();
  // Takes ownership of the item. Link, tail and total change under one lock, so the reading thread
  // cannot meet a half-linked list.
  void Queue(TimelineItem* item) {
    {
      std::lock_guard lock(queueLock_);
      (head_ ? tail_->next : head_) = item;
      tail_ = item;
      // Whenever the lock is free, total_ minus taken_ is the number of frames still in the list.
      total_ += item->frames;
      // Before the caller goes on: the board's clock now waits for the item.
      if (passRunning_) player_.SetProducing(true);
    }
    // The event resets itself only when a wait consumes it, so an item added just before the pass
    // begins to wait still wakes it.
    SetEvent(queued_);
  }
  // The caller must hold the queue lock or, as the destructor does, have joined the reading thread
  // first.
  void DeleteQueue() {
    while (TimelineItem* item = head_) {
      head_ = item->next;
      delete item;
    }
    tail_ = nullptr;
  }
  void ReadingThread();
  HRESULT Pass();
  HRESULT MovieSource(const SuperClipItem& item, LONG kinds, LONG frames, double from, double piece,
                      TimelineItem*& made);

  ComPtr<IVntBoard> board_;
  LONG width_ = 0, height_ = 0;
  // Every conversion between frames and seconds uses this rate, and several divide by it, so it
  // must not become zero.
  double frameRate_ = 25.0;
  ComPtr<IVntFifo> fifo_;
  FifoPlayer player_;
  std::mutex queueLock_;
  TimelineItem* head_ = nullptr;
  TimelineItem* tail_ = nullptr;
  // total_ counts the frames appended since the last reset, taken_ those handed to a pass. Both
  // change under the queue lock but are read without it by the time getters, hence the atomics.
  std::atomic<LONG> total_{0}, taken_{0}, currentStart_{0};
  // The highest frame get_RestTime has met and the tick at which it first met it; -1 makes the
  // next reading count as new.
  std::atomic<LONG> lastSeen_{-1};
  std::atomic<DWORD> lastSeenTick_{0};
  // All four reset themselves after one wait. start_ wakes the thread for a pass or for its end,
  // queued_ wakes a pass waiting for items, passDone_ answers Stop, and threadEnd_ answers the
  // destructor.
  HANDLE start_ = nullptr, queued_ = nullptr, passDone_ = nullptr, threadEnd_ = nullptr;
  // stopPass_ is cleared when a pass is started and set when one is asked to end or has ended.
  // Exchanging it tells Stop whether there is a pass to wait for.
  std::atomic<LONG> stopPass_{1}, endThread_{0};
  bool passRunning_ = false;  // under queueLock_: a pass writes or waits for items
  std::mutex failureLock_;
  std::string failure_, failedFile_;  // under failureLock_: what ended the last pass, when a source said
  LONG failedAt_ = -1;                // under failureLock_: the first frame it did not send
  std::thread thread_;
};

CVntPlayTimeline::~CVntPlayTimeline() {
  // A set-up that failed before it started the thread has nothing to stop, and some of the handles
  // below may still be null.
  if (thread_.joinable()) {
    Stop();
    stopPass_ = 1;
    endThread_ = 1;
    // The end flag is set before the event, so the thread wakes, skips the pass and leaves its
    // loop.
    SetEvent(start_);
    WaitForSingleObject(threadEnd_, INFINITE);
    thread_.join();
  }
  // The player works on the FIFO, so it is closed before the reference to the FIFO is dropped.
  player_.Close();
  fifo_.Reset();
  for (HANDLE h : {start_, queued_, passDone_, threadEnd_})
    if (h) CloseHandle(h);
  DeleteQueue();
}

HRESULT CVntPlayTimeline::ReadOutput() {
  ComPtr<IVntBoardOutput> output;
  if (!board_ || FAILED(board_.As(IID_IVntBoardOutput, output)) || !output) return E_FAIL;
  LONG rate = 0, width = 0, height = 0;
  if (HRESULT hr = output->GetValue(vdc_output_field_rate, &rate); FAILED(hr)) return hr;
  if (HRESULT hr = output->GetValue(vdc_output_width, &width); FAILED(hr)) return hr;
  if (HRESULT hr = output->GetValue(vdc_output_height, &height); FAILED(hr)) return hr;
  // Only two rates are told apart: a reading of 25 gives 25.0, one of 27 or more gives 29.97.
  frameRate_ = rate < 27 ? 25.0 : 29.97;
  width_ = width;
  height_ = height;
  return S_OK;
}

HRESULT CVntPlayTimeline::SetUp(IUnknown* board, LONG audioSize, LONG videoSize, LONG minimumSize, LONG fifoType) {
  if (!board) return E_POINTER;
  if (FAILED(board->QueryInterface(IID_IVntBoard, board_.OutVoid()))) return E_FAIL;
  LONG video = 0, kinds = 0;
  // Picks the part sizes by what was asked for. Without video, the video part is still given some
  // room: 16384 bytes beside 131072 or more of audio, else 131072. With 100000 bytes of audio and
  // 300000 of video, both are raised to their floors, 131072 and 524288, and the board is asked
  // for 655360 in total.
  if (videoSize <= 0) {
    video = audioSize >= 131072 ? 16384 : 131072;
    kinds = 0x1000;
  } else if (audioSize <= 0) {
    video = std::max<LONG>(videoSize, 524288);
    kinds = 0x137;
  } else {
    video = std::max<LONG>(videoSize, 524288);
    audioSize = std::max<LONG>(audioSize, 131072);  // a floor for the audio part
    kinds = 0x1137;
  }
  if (HRESULT hr = ReadOutput(); FAILED(hr)) return hr;
  ComPtr<IVntPlay> play;
  if (FAILED(board_.As(IID_IVntPlay, play)) || !play) return E_FAIL;
  LONG actual = 0;
  // The board reports the size it gave in `actual`, and the player is opened with that rather than
  // with the size requested.
  if (HRESULT hr = play->CreateFifo(std::max<LONG>(audioSize, 0) + video, minimumSize, &actual, fifo_.Out());
      FAILED(hr))
    return hr;
  const HRESULT opened = player_.OpenFifoPlayer(fifo_.Get(), actual, std::max<LONG>(audioSize, 0), video, fifoType, kinds);
  if (FAILED(opened)) return opened;
  // The events must exist before the thread does, since its first act is to wait on one of them.
  for (HANDLE* h : {&start_, &queued_, &passDone_, &threadEnd_}) {
    *h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!*h) return HRESULT_FROM_WIN32(GetLastError());
  }
  try {
    // A thread that cannot be started throws; the exception is turned into a result here so that
    // it does not leave through the COM caller.
    thread_ = std::thread([this] { ReadingThread(); });
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (HRESULT hr = fifo_->SetWindow(0, 0, width_, height_); FAILED(hr)) return hr;
  return opened;  // S_FALSE: no audio part for it
}

void CVntPlayTimeline::ReadingThread() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  while (!endThread_) {
    WaitForSingleObject(start_, INFINITE);
    HRESULT result = S_OK;
    // The destructor uses the same start event, so the end flag is looked at again before any pass
    // is run.
    if (!endThread_) result = Pass();
    // The pass's end as one step under the queue lock, which the start of the
    // next pass takes too: a pass started at once after a stop cannot see
    // this one's stop flag or prepared signal.
    std::lock_guard lock(queueLock_);
    passRunning_ = false;
    // The failure before the board is let go of the frames this pass owed
    // (an unthrottled board moves on at once) and before the prepared signal
    // (a caller waiting for it must find the failure already there).
    if (FAILED(result)) player_.Fail(result);
    player_.SetAudioOpen(false);
    player_.SetProducing(false);
    player_.SignalPrepared();
    SetEvent(passDone_);
    stopPass_ = 1;  // after the signal: a stop that finds it set has nothing left to wait for
  }
  SetEvent(threadEnd_);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  CoUninitialize();
}

HRESULT CVntPlayTimeline::Pass() {
  {
    std::lock_guard lock(failureLock_);
    failure_.clear();
    failedFile_.clear();
    failedAt_ = -1;
  }
  // Numbering goes on at taken_. A pass after a stop therefore begins with the next queued item;
  // the item that was interrupted has been deleted and is not played again.
  if (HRESULT hr = player_.Reset(taken_, player_.Type()); FAILED(hr)) return hr;
  for (;;) {
    // Reads and clears the flag in one step. ReadingThread sets it again once it has signalled the
    // end of the pass.
    if (stopPass_.exchange(0)) return S_OK;
    TimelineItem* item = nullptr;
    LONG first = 0;
    {
      std::lock_guard lock(queueLock_);
      if ((item = head_)) {
        head_ = item->next;
        if (!head_) tail_ = nullptr;
        // The item's frame range is fixed as it leaves the list: with taken_ at 100 and an item of
        // 50 frames, it is filled from frame 100 and taken_ becomes 150.
        first = taken_;
        taken_ += item->frames;
        currentStart_ = first;
      } else {
        // Queue sets this to true under the same lock, so an item arriving now cannot have its
        // setting undone by this one.
        player_.SetProducing(false);  // every queued frame is written: nothing is owed until more comes
      }
    }
    if (!item) {
      // With nothing left to write, preparation is as complete as it can get; without this signal
      // a caller waiting for it could hang on an empty or short queue.
      player_.SignalPrepared();
      WaitForSingleObject(queued_, kQueueWaitMs);
      continue;
    }
    // The fill runs outside the queue lock, because it can wait long for room and clients must be
    // able to append meanwhile.
    const HRESULT hr = item->Fill(player_, first, frameRate_);
    if (FAILED(hr)) {
      std::lock_guard lock(failureLock_);
      // The texts belong to the item, so they are moved out before it is deleted below.
      failure_ = std::move(item->failure);
      failedFile_ = std::move(item->failedFile);
      // The frames before it are in the FIFO and play; the board keeps the last of them.
      failedAt_ = player_.NextFrame();
    }
    delete item;
    player_.SetAudioOpen(false);
    // S_FALSE, a fill cut short by deactivation, ends the pass too, but ReadingThread does not
    // record it as a failure.
    if (hr != S_OK) return hr;
  }
}

HRESULT CVntPlayTimeline::Stop() {
  if (player_.State() == kStopped) return S_OK;
  if (!fifo_) return E_UNEXPECTED;
  // Deactivating comes first: a fill waiting for room returns only then, and the wait for the end
  // of the pass below depends on that.
  if (HRESULT hr = player_.Deactivate(); FAILED(hr)) return hr;
  // A running pass sees the flag, ends, and signals; one already ended set it itself.
  if (stopPass_.exchange(1) == 0) {
    // Wakes a pass that is waiting for items, so it sees the flag without sitting out its timeout.
    SetEvent(queued_);
    WaitForSingleObject(passDone_, INFINITE);
  }
  // Marked only after the pass has ended, so that once the state reads stopped no fill is still
  // writing.
  player_.MarkStopped();
  lastSeen_ = -1;
  return S_OK;
}

HRESULT CVntPlayTimeline::put_State(VntPlaybackState state) {
  player_.SyncState();
  const LONG now = player_.State();
  switch (state) {
    case VntPlaybackStopped:
      return Stop();
    case VntPlaybackPreparing:
    case VntPlaybackPrepared:
      if (now == kStopped) {
        if (!fifo_) return E_UNEXPECTED;
        {
          std::lock_guard lock(queueLock_);  // after the last pass's end, as a whole
          player_.Prepare();
          // A pass that ended by itself leaves this event set. Left so, it would let the next Stop
          // return while the new pass still runs.
          ResetEvent(passDone_);
          stopPass_ = 0;
          passRunning_ = true;
          player_.SetProducing(true);
        }
        SetEvent(start_);
        // The wait is outside the lock, which the pass needs in order to take items and reach the
        // prepared point.
        return state == VntPlaybackPrepared ? player_.WaitPrepared() : S_OK;
      }
      if (now == kPreparing) return state == VntPlaybackPrepared ? player_.WaitPrepared() : S_OK;
      if (now == kPrepared) return S_OK;
      // Going back to prepared from playing or paused keeps the running pass and its queue; only
      // the player is held.
      if (now == kPaused || now == kPlaying) return player_.Hold();
      // A playback that stopped on an error ends here too: it has to be set to stopped before it
      // can be prepared again.
      return E_UNEXPECTED;
    case VntPlaybackPaused:
      if (now == kStopped || now == kPreparing) return E_INVALIDARG;
      return now == kPaused ? S_OK : player_.Pause();
    case VntPlaybackPlaying:
      // Playback cannot start while preparation is still going on; the caller has to reach the
      // prepared state first.
      if (now == kStopped || now == kPreparing) return E_INVALIDARG;
      return now == kPlaying ? S_OK : player_.Play();
    default:
      return E_INVALIDARG;
  }
}

HRESULT CVntPlayTimeline::get_RestTime(double* seconds) {
  if (!seconds) return E_POINTER;
  if (!fifo_) return E_UNEXPECTED;
  player_.SyncState();
  LONG f = taken_;
  if (player_.State() != kStopped) {
    if (HRESULT hr = player_.CurrentFrame(&f); FAILED(hr)) return hr;
    const DWORD now = GetTickCount();
    // A new frame restarts the clock. If the same frame is read again during all-images playback
    // and more than three quarters of a frame time have passed, it counts as finished: at 25.0
    // that is from 31 ms on, since 31 * 25 = 775 is above 750. The tick difference is unsigned and
    // so survives the counter's wrap.
    if (f > lastSeen_) {
      lastSeen_ = f;
      lastSeenTick_ = now;
    } else if (player_.State() == kPlaying && player_.Type() == kFifoAllImages &&
               static_cast<double>(now - lastSeenTick_) * frameRate_ > 750.0) {
      ++f;  // an all-images FIFO moves on as soon as the board takes the frame
    }
  }
  *seconds = (total_ - f) / frameRate_;
  return S_OK;
}

HRESULT CVntPlayTimeline::GetFilledDataInfo(double start, double duration, VntPlayDataType* kinds, VntPlayShowType* banks) {
  if (!kinds && !banks) return E_POINTER;
  LONG foundKinds = 0, foundBanks = 0;
  {
    std::lock_guard lock(queueLock_);
    // 64 bits wide, so that subtracting a far negative start below cannot overflow.
    std::int64_t n = RoundSaturated(duration * frameRate_);
    const std::int64_t from = RoundSaturated(start * frameRate_);
    // Frames already handed to a pass are no longer in the list and are taken off the span: with
    // taken_ at 100, a start at frame 50 and a length of 100, the first 50 queued frames are
    // looked at.
    if (from < taken_) n -= taken_ - from;
    for (const TimelineItem* item = head_; item && n > 0; item = item->next) {
      foundKinds |= item->kinds;
      foundBanks |= item->banks;
      n -= item->frames;
    }
  }
  if (kinds) *kinds = static_cast<VntPlayDataType>(foundKinds);
  if (banks) *banks = static_cast<VntPlayShowType>(foundBanks);
  return S_OK;
}

HRESULT CVntPlayTimeline::Reset(VntPlayFifoType type) {
  // The pass has to be over before the list is emptied and the counters restart at zero.
  if (HRESULT hr = Stop(); FAILED(hr)) return hr;
  {
    std::lock_guard lock(queueLock_);
    DeleteQueue();
    total_ = 0;
    taken_ = 0;
    currentStart_ = 0;
    lastSeen_ = -1;
  }
  // The board's output is read again, so a changed rate or picture size applies to what is queued
  // from now on.
  if (HRESULT hr = ReadOutput(); FAILED(hr)) return hr;
  return player_.Reset(0, type);
}

HRESULT CVntPlayTimeline::MovieSource(const SuperClipItem& item, LONG kinds, LONG frames, double from, double piece,
                              TimelineItem*& made) {
  ComPtr<IVntPlayMovie> movie;
  ComPtr<IVntPlayMovieData> data;
  if (FAILED(item.object->QueryInterface(IID_IVntPlayMovie, movie.OutVoid())) ||
      FAILED(item.object->QueryInterface(IID_IVntPlayMovieData, data.OutVoid())))
    return E_UNEXPECTED;
  BSTR name = nullptr;
  VntPlayDataType type = VntPlayNone;
  double rate = 0, audioRatio = 0;
  LONG width = 0, height = 0;
  if (HRESULT hr = movie->GetMovieInfo(&name, &type, &width, &height, nullptr, &rate, nullptr, &audioRatio);
      FAILED(hr))
    return hr;
  const std::string fileName = vantor::com::Utf8FromBstr(name);
  // The name was handed over by GetMovieInfo and is freed once it has been copied.
  SysFreeString(name);
  // `from` is the piece's offset within the clip item and item.start the item's own offset in the
  // movie: an item starting at 10.0 s with a piece from 2.0 s reads the movie from 12.0 s.
  const double position = item.start + from;
  if (kinds == VntPlayAudio) {
    auto* source = new (std::nothrow) AudioTimelineItem(frames);
    if (!source) return E_OUTOFMEMORY;
    return Keep(source,
                source->SetUp(fileName, data.Get(), rate, item.frameRate, position, piece, item.volume, item.fadeIn,
                              item.fadeOut, item.declick),
                made);
  }
  // All bits of the constant must be present. This kind of movie is set up with the board's output
  // size, the general kind below with the movie's own.
  if ((type & VntPlayDVMovie) == VntPlayDVMovie) {
    auto* source = new (std::nothrow) DvMovieTimelineItem(kinds, frames, vnt::playserver::FifoPageLimit(), width_,
                                                          height_);
    if (!source) return E_OUTOFMEMORY;
    return Keep(source,
                source->SetUp(fileName, data.Get(), rate, audioRatio, item.frameRate, position, piece, frameRate_,
                              item.volume, item.fadeIn, item.fadeOut, item.declick),
                made);
  }
  auto* source = new (std::nothrow) MovieTimelineItem(kinds, frames, vnt::playserver::FifoPageLimit(), width, height);
  if (!source) return E_OUTOFMEMORY;
  HRESULT hr = source->SetUp(fileName, data.Get(), rate, item.frameRate, position, piece, frameRate_);
  // Sound is set up only on top of a working picture; Keep deletes the source if either step
  // failed.
  if (SUCCEEDED(hr))
    hr = source->SetUpAudio(data.Get(), rate, audioRatio, item.frameRate, position, piece, item.volume, item.fadeIn,
                            item.fadeOut, item.declick);
  return Keep(source, hr, made);
}

HRESULT CVntPlayTimeline::AddSuperClipFragment(IUnknown* superClip, double start, double duration) {
  if (!superClip) return E_POINTER;
  ComPtr<IVntSuperClipSource> source;
  if (FAILED(superClip->QueryInterface(IID_IVntSuperClipSource, source.OutVoid())) || !source) return E_FAIL;
  const SuperClipItem* first = nullptr;
  LONG filled = 0, banks = 0;
  source->GetContent(&first, &filled, &banks, nullptr, nullptr);
  // A clip with no content is not an error: nothing is queued and S_FALSE says so.
  if (!first || !filled) return S_FALSE;
  const LONG accepted = player_.AcceptedKinds();
  HRESULT result = S_OK;
  // Each piece becomes one item. Returning false ends the walk, but pieces queued before a failure
  // stay in the queue.
  ForEachPiece(first, start, duration, [&](const SuperClipItem& item, double from, double piece) {
    const LONG frames = RoundSaturated(piece * frameRate_);
    const LONG kinds = item.kinds & accepted;
    TimelineItem* made = nullptr;
    ComPtr<IUnknown> probe;
    // A gap, or a piece of which the FIFO accepts no kind, still takes up its time as a pause, so
    // later pieces keep their place.
    if (!item.object || !kinds) {
      made = new (std::nothrow) EmptyTimelineItem(frames);
    } else if (SUCCEEDED(item.object->QueryInterface(IID_IVntPlayYCrCbImage, probe.OutVoid()))) {
      made = new (std::nothrow) ImageTimelineItem(item.object, kinds, banks, frames);
    } else if (SUCCEEDED(item.object->QueryInterface(IID_IVntPlayJPEGImage, probe.OutVoid()))) {
      made = new (std::nothrow) JpegTimelineItem(item.object, kinds, frames);
    } else if (SUCCEEDED(item.object->QueryInterface(IID_IVntPlayMovie, probe.OutVoid()))) {
      result = MovieSource(item, kinds, frames, from, piece, made);
      if (FAILED(result)) return false;
    } else {
      result = E_UNEXPECTED;
      return false;
    }
    if (!made) {
      result = E_OUTOFMEMORY;
      return false;
    }
    Queue(made);
    return true;
  });
  return result;
}

}  // namespace

HRESULT CreateTimeline(IUnknown* board, LONG audioSize, LONG videoSize, LONG minimumSize, LONG fifoType,
                       IVntPlayTimeline** timeline) {
  if (!timeline) return E_POINTER;
  *timeline = nullptr;
  IVntPlayTimeline* made = nullptr;
  if (HRESULT hr =
          vnt::playserver::ObjectRoot::Create<CVntPlayTimeline>(nullptr, IID_IVntPlayTimeline, reinterpret_cast<void**>(&made));
      FAILED(hr))
    return hr;
  // The downcast holds because FindInterface answers this interface ID with the object's own
  // IVntPlayTimeline base.
  const HRESULT hr = static_cast<CVntPlayTimeline*>(made)->SetUp(board, audioSize, videoSize, minimumSize, fifoType);
  if (FAILED(hr)) {
    // Drops the only reference, and the destructor copes with whatever part of the set-up was
    // reached.
    made->Release();
    return hr;
  }
  *timeline = made;
  // Passed on rather than replaced by S_OK, since S_FALSE tells the caller that there is no audio
  // part.
  return hr;
}

}  // namespace vnt::timeline
