// The settings read when the play server loads: the FIFO page limit and the
// list of DV FourCCs, from values as clients of the registry leave them.
#include <gtest/gtest.h>

#include "VntPlayServer/module/module_settings.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace vnt::playserver {
namespace {

// Puts the first character in the lowest byte: "dvsd" gives 0x64737664. The casts through uint8_t
// stop characters above 127 from spreading their sign, and the array size admits only four
// characters plus the terminator.
constexpr std::uint32_t Code(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
         (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

class ModuleSettingsTest : public vantor::testing::TempRootTest {
 protected:
  // The handle belongs to the test, which closes it. A failure is recorded but does not stop the
  // test.
  HKEY Key(HKEY root, const char* path) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    return k;
  }
  void Dword(HKEY k, const char* name, DWORD v) {
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  }
};

TEST_F(ModuleSettingsTest, PageLimitIsTakenOnlyAsADword) {
  EXPECT_EQ(ReadFifoPageLimit(), 0u);
  HKEY k = Key(HKEY_CURRENT_USER, "Software\\Korvane\\Zumclip\\Settings\\VantorPlayback");
  // The size 3 counts the terminator. The text looks like a valid number on purpose: it must be
  // ignored for its type, not its content.
  ASSERT_EQ(RegSetValueExA(k, "MaxPageNumber", 0, REG_SZ, reinterpret_cast<const BYTE*>("64"), 3), ERROR_SUCCESS);
  EXPECT_EQ(ReadFifoPageLimit(), 0u);
  Dword(k, "MaxPageNumber", 64);
  EXPECT_EQ(ReadFifoPageLimit(), 64u);
  RegCloseKey(k);
}

TEST_F(ModuleSettingsTest, DvListDefaultsToDvsdAndIsCaseBlind) {
  DvFourCCList list = ReadDvFourCCList();
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.codes[0], Code("dvsd"));
  LoadDvFourCCList();
  EXPECT_TRUE(IsDvFourCC(Code("DVSD")));
  EXPECT_TRUE(IsDvFourCC(Code("dvSd")));
  EXPECT_FALSE(IsDvFourCC(0));
  EXPECT_FALSE(IsDvFourCC(Code("dv25")));
  // '[' and '@' are the ASCII neighbours of 'Z' and 'A', so a range that is one too wide at either
  // end would change them.
  EXPECT_EQ(LowerFourCC(Code("A[Z@")), Code("a[z@"));
}

TEST_F(ModuleSettingsTest, DvListReadsAtMost32AndSkipsOtherTypes) {
  HKEY k = Key(HKEY_CLASSES_ROOT, "Software\\Korvane\\DV codec");
  // Claims more entries than the 32 that are read, and all 40 are written below, so only the limit
  // can stop the reading.
  Dword(k, "DVNameCount", 40);
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "DVName%d", i);
    if (i == 3) {
      ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("DV50"), 5), ERROR_SUCCESS);
    } else {
      // Adds the digits of `i` to the two '0' characters, tens in the third byte and units in the
      // fourth: 32 gives "DV32".
      Dword(k, name, Code("DV00") + (static_cast<std::uint32_t>(i % 10) << 24) + (static_cast<std::uint32_t>(i / 10) << 16));
    }
  }
  RegCloseKey(k);
  const DvFourCCList list = ReadDvFourCCList();
  ASSERT_EQ(list.count, 31);  // 1..32 read, the third is text
  EXPECT_EQ(list.codes[0], Code("dv01"));
  EXPECT_EQ(list.codes[2], Code("dv04"));  // the later entries close up
  EXPECT_EQ(list.codes[30], Code("dv32"));
  LoadDvFourCCList();
  EXPECT_TRUE(IsDvFourCC(Code("DV32")));
  EXPECT_FALSE(IsDvFourCC(Code("DV33")));
  // A list found in the registry replaces the default entry and does not add to it.
  EXPECT_FALSE(IsDvFourCC(Code("dvsd")));
}

}  // namespace
}  // namespace vnt::playserver
