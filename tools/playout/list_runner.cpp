#include "tools/playout/list_runner.h"

#include <filesystem>

#include "framework/app_services.h"
#include "playout/engine/items/item_line.h"
#include "playout/engine/probes/media_probes.h"

HeadlessListRunner::HeadlessListRunner(ChnServer& server) : server_(server), list_(&server) {}

HeadlessListRunner::~HeadlessListRunner() { list_.SetRunning(false); }

bool HeadlessListRunner::Load(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || !list_.LoadFile(aStrd(path.c_str()))) {
    error = "cannot read " + path;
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

void HeadlessListRunner::Skip(ChnItem& item, const char* why) {
  ++errors_;
  WriteLog(0, " List.Skip:[", FormatItemLine(item, aStrd()).Strd(), "] ", why);
  server_.FinishCurrent();
}

void HeadlessListRunner::Tick() {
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
  if (item->state == isError) {
    // An item that failed its check when the list was loaded never reached
    // the preparing worker, which would have said why: say it here.
    ChnItem probe;
    probe.Init(item->kind, item->argument, item->text.Strd());
    if (!item->text.Strd().Empty() && !ProbeItem(probe, false)) {
      const std::string why = item->text.Strd().Str() + std::string(": ") + ProbeFailureReason(*item);
      server_.ErrorNotice("Cannot load\n" + why);
      return Skip(*item, ("failed: " + why).c_str());
    }
    return Skip(*item, "failed");
  }
  if (item->kind == ikTitle && server_.TitlesDisabled()) {
    item->state = isError;
    return Skip(*item, "titles are off");
  }
  if ((item->state == isNew || item->state == isLoading) && server_.Now() - offeredAt_ > readyTimeout_) {
    item->state = isError;
    return Skip(*item, "not ready in time");
  }
  bool due = list_.IsTakeDue();
  // The operator's start: where the list waits for the operator (and at the
  // very start, while the channel still holds), once the item is ready and
  // nothing counted plays.
  if (!due && item->state == isReady && server_.RestTimeFixed() == 0 &&
      (server_.IsHeld() || (list_.Item(list_.Cursor()) && list_.Item(list_.Cursor())->kind == ikWaitOperator))) {
    WriteLog(0, " Operator: start");
    due = true;
  }
  if (!due) return;
  list_.Take();
  ++played_;
}

bool HeadlessListRunner::Done() const {
  if (!ended_ || server_.CurrentItem()) return false;
  for (int s = 0; s < ChnPlayer::kSlots; ++s) {
    const std::int32_t state = server_.SlotItem(s).state;
    if (state == isTaken || state == isPlaying || state == isPaused) return false;
  }
  return true;
}
