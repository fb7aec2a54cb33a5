// The panel's modal dialogs: Devices (device, destination and the lines
// that get a column), Save State, Settings and About. Each returns true
// after OK with its results in its arguments.
#pragma once

#include <string>

#include "platform/gui/window.h"

namespace vantor::mixer {

// Device and destination in and out; the lines' visibility is written under
// the program's registry root.
bool RunDevicesDialog(HWND parent, const std::string& root, int& device, int& destination);
// The chosen state (0 record, 1 playback, 2..7 custom) and the mute/select
// only choice; a custom state's name is written under "Custom State".
bool RunSaveStateDialog(HWND parent, const std::string& root, int& state, int& muteSelectOnly);

struct SettingsValues {
  int autoSave, dB, muteSelectOnly, onTop, dBLimits;
};
bool RunSettingsDialog(HWND parent, SettingsValues& values);
void RunAboutDialog(HWND parent);

}  // namespace vantor::mixer
