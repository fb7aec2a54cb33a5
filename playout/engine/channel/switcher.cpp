/*
 * Moves the program between picture channels A and B, lays logos, titles and alpha clips over it,
 * and runs one current clip timeline. The operations are steps of a state machine: most first call
 * SyncState, then use outputState_, backgroundSource_, contentKind_ and timelineState_ to choose
 * the board calls, and store the state they end in. A fade prepares the incoming picture on the
 * channel not on air, then runs on the alpha table, with the Blend variants used when the program
 * is, or ends up, on B. A clip goes from SetCurrentTimeline through paused to playing and back to
 * prepared, and its failure is handed out once by TakeClipFailure.
 */
#include "playout/engine/channel/switcher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>
#include <thread>

#include "VntPlayServer/media/play_problem.h"
#include "framework/app_services.h"
#include "framework/process_utils.h"
#include "platform/com/bstr.h"
#include "playout/engine/board/board_binding.h"
#include "playout/engine/board/board_object.h"

namespace {

// Zero and kNoFade (-1) both count as a cut.
bool HasFade(std::int32_t fade) { return fade > 0; }

// Half the difference with its lowest bit cleared (division toward zero).
std::int32_t CentreOffset(std::int32_t outer, std::int32_t inner) { return ((outer - inner) / 2) & ~1; }

}  // namespace

aVantorSwitcher::aVantorSwitcher() = default;

// Close does nothing unless Open ran to its end, so the pointers are released here again: a
// half-finished Open may have left a server, a board or a timeline, and images can be set without
// opening.
aVantorSwitcher::~aVantorSwitcher() {
  Close();
  background_.Reset();
  logo_.Reset();
  current_.Reset();
  pictureTimeline_.Reset();
  keyTimeline_.Reset();
  board_.Reset();
  server_.reset();
}

VantorInterface* aVantorSwitcher::Board() { return VantorInterface::Current(); }

// Success is S_OK alone. Another non-failing code, such as S_FALSE, is also reported and returned
// as false.
bool aVantorSwitcher::CheckResult(HRESULT result, const char* step) {
  if (result == S_OK) return true;
  CheckApiResult(static_cast<DWORD>(result), step, aVantorSwitcher::kServerCaption);
  return false;
}

// kAlphaClip and kMixer3 are not in the list: for them the background counts as being on A, and
// callers that need B must move it there first.
bool aVantorSwitcher::IsProgramOnB() const {
  return outputState_ == kProgramB || outputState_ == kLogoLoaded || outputState_ == kLogoKeyed ||
         outputState_ == kTitleLayer;
}

// Full-picture fades may start only from these states. kLogoLoaded belongs here because the logo
// is then in its bank but not keyed over the program.
bool aVantorSwitcher::IsUnkeyed() const {
  return outputState_ == kProgramA || outputState_ == kProgramB || outputState_ == kLogoLoaded;
}

// open_ is set last, so a failure at an earlier step leaves the switcher closed and the next call
// starts again with a new server. The output size must be known and non-zero, since clip windows
// are centred by it.
bool aVantorSwitcher::Open() {
  if (open_) return true;
  server_ = MakePlayServer();
  if (!server_) return false;
  LONG boards = 0;
  if (server_->BoardsNumber(&boards) != S_OK || boards <= 0) return false;
  if (server_->GetBoardInterface(0, board_.Out()) != S_OK || !board_) return false;
  if (!lut_.Open(board_.Get())) return false;
  LONG width = 0, height = 0;
  double rate = 0;
  if (server_->GetOutputFormat(0, &width, &height, &rate) != S_OK || width == 0 || height == 0) return false;
  outputWidth_ = width;
  outputHeight_ = height;
  if (!CheckResult(server_->CreateAVTimeline(0, 0, 2 << 20, 2 << 20, VntPlayRealtimeFifo, pictureTimeline_.Out()),
                   "CreateAVTimeline") ||
      !pictureTimeline_ ||
      !CheckResult(server_->CreateAVTimeline(0, 0, 2 << 20, 2 << 20, VntPlayRealtimeFifo, keyTimeline_.Out()),
                   "CreateAVTimeline") ||
      !keyTimeline_) {
    return false;
  }
  mixer_.Open();
  open_ = 1;
  return true;
}

