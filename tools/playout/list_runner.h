// Plays a ".ryn" list through the channel server without windows: offers the
// next item (the one after a wait), takes it when it is due, and counts what
// was played and what failed. The headless stand-in for the list manager's
// 100 ms tick and its start button.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playout/engine/channel/server.h"

class HeadlessListRunner {
 public:
  // False with `error` set when the file cannot be read or holds no item.
  bool Load(const std::string& path, std::string& error);
  // One tick: offer, watch the offered item, take when due.
  void Tick(ChnServer& server);
  // Every item has been taken or skipped and nothing plays any more.
  bool Done(const ChnServer& server) const;

  int Played() const { return played_; }
  int Errors() const { return errors_; }
  std::size_t Count() const { return items_.size(); }
  const ChnItem& Item(std::size_t i) const { return *items_[i]; }
  // Channel time an offered item may take to get ready before it counts as failed.
  void SetReadyTimeout(std::int32_t ms) { readyTimeout_ = ms; }

 private:
  void Offer(ChnServer& server);
  bool IsDue(ChnServer& server) const;

  std::vector<std::unique_ptr<ChnItem>> items_;
  std::size_t next_ = 0;
  const ChnItem* wait_ = nullptr;  // the wait before the offered item
  std::int32_t offeredAt_ = 0;
  std::int32_t readyTimeout_ = 60000;
  bool started_ = false;
  int played_ = 0, errors_ = 0;
};
