/*
 * Keeps the channel's time and moves the list's current item into the layer slots. Now turns the
 * clock into milliseconds that run on past midnight until CheckDayRollover brings them back to the
 * new day, and Tick advances the slots by that time. The query methods tell the list whether the
 * current item may be taken; Dispatch then copies it into its slot and lets go of it. Manual takes
 * set hold_, which keeps the list from going on until Dispatch or SetHold clears it.
 */
#include "playout/engine/channel/player.h"

#include <algorithm>
#include <limits>

#include "playout/engine/time/ltc_source.h"

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DayNumber(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of a year that begins on 1 March: 1 March gives 0, and 1 April gives (153 + 2) / 5 + 0 =
  // 31.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years; 719468 is the days from 1 March of year 0 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

std::int64_t DayNumberOfCode(std::int32_t code) {
  return DayNumber(static_cast<std::uint32_t>(code) >> 16, (code >> 8) & 255, code & 255);
}

}  // namespace

ChnPlayer::ChnPlayer() = default;

// When this runs, the derived part is already destroyed, so a derived Stop is not reached from
// here.
ChnPlayer::~ChnPlayer() { ChnPlayer::Stop(); }

// Codes order like their dates, so they can be compared as plain integers, but their difference is
// no day count: 31 January to 1 February differs by 226.
std::int32_t ChnPlayer::DateCode(const SYSTEMTIME& t) { return (t.wYear << 16) + t.wMonth * 256 + t.wDay; }

std::int64_t ChnPlayer::DaysBetween(std::int32_t from, std::int32_t to) {
  if (from >= to) return 0;
  return DayNumberOfCode(to) - DayNumberOfCode(from);
}

void ChnPlayer::ReadClock(SYSTEMTIME& t) const {
  if (clock_) {
    clock_(t);
  } else if (TLTCServer* ltc = TLTCServer::Current()) {
    ltc->GetTime(t);
  } else {
    GetLocalTime(&t);
  }
}

std::int32_t ChnPlayer::Now() {
  SYSTEMTIME t{};
  ReadClock(t);
  today_ = DateCode(t);
  timeOfDay_ = ((t.wHour * 3600 + t.wMinute * 60 + t.wSecond) * 1000 + t.wMilliseconds);
  // Every midnight since the clock day counts, not only the first; the clock
  // day 0 (never started) counts as one day.
  std::int64_t days = 0;
  if (clockDay_ < today_) days = clockDay_ == 0 ? 1 : DaysBetween(clockDay_, today_);
  // Caps the days so that now_ fits 32 bits; at midnight that leaves room for 24 days.
  const std::int64_t maxDays = (std::numeric_limits<std::int32_t>::max() - timeOfDay_) / kMsPerDay;
  days = std::min(days, maxDays);
  now_ = static_cast<std::int32_t>(timeOfDay_ + days * kMsPerDay);
  return now_;
}

void ChnPlayer::CheckDayRollover() {
  Now();
  if (!IsDayChanged()) return;
  // The shift is the whole days Now added. Taking it off the slot starts as well keeps each slot's
  // elapsed time the same across midnight. If the date went backwards the shift is 0 and just the
  // clock day moves.
  const std::int32_t shift = now_ - timeOfDay_;
  for (auto& s : slots_) s.start -= shift;
  clockDay_ = today_;
  now_ = timeOfDay_;
}

bool ChnPlayer::Start(std::int32_t, bool logosDisabled, bool titlesDisabled, bool crossfadeDisabled,
                      bool keepDefaultLogo) {
  started_ = 1;
  logosDisabled_ = logosDisabled;
  titlesDisabled_ = titlesDisabled;
  crossfadeDisabled_ = crossfadeDisabled;
  keepDefaultLogo_ = keepDefaultLogo;
  // Must come before the slot starts are set, so that now_ is already counted from today.
  CheckDayRollover();
  for (auto& s : slots_) s.start = now_;
  return true;
}

void ChnPlayer::Stop() {
  started_ = 0;
  placeHeld_.reset();
  placeFreedAt_.reset();
}

// The list owns the item, so it is reset and let go here, not deleted.
void ChnPlayer::FinishCurrent() {
  if (current_) {
    current_->ResetState();
    current_ = nullptr;
  }
  firstShown_ = 0;
}

void ChnPlayer::SetDefaultPicture(std::int32_t n, aStrd path) {
  if (n != 1 && n != 2) return;
  defaultNames_[n - 1] = aPathInfo(path).FileName().Str();
}

