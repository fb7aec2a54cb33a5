// A play item: one line of a play list and the unit the channel plays, with
// its kind, its guarded state and its timing; and the player slot, the same
// record with the two times the channel player advances. Also the
// time-of-day and fade texts shown in the list and written to ".ryn" files.
#pragma once

#include <cstdint>
#include <string>

#include "framework/strings.h"

enum ChnItemKind : std::int32_t {
  ikEmpty = 0,
  ikPause = 1,
  ikVideo = 2,           // live input, argument 1 or 2
  ikDefault = 3,         // default picture, argument 1 or 2
  ikPicture = 4,
  ikMovie = 5,
  ikSound = 6,
  ikSoundOff = 7,
  ikAuxOn = 8,
  ikAuxOff = 9,
  ikLogo = 10,
  ikLogoOn = 11,
  ikLogoOff = 12,
  ikTitle = 13,
  ikTitleOff = 14,
  ikAnimLogo = 15,
  ikWaitOperator = 16,
  ikWaitTime = 17,
  ikWaitFollow = 18,
  ikShout = 19,
  ikWaitShout = 20,
  ikPauseAllFinish = 21,
  ikSummary = 22,
};

enum ChnItemState : std::int32_t {
  isEmpty = 0,
  isNew = 1,
  isLoading = 2,
  isReady = 3,
  isError = 4,
  isTaken = 5,
  isPlaying = 6,
  isPaused = 7,
  isFinished = 8,
};

inline constexpr std::int32_t kMsPerDay = 86400000;

class ChnItem {
 public:
  explicit ChnItem(std::int32_t kind = ikEmpty);
  ChnItem(const ChnItem&) = delete;
  ChnItem& operator=(const ChnItem&) = delete;

  // Sets kind, argument and text and gives the kind's default duration and
  // fade; the item becomes new.
  void Init(std::int32_t kind, std::int32_t argument, aStrd text = {});
  // Empty item: text freed, numbers and state 0 (the two flags stay).
  void Clear();
  // The guarded change: made only from the states the target allows.
  void SetState(std::int32_t target);
  // Back to new after being offered or played; empty and error stay.
  void ResetState();
  // Both keep duration >= fade.
  void SetDuration(std::int32_t ms);
  void SetFade(std::int32_t ms);

  bool TakesDuration() const { return TakesDuration(kind); }
  bool TakesFade() const { return TakesFade(kind); }
  bool HasMediaDuration() const { return HasMediaDuration(kind); }
  bool IsWait() const { return kind >= ikWaitOperator && kind <= ikWaitFollow; }
  bool IsShout() const { return kind == ikShout || kind == ikWaitShout; }
  bool IsSummary() const { return kind == ikSummary; }
  static bool TakesDuration(std::int32_t kind);
  static bool TakesFade(std::int32_t kind);
  static bool HasMediaDuration(std::int32_t kind);

  bool IsNew() const { return state == isNew; }
  bool IsLoading() const { return state == isLoading; }
  bool IsReady() const { return state == isReady; }
  bool IsDue() const { return state == isTaken; }
  bool IsPlaying() const { return state == isPlaying; }
  bool IsPaused() const { return state == isPaused; }

  // The shout text, or the file name with extension (a view into text).
  aStrd DisplayName() const;
  // Cell texts of the list (short-lived, from the thread's text ring).
  aStrd StartText() const;
  aStrd DurationText() const;
  aStrd FadeText() const;
  // Index of the kind's picture in the program's item image list; -1 none.
  std::int32_t ImageIndex() const;

  std::int32_t kind = ikEmpty;
  std::int32_t state = isEmpty;
  aString text{0, 80};  // file path, shout text, or a slot's display name
  std::int32_t argument = 0;
  std::int32_t fade = 0;      // ms
  std::int32_t start = 0;     // ms since midnight of the clock day
  std::int32_t duration = 0;  // ms
  bool startRelative = false;
  bool durationCounted = true;
};

// A player slot: an item copied in when taken, with its times since.
class ChnPlayItem : public ChnItem {
 public:
  ChnPlayItem() = default;

  void Start(std::int32_t now);
  void StartCopy(const ChnItem& source, std::int32_t now);
  void StartSettings(const ChnItem& source, std::int32_t now);
  void StartNew(std::int32_t kind, std::int32_t argument, std::int32_t fade, std::int32_t now);
  void StartKind(std::int32_t kind, std::int32_t fade, std::int32_t now);
  void Clear() { ChnItem::Clear(); }
  // Taken, paused and new slots start playing (new ones finish at once).
  void Run();
  // Updates the times; true when a timed item has just run out.
  bool Advance(std::int32_t now);
  void Pause(bool pause, std::int32_t now);

  std::int32_t rest = 0;     // |duration - elapsed| at the last advance, ms
  std::int32_t elapsed = 0;  // ms since the slot item started
};

// "[-|*]H:MM:SS.ss" of a millisecond value; "*" marks the next day.
aStrd FormatTimeOfDay(std::int32_t ms);
// A text of several lines (a notice's) as one log-book line.
std::string OneLogLine(std::string text);
// One number is seconds, two minutes and seconds, three hours, minutes and
// seconds; overlong numbers saturate.
std::int32_t ParseTimeOfDay(aScanString& scan);
// The one reader of times of day: reads exactly as ParseTimeOfDay and says
// why the text is no time a list can wait for (empty when it is one): today's
// 0:00:00.00 to 23:59:59.99, or with "*" the next day's up to its end,
// *24:00:00.00, which is how FormatTimeOfDay writes every such value.
struct TimeOfDayReading {
  std::int32_t ms = 0;
  std::string problem;
  int parts = 0;  // how many of hours, minutes and seconds it wrote (1 to 3: the leading ones may be left out)
};
TimeOfDayReading ReadTimeOfDay(aScanString& scan);
std::int32_t ParseTimeOfDayString(aStrd text);
// Tenths of a second with one decimal, at least three characters wide.
aStrd FormatFadeTime(std::int32_t ms);
// 0 to 10 000 ms in steps of 100 ms.
std::int32_t ParseFadeTime(aScanString& scan);
std::int32_t ParseFadeTimeString(aStrd text);
// The decimal integer at the start of the text (leading blanks and a sign
// allowed, what follows it ignored, overlong numbers saturated), or `def` when
// the text begins with no number.
std::int32_t ParseIntText(aStrd text, std::int32_t def);
