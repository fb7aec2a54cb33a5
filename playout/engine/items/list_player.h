// What a running play list needs of the channel: the channel's clock, whether
// it may take, its current item, the take itself and the running times of its
// slots. The channel player implements it (its own operations of these
// names override these); an edited list has none.
#pragma once

#include <cstdint>
#include <functional>

class ChnItem;

class ChnListPlayer {
 public:
  // The channel clock, ms of the clock day (above 86 400 000 after midnight
  // until the day is rolled over).
  virtual std::int32_t Now() = 0;
  // The current item is ready, nothing counted still plays, hold is off.
  virtual bool IsReadyForNext() const = 0;
  // All of that but the current item being ready: it is still new or being
  // made ready, so its take waits for it alone.
  virtual bool IsWaitingOnlyForItem() const = 0;
  // All of IsReadyForNext but a wait for a shout that still plays: the take
  // waits for the other programs' answer alone.
  virtual bool IsWaitingOnlyForShout() const = 0;
  // All of IsReadyForNext but both: the current item is still getting ready
  // and a wait for a shout still plays.
  virtual bool IsWaitingForItemAndShout() const { return false; }
  // The item of the running list the channel takes next, or none.
  virtual ChnItem* CurrentItem() const = 0;
  // Lets go of the current item (it becomes new again).
  virtual void FinishCurrent() = 0;
  // Lets go of the current item, which cannot play: the list goes on past
  // it. A title passed over holds its place (the channel server's).
  virtual void PassOverCurrent() { FinishCurrent(); }
  // The running list's word on whether its position holds the take past now
  // (a wait time not come yet); none: it never does.
  virtual void SetPositionHold(std::function<bool()> /*holds*/) {}
  // Holds or frees automatic taking.
  virtual void SetHold(bool hold) = 0;
  // The take.
  virtual void Dispatch() = 0;
  // The longest rest time of the playing slots with counted durations, and
  // of all playing slots; 0 when none plays.
  virtual std::int32_t RestTimeFixed() const = 0;
  virtual std::int32_t RestTime() const = 0;

 protected:
  ~ChnListPlayer() = default;
};
