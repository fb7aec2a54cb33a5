/*
 * Decides by kind which times an item may have, guards its changes of state, and turns times into
 * text and back. Init gives an item its defaults, and the two setters then keep the duration from
 * falling below the fade. A player slot is filled by one of the Start methods, put into play by
 * Run and measured by Advance against the moment in start, which Pause turns into a run length
 * meanwhile. The reader of times returns a number and a problem side by side, so callers may be
 * strict or lenient.
 */
#include "playout/engine/items/play_item.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace {

constexpr std::int32_t kDefaultDuration = 1000;
constexpr std::int32_t kDefaultFade = 100;

std::int32_t Saturate(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Reads a run of digits; 0 when there is none. Capped far above any time a
// 32-bit millisecond count can hold, so the arithmetic after it cannot wrap.
std::int64_t ReadCount(aScanString& scan) {
  // Three capped parts make about 3.66e13 seconds, or 3.66e16 ms, well inside 64 bits. Further
  // digits are still consumed, so the scan ends behind the number.
  constexpr std::int64_t kCap = 10000000000LL;
  std::int64_t v = 0;
  while (ScanIsDigit(scan))
    if (v < kCap) v = v * 10 + scan.LastDigit();
  return v < kCap ? v : kCap;
}

// Joins up to three parts in the thread's text ring.
aStrd Joined(aStrd a, aStrd b, aStrd c = {}) {
  aStringMaker t = TempText(a.Length() + b.Length() + c.Length());
  t.Append(a).Append(b).Append(c);
  return t.Strd();
}

}  // namespace

// ---- the item ---------------------------------------------------------------------

ChnItem::ChnItem(std::int32_t kind) {
  if (kind != ikEmpty) Init(kind, 0);
}

bool ChnItem::TakesDuration(std::int32_t kind) {
  // The ranges rest on the order of ChnItemKind. Kinds 5, 6, 13 and 15, whose length comes from
  // the medium, fall outside them, so a kind added inside the enum has to be checked against all
  // three tests.
  return (kind >= ikPause && kind <= ikPicture) || (kind >= ikSoundOff && kind <= ikLogoOff) || kind == ikTitleOff ||
         kind == ikShout;
}

bool ChnItem::TakesFade(std::int32_t kind) {
  return (kind >= ikVideo && kind <= ikMovie) || (kind >= ikLogo && kind <= ikLogoOff) || kind == ikAnimLogo;
}

bool ChnItem::HasMediaDuration(std::int32_t kind) {
  return kind == ikMovie || kind == ikSound || kind == ikTitle || kind == ikAnimLogo;
}

// Times other than 0 survive where the new kind can have them: a picture of 5000 ms made into a
// pause keeps 5000, while its fade drops to 0. A new movie starts with duration 0, gets the fade
// of 100 and is lifted to 100 ms until its length is set. start is not touched, so a wait time
// needs it set afterwards.
void ChnItem::Init(std::int32_t newKind, std::int32_t newArgument, aStrd newText) {
  kind = newKind;
  argument = newArgument;
  // The text may be a view of this item's own text.
  std::string copy = newText.Str();
  text.Assign(aStrd(copy));
  if (!TakesDuration()) {
    fade = 0;
    duration = 0;
  } else if (duration == 0) {
    duration = kDefaultDuration;
  }
  if (!TakesFade())
    fade = 0;
  else if (fade == 0)
    fade = kDefaultFade;
  if (duration < fade) duration = fade;
  state = isNew;
  startRelative = false;
  if (!HasMediaDuration()) durationCounted = true;
}

void ChnItem::Clear() {
  aString empty(0, 80);
  text = std::move(empty);
  kind = ikEmpty;
  state = isEmpty;
  argument = fade = start = duration = 0;
}

// A change that is not allowed is dropped silently. A paused item, for one, cannot be finished
// directly: it has to play again or go back to new first.
void ChnItem::SetState(std::int32_t target) {
  bool allowed = false;
  switch (target) {
    case isLoading: allowed = state == isNew; break;
    case isReady: allowed = state == isNew || state == isLoading; break;
    case isTaken: allowed = state == isReady; break;
    case isPlaying: allowed = state == isTaken || state == isPaused; break;
    case isPaused: allowed = state == isPlaying; break;
    case isFinished: allowed = state == isNew || state == isTaken || state == isPlaying; break;
    case isEmpty:
    case isNew:
    case isError: allowed = true; break;
    default: break;
  }
  if (allowed) state = target;
}

void ChnItem::ResetState() {
  if (state != isEmpty && state != isError) state = isNew;
}

// The setter called last wins: fade 500 and then duration 300 leave both at 300, while duration
// 300 and then fade 500 leave both at 500.
void ChnItem::SetDuration(std::int32_t ms) {
  duration = ms;
  if (fade > ms) fade = ms;
}