void ChnPlayer::PauseAll(bool pause) {
  paused_ = pause;
  // One reading serves all slots, so they pause and resume at the same instant.
  const std::int32_t now = Now();
  for (auto& s : slots_) s.Pause(pause, now);
}

void ChnPlayer::TakeVideoInput(std::int32_t n) {
  Video().StartNew(ikVideo, n, backFade_, Now());
  // Clears a sound as well as a movie, unlike TakeDefaultPicture, which leaves a sound playing
  // under the picture.
  Clip().Clear();
  hold_ = 1;
  manualBack_ = 1;
}

void ChnPlayer::TakeDefaultPicture(std::int32_t n) {
  n = std::clamp(n, 1, 2);
  Video().StartNew(ikDefault, n, backFade_, Now());
  Video().text.Assign(aStrd(defaultNames_[n - 1].c_str()));
  if (Clip().kind == ikMovie) Clip().Clear();
  hold_ = 1;
  manualBack_ = 1;
}

void ChnPlayer::SetAux(bool on) { aux_ = on; }

void ChnPlayer::SetInputs(bool input1, std::int32_t, std::int32_t, bool input2, std::int32_t, std::int32_t,
                          std::int32_t auxInput) {
  input1_ = input1;
  input2_ = input2;
  auxInput_ = auxInput;
}

void ChnPlayer::StopSound() {
  if (Clip().kind != ikSound) return;
  Clip().Clear();
  // Without the hold, the end of the sound could let the list take its next item at once.
  hold_ = 1;
}

void ChnPlayer::SetLogoOn(bool on) {
  if (logosDisabled_) return;
  if (on && keepDefaultLogo_) Logo().text.Assign(aStrd(logoPath_.c_str()));
  Logo().StartKind(on ? ikLogoOn : ikLogoOff, logoFade_, Now());
  Title().Clear();
}

void ChnPlayer::SetLogo(aStrd path) {
  if (logosDisabled_) return;
  logoPath_ = path.Str();
  Logo().text.Assign(path);
  Logo().fade = 0;
  Logo().duration = 0;
  Logo().durationCounted = true;
  Logo().Start(Now());
}

void ChnPlayer::ClearTitle() {
  Title().Clear();
  Logo().StartKind(ikLogoOff, 0, Now());
}

void ChnPlayer::Tick() {
  if (paused_) return;
  const std::int32_t now = Now();
  for (auto& s : slots_) {
    if (s.Advance(now)) ++changes_;
  }
  if (placeHeld_ && now >= *placeHeld_) {
    placeHeld_.reset();
    // Stamps the now_ that the call to Now above has just refreshed.
    NotePlaceFreed();
    ++changes_;
  }
}

// Works from now_ and the slots' rests as last updated, without reading the clock. The longest one
// wins: slots with 3000 and 5000 left and a place held for 8000 more give 8000.
std::int32_t ChnPlayer::RestTimeFixed() const {
  std::int32_t r = placeHeld_ ? std::max(0, *placeHeld_ - now_) : 0;
  for (const auto& s : slots_) {
    if (s.state == isPlaying && s.durationCounted) r = std::max(r, s.rest);
  }
  return r;
}

std::int32_t ChnPlayer::RestTime() const {
  std::int32_t r = placeHeld_ ? std::max(0, *placeHeld_ - now_) : 0;
  for (const auto& s : slots_) {
    // Slots whose duration is not counted are included here, unlike in RestTimeFixed.
    if (s.state == isPlaying) r = std::max(r, s.rest);
  }
  return r;
}

bool ChnPlayer::AnySlotPlaying(bool countedOnly) const {
  if (placeHeld_) return true;
  for (const auto& s : slots_) {
    if (s.state == isPlaying && (!countedOnly || s.durationCounted)) return true;
  }
  return false;
}

bool ChnPlayer::CanCue() {
  if (paused_) return false;
  const bool flag = firstShown_ != 0;
  // Dropped first and put back on success, so a refusal from here on also cancels the first-frame
  // flag; a refusal for pause leaves it alone.
  firstShown_ = 0;
  if (!current_) return false;
  if (!current_->IsSummary() && current_->state != isReady) return false;
  if (AnySlotPlaying(false)) return false;
  firstShown_ = flag;
  return true;
}

void ChnPlayer::RequestShowFirst() {
  firstShown_ = 1;
  manualBack_ = 0;
}

