// Settings in the registry: layout of a save, round trips, loading rules.
#include "framework/registry_store.h"

#include <gtest/gtest.h>

#include <string>

#include "vantor/testing/temp_root.h"
#include "platform/win/registry/root.h"

namespace {

// Checks how a settings tree is written to the registry and read back. The tests hang nodes under
// settings_, run SaveKeyTree or LoadKeyTree from some node, and then look at the result through
// plain registry calls or through the nodes themselves. The registry lives under a temporary root,
// and its cached state is dropped around each test, so no test sees the values of another.
class FwRegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    vantor::ForgetMachineRoot();
    vantor::ForgetRegistryCache();
    app_.CreateAtRoot("Application", nullptr, clNotify);
    rootKey_.Create(app_, "RootKey", nullptr, clKey | clNotify);
    std::string name = std::string("Software\\FwTest\\") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Kept apart from the node because the tests build their registry paths from it. The
    // backslashes make this one node stand for three nested keys, and the names Application and
    // RootKey are not part of the path.
    settingsName_ = name;
    settings_.Create(rootKey_, aStrd(settingsName_), nullptr, clKey | clNotify);
  }
  void TearDown() override {
    // Runs while root_ still exists, so nothing remembered about this root outlives its folder.
    vantor::ForgetMachineRoot();
    vantor::ForgetRegistryCache();
  }

  // The value as stored, or "<missing>".
  std::string Stored(const std::string& keyPath, const char* value, DWORD* type = nullptr, DWORD* size = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    std::string text;
    DWORD t = 0, s = 0;
    // A null data pointer asks for the type and size alone; the size is the stored byte count,
    // with the terminating NUL if there is one.
    RegQueryValueExA(key, value, nullptr, &t, nullptr, &s);
    if (type) *type = t;
    if (size) *size = s;
    bool ok = ReadRegistryText(key, value, text);
    RegCloseKey(key);
    return ok ? text : "<missing>";
  }
  bool KeyExists(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  vantor::testing::TempRoot root_{"vantor-fw"};
  std::string settingsName_;
  aClEntry app_, rootKey_, settings_;
};

TEST_F(FwRegistryStore, SaveLayoutHasNoEmptyKeys) {
  aClEntry language, scale, form, left, emptyKey, unsaved, ownKey, child;
  language.Create(settings_, "Language", new aClString("-- Default --"), clSaveUser | clNotify);
  scale.Create(settings_, "Scale", new aClInt(100, 80, 200), clSaveUser | clNotify);
  form.Create(settings_, "MainForm", nullptr, clKey);
  left.Create(form, "Left", new aClInt(10, 0, 5000), clSaveUser);
  emptyKey.Create(settings_, "Empty", nullptr, clKey);
  // Without clSaveUser there is nothing to store below Empty, so the save must not make that key
  // either.
  unsaved.Create(emptyKey, "NotSaved", new aClInt(1, 0, 5), 0);
  // A node that is both a key and a saved value keeps its text in the key's unnamed default value,
  // which is why Stored gets a null value name for it below.
  ownKey.Create(settings_, "Own", new aClString("key default"), clKey | clSaveUser);
  child.Create(ownKey, "Child", new aClString(""), clSaveUser);

  SaveKeyTree(nullptr, rootKey_.node);
  vantor::ForgetRegistryCache();  // read back what reached the hive file

  EXPECT_EQ(Stored(settingsName_, "Language"), "-- Default --");
  EXPECT_EQ(Stored(settingsName_, "Scale"), "100");
  EXPECT_EQ(Stored(settingsName_ + "\\MainForm", "Left"), "10");
  EXPECT_FALSE(KeyExists(settingsName_ + "\\Empty"));
  EXPECT_EQ(Stored(settingsName_ + "\\Own", nullptr), "key default");
  DWORD type = 0, size = 0;
  EXPECT_EQ(Stored(settingsName_ + "\\Own", "Child", &type, &size), "");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 1u);  // the empty text is one NUL byte
}

TEST_F(FwRegistryStore, LongValuesRoundTripWhole) {
  std::string longText(50 * 1024, 'v');
  // Every 97th character gets a letter taken from its position (index 97 gives 97 % 26 = 19, a
  // 't'), so a lost or shifted piece shows up in a text that is otherwise all 'v'.
  for (std::size_t i = 0; i < longText.size(); i += 97) longText[i] = static_cast<char>('a' + i % 26);
  aClEntry text, list;
  text.Create(settings_, "Long", new aClString(aStrd(longText)), clSaveUser);
  list.CreateArray(settings_, "List", clSaveUser);
  std::string listText;
  // The numbers run from -5000 to 2999 * 13 - 5000 = 33987, so signs and different lengths are
  // covered.
  for (int i = 0; i < 3000; ++i) listText += (i ? " " : "") + std::to_string(i * 13 - 5000);
  list.SetText(aStrd(listText));
  SaveKeyTree(nullptr, settings_.node);

  // Both values are overwritten first, so a match after loading can come only from the registry.
  text.SetText("short");
  list.SetItems(1);
  vantor::ForgetRegistryCache();
  LoadKeyTree(nullptr, rootKey_.node);
  EXPECT_EQ(text.Text().Str(), longText);
  EXPECT_EQ(list.Text().Str(), listText);
  EXPECT_EQ(list.GetCount(), 3000);
}