void aVantorSwitcher::Close() {
  if (!open_) return;
  // Must come before open_ is cleared, because TLineSetStatePrepared returns at once when the
  // switcher is closed. A failure it stores in offAirFailure_ outlives Close and can still be
  // taken.
  TLineSetStatePrepared();
  open_ = 0;
  if (pictureTimeline_) pictureTimeline_->Reset(VntPlayRealtimeFifo);
  pictureTimeline_.Reset();
  if (keyTimeline_) keyTimeline_->Reset(VntPlayRealtimeFifo);
  keyTimeline_.Reset();
  // Reads outputState_, so it has to run before the state is reset below. With a key layer open
  // the mixer is left as it is.
  if (VantorInterface* b = Board(); b && IsUnkeyed()) b->SetMixer(IsProgramOnB() ? 1 : 0);
  lut_.Close();
  mixer_.Close();
  background_.Reset();
  logo_.Reset();
  current_.Reset();
  board_.Reset();
  server_.reset();
  // Back to unknown, so that the first operation after another Open reads the state from the board
  // again.
  outputState_ = kUnknown;
  backgroundSource_ = kBackNone;
  contentKind_ = kNoClip;
  timelineState_ = kTimelineNone;
}

// Takes over what the board is already showing, once: after the first call outputState_ is known
// and later calls return at once. With no board object the program is assumed to be on A.
void aVantorSwitcher::SyncState() {
  if (outputState_ != kUnknown) return;
  VantorInterface* b = Board();
  if (!b) {
    outputState_ = kProgramA;
    return;
  }
  b->SetResourceState(1, true, b->ResourceState(1));
  b->ReadMixer();
  b->ReadBlendFlag();
  switch (b->MixerMode()) {
    case 0: outputState_ = kProgramA; break;
    case 1: outputState_ = kProgramB; break;
    case 3: outputState_ = kMixer3; break;
    default: outputState_ = b->BlendFlag() ? kTitleLayer : kAlphaClip; break;
  }
  b->ReadChannelA();
  b->ReadChannelB();
  // Channel value 4 is the live input and 0 the channel's own bank. The channel that carries the
  // program tells whether the background is live; the other one is taken off the live input.
  if (IsProgramOnB()) {
    backgroundSource_ = b->ChannelB() == 4 ? kBackLive : kBackNone;
    if (b->ChannelA() == 4) b->SetChannelA(0);
  } else {
    backgroundSource_ = b->ChannelA() == 4 ? kBackLive : kBackNone;
    if (b->ChannelB() == 4) b->SetChannelB(0);
  }
}

// An alpha movie keeps running over the new background; a movie or a sound is stopped. The input
// then replaces the picture on the program channel, or fades in on the other channel, which
// becomes the program.
void aVantorSwitcher::TakeInput(std::int32_t input, std::int32_t fade) {
  VantorInterface* b = Board();
  SyncState();
  if (contentKind_ != kAlphaMovie) TLineSetStatePrepared();
  const bool live = backgroundSource_ == kBackLive;
  // Three cases cut in place: no fade was asked for, a key layer is open (the fade needs the alpha
  // table the key is using), or the same input is already live and there is nothing to fade
  // between.
  if (!HasFade(fade) || !IsUnkeyed() || (live && mixer_.ActiveInput() == input)) {
    mixer_.SetVideoActive(input);
    if (b) {
      if (IsProgramOnB()) {
        b->SetWindow2(false);
        b->SetChannelB(4);
      } else {
        b->SetWindow1(false);
        b->SetChannelA(4);
      }
    }
  } else if (IsProgramOnB()) {
    if (b) {
      b->SetWindow1(false);
      if (live) b->SetWindow2(false);
      b->SetChannelA(4);
      // The mixer holds one active input, so a channel that was live goes back to its bank before
      // the input changes below. Left on 4, the outgoing side would follow the new input too.
      if (live) b->SetChannelB(0);
    }
    mixer_.SetVideoActive(input);
    lut_.FadeFullToNone(fade);
    outputState_ = kProgramA;
  } else {
    if (b) {
      b->SetWindow2(false);
      if (live) b->SetWindow1(false);
      b->SetChannelB(4);
      if (live) b->SetChannelA(0);
    }
    mixer_.SetVideoActive(input);
    lut_.FadeFullToNoneBlend(fade);
    outputState_ = kProgramB;
  }
  backgroundSource_ = kBackLive;
}

