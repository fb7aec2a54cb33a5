// The default push button of every dialog template of the deliverables, on the
// Qt host (offscreen): with the focus off the push buttons it is drawn as the
// default (the template's BS_DEFPUSHBUTTON, and no other) and Enter presses
// it; a push button with the focus is drawn as the default instead, and Enter
// presses that one, as on Windows. A
// template not in the table fails the test, so a new dialog gets a row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "mixer/panel/resources.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/driver.h"
#include "platform/gui/window.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "plugin/alpha_replace_dialog.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"
#include "vantor/testing/temp_root.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace gui = vantor::gui;

namespace {

struct Row {
  const char* module;
  int id;
  const char* caption;
  const char* defaultText;  // null: the window has no default push button
  int defaultId;
};

constexpr const char* kYuvApps = "List of defective application";
const Row kRows[] = {
    // kvif: setup, about, configure, the defective-application list.
    {"kvif", 101, "Configure your MPEG2", "OK", IDCANCEL},
    {"kvif", 102, "About...", "OK", IDOK},
    {"kvif", 103, "Configure MPEG2", "OK", IDOK},
    {"kvif", 106, kYuvApps, "OK", IDOK},
    // kvdv
    {"kvdv", 101, "Configure DV", "OK", IDOK},
    {"kvdv", 103, "About...", "OK", IDOK},
    {"kvdv", 105, "Configure your DV", "OK", IDCANCEL},
    {"kvdv", 106, kYuvApps, "OK", IDOK},
    // kvmj
    {"kvmj", 101, "Configure your M-JPEG", "OK", IDCANCEL},
    {"kvmj", 102, "About...", "OK", IDOK},
    {"kvmj", 103, "Configure", "OK", IDOK},
    {"kvmj", 104, kYuvApps, "OK", IDOK},
    // vntd
    {"vntd", 101, "Vantor Configure", "OK", IDOK},
    {"vntd", 102, "Vantor About", "OK", IDOK},
    {"vntd", 105, kYuvApps, "OK", IDOK},
    // the capture driver's Video Format and Video Source dialogs
    {"vntdgrab", 200, "Video Format", "OK", IDOK},
    {"vntdgrab", 300, "Video Source", "OK", IDOK},
    // the mixer: its panel (no default button) and its four dialogs
    {"mixer", 154, "", nullptr, 0},
    {"mixer", 100, "About", "Ok", IDOK},
    {"mixer", 104, "Devices", "OK", IDOK},
    {"mixer", 150, "Save State", "OK", IDOK},
    {"mixer", 155, "Settings", "OK", IDOK},
    // the plug-in's settings
    {"Fx-tessa", 0, "Alpha Replace", "OK", IDOK},
};

std::map<int, int> g_commands;  // WM_COMMAND ids the dialogs received

INT_PTR CALLBACK Record(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) ++g_commands[LOWORD(wp)];
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

std::string TextOf(HWND w) {
  char text[256]{};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// The push buttons of `dialog` the Qt host draws as the default.
std::vector<std::string> ShownDefaults(HWND dialog) {
  std::vector<std::string> out;
  for (QWidget* v : QApplication::allWidgets()) {
    auto* b = qobject_cast<QPushButton*>(v);
    const QVariant h = v->property("vantorHwnd");
    if (!b || !h.isValid() || !b->isVisible()) continue;
    const HWND window = reinterpret_cast<HWND>(h.toULongLong());
    if (GetParent(window) == dialog && b->isDefault()) out.push_back(b->text().toStdString());
  }
  return out;
}

class DialogDefaultsOnQt : public vantor::testing::TempRootTest {
 protected:
  DialogDefaultsOnQt() : TempRootTest("dialog_defaults_qt") {}
  void TearDown() override { gui::ResetHeadless(); }
};

// Each deliverable's templates, registered as they are when it is loaded: the module of each name.
std::map<HINSTANCE, std::string> LoadDeliverables() {
  std::map<HINSTANCE, std::string> modules;
  for (const char* codec : {"kvif", "kvdv", "kvmj", "vntd"}) {
    HMODULE m = LoadLibraryA((std::string(codec) + ".dll").c_str());
    EXPECT_NE(m, nullptr) << codec;
    if (m) modules[m] = codec;
  }
  HMODULE grab = LoadLibraryA((vantor::testing::LibDir() + "/vntdgrab.so").c_str());
  EXPECT_NE(grab, nullptr);
  auto grabProc = grab ? reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(grab, "DriverProc"))) : nullptr;
  EXPECT_NE(grabProc, nullptr);
  if (grabProc) {
    grabProc(0, nullptr, DRV_LOAD, 0, 0);
    modules[grab] = "vntdgrab";
  }
  vantor::mixer::RegisterPanelResources();
  modules[vantor::mixer::PanelInstance()] = "mixer";
  // The plug-in registers its one template when its settings are first asked for.
  const auto plugin = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x7E550000));
  VantorRegisterDialog(plugin, 0, &kAlphaReplaceDialog);
  modules[plugin] = "Fx-tessa";
  return modules;
}

