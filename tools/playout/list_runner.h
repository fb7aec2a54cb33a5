// Runs a ".ryn" list through the channel server without windows: the play
// list model offers and takes its items as under the operator interface's
// 100 ms tick, and this runner stands in for the operator: it presses start
// where the list waits for the operator, and skips an item that failed
// (the operator would delete or replace it) so that the list goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "playout/engine/channel/server.h"
#include "playout/engine/items/play_list.h"
#include "playout/engine/items/take_clock.h"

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

  // What held the list at this tick, past its own times (noted after the
  // tick): the clip-preparing worker behind its frame (`media`), the title
  // server (`titles`: what holds the title offered, its load past its busy
  // moment, its busy state or an answer of its that has missed a frame), the
  // other programs' answers to a wait for a shout (`shouts`). Each names a cause ("" when none) and what to tell
  // when it is named as what made a take late (its answer is then said).
  // Every take is measured against the list's own times (TakeClock); a late
  // one says in the log book by how much, from which frame, and what held it.
  struct Cause {
    std::string words;
    std::function<void()> named;
  };
  void NoteBehind(const Cause& media, const Cause& titles, const Cause& shouts);
  void SetFrameMs(double ms) { clock_.SetFrameMs(ms); }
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
  std::int64_t ticks_ = 0;  // the output frame of the tick under way
  // At this tick: whether it took, and what fixes the time of the take waiting.
  bool took_ = false;
  std::optional<std::int32_t> waitTime_;
  bool byOperator_ = false;
  TakeClock clock_;
  // The wait time that fixes the take waiting (none when none does), and whether the operator makes it.
  std::optional<std::int32_t> WaitTime() const;
  bool ByOperator() const;
  int lateTakes_ = 0;
  std::int64_t lateTakeFrames_ = 0, mostLate_ = 0;
};
