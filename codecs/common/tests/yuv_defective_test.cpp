// Registry key wrapper, the "YUV defective application" list and the dialog helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/common/codec_entry.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/dialog_helpers.h"
#include "codecs/common/host_name.h"
#include "codecs/common/registry_key.h"
#include "codecs/common/yuv_defective.h"
#include "platform/gui/headless.h"
#include "platform/gui/resource.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace gui = vantor::gui;

namespace {

// The helpers write to the very key the list loads from, so a test can prepare or inspect what
// Load and Save see.
const char* const kKey = YuvDefectiveAppList::kKeyPath;
// Dialog templates are registered under this handle, and Attach must receive the same one, because
// the dialog is later looked up through YuvDefectiveAppList::Module().
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x4321);

class RegistryFixture : public vantor::testing::TempRootTest {
 protected:
  RegistryFixture() : TempRootTest("codec_common") {}
  void SetUp() override {
    // A fatal failure inside the base SetUp only leaves that function; the wrapper makes this one
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    gui::ResetHeadless();
  }
  void TearDown() override {
    gui::ResetHeadless();
    // Matches the VantorRegisterDialog calls in the tests, so no template registered for this
    // handle is left for the next test.
    VantorUnregisterResources(kModule);
    TempRootTest::TearDown();
  }
  // ASSERT_TRUE needs a void function and only leaves this helper; the calling test goes on after
  // a failure.
  static void SetDword(const char* name, DWORD v) {
    RegistryKey k;
    ASSERT_TRUE(k.OpenOrCreate(HKEY_CLASSES_ROOT, kKey, KEY_ALL_ACCESS));
    ASSERT_TRUE(k.SetValue(name, REG_DWORD, &v, 4));
  }
  static void SetText(const char* name, const char* v) {
    RegistryKey k;
    ASSERT_TRUE(k.OpenOrCreate(HKEY_CLASSES_ROOT, kKey, KEY_ALL_ACCESS));
    // The stored length includes the terminator, as the reader refuses text that fills its buffer
    // without one.
    ASSERT_TRUE(k.SetValue(name, REG_SZ, v, static_cast<DWORD>(std::strlen(v) + 1)));
  }
  // No default is passed to the query, so looking for a missing value does not create it, and a
  // test can tell "<missing>" from an empty text.
  static std::string ReadText(const char* name) {
    RegistryKey k;
    char buf[300] = {};
    if (!k.OpenOrCreate(HKEY_CLASSES_ROOT, kKey, KEY_READ) || !k.QueryOrWriteDefault(name, REG_SZ, buf, sizeof buf))
      return "<missing>";
    return buf;
  }
  static std::string HostName() {
    char path[MAX_PATH + 1];
    EXPECT_TRUE(HostProgramPath(path, MAX_PATH));
    std::string p = path;
    // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the name.
    return p.substr(p.find_last_of("\\/") + 1);
  }
};

TEST_F(RegistryFixture, KeyWrapperOpensCreatesAndWritesDefaults) {
  RegistryKey k;
  EXPECT_EQ(k.Handle(), nullptr);
  ASSERT_TRUE(k.OpenOrCreate(HKEY_CLASSES_ROOT, "Software\\Test\\Deep", KEY_ALL_ACCESS));
  EXPECT_EQ(k.Access(), KEY_ALL_ACCESS);
  DWORD v = 0, def = 77;
  EXPECT_FALSE(k.QueryOrWriteDefault("Missing", REG_DWORD, &v, 4));
  // With a default the missing value is both handed back and stored; the later query through
  // `second`, which passes no default, depends on that.
  EXPECT_TRUE(k.QueryOrWriteDefault("Missing", REG_DWORD, &v, 4, &def));
  EXPECT_EQ(v, 77u);
  char text[8] = {};
  EXPECT_TRUE(k.QueryOrWriteDefault("Name", REG_SZ, text, sizeof text, "abc"));
  EXPECT_STREQ(text, "abc");
  RegistryKey second;
  // OpenFrom takes over the key and the access rights of `k`, which must still be open at this
  // point.
  ASSERT_TRUE(second.OpenFrom(k));
  EXPECT_EQ(second.Access(), KEY_ALL_ACCESS);
  EXPECT_TRUE(second.QueryOrWriteDefault("Missing", REG_DWORD, &v, 4));
  // A text that fills the buffer without its terminator is refused, not left open-ended.
  ASSERT_TRUE(k.SetValue("Long", REG_SZ, "12345678", 8));
  // SetValue was given 8 for eight characters, which leaves the terminator out, and the buffer is
  // 8 bytes too, so there is no room to end the text.
  std::memset(text, 'x', sizeof text);
  EXPECT_FALSE(k.QueryOrWriteDefault("Long", REG_SZ, text, sizeof text));
  k.Close();
  EXPECT_EQ(k.Handle(), nullptr);
  EXPECT_EQ(k.Access(), 0u);
}

