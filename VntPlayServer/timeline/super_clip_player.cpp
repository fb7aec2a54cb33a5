/*
 * Plays a super-clip on a board, a given number of times, through a timeline of its own. SetUp
 * narrows kinds and banks to what clip and caller share, creates the timeline and fills it; the
 * state calls then drive it, and SetUpShow locks and sets up the banks just before the first pause
 * or play. Nothing signals the end: public calls run CheckEnd first, and Finish frees the banks
 * once the timeline has run out. A finished player stays finished and accepts only the stopped
 * state. The state is shared under one lock, which WaitState lets go while it sleeps.
 */
#include "VntPlayServer/timeline/super_clip_player.h"

#include <atomic>
#include <mutex>
#include <new>

#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/timeline/super_clip.h"
#include "platform/com/com_ptr.h"
#include "platform/win/sync.h"

namespace vnt::timeline {

namespace {

using vantor::com::ComPtr;

// These masks match the groups that FilterKindsForBanks clears: alpha kinds need the alpha bank,
// picture kinds bank A or B.
constexpr LONG kAlphaKinds = 0x30;
constexpr LONG kPictureKinds = 0x7;
constexpr LONG kBankMask = VntPlayShowA | VntPlayShowB | VntPlayShowAlpha;
// FIFO sizes for the timelines. The larger video size applies when a bank is to be shown, and the
// audio size is added to it when there is sound.
constexpr LONG kAudioFifo = 614400;
constexpr LONG kBankVideoFifo = 12582912;
constexpr LONG kVideoFifo = 622592;
constexpr DWORD kWaitPollMs = 100;

// Answers the board as the player's lock owner: nothing is given back on request.
class ResourceOwner final : public IVntResourceCallBack {
 public:
  static IVntResourceCallBack* Make() { return new (std::nothrow) ResourceOwner; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IVntResourceCallBack)) return E_NOINTERFACE;
    *ppv = static_cast<IVntResourceCallBack*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP ResourcesRequested(LONG) override { return S_OK; }
  STDMETHODIMP ResourcesFreed(LONG) override { return S_OK; }

 private:
  ResourceOwner() = default;
  // Starts at 0: a new object belongs to nobody until the first AddRef, and the matching last
  // Release deletes it.
  std::atomic<ULONG> refs_{0};
};

class CVntPlaySuperClipPlayer final
    : public vnt::playserver::ObjectRoot,
      public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlaySuperClipPlayer, &IID_IVntPlaySuperClipPlayerOld>,
      public IVntResourceCallBack,
      public vantor::com::DispatchWithoutTypeInfo<IVntPlaySuperClipPlayer> {
 public:
  explicit CVntPlaySuperClipPlayer(IUnknown* outer) : ObjectRoot(outer) {}
  ~CVntPlaySuperClipPlayer() override {
    // A player let go while showing still frees its banks here, while `board_` and `owner_` exist.
    ReleaseResources();
  }
  VNT_DELEGATING_UNKNOWN

  HRESULT SetUp(IVntPlayServer* server, LONG board, IUnknown* superClip, LONG repeatCount, LONG kinds, LONG banks,
                LONG x, LONG y);

  STDMETHODIMP ResourcesRequested(LONG) override { return S_OK; }
  STDMETHODIMP ResourcesFreed(LONG) override { return S_OK; }

  STDMETHODIMP get_State(VntPlaybackState* state) override {
    std::lock_guard lock(lock_);
    if (!timeline_) return E_UNEXPECTED;
    if (!state) return E_POINTER;
    // Must come before `finished_` is read: a clip that has run out since the last call is noticed
    // only here, and its state then reads stopped.
    CheckEnd();
    *state = VntPlaybackStopped;
    if (started_ && !finished_) return timeline_->get_State(state);
    return S_OK;
  }
  STDMETHODIMP put_State(VntPlaybackState state) override {
    std::lock_guard lock(lock_);
    if (!timeline_) return E_UNEXPECTED;
    CheckEnd();
    return SetState(state);
  }
  STDMETHODIMP get_CurrentTime(double* seconds) override {
    std::lock_guard lock(lock_);
    if (!timeline_) return E_UNEXPECTED;
    if (!seconds) return E_POINTER;
    CheckEnd();
    // After the end the time stays at the full length, also when the player was stopped early;
    // get_RestTime gives 0 in the same case.
    if (finished_) {
      *seconds = total_;
      return S_OK;
    }
    *seconds = 0.0;
    return started_ ? timeline_->get_CurrentTime(seconds) : S_OK;
  }
  STDMETHODIMP get_RestTime(double* seconds) override {
    std::lock_guard lock(lock_);
    if (!timeline_) return E_UNEXPECTED;
    if (!seconds) return E_POINTER;
    CheckEnd();
    if (!started_) {
      *seconds = total_;
      return S_OK;
    }
    *seconds = 0.0;
    if (finished_) return S_OK;
    double rest = 0.0;
    if (HRESULT hr = timeline_->get_RestTime(&rest); FAILED(hr)) return hr;
    *seconds = rest > 0.0 ? rest : 0.0;
    return S_OK;
  }
  STDMETHODIMP WaitState(VntPlaybackState state) override;
  STDMETHODIMP SetStateAtBoardTime(VntPlaybackState state, double boardTime) override;

 protected:
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlaySuperClipPlayer) || IsEqualIID(riid, IID_IVntPlaySuperClipPlayerOld) ||
        IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlaySuperClipPlayer*>(this);
    if (IsEqualIID(riid, IID_IVntResourceCallBack)) return static_cast<IVntResourceCallBack*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

