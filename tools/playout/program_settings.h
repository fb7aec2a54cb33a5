// The playout program's own settings in the machine's registry, as the
// operator's program keeps them (HKCU, its root key, the main window's
// "Settings" key): the headless play-out finds the default pictures there,
// and the demo puts its own there, so that a list replays with the plain command.
#pragma once

#include <string>

// The text value `name` of the main window's settings; empty when missing.
std::string ReadProgramSetting(const std::string& name);
bool WriteProgramSetting(const std::string& name, const std::string& value);
