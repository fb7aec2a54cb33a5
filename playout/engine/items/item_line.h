// The play-list line of ".ryn" files: one item per line, a keyword, the
// duration (in parentheses when it is the medium's length and not counted),
// the fade in brackets and the path, relative to the list's folder when the
// file lies below it.
#pragma once

#include <string>

#include "framework/strings.h"
#include "playout/engine/items/play_item.h"

// base: the list's folder with its trailing separator, or empty.
aString FormatItemLine(const ChnItem& item, aStrd base);
// False when the line holds no item (blank, summary, unknown keyword), or
// holds one that cannot be (a wait for a time that is no time of day).
bool ParseItemLine(ChnItem& item, aStrd line, aStrd base);
// As above; when the line names a kind but cannot be an item, `refusal` says
// why (otherwise it is left empty).
bool ParseItemLine(ChnItem& item, aStrd line, aStrd base, std::string& refusal);