 private:
  // A call that fails leaves the preset value, so the timeline then reads as stopped.
  LONG TimelineState() {
    VntPlaybackState s = VntPlaybackStopped;
    timeline_->get_State(&s);
    return s;
  }
  HRESULT SetState(VntPlaybackState state);
  // A playing timeline with nothing left to show has ended the playback. So
  // has one the board held at the end of its data after the player started
  // it: its state reads prepared again, and waiting for "playing" would never end.
  void CheckEnd() {
    if (!started_ || finished_) return;
    const LONG s = TimelineState();
    if (s != VntPlaybackPlaying && !(s == VntPlaybackPrepared && playing_)) return;
    // Preset above 0, so that a failing get_RestTime does not end the playback.
    double rest = 1.0;
    if (SUCCEEDED(timeline_->get_RestTime(&rest)) && rest <= 0.0) Finish();
  }
  // Final: nothing sets `finished_` back. The banks are freed at once and do not wait for the
  // client to release the player.
  void Finish() {
    finished_ = true;
    ReleaseResources();
  }
  void ReleaseResources() {
    // Needs the same owner object that SetUpShow locked with. Without a lock on record the board
    // is not called, so running this again, as the destructor does after Finish, is harmless.
    if (locked_ && board_) board_->UnlockResources(0xFFFF, owner_.Get());
    locked_ = 0;
    shown_ = false;
  }
  HRESULT SetUpShow();
  bool EndedWithoutPlaying(HRESULT* result);

  // Every method runs under the lock but WaitState's pauses between checks.
  std::recursive_mutex lock_;
  // The board keeps a reference to a lock's owner while it holds anything:
  // were the player its own owner, a player its client let go while showing
  // would live on with the banks locked. Its owner object lives with it.
  ComPtr<IVntResourceCallBack> owner_{ResourceOwner::Make()};
  ComPtr<IVntPlayServer> server_;
  ComPtr<IVntBoard> board_;
  LONG boardNumber_ = 0;
  ComPtr<IVntPlayTimeline> timeline_;
  double total_ = 0.0;
  LONG kinds_ = 0, banks_ = 0;
  LONG x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  // The bits the board really granted, which can be fewer than asked for.
  LONG locked_ = 0;
  bool finished_ = false, started_ = false, shown_ = false;
  bool playing_ = false;  // the player has set its timeline playing
};

