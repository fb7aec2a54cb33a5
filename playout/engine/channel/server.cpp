#include "playout/engine/channel/server.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "framework/app_services.h"
#include "framework/translation.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/peers/messager.h"
#include "playout/engine/probes/media_probes.h"

namespace {

std::int32_t ErrorMessage() {
  static std::int32_t index = [] {
    std::int32_t i = 0;
    RegisterMessage(i, "Error", "");
    return i;
  }();
  return index;
}

bool IsLetter(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }


}  // namespace

// ---- ChnCmPlayer ------------------------------------------------------------

void ChnCmPlayer::QueueChannelCommand(std::int32_t code) {
  if (code <= 0 || code > ccStartTitle) return;
  if (code <= ccPreparedPicture) {
    if (SlotItem(kClipSlot).kind == ikMovie) clip_ = 0;
    background_ = code;
  } else if (code == ccStopSound) {
    clip_ = SlotItem(kClipSlot).kind == ikSound ? ccStopSound : 0;
  } else if (code <= ccPreparedSound) {
    clip_ = code;
  } else if (code <= ccPreparedMovie) {
    background_ = 0;
    clip_ = code;
  } else if (code <= ccPreparedAnimLogo) {
    if (code >= ccAnimLogo) clip_ = 0;
    title_ = SlotItem(kTitleSlot).kind == ikTitle ? ccStopTitle : 0;
    fore_ = code;
  } else {
    title_ = code;
  }
}

void ChnCmPlayer::MapItemToCommand(const ChnItem& item) {
  if (item.state != isNew && item.state != isReady && item.state != isPaused) return;
  const std::int32_t r = item.state == isReady ? 1 : 0;
  std::int32_t code = 0;
  switch (item.kind) {
    case ikVideo: code = ccTakeInput; break;
    case ikDefault: code = ccTakeDefault; break;
    case ikPicture: code = ccPictureCut + r; break;
    case ikMovie: code = ccMovie + r; break;
    case ikSound: code = ccSound + r; break;
    case ikSoundOff: code = r ? ccStopSound : 0; break;
    case ikLogo: code = ccLogoOn + r; break;
    case ikLogoOn: code = ccLogoOn; break;
    case ikLogoOff: code = ccLogoOff; break;
    case ikTitle: code = ccStartTitle; break;
    case ikTitleOff: code = ccClearFore; break;
    case ikAnimLogo: code = ccAnimLogo + r; break;
    default: return;
  }
  QueueChannelCommand(code);
}

// ---- ChnServer --------------------------------------------------------------

ChnServer::ChnServer(std::unique_ptr<ForeChannel> fore) : foreChannel_(std::move(fore)) {
  ErrorMessage();
  if (!foreChannel_) foreChannel_ = std::make_unique<PlayService>();
  foreChannel_->disabled = true;
  prepare_.OnNotice = [this](const std::string& caption, const std::string& text) { Notice(caption, text); };
}

ChnServer::~ChnServer() {
  ChnServer::Stop();
  foreChannel_.reset();
}

bool ChnServer::Start(std::int32_t memory, bool logosDisabled, bool titlesDisabled, bool crossfadeDisabled,
                      bool keepDefaultLogo) {
  if (!titlesDisabled && foreChannel_) {
    foreChannel_->disabled = false;
    foreChannel_->Connect();
  }
  prepare_.Open(memory);
  if (VantorInterface* b = VantorInterface::Current()) b->SetResourceState(1, true, b->ResourceState(1));
  return ChnPlayer::Start(memory, logosDisabled, titlesDisabled, crossfadeDisabled, keepDefaultLogo);
}

void ChnServer::ResetMixer() { prepare_.Mixer().EnableWrites(); }

void ChnServer::SetInputs(bool input1, std::int32_t input1Type, std::int32_t input1Audio, bool input2,
                          std::int32_t input2Type, std::int32_t input2Audio, std::int32_t auxInput) {
  ChnPlayer::SetInputs(input1, input1Type, input1Audio, input2, input2Type, input2Audio, auxInput);
  prepare_.Mixer().Configure(input1, input1Type, input1Audio, input2, input2Type, input2Audio, auxInput);
  SayInputSettings({InputSetting{input1, input1Type, input1Audio}, InputSetting{input2, input2Type, input2Audio}});
  if (SlotItem(kVideoSlot).kind == ikVideo) TakeVideoInput(SlotItem(kVideoSlot).argument);
  if (AuxOn()) SetAux(true);
}