void aVantorSwitcher::SetBackgroundImage(IVntPlayYCrCbImage* picture) {
  background_ = vantor::com::ComPtr<IVntPlayYCrCbImage>(picture);
}

// Only a movie is stopped: a sound plays on with the picture, and an alpha movie stays over it. As
// in TakeInput, a fade sends the picture to the channel off air and swaps the program, while a cut
// replaces it on the same channel.
void aVantorSwitcher::ShowPicture(std::int32_t fade) {
  if (!open_ || !background_) return;
  VantorInterface* b = Board();
  SyncState();
  if (contentKind_ == kMovie) TLineSetStatePrepared();
  mixer_.SetVideoActive(0);
  if (HasFade(fade) && IsUnkeyed()) {
    if (IsProgramOnB()) {
      ShowImage(background_.Get(), VntPlayShowA);
      if (b) b->SetWindow1(false);
      lut_.FadeFullToNone(fade);
      // The picture has gone into A, where a loaded logo was, so leaving kLogoLoaded here also
      // makes SwitchLogo send the logo again.
      outputState_ = kProgramA;
    } else {
      ShowImage(background_.Get(), VntPlayShowB);
      if (b) b->SetWindow2(false);
      lut_.FadeFullToNoneBlend(fade);
      outputState_ = kProgramB;
    }
  } else if (IsProgramOnB()) {
    ShowImage(background_.Get(), VntPlayShowB);
    if (b) b->SetWindow2(false);
  } else {
    ShowImage(background_.Get(), VntPlayShowA);
    if (b) b->SetWindow1(false);
  }
  backgroundSource_ = kBackPicture;
}

// CloseForeLayer ends in kProgramB, so TakeInput cuts on channel B. By then an alpha movie has
// been stopped by OpenTitleLayer and other content by TakeInput; the last call acts only if the
// clip is still paused or playing.
void aVantorSwitcher::PauseOutput(std::int32_t input) {
  CloseForeLayer();
  TakeInput(input, kNoFade);
  TLineSetStatePrepared();
}

// The channel is taken off the live input first, so that the bank being filled is the one shown.
// The timeline is reset before the new clip is added, so it holds this one picture.
void aVantorSwitcher::ShowImage(IVntPlayYCrCbImage* picture, int banks) {
  IVntPlayTimeline* timeline = (banks & VntPlayShowAlpha) ? keyTimeline_.Get() : pictureTimeline_.Get();
  if (!server_ || !timeline || !picture) return;
  UseBank(banks);
  vantor::com::ComPtr<IVntPlaySuperClip> clip;
  if (server_->SuperClip(VntPlayYCrCbAlpha, banks, clip.Out()) != S_OK || !clip) return;
  clip->AddYCrCbImage(picture, 1.0);
  timeline->Reset(VntPlayRealtimeFifo);
  timeline->AddSuperClip(clip.Get());
  timeline->put_State(VntPlaybackPrepared);
  timeline->put_State(VntPlaybackPlaying);
}

void aVantorSwitcher::UseBank(int banks) {
  VantorInterface* b = Board();
  if (!b) return;
  if ((banks & VntPlayShowA) && b->ChannelA() == 4) b->SetChannelA(0);
  if ((banks & VntPlayShowB) && b->ChannelB() == 4) b->SetChannelB(0);
}

// Mixer mode 0 shows A and 1 shows B, so A stays on the output while B is prepared, and only then
// does the mixer change over. A is left on its bank, free for a key. Callers set outputState_
// themselves.
void aVantorSwitcher::MoveBackgroundToB() {
  VantorInterface* b = Board();
  if (!b) return;
  b->SetMixer(0);
  b->SetWindow2(false);
  if (backgroundSource_ == kBackLive) {
    b->SetWindow1(false);
    b->SetChannelB(4);
    // 80 ms, two frames at 25 a second, pass between switching the channel to live and putting it
    // on the output.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  } else if (background_) {
    ShowImage(background_.Get(), VntPlayShowB);
  }
  b->SetMixer(1);
  b->SetChannelA(0);
}