HRESULT CVntPlaySuperClipPlayer::SetUp(IVntPlayServer* server, LONG board, IUnknown* superClip, LONG repeatCount,
                               LONG kinds, LONG banks, LONG x, LONG y) {
  if (!server || !superClip) return E_POINTER;
  if (repeatCount < 1) return E_INVALIDARG;
  if (!owner_) return E_OUTOFMEMORY;
  ComPtr<IVntPlaySuperClip> clip;
  ComPtr<IVntSuperClipSource> source;
  // The second interface is internal to the play server and gives the item list in place, so a
  // super-clip object without it is refused.
  if (FAILED(superClip->QueryInterface(IID_IVntPlaySuperClip, clip.OutVoid())) || !clip ||
      FAILED(superClip->QueryInterface(IID_IVntSuperClipSource, source.OutVoid())) || !source)
    return E_UNEXPECTED;
  server_ = ComPtr<IVntPlayServer>(server);
  boardNumber_ = board;
  double duration = 0.0;
  if (HRESULT hr = clip->get_Duration(&duration); FAILED(hr)) return hr;
  // An empty super-clip is refused here, before a timeline is created for it.
  if (duration <= 0.0) return E_INVALIDARG;

  const SuperClipItem* first = nullptr;
  LONG filled = 0, clipBanks = 0;
  if (HRESULT hr = source->GetContent(&first, &filled, &clipBanks, &width_, &height_); FAILED(hr)) return hr;
  // Kinds and banks are narrowed against each other in both directions. First a kind without a
  // bank goes, then a bank without a kind, so that SetUpShow does not lock a bank with nothing to
  // show in it. Asked for bank B and alpha with a clip that has no alpha kinds, the player keeps
  // bank B alone.
  kinds_ = filled & kinds;
  banks_ = banks & clipBanks;
  if (!(banks_ & VntPlayShowAlpha)) kinds_ &= ~kAlphaKinds;
  if (!(banks_ & VntPlayShowAB)) kinds_ &= ~kPictureKinds;
  if (!(banks_ & VntPlayShowB)) kinds_ &= ~VntPlayJPEG;
  if (!kinds_) return E_INVALIDARG;
  if (!(kinds_ & kAlphaKinds)) banks_ &= ~VntPlayShowAlpha;
  if (!(kinds_ & kPictureKinds)) banks_ &= ~VntPlayShowAB;
  if (!banks_ && !(kinds_ & VntPlayAudio)) return E_INVALIDARG;
  x_ = x;
  y_ = y;

  if (HRESULT hr = server_->GetBoardInterface(board, board_.Out()); FAILED(hr)) return hr;
  // The size after the FIFO size is two thirds of it: 409600 of 614400 for sound alone, 8388608 of
  // 12582912 for pictures in a bank, and 8798208 of 13197312 for both together.
  const LONG video = (banks_ & kBankMask) ? kBankVideoFifo : kVideoFifo;
  HRESULT hr;
  if (kinds_ == VntPlayAudio)
    hr = server_->CreateAudioTimeline(board, kAudioFifo, 2 * kAudioFifo / 3, VntPlayRealtimeFifo, timeline_.Out());
  else if (kinds_ & VntPlayAudio)
    hr = server_->CreateAVTimeline(board, kAudioFifo, video, 2 * (kAudioFifo + video) / 3, VntPlayRealtimeFifo,
                                   timeline_.Out());
  else
    hr = server_->CreateTimeline(board, video, 2 * video / 3, VntPlayRealtimeFifo, timeline_.Out());
  if (FAILED(hr)) return hr;
  if (!timeline_) return E_UNEXPECTED;
  // A repeat is simply the same clip appended again, so the timeline sees one long list and the
  // playback needs no restart between rounds.
  for (LONG i = 0; i < repeatCount; ++i) {
    if (hr = timeline_->AddSuperClip(superClip); FAILED(hr)) return hr;
  }
  // Read after the last append, where the timeline's first free time is the length of all repeats
  // together.
  return timeline_->get_FreeTime(&total_);
}