void ChnServer::EndPeerCalls() {
  if (peerCallsEnded_) return;
  peerCallsEnded_ = true;
  // Both callers end side by side within the messager's end wait: the title
  // server's client says goodbye meanwhile, and the shouts go out.
  // Asked to end (a signal), the shouts have what the goodbye has, half of
  // it: the program then ends within a second.
  const TVantorMessager* messager = TVantorMessager::Current();
  const int wait = messager ? messager->EndWait() : 0;
  const auto by = PeerCaller::Clock::now() + std::chrono::milliseconds(endAsked_ && endAsked_() ? wait / 2 : wait);
  if (foreChannel_) foreChannel_->Disconnect();
  const std::vector<std::string> shouts = shouts_.Stop(by);
  if (foreChannel_)
    for (const std::string& line : foreChannel_->TakeReports()) LogLine(line);
  for (const std::string& line : shouts) LogLine(line);
}

void ChnServer::Stop() {
  EndPeerCalls();
  if (!IsStarted()) return;
  ChnPlayer::Stop();
  prepare_.Close();
}

void ChnServer::SetDefaultPicture(std::int32_t n, aStrd path) {
  ChnPlayer::SetDefaultPicture(n, path);
  prepare_.LoadDefaultPicture(n, path.Str());
}

void ChnServer::PauseAll(bool pause) {
  if (pause == IsPaused()) return;
  ChnPlayer::PauseAll(pause);
  if (pause) {
    MapItemToCommand(SlotItem(kVideoSlot));
    MapItemToCommand(SlotItem(kClipSlot));
    MapItemToCommand(SlotItem(kLogoSlot));
    MapItemToCommand(SlotItem(kTitleSlot));
    if (title_ == ccStartTitle && foreChannel_) foreChannel_->PauseTitle();
    prepare_.PauseOutput(1);
  } else {
    Tick();
  }
}

void ChnServer::TakeVideoInput(std::int32_t n) {
  QueueChannelCommand(ccTakeInput);
  ChnPlayer::TakeVideoInput(n);
  Tick();
}

void ChnServer::TakeDefaultPicture(std::int32_t n) {
  QueueChannelCommand(ccTakeDefault);
  ChnPlayer::TakeDefaultPicture(n);
  Tick();
}

void ChnServer::SetAux(bool on) {
  ChnPlayer::SetAux(on);
  prepare_.Mixer().SetAux(on);
}

void ChnServer::StopSound() {
  QueueChannelCommand(ccStopSound);
  ChnPlayer::StopSound();
  Tick();
}

bool ChnServer::IsMuted(std::int32_t channel) { return prepare_.Mixer().MuteSwitch(channel); }
void ChnServer::SetMute(std::int32_t channel, bool on) { prepare_.Mixer().SetMuteSwitch(channel, on); }
bool ChnServer::IsAudible(std::int32_t channel) { return prepare_.Mixer().IsAudible(channel); }
std::int32_t ChnServer::GetVolume(std::int32_t channel) { return prepare_.Mixer().Volume(channel); }
void ChnServer::SetVolume(std::int32_t channel, std::int32_t volume) { prepare_.Mixer().SetVolume(channel, volume); }

void ChnServer::SetLogoOn(bool on) {
  if (LogosDisabled()) return;
  QueueChannelCommand(on ? ccLogoOn : ccLogoOff);
  ChnPlayer::SetLogoOn(on);
  // A title waiting to be loaded is loaded again with the new logo state.
  if (CurrentItem() && CurrentItem()->kind == ikTitle) CurrentItem()->state = isNew;
  Tick();
}

void ChnServer::SetLogo(aStrd path) {
  if (LogosDisabled()) return;
  ChnPlayer::SetLogo(path);
  prepare_.LoadLogoPicture(SlotItem(kLogoSlot).text.Strd().Str());
  prepare_.ShowLogoPicture();
  if (IsLogoOn() && SlotItem(kTitleSlot).state != isPlaying) SetLogoOn(true);
}

void ChnServer::ClearTitle() {
  QueueChannelCommand(ccClearFore);
  ChnPlayer::ClearTitle();
  Tick();
}

