/*
 * Stands between the code that fills a board FIFO and the owner that prepares, starts and stops
 * it. A writer gets contiguous memory from WaitRoom, fills it, commits it with AddData and closes
 * the frame with EndFrame. The owner calls Prepare, then blocks in WaitPrepared until a writer
 * that runs out of room, or another caller, signals. Clearing active_ ends the loops that wait for
 * room or a read turn, and they then answer S_FALSE. Where both locks are held, controlLock_ is
 * taken before dataLock_.
 */
#include "VntPlayServer/timeline/fifo_player.h"

#include "platform/com/com_ptr.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/sync.h"
#include "platform/win/system.h"

namespace vnt::timeline {

namespace {
constexpr DWORD kFullPollMs = 50;
constexpr DWORD kTurnPollMs = 10;
}  // namespace

FifoPlayer::~FifoPlayer() { Close(); }

HRESULT FifoPlayer::OpenFifoPlayer(IVntFifo* fifo, LONG fifoSize, LONG audioSize, LONG videoSize, LONG fifoType,
                                   LONG acceptedKinds) {
  if (!fifo) return E_UNEXPECTED;
  if (!event_) {
    // Auto-reset and initially unsignalled: one SetEvent lets one wait through. A repeated open
    // keeps the event it has.
    event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event_) return HRESULT_FROM_WIN32(GetLastError());
  }
  if (producer_) producer_->Release();
  producer_ = nullptr;
  if (FAILED(fifo->QueryInterface(IID_IVntFifoProducer, reinterpret_cast<void**>(&producer_)))) producer_ = nullptr;
  if (producer_) producer_->SetProducing(FALSE);  // takes part from now on; nothing to write yet
  fifo_ = fifo;
  fifoSize_ = fifoSize;
  fifoType_ = fifoType;
  acceptedKinds_ = acceptedKinds;
  state_ = kStopped;
  error_ = S_OK;
  audioBufferSize_ = 0;
  HRESULT hr = fifo->SetMode(fifoType == kFifoRealTime ? 1 : 0, 0);
  if (FAILED(hr)) return hr;
  speedScale_ = 1.0;
  hr = fifo->SetSpeed(0, 0);
  if (FAILED(hr)) return hr;
  if (audioSize <= 0) return S_OK;
  vantor::com::ComPtr<IVntFifoAudio> audio;
  // S_FALSE here and below means the FIFO is open but has no audio buffer. audioBufferSize_ stays
  // 0, which the DV fill takes as a sign to read no sound.
  if (FAILED(fifo->QueryInterface(IID_IVntFifoAudio, audio.OutVoid())) || !audio) return S_FALSE;
  // The audio share of the FIFO, rounded up to whole 4096-byte blocks. A FIFO of 1000000 bytes
  // with sizes 1 and 9 gives 100000, then 102400. MulDiv keeps the product in 64 bits.
  LONG bytes = MulDiv(fifoSize, audioSize, audioSize + videoSize);
  bytes = (bytes + 4095) / 4096 * 4096;
  if (FAILED(audio->SetBufferSize(bytes))) return S_FALSE;
  audioBufferSize_ = bytes;
  return S_OK;
}

HRESULT FifoPlayer::Close() {
  active_ = false;
  if (producer_) {
    producer_->SetProducing(FALSE);
    producer_->SetAudioOpen(FALSE);
    producer_->Release();
    producer_ = nullptr;
  }
  fifo_ = nullptr;
  fifoSize_ = 0;
  audioBufferSize_ = 0;
  acceptedKinds_ = 0;
  if (event_) {
    CloseHandle(event_);
    event_ = nullptr;
  }
  return S_OK;
}