void ChnItem::SetFade(std::int32_t ms) {
  fade = ms;
  if (duration < ms) duration = ms;
}

aStrd ChnItem::DisplayName() const {
  if (IsShout()) return text.Strd();
  aStrd t = text.Strd();
  std::int32_t from = 0;
  for (std::int32_t i = 0; i < t.Length(); ++i)
    if (t[i] == '\\' || t[i] == '/') from = i + 1;
  return t.Sub(from, t.Length() - from);
}

aStrd ChnItem::StartText() const {
  aStrd time = FormatTimeOfDay(start);
  return startRelative && kind != ikWaitTime ? Joined("+", time) : time;
}

aStrd ChnItem::DurationText() const {
  aStrd time = FormatTimeOfDay(duration);
  if (kind == ikSummary) return Joined("=", time);
  // A passed wait shows its late time with "-".
  if (kind == ikWaitTime) return duration < 1 ? time : Joined("+", time);
  if (durationCounted) return duration == 0 ? TempStrd(aStrd()) : time;
  return Joined("(", time, ")");
}

aStrd ChnItem::FadeText() const { return fade == 0 ? TempStrd(aStrd()) : FormatFadeTime(fade); }

std::int32_t ChnItem::ImageIndex() const {
  switch (kind) {
    case ikPause: return 40;
    case ikVideo: return argument == 2 ? 41 : 42;
    case ikDefault: return argument == 2 ? 27 : 28;
    case ikPicture: return 52;
    case ikMovie: return 3;
    case ikSound: return 20;
    case ikSoundOff: return 23;
    case ikAuxOn: return 48;
    case ikAuxOff: return 53;
    case ikLogo:
    case ikLogoOn: return 21;
    case ikLogoOff: return 24;
    case ikTitle: return 2;
    case ikTitleOff: return 25;
    case ikAnimLogo: return 35;
    case ikShout: return 49;
    case ikWaitShout: return 50;
    case ikPauseAllFinish: return 54;
    default: return -1;
  }
}

// ---- the player slot -----------------------------------------------------------------

void ChnPlayItem::Start(std::int32_t now) {
  start = now;
  rest = duration;
  elapsed = 0;
  // Set directly, because SetState admits taken only from ready, and a slot is reused from
  // whatever state it was left in.
  state = isTaken;
}

void ChnPlayItem::StartCopy(const ChnItem& source, std::int32_t now) {
  // Init fills in defaults, so the source's times are written after it; Start comes last because
  // it takes rest from the duration.
  Init(source.kind, source.argument, source.text.Strd());
  duration = source.duration;
  fade = source.fade;
  durationCounted = source.durationCounted;
  Start(now);
}

void ChnPlayItem::StartSettings(const ChnItem& source, std::int32_t now) {
  kind = source.kind;
  argument = source.argument;
  duration = source.duration;
  fade = source.fade;
  durationCounted = source.durationCounted;
  Start(now);
}

void ChnPlayItem::StartNew(std::int32_t newKind, std::int32_t newArgument, std::int32_t newFade, std::int32_t now) {
  Init(newKind, newArgument);
  duration = 0;
  fade = newFade;
  Start(now);
}

void ChnPlayItem::StartKind(std::int32_t newKind, std::int32_t newFade, std::int32_t now) {
  kind = newKind;
  argument = 0;
  duration = 0;
  fade = newFade;
  durationCounted = true;
  Start(now);
}

void ChnPlayItem::Run() {
  // A slot that holds nothing (the empty title a logo command leaves) has
  // nothing to play: playing it would be a wait no end check ever ends.
  if (state == isNew || (kind == ikEmpty && state == isTaken))
    state = isFinished;
  else if (state == isTaken || state == isPaused)
    state = isPlaying;
}

// Returns true once per run, since the slot is finished then. With start 10 000 and duration 5000,
// at 15 000 elapsed is 5000, rest is 0 and the slot ends; at 15 040 rest is 40, now the time past
// the end. Kinds whose length comes from the medium are measured but not ended here.
bool ChnPlayItem::Advance(std::int32_t now) {
  if (state == isEmpty) return false;
  elapsed = Saturate(static_cast<std::int64_t>(now) - start);
  rest = Saturate(std::llabs(static_cast<std::int64_t>(duration) - elapsed));
  if ((TakesDuration() || kind == ikPauseAllFinish) && state == isPlaying && elapsed >= duration) {
    SetState(isFinished);
    return true;
  }
  return false;
}

// Pausing and resuming must alternate. Started at 1000 and paused at 4000, start becomes -3000;
// resumed at 10 000 it is 7000, so the 3000 ms already run still count. A slot that was not
// playing goes to new, and Run then finishes it instead of playing it. Resuming leaves the state
// to Run.
void ChnPlayItem::Pause(bool pause, std::int32_t now) {
  if (state == isEmpty) return;
  if (pause) {
    if (state == isPlaying) {
      state = isPaused;
    } else {
      state = isNew;
      fade = 0;
      duration = 0;
    }
    // While paused the start holds the time already run, negated.
    start = Saturate(static_cast<std::int64_t>(start) - now);
  } else if (state == isTaken) {
    start = now;
  } else {
    start = Saturate(static_cast<std::int64_t>(start) + now);
  }
}

