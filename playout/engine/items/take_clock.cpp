#include "playout/engine/items/take_clock.h"

#include <algorithm>
#include <utility>

std::optional<std::int32_t> TakeClock::Fixed(std::optional<std::int32_t> waitTime, bool byOperator) const {
  // The item taken before holds the list for its length: a wait time already
  // past by then fixes nothing earlier.
  const std::optional<std::int32_t> played =
      lastTake_ ? std::optional<std::int32_t>(*lastTake_ + lastLength_) : std::nullopt;
  if (waitTime) return played ? std::max(*waitTime, *played) : *waitTime;
  if (byOperator) return std::nullopt;
  return played;
}

bool TakeClock::NotTaken(std::int32_t now, std::optional<std::int32_t> waitTime, bool byOperator,
                         std::vector<Hold> holds) {
  const std::optional<std::int32_t> fixed = Fixed(waitTime, byOperator);
  // A take whose time changed (a wait time came up after an item was passed
  // over) is counted from its new one.
  if (fixed != countedFor_) {
    countedFor_ = fixed;
    movedOn_ = 0;
    late_ = 0;
    held_.clear();
  }
  if (!fixed || now < *fixed + movedOn_) return false;
  if (holds.empty()) {
    movedOn_ += frameMs_;  // the list's own pace: this tick is part of the length
    return false;
  }
  ++late_;
  // The same words at another tick are the same cause: its share grows, and it moves to the end.
  const std::string words = Words(holds);
  Held held{std::move(holds), 1};
  for (auto it = held_.begin(); it != held_.end(); ++it)
    if (Words(it->holds) == words) {
      held.frames += it->frames;
      held_.erase(it);
      break;
    }
  held_.push_back(std::move(held));
  return true;
}

std::string TakeClock::Words(const std::vector<Hold>& holds) {
  std::string words;
  for (const Hold& hold : holds) words += (words.empty() ? "" : "; ") + hold.words;
  return words;
}

void TakeClock::PassedOver(std::optional<std::int32_t> heldFrom, std::int32_t length) {
  if (heldFrom) {
    lastTake_ = *heldFrom;
    lastLength_ = length;
    countedFor_.reset();
    movedOn_ = 0;
    late_ = 0;
    held_.clear();
    return;
  }
  for (Held& held : held_)
    for (Hold& hold : held.holds)
      if (!hold.passedOver.empty()) hold.words = std::move(hold.passedOver);
}

TakeClock::Late TakeClock::Taken(std::int32_t now, std::optional<std::int32_t> waitTime, bool byOperator,
                                 std::int32_t length) {
  Late late;
  // The ticks held past its time by what is named (one on its time or after it is not late).
  if (Fixed(waitTime, byOperator) == countedFor_ && late_ > 0) {
    late.frames = late_;
    late.causes = std::move(held_);
  }
  lastTake_ = now;
  lastLength_ = length;
  countedFor_.reset();
  movedOn_ = 0;
  late_ = 0;
  held_.clear();
  return late;
}