bool ChnServer::IsSoundPlaying() const {
  return SlotItem(kClipSlot).kind == ikSound && SlotItem(kClipSlot).state == isPlaying;
}

bool ChnServer::IsLogoOn() const {
  const std::int32_t k = SlotItem(kLogoSlot).kind;
  return k == ikLogo || k == ikLogoOn;
}

void ChnServer::Tick() {
  // A notice shown from inside a tick could run the program's timer again
  // (a modal box pumps messages): a tick that finds one running returns.
  if (IsPaused() || inTick_ || showing_) return;
  inTick_ = true;
  if (foreChannel_) foreChannel_->BeginTick();
  shouts_.BeginTick();
  ChnPlayer::Tick();
  if (foreChannel_ && title_ == ccStopTitle) foreChannel_->StopTitle();
  RunChannelTick();
  NoteTitleDue();
  if (!TitlesDisabled()) RunTitleStep();
  NoteTitleDue();  // a title on air ended at this tick: the one offered may be due from it
  // What the other programs answered late, or not in time, goes into the log book.
  if (foreChannel_)
    for (const std::string& report : foreChannel_->TakeReports()) LogLine(report);
  for (const std::string& report : shouts_.TakeReports()) LogLine(report);
  inTick_ = false;
  FlushNotices();
}

void ChnServer::Notice(const std::string& caption, const std::string& text, bool logged) {
  pending_.push_back({caption, text, logged});
  if (!inTick_) FlushNotices();
}

void ChnServer::LogLine(const std::string& text) {
  const std::string line = OneLogLine(text);
  WriteLog(0, "\n", FormatTimeOfDay(LastNow()), "  ", aStrd(line.c_str()));
}

void ChnServer::SetPeerWait(int ms) {
  if (foreChannel_) foreChannel_->SetAnswerWait(ms);
  shouts_.SetAnswerWait(ms);
}

bool ChnServer::AwaitPeerCalls(PeerCaller::Clock::time_point until) {
  const bool titles = !foreChannel_ || foreChannel_->AwaitCalls(until);
  return shouts_.AwaitCalls(until) && titles;
}

void ChnServer::SetEndRequest(std::function<bool()> asked) {
  endAsked_ = asked;
  if (foreChannel_) foreChannel_->SetEndRequest(asked);
  shouts_.SetEndRequest(std::move(asked));
}

void ChnServer::NoteTitleDue() {
  const ChnItem* item = CurrentItem();
  if (item != dueTitle_) {
    dueTitle_ = item;
    titleDue_.reset();
    titleFailure_.clear();
    titleLoadFailed_ = titleNoticed_ = false;
  }
  if (titleDue_ || !item || item->kind != ikTitle || !TakeDue()) return;
  // The server holds one title at a time: the offered one waits for one on
  // air whose length the list does not wait for, at the list's own pace.
  const ChnPlayItem& title = SlotItem(kTitleSlot);
  if (title.kind == ikTitle && title.state == isPlaying) return;
  titleDue_ = TakePlaceFreed().value_or(LastNow());
}

void ChnServer::PassOverCurrent() {
  const ChnItem* item = CurrentItem();
  if (item && item->kind == ikTitle && titleDue_ && item->durationCounted) {
    const std::int64_t until = static_cast<std::int64_t>(*titleDue_) + std::max(item->duration, 0);
    if (until > LastNow()) HoldPlace(static_cast<std::int32_t>(until));
    else NotePlaceFreed();
  }
  FinishCurrent();
}

void ChnServer::ErrorNotice(const std::string& text) { Notice(MessageText(ErrorMessage()).Str(), text); }

void ChnServer::FlushNotices() {
  if (showing_ || pending_.empty()) return;
  showing_ = true;
  auto notices = std::move(pending_);
  pending_.clear();
  for (const auto& [caption, text, logged] : notices) {
    if (notices_) {
      notices_(caption, text);
      continue;
    }
    // The operator may be away from the screen: what the box says is in the log book too.
    if (!logged) LogLine(caption + ": " + text);
    AppMessageBox(aStrd(text.c_str()), aStrd(caption.c_str()), "!", "");
  }
  showing_ = false;
}