// ---- texts ------------------------------------------------------------------------------

aStrd FormatTimeOfDay(std::int32_t ms) {
  std::int64_t v = ms;
  const char* prefix = "";
  if (v > kMsPerDay - 1) {
    prefix = "*";
    v -= kMsPerDay;
  } else if (v < 0) {
    prefix = "-";
    v = -v;
  }
  std::string out = prefix;
  out += Int64Text(v / 3600000).Str();
  out += ':';
  out += IntText(static_cast<std::int32_t>((v / 60000) % 60), -2).Str();
  out += ':';
  // Cut, not rounded: 59 999 ms gives 59.99, so the seconds cannot show 60.00.
  out += FixedText(static_cast<std::int32_t>((v / 10) % 6000), 2, -5).Str();
  return TempStrd(aStrd(out));
}

std::int32_t ParseTimeOfDay(aScanString& scan) { return ReadTimeOfDay(scan).ms; }

TimeOfDayReading ReadTimeOfDay(aScanString& scan) {
  TimeOfDayReading r;
  scan.SkipSpaces();
  if (scan.Remaining() <= 0) {
    r.problem = "it names no time";
    return r;
  }
  const bool negative = scan.Accept('-');
  const bool nextDay = !negative && scan.Accept('*');
  // The parts as written: a part without digits, or a fourth one, is no time at all.
  std::int64_t parts[3] = {0, 0, 0};
  int count = 0;
  bool missing = false;
  do {
    const std::int32_t at = scan.Position();
    parts[count++] = ReadCount(scan);
    // ReadCount gives 0 for no digits as well as for a written 0; the unmoved position tells them
    // apart.
    missing |= scan.Position() == at;
  } while (count < 3 && scan.Accept(':'));
  std::int64_t n = 0;
  for (int i = 0; i < count; ++i) n = n * 60 + parts[i];
  std::int64_t ms = n * 1000;
  if (scan.Accept('.')) {
    if (ScanIsDigit(scan)) {
      ms += scan.LastDigit() * 100;
      if (ScanIsDigit(scan)) ms += scan.LastDigit() * 10;
      // Digits beyond the hundredths are read and dropped; left in place they would fail the check
      // of what follows the time.
      while (ScanIsDigit(scan)) {
      }
    }
  }
  r.ms = Saturate(negative ? -ms : nextDay ? ms + kMsPerDay : ms);
  r.parts = count;

  // What follows a time on a list's line: its end, a blank, a fade or the closing parenthesis.
  const char next = scan.Peek();
  // The cast keeps bytes above 127 from counting as blanks where char is signed.
  const bool ends = next == '[' || next == ')' || static_cast<unsigned char>(next) <= 32;
  // The first problem found is the one told. Leading minutes or seconds may exceed 59, so 90:00 is
  // an hour and a half, but the parts after the first may not.
  if (missing && count == 1) r.problem = "it names no time";
  else if (missing || !ends) r.problem = "it is not a time";
  else if (negative) r.problem = "it is before midnight";
  else if (count == 3 && parts[0] > 23 && !nextDay) r.problem = "the hours are above 23";
  else if (count == 3 && parts[1] > 59) r.problem = "the minutes are above 59";
  else if (count >= 2 && parts[count - 1] > 59) r.problem = "the seconds are above 59";
  else if (!nextDay && ms >= kMsPerDay) r.problem = "it is past the end of the day";
  else if (nextDay && ms > kMsPerDay) r.problem = "it is past the end of the next day";
  return r;
}

std::int32_t ParseTimeOfDayString(aStrd text) {
  aScanString scan(text);
  return ParseTimeOfDay(scan);
}

aStrd FormatFadeTime(std::int32_t ms) { return FixedText(ms / 100, 1, 3); }

std::int32_t ParseFadeTime(aScanString& scan) {
  scan.SkipSpaces();
  if (scan.Remaining() <= 0) return 0;
  // 2.5 reads as 25 tenths and gives 2500; 12 reads as 120, is limited to 100 and gives 10 000.
  return Limit(scan.ReadFixed(1), 0, 100) * 100;
}

std::int32_t ParseFadeTimeString(aStrd text) {
  aScanString scan(text);
  return ParseFadeTime(scan);
}

std::int32_t ParseIntText(aStrd text, std::int32_t def) {
  aScanString scan(text);
  scan.SkipSpaces();
  // ReadInt takes a sign of its own, so +-5 would otherwise pass as -5.
  if (scan.Accept('+') && scan.Peek() == '-') return def;
  return scan.ReadInt(def);
}

std::string OneLogLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}