TEST_F(DialogDefaultsOnQt, EveryTemplateMarksItsDefaultButtonAndEnterPressesIt) {
  std::map<HINSTANCE, std::string> modules = LoadDeliverables();
  std::set<std::pair<std::string, int>> rows;
  for (const Row& r : kRows) rows.insert({r.module, r.id});
  for (const auto& [module, id] : gui::RegisteredDialogs()) {
    if (!modules.count(module)) continue;
    EXPECT_TRUE(rows.count({modules[module], id})) << "no row for " << modules[module] << " dialog " << id;
  }

  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.module) + " dialog " + std::to_string(r.id));
    HINSTANCE module = nullptr;
    for (const auto& [m, name] : modules)
      if (name == r.module) module = m;
    ASSERT_NE(module, nullptr);
    HWND dlg = CreateDialogParamA(module, MAKEINTRESOURCEA(r.id), nullptr, Record, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    QApplication::processEvents();
    EXPECT_TRUE(gui::IsShownByHost(dlg));
    EXPECT_EQ(TextOf(dlg), r.caption);
    SetFocus(dlg);  // not on a push button, which is drawn as the default while it has the focus
    QApplication::processEvents();
    const std::vector<std::string> defaults = ShownDefaults(dlg);
    if (!r.defaultText) {
      EXPECT_TRUE(defaults.empty()) << defaults.front();
    } else {
      EXPECT_EQ(defaults, std::vector<std::string>{r.defaultText});
      g_commands.clear();
      gui::PressKey(dlg, VK_RETURN);
      EXPECT_EQ(g_commands, (std::map<int, int>{{r.defaultId, 1}}));
      // Another push button given the focus is drawn as the default, alone, and Enter presses it.
      const DialogTemplate* t = gui::RegisteredDialog(module, r.id);
      for (int i = 0; t && i < t->itemCount; ++i) {
        const DialogItemTemplate& item = t->items[i];
        const DWORD type = item.style & BS_TYPEMASK;
        HWND c = GetDlgItem(dlg, item.id);
        if (!item.className || std::string(item.className) != "BUTTON" || item.id == r.defaultId ||
            (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) || !c || !IsWindowEnabled(c))
          continue;
        const int id = item.id;
        gui::Focus(dlg, id);
        QApplication::processEvents();
        EXPECT_EQ(ShownDefaults(dlg), std::vector<std::string>{TextOf(c)});
        g_commands.clear();
        gui::PressKey(dlg, VK_RETURN);
        EXPECT_EQ(g_commands, (std::map<int, int>{{id, 1}})) << TextOf(c);
        break;
      }
    }
    DestroyWindow(dlg);
  }
  EXPECT_EQ(gui::HostName(), "qt");
}

// A group box names what it frames: two of one dialog with the same caption leave a person guessing.
TEST_F(DialogDefaultsOnQt, NoTwoGroupBoxesOfADialogShareACaption) {
  const std::map<HINSTANCE, std::string> modules = LoadDeliverables();
  for (const auto& [module, id] : gui::RegisteredDialogs()) {
    if (!modules.count(module)) continue;
    const DialogTemplate* t = gui::RegisteredDialog(module, id);
    std::set<std::string> captions;
    for (int i = 0; t && i < t->itemCount; ++i) {
      const DialogItemTemplate& item = t->items[i];
      if (!item.className || std::string(item.className) != "BUTTON" || (item.style & BS_TYPEMASK) != BS_GROUPBOX ||
          !item.text || !*item.text)
        continue;
      EXPECT_TRUE(captions.insert(item.text).second)
          << modules.at(module) << " dialog " << id << " (" << (t->caption ? t->caption : "") << ") has two group boxes \""
          << item.text << "\"";
    }
  }
}

}  // namespace
