#include "tools/playout/list_runner.h"

#include <algorithm>
#include <cstdio>

#include "framework/app_services.h"
#include "playout/engine/items/item_line.h"

namespace {

// Adds a cause once, keeping the order in which they held.
void NoteCause(std::vector<std::string>& causes, const std::string& cause) {
  if (!cause.empty() && std::find(causes.begin(), causes.end(), cause) == causes.end()) causes.push_back(cause);
}

std::string Joined(const std::vector<std::string>& causes) {
  std::string text;
  for (const std::string& cause : causes) text += (text.empty() ? "" : " and ") + cause;
  return text;
}

}  // namespace

HeadlessListRunner::HeadlessListRunner(ChnServer& server) : server_(server), list_(&server) {}

HeadlessListRunner::~HeadlessListRunner() { list_.SetRunning(false); }

bool HeadlessListRunner::Load(const std::string& path, std::string& error) {
  // The list is read whole within the limit: a FIFO, a device or a file
  // that never ends is refused with why, never waited on or read on.
  std::string why;
  if (!list_.LoadFile(aStrd(path.c_str()), &why)) {
    error = "cannot read " + path + (why.empty() ? std::string() : ": " + why);
    return false;
  }
  if (PlayableItems().empty()) {
    error = path + " holds no play-list item";
    return false;
  }
  list_.SetRunning(true);
  return true;
}

std::vector<const ChnItem*> HeadlessListRunner::PlayableItems() const {
  std::vector<const ChnItem*> items;
  for (std::int32_t row = 0; row < list_.Count(); ++row) {
    const ChnItem* item = list_.Item(row);
    if (item && !item->IsWait() && !item->IsSummary()) items.push_back(item);
  }
  return items;
}

void HeadlessListRunner::Skip(const std::string& why) {
  ++errors_;
  // The frames its take waited for it, standing still, the next take comes
  // later than the list's times; it says so.
  if (const std::int64_t held = std::min(heldFrames_, itemStall_); held > 0) {
    carried_ += held;
    for (const std::string& cause : heldBy_) NoteCause(carriedBy_, cause);
  }
  // A take passed over is no late take; its frames are carried once (the
  // next item may come a tick later, before the counts would be seen anew).
  watched_ = nullptr;
  heldFrames_ = itemStall_ = 0;
  readyAt_ = -1;
  heldBy_.clear();
  if (ChnItem* next = list_.PassOver(why)) {
    server_.SetCurrentItem(next);
    offeredAt_ = server_.Now();
  }
}

void HeadlessListRunner::Tick() {
  const std::int64_t frame = ticks_++;
  held_ = false;
  if (!server_.CurrentItem() && !ended_) {
    if (ChnItem* item = list_.NextItem()) {
      server_.SetCurrentItem(item);
      offeredAt_ = server_.Now();
    } else {
      server_.SetHold(true);
      ended_ = true;
    }
  }
  list_.UpdateTiming();
  ChnItem* item = server_.CurrentItem();
  if (!item) return;
  bool noticed = false;
  if (std::string why = server_.CurrentItemFailure(&noticed); !why.empty()) {
    // An item that failed its check when the list was loaded never reached
    // the preparing worker, which would have given the notice.
    if (!noticed && item->state == isError && why.rfind("Cannot load", 0) == 0) server_.ErrorNotice(why);
    return Skip(why);
  }
  if ((item->state == isNew || item->state == isLoading) && server_.Now() - offeredAt_ > readyTimeout_) {
    item->state = isError;
    return Skip("not ready in time");
  }
  // Unattended, a wait time is kept, at the list's start too: the channel's
  // hold is let go there, so the wait takes the item when due, where the
  // operator's start would take it at once.
  if (server_.IsHeld() && list_.IsCurrentWaitTime()) server_.SetHold(false);
  bool due = list_.IsTakeDue();
  // The operator's start: where the list waits for the operator (and at the
  // very start, while the channel still holds), once nothing counted plays.
  const ChnItem* at = list_.Item(list_.Cursor());
  const bool operatorWaits = !due && !server_.IsPaused() && server_.RestTimeFixed() == 0 &&
                             (server_.IsHeld() || (at && at->kind == ikWaitOperator));
  const bool gettingReady = item->state == isNew || item->state == isLoading;
  if (operatorWaits && item->state == isReady) {
    WriteLog(0, " Operator: start");
    due = true;
  }
  if (!due) {
    held_ = list_.IsTakeHeldByItem() || list_.IsTakeHeldByShout() || list_.IsTakeHeldByItemAndShout() ||
            (operatorWaits && gettingReady);
    return;
  }
  const std::string line = FormatItemLine(*item, aStrd()).Strd().Str();
  list_.Take();
  ++played_;
  // The unthrottled run has the item ready, and its wait over, that many frames sooner.
  std::string held;
  std::int64_t late = LateBy(frame, &held);
  if (carried_ > 0) {
    late += carried_;
    held += (held.empty() ? "" : "; ") + ("an item passed over before it held by " + Joined(carriedBy_));
    carried_ = 0;
    carriedBy_.clear();
  }
  if (late > 0) {
    ++lateTakes_;
    lateTakeFrames_ += late;
    mostLate_ = std::max(mostLate_, late);
    char text[128];
    std::snprintf(text, sizeof text, "] came %lld frame%s late: due at output frame %lld, ",
                  static_cast<long long>(late), late == 1 ? "" : "s", static_cast<long long>(frame - late));
    WriteLog(0, " Late: List.Take:[", aStrd(line.c_str()), aStrd(text), aStrd(held.c_str()));
  }
}