std::string ChnServer::CurrentItemFailure(bool* noticed) {
  if (noticed) *noticed = false;
  ChnItem* item = CurrentItem();
  if (!item) return {};
  if (item->kind == ikTitle) {
    // Passed over when its take is due, whenever why is known.
    NoteTitleDue();
    if (!titleDue_) return {};
    if (titleFailure_.empty()) titleFailure_ = TitleFailure();
    if (titleFailure_.empty()) return {};
    // A title its server cannot play is said as a picture that does not load
    // is; what keeps the server from taking titles (none found, gone, silent,
    // another play-out's) its client says in the log book.
    if (titleLoadFailed_ && !titleNoticed_) {
      titleNoticed_ = true;
      Notice(MessageText(ErrorMessage()).Str(), titleFailure_, true);
    }
    item->SetState(isError);
    if (noticed) *noticed = titleNoticed_;
    return titleFailure_;
  }
  if (item->state != isError) return {};
  if (item == failedItem_ && !failure_.empty()) {
    if (noticed) *noticed = true;
    return failure_;
  }
  return CheckFailure(*item);
}

std::string ChnServer::TitleFailure() {
  const ChnItem& item = *CurrentItem();
  if (TitlesDisabled()) return titlesOffWhy_.empty() ? "Titles are switched off (\"DisableTitles\")" : titlesOffWhy_;
  if (item.state == isError) return CheckFailure(item);
  if (!foreChannel_) return {};
  if (std::string why = foreChannel_->Unreachable(); !why.empty()) return why;
  // It has held its take its listed length: its server's pace holds the list no longer.
  if (LastNow() - *titleDue_ >= std::max(item.duration, 1))
    return foreChannel_->Holding().passedOver + " (" + std::string(FormatTimeOfDay(item.duration).Str()) + ")";
  return {};
}

std::string ChnServer::CheckFailure(const ChnItem& item) {
  // It failed its check when the list was loaded and never reached the
  // preparing worker, which would have said why.
  const std::string file = item.text.Strd().Str();
  ChnItem probe;
  probe.Init(item.kind, item.argument, item.text.Strd());
  if (!ProbeItem(probe, false)) {
    bool headersOnly = false;
    std::string why = ProbeFailureReason(item, &headersOnly);
    // Where the check only knows that it cannot read a medium's headers, the
    // play server says what in them it cannot play (a sound format).
    if (headersOnly)
      if (std::string refusal = aVantorPrepare::MovieRefusal(file); !refusal.empty()) why = refusal;
    return "Cannot load\n" + (file.empty() ? "" : file + ": ") + why;
  }
  return "Cannot load\n" + file;
}

void ChnServer::ShowFirstFrame() {
  ClearManualBackground();
  if (FirstFrameShown() || !CanCue()) return;
  SetFirstShown();
  ChnItem* item = CurrentItem();
  switch (item->kind) {
    case ikVideo: prepare_.TakeInput(item->argument, aVantorSwitcher::kNoFade); break;
    case ikDefault: prepare_.ShowDefaultPicture(item->argument, aVantorSwitcher::kNoFade); break;
    case ikPicture:
    case ikMovie:
    case ikLogo:
    case ikAnimLogo: prepare_.Cue(aVantorSwitcher::kNoFade); break;
    default: break;
  }
}

void ChnServer::Dispatch() {
  ChnItem* item = CurrentItem();
  if (!item) return;
  if (item->IsSummary() || item->IsWait()) {
    FinishCurrent();
    CountChange();
    return;
  }
  if (item->state != isReady) return;
  MapItemToCommand(*item);
  ChnPlayer::Dispatch();
  Tick();
  CountChange();
}

void ChnServer::RunBackground(std::int32_t fade) {
  ChnPlayItem& video = SlotItem(kVideoSlot);
  switch (background_) {
    case ccTakeInput: {
      const std::int32_t asked = video.argument;
      prepare_.TakeInput(asked, fade);
      video.argument = prepare_.Mixer().ActiveInput();
      // The mixer stands in another input for one the settings leave off, and
      // the board keeps the input it has for a type it does not have: the
      // operator learns what is on air when it is not what the item names.
      if (std::string onAir = LiveInputOnAir(asked); !onAir.empty()) ErrorNotice(onAir);
      break;
    }
    case ccTakeDefault:
      // Without its picture the output would stay as it is, unremarked.
      if (!prepare_.HasDefaultPicture(video.argument))
        ErrorNotice("Default picture " + std::to_string(video.argument) + " is not set: the output stays as it was");
      prepare_.ShowDefaultPicture(video.argument, fade);
      break;
    case ccPictureCut: prepare_.ShowPicture(fade); break;
    case ccPreparedPicture: prepare_.PlayPrepared(fade, 100); break;
    default: break;
  }
  background_ = 0;
  video.Run();
}

