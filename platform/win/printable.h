// Text from outside (a peer's reason, a program's or a file's name) as it may
// be shown on a terminal or written to the log book: control characters (C0,
// DEL and C1) become "\xHH" (C1 "\u0080".."\u009F"), so no escape sequence,
// carriage return or bell reaches the screen; the characters that reorder or
// hide text without showing themselves (bidirectional marks, embeddings,
// overrides and isolates, zero-width characters and joiners, the line and
// paragraph separators, the byte order mark) become "\uHHHH", so a line
// reads as it is stored; bytes that are not UTF-8 become U+FFFD. Line feeds
// are kept when `keepLineFeeds`, escaped otherwise. Everything else passes
// unchanged, and text already made printable stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace vantor::win {

std::string PrintableText(std::string_view text, bool keepLineFeeds = false);

}  // namespace vantor::win