std::int64_t HeadlessListRunner::LateBy(std::int64_t frame, std::string* held) const {
  held->clear();
  if (heldFrames_ == 0) return 0;
  // What the take waited for last: the item's getting ready, the wait for a shout, or both.
  const std::int64_t ready = readyAt_ >= 0 ? readyAt_ : frame;
  const std::int64_t over = waiting_ ? frame : waitOverAt_;
  std::int64_t unthrottled = ready - itemStall_;
  if (over >= 0) unthrottled = std::max(unthrottled, over - shoutStall_);
  const std::int64_t late = std::clamp<std::int64_t>(frame - unthrottled, 0, heldFrames_);
  if (late == 0) return 0;
  if (itemStall_ > 0 && ready >= over && !heldBy_.empty()) *held = "its item held by " + Joined(heldBy_);
  if (shoutStall_ > 0 && over >= ready && !waitHeldBy_.empty())
    *held += (held->empty() ? "" : "; ") + ("the wait for a shout before it held by " + Joined(waitHeldBy_));
  return late;
}

HeadlessListRunner::HeldBy HeadlessListRunner::NoteBehind(const std::vector<std::string>& media,
                                                           const std::vector<std::string>& titles,
                                                           const std::vector<std::string>& shouts) {
  HeldBy heldBy;
  const std::int64_t frame = ticks_ - 1;
  // A wait for a shout: unthrottled, its answers come within the frame, so
  // each frame they were out it ends a frame later. It may hold the item
  // offered after it, from the frame it was taken.
  const ChnPlayItem& commands = server_.SlotItem(ChnPlayer::kCommandSlot);
  const bool waiting = commands.state == isPlaying && commands.kind == ikWaitShout;
  const ChnItem* item = server_.CurrentItem();
  const bool changed = item != watched_;
  if (changed) {
    watched_ = item;
    heldFrames_ = itemStall_ = 0;
    readyAt_ = -1;
    heldBy_.clear();
  }
  auto forgetWait = [this] {
    shoutStall_ = 0;
    waitOverAt_ = -1;
    waitHeldBy_.clear();
  };
  if (waiting && !waiting_) forgetWait();  // a wait begins
  else if (!waiting && waiting_) waitOverAt_ = frame;
  // A wait over by the time the item came held the item before it.
  if (!waiting && changed) forgetWait();
  waiting_ = waiting;
  // Each cause once, in the order they held it.
  auto note = [](std::vector<std::string>& causes, const std::vector<std::string>& what) {
    for (const std::string& cause : what) NoteCause(causes, cause);
  };
  auto any = [](const std::vector<std::string>& what) {
    return std::any_of(what.begin(), what.end(), [](const std::string& cause) { return !cause.empty(); });
  };
  if (waiting && any(shouts)) {
    ++shoutStall_;
    note(waitHeldBy_, shouts);
    heldBy.shouts = held_;
  }
  pendingTitle_ = false;
  if (!item) return heldBy;
  if (held_) ++heldFrames_;
  if (item->state == isReady && readyAt_ < 0) readyAt_ = frame;
  // Where the unthrottled run waited, the item's getting ready stood still
  // for a frame; a title waits for the one on air first, whatever its server's pace.
  const bool title = item->kind == ikTitle;
  if (item->state != isNew && item->state != isLoading) return heldBy;
  const ChnPlayItem& onAir = server_.SlotItem(ChnPlayer::kTitleSlot);
  if (title && onAir.kind == ikTitle && onAir.state == isPlaying) return heldBy;
  const std::vector<std::string>& what = title ? titles : media;
  if (!any(what)) {
    // Whether the title server's answers cost this frame is known at the next tick (NoteLost).
    pendingTitle_ = title;
    pendingHeld_ = held_;
    return heldBy;
  }
  ++itemStall_;
  note(heldBy_, what);
  heldBy.titles = title && held_;
  return heldBy;
}

bool HeadlessListRunner::NoteLost(const std::string& titles) {
  const bool lost = pendingTitle_ && !titles.empty() && server_.CurrentItem() == watched_;
  pendingTitle_ = false;
  if (!lost) return false;
  ++itemStall_;
  NoteCause(heldBy_, titles);
  return pendingHeld_;
}

bool HeadlessListRunner::Done() const {
  if (!ended_ || server_.CurrentItem()) return false;
  for (int s = 0; s < ChnPlayer::kSlots; ++s) {
    const ChnPlayItem& slot = server_.SlotItem(s);
    // The empty title a logo on/off item leaves is taken but never runs: it holds nothing.
    if (slot.kind == ikEmpty) continue;
    if (slot.state == isTaken || slot.state == isPaused) return false;
    if (slot.state != isPlaying) continue;
    // A clip or sound ends with its media. Anything else ends, as far as the
    // list goes, when its own time is up: a logo or title item whose
    // counterpart never comes stays on screen but does not hold the list open.
    if (slot.kind == ikMovie || slot.kind == ikSound) return false;
    if (slot.elapsed < slot.duration) return false;
  }
  return true;
}

std::int64_t HeadlessListRunner::LengthMs(std::int64_t startMs) const {
  std::int64_t at = startMs, longest = 0;
  for (std::int32_t row = 0; row < list_.Count(); ++row) {
    const ChnItem* item = list_.Item(row);
    if (!item || item->IsSummary()) continue;
    if (item->kind == ikWaitTime) {
      at = std::max<std::int64_t>(at, item->start);
    } else if (item->kind == ikPauseAllFinish) {
      at += longest;  // at most the longest item still playing
    } else if (!item->IsWait()) {
      at += std::max<std::int32_t>(item->duration, 0);
      longest = std::max<std::int64_t>(longest, item->duration);
    }
  }
  return at - startMs;
}