namespace {

// The board's input of a type, as its input list names it ("YUV 1 (board
// input type 0)"); empty when the board has no such input.
std::string BoardInputText(const VantorInterface& board, std::int32_t type) {
  const std::string name = board.InputName(type).Str();
  return name.empty() ? name : name + " (board input type " + std::to_string(type) + ")";
}

}  // namespace

std::string ChnServer::LiveInputOnAir(std::int32_t asked) {
  if (asked != 1 && asked != 2) return {};
  aVantorMixer& mixer = prepare_.Mixer();
  const std::int32_t active = mixer.ActiveInput();
  VantorInterface* board = VantorInterface::Current();
  const bool listed = board && board->IsOpen() && board->InputCount() > 0;
  std::string shown;  // what the board shows when it is not what the settings name
  if (listed && (active == 0 || BoardInputText(*board, mixer.VideoType(active)).empty())) {
    board->ReadInputType();
    shown = BoardInputText(*board, board->InputType());
  }
  if (shown.empty()) shown = "the input it has";
  const std::string other = std::to_string(3 - asked);
  std::string text;
  if (active == 0)
    return "Video input " + std::to_string(asked) + " is not enabled in the settings: neither is video input " + other +
           ", so no input is chosen and the board shows its input as it stands: " + shown;
  if (active != asked)
    text = "Video input " + std::to_string(asked) + " is not enabled in the settings: video input " + other +
           " is shown instead";
  if (listed && BoardInputText(*board, mixer.VideoType(active)).empty())
    text += (text.empty() ? "Video input " + std::to_string(active) + " is" : "; it is") + " set to board input type " +
            std::to_string(mixer.VideoType(active)) + ", which the board does not have: it shows " + shown;
  return text;
}

void ChnServer::SayInputSettings(const std::array<InputSetting, 2>& inputs) {
  VantorInterface* board = VantorInterface::Current();
  if (!board || !board->IsOpen() || board->InputCount() <= 0) return;
  std::string has;
  for (std::int32_t type = 0; type < board->InputCount(); ++type)
    if (const std::string name = board->InputName(type).Str(); !name.empty())
      has += (has.empty() ? "" : ", ") + std::to_string(type) + " " + name;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const InputSetting& in = inputs[i];
    if (!BoardInputText(*board, in.type).empty()) continue;
    const std::string key = "Input" + std::to_string(i + 1);
    LogLine("The setting \"" + key + "\" is \"" + std::to_string(in.enabled ? 1 : 0) + " " + std::to_string(in.type) +
            " " + std::to_string(in.audio) + "\": the board has no input of type " + std::to_string(in.type) +
            " (it has " + has + ")" +
            (in.enabled ? "; video input " + std::to_string(i + 1) + " shows the board's input as it stands" : ""));
  }
}

void ChnServer::RunFore() {
  ChnPlayItem& title = SlotItem(kTitleSlot);
  ChnPlayItem& logo = SlotItem(kLogoSlot);
  // The logo-off a movie leaves when it replaces an animated logo has no
  // command to run (the logo went with its clip): it is over once taken, or
  // it would hold the list open for ever.
  if (fore_ == 0 && logo.state == isTaken && logo.kind == ikLogoOff && title.kind != ikTitle) logo.Run();
  if (fore_ == 0 || title.kind == ikTitle || (LogosDisabled() && fore_ != ccClearFore)) return;
  switch (fore_) {
    case ccClearFore: prepare_.CloseForeLayer(); break;
    case ccLogoOff: prepare_.SwitchLogo(false, logo.fade); break;
    case ccLogoOn:
      if (KeepDefaultLogo()) prepare_.ShowLogoPicture();
      prepare_.SwitchLogo(true, logo.fade);
      break;
    case ccPreparedLogo: prepare_.PlayPrepared(logo.fade, 0); break;
    case ccAnimLogo: prepare_.TLineSetStatePlaying(title.fade, 100); break;
    case ccPreparedAnimLogo: prepare_.PlayPrepared(title.fade, 100); break;
    default: break;
  }
  fore_ = 0;
  if (title.kind == ikAnimLogo) title.Run();
  logo.Run();
}

