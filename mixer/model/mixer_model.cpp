/*
 * Holds the mixer device and destination the panel shows, and keeps saved states of the devices in
 * the registry. Construction loads the settings and lists the devices; Open then needs a window
 * and fills the parallel lists of lines and controls through the open handle. Saving and restoring
 * take another path: they walk the listed devices by number, so they need no open mixer.
 * RestoreState and LeaveState form a pair around a nesting count, with slot -1 holding the
 * settings to return to. The destructor writes the general settings back.
 */
#include "mixer/model/mixer_model.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/gui/window.h"

namespace vantor::mixer {
namespace {

// The mixer functions take a device number in place of a handle when MIXER_OBJECTF_MIXER is
// passed; the two must be used together.
HMIXEROBJ ById(UINT device) { return reinterpret_cast<HMIXEROBJ>(static_cast<std::uintptr_t>(device)); }

std::string Join(const std::string& a, const std::string& b) { return b.empty() ? a : a + "\\" + b; }

bool FetchControls(HMIXEROBJ obj, DWORD flags, const MIXERLINEA& line, ControlList& list) {
  // The header points into this vector, so the vector must not be resized while the header is in
  // use.
  list.controls.assign(std::max<DWORD>(2, line.cControls), MIXERCONTROLA{});
  list.header = {};
  list.header.cbStruct = sizeof list.header;
  list.header.dwLineID = line.dwLineID;
  list.header.cControls = line.cControls;
  list.header.cbmxctrl = sizeof(MIXERCONTROLA);
  list.header.pamxctrl = list.controls.data();
  for (auto& c : list.controls) c.cbStruct = sizeof c;
  return mixerGetLineControlsA(obj, &list.header, flags | MIXER_GETLINECONTROLSF_ALL) == MMSYSERR_NOERROR;
}

bool IsVolumeOrSwitch(DWORD type) {
  return type == MIXERCONTROL_CONTROLTYPE_ONOFF || type == MIXERCONTROL_CONTROLTYPE_MUTE ||
         type == MIXERCONTROL_CONTROLTYPE_VOLUME;
}

// The narrower choice for states saved with muteSelectOnly: switches and source selectors, but no
// volumes.
bool IsMuteOrSelect(DWORD type) {
  return type == MIXERCONTROL_CONTROLTYPE_ONOFF || type == MIXERCONTROL_CONTROLTYPE_MUTE ||
         type == MIXERCONTROL_CONTROLTYPE_MUX || type == MIXERCONTROL_CONTROLTYPE_MIXER;
}

// Meters, times and custom controls are not settings.
bool NotSaved(DWORD type) {
  const DWORD cls = type & MIXERCONTROL_CT_CLASS_MASK;
  return cls == 0x00000000u /* custom */ || cls == MIXERCONTROL_CT_CLASS_METER || cls == 0x60000000u /* time */;
}

// Items x channels detail words of a control.
DWORD DetailCount(const MIXERLINEA& line, const MIXERCONTROLA& c, DWORD& channels, DWORD& items) {
  // A stereo selector with 4 items and no uniform flag needs 4 x 2 = 8 words; a uniform mute on
  // the same line needs 1.
  items = (c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.cMultipleItems : 1;
  channels = (c.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : line.cChannels;
  return items * channels;
}

// The result points into values, which must stay alive and unresized until the mixer call is done.
// Saving and restoring both build their request here, so the word layout is the same in both
// directions.
MIXERCONTROLDETAILS Details(const MIXERCONTROLA& c, DWORD channels, DWORD items, std::vector<LONG>& values) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = c.dwControlID;
  d.cChannels = channels;
  d.cMultipleItems = (c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? items : 0;
  d.cbDetails = sizeof(LONG);
  d.paDetails = values.data();
  return d;
}

// Gives the registry value name of a control: its id in hexadecimal without a prefix, so 26
// becomes "1A". Changing the format would cut off states already saved.
std::string ControlName(DWORD id) {
  char name[16];
  std::snprintf(name, sizeof name, "%X", static_cast<unsigned>(id));
  return name;
}

// Every line of a device: each destination, and the sources of those for
// which onLine returned true. Lines that do not answer are left out.
template <class OnLine>
void ForEachLine(UINT device, const MIXERCAPSA& caps, OnLine onLine) {
  for (DWORD d = 0; d < caps.cDestinations; ++d) {
    MIXERLINEA dest{};
    dest.cbStruct = sizeof dest;
    dest.dwDestination = d;
    if (mixerGetLineInfoA(ById(device), &dest, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
      continue;
    if (!onLine(dest)) continue;
    for (DWORD s = 0; s < dest.cConnections; ++s) {
      MIXERLINEA src{};
      src.cbStruct = sizeof src;
      src.dwDestination = d;
      src.dwSource = s;
      // The answer for a source is not used: one that fails does not keep the next sources from
      // their turn.
      if (mixerGetLineInfoA(ById(device), &src, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR)
        onLine(src);
    }
  }
}

// The length is bounded by the array, so a name that fills it without a closing zero is not read
// past its end.
std::string ProductName(const MIXERCAPSA& caps) { return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname)); }

// Owns one registry handle and closes it at the end of the scope, which covers the early returns
// below. Copying is barred because two owners would close the same handle. Use an object for one
// Create or Open: a second would replace the handle without closing the first.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool Create(HKEY parent, const std::string& name) {
    return RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h_, nullptr) ==
           ERROR_SUCCESS;
  }
  bool Open(HKEY parent, const std::string& name, REGSAM access = KEY_ALL_ACCESS) {
    return RegOpenKeyExA(parent, name.c_str(), 0, access, &h_) == ERROR_SUCCESS;
  }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

}  // namespace

int ReadProfileInt(const std::string& root, const std::string& section, const std::string& key, int fallback) {
  Key k;
  if (!k.Open(HKEY_CURRENT_USER, Join(root, section), KEY_READ)) return fallback;
  DWORD value = 0, type = 0, size = sizeof value;
  // Anything but a four-byte REG_DWORD counts as missing and gives the fallback. Negative settings
  // survive the trip: -55 is stored as its unsigned pattern and cast back.
  if (RegQueryValueExA(k.get(), key.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return fallback;
  return static_cast<int>(value);
}

// Creates the section when it is missing. A failure is not reported, so the setting then reads as
// its old value or the fallback next time.
void WriteProfileInt(const std::string& root, const std::string& section, const std::string& key, int value) {
  Key k;
  if (!k.Create(HKEY_CURRENT_USER, Join(root, section))) return;
  const DWORD v = static_cast<DWORD>(value);
  RegSetValueExA(k.get(), key.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

std::string ReadProfileString(const std::string& root, const std::string& section, const std::string& key) {
  Key k;
  if (!k.Open(HKEY_CURRENT_USER, Join(root, section), KEY_READ)) return {};
  DWORD type = 0, size = 0;
  // The first query asks for the type and size alone; the second fills a buffer of that size. A
  // value that grows in between makes the second fail, which gives an empty string.
  if (RegQueryValueExA(k.get(), key.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return {};
  std::string text(size, '\0');
  if (RegQueryValueExA(k.get(), key.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS)
    return {};
  text.resize(std::min<std::size_t>(size, text.size()));
  // Registry text may or may not carry its closing zero, and the size counts it when present;
  // cutting at the first zero makes comparisons with the name work.
  text.resize(std::strlen(text.c_str()));
  return text;
}

CMixerModel::CMixerModel(std::string registryRoot) : root_(std::move(registryRoot)) {
  Device = ReadProfileInt(root_, "General", "Device", 0);
  Destination = ReadProfileInt(root_, "General", "Destination", 0);
  AutoSave = ReadProfileInt(root_, "General", "AutoSave", 1);
  dB = ReadProfileInt(root_, "General", "dB", 1);
  MuteSelectOnly = ReadProfileInt(root_, "General", "MuteSelectOnly", 1);
  OnTop = ReadProfileInt(root_, "General", "OnTop", 0);
  dBLimits = ReadProfileInt(root_, "General", "dBLimits", -55);
  // Keeps the lower end of the decibel scale within -96..-24: a stored 0 becomes -24, a stored
  // -120 becomes -96.
  if (dBLimits > -24) dBLimits = -24;
  if (dBLimits < -96) dBLimits = -96;
  // At this point ready says that at least one device answered; Open later replaces it with the
  // result of opening.
  ready = EnumDevices() ? 1 : 0;
}

// Writes back the settings as they stand at the end, including a Device or Destination that
// OpenMixer had to correct.
CMixerModel::~CMixerModel() {
  devices.clear();
  CloseMixer();
  WriteProfileInt(root_, "General", "Device", Device);
  WriteProfileInt(root_, "General", "Destination", Destination);
  WriteProfileInt(root_, "General", "AutoSave", AutoSave);
  WriteProfileInt(root_, "General", "dB", dB);
  WriteProfileInt(root_, "General", "MuteSelectOnly", MuteSelectOnly);
  WriteProfileInt(root_, "General", "OnTop", OnTop);
  WriteProfileInt(root_, "General", "dBLimits", dBLimits);
}

bool CMixerModel::EnumDevices() {
  bool any = false;
  for (UINT n = 0; n < mixerGetNumDevs(); ++n) {
    auto caps = std::make_unique<MIXERCAPSA>();
    if (mixerGetDevCapsA(n, caps.get(), sizeof *caps) == MMSYSERR_NOERROR) {
      devices.push_back(std::move(caps));
      any = true;
    } else {
      // The empty entry keeps the list index equal to the device number, which the rest of the
      // class relies on. Users of the list must therefore test an entry before they read it.
      devices.push_back(nullptr);
    }
  }
  return any;
}

bool CMixerModel::Open(HWND window) {
  // The mixer's notifications reach the panel as posted window messages.
  vantor::mm::SetWindowPoster(&PostMessageA);
  // Must be set before OpenMixer, which gives up without a window and passes it to mixerOpen as
  // the target of notifications.
  owner = window;
  ready = OpenMixer();
  return ready == 1;
}

// Also serves when nothing is open, so OpenMixer calls it both before a fresh start and after a
// failure. Both lists go together because they share their index.
void CMixerModel::CloseMixer() {
  if (mixer) mixerClose(mixer);
  mixer = nullptr;
  lines.clear();
  controls.clear();
}

bool CMixerModel::HasVolumeOrMute(const LineRecord& record) {
  // A line without controls counts as showable, so it can still get a column. For other lines the
  // mixer must be open, since the controls are asked for through its handle.
  if (record.line.cControls == 0) return true;
  ControlList list;
  if (!FetchControls(reinterpret_cast<HMIXEROBJ>(mixer), MIXER_OBJECTF_HMIXER, record.line, list)) return false;
  for (DWORD i = 0; i < record.line.cControls; ++i)
    if (IsVolumeOrSwitch(list.controls[i].dwControlType)) return true;
  return false;
}

int CMixerModel::Visibility(const std::string& section, const char* lineName) {
  // A line without a stored choice is shown; the section is the product name and the destination
  // name joined by a backslash.
  return ReadProfileInt(root_, section, lineName, 1);
}

// Rebuilds the whole view for Device and Destination and returns 1, or 0 with the mixer closed.
// Pointers into the old lines and controls are invalid after a call that gets past the first
// check.
int CMixerModel::OpenMixer() {
  if (!owner || devices.empty()) return 0;
  CloseMixer();
  // Device is compared signed with the count, but a negative number would
  // index before the list: it is reset as well.
  if (Device < 0 || Device >= static_cast<int>(devices.size())) Device = 0;
  if (!devices[Device]) {
    // The chosen device did not answer when listed: take the first that did. With an empty entry 0
    // and a good entry 1, Device moves from 0 to 1. If none is left, it goes back to 0 so that it
    // stays a valid index.
    Device = -1;
    for (std::size_t n = 0; n < devices.size() && Device < 0; ++n)
      if (devices[n]) Device = static_cast<int>(n);
    if (Device < 0) {
      Device = 0;
      return 0;
    }
  }
  const MIXERCAPSA& caps = *devices[Device];
  std::string section = ProductName(caps) + "\\";
  if (mixerOpen(&mixer, static_cast<UINT>(Device), reinterpret_cast<DWORD_PTR>(owner),
                reinterpret_cast<DWORD_PTR>(this), CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    mixer = nullptr;
    return 0;
  }
  // The unsigned comparison catches negatives too: with 3 destinations, both 5 and -1 become 2,
  // the last one.
  if (static_cast<DWORD>(Destination) >= caps.cDestinations) Destination = static_cast<int>(caps.cDestinations) - 1;
  const auto obj = reinterpret_cast<HMIXEROBJ>(mixer);

  auto dest = std::make_unique<LineRecord>();
  dest->line = {};
  dest->line.cbStruct = sizeof(MIXERLINEA);
  dest->line.dwDestination = static_cast<DWORD>(Destination);
  if (mixerGetLineInfoA(obj, &dest->line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) {
    CloseMixer();
    return 0;
  }
  section += std::string(dest->line.szName, strnlen(dest->line.szName, sizeof dest->line.szName));
  auto destControls = std::make_unique<ControlList>();
  int visible = 0;
  if (dest->line.cControls != 0) {
    if (!FetchControls(obj, MIXER_OBJECTF_HMIXER, dest->line, *destControls)) {
      CloseMixer();
      return 0;
    }
    // A shown destination takes column 0; when it is hidden, the first shown source gets that
    // column instead.
    if (HasVolumeOrMute(*dest) && Visibility(section, dest->line.szName) == 1) {
      dest->visible = 1;
      dest->column = 0;
      ++visible;
    }
  } else {
    FetchControls(obj, MIXER_OBJECTF_HMIXER, dest->line, *destControls);  // sizes the empty list only
  }
  // Cuts the short name to eight characters.
  dest->line.szShortName[8] = 0;
  const DWORD connections = dest->line.cConnections;
  lines.push_back(std::move(dest));
  controls.push_back(std::move(destControls));

  for (WORD s = 0; s < static_cast<WORD>(connections); ++s) {
    auto src = std::make_unique<LineRecord>();
    src->line = {};
    src->line.cbStruct = sizeof(MIXERLINEA);
    src->line.dwDestination = static_cast<DWORD>(Destination);
    src->line.dwSource = s;
    if (mixerGetLineInfoA(obj, &src->line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR)
      continue;
    auto list = std::make_unique<ControlList>();
    bool counted = false;
    // With all kMaxColumns columns taken, a further source still enters the lists but keeps column
    // -1.
    if (visible < kMaxColumns && HasVolumeOrMute(*src) && Visibility(section, src->line.szName) == 1) {
      src->visible = 1;
      src->column = visible++;
      counted = true;
    }
    const bool fetched = FetchControls(obj, MIXER_OBJECTF_HMIXER, src->line, *list);
    if (src->line.cControls != 0 && !fetched) {
      // Gives the column back, as the source is dropped: if it had taken column 3, the next shown
      // source gets 3 and the row has no gap.
      if (counted) --visible;
      continue;
    }
    src->line.szShortName[8] = 0;
    lines.push_back(std::move(src));
    controls.push_back(std::move(list));
  }
  return 1;
}

// Direction 0 looks for a playback destination, 1 for a recording one. The types are tried in
// table order, so speakers win over headphones. Returns the destination number, or -1 for another
// direction or when the device has none of the three types.
int CMixerModel::FindDestination(UINT device, int direction) {
  static const DWORD kTypes[2][3] = {
      {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, MIXERLINE_COMPONENTTYPE_DST_DIGITAL},
      {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERLINE_COMPONENTTYPE_DST_LINE, MIXERLINE_COMPONENTTYPE_DST_VOICEIN}};
  if (direction < 0 || direction > 1) return -1;
  for (DWORD type : kTypes[direction]) {
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = type;
    if (mixerGetLineInfoA(ById(device), &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
        MMSYSERR_NOERROR)
      return static_cast<int>(line.dwDestination);
  }
  return -1;
}

// ---- saved states ----------------------------------------------------------

bool CMixerModel::SaveControl(HKEY deviceKey, UINT device, const MIXERLINEA& line, const MIXERCONTROLA& c) {
  // A skipped control reports success, because a false would make SaveLine stop before the
  // remaining controls.
  if (NotSaved(c.dwControlType)) return true;
  DWORD channels = 0, items = 0;
  std::vector<LONG> values(DetailCount(line, c, channels, items));
  if (values.empty()) return true;
  MIXERCONTROLDETAILS d = Details(c, channels, items, values);
  if (mixerGetControlDetailsA(ById(device), &d, MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
      MMSYSERR_NOERROR)
    return false;
  // The detail words are stored as they are: a stereo volume takes 2 x 4 = 8 bytes. RestoreControl
  // checks that length.
  return RegSetValueExA(deviceKey, ControlName(c.dwControlID).c_str(), 0, REG_BINARY,
                        reinterpret_cast<const BYTE*>(values.data()),
                        static_cast<DWORD>(values.size() * sizeof(LONG))) == ERROR_SUCCESS;
}

bool CMixerModel::SaveLine(HKEY deviceKey, UINT device, const MIXERLINEA& line, bool muteSelectOnly) {
  ControlList list;
  if (!FetchControls(ById(device), MIXER_OBJECTF_MIXER, line, list)) return false;
  for (DWORD i = 0; i < line.cControls; ++i) {
    const MIXERCONTROLA& c = list.controls[i];
    if (muteSelectOnly && !IsMuteOrSelect(c.dwControlType)) continue;
    // The first control that fails ends the line. For a destination, the false also makes
    // ForEachLine skip its sources.
    if (!SaveControl(deviceKey, device, line, c)) return false;
  }
  return true;
}

bool CMixerModel::SaveState(int state, bool muteSelectOnly) {
  // Slot -1 holds the settings in force before a state was applied; 0 to 7 are the named states.
  if (state < -1 || state > 7) return false;
  Key states;
  if (!states.Create(HKEY_CURRENT_USER, Join(root_, "States"))) return false;
  const std::string name = std::to_string(state);
  // Clearing first matters when muteSelectOnly is now on: volumes from an earlier full save would
  // otherwise stay and be restored.
  RegDeleteTreeA(states.get(), name.c_str());  // a key that cannot go is written into again
  Key stateKey;
  // Without the state's own key no device can be saved: say so.
  if (!stateKey.Create(states.get(), name)) return false;
  for (UINT n = 0; n < devices.size(); ++n) {
    if (!devices[n]) continue;
    const MIXERCAPSA& caps = *devices[n];
    Key deviceKey;
    // A device whose key fails is passed over, so the true at the end does not promise that every
    // device was stored.
    if (!deviceKey.Create(stateKey.get(), ProductName(caps)))
      continue;
    ForEachLine(n, caps, [&](const MIXERLINEA& line) { return SaveLine(deviceKey.get(), n, line, muteSelectOnly); });
  }
  return true;
}

bool CMixerModel::RestoreControl(HKEY deviceKey, UINT device, const MIXERLINEA& line, const MIXERCONTROLA& c) {
  if (NotSaved(c.dwControlType)) return true;
  DWORD channels = 0, items = 0;
  std::vector<LONG> values(DetailCount(line, c, channels, items));
  if (values.empty()) return true;
  DWORD type = 0, size = static_cast<DWORD>(values.size() * sizeof(LONG));
  // The query overwrites size with the stored length, so the expected one is kept for comparison.
  // Values saved for one channel (4 bytes) are thus not applied to a control that now has two (8
  // bytes).
  const DWORD wanted = size;
  if (RegQueryValueExA(deviceKey, ControlName(c.dwControlID).c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(values.data()), &size) != ERROR_SUCCESS ||
      size != wanted)
    return false;
  MIXERCONTROLDETAILS d = Details(c, channels, items, values);
  return mixerSetControlDetails(ById(device), &d, MIXER_OBJECTF_MIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
         MMSYSERR_NOERROR;
}

bool CMixerModel::RestoreLine(HKEY deviceKey, UINT device, const MIXERLINEA& line) {
  ControlList list;
  if (!FetchControls(ById(device), MIXER_OBJECTF_MIXER, line, list)) return false;
  // Single results are ignored: a state saved with mutes and selectors alone has no values for
  // volumes, and those controls simply keep their setting. Unlike in SaveLine, such a gap must not
  // stop the line.
  for (DWORD i = 0; i < line.cControls; ++i) RestoreControl(deviceKey, device, line, list.controls[i]);
  return true;
}

bool CMixerModel::RestoreState(int state, bool permanent) {
  if (state < -1 || state > 7) return false;
  Key stateKey;
  // A state that was never saved is no error: nothing is applied and the nesting count stays as it
  // was.
  if (!stateKey.Open(HKEY_CURRENT_USER, Join(root_, "States\\" + std::to_string(state)))) return true;
  if (!permanent) {
    // Only the outermost temporary call saves and applies. A nested one just raises the count, so
    // the first state stays in force and slot -1 keeps the original settings.
    if (nestingDepth++ > 0) return true;
    if (!SaveState(-1, MuteSelectOnly != 0)) {
      // Undoes the count, since no state was entered and no LeaveState is due.
      --nestingDepth;
      return false;
    }
    appliedSlot = state;
  }
  currentState = state;
  // The hook runs before the devices are written; it already sees the new currentState.
  OnStateChanged();
  for (UINT n = 0; n < devices.size(); ++n) {
    if (!devices[n]) continue;
    const MIXERCAPSA& caps = *devices[n];
    Key deviceKey;
    if (!deviceKey.Open(stateKey.get(), ProductName(caps)))
      continue;
    ForEachLine(n, caps, [&](const MIXERLINEA& line) { return RestoreLine(deviceKey.get(), n, line); });
  }
  return true;
}

// Ends one temporary RestoreState. After states 2 and then 3 were asked for, the first call lowers
// the count from 2 to 1 and changes nothing; the second reaches 0 and brings slot -1 back.
bool CMixerModel::LeaveState() {
  --nestingDepth;
  if (nestingDepth == 0) {
    if (AutoSave && appliedSlot != -1) {
      // Has to come before the restore below, which overwrites the changes made while the state
      // was in force.
      SaveState(appliedSlot, MuteSelectOnly != 0);
      currentState = -1;
      appliedSlot = -1;
    }
    // Passing permanent keeps this call from raising the count and from saving over slot -1.
    if (!RestoreState(-1, true)) return false;
  }
  // A call without a counted state, such as after a missing one, ends at -1 and is set back to 0.
  if (nestingDepth < 0) nestingDepth = 0;
  return true;
}

bool CMixerModel::StateFromCommandLine(const std::string& text, bool permanent) {
  const int state = StateFromName(text);
  if (state == -2) return false;
  return RestoreState(state, permanent);
}

int CMixerModel::StateFromName(const std::string& text) {
  int state = -2;
  if (text.size() == 1) {
    const char c = text[0];
    // The digits stand for the custom states 2 to 7: '3' gives '3' - '1' + 2 = 4.
    if (c >= '1' && c <= '6') state = c - '1' + 2;
    if (c == 'R' || c == 'r') state = 0;
    if (c == 'P' || c == 'p') state = 1;
  }
  // Runs when no letter or digit matched, so those win over a custom state of the same name. The
  // comparison regards case, and the lowest matching number is taken.
  for (int n = 2; state == -2 && n <= 7; ++n) {
    const std::string name = ReadProfileString(root_, "Custom State", std::to_string(n));
    if (!name.empty() && name == text) state = n;
  }
  return state;
}

std::string CMixerModel::StateName(int state) {
  switch (state) {
    case -1: return "Normal";
    case 0: return "Record state";
    case 1: return "Playback state";
    // Numbers outside the custom range give an empty name without a registry read.
    default: return state >= 2 && state <= 7 ? ReadProfileString(root_, "Custom State", std::to_string(state)) : "";
  }
}

}  // namespace vantor::mixer
