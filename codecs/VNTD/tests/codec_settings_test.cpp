// The library-wide settings in the registry: defaults, load failures, save.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/VNTD/vntd_codec.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace {

// Fixture for the registry tests. The helpers reach the settings key directly, without the codec,
// so a test can plant values LoadGlobals must cope with and see what SaveGlobals really stored.
class VntdSettings : public vantor::testing::TempRootTest {
 protected:
  VntdSettings() : TempRootTest("vntd_settings") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    // The globals outlive a test, so without this reset one test's settings would leak into the
    // next.
    VntdGlobals() = BoardFormatCodecGlobals{};
  }
  // Opens the key or creates it if missing, so it also works before InitGlobals. The caller must
  // close the handle.
  static HKEY Key() {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Software\\Velmora\\Vantor\\Codec", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    return key;
  }
  static void Set(const char* name, DWORD v) {
    HKEY key = Key();
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
  }
  static void SetText(const char* name, const char* text) {
    HKEY key = Key();
    // The length counts the terminating zero, as REG_SZ data should.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
  }
  static DWORD Get(const char* name) {
    HKEY key = Key();
    // If the value is missing, v keeps 0xDEAD, which can't be mistaken for a stored 0.
    DWORD v = 0xDEAD, type = 0, size = 4;
    RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return v;
  }
};

TEST_F(VntdSettings, DefaultsWrittenWhenMissing) {
  EXPECT_FALSE(BoardFormatCodec::LoadGlobals());
  BoardFormatCodec::InitGlobals();
  // This process keeps the fast writer; the registry says 0 for the next one.
  EXPECT_EQ(VntdGlobals().FastDCT, 1);
  EXPECT_EQ(Get("FastDCT"), 0u);
  EXPECT_EQ(Get("AppCount"), 2u);
  EXPECT_STREQ(VntdGlobals().FullScreenAppList[1], "QUELDAN.EXE");
  // Loading replaces the values in memory, so FastDCT drops from 1 to the stored 0.
  ASSERT_TRUE(BoardFormatCodec::LoadGlobals());
  EXPECT_EQ(VntdGlobals().FastDCT, 0);
  EXPECT_EQ(VntdGlobals().FiltrateAlpha, 1);
  EXPECT_STREQ(VntdGlobals().FullScreenAppList[0], "PREMIERE.EXE");
  // A new instance copies the globals.
  BoardFormatCodec codec;
  EXPECT_EQ(codec.State().FastDCT, 0);
}

TEST_F(VntdSettings, LoadFailuresAndGaps) {
  BoardFormatCodec::InitGlobals();
  // The list has 16 slots, so a count of 17 fails the whole load.
  Set("AppCount", 17);
  EXPECT_FALSE(BoardFormatCodec::LoadGlobals());
  // Registry names count from App1, slots from 0. With App2 gone the list ends after slot 0: App3
  // is not picked up, and the slots behind the gap come out empty, yet the load succeeds.
  Set("AppCount", 3);
  HKEY key = Key();
  RegDeleteValueA(key, "App2");
  RegCloseKey(key);
  SetText("App3", "X.EXE");
  ASSERT_TRUE(BoardFormatCodec::LoadGlobals());
  EXPECT_STREQ(VntdGlobals().FullScreenAppList[0], "PREMIERE.EXE");
  for (int i = 1; i < 16; ++i) EXPECT_EQ(VntdGlobals().FullScreenAppList[i][0], '\0') << i;
  // Any nonzero number such as 7 should be read as a plain 1.
  Set("ChangeFieldsOrder", 7);
  ASSERT_TRUE(BoardFormatCodec::LoadGlobals());
  EXPECT_EQ(VntdGlobals().ChangeFieldsOrder, 1);
}

TEST_F(VntdSettings, SaveNumbersOnlyFilledSlots) {
  BoardFormatCodec::InitGlobals();
  BoardFormatCodecGlobals& g = VntdGlobals();
  // Clears the default names first; they would otherwise count as filled slots.
  std::memset(g.FullScreenAppList, 0, sizeof g.FullScreenAppList);
  std::strcpy(g.FullScreenAppList[2], "A.EXE");
  std::strcpy(g.FullScreenAppList[9], "B.EXE");
  g.FastDCT = 1;
  g.FiltrateAlpha = 0;
  BoardFormatCodec::SaveGlobals();
  // Slots 2 and 9 are stored as App1 and App2, so the names stay gapless, as loading requires.
  EXPECT_EQ(Get("AppCount"), 2u);
  EXPECT_EQ(Get("FastDCT"), 1u);
  EXPECT_EQ(Get("FiltrateAlpha"), 0u);
  // Wipes memory so that what follows can come only from the registry; the names return in slots 0
  // and 1, not 2 and 9.
  VntdGlobals() = BoardFormatCodecGlobals{};
  ASSERT_TRUE(BoardFormatCodec::LoadGlobals());
  EXPECT_STREQ(VntdGlobals().FullScreenAppList[0], "A.EXE");
  EXPECT_STREQ(VntdGlobals().FullScreenAppList[1], "B.EXE");
  EXPECT_EQ(VntdGlobals().FiltrateAlpha, 0);
}

}  // namespace
