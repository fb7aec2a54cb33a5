// The server's registration: the switch on its command line and the keys it
// writes and removes.
#include <gtest/gtest.h>

#include "mixer/app/registration.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace {

using namespace vantor::mixer;

// The cases pin the rule: "RegServer" or "UnregServer" after - or /, with letter case ignored,
// counts when it ends the line. So " R" or "X" after it gives None, while "Zumdex-RegServer" still
// registers without a space before the dash.
TEST(MixerRegistration, SwitchIsTheRestOfTheCommandLine) {
  struct Case {
    const char* line;
    RegistrationSwitch want;
  };
  // Only the first element names Case; the list's type is deduced from it, so the bare braces
  // after it depend on it.
  for (const Case c : {Case{"/opt/Zumdex -RegServer", RegistrationSwitch::Register},
                       {"/opt/Zumdex /regserver", RegistrationSwitch::Register},
                       {"/opt/Zumdex -UnregServer", RegistrationSwitch::Unregister},
                       {"/opt/Zumdex -RegServer R", RegistrationSwitch::None},
                       {"/opt/Zumdex -RegServerX", RegistrationSwitch::None},
                       {"/opt/Zumdex -Embedding", RegistrationSwitch::None},
                       {"Zumdex-RegServer", RegistrationSwitch::Register},
                       {"", RegistrationSwitch::None}})
    EXPECT_EQ(ScanRegistrationSwitch(c.line), c.want) << c.line;
}

class MixerRegistrationKeys : public vantor::testing::TempRootTest {};

// A null name reads the key's default value. The two bracketed results keep a missing key apart
// from a key that lacks the value.
std::string Text(const std::string& key, const char* name = nullptr) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[512]{};
  // Offering 511 of the 512 zeroed bytes leaves a terminator even when the stored string has none.
  DWORD size = sizeof buf - 1, type = 0;
  const LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

TEST_F(MixerRegistrationKeys, RegisterAndUnregister) {
  ASSERT_TRUE(RegisterMixerServer("/opt/vantor/bin/Zumdex"));
  const std::string cls = "CLSID\\{D8DD2364-5DE9-11D2-A529-0040F600D847}";
  EXPECT_EQ(Text(cls), "VantorMixer Class");
  EXPECT_EQ(Text(cls + "\\LocalServer32"), "/opt/vantor/bin/Zumdex");
  EXPECT_EQ(Text(cls, "AppID"), "{D8DD2362-5DE9-11D2-A529-0040F600D847}");
  EXPECT_EQ(Text(cls + "\\ProgID"), "VntMix.VantorMixer.1");
  EXPECT_EQ(Text(cls + "\\VersionIndependentProgID"), "VntMix.VantorMixer");
  EXPECT_EQ(Text(cls + "\\TypeLib"), "{D8DD2361-5DE9-11D2-A529-0040F600D847}");
  // A client's lookup runs in steps: VntMix.VantorMixer gives VntMix.VantorMixer.1 through CurVer,
  // whose CLSID subkey gives the class id.
  EXPECT_EQ(Text("VntMix.VantorMixer\\CurVer"), "VntMix.VantorMixer.1");
  EXPECT_EQ(Text("VntMix.VantorMixer.1\\CLSID"), "{D8DD2364-5DE9-11D2-A529-0040F600D847}");
  EXPECT_EQ(Text("AppID\\{D8DD2362-5DE9-11D2-A529-0040F600D847}"), "VntMix");
  EXPECT_EQ(Text("AppID\\VntMix.EXE", "AppID"), "{D8DD2362-5DE9-11D2-A529-0040F600D847}");

  ASSERT_TRUE(UnregisterMixerServer());
  EXPECT_EQ(Text(cls), "<no key>");
  EXPECT_EQ(Text("VntMix.VantorMixer"), "<no key>");
  EXPECT_EQ(Text("AppID\\VntMix.EXE"), "<no key>");
  // Compared with "<no key>" alone, since a root without a default value reads as "<no value>" and
  // still exists.
  EXPECT_NE(Text("CLSID"), "<no key>");  // the roots stay
  EXPECT_NE(Text("AppID"), "<no key>");
  EXPECT_TRUE(UnregisterMixerServer());  // twice is no fault
}

}  // namespace
