// Every dialog of the four codecs on the Qt host, offscreen, opened as a
// client opens them (the library loaded by name, DRV_CONFIGURE, then each
// button that opens another dialog, and ICM_ABOUT): each is saved as a PNG
// and passes the layout check, and its picture band is shown. The file dialog
// of a codec's "Browse" is a real one, and a file is picked through it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/driver.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"
#include "vantor/testing/temp_root.h"
#include "vantor/testing/window_shots.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace gui = vantor::gui;
using vantor::testing::WindowShot;

namespace {

const HWND kOwner = reinterpret_cast<HWND>(0x10);  // a client's window that is not ours

struct Codec {
  const char* library;  // the Windows name the client loads
  const char* file;
  int configure;        // the configure dialog with the picture band
};
const Codec kCodecs[] = {{"KVIF.DLL", "kvif.so", 103}, {"KVDV.DLL", "kvdv.so", 101}, {"KVMJ.DLL", "kvmj.so", 103},
                         {"VNTD.DLL", "vntd.so", 101}};

std::vector<HWND> Children(HWND dlg) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

std::string TextOf(HWND w) {
  char text[256]{};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// The buttons that open another dialog: the codec choices of a setup dialog, "Advanced" and "About".
bool OpensADialog(HWND button) {
  static const std::set<std::string> kOpeners = {"About", "Advanced", "I frames only", "DV", "M-JPEG"};
  const DWORD type = static_cast<DWORD>(GetWindowLongA(button, GWL_STYLE)) & BS_TYPEMASK;
  return (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) && kOpeners.count(TextOf(button));
}

// How much of a dialog's picture band is not the dialog's plain background.
double PictureCover(const std::string& png, const RECT& band) {
  QImage shot(QString::fromStdString(png));
  if (shot.isNull()) return 0;
  const QRgb background = shot.pixel(1, shot.height() - 2);
  int drawn = 0, all = 0;
  for (int y = band.top; y < band.bottom && y < shot.height(); ++y)
    for (int x = band.left; x < band.right && x < shot.width(); ++x, ++all) drawn += shot.pixel(x, y) != background;
  return all ? static_cast<double>(drawn) / all : 0;
}

// The tallest band across a dialog, between its first control and its last,
// that no control reaches into: a band a person sees as a hole in the window.
int TallestEmptyBand(HWND dlg) {
  std::vector<std::pair<LONG, LONG>> rows;
  for (HWND c : Children(dlg)) {
    if (!(static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE)) & WS_VISIBLE)) continue;
    const RECT r = gui::ShownRect(c);
    if (r.bottom > r.top) rows.push_back({r.top, r.bottom});
  }
  std::sort(rows.begin(), rows.end());
  int tallest = 0;
  LONG reached = rows.empty() ? 0 : rows.front().second;
  for (const auto& [top, bottom] : rows) {
    tallest = std::max(tallest, static_cast<int>(top - reached));
    reached = std::max(reached, bottom);
  }
  return tallest;
}

class CodecWindowsOnQt : public vantor::testing::TempRootTest {
 protected:
  CodecWindowsOnQt() : TempRootTest("codec_windows_qt") {}
  void TearDown() override { gui::ResetHeadless(); }
};