void ChnServer::RunClip(std::int32_t fade) {
  switch (clip_) {
    case ccStopSound: prepare_.TLineSetStatePrepared(); break;
    case ccSound:
    case ccMovie: prepare_.TLineSetStatePlaying(fade, 100); break;
    case ccPreparedSound:
    case ccPreparedMovie: prepare_.PlayPrepared(fade, 100); break;
    default: break;
  }
  clip_ = 0;
  SlotItem(kClipSlot).Run();
}

void ChnServer::RunChannelTick() {
  RunBackground(CrossfadeDisabled() ? 0 : SlotItem(kVideoSlot).fade);
  RunFore();
  RunClip(CrossfadeDisabled() ? 0 : SlotItem(kClipSlot).fade);

  ChnPlayItem& commands = SlotItem(kCommandSlot);
  if (commands.state == isTaken) {
    switch (commands.kind) {
      case ikAuxOn: SetAux(true); break;
      case ikAuxOff: SetAux(false); break;
      case ikShout: RouteShoutText(commands.text.Strd(), &shouts_); break;
      case ikWaitShout: shouts_.BeginWait(); break;
      default: break;
    }
  }
  commands.Run();
  if (commands.state == isPlaying && commands.kind == ikWaitShout &&
      !shouts_.IsShoutAnswered(commands.text.Strd().Str())) {
    commands.SetState(isFinished);
    CountChange();
  }

  // A clip that stopped on an error is said when its failure comes to the output.
  if (const auto failure = prepare_.TakeClipFailure()) SayClipFailure(*failure);
  ChnPlayItem& title = SlotItem(kTitleSlot);
  if (title.state == isPlaying && title.kind == ikAnimLogo && !prepare_.IsClipRunning()) {
    title.SetState(isFinished);
    CountChange();
  }
  ChnPlayItem& clip = SlotItem(kClipSlot);
  if (clip.state == isPlaying && !prepare_.IsClipRunning()) {
    clip.SetState(isFinished);
    CountChange();
  }
  PrepareCurrent();
}

void ChnServer::SayClipFailure(const aVantorSwitcher::ClipFailure& failure) {
  char when[96];
  const auto at = static_cast<std::int32_t>(LastNow() - std::llround(failure.lateSeconds * 1000));
  std::snprintf(when, sizeof when, "%s (output frame %lld)", FormatTimeOfDay(at).Str().c_str(),
                static_cast<long long>(failure.outputFrame));
  char rest[48];
  std::snprintf(rest, sizeof rest, "%.2f s", failure.restSeconds);
  const std::string then =
      failure.offAir ? std::string("It went off air at ") + when + ", before the failure came to the output."
      : failure.restSeconds > 0.01
          ? std::string("From ") + when + " the output holds the last frame it showed, for the " + rest +
                " left of the clip's time."
          : std::string("It came to the output at ") + when + ", at the clip's end.";
  Notice(aVantorSwitcher::kServerCaption, (failure.file.empty() ? std::string() : failure.file + "\n") +
                                              "The clip stopped playing: " + failure.why + "\n" + then);
}

void ChnServer::PrepareCurrent() {
  ChnItem* item = CurrentItem();
  if (!item || !prepare_.IsIdle()) return;
  if (prepare_.HasFailed()) {
    if (item->state == isLoading) item->state = isError;
    CountChange();
    failedItem_ = item;
    failure_ = prepare_.ErrorText();
    Notice(MessageText(ErrorMessage()).Str(), failure_, item->state == isError);
    return;
  }
  if (item->state == isLoading && prepare_.IsPrepared()) {
    if (std::string warning = prepare_.TakeWarning(); !warning.empty())
      Notice(MessageText(ErrorMessage()).Str(), warning);
    const std::int32_t k = item->kind;
    if (k == ikMovie || k == ikSound || k == ikAnimLogo) item->duration = prepare_.PreparedDurationMs();
    if (k == ikPicture || k == ikMovie || k == ikSound || k == ikLogo || k == ikAnimLogo) {
      CountChange();
      item->SetState(isReady);
    }
    return;
  }
  if (item->state != isNew) return;
  const std::string file = item->text.Strd().Str();
  switch (item->kind) {
    case ikPicture: prepare_.Prepare(file, aVantorPrepare::kPicture); break;
    case ikLogo: prepare_.Prepare(file, aVantorPrepare::kPictureAlpha); break;
    case ikSound: prepare_.Prepare(file, aVantorPrepare::kSoundClip); break;
    case ikMovie: prepare_.Prepare(file, aVantorPrepare::kMovieClip); break;
    case ikAnimLogo: prepare_.Prepare(file, aVantorPrepare::kAlphaMovieClip); break;
    case ikEmpty:
    case ikTitle:
    case ikWaitOperator:
    case ikWaitTime:
    case ikWaitFollow:
    case ikSummary: return;
    default: item->SetState(isReady); CountChange(); return;
  }
  item->SetState(isLoading);
  CountChange();
}

