// Runs a ".ryn" list through the channel server without windows: the play
// list model offers and takes its items as under the operator interface's
// 100 ms tick, and this runner stands in for the operator: it presses start
// where the list waits for the operator, and skips an item that failed
// (the operator would delete or replace it) so that the list goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playout/engine/channel/server.h"
#include "playout/engine/items/play_list.h"

class HeadlessListRunner {
 public:
  explicit HeadlessListRunner(ChnServer& server);
  ~HeadlessListRunner();

  // False with `error` set when the file cannot be read or holds no item.
  bool Load(const std::string& path, std::string& error);
  // One tick: offer, watch the offered item, take when due.
  void Tick();
  // The list has offered its last item and every item has run its time (a
  // clip or sound to its end).
  bool Done() const;
  // How long the list takes from a start at `startMs` (time of day): the
  // items' durations, the waits for a time of day, a pause until all finish
  // counted as the longest item. An upper bound for a list that plays as
  // written; the operator's waits count nothing.
  std::int64_t LengthMs(std::int64_t startMs) const;

  int Played() const { return played_; }
  int Errors() const { return errors_; }
  // The rows that play (no waits or summaries), in list order.
  std::vector<const ChnItem*> PlayableItems() const;
  // Channel time an offered item may take to get ready before it counts as failed.
  void SetReadyTimeout(std::int32_t ms) { readyTimeout_ = ms; }

  // Falling behind a real-time clock: what this tick went on without that
  // the unthrottled run waits for, empty for nothing; `media` for the items
  // the clip-preparing worker makes ready, `titles` for titles (the title
  // server's load or answer), `shouts` for a wait for a shout (the other
  // programs' answers). Each such frame the offered item's getting ready
  // stands still, and it is ready a frame later than in the unthrottled run;
  // its take comes that much later where it waits for the item (the list's
  // own take rule), at most by the frames it waited. So does a take that
  // waits for nothing but a wait for a shout, each frame its answers were out.
  // Once made, the take says in the log book by how much, from which frame,
  // and what held it.
  void NoteBehind(const std::string& media, const std::string& titles, const std::string& shouts);
  int LateTakes() const { return lateTakes_; }
  std::int64_t LateTakeFrames() const { return lateTakeFrames_; }  // summed over the late takes
  std::int64_t MostLateFrames() const { return mostLate_; }          // of the latest of them

 private:
  // Passes the offered item over (the list goes on), counted as an error.
  void Skip(const std::string& why);

  ChnServer& server_;
  ChnItemList list_;
  std::int32_t offeredAt_ = 0;
  std::int32_t readyTimeout_ = 60000;
  bool ended_ = false;
  int played_ = 0, errors_ = 0;
  std::int64_t ticks_ = 0;   // the output frame of the tick under way
  bool heldByItem_ = false;   // at this tick, the take waits for its item alone
  bool heldByShout_ = false;  // ... or for a wait for a shout alone
  // For the offered item: frames its take waited for it, frames its getting
  // ready stood still where the unthrottled run waited, and for what.
  const ChnItem* watched_ = nullptr;
  std::int64_t heldFrames_ = 0, stalledFrames_ = 0;
  std::string heldBy_, waitHeldBy_;  // what held the item, and the wait before it
  int lateTakes_ = 0;
  std::int64_t lateTakeFrames_ = 0, mostLate_ = 0;
};