// Expects the lock held and CheckEnd already run by the caller. Takes the timeline through the
// states in between: playing from stopped first prepares, then sets up the show, then plays. A
// state already reached gives S_FALSE, which is no failure.
HRESULT CVntPlaySuperClipPlayer::SetState(VntPlaybackState state) {
  if (finished_) return state == VntPlaybackStopped ? S_OK : E_INVALIDARG;
  // Stopping a player that never started does nothing and leaves it usable, while stopping a
  // started one finishes it for good.
  if (!started_ && state == VntPlaybackStopped) return S_OK;
  const LONG now = TimelineState();
  if (now == state) return S_FALSE;
  switch (state) {
    case VntPlaybackStopped: {
      const HRESULT hr = timeline_->put_State(VntPlaybackStopped);
      // Runs whatever the timeline answered, so the banks are freed even when stopping failed.
      Finish();
      return hr;
    }
    case VntPlaybackPreparing:
    case VntPlaybackPrepared: {
      if (now != VntPlaybackStopped && now != VntPlaybackPreparing) return E_INVALIDARG;
      const HRESULT hr = timeline_->put_State(state);
      // Set even when the call failed, so that a later stop still reaches the timeline.
      started_ = true;
      return hr;
    }
    case VntPlaybackPaused:
    case VntPlaybackPlaying: {
      LONG current = now;
      if (current == VntPlaybackStopped || current == VntPlaybackPreparing) {
        const HRESULT hr = timeline_->put_State(VntPlaybackPrepared);
        started_ = true;
        if (FAILED(hr)) return hr;
        // Asked again, as a successful call need not have left the timeline prepared; the show is
        // set up only if it has.
        current = TimelineState();
      }
      if (current == VntPlaybackPrepared) {
        if (HRESULT hr = SetUpShow(); FAILED(hr)) return hr;
      }
      const HRESULT hr = timeline_->put_State(state);
      if (SUCCEEDED(hr) && state == VntPlaybackPlaying) playing_ = true;
      return hr;
    }
    default:
      return S_OK;
  }
}

// Stopped means waiting for the end: the player is set playing if it is not yet and then checked
// until it has finished. For another state this is the same as put_State, without a wait.
STDMETHODIMP CVntPlaySuperClipPlayer::WaitState(VntPlaybackState state) {
  HRESULT result = S_OK;
  {
    std::lock_guard lock(lock_);
    if (!timeline_) return E_UNEXPECTED;
    CheckEnd();
    if (state != VntPlaybackStopped) return SetState(state);
    if (finished_) return S_OK;
    if (!started_) return E_INVALIDARG;
    // Must come before the play request, because SetState would prepare and play a stopped
    // timeline anew.
    if (EndedWithoutPlaying(&result)) return result;
    if (HRESULT hr = SetState(VntPlaybackPlaying); FAILED(hr)) return hr;
  }
  for (;;) {
    {
      // Taken anew for each check and released before the sleep, so other threads can query, pause
      // or stop the player meanwhile. A stop from there ends the wait with S_OK; a pause keeps it
      // waiting.
      std::lock_guard lock(lock_);
      CheckEnd();
      if (finished_) return S_OK;
      if (EndedWithoutPlaying(&result)) return result;
    }
    Sleep(kWaitPollMs);
  }
}

