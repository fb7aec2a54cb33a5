// The system's windows on a real X server: the screenshot tests of the codec,
// mixer, capture and plug-in windows run once offscreen and once under Xvfb
// with Qt's xcb platform, and each window's two pictures are the same but for
// focus shading (the active window's focused control).
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;
  const char* filter;
};
const Program kPrograms[] = {
    {"e2e_codec_windows_qt_test", "*EveryDialog*"},
    {"mixer_panel_qt_tests", "*Dialogs*"},
    {"vntdgrab_dialogs_qt_test", "*"},
    {"fx_tessa_dialog_qt_test", "QtDialogTest.*"},
};

class WindowsOnXvfb : public vantor::testing::TempRootTest {
 protected:
  WindowsOnXvfb() : TempRootTest("windows_xvfb") {}

  // Runs every program on one platform; the pictures land in `folder`.
  void Shoot(const std::string& platform, const std::string& folder) {
    fs::create_directories(folder);
    for (const Program& p : kPrograms) {
      const std::string bin = vantor::testing::LibDir() + "/" + p.name;
      if (!fs::exists(bin)) continue;
      std::vector<std::string> args = {"--gtest_filter=" + std::string(p.filter)};
      std::string program = bin;
      if (platform == "xcb") {
        args.insert(args.begin(), {"-a", "-s", "-screen 0 1280x1024x24", bin});
        program = "/usr/bin/xvfb-run";
      }
      // The X platform's own libraries (D-Bus) keep memory to the end of the process; that is not ours.
      const char* asan = std::getenv("ASAN_OPTIONS");
      const std::string asanOptions = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
      const auto r = vantor::testing::RunProgram(program, args,
                                                 {{"VANTOR_GUI", "qt"},
                                                  {"QT_QPA_PLATFORM", platform},
                                                  {"VANTOR_SCREENSHOTS", folder},
                                                  {"ASAN_OPTIONS", asanOptions}});
      EXPECT_EQ(r.exitCode, 0) << p.name << " on " << platform << ":\n" << r.output;
    }
  }
};

TEST_F(WindowsOnXvfb, GiveTheSamePicturesAsOffscreen) {
  if (!fs::exists("/usr/bin/xvfb-run") || !fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb here";
  const std::string offscreen = Dir() + "/offscreen", xcb = Dir() + "/xcb";
  Shoot("offscreen", offscreen);
  Shoot("xcb", xcb);
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(offscreen)) {
    if (entry.path().extension() != ".png") continue;
    const std::string name = entry.path().filename().string();
    const QImage a(QString::fromStdString(entry.path().string()));
    const QImage b(QString::fromStdString(xcb + "/" + name));
    ASSERT_FALSE(b.isNull()) << name << " was not shown under Xvfb";
    ASSERT_EQ(a.size(), b.size()) << name;
    // Focus shading (the active window's focused button is shaded a little differently) changes colours
    // slightly; a control drawn elsewhere, cut or missing changes them plainly.
    long differ = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        differ += d > 40;
      }
    EXPECT_LT(differ, static_cast<long>(a.width()) * a.height() / 200) << name << ": " << differ << " pixels differ";
    ++compared;
  }
  EXPECT_GE(compared, 20) << "every codec, mixer, capture and plug-in window";
}

}  // namespace
