#include "playout/engine/items/item_line.h"

#include <cstdint>
#include <string>

namespace {

const char* Keyword(std::int32_t kind) {
  switch (kind) {
    case ikPause: return "pause";
    case ikVideo: return "video";
    case ikDefault: return "default";
    case ikPicture: return "picture";
    case ikMovie: return "movie";
    case ikSound: return "sound";
    case ikSoundOff: return "soundOff";
    case ikAuxOn: return "auxOn";
    case ikAuxOff: return "auxOff";
    case ikLogo: return "logo";
    case ikLogoOn: return "logoOn";
    case ikLogoOff: return "logoOff";
    case ikTitle: return "title";
    case ikTitleOff: return "titleOff";
    case ikAnimLogo: return "animlogo";
    case ikPauseAllFinish: return "pauseAllFinish";
    default: return "";
  }
}

// Keywords in the order they are tried: several begin others.
struct LineWord {
  const char* word;
  std::int32_t kind;
  std::int32_t argument;
};
constexpr LineWord kWords[] = {
    {"pauseAllFinish", ikPauseAllFinish, 0}, {"pause", ikPause, 0},       {"video1", ikVideo, 1},
    {"video2", ikVideo, 2},                  {"video", ikVideo, 1},       {"default1", ikDefault, 1},
    {"default2", ikDefault, 2},              {"default3", ikDefault, 2},  {"picture", ikPicture, 0},
    {"movie", ikMovie, 0},                   {"soundOff", ikSoundOff, 0}, {"sound", ikSound, 0},
    {"titleOff", ikTitleOff, 0},             {"title", ikTitle, 0},       {"logoOn", ikLogoOn, 0},
    {"logoOff", ikLogoOff, 0},               {"logo", ikLogo, 0},         {"animlogo", ikAnimLogo, 0},
    {"auxOn", ikAuxOn, 0},                   {"auxOff", ikAuxOff, 0},
};

bool StartsWithNoCase(aStrd text, aStrd prefix) {
  if (prefix.Length() > text.Length()) return false;
  for (std::int32_t i = 0; i < prefix.Length(); ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

bool IsFileKind(std::int32_t kind) {
  return kind == ikPicture || kind == ikMovie || kind == ikSound || kind == ikLogo || kind == ikTitle ||
         kind == ikAnimLogo;
}

// A path that does not depend on the list's folder: one with a drive, or,
// on this host, one from the root.
bool IsAbsolutePath(aStrd path) {
  if (path.Length() > 0 && path[0] == '/') return true;
  for (std::int32_t i = 0; i < path.Length(); ++i)
    if (path[i] == ':') return true;
  return false;
}

// Why the time a "wait time" line names cannot be a time of day, or empty
// when it can: such a wait would hold the list for hours or for ever. Leading
// parts may be left out, so the first part may count past 59 (90:00 is half
// past one); the parts after it may not, and neither may the hours. A time on
// the next day carries "*" and lies within that day.
std::string WaitTimeProblem(aStrd text) {
  std::int32_t at = 0;
  auto peek = [&] { return at < text.Length() ? text[at] : '\0'; };
  auto digit = [&] { return peek() >= '0' && peek() <= '9'; };
  if (peek() == '-') return "it is before midnight";
  if (peek() == '*') ++at;
  std::int64_t parts[3] = {0, 0, 0};
  int count = 0;
  while (count < 3) {
    if (!digit()) return count == 0 ? "it names no time" : "it is not a time";
    std::int64_t v = 0;
    int digits = 0;
    while (digit()) {
      if (++digits <= 12) v = v * 10 + (text[at] - '0');
      ++at;
    }
    if (digits > 12) v = std::int64_t{1} << 50;  // past any day; keeps the sums below from wrapping
    parts[count++] = v;
    if (peek() != ':') break;
    ++at;
  }
  std::int64_t hundredths = 0;
  if (peek() == '.') {
    ++at;
    for (int place = 10; digit(); place /= 10, ++at) hundredths += (text[at] - '0') * place;
  }
  const char end = peek();
  if (end != '[' && static_cast<unsigned char>(end) > 32) return "it is not a time";
  if (count == 3 && parts[0] > 23) return "the hours are above 23";
  if (count == 3 && parts[1] > 59) return "the minutes are above 59";
  if (count >= 2 && parts[count - 1] > 59) return "the seconds are above 59";
  std::int64_t seconds = 0;
  for (int i = 0; i < count; ++i) seconds = seconds * 60 + parts[i];
  if (seconds * 100 + hundredths >= std::int64_t{8640000}) return "it is past the end of the day";
  return {};
}

}  // namespace

aString FormatItemLine(const ChnItem& item, aStrd base) {
  aString line(80, 80);
  switch (item.kind) {
    case ikSummary: line.Append("summary"); return line;
    case ikShout: line.Append("shout ").Append(item.text.Strd()); return line;
    case ikWaitShout: line.Append("waitshout ").Append(item.text.Strd()); return line;
    case ikWaitOperator: line.Append("wait operator"); return line;
    case ikWaitFollow: line.Append("wait follow"); return line;
    case ikWaitTime: line.Append("wait time ").Append(FormatTimeOfDay(item.start)); return line;
    default: break;
  }
  line.Append(Keyword(item.kind));
  if (item.kind == ikVideo || item.kind == ikDefault) line.Append(IntText(item.argument));
  if (!item.durationCounted)
    line.Append(" (").Append(FormatTimeOfDay(item.duration)).AppendChar(')');
  else if (item.duration != 0)
    line.AppendWord(FormatTimeOfDay(item.duration));
  if (item.fade != 0) line.Append(" [").Append(FormatFadeTime(item.fade)).AppendChar(']');
  aStrd path = item.text.Strd();
  if (base.Length() > 0 && StartsWithNoCase(path, base)) path = path.Sub(base.Length(), path.Length() - base.Length());
  line.AppendChar(' ').Append(path);
  return line;
}

bool ParseItemLine(ChnItem& item, aStrd line, aStrd base) {
  std::string refusal;
  return ParseItemLine(item, line, base, refusal);
}

bool ParseItemLine(ChnItem& item, aStrd line, aStrd base, std::string& refusal) {
  refusal.clear();
  item.Clear();
  line = line.Trim();
  if (line.Length() == 0) return false;
  aScanString scan(line);

  std::int32_t kind = ikEmpty, argument = 0;
  if (scan.AcceptWord("waitshout")) {
    kind = ikWaitShout;
  } else if (scan.AcceptWord("shout")) {
    kind = ikShout;
  } else if (scan.AcceptWord("wait")) {
    scan.SkipSpaces();
    if (scan.AcceptWord("time")) {
      kind = ikWaitTime;
      scan.SkipSpaces();
      if (std::string why = WaitTimeProblem(scan.Rest()); !why.empty()) {
        refusal = "the wait time is no time of day (" + why + ")";
        return false;
      }
    } else if (scan.AcceptWord("follow")) {
      kind = ikWaitFollow;
    } else {
      kind = ikWaitOperator;
    }
  } else {
    for (const LineWord& w : kWords) {
      if (scan.AcceptWord(w.word)) {
        kind = w.kind;
        argument = w.argument;
        break;
      }
    }
    if (kind == ikEmpty) return false;
  }

  std::int32_t durationValue = 0, fadeValue = 0;
  bool counted = true;
  if (kind != ikShout && kind != ikWaitShout) {
    scan.SkipSpaces();
    if (scan.Accept('(')) {
      durationValue = ParseTimeOfDay(scan);
      scan.Accept(')');
      counted = false;
    } else {
      durationValue = ParseTimeOfDay(scan);
    }
    scan.SkipSpaces();
    if (scan.Accept('[')) {
      fadeValue = ParseFadeTime(scan);
      scan.Accept(']');
    }
  }
  scan.SkipSpaces();
  aStrd rest = scan.Rest();

  item.durationCounted = counted;
  if (IsFileKind(kind)) {
    // A line naming no file names none, not the list's folder.
    if (base.Length() > 0 && rest.Length() > 0 && !IsAbsolutePath(rest)) {
      std::string full = base.Str() + rest.Str();
      item.Init(kind, 0, aStrd(full));
    } else {
      item.Init(kind, 0, rest);
    }
  } else if (kind == ikShout || kind == ikWaitShout) {
    item.Init(kind, 0, rest);
  } else if (kind == ikWaitTime) {
    item.kind = kind;
    item.start = durationValue;
    durationValue = fadeValue = 0;
  } else if (kind == ikWaitOperator || kind == ikWaitFollow) {
    item.kind = kind;
    durationValue = fadeValue = 0;
  } else {
    item.Init(kind, argument);
  }
  item.duration = durationValue;
  item.SetFade(fadeValue);
  return true;
}
