#include "tools/playout/list_runner.h"

#include <algorithm>
#include <cstdio>

#include "framework/app_services.h"
#include "playout/engine/items/item_line.h"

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
  watched_ = nullptr;  // a take passed over is no late take
  if (ChnItem* next = list_.PassOver(why)) {
    server_.SetCurrentItem(next);
    offeredAt_ = server_.Now();
  }
}

void HeadlessListRunner::Tick() {
  const std::int64_t frame = ticks_++;
  heldByItem_ = heldByShout_ = false;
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
    heldByItem_ = list_.IsTakeHeldByItem() || (operatorWaits && gettingReady);
    heldByShout_ = list_.IsTakeHeldByShout();
    return;
  }
  const std::string line = FormatItemLine(*item, aStrd()).Strd().Str();
  list_.Take();
  ++played_;
  // The unthrottled run has the item ready that many frames sooner, and takes
  // it as soon as it is due from then.
  const std::int64_t late = std::min(heldFrames_, stalledFrames_);
  if (late > 0) {
    ++lateTakes_;
    lateTakeFrames_ += late;
    mostLate_ = std::max(mostLate_, late);
    char text[128];
    std::snprintf(text, sizeof text, "] came %lld frame%s late: due at output frame %lld, ",
                  static_cast<long long>(late), late == 1 ? "" : "s", static_cast<long long>(frame - late));
    std::string held = heldBy_.empty() ? "" : "its item held by " + heldBy_;
    if (!waitHeldBy_.empty()) held += (held.empty() ? "" : "; ") + ("the wait for a shout before it held by " + waitHeldBy_);
    WriteLog(0, " Late: List.Take:[", aStrd(line.c_str()), aStrd(text), aStrd(held.c_str()));
  }
}

void HeadlessListRunner::NoteBehind(const std::string& media, const std::string& titles, const std::string& shouts) {
  const ChnItem* item = server_.CurrentItem();
  if (item != watched_) {
    watched_ = item;
    heldFrames_ = stalledFrames_ = 0;
    heldBy_.clear();
    waitHeldBy_.clear();
  }
  if (!item) return;
  // Each cause once, in the order they held it.
  auto note = [](std::string& causes, const std::string& what) {
    if (causes.find(what) == std::string::npos) causes += (causes.empty() ? "" : " and ") + what;
  };
  // Unthrottled, the answers to a wait for a shout come within the frame: each
  // frame the take waited for them alone is a frame late.
  if (heldByShout_ && !shouts.empty()) {
    ++heldFrames_;
    ++stalledFrames_;
    note(waitHeldBy_, shouts);
    return;
  }
  if (heldByItem_) ++heldFrames_;
  // Where the unthrottled run waited, the item's getting ready stood still for a frame.
  const std::string& what = item->kind == ikTitle ? titles : media;
  if (what.empty() || (item->state != isNew && item->state != isLoading)) return;
  ++stalledFrames_;
  note(heldBy_, what);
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
