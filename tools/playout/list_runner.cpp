#include "tools/playout/list_runner.h"

#include <fstream>

#include "framework/app_services.h"
#include "playout/engine/items/item_line.h"

bool HeadlessListRunner::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string line;
  while (std::getline(in, line)) {
    auto item = std::make_unique<ChnItem>();
    if (ParseItemLine(*item, aStrd(line.c_str(), static_cast<std::int32_t>(line.size())), aStrd(base.c_str())))
      items_.push_back(std::move(item));
  }
  if (items_.empty()) {
    error = path + " holds no play-list item";
    return false;
  }
  return true;
}

void HeadlessListRunner::Offer(ChnServer& server) {
  while (next_ < items_.size()) {
    ChnItem& item = *items_[next_++];
    if (item.IsSummary()) continue;
    if (item.IsWait()) {
      wait_ = &item;
      continue;
    }
    if (item.state == isError) {
      ++errors_;
      continue;
    }
    server.SetCurrentItem(&item);
    offeredAt_ = server.Now();
    return;
  }
}

bool HeadlessListRunner::IsDue(ChnServer& server) const {
  const ChnItem* item = server.CurrentItem();
  if (!item || item->state != isReady) return false;
  // The operator's first start: the channel holds until then.
  if (!started_) return server.IsHeld() || server.IsReadyForNext();
  if (!server.IsReadyForNext()) return false;
  if (wait_ && wait_->kind == ikWaitTime) return server.Now() + 40 >= wait_->start;
  return true;
}

void HeadlessListRunner::Tick(ChnServer& server) {
  if (!server.CurrentItem()) Offer(server);
  ChnItem* item = server.CurrentItem();
  if (!item) return;
  if (item->state == isError) {
    ++errors_;
    WriteLog(0, " List.Skip:[", FormatItemLine(*item, aStrd()).Strd(), "] error");
    server.FinishCurrent();
    wait_ = nullptr;
    return;
  }
  if (item->kind == ikTitle && server.TitlesDisabled() && item->state == isNew) {
    item->state = isError;
    WriteLog(0, " List.Skip:[", FormatItemLine(*item, aStrd()).Strd(), "] titles are off");
    return;
  }
  if ((item->state == isNew || item->state == isLoading) && server.Now() - offeredAt_ > readyTimeout_) {
    item->state = isError;
    WriteLog(0, " List.Skip:[", FormatItemLine(*item, aStrd()).Strd(), "] not ready in time");
    return;
  }
  if (!IsDue(server)) return;
  WriteLog(0, " List.Take:[", FormatItemLine(*item, aStrd()).Strd(), "]");
  server.Dispatch();
  started_ = true;
  wait_ = nullptr;
  ++played_;
}

bool HeadlessListRunner::Done(const ChnServer& server) const {
  if (next_ < items_.size() || server.CurrentItem()) return false;
  for (int s = 0; s < ChnPlayer::kSlots; ++s) {
    const std::int32_t state = server.SlotItem(s).state;
    if (state == isTaken || state == isPlaying || state == isPaused) return false;
  }
  return true;
}