TEST_F(RegistryFixture, AttachWithoutKeyStoresTheDefaultList) {
  // The key holds no state value yet, so Load fails and Attach falls back to SetDefaults followed
  // by Save.
  YuvDefectiveAppList::Attach(kModule);
  EXPECT_EQ(YuvDefectiveAppList::Module(), kModule);
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[0], "WMPLAYER.EXE");
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[1], "");
  EXPECT_EQ(ReadText("Application00"), "WMPLAYER.EXE");
  // Save stops at the first empty entry, so unused slots leave no values behind.
  EXPECT_EQ(ReadText("Application01"), "<missing>");
  vantor::ForgetRegistryCache();
  EXPECT_TRUE(YuvDefectiveAppList::Load()) << "Correct state = 1 was written";
}

TEST_F(RegistryFixture, LoadRulesForStateAndEntries) {
  // Correct state 0: stored entries are ignored and the defaults replace them.
  SetDword("Correct state", 0);
  // Load gives up on the state before it reads this entry, and the Save that follows deletes the
  // whole key, so the name is gone from the registry too.
  SetText("Application00", "edit.exe");
  YuvDefectiveAppList::Attach(kModule);
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[0], "WMPLAYER.EXE");
  EXPECT_EQ(ReadText("Application00"), "WMPLAYER.EXE");

  // Entries 00-09 present, 0A missing, 0B present: ten entries, upper-cased.
  SetDword("Correct state", 1);
  // Value names carry a two-digit hexadecimal index, which agrees with decimal only up to 09; the
  // eleventh entry would be Application0A.
  for (int i = 0; i < 10; ++i) SetText(("Application0" + std::to_string(i)).c_str(), ("app" + std::to_string(i) + ".exe").c_str());
  SetText("Application0B", "late.exe");
  ASSERT_TRUE(YuvDefectiveAppList::Load());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(std::string(YuvDefectiveAppList::Entries()[i]), "APP" + std::to_string(i) + ".EXE");
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[10], "");
  // Application0B is stored but never reached, because loading ends at the missing 0A, and the
  // table was cleared beforehand.
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[11], "");

  // An entry longer than an entry holds ends the list there, terminated.
  SetText("Application03", std::string(300, 'a').c_str());
  ASSERT_TRUE(YuvDefectiveAppList::Load());
  // The stored text takes 301 bytes against a limit of 260, so its query fails. Entries 04 to 09
  // still exist in the registry but are not read any more.
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[3], "");
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[2], "APP2.EXE");
}

TEST_F(RegistryFixture, HostMatchIgnoresFolderAndCase) {
  YuvDefectiveAppList::Attach(kModule);
  EXPECT_FALSE(YuvDefectiveAppList::IsHostListed());
  std::string host = HostName();
  // The name is written straight into the table, past the upper-casing that Load does, so the
  // match has to fold case on both sides.
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::strcpy(YuvDefectiveAppList::Entries()[1], host.c_str());
  EXPECT_TRUE(YuvDefectiveAppList::IsHostListed());
  // The entry now merely ends with the host's name, which must not count: the comparison covers
  // the full name after the last separator.
  std::strcpy(YuvDefectiveAppList::Entries()[1], ("my" + host).c_str());
  EXPECT_FALSE(YuvDefectiveAppList::IsHostListed());
  // An empty entry ends the list: names after it do not count.
  std::strcpy(YuvDefectiveAppList::Entries()[1], "");
  std::strcpy(YuvDefectiveAppList::Entries()[2], host.c_str());
  EXPECT_FALSE(YuvDefectiveAppList::IsHostListed());
}