HRESULT FifoPlayer::Reset(LONG startFrame, LONG fifoType) {
  fifoType_ = fifoType;
  std::lock_guard control(controlLock_);
  HRESULT hr = S_OK;
  {
    std::lock_guard data(dataLock_);
    speedScale_ = 1.0;
    if (!fifo_) {
      hr = E_UNEXPECTED;
    } else {
      hr = fifo_->SetState(0);
      if (SUCCEEDED(hr)) hr = fifo_->SetMode(fifoType == kFifoRealTime ? 1 : 0, startFrame);
      if (SUCCEEDED(hr)) hr = fifo_->SetSpeed(0, 0);
      // The board leaves a reset FIFO paused; one being prepared goes back to held,
      // or the state sync would read the prepared player as paused.
      if (SUCCEEDED(hr) && active_) fifo_->SetState(3);
    }
    // Set even when the FIFO refused a step above, so the frame count starts afresh either way.
    startFrame_ = startFrame;
    nextFrame_ = startFrame;
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT FifoPlayer::Prepare() {
  std::lock_guard control(controlLock_);
  state_ = kPreparing;
  // SignalPrepared also runs on full-FIFO waits during playback and leaves the event set. Without
  // this reset, WaitPrepared could return on such an old signal.
  if (event_) ResetEvent(event_);
  if (fifo_) fifo_->SetState(3);  // held until the owner starts it; its answer changes nothing here
  active_ = true;
  return S_OK;
}

HRESULT FifoPlayer::WaitPrepared() {
  // Waits before taking the lock, because SignalPrepared needs that lock to change the state. Fail
  // sets no event, so a writer that fails while preparing must still call SignalPrepared to end
  // this wait.
  if (event_) WaitForSingleObject(event_, INFINITE);
  std::lock_guard control(controlLock_);
  return state_ == kPrepared ? S_OK : error_.load();
}

HRESULT FifoPlayer::SignalPrepared() {
  {
    std::lock_guard control(controlLock_);
    // Only kPreparing moves on. The room waits call this while playing too, and that must not
    // throw the state back to prepared.
    if (state_ == kPreparing) state_ = kPrepared;
  }
  if (event_) SetEvent(event_);
  return S_OK;
}

HRESULT FifoPlayer::Request(LONG fifoState, LONG newState) {
  std::lock_guard control(controlLock_);
  std::lock_guard data(dataLock_);
  if (!fifo_) return E_UNEXPECTED;
  const HRESULT hr = fifo_->SetState(fifoState);
  // The state follows only when the FIFO accepted the change; on failure the old one stands.
  if (SUCCEEDED(hr)) state_ = newState;
  return hr;
}

HRESULT FifoPlayer::Deactivate() {
  active_ = false;  // before the lock: a writer waiting for room leaves its loop
  // AddData, EndFrame and the filler in WaitRoom test active_ again under this lock, so none of
  // them adds a block after the FIFO is stopped here.
  std::lock_guard data(dataLock_);
  return fifo_ ? fifo_->SetState(0) : E_UNEXPECTED;
}

HRESULT FifoPlayer::MarkStopped() {
  std::lock_guard control(controlLock_);
  state_ = kStopped;
  return S_OK;
}

HRESULT FifoPlayer::Fail(HRESULT error) {
  if (error == S_OK) return S_OK;
  std::lock_guard control(controlLock_);
  // A later error replaces an earlier one. SyncState leaves kStopOnError alone, so the FIFO's own
  // state cannot hide the failure.
  error_ = error;
  state_ = kStopOnError;
  return S_OK;
}

HRESULT FifoPlayer::SyncState() {
  if (!fifo_) return S_OK;
  std::lock_guard control(controlLock_);
  const LONG state = state_;
  if (state == kStopOnError) return S_OK;
  // FIFO states as used here: 2 playing, 1 paused, 3 held. A failed query or a 0 counts as held.
  const LONG expected = state == kPlaying ? 2 : state == kPaused ? 1 : 3;
  LONG actual = 0;
  if (FAILED(fifo_->GetState(&actual)) || actual == 0) actual = 3;
  if (actual == expected) return S_OK;
  // Follows changes made on the FIFO itself: state kPlaying with an actual 1 becomes kPaused.
  // kPreparing and kStopped match no branch and stay, whatever the FIFO reports.
  if (actual == 3 && (state == kPlaying || state == kPaused)) state_ = kPrepared;
  else if (actual == 1 && (state == kPlaying || state == kPrepared)) state_ = kPaused;
  else if (actual == 2 && (state == kPaused || state == kPrepared)) state_ = kPlaying;
  return S_OK;
}

HRESULT FifoPlayer::WaitRoom(LONG size, BYTE** write) {
  while (active_) {
    LONG contiguous = 0, free = 0;
    BYTE* pointer = nullptr;
    HRESULT hr = fifo_->Allocate(size, 0, &contiguous, &free, &pointer, nullptr);
    if (FAILED(hr)) return hr;
    // The test for more than 0 keeps a request of size 0 from succeeding when there is no room at
    // all.
    if (contiguous >= size && contiguous > 0) {
      if (write) *write = pointer;
      return S_OK;
    }
    // Short room that is all the free room ends where the board still reads,
    // not at the wrap point: wait for the board rather than pad it, or the
    // ring fills with fillers the board never reaches.
    if (contiguous <= 0 || free <= contiguous) {
      // A FIFO with no room left is as prepared as it can get. The owner may be blocked in
      // WaitPrepared before starting it, and without this signal writer and owner would wait for
      // each other.
      SignalPrepared();
      WaitForRoom(size, 0);
      continue;
    }
    // Too short before the wrap point: a filler block takes it, the next ask starts past the wrap.
    std::lock_guard data(dataLock_);
    if (!active_) break;
    hr = fifo_->AddData(nextFrame_, 0, kFillerKind, contiguous, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_FALSE;
}

HRESULT FifoPlayer::WaitAudioRoom(IVntFifoAudio* audio, LONG size) {
  while (active_) {
    LONG room = 0;
    const HRESULT hr = audio->GetRoom(size, 0, &room);
    if (FAILED(hr)) return hr;
    if (room) return S_OK;
    SignalPrepared();
    WaitForRoom(0, size);
  }
  return S_FALSE;
}

void FifoPlayer::WaitForRoom(LONG videoBytes, LONG audioBytes) {
  // The wait is limited so that the calling loop soon looks at active_ again. Without a producer
  // interface a plain sleep of the same length stands in.
  if (producer_) producer_->WaitRoom(videoBytes, audioBytes, kFullPollMs);
  else Sleep(kFullPollMs);
}

void FifoPlayer::SkipFrame() {
  // Counts the frame as passed without adding an end-of-frame block for it.
  const LONG next = ++nextFrame_;
  if (producer_) producer_->SkipTo(next);
}

void FifoPlayer::SetProducing(bool producing) {
  if (producer_) producer_->SetProducing(producing ? TRUE : FALSE);
}

void FifoPlayer::SetAudioOpen(bool open) {
  if (producer_) producer_->SetAudioOpen(open ? TRUE : FALSE);
}

HRESULT FifoPlayer::AddData(LONG frame, LONG field, LONG kind, LONG size) {
  HRESULT hr;
  {
    std::lock_guard data(dataLock_);
    if (!active_) return S_FALSE;
    hr = fifo_->AddData(frame, field, kind, size, nullptr);
  }
  // Reset and Request hold the control lock while they wait for the data lock, so calling Fail
  // inside the block above could deadlock with them.
  if (FAILED(hr)) Fail(hr);  // the control lock only after the data lock is released
  return hr;
}

HRESULT FifoPlayer::EndFrame(LONG frame) {
  HRESULT hr;
  {
    std::lock_guard data(dataLock_);
    if (!active_) return S_FALSE;
    hr = fifo_->AddData(frame, 0, kEndOfFrameKind, 0, nullptr);
    // Moves on only once the end mark is accepted: ending frame 41 makes 42 next. The DV decode
    // side skips frames below this number.
    if (SUCCEEDED(hr)) nextFrame_ = frame + 1;
  }
  if (FAILED(hr)) Fail(hr);
  return hr;
}

// S_OK means the data lock is held until EndWrite. After S_FALSE it is not held, and EndWrite must
// not be called.
HRESULT FifoPlayer::BeginWrite() {
  if (!active_) return S_FALSE;
  dataLock_.lock();
  return S_OK;
}

void FifoPlayer::EndWrite() { dataLock_.unlock(); }

HRESULT FifoPlayer::CurrentFrame(LONG* frame) {
  if (!frame) return E_POINTER;
  if (!fifo_) return E_UNEXPECTED;
  vantor::com::ComPtr<IVntFifoTimer> timer;
  const HRESULT hr = fifo_->QueryInterface(IID_IVntFifoTimer, timer.OutVoid());
  if (FAILED(hr)) return hr;
  return timer->GetCurrentFrame(frame);
}

HRESULT FifoPlayer::TakeReadTurn(IVntFileReader* reader, LONG* weight) {
  if (!reader) return S_OK;
  while (active_) {
    SyncState();
    // The state is synced first so that the weight fits what the board is doing now: 10 while
    // playing, 4 otherwise. The caller keeps this weight for ReturnReadTurn, since the state may
    // have changed by then. With a null reader no turn is taken and the weight is left untouched.
    const LONG w = state_ == kPlaying ? 10 : 4;
    if (weight) *weight = w;
    LONG granted = 0;
    if (SUCCEEDED(reader->ReadTurn(w, 1, &granted)) && granted) return S_OK;
    Sleep(kTurnPollMs);
  }
  return S_FALSE;
}

void FifoPlayer::ReturnReadTurn(IVntFileReader* reader, LONG weight) {
  if (!reader) return;
  LONG granted = 0;
  reader->ReadTurn(weight, 0, &granted);
}

}  // namespace vnt::timeline
