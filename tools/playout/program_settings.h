// The playout program's own settings in the machine's registry, where the
// operator's program vntryno keeps them (HKCU, its root key, "Settings"): the
// headless play-out finds the default pictures there, and the demo puts its
// own there, so that a list replays with the plain command (and vntryno shows
// the same defaults).
#pragma once

#include <string>

// The text value `name` of the main window's settings; empty when missing.
std::string ReadProgramSetting(const std::string& name);
bool WriteProgramSetting(const std::string& name, const std::string& value);
