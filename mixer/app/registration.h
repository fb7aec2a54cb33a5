// The mixer's local COM server as the registry knows it: its identities, the
// keys its registration writes under HKEY_CLASSES_ROOT, and the registration
// switch of its command line.
#pragma once

#include <string>

namespace vantor::mixer {

inline constexpr const char* kClsidVantorMixer = "{D8DD2364-5DE9-11D2-A529-0040F600D847}";
inline constexpr const char* kIidIVantorMixer = "{D8DD2363-5DE9-11D2-A529-0040F600D847}";
inline constexpr const char* kAppIdVntMix = "{D8DD2362-5DE9-11D2-A529-0040F600D847}";
inline constexpr const char* kTypeLibVntMix = "{D8DD2361-5DE9-11D2-A529-0040F600D847}";
inline constexpr const char* kProgId = "VntMix.VantorMixer.1";
inline constexpr const char* kVersionIndependentProgId = "VntMix.VantorMixer";
inline constexpr const char* kClassDescription = "VantorMixer Class";

enum class RegistrationSwitch { None, Register, Unregister };

// The first "-" or "/" whose rest of the command line is exactly (without
// regard to case) "UnregServer" or "RegServer".
RegistrationSwitch ScanRegistrationSwitch(const std::string& commandLine);

// Writes the AppID and class keys with the program's full path as its local
// server; false when a key cannot be written.
bool RegisterMixerServer(const std::string& programPath);
// Removes them again; the AppID and CLSID roots stay.
bool UnregisterMixerServer();

}  // namespace vantor::mixer
