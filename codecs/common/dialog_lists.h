// The list-box work of the codecs' configure dialogs: FourCC texts, unique
// adds, removal with the selection kept in place, the 16-entry limit.
#pragma once

#include <string>

#include "platform/win/types.h"

std::string ListItemText(HWND dialog, int list, int index);
int ListCount(HWND dialog, int list);
// The four characters of a FourCC, upper-cased, up to its first 0.
std::string FourCCText(DWORD fourCC);
// A text padded with blanks to four characters and upper-cased.
DWORD FourCCFromText(std::string text);
std::string LowerText(std::string text);
// Adds and selects the text unless the list holds it exactly.
void AddUniqueItem(HWND dialog, int list, const std::string& text);
// Deletes the selected item and selects the same position or the new last one.
void RemoveSelectedItem(HWND dialog, int list);
// True, after the warning "Max count of <what> is <limit>", when the list holds limit items.
bool ListFull(HWND dialog, int list, const char* what, int limit = 16);
// The "Choose Application" open-file box; the chosen file's name (without
// folder, at most 63 characters) goes into name (64 bytes).
bool ChooseApplicationName(HWND owner, char* name);
