/*
 * Converts a channel item to one line of list text and back. FormatItemLine writes keyword, time,
 * fade and then path or text, and ParseItemLine reads them in the same order, so a change to one
 * side needs the same change in the other. Files under the list's folder are written relative to
 * it and get it back on reading, provided both calls are given the same base.
 */
#include "playout/engine/items/item_line.h"

#include <cstdint>
#include <string>

namespace {

// Used for writing only; reading goes through kWords, so a new kind needs an entry in both. A kind
// not listed gives an empty keyword.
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
// A longer word must stand before the one it begins with: with "pause" ahead of "pauseAllFinish",
// the latter would be read as a pause. Some words are read but not written back: "video" returns
// as "video1", and "default3" becomes argument 2 and returns as "default2".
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

// For these kinds the rest of the line is a path, which ParseItemLine completes with the list's
// folder.
bool IsFileKind(std::int32_t kind) {
  return kind == ikPicture || kind == ikMovie || kind == ikSound || kind == ikLogo || kind == ikTitle ||
         kind == ikAnimLogo;
}

// A path that does not depend on the list's folder: one with a drive, or,
// on this host, one from the root.
bool IsAbsolutePath(aStrd path) {
  if (path.Length() > 0 && path[0] == '/') return true;
  // A colon at any position counts as a drive, so a relative name containing one is not joined to
  // the folder.
  for (std::int32_t i = 0; i < path.Length(); ++i)
    if (path[i] == ':') return true;
  return false;
}

}  // namespace

aString FormatItemLine(const ChnItem& item, aStrd base) {
  aString line(80, 80);
  // These kinds have neither duration nor fade in their text, so they return before the common
  // part.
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
  // Parentheses mark a duration that is not counted, and are written even for zero, since the mark
  // itself must survive. A counted duration of zero is left out.
  if (!item.durationCounted)
    line.Append(" (").Append(FormatTimeOfDay(item.duration)).AppendChar(')');
  else if (item.duration != 0)
    line.AppendWord(FormatTimeOfDay(item.duration));
  if (item.fade != 0) line.Append(" [").Append(FormatFadeTime(item.fade)).AppendChar(']');
  aStrd path = item.text.Strd();
  // The folder is cut off whatever its letter case. With base "/lists/", the path "/Lists/a.avi"
  // is written as "a.avi".
  if (base.Length() > 0 && StartsWithNoCase(path, base)) path = path.Sub(base.Length(), path.Length() - base.Length());
  line.AppendChar(' ').Append(path);
  return line;
}

bool ParseItemLine(ChnItem& item, aStrd line, aStrd base) {
  std::string refusal;
  return ParseItemLine(item, line, base, refusal);
}

// The item is cleared first, so it does not keep its old content when false is returned. An empty
// line or an unknown keyword leaves refusal empty; only a bad wait time fills it.
bool ParseItemLine(ChnItem& item, aStrd line, aStrd base, std::string& refusal) {
  refusal.clear();
  item.Clear();
  line = line.Trim();
  if (line.Length() == 0) return false;
  aScanString scan(line);

  std::int32_t kind = ikEmpty, argument = 0;
  // Tried before "wait", which would otherwise take the beginning of the word.
  if (scan.AcceptWord("waitshout")) {
    kind = ikWaitShout;
  } else if (scan.AcceptWord("shout")) {
    kind = ikShout;
  } else if (scan.AcceptWord("wait")) {
    scan.SkipSpaces();
    if (scan.AcceptWord("time")) {
      kind = ikWaitTime;
    } else if (scan.AcceptWord("follow")) {
      kind = ikWaitFollow;
    } else {
      // Anything after "wait" other than "time" or "follow", or nothing at all, means waiting for
      // the operator.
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
  // The text of a shout is kept as it stands, so one that starts with a number or a bracket is not
  // taken for a time or a fade.
  if (kind != ikShout && kind != ikWaitShout) {
    scan.SkipSpaces();
    const bool inParentheses = scan.Accept('(');
    const TimeOfDayReading time = ReadTimeOfDay(scan);
    // The closing bracket is optional, here and after the fade; the opening one alone decides.
    if (inParentheses) scan.Accept(')');
    counted = !inParentheses;
    durationValue = time.ms;
    // A wait for what is no time of day would hold the list for hours or for ever.
    if (kind == ikWaitTime && !time.problem.empty()) {
      refusal = "the wait time is no time of day (" + time.problem + ")";
      return false;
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
      // Joined without a separator, so base has to end with one.
      std::string full = base.Str() + rest.Str();
      item.Init(kind, 0, aStrd(full));
    } else {
      item.Init(kind, 0, rest);
    }
  } else if (kind == ikShout || kind == ikWaitShout) {
    item.Init(kind, 0, rest);
  } else if (kind == ikWaitTime) {
    item.kind = kind;
    // The time read as a duration is here the moment to wait for, so it goes to start, and
    // duration and fade are set to zero.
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
