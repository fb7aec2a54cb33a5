// The deliverables' modal windows on the Qt host (offscreen), opened as their
// clients open them and used as a person uses them, with no dialog driver: a
// codec's setup dialog (and the configure dialog it opens over itself), the
// capture driver's Video Source dialog and the plug-in's dialog each end on a
// click or a key that arrives as Qt's events, and the call that opened it
// returns with no Win32 message behind that input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e_support.h"
#include "emu/board/board.h"
#include "emu/board/capture.h"
#include "emu/hosts/effect_host.h"
#include "formats/plugin/host_interface.h"
#include "platform/gui/driver.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "vantor/testing/person.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace {

using namespace vantor::testing;
namespace gui = vantor::gui;

class ModalWindowsOnQt : public e2e::FreshRoot {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    gui::ResetHeadless();
  }

  // Opens a window through `open` while a person does `act`; `open` returns once the window is closed.
  static void AsAPerson(const std::string& caption, std::function<bool()> act, const std::function<void()>& open) {
    Person person(std::move(act));
    open();
    person.Returned();
    EXPECT_TRUE(person.Acted()) << caption;
    EXPECT_FALSE(person.NeededAMessage()) << caption << ": its loop waited for a message after the person's input";
    EXPECT_EQ(FindWindowA(nullptr, caption.c_str()), nullptr) << caption << " is still there";
  }
};

TEST_F(ModalWindowsOnQt, ACodecsSetupDialogAndTheDialogItOpensEndOnAClickOrAKey) {
  HMODULE m = LoadLibraryA("KVIF.DLL");
  ASSERT_NE(m, nullptr);
  auto proc = reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(m, "DriverProc")));
  ASSERT_NE(proc, nullptr);
  const HWND client = reinterpret_cast<HWND>(0x10);  // a client's window that is not ours
  constexpr int kIFramesOnly = 1001;
  // The setup dialog's only button ("OK") has the id IDCANCEL.
  AsAPerson("Configure your MPEG2", [] { return ClickControl("Configure your MPEG2", IDCANCEL); },
            [&] { proc(0, nullptr, DRV_CONFIGURE, reinterpret_cast<LPARAM>(client), 0); });
  // "I frames only" opens the configure dialog over the setup dialog: Escape ends it, and then the
  // setup (whose focus is back on "I frames only", which Return would press again).
  const char* configure = "Configure Korvane MPEG2 I-frames";
  AsAPerson("Configure your MPEG2",
            Steps({[] { return ClickControl("Configure your MPEG2", kIFramesOnly); },
                   [=] { return PressKeyIn(configure, Qt::Key_Escape); },
                   [=] { return !ShownWindow(configure) && PressKeyIn("Configure your MPEG2", Qt::Key_Escape); }}),
            [&] { proc(0, nullptr, DRV_CONFIGURE, reinterpret_cast<LPARAM>(client), 0); });
  EXPECT_EQ(FindWindowA(nullptr, configure), nullptr);
}

// The push buttons of the shown window `caption` drawn as the default, and the text of the focused widget.
std::string DrawnDefaults(const std::string& caption) {
  std::string out;
  QWidget* top = WidgetOf(ShownWindow(caption));
  for (QPushButton* b : top ? top->findChildren<QPushButton*>() : QList<QPushButton*>())
    if (b->isVisible() && b->isDefault()) out += (out.empty() ? "" : ",") + b->text().toStdString();
  return out;
}
std::string Focused(const std::string& caption) {
  QWidget* top = WidgetOf(ShownWindow(caption));
  QWidget* focus = top ? top->focusWidget() : nullptr;
  if (auto* b = qobject_cast<QPushButton*>(focus)) return b->text().toStdString();
  return focus ? focus->metaObject()->className() : "nothing";
}

TEST_F(ModalWindowsOnQt, ReturnInTheMJpegSetupPressesTheButtonDrawnAsTheDefault) {
  HMODULE m = LoadLibraryA("KVMJ.DLL");
  ASSERT_NE(m, nullptr);
  auto proc = reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(m, "DriverProc")));
  ASSERT_NE(proc, nullptr);
  const char* setup = "Configure your M-JPEG";
  const char* configure = "Configure Korvane M-JPEG";  // what its "M-JPEG" button opens
  // Before each Return: the focused button and the one drawn as the default.
  std::vector<std::string> seen;
  auto look = [&] { seen.push_back(Focused(setup) + " / " + DrawnDefaults(setup)); };
  AsAPerson(setup,
            Steps({[&] { return ShownWindow(setup) && (look(), PressKeyIn(setup, Qt::Key_Return)); },
                   [&] { return PressKeyIn(configure, Qt::Key_Escape); },
                   // Tab twice: to "About", then to "OK"; Return there ends the setup.
                   [&] { return !ShownWindow(configure) && PressKeyIn(setup, Qt::Key_Tab); },
                   [&] { return (look(), PressKeyIn(setup, Qt::Key_Tab)); },
                   [&] { return (look(), PressKeyIn(setup, Qt::Key_Return)); }}),
            [&] { proc(0, nullptr, DRV_CONFIGURE, static_cast<LPARAM>(0x10), 0); });
  EXPECT_EQ(seen, (std::vector<std::string>{"M-JPEG / M-JPEG", "About / About", "OK / OK"}));
}

TEST_F(ModalWindowsOnQt, TheCaptureDriversVideoSourceDialogEndsOnCancel) {
  ASSERT_EQ(Register().exitCode, 0);
  std::filesystem::create_directories(Root() + "/system");
  std::filesystem::copy_file(e2e::BinDir() + "/vntdgrab.res", Root() + "/system/vntdgrab.res");
  vantor::emu::Board::Instance().Reset();
  vantor::emu::BoardCapture::Instance().Reset();
  HVIDEO source = nullptr;
  ASSERT_EQ(videoOpen(&source, 0, VIDEO_EXTERNALIN), DV_ERR_OK);
  DWORD result = 0xFFFF;
  AsAPerson("Video Source", [] { return ClickControl("Video Source", IDCANCEL); },
            [&] { result = videoDialog(source, nullptr, 0); });
  EXPECT_EQ(result, DV_ERR_OK);
  videoClose(source);
}

TEST_F(ModalWindowsOnQt, ThePlugInsDialogEndsOnReturnAndOnCancel) {
  std::string error;
  auto plugin = vantor::emu::EffectPlugin::Open(e2e::BinDir() + "/Fx-tessa.so", error);
  ASSERT_NE(plugin, nullptr) << error;
  for (const auto& [what, act] : std::initializer_list<std::pair<const char*, std::function<bool()>>>{
           {"Return", [] { return PressKeyIn("Alpha Replace", Qt::Key_Return); }},
           {"Cancel", [] { return ClickControl("Alpha Replace", IDCANCEL); }}}) {
    SCOPED_TRACE(what);
    vantor::emu::EffectInstance effect;
    AsAPerson("Alpha Replace", act, [&] { plugin->Call(kSelectorSetup, effect.effect()); });
  }
}

}  // namespace
