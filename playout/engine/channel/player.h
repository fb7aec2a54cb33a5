// The bookkeeping core of the output channel: the channel clock, the item the
// running list offers next (the current item, owned by the list), and five
// slots saying what plays in each layer. It drives no hardware; the channel
// server turns its slot changes into switcher commands.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/win/time.h"
#include "playout/engine/items/list_player.h"
#include "playout/engine/items/play_item.h"

class ChnPlayer : public ChnListPlayer {
 public:
  enum Slot : int { kVideoSlot = 0, kClipSlot = 1, kTitleSlot = 2, kLogoSlot = 3, kCommandSlot = 4, kSlots = 5 };

  // Where the clock reads the date and time: by default the LTC source when
  // the program has one, else the computer's local time. The headless
  // play-out follows the board's frame clock instead.
  using ClockSource = std::function<void(SYSTEMTIME&)>;

  ChnPlayer();
  virtual ~ChnPlayer();
  ChnPlayer(const ChnPlayer&) = delete;
  ChnPlayer& operator=(const ChnPlayer&) = delete;

  void SetClockSource(ClockSource source) { clock_ = std::move(source); }

  // ---- clock ----
  std::int32_t Now() override;
  bool IsDayChanged() const { return clockDay_ != today_; }
  void CheckDayRollover();
  // (year << 16) + month * 256 + day.
  static std::int32_t DateCode(const SYSTEMTIME& t);
  // Whole days from one date code to a later one (0 when not later).
  static std::int64_t DaysBetween(std::int32_t from, std::int32_t to);

  // ---- virtual operations, in the channel's slot order ----
  virtual bool Start(std::int32_t memory, bool logosDisabled, bool titlesDisabled, bool crossfadeDisabled,
                     bool keepDefaultLogo);
  virtual void ResetMixer() {}
  virtual void SetInputs(bool input1, std::int32_t input1Type, std::int32_t input1Audio, bool input2,
                         std::int32_t input2Type, std::int32_t input2Audio, std::int32_t auxInput);
  virtual void Stop();
  void FinishCurrent() override;
  virtual void SetDefaultPicture(std::int32_t n, aStrd path);
  virtual void PauseAll(bool pause);
  virtual void TakeVideoInput(std::int32_t n);
  virtual void TakeDefaultPicture(std::int32_t n);
  virtual void SetAux(bool on);
  virtual void StopSound();
  virtual bool IsMuted(std::int32_t) { return false; }
  virtual void SetMute(std::int32_t, bool) {}
  virtual bool IsAudible(std::int32_t) { return false; }
  virtual std::int32_t GetVolume(std::int32_t) { return 0; }
  virtual void SetVolume(std::int32_t, std::int32_t) {}
  virtual void SetLogoOn(bool on);
  virtual void SetLogo(aStrd path);
  virtual void SetLogoFade(std::int32_t ms) { logoFade_ = ms; }
  virtual void SetBackFade(std::int32_t ms) { backFade_ = ms; }
  virtual void ClearTitle();
  virtual void Tick();
  std::int32_t RestTimeFixed() const override;
  std::int32_t RestTime() const override;
  virtual bool CanCue();
  virtual void RequestShowFirst();
  bool IsReadyForNext() const override;
  bool IsWaitingOnlyForItem() const override;
  bool IsWaitingOnlyForShout() const override;
  bool IsWaitingForItemAndShout() const override;
  // The take of the current item is due: the list would take it now were it
  // ready. Nothing counted plays, the channel is not paused (held or not: the
  // operator's start waits for it too), and the running list's position does
  // not hold the take (a wait time not come yet).
  bool TakeDue() const;
  void SetPositionHold(std::function<bool()> holds) override { positionHolds_ = std::move(holds); }
  // A title passed over holds its place until its listed end, from when it
  // was due: nothing of it airs, and the next take comes when the list plans
  // it. A take ends the hold.
  void HoldPlace(std::int32_t until) { placeHeld_ = until; }
  std::optional<std::int32_t> PlaceHeldUntil() const { return placeHeld_; }
  // When the place a title passed over held was given up (its hold ended, or it was passed over
  // at or after its listed end): the next title is due from then, though it becomes the current
  // item a tick later. Taken by the first title that notes its due; a take ends it.
  void NotePlaceFreed() { placeFreedAt_ = now_; }
  std::optional<std::int32_t> TakePlaceFreed() { return std::exchange(placeFreedAt_, std::nullopt); }
  void Dispatch() override;