TEST_F(RegistryFixture, ListDialogAddsDeletesAndSavesOnOk) {
  YuvDefectiveAppList::Attach(kModule);
  // The resource number and both button ids must agree with those the list currently holds, here
  // its initial 106, 3 and 4.
  VantorRegisterDialog(kModule, 106, YuvDefectiveAppsTemplate(3, 4));
  std::string next;
  // `next` is captured by reference, so each click on Add receives whatever path the driver set
  // just before.
  gui::SetOpenFileAnswer([&](const OPENFILENAMEA& o) {
    EXPECT_STREQ(o.lpstrTitle, "Choose application");
    EXPECT_EQ(o.nFilterIndex, 1u);
    EXPECT_NE(o.Flags & OFN_FILEMUSTEXIST, 0u);
    return next;
  });
  // Must be installed before the dialog is shown, since the driver runs while
  // ShowYuvDefectiveAppsDialog is still waiting for its result.
  gui::SetDialogDriver([&](HWND dlg, int id) {
    EXPECT_EQ(id, 106);
    EXPECT_EQ(gui::Items(dlg, 1015), (std::vector<std::string>{"WMPLAYER.EXE"}));
    next = "C:\\Tools\\Edit.exe";
    gui::Click(dlg, 3);
    // Folder and case differ, yet the stored name becomes WMPLAYER.EXE, which is already in the
    // list, so a message appears and nothing is added.
    next = "/opt/bin/wmplayer.exe";
    gui::Click(dlg, 3);
    ASSERT_EQ(gui::MessageBoxLog().size(), 1u);
    EXPECT_EQ(gui::MessageBoxLog()[0].text, "This file already selected");
    EXPECT_EQ(gui::MessageBoxLog()[0].caption, "Multiple selection");
    // Two names are present, so p0 to p13 fill the list to 16 and the last six clicks are refused.
    for (int i = 0; i < 20; ++i) {
      next = "p" + std::to_string(i) + ".exe";
      gui::Click(dlg, 3);
    }
    EXPECT_EQ(gui::Items(dlg, 1015).size(), 16u);
    EXPECT_EQ(gui::MessageBoxLog().back().text, "Maximum application number is reached");
    EXPECT_EQ(gui::MessageBoxLog().back().caption, "Maximum selection");
    gui::Select(dlg, 1015, 0);
    gui::Click(dlg, 4);
    EXPECT_EQ(gui::Items(dlg, 1015)[0], "EDIT.EXE");
    // The selection stays at the same index after a deletion, so Delete can be pressed repeatedly.
    EXPECT_EQ(SendDlgItemMessageA(dlg, 1015, LB_GETCURSEL, 0, 0), 0);
    gui::Click(dlg, IDOK);
  });
  ShowYuvDefectiveAppsDialog(nullptr);
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[0], "EDIT.EXE");
  // With WMPLAYER.EXE deleted, EDIT.EXE is entry 0 and P0.EXE entry 1, which puts P13.EXE at 14,
  // stored as Application0E.
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[14], "P13.EXE");
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[15], "");
  vantor::ForgetRegistryCache();
  EXPECT_EQ(ReadText("Application00"), "EDIT.EXE");
  EXPECT_EQ(ReadText("Application0E"), "P13.EXE");
  EXPECT_EQ(ReadText("Application0F"), "<missing>") << "the key is rewritten from scratch";
}