TEST_F(CodecWindowsOnQt, EveryDialogAndAboutBoxIsLaidOutAsItsTemplateAndShowsItsPicture) {
  const std::string folder = vantor::testing::ScreenshotFolder(Dir());
  // The lists' "Add..." is answered: this test looks at the dialogs, not at the file dialog.
  gui::SetOpenFileAnswer([](const OPENFILENAMEA&) { return std::string(); });
  for (const Codec& codec : kCodecs) {
    SCOPED_TRACE(codec.library);
    HMODULE m = LoadLibraryA(codec.library);
    ASSERT_NE(m, nullptr);
    auto proc = reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(m, "DriverProc")));
    ASSERT_NE(proc, nullptr);
    std::set<int> seen;
    std::vector<WindowShot> shots;
    double bandCover = -1;
    gui::SetDialogDriver([&](HWND dlg, int id) {
      EXPECT_TRUE(gui::IsShownByHost(dlg)) << id;
      if (seen.insert(id).second) {
        const std::string name = std::string(codec.file).substr(0, 4) + "-dialog-" + std::to_string(id);
        shots.push_back(vantor::testing::ShootWindow(dlg, folder, name));
        const auto kids = Children(dlg);
        EXPECT_LE(TallestEmptyBand(dlg), 24) << name << ": an empty band across the window";
        if (id == codec.configure) bandCover = PictureCover(shots.back().png, gui::ShownRect(kids.front()));
        for (HWND c : kids)
          if (OpensADialog(c) && IsWindow(dlg)) gui::Click(dlg, GetDlgCtrlID(c));
      }
      if (IsWindow(dlg) && !gui::IsEnded(dlg)) gui::Click(dlg, GetDlgItem(dlg, IDCANCEL) ? IDCANCEL : IDOK);
    });
    proc(0, nullptr, DRV_CONFIGURE, reinterpret_cast<LPARAM>(kOwner), 0);
    const auto codes = vantor::vfw::RegisterCodecModule(vantor::testing::LibDir() + "/" + codec.file);
    ASSERT_FALSE(codes.empty());
    const std::string& f = codes.front();
    HIC c = ICOpen(ICTYPE_VIDEO, MAKEFOURCC(f[0], f[1], f[2], f[3]), ICMODE_DECOMPRESS);
    ASSERT_NE(c, nullptr) << f;
    ICAbout(c, kOwner);
    ICClose(c);
    gui::SetDialogDriver(nullptr);

    EXPECT_TRUE(seen.count(codec.configure));
    EXPECT_GE(seen.size(), 3u) << "configure, the application list and the about box";
    for (const WindowShot& s : shots) EXPECT_TRUE(s.problems.empty()) << vantor::testing::Describe(s);
    EXPECT_GT(bandCover, 0.5) << "the picture band is drawn";
  }
  EXPECT_EQ(gui::HostName(), "qt");
}

// A person's pick in the file dialog: the name typed into the dialog's file box and Open pressed.
void PickInFileDialog(const std::string& path, bool* seen) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, path, seen] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    timer->stop();
    timer->deleteLater();
    *seen = true;
    EXPECT_EQ(d->windowTitle().toStdString(), "Choose Application");
    EXPECT_EQ(d->nameFilters().join('|').toStdString(), "Applications (*.exe)") << "the Windows filter, shown once";
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), "") << "the initial \"*.exe\" is a filter, not a name";
    name->setText(QString::fromStdString(path));
    auto* buttons = d->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Open)->click();
  });
  timer->start(20);
}

TEST_F(CodecWindowsOnQt, BrowseOpensARealFileDialogAndTakesTheFilePickedInIt) {
  const std::string exe = Dir() + "/Player.exe";
  std::ofstream(exe) << "MZ";
  HMODULE m = LoadLibraryA("KVIF.DLL");
  ASSERT_NE(m, nullptr);
  auto proc = reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(m, "DriverProc")));
  constexpr int kEditHost = 1009, kBrowse = 1012, kIFramesOnly = 1001;
  bool dialogSeen = false;
  std::string chosen;
  gui::SetDialogDriver([&](HWND dlg, int id) {
    if (id == 101) gui::Click(dlg, kIFramesOnly);
    if (id == 103) {
      PickInFileDialog(exe, &dialogSeen);
      gui::Click(dlg, kBrowse);
      chosen = gui::Text(dlg, kEditHost);
    }
    gui::Click(dlg, IDCANCEL);
  });
  proc(0, nullptr, DRV_CONFIGURE, reinterpret_cast<LPARAM>(kOwner), 0);
  gui::SetDialogDriver(nullptr);
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(chosen, "player.exe");
}

}  // namespace
