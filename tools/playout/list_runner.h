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
  // the unthrottled run waits for (each cause once); `media` for the items
  // the clip-preparing worker makes ready, `titles` for titles (the title
  // server's load; its answers are told a tick later, NoteLost), `shouts`
  // for a wait for a shout (the other
  // programs' answers). Each such frame the offered item's getting ready
  // stands still, and it is ready a frame later than in the unthrottled run;
  // so does a wait for a shout end a frame later each frame its answers were
  // out (a round of questions takes a frame there). Its take comes as late as
  // the later of the two makes it, at most by the frames it waited for them
  // (the list's own take rule). Once made, the take says in the log book by
  // how much, from which frame, and what held it (only what it waited for
  // last). What held a take at this tick is given back: the log book says
  // when its answer came.
  struct HeldBy {
    bool titles = false, shouts = false;
  };
  HeldBy NoteBehind(const std::vector<std::string>& media, const std::vector<std::string>& titles,
                    const std::vector<std::string>& shouts);
  // An answer of the title server's the tick before went on without cost that
  // tick its frame (`titles`, empty when none did: it came in time for this
  // tick and told nothing that tick would have used); noted before this
  // tick's take. True when the frame held the take: the log book says when
  // the answer came.
  bool NoteLost(const std::string& titles);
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
  bool held_ = false;       // at this tick, the take waits for its item, a wait for a shout, or both
  // For the offered item: frames its take waited for it or a wait for a
  // shout, frames its getting ready stood still where the unthrottled run
  // waited, frames the wait's answers were out, and for what; the frame it
  // was seen ready, whether a wait for a shout played at the last tick, and
  // the frame it was seen over.
  const ChnItem* watched_ = nullptr;
  std::int64_t heldFrames_ = 0, itemStall_ = 0, shoutStall_ = 0;
  std::int64_t readyAt_ = -1, waitOverAt_ = -1;
  bool waiting_ = false;
  // The last frame the offered title stood still but for its server's
  // answers, which the next tick tells (NoteLost); whether its take waited.
  bool pendingTitle_ = false, pendingHeld_ = false;
  std::vector<std::string> heldBy_, waitHeldBy_;  // what held the item, and the wait before it
  // Frames the takes of items passed over waited for them, standing still,
  // and what held them: the next take comes that much later.
  std::int64_t carried_ = 0;
  std::vector<std::string> carriedBy_;
  // How late the take at `frame` comes against the unthrottled run, and the log book's words for what held it.
  std::int64_t LateBy(std::int64_t frame, std::string* held) const;
  int lateTakes_ = 0;
  std::int64_t lateTakeFrames_ = 0, mostLate_ = 0;
};