TEST_F(RegistryFixture, ListDialogCancelKeepsTheTable) {
  YuvDefectiveAppList::Attach(kModule);
  // These ids are shared by the whole process, so they are put back below before another test
  // opens the dialog under 106.
  YuvDefectiveAppList::SetDialogIds(104, 1016, 1017);
  VantorRegisterDialog(kModule, 104, YuvDefectiveAppsTemplate(1016, 1017));
  gui::SetDialogDriver([&](HWND dlg, int) {
    gui::Select(dlg, 1015, 0);
    gui::Click(dlg, 1017);
    EXPECT_TRUE(gui::Items(dlg, 1015).empty());
    // The deletion touched only the list box; the table is written on OK alone, so the cancelled
    // change is lost.
    gui::Click(dlg, IDCANCEL);
  });
  ShowYuvDefectiveAppsDialog(nullptr);
  YuvDefectiveAppList::SetDialogIds(106, 3, 4);
  EXPECT_STREQ(YuvDefectiveAppList::Entries()[0], "WMPLAYER.EXE");
}

// The entry's hooks are lambdas without captures, so they can reach the test's log and the wanted
// load result only through globals. The pointer must be valid whenever a hook may run.
std::vector<std::string>* gCalls = nullptr;
bool gLoadResult = false;

TEST_F(RegistryFixture, LibraryEntryAttachesInOrderAndDetaches) {
  std::vector<std::string> calls;
  gCalls = &calls;
  CodecEntry entry{0x10000, false, 104, 1016, 1017,
                   [](HINSTANCE) { gCalls->push_back("resources"); },
                   [] { gCalls->push_back("load"); return gLoadResult; },
                   [] { gCalls->push_back("defaults"); },
                   [] { gCalls->push_back("after"); },
                   [] { gCalls->push_back("before"); }};
  HINSTANCE second = reinterpret_cast<HINSTANCE>(0x8888);
  // gLoadResult is still false, so the defaults hook has to run between load and after.
  EXPECT_TRUE(CodecDllMain(entry, kModule, DLL_PROCESS_ATTACH));
  EXPECT_NE(CodecHeap(), nullptr);
  EXPECT_EQ(CodecModuleHandle(), kModule);
  EXPECT_EQ(calls, (std::vector<std::string>{"resources", "load", "defaults", "after"}));
  EXPECT_EQ(ReadText("Application00"), "WMPLAYER.EXE") << "the shared list is attached first";
  EXPECT_EQ(YuvDefectiveAppList::AddButton(), 1016);
  gLoadResult = true;
  calls.clear();
  EXPECT_TRUE(CodecDllMain(entry, second, DLL_PROCESS_ATTACH));
  EXPECT_EQ(calls, (std::vector<std::string>{"resources", "load", "after"})) << "loaded settings are kept";
  EXPECT_EQ(CodecModuleHandle(), kModule) << "kept only while empty";
  // With the flag set a later attach replaces the stored module handle even though one is already
  // held.
  entry.alwaysKeepModule = true;
  CodecDllMain(entry, second, DLL_PROCESS_ATTACH);
  EXPECT_EQ(CodecModuleHandle(), second);
  calls.clear();
  EXPECT_TRUE(CodecDllMain(entry, second, DLL_PROCESS_DETACH));
  EXPECT_EQ(calls, (std::vector<std::string>{"before"}));
  EXPECT_EQ(CodecHeap(), nullptr);
  // Attaching handed 104, 1016 and 1017 to the shared list, so the initial ids are restored for
  // other tests.
  YuvDefectiveAppList::SetDialogIds(106, 3, 4);
  gCalls = nullptr;
}

TEST(DialogHelpers, StripPath) {
  struct Case { const char* in; const char* out; };
  // A colon separates as well, so a drive-relative name loses its "C:", and a path ending in a
  // separator leaves an empty name.
  const Case cases[] = {{"C:\\Programs\\Edit.exe", "Edit.exe"}, {"C:Edit.exe", "Edit.exe"}, {"Edit.exe", "Edit.exe"},
                        {"/usr/bin/x", "x"}, {"dir\\", ""}, {"", ""}};
  for (const auto& c : cases) {
    char buf[64];
    // StripPath changes the text in place, so it is given a writable copy rather than the literal.
    std::strcpy(buf, c.in);
    StripPath(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  StripPath(nullptr);
}

}  // namespace
