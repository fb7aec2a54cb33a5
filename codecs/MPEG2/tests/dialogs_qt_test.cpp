// kvif's dialogs on the Qt host, opened as a client opens them (the library
// loaded by name, DRV_CONFIGURE, ICM_CONFIGURE, ICM_ABOUT): each is shown,
// saved as a PNG, and its controls lie inside it without overlapping where
// the template does not overlap them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/driver.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "platform/win/process.h"
#include "vantor/testing/temp_root.h"

// Qt keeps caches and pooled threads for the life of the process; the leak checker, which
// stops every thread at exit, is not run here (the address checks are).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace gui = vantor::gui;

namespace {

bool Intersect(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

struct Shot {
  int id;
  std::string png;
  std::vector<std::string> faults;
};

// Checks the shown layout of a dialog against its template and saves its picture.
Shot Inspect(HWND dlg, int id, const std::string& folder) {
  Shot shot{id, folder + "/kvif-dialog-" + std::to_string(id) + ".png", {}};
  const DialogTemplate* t = gui::TemplateOf(dlg);
  if (!t) {
    shot.faults.push_back("no template");
    return shot;
  }
  std::vector<HWND> children;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  if (children.size() != static_cast<size_t>(t->itemCount)) shot.faults.push_back("child count");
  const RECT client = gui::ShownRect(dlg);
  std::vector<RECT> shown;
  for (HWND c : children) shown.push_back(gui::ShownRect(c));
  for (size_t i = 0; i < shown.size() && i < static_cast<size_t>(t->itemCount); ++i) {
    const RECT& r = shown[i];
    if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom || r.right <= r.left)
      shot.faults.push_back("item " + std::to_string(i) + " lies outside the dialog");
    for (size_t j = i + 1; j < shown.size() && j < static_cast<size_t>(t->itemCount); ++j) {
      const auto& a = t->items[i];
      const auto& b = t->items[j];
      const RECT ta{a.x, a.y, a.x + a.cx, a.y + a.cy}, tb{b.x, b.y, b.x + b.cx, b.y + b.cy};
      if (!Intersect(ta, tb) && Intersect(shown[i], shown[j]))
        shot.faults.push_back("items " + std::to_string(i) + " and " + std::to_string(j) + " overlap");
    }
  }
  if (!gui::SaveWindowPng(dlg, shot.png)) shot.faults.push_back("not saved");
  return shot;
}

class KvifDialogsOnQt : public vantor::testing::TempRootTest {
 protected:
  KvifDialogsOnQt() : TempRootTest("kvif_dialogs") {}
};

TEST_F(KvifDialogsOnQt, SetupConfigureAndAboutOpenLieInsideAndAreSaved) {
  const char* dir = std::getenv("VANTOR_SCREENSHOTS");
  const std::string folder = dir && *dir ? dir : Dir();
  std::filesystem::create_directories(folder);
  HMODULE m = LoadLibraryA("KVIF.DLL");
  ASSERT_NE(m, nullptr);
  auto proc = reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(m, "DriverProc")));
  ASSERT_NE(proc, nullptr);

  std::vector<Shot> shots;
  gui::SetDialogDriver([&](HWND dlg, int id) {
    EXPECT_TRUE(gui::IsShownByHost(dlg)) << id;
    shots.push_back(Inspect(dlg, id, folder));
    if (id == 101) gui::Click(dlg, 1001);  // "I frames only": the configure dialog
    if (id == 103) gui::Click(dlg, 3);     // "Advanced": the defective application list
    gui::Click(dlg, id == 103 ? IDCANCEL : IDOK);
  });
  EXPECT_EQ(proc(0, nullptr, DRV_CONFIGURE, reinterpret_cast<LPARAM>(reinterpret_cast<HWND>(0x10)), 0), 0);
  vantor::vfw::RegisterCodecModule(vantor::testing::LibDir() + "/kvif.so");
  HIC c = ICOpen(ICTYPE_VIDEO, MAKEFOURCC('K', 'V', 'I', 'F'), ICMODE_COMPRESS);
  ASSERT_NE(c, nullptr);
  ICAbout(c, reinterpret_cast<HWND>(0x10));
  ICClose(c);
  gui::ResetHeadless();

  EXPECT_EQ(gui::HostName(), "qt");
  std::vector<int> ids;
  for (const auto& s : shots) {
    ids.push_back(s.id);
    EXPECT_TRUE(s.faults.empty()) << s.id << ": " << (s.faults.empty() ? "" : s.faults.front());
    EXPECT_GT(std::filesystem::exists(s.png) ? std::filesystem::file_size(s.png) : 0u, 1000u) << s.png;
  }
  EXPECT_EQ(ids, (std::vector<int>{101, 103, 106, 102}));
}

TEST(KvifLinks, NoToolkit) {
  // The codec and the window layer it links name no Qt library; only the host library does.
  for (const std::string name : {"kvif.so", "libvantor_gui.so", "libvantor_gui_qt.so"}) {
    std::string out;
    DWORD code = 1;
    ASSERT_TRUE(vantor::win::RunProcess("/usr/bin/readelf", {"-d", vantor::testing::LibDir() + "/" + name}, {}, 20000,
                                        &code, &out));
    ASSERT_EQ(code, 0u) << out;
    ASSERT_NE(out.find("(NEEDED)"), std::string::npos) << name;
    EXPECT_EQ(out.find("libQt6") != std::string::npos, name == "libvantor_gui_qt.so") << name;
  }
}

}  // namespace
