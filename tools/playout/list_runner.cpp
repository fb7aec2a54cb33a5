#include "tools/playout/list_runner.h"

#include <algorithm>
#include <cmath>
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
  // A take passed over is no late take. A title holds its place for its
  // listed length from when it was due (the channel holds the list so);
  // after any other item the next is due when it was, and what held it holds that one.
  const ChnItem* item = server_.CurrentItem();
  std::string said = why;
  if (const std::optional<std::int32_t> due = server_.TitleDue(); item && item->kind == ikTitle && due) {
    clock_.PassedOver(due, item->durationCounted ? std::max(item->duration, 0) : 0);
    // Passed over once that is known, which may be after it was due: what aired from then on is
    // not what was planned, said in a late take's words.
    const std::int64_t frame = ticks_ - 1 - std::llround((server_.Now() - *due) / clock_.FrameMs());
    said += " (due at output frame " + std::to_string(frame) + ")";
  } else {
    clock_.PassedOver();
  }
  if (ChnItem* next = list_.PassOver(said)) {
    server_.SetCurrentItem(next);
    offeredAt_ = server_.Now();
  }
}

std::optional<std::int32_t> HeadlessListRunner::WaitTime() const {
  const ChnItem* at = list_.Item(list_.Cursor());
  if (at && at->kind == ikWaitTime) return at->start;
  return std::nullopt;
}

bool HeadlessListRunner::ByOperator() const {
  // The list's start, and a take after a wait for the operator.
  const ChnItem* at = list_.Item(list_.Cursor());
  return server_.IsHeld() || (at && at->kind == ikWaitOperator);
}

void HeadlessListRunner::Tick() {
  ++ticks_;
  took_ = false;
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
  waitTime_ = WaitTime();
  byOperator_ = ByOperator();
  bool due = list_.IsTakeDue();
  // The operator's start: where the list waits for the operator (and at the
  // very start, while the channel still holds), once nothing counted plays.
  const ChnItem* at = list_.Item(list_.Cursor());
  const bool operatorWaits = !due && !server_.IsPaused() && server_.RestTimeFixed() == 0 &&
                             (server_.IsHeld() || (at && at->kind == ikWaitOperator));
  if (operatorWaits && item->state == isReady) {
    WriteLog(0, " Operator: start");
    due = true;
  }
  if (!due) return;
  const std::string line = FormatItemLine(*item, aStrd()).Strd().Str();
  list_.Take();
  took_ = true;
  ++played_;
  // The next take is due when what this take started has played its length,
  // as the channel holds the list: the counted slots it started, not the
  // item's listed length (a title off or a sound off starts none, so the next
  // take comes as soon as its item is ready, and what held that is counted).
  // A wait for a shout lasts what it takes, counted as it plays.
  std::int32_t length = 0;
  for (int s = 0; s < ChnPlayer::kSlots && item->kind != ikWaitShout; ++s) {
    const ChnPlayItem& slot = server_.SlotItem(s);
    if ((slot.state == isTaken || slot.state == isPlaying) && slot.start == server_.Now() && slot.durationCounted)
      length = std::max(length, slot.duration);
  }
  const TakeClock::Late late = clock_.Taken(server_.Now(), waitTime_, byOperator_, length);
  if (late.frames <= 0) return;
  ++lateTakes_;
  lateTakeFrames_ += late.frames;
  mostLate_ = std::max(mostLate_, late.frames);
  // Each that held it, with its share where there are several; what it waited for last, last.
  std::string held;
  for (const TakeClock::Held& cause : late.causes) {
    std::string words = TakeClock::Words(cause.holds);
    for (const TakeClock::Hold& hold : cause.holds)
      if (hold.named) hold.named();
    if (late.causes.size() > 1)
      words += " (" + std::to_string(cause.frames) + (cause.frames == 1 ? " frame)" : " frames)");
    held += (held.empty() ? "" : ", then ") + words;
  }
  const std::int64_t frame = ticks_ - 1;
  char text[128];
  std::snprintf(text, sizeof text, "] came %lld frame%s late: due at output frame %lld, ",
                static_cast<long long>(late.frames), late.frames == 1 ? "" : "s",
                static_cast<long long>(frame - late.frames));
  WriteLog(0, " Late: List.Take:[", aStrd(line.c_str()), aStrd(text), aStrd(held.c_str()));
}

void HeadlessListRunner::NoteBehind(const Cause& media, const Cause& titles, const Cause& shouts) {
  if (took_) return;
  std::vector<TakeClock::Hold> holds;
  auto hold = [&holds](const std::string& words, const std::string& passedOver, const Cause& cause) {
    holds.push_back({words + cause.words, passedOver.empty() ? "" : passedOver + cause.words, cause.named});
  };
  // A wait for a shout whose answers are out: unthrottled, they come within the frame.
  const ChnPlayItem& commands = server_.SlotItem(ChnPlayer::kCommandSlot);
  if (commands.state == isPlaying && commands.kind == ikWaitShout && !shouts.words.empty())
    hold("the wait for a shout before it held by ", "", shouts);
  const ChnPlayItem& title = server_.SlotItem(ChnPlayer::kTitleSlot);
  // The offered item getting ready (a title waits for the one on air first, whatever its server's pace).
  // A title gets ready at its server's pace, never the list's: past its time what holds it is named
  // (its server's answer, its busy state, its load).
  if (const ChnItem* item = server_.CurrentItem(); item && (item->state == isNew || item->state == isLoading)) {
    const bool isTitle = item->kind == ikTitle;
    const bool waitsForTitle = isTitle && title.kind == ikTitle && title.state == isPlaying;
    const Cause load{"the title server's load of " + std::string(item->text.Strd().Str()), nullptr};
    const Cause& what = isTitle ? (titles.words.empty() ? load : titles) : media;
    if (!waitsForTitle && !what.words.empty())
      hold("its item held by ", "an item passed over before it held by ", what);
  }
  clock_.NotTaken(server_.Now(), waitTime_, byOperator_, std::move(holds));
}

bool HeadlessListRunner::Done() const {
  // A title passed over last holds its place to its listed end, as any would.
  if (!ended_ || server_.CurrentItem() || server_.PlaceHeldUntil()) return false;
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