bool ChnPlayer::MayTakeCurrent() const {
  // A playing slot whose duration is not counted does not block the take, so a background can stay
  // on while the list goes on.
  return !paused_ && current_ && !current_->IsSummary() && !hold_ && !AnySlotPlaying(true);
}

bool ChnPlayer::IsReadyForNext() const { return MayTakeCurrent() && current_->state == isReady; }

bool ChnPlayer::IsWaitingOnlyForItem() const {
  return MayTakeCurrent() && (current_->state == isNew || current_->state == isLoading);
}

bool ChnPlayer::IsWaitingOnlyForShout() const {
  return current_ && current_->state == isReady && IsWaitingForShout();
}

bool ChnPlayer::TakeDue() const {
  return !paused_ && current_ && !current_->IsSummary() && !AnySlotPlaying(true) &&
         !(positionHolds_ && positionHolds_());
}

bool ChnPlayer::IsWaitingForItemAndShout() const {
  return current_ && (current_->state == isNew || current_->state == isLoading) && IsWaitingForShout();
}

bool ChnPlayer::IsWaitingForShout() const {
  if (paused_ || !current_ || current_->IsSummary() || hold_) return false;
  bool waiting = false;
  for (int s = 0; s < kSlots; ++s) {
    if (slots_[s].state != isPlaying || !slots_[s].durationCounted) continue;
    // Any other counted slot still playing means the channel waits for more than the shout.
    if (s != kCommandSlot || slots_[s].kind != ikWaitShout) return false;
    waiting = true;
  }
  return waiting;
}

// The hold and the flags are cleared even when there is no item or it is not ready; an item that
// is not ready stays current for a later call.
void ChnPlayer::Dispatch() {
  hold_ = 0;
  placeHeld_.reset();
  placeFreedAt_.reset();
  firstShown_ = 0;
  manualBack_ = 0;
  if (!current_) return;
  // Summaries and waits take no slot, so they are finished at once.
  if (current_->IsSummary() || current_->IsWait()) {
    FinishCurrent();
    return;
  }
  if (current_->state != isReady) return;
  Commands().Clear();
  const std::int32_t now = Now();
  ChnItem& item = *current_;
  switch (item.kind) {
    case ikPause:
    case ikAuxOn:
    case ikAuxOff:
    case ikShout:
    case ikWaitShout: Commands().StartCopy(item, now); break;
    case ikPauseAllFinish:
      // Lasts as long as the longest slot still playing: with 2000 left on the video and 7000 on
      // the title, it gets 7000. A held place no longer counts, as it was reset above.
      item.duration = RestTime();
      Commands().StartCopy(item, now);
      break;
    case ikVideo:
      Clip().Clear();
      Video().StartCopy(item, now);
      break;
    case ikDefault:
    case ikPicture:
      // A picture replaces a movie but lets a sound play on beneath it.
      if (Clip().kind == ikMovie) Clip().Clear();
      Video().StartCopy(item, now);
      break;
    case ikMovie:
      Video().Clear();
      // An animated logo sits in the title slot with the logo slot switched on, so a movie has to
      // end both.
      if (Title().kind == ikAnimLogo) {
        Logo().StartKind(ikLogoOff, 0, now);
        Title().Clear();
      }
      Clip().StartCopy(item, now);
      break;
    case ikSound: Clip().StartCopy(item, now); break;
    case ikSoundOff:
      if (Clip().kind == ikSound) Clip().Clear();
      break;
    case ikLogo:
      if (!logosDisabled_) {
        Logo().StartCopy(item, now);
        Title().Clear();
      }
      break;
    case ikLogoOn:
    case ikLogoOff:
      // Puts back the path last given to SetLogo, since logo items may have changed the slot's
      // text.
      if (item.kind == ikLogoOn && keepDefaultLogo_) Logo().text.Assign(aStrd(logoPath_.c_str()));
      if (!logosDisabled_) {
        Logo().StartSettings(item, now);
        Title().StartNew(ikEmpty, 0, 0, now);
      }
      break;
    case ikTitle:
      if (!titlesDisabled_) Title().StartCopy(item, now);
      break;
    case ikTitleOff:
      Title().Clear();
      Logo().StartKind(ikLogoOff, 0, now);
      break;
    case ikAnimLogo:
      if (!logosDisabled_) {
        Title().StartCopy(item, now);
        Logo().StartKind(ikLogoOn, 0, now);
        Clip().Clear();
      }
      break;
    default: break;
  }
  // Reached also when logos or titles are disabled and no layer changed, so such items are used up
  // and do not stall the list. The item reference must not be used after this.
  FinishCurrent();
}
