// The list's own times, against which every take is measured. A take is due
// when the item taken before it has played its length (counted from that
// take), or at the wait time that fixes it (one already past by then fixes
// nothing earlier: that item holds the list for its length); the operator's
// takes (the list's start, after a wait for the operator) are due when they
// are made. An item passed over plays nothing: the take after it is due when
// the one before it was; a title passed over holds its place, so the take
// after it is due at the title's listed end. What the list waits for at its own pace (an item
// the channel makes ready itself, a wait for a shout whose answers come) is
// part of that length: each tick it holds the take past its time moves the
// time on. A tick held past it by something named (a peer's answer not come,
// a title its server is still loading or says still runs past its listed
// length, a worker behind its frame) does not: the take is late by those.
// Each thing that held it is said with its share, the one it waited for last
// said last: on a busy machine a worker or a quick answer may hold a take a
// frame after a long wait for something else, which is then not lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TakeClock {
 public:
  // What held a take at a tick.
  struct Hold {
    std::string words;       // for the log book ("its item held by the clip-preparing worker")
    std::string passedOver;  // the words once its item is passed over (empty: they stay)
    // Told when the hold is named as what made a take late (its answer is then said when it comes).
    std::function<void()> named;
  };
  // What held a take past its time at some of the ticks (what held it at one tick, said together).
  struct Held {
    std::vector<Hold> holds;
    std::int64_t frames = 0;  // the ticks it held the take
  };
  struct Late {
    std::int64_t frames = 0;   // after it was due
    std::vector<Held> causes;  // each that held it, ordered by the last tick it did: what it waited for last is last
  };

  explicit TakeClock(double frameMs = 40) : frameMs_(frameMs) {}
  void SetFrameMs(double ms) { frameMs_ = ms; }
  double FrameMs() const { return frameMs_; }

  // A tick at `now` that made no take, and what held it past its time (none:
  // the list waited at its own pace, and the time moves on with it). True
  // when the tick counts late (held past its time by what is named).
  bool NotTaken(std::int32_t now, std::optional<std::int32_t> waitTime, bool byOperator, std::vector<Hold> holds);
  // The offered item is passed over (the list goes on to the next). A title
  // holds its place for its listed `length` from `heldFrom`, when its take
  // was due: the next take is due at its end, and what held the title holds
  // nothing after it. Any other item (none held) plays nothing: the take
  // after it is due when the passed one was, and what held it holds that one.
  void PassedOver(std::optional<std::int32_t> heldFrom = std::nullopt, std::int32_t length = 0);
  // The take at `now`: how late against its time. `length` is the taken
  // item's counted length (0 when the list does not wait for it), from which
  // the next take is due.
  Late Taken(std::int32_t now, std::optional<std::int32_t> waitTime, bool byOperator, std::int32_t length);
  // What held a take at one tick, in the log book's words ("...; ...").
  static std::string Words(const std::vector<Hold>& holds);

 private:
  // When the take waiting now is due, before the ticks the list waited at its
  // pace moved it on: at `waitTime` when one fixes it; none when the operator
  // makes it, or before the list's first take.
  std::optional<std::int32_t> Fixed(std::optional<std::int32_t> waitTime, bool byOperator) const;

  double frameMs_;
  std::optional<std::int32_t> lastTake_;
  std::int32_t lastLength_ = 0;
  std::optional<std::int32_t> countedFor_;  // the fixed time the ticks below moved on
  double movedOn_ = 0;                       // ms
  std::int64_t late_ = 0;                    // ticks held past its time by what is named
  std::vector<Held> held_;                   // what held the take past its time, the latest last
};