// The mirror of MoveBackgroundToB, except that a picture is sent only when it really is the
// current background, and B is touched at the end only if it was live.
void aVantorSwitcher::MoveBackgroundToA() {
  VantorInterface* b = Board();
  if (!b) return;
  b->SetMixer(1);
  b->SetWindow1(false);
  const bool live = backgroundSource_ == kBackLive;
  if (live) {
    b->SetWindow2(false);
    b->SetChannelA(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  } else if (backgroundSource_ == kBackPicture && background_) {
    ShowImage(background_.Get(), VntPlayShowA);
  }
  b->SetMixer(0);
  if (live) b->SetChannelB(0);
}

void aVantorSwitcher::SetLogoImage(IVntPlayYCrCbImage* picture) {
  logo_ = vantor::com::ComPtr<IVntPlayYCrCbImage>(picture);
  // Steps the state back to one where the logo is not loaded. Otherwise SwitchLogo would skip
  // ShowImage from kLogoLoaded, or do nothing at all from kLogoKeyed, and the old logo would stay.
  if (outputState_ == kLogoLoaded) outputState_ = kProgramB;
  else if (outputState_ == kLogoKeyed) outputState_ = kTitleLayer;
}

void aVantorSwitcher::SwitchLogo(bool on, std::int32_t fade) {
  if (!open_) return;
  VantorInterface* b = Board();
  SyncState();
  // Switching on climbs a ladder of states, each block falling into the next. From kProgramA it
  // moves the background to B, goes on as kTitleLayer, then kProgramB, sends the logo to A
  // (kLogoLoaded) and fades the key in. From kLogoLoaded only the fade is left, and from
  // kLogoKeyed nothing happens.
  if (on) {
    std::int32_t s = outputState_;
    if (s == kProgramA || s == kMixer3) {
      MoveBackgroundToB();
      s = kTitleLayer;
    } else if (s == kAlphaClip) {
      TLineSetStatePrepared();
      MoveBackgroundToB();
      s = kTitleLayer;
    }
    if (s == kTitleLayer) {
      if (b) {
        b->ReadWindow4();
        b->ReadWindow1();
        // Puts plain B on the output before the logo is loaded, so that a fade starts without a
        // key and whatever was in an open window is not seen changing.
        if (HasFade(fade) || b->Window4() || b->Window1()) b->SetMixer(1);
      }
      s = kProgramB;
    }
    if (s == kProgramB) {
      if (b) {
        b->SetWindow4(false);
        b->SetWindow1(false);
      }
      if (logo_) ShowImage(logo_.Get(), kPlayShowAlphaA);
      s = kLogoLoaded;
    }
    if (s == kLogoLoaded) {
      lut_.FadeNoneToKeyBlend(fade);
      outputState_ = kLogoKeyed;
    }
    return;
  }
  switch (outputState_) {
    case kLogoKeyed:
      lut_.FadeKeyToNoneBlend(fade);
      // The logo stays in its bank, so switching it on again needs only the fade.
      outputState_ = kLogoLoaded;
      break;
    case kAlphaClip:
      // The key is faded out before the clip is stopped; in the other order the clip would leave
      // the playing state while still keyed in.
      lut_.FadeKeyToNone(fade);
      TLineSetStatePrepared();
      outputState_ = kProgramA;
      break;
    case kTitleLayer:
      if (b) b->SetMixer(1);
      outputState_ = kProgramB;
      break;
    case kMixer3:
      if (b) b->SetMixer(0);
      outputState_ = kProgramA;
      break;
    default: break;
  }
}

// Brings any state to background on B with the key layer free for a title. A logo that was loaded
// or keyed is no longer counted as loaded, so SwitchLogo sends it again.
void aVantorSwitcher::OpenTitleLayer() {
  SyncState();
  if (contentKind_ == kAlphaMovie) TLineSetStatePrepared();
  if (!IsProgramOnB()) MoveBackgroundToB();
  VantorInterface* b = Board();
  if (outputState_ == kLogoLoaded && b) b->SetMixer(1);
  outputState_ = kTitleLayer;
  lut_.SetLutKeying(false);
}

// Going through OpenTitleLayer first guarantees that the background is on B, whatever was open
// before; showing B alone then removes the layer.
void aVantorSwitcher::CloseForeLayer() {
  OpenTitleLayer();
  if (VantorInterface* b = Board()) b->SetMixer(1);
  outputState_ = kProgramB;
}

void aVantorSwitcher::SetCurrentTimeline(IVntPlayTimeline* timeline, std::int32_t content, std::int32_t width,
                                         std::int32_t height, std::optional<ClipProblem> found) {
  // The outgoing clip is stopped while current_, foundProblem_ and clipFailureSaid_ are still its
  // own. Done after the assignments, its failure would be lost or put down to the new clip.
  TLineSetStatePrepared();
  current_ = vantor::com::ComPtr<IVntPlayTimeline>(timeline);
  foundProblem_ = std::move(found);
  clipFailureSaid_ = false;
  contentKind_ = content;
  clipWidth_ = width;
  clipHeight_ = height;
  timelineState_ = kTimelinePrepared;
}

// Brings a prepared clip to its first frame on the output, and does nothing in any other timeline
// state. If put_State fails, the timeline stays prepared and the call can be repeated, though the
// background may already have moved.
void aVantorSwitcher::TLineSetStatePaused(std::int32_t fade) {
  if (!open_ || !current_ || timelineState_ != kTimelinePrepared) return;
  VantorInterface* b = Board();
  SyncState();
  if (contentKind_ == kAlphaMovie) {
    if (IsProgramOnB()) {
      if (b) b->SetMixer(1);
      // The background on B was itself a clip, whose timeline is no longer the current one, so
      // there is nothing to move to A. The state stays on B, and the key below is therefore cut,
      // not faded.
      if (backgroundSource_ == kBackClip) {
        backgroundSource_ = kBackNone;
      } else {
        MoveBackgroundToA();
        outputState_ = kProgramA;
      }
    } else if (b) {
      b->SetMixer(0);
    }
    // A clip wider or higher than the output starts at 0 here: 726 on 720 gives -6 / 2 = -3, which
    // becomes -4 with its lowest bit cleared, and is raised to 0.
    const std::int32_t x = std::max(0, CentreOffset(outputWidth_, clipWidth_));
    const std::int32_t y = std::max(0, CentreOffset(outputHeight_, clipHeight_));
    if (b) {
      b->SetBlendFlag(false);
      engine::BoardProcs().vdc_input_set_scale(x, y, clipWidth_, clipHeight_);
      b->SetWindow4(true);
      b->SetWindow2(false);
    }
    current_->SetJPEGWindow(x, y, clipWidth_, clipHeight_);
    if (!CheckResult(current_->put_State(VntPlaybackPaused), "TLineSetStatePaused")) return;
    if (outputState_ == kProgramA && HasFade(fade)) lut_.FadeNoneToKey(fade);
    else lut_.CutKey();
    outputState_ = kAlphaClip;
  } else if (contentKind_ == kSound) {
    if (!CheckResult(current_->put_State(VntPlaybackPaused), "TLineSetStatePaused")) return;
  } else {
    mixer_.SetVideoActive(0);
    // The clip always goes to bank B. For a fade, a background on B must therefore first move to
    // A, unless it is a clip, which is simply replaced in place.
    if ((outputState_ == kProgramB || outputState_ == kLogoLoaded) && HasFade(fade) &&
        backgroundSource_ != kBackClip) {
      MoveBackgroundToA();
      outputState_ = kProgramA;
    }
    if (outputState_ == kMixer3) {
      if (b) b->SetMixer(1);
      outputState_ = kProgramB;
    }
    if (outputState_ == kAlphaClip) {
      if (b) b->SetWindow2(false);
      outputState_ = kProgramB;
    }
    UseBank(VntPlayShowB);
    // Not held at 0 as for an alpha clip: 726 on 720 starts at -4, so the excess falls outside on
    // both sides.
    current_->SetJPEGWindow(CentreOffset(outputWidth_, clipWidth_), CentreOffset(outputHeight_, clipHeight_),
                            clipWidth_, clipHeight_);
    if (!CheckResult(current_->put_State(VntPlaybackPaused), "TLineSetStatePaused")) return;
    if (b) b->SetWindow2(false);
    // With a title layer or a keyed logo neither this nor the fade below applies, so the mixer is
    // not touched and the key stays over the clip.
    if (outputState_ == kProgramB && b) b->SetMixer(1);
    if (outputState_ == kProgramA) {
      lut_.FadeFullToNoneBlend(fade);
      outputState_ = kProgramB;
    }
    backgroundSource_ = kBackClip;
  }
  timelineState_ = kTimelinePaused;
}

void aVantorSwitcher::TLineSetStatePlaying(std::int32_t fade, std::int32_t volume) {
  if (!open_ || !current_) return;
  // A prepared clip passes through the paused state, which sets up the output. If that fails the
  // state is still prepared, and the next test ends the call.
  if (timelineState_ == kTimelinePrepared) TLineSetStatePaused(fade);
  if (timelineState_ != kTimelinePaused) return;
  mixer_.SetPlayoutAudible(true);
  // Starts from silence and ramps up, to avoid a jump in the sound. The volume is in hundredths,
  // so 80 becomes 0.8; 0 leaves the clip silent.
  current_->put_SoundVolume(0.0);
  if (volume != 0) current_->ChangeVolumeTo(volume * 0.01, 0.1);
  if (!CheckResult(current_->put_State(VntPlaybackPlaying), "TLineSetStatePlaying")) return;
  timelineState_ = kTimelinePlaying;
}

// Does nothing unless the clip is paused or playing, so callers use it without checking. current_
// is kept, and the same clip can be started again.
void aVantorSwitcher::TLineSetStatePrepared() {
  if (!open_ || !current_ || (timelineState_ != kTimelinePaused && timelineState_ != kTimelinePlaying)) return;
  mixer_.SetPlayoutAudible(false);
  // A failure that had not come to the output yet (it would have been taken)
  // is said as the clip goes.
  if (!clipFailureSaid_) {
    if (const auto problem = CurrentProblem()) {
      clipFailureSaid_ = true;
      ++clipFailures_;
      offAirFailure_ = DescribeFailure(*problem, true);
    }
  }
  // A playback stopped on an error cannot be held.
  if (StoppedOnError()) {
    timelineState_ = kTimelinePrepared;
    return;
  }
  if (!CheckResult(current_->put_State(VntPlaybackPrepared), "TLineSetStatePrepared")) return;
  timelineState_ = kTimelinePrepared;
}

// Both strings are freed here whatever GetProblem returned; SysFreeString accepts null.
std::pair<std::string, std::string> aVantorSwitcher::PlayProblem(IUnknown* object) {
  vantor::com::ComPtr<IVntPlayProblem> problem;
  if (!object || FAILED(object->QueryInterface(IID_IVntPlayProblem, problem.OutVoid())) || !problem) return {};
  BSTR file = nullptr, why = nullptr;
  std::pair<std::string, std::string> out;
  if (problem->GetProblem(&file, &why) == S_OK) out = {vantor::com::Utf8FromBstr(file), vantor::com::Utf8FromBstr(why)};
  SysFreeString(file);
  SysFreeString(why);
  return out;
}

bool aVantorSwitcher::StoppedOnError() {
  VntPlaybackState state = VntPlaybackStopped;
  return current_ && current_->get_State(&state) == S_OK && state == VntPlaybackStopOnError;
}

std::optional<aVantorSwitcher::ClipProblem> aVantorSwitcher::ReadClipProblem(IVntPlayTimeline* timeline) {
  VntPlaybackState state = VntPlaybackStopped;
  if (!timeline || timeline->get_State(&state) != S_OK || state != VntPlaybackStopOnError) return {};
  ClipProblem p;
  std::tie(p.file, p.why) = PlayProblem(timeline);
  // An object that gives no reason of its own is described by the timeline's error text, with the
  // text of the error code in brackets.
  if (p.why.empty()) {
    HRESULT error = S_OK;
    BSTR text = nullptr;
    timeline->GetPlaybackErrorDescription(&error, &text);
    p.why = vantor::com::Utf8FromBstr(text) + " (" + ApiErrorText(static_cast<DWORD>(error)).Str() + ")";
    SysFreeString(text);
  }
  vantor::com::ComPtr<IVntPlayProblem> problem;
  if (FAILED(timeline->QueryInterface(IID_IVntPlayProblem, problem.OutVoid())) || !problem ||
      problem->GetProblemTime(&p.at) != S_OK)
    p.at = -1;
  return p;
}

std::optional<aVantorSwitcher::ClipProblem> aVantorSwitcher::CurrentProblem() {
  // A problem found in preparation comes first, even while the timeline is still playing without
  // an error; its time keeps it from being reported early.
  if (foundProblem_) return foundProblem_;
  return ReadClipProblem(current_.Get());
}

// current_ must be set. The frame number is board time multiplied by the frame rate: 12 s at 25 a
// second is frame 300. Without a board clock it stays -1.
aVantorSwitcher::ClipFailure aVantorSwitcher::DescribeFailure(const ClipProblem& problem, bool offAir) {
  ClipFailure f;
  f.offAir = offAir;
  f.file = problem.file;
  f.why = problem.why;
  current_->get_RestTime(&f.restSeconds);
  vantor::com::ComPtr<IVntBoardClock> clock;
  double boardTime = 0;
  if (board_ && SUCCEEDED(board_->QueryInterface(IID_IVntBoardClock, clock.OutVoid())) && clock &&
      clock->GetBoardTime(&boardTime) == S_OK)
    f.outputFrame = std::llround(boardTime * FrameRate());
  return f;
}

double aVantorSwitcher::FrameRate() {
  const VantorInterface* b = Board();
  return b && b->IsNtsc() ? 30000.0 / 1001 : 25.0;
}

std::optional<aVantorSwitcher::ClipFailure> aVantorSwitcher::TakeClipFailure() {
  // Comes before the open and playing tests, so a failure of a clip already taken off air is still
  // delivered after another clip has started or the switcher has closed.
  if (offAirFailure_) return std::exchange(offAirFailure_, std::nullopt);
  if (!open_ || !current_ || clipFailureSaid_ || timelineState_ != kTimelinePlaying) return {};
  const auto problem = CurrentProblem();
  if (!problem) return {};
  // The frames sent before the failure are still coming to the output.
  double failedAt = problem->at, now = 0;
  // Without a current time the failure cannot be placed, so it is reported at once, as one tied to
  // no frame is. The 1e-6 below absorbs rounding when the two times are meant to be equal.
  if (current_->get_CurrentTime(&now) != S_OK) failedAt = -1;
  if (failedAt >= 0 && now + 1e-6 < failedAt) return {};
  clipFailureSaid_ = true;
  ++clipFailures_;
  ClipFailure f = DescribeFailure(*problem, false);
  // Found out later than it came (a real-time board does not wait): said for when it came.
  if (failedAt >= 0 && now > failedAt) {
    // If the clip failed at 8.0 s and this is called at 8.4 s with 3.6 s left, lateSeconds is 0.4,
    // the rest becomes 4.0 s, and at 25 frames a second output frame 500 becomes 490.
    f.lateSeconds = now - failedAt;
    f.restSeconds += f.lateSeconds;
    if (f.outputFrame >= 0) f.outputFrame -= std::llround(f.lateSeconds * FrameRate());
  }
  return f;
}

// A clip with 0.01 s or less left, or whose rest time cannot be read, counts as finished and the
// playout sound is turned off. timelineState_ stays at playing until TLineSetStatePrepared is
// called.
bool aVantorSwitcher::IsClipRunning() {
  if (!open_ || !current_ || timelineState_ != kTimelinePlaying) return false;
  double rest = 0;
  if (current_->get_RestTime(&rest) == S_OK && rest > 0.01) return true;
  mixer_.SetPlayoutAudible(false);
  return false;
}