bool CVntPlaySuperClipPlayer::EndedWithoutPlaying(HRESULT* result) {
  // A stopped or failed timeline shows nothing more: waiting for the end of
  // its playback would never end.
  const LONG s = TimelineState();
  if (s != VntPlaybackStopped && s != VntPlaybackStopOnError) return false;
  HRESULT error = S_OK;
  // Only a stop on error has a reason to report. If the description brings no failing code, the
  // wait still ends with S_OK.
  if (s == VntPlaybackStopOnError) timeline_->GetPlaybackErrorDescription(&error, nullptr);
  Finish();
  *result = FAILED(error) ? error : S_OK;
  return true;
}

STDMETHODIMP CVntPlaySuperClipPlayer::SetStateAtBoardTime(VntPlaybackState state, double boardTime) {
  std::lock_guard lock(lock_);
  if (!timeline_) return E_UNEXPECTED;
  CheckEnd();
  if (finished_) return state == VntPlaybackStopped ? S_OK : E_INVALIDARG;
  if (!started_ && state == VntPlaybackStopped) return S_OK;
  if (TimelineState() == state) return S_OK;
  // Only pausing and playing can be timed, and the player must have been started before: unlike
  // SetState, this does not prepare the timeline itself.
  if ((state != VntPlaybackPaused && state != VntPlaybackPlaying) || !started_) return E_INVALIDARG;
  // The banks are set up now and not at `boardTime`; if they already are, the call returns at
  // once.
  if (HRESULT hr = SetUpShow(); FAILED(hr)) return hr;
  const HRESULT hr = timeline_->SetStateAtBoardTime(state, boardTime);
  // Set although the start may still lie ahead. CheckEnd then also looks at a prepared timeline,
  // but ends it only when no time is left to play.
  if (SUCCEEDED(hr) && state == VntPlaybackPlaying) playing_ = true;
  return hr;
}