void ChnServer::RunTitleStep() {
  if (!foreChannel_) return;
  ForeChannel& fore = *foreChannel_;
  ChnPlayItem& title = SlotItem(kTitleSlot);
  ChnItem* item = CurrentItem();
  // On air at most its listed length, whatever its server does (answers
  // late, falls silent, goes, or another play-out drives it): the channel's
  // end is its end, and a server that still plays it is told to stop.
  if (title.state == isPlaying && title.kind == ikTitle && title.elapsed >= title.duration) {
    title.SetState(isFinished);
    CountChange();
    if (fore.IsBusy() && fore.Unreachable().empty()) fore.StopTitle();
  }
  const bool onAir = title.state == isPlaying && title.kind == ikTitle;
  const bool offered = item && item->kind == ikTitle && (item->state == isNew || item->state == isLoading);
  // The server is asked only for what the channel needs of it now: a command
  // to send, the end of a title on air (which its server may tell sooner
  // than its length, but not to a clock stepped past its own), the title
  // offered getting ready (once no title is on air: it waits for that one).
  if (title_ == 0 && !(onAir && !clockStepped_) && !(offered && !onAir)) return;
  const bool ready = fore.IsReady();
  // Sooner when its server, asked after its start was answered, says it has ended.
  if (onAir && !clockStepped_ && !fore.IsBusy()) {
    title.SetState(isFinished);
    CountChange();
  }
  if (!ready) return;
  if (title_ != 0) {
    if (title_ == ccStopTitle) {
      fore.StopTitle();
    } else if (title_ == ccStartTitle) {
      prepare_.OpenTitleLayer();
      fore.StartTitle();
    }
    title_ = 0;
    title.Run();
  }
  if (!offered || (title.state == isPlaying && title.kind == ikTitle) || !titleFailure_.empty()) return;
  // A server that cannot take titles (none found, gone, silent, another's)
  // is asked nothing but whether that is still so (the state read above):
  // the title is passed over when its take is due.
  if (!fore.Unreachable().empty()) return;
  if (item->state == isNew) {
    if (IsLogoOn()) fore.SetText(SlotItem(kLogoSlot).text.Strd());
    fore.LoadTitle(item->text.Strd(), IsLogoOn());
    item->SetState(isLoading);
  } else if (const std::string why = fore.LoadFailure(); !why.empty()) {
    // A title its server cannot play fails as an item, as a picture that
    // does not load does, instead of counting as played.
    titleFailure_ = "Cannot load\n" + std::string(item->text.Strd().Str()) + ": " + why;
    titleLoadFailed_ = true;
  } else if (fore.CueTitle()) {
    item->duration = fore.GetDuration();
    CountChange();
    item->SetState(isReady);
  }
}

// ---- RynServer and shouts ---------------------------------------------------

RynServer::RynServer(std::unique_ptr<ChnServer> server)
    : server_(server ? std::move(server) : std::make_unique<ChnServer>()) {}
RynServer::~RynServer() = default;

void RouteShoutText(aStrd text, ShoutClient* shouts) {
  if (text.Length() >= 3 && IsLetter(text[0], 'g') && IsLetter(text[1], 'p') && IsLetter(text[2], 'i')) {
    const char c = text.Length() > 3 ? text[3] : 0;
    PulseGpiOutput(c >= '0' && c <= '9' ? c - '0' : -1);
    return;
  }
  if (shouts) shouts->Shout(text.Str());
  else Shout(text);
}
