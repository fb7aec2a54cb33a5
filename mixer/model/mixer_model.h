// The mixer panel's model: the machine's mixer devices, the one device and
// destination the panel shows with its lines and their controls, the global
// settings, and the saved states of every device kept in the registry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mm/mixer.h"
#include "platform/win/registry/registry.h"

namespace vantor::mixer {

// A line of the shown destination and the panel column it has (-1: none).
struct LineRecord {
  MIXERLINEA line;
  BYTE visible = 0;
  int column = -1;
};

// The controls of one line; the array has room for at least two entries.
struct ControlList {
  MIXERLINECONTROLSA header;
  std::vector<MIXERCONTROLA> controls;
};

inline constexpr int kMaxColumns = 20;

class CMixerModel {
 public:
  // registryRoot is the program's key below HKEY_CURRENT_USER, such as
  // "Software\Korvane\Zumdex"; the settings are read from its "General".
  explicit CMixerModel(std::string registryRoot);
  virtual ~CMixerModel();
  CMixerModel(const CMixerModel&) = delete;
  CMixerModel& operator=(const CMixerModel&) = delete;

  // Called right after a saved state was applied.
  virtual void OnStateChanged() {}

  bool Open(HWND owner);
  int OpenMixer();
  void CloseMixer();
  bool EnumDevices();
  bool HasVolumeOrMute(const LineRecord& line);
  int FindDestination(UINT device, int direction);

  bool SaveState(int state, bool muteSelectOnly);
  bool RestoreState(int state, bool permanent);
  bool LeaveState();
  bool StateFromCommandLine(const std::string& text, bool permanent);
  // The state a command-line name stands for ("R", "P", "1".."6" or a custom
  // state's name); -2 when there is none of that name.
  int StateFromName(const std::string& text);
  // The name shown for a state: "Normal", "Record state", "Playback state" or
  // the custom name (empty when it has none).
  std::string StateName(int state);

  const std::string& RegistryRoot() const { return root_; }

  HMIXER mixer = nullptr;
  std::vector<std::unique_ptr<MIXERCAPSA>> devices;
  std::vector<std::unique_ptr<LineRecord>> lines;
  std::vector<std::unique_ptr<ControlList>> controls;
  int Device = 0;
  int Destination = 0;
  int appliedSlot = -1;
  int currentState = -1;
  int nestingDepth = 0;
  int ready = 0;
  HWND owner = nullptr;
  int AutoSave = 1, dB = 1, MuteSelectOnly = 1, OnTop = 0;
  int dBLimits = -55;

 private:
  bool SaveLine(HKEY deviceKey, UINT device, const MIXERLINEA& line, bool muteSelectOnly);
  bool SaveControl(HKEY deviceKey, UINT device, const MIXERLINEA& line, const MIXERCONTROLA& control);
  bool RestoreLine(HKEY deviceKey, UINT device, const MIXERLINEA& line);
  bool RestoreControl(HKEY deviceKey, UINT device, const MIXERLINEA& line, const MIXERCONTROLA& control);
  int Visibility(const std::string& section, const char* lineName);

  std::string root_;
};

// Registry helpers of the program's root below HKEY_CURRENT_USER.
int ReadProfileInt(const std::string& root, const std::string& section, const std::string& key, int fallback);
void WriteProfileInt(const std::string& root, const std::string& section, const std::string& key, int value);
std::string ReadProfileString(const std::string& root, const std::string& section, const std::string& key);

}  // namespace vantor::mixer