// Makes the board ready to show the clip: lock the banks, set or clear the window, then switch the
// mixer. Does nothing for sound alone or when already done. After a failure `shown_` stays false,
// so the next attempt runs all the steps again.
HRESULT CVntPlaySuperClipPlayer::SetUpShow() {
  if (shown_ || !(banks_ & kBankMask)) return S_OK;
  LONG outWidth = 0, outHeight = 0;
  if (HRESULT hr = server_->GetOutputFormat(boardNumber_, &outWidth, &outHeight, nullptr); FAILED(hr)) return hr;
  bool sameWidth = width_ == outWidth;
  // Bank B shows 720-wide pictures on a 768-wide output as full frame, either way round.
  if (!sameWidth && (banks_ & VntPlayShowB) && !(banks_ & VntPlayShowAlpha))
    sameWidth = (width_ == 720 && outWidth == 768) || (width_ == 768 && outWidth == 720);
  const bool windowed = !(sameWidth && height_ == outHeight);
  LONG x = 0, y = 0;
  if (windowed) {
    // Moves the window inside the output, left and top edges first. A picture 320 wide asked for
    // at 500 on an output 720 wide would end at 820, so it goes to 400.
    x = x_ < 0 ? 0 : x_;
    if (x + width_ > outWidth) x = outWidth - width_;
    y = y_ < 0 ? 0 : y_;
    if (y + height_ > outHeight) y = outHeight - height_;
  }

  // The window resource is needed only for a picture that does not fill the output; full-frame
  // playback leaves it to others.
  const LONG mask = (banks_ & kBankMask) | (windowed ? 1 << rg_window_bit_ : 0);
  LONG locked = 0;
  const HRESULT lockResult = board_->LockResources(mask, &locked, owner_.Get());
  if (FAILED(lockResult)) return lockResult;
  // Recorded before the check for completeness, so that a partial grant is still given back by
  // ReleaseResources.
  locked_ |= locked & mask;
  if ((locked & mask) != mask) return E_FAIL;

  ComPtr<IVntBoardInput> input;
  if (FAILED(board_->QueryInterface(IID_IVntBoardInput, input.OutVoid())) || !input) return E_UNEXPECTED;
  LONG windowMask = 0;
  if (HRESULT hr = input->GetValue(vdc_input_enabled_window_mask, &windowMask); FAILED(hr)) return hr;
  const LONG banks = banks_ & kBankMask;
  if (!windowed) {
    if (windowMask & banks) {
      // Clears only this player's banks, as the other bits of the mask may belong to someone
      // else's window.
      if (HRESULT hr = input->SetValue(vdc_input_enabled_window_mask, windowMask & ~banks); FAILED(hr)) return hr;
    }
  } else {
    LONG sx = 0, sy = 0, sw = 0, sh = 0;
    if (HRESULT hr = input->GetScale(&sx, &sy, &sw, &sh); FAILED(hr)) return hr;
    // The scale is written only when it differs from what the board already has.
    if (sx != x || sy != y || sw != width_ || sh != height_) {
      if (HRESULT hr = input->SetScale(x, y, width_, height_); FAILED(hr)) return hr;
    }
    if ((windowMask & banks) != banks) {
      if (HRESULT hr = input->SetValue(vdc_input_enabled_window_mask, windowMask | banks); FAILED(hr)) return hr;
    }
  }
  if (kinds_ & VntPlayJPEG) {
    // The timeline needs the position and size as well for JPEG. In full frame x and y are still 0
    // here.
    if (HRESULT hr = timeline_->SetJPEGWindow(x, y, width_, height_); FAILED(hr)) return hr;
  }

  ComPtr<IVntBoardMixer> mixer;
  if (FAILED(board_->QueryInterface(IID_IVntBoardMixer, mixer.OutVoid())) || !mixer) return E_UNEXPECTED;
  constexpr LONG kMixer = 1 << rg_mixer_bit_;
  LONG mixerLocked = 0;
  // The mixer is borrowed just for these settings and given back at once, unlike the banks. Not
  // getting it is no error: the show goes on with the mixer as it stands.
  if (SUCCEEDED(board_->LockResources(kMixer, &mixerLocked, owner_.Get())) && (mixerLocked & kMixer)) {
    if (kinds_ & VntPlayYCrCb) {
      if (banks_ & VntPlayShowB) mixer->SetValue(vdc_mixer_b, 0);
      if (banks_ & VntPlayShowA) mixer->SetValue(vdc_mixer_a, 0);
    }
    // One blender setting is chosen, with alpha before bank B and B before A, so a clip with alpha
    // and bank B gets 2, not 1.
    if (banks_ & VntPlayShowAlpha) {
      mixer->SetValue(vdc_mixer_alpha, 0);
      mixer->SetValue(vdc_mixer_blender, 2);
    } else if (banks_ & VntPlayShowB) {
      mixer->SetValue(vdc_mixer_blender, 1);
    } else if (banks_ & VntPlayShowA) {
      mixer->SetValue(vdc_mixer_blender, 0);
    }
    board_->UnlockResources(kMixer, owner_.Get());
  }
  shown_ = true;
  return S_OK;
}

}  // namespace

HRESULT CreateSuperClipPlayer(IVntPlayServer* server, LONG board, IUnknown* superClip, LONG repeatCount, LONG kinds,
                              LONG banks, LONG x, LONG y, IVntPlaySuperClipPlayer** player) {
  if (!player) return E_POINTER;
  *player = nullptr;
  auto* made = new (std::nothrow) CVntPlaySuperClipPlayer(nullptr);
  if (!made) return E_OUTOFMEMORY;
  IUnknown* inner = made->Inner();
  // Holds the object during SetUp. On success QueryInterface gives the caller a reference of its
  // own; otherwise the Release below drops the last one and destroys the player with what it had
  // set up.
  inner->AddRef();
  HRESULT hr = made->SetUp(server, board, superClip, repeatCount, kinds, banks, x, y);
  if (hr == S_OK) hr = inner->QueryInterface(IID_IVntPlaySuperClipPlayer, reinterpret_cast<void**>(player));
  inner->Release();
  return hr;
}

}  // namespace vnt::timeline