TEST_F(FwRegistryStore, LoadingKeepsDefaultsAndOpensOnlyThePathsItReads) {
  aClEntry form, missing, number, bare, unsaved;
  form.Create(settings_, "Form", nullptr, clKey);
  missing.Create(form, "Missing", new aClInt(7, 0, 10), clSaveUser);
  number.Create(settings_, "Number", new aClInt(100, 80, 200), clSaveUser);
  bare.Create(settings_, "Bare", nullptr, clKey);
  unsaved.Create(bare, "NotSaved", new aClInt(1, 0, 5), 0);
  HKEY key = nullptr;
  // Makes the settings key alone; Form and Bare do not exist yet, so the load decides which of
  // them appears.
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, settingsName_.c_str(), &key), ERROR_SUCCESS);
  RegSetValueExA(key, "Number", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 4);
  RegCloseKey(key);

  LoadKeyTree(nullptr, rootKey_.node);
  EXPECT_EQ(missing.GetInt(), 7);
  EXPECT_EQ(number.GetInt(), 100);  // not a number: unchanged
  // Reading a value goes through the create call, which makes the keys of its path;
  // a key holding no saved values is never touched.
  EXPECT_TRUE(KeyExists(settingsName_ + "\\Form"));
  EXPECT_FALSE(KeyExists(settingsName_ + "\\Bare"));
}

TEST_F(FwRegistryStore, FormSubtreeWritesItsWholePath) {
  aClEntry form, inner, value, other;
  form.Create(settings_, "Forms", nullptr, clKey);
  inner.Create(form, "Player", nullptr, clKey);
  value.Create(inner, "Width", new aClInt(640, 0, 4000), clSaveUser);
  other.Create(settings_, "Elsewhere", new aClInt(3, 0, 9), clSaveUser);
  // The save starts two levels below settings_, so the path has to be put together from the
  // ancestors, while siblings outside the subtree, such as Elsewhere, are not written.
  SaveKeyTree(nullptr, inner.node);
  EXPECT_EQ(Stored(settingsName_ + "\\Forms\\Player", "Width"), "640");
  EXPECT_EQ(Stored(settingsName_, "Elsewhere"), "<missing>");

  value.SetInt(1);
  LoadKeyTree(nullptr, inner.node);
  EXPECT_EQ(value.GetInt(), 640);
}

TEST_F(FwRegistryStore, SiblingKeysAfterDeepKeysLandInTheRightPlace) {
  aClEntry a, a1, a1v, b, bv, c;
  a.Create(settings_, "A", nullptr, clKey);
  a1.Create(a, "A1", nullptr, clKey);
  a1v.Create(a1, "V", new aClString("deep"), clSaveUser);
  b.Create(settings_, "B", nullptr, clKey);
  bv.Create(b, "V", new aClString("b"), clSaveUser);
  c.Create(settings_, "C", new aClString("top"), clSaveUser);
  // The walk goes down to A\A1 before it reaches B and C. The path must shrink again on the way
  // back up, or B would land inside A and the value C in the wrong key.
  SaveKeyTree(nullptr, rootKey_.node);
  EXPECT_EQ(Stored(settingsName_ + "\\A\\A1", "V"), "deep");
  EXPECT_EQ(Stored(settingsName_ + "\\B", "V"), "b");
  EXPECT_EQ(Stored(settingsName_, "C"), "top");
  EXPECT_EQ(Stored(settingsName_ + "\\A", "C"), "<missing>");
}

TEST_F(FwRegistryStore, LoneValueNodeUsesItsParentKey) {
  aClEntry form, value, unsaved;
  form.Create(settings_, "Lone", nullptr, clKey);
  value.Create(form, "Top", new aClInt(42, 0, 100), clSaveUser);
  unsaved.Create(form, "Quiet", new aClInt(1, 0, 100), 0);
  // Top is a value and not a key, so it is written into the nearest key above it, Lone.
  SaveKeyTree(nullptr, value.node);
  // Naming a node directly does not get round the flag: without clSaveUser nothing is written.
  SaveKeyTree(nullptr, unsaved.node);
  EXPECT_EQ(Stored(settingsName_ + "\\Lone", "Top"), "42");
  EXPECT_EQ(Stored(settingsName_ + "\\Lone", "Quiet"), "<missing>");
  EXPECT_EQ(Stored("", "Top"), "<missing>");  // never at the top of the hive
}

}  // namespace