  // ---- state the operator interface reads ----
  bool IsStarted() const { return started_ != 0; }
  std::int32_t ChangeCount() const { return changes_; }
  void CountChange() { ++changes_; }
  bool IsPaused() const { return paused_ != 0; }
  bool IsHeld() const { return hold_ != 0; }
  void SetHold(bool on) override { hold_ = on ? 1 : 0; }
  bool FirstFrameShown() const { return firstShown_ != 0; }
  bool ManualBackground() const { return manualBack_ != 0; }
  bool LogosDisabled() const { return logosDisabled_ != 0; }
  bool TitlesDisabled() const { return titlesDisabled_ != 0; }
  bool CrossfadeDisabled() const { return crossfadeDisabled_ != 0; }
  bool KeepDefaultLogo() const { return keepDefaultLogo_ != 0; }
  bool Input1Enabled() const { return input1_ != 0; }
  bool Input2Enabled() const { return input2_ != 0; }
  bool AuxOn() const { return aux_ != 0; }
  std::int32_t AuxInput() const { return auxInput_; }
  std::int32_t LogoFade() const { return logoFade_; }
  std::int32_t BackFade() const { return backFade_; }
  const std::string& DefaultPictureName(std::int32_t n) const { return defaultNames_[n == 2 ? 1 : 0]; }
  const std::string& LogoPath() const { return logoPath_; }
  ChnPlayItem& SlotItem(int slot) { return slots_[slot]; }
  const ChnPlayItem& SlotItem(int slot) const { return slots_[slot]; }
  ChnItem* CurrentItem() const override { return current_; }
  void SetCurrentItem(ChnItem* item) { current_ = item; }
  std::int32_t ClockDay() const { return clockDay_; }
  std::int32_t Today() const { return today_; }
  std::int32_t LastNow() const { return now_; }

 protected:
  ChnPlayItem& Video() { return slots_[kVideoSlot]; }
  ChnPlayItem& Clip() { return slots_[kClipSlot]; }
  ChnPlayItem& Title() { return slots_[kTitleSlot]; }
  ChnPlayItem& Logo() { return slots_[kLogoSlot]; }
  ChnPlayItem& Commands() { return slots_[kCommandSlot]; }
  void ClearFirstShown() { firstShown_ = 0; }
  void SetFirstShown() { firstShown_ = 1; }
  void ClearManualBackground() { manualBack_ = 0; }

 private:
  void ReadClock(SYSTEMTIME& t) const;
  bool AnySlotPlaying(bool countedOnly) const;
  // The channel may take its current item but for the item's readiness.
  bool MayTakeCurrent() const;
  // All of that but a wait for a shout that still plays, whatever the item's readiness.
  bool IsWaitingForShout() const;

  std::uint8_t started_ = 0;
  std::int32_t changes_ = 0;
  std::uint8_t paused_ = 0;
  std::uint8_t hold_ = 1;
  std::uint8_t firstShown_ = 0;
  std::uint8_t manualBack_ = 0;
  std::uint8_t logosDisabled_ = 0, titlesDisabled_ = 0, crossfadeDisabled_ = 0, keepDefaultLogo_ = 0;
  std::string defaultNames_[2];
  std::string logoPath_;
  ChnPlayItem slots_[kSlots];
  std::int32_t logoFade_ = 0, backFade_ = 0;
  std::uint8_t input1_ = 0, input2_ = 0, aux_ = 0;
  std::int32_t auxInput_ = 0;
  std::int32_t clockDay_ = 0, today_ = 0, now_ = 0, timeOfDay_ = 0;
  ChnItem* current_ = nullptr;
  ClockSource clock_;
  std::function<bool()> positionHolds_;  // the running list's (SetPositionHold)
  std::optional<std::int32_t> placeHeld_;  // until when a title passed over holds its place
  std::optional<std::int32_t> placeFreedAt_;  // NotePlaceFreed
};
