// The demo form: rendered at 100 % and 150 % with no overlapping controls and
// every text fitting; scale changes keep proportions; the program starts
// without a display; a second start brings the first forward.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "demo_form.h"
#include "vantor/testing/qt_app.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

::testing::Environment* const gQt =
    ::testing::AddGlobalTestEnvironment(new vantor::testing::QtAppEnvironment<aApplication>());

// Gives the folder for the pictures: VANTOR_SHOT_DIR if set, otherwise "screenshots" under the
// working directory. It is created with its parents, and one that already exists is no error.
std::string ShotDir() {
  const char* dir = std::getenv("VANTOR_SHOT_DIR");
  std::string d = dir ? dir : "screenshots";
  std::filesystem::create_directories(d);
  return d;
}

// Ends each problem with a line break, so one string serves both the substring searches and the
// failure message.
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + "\n";
  return out;
}

// Each test starts at 100 % with the form's designed placement, whatever the
// test before left in the settings tree.
class FwGuiDemo : public vantor::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    aAppInit init;
    aClApp* app = aClApp::Instance();
    app->Scale.SetInt(100);
    // Dropping the node must come before a test builds its form. If no such child is found,
    // deleting the null pointer does nothing.
    delete app->SettingsRoot.node->FindChild("TFormDemo");
  }
};

TEST_F(FwGuiDemo, RendersAtTwoScalesWithoutOverlapsAndWithTextsThatFit) {
  TDemoForm form;
  aClApp& app = *aClApp::Instance();
  form.show();
  // An assertion, not an expectation: without an exposed window the sizes and pictures below would
  // mean nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle().toStdString(), "Play-out demo");
  EXPECT_EQ(form.play->Caption(), "Play");
  EXPECT_EQ(form.play->Hint(), "Starts the list (Ctrl+F5)");
  // The same form goes through both scales, so 150 % is reached by rescaling a form already on
  // show.
  for (int scale : {100, 150}) {
    app.Scale.Call(scale);
    QApplication::processEvents();
    EXPECT_EQ(form.Helper().AppliedScale(), scale);
    QImage shot = form.grab().toImage();
    // At 150 % the 640 pixel design width gives 640 * 150 / 100 = 960.
    EXPECT_EQ(shot.width(), 640 * scale / 100);
    std::string file = ShotDir() + "/formdemo-" + std::to_string(scale) + ".png";
    EXPECT_TRUE(shot.save(QString::fromStdString(file)));
    EXPECT_EQ(LayoutProblems(&form), std::vector<std::string>{}) << "at " << scale << " %";
  }
}

TEST_F(FwGuiDemo, TheCheckFindsOverlapsAndTextsThatDoNotFit) {
  TDemoForm form;
  form.show();
  // Too long even at the smallest font a caption is drawn with.
  std::string text;
  // Eight copies make a little over 800 characters.
  for (int i = 0; i < 8; ++i)
    text += "A status text far too long for the status line; it wraps onto lines the status line has no room for. ";
  form.status->SetCaption(text);
  // Positions are relative to the parent, so this puts Stop exactly on Play only while both sit in
  // the same one.
  form.stop->move(form.play->pos());
  std::string problems = Join(LayoutProblems(&form));
  EXPECT_NE(problems.find("Play overlaps Stop"), std::string::npos) << problems;
  EXPECT_NE(problems.find("the text of Status does not fit"), std::string::npos) << problems;
}

TEST_F(FwGuiDemo, ScaleKeepsProportionsBothWays) {
  TDemoForm form;
  aClApp& app = *aClApp::Instance();
  form.show();
  QWidget* bar = form.play->parentWidget();
  // Found by its Qt object name; under another name the result is null and the width read below
  // would fail.
  QWidget* side = form.findChild<QWidget*>("Volumes");
  // The reference sizes are taken at 100 %, before the first scale change.
  const QRect play = form.play->geometry(), stop = form.stop->geometry();
  const int column = form.grid->ColWidth(1), row = form.grid->RowHeight(0);
  const int barHeight = bar->height(), sideWidth = side->width();
  // Down, up, then back to the start. Each expectation is worked out from the 100 % sizes, not
  // from the step before, so rounding errors that pile up would show.
  for (int scale : {80, 200, 100}) {
    app.Scale.Call(scale);
    QApplication::processEvents();
    // Adding 50 before the integer division rounds to the nearest pixel: 12 at 80 % is (960 + 50)
    // / 100 = 10, where plain division would give 9.
    auto scaled = [scale](int v) { return (v * scale + 50) / 100; };  // rounded, as the scaling does
    EXPECT_EQ(form.size(), QSize(scaled(640), scaled(360))) << scale;
    EXPECT_EQ(bar->height(), scaled(barHeight)) << scale;
    EXPECT_EQ(side->width(), scaled(sideWidth)) << scale;
    EXPECT_EQ(form.play->width(), scaled(play.width())) << scale;
    EXPECT_EQ(form.stop->width(), scaled(stop.width())) << scale;
    EXPECT_EQ(form.grid->ColWidth(1), scaled(column)) << scale;
    EXPECT_EQ(form.grid->RowHeight(0), scaled(row)) << scale;
    // Buttons stretched across the bar keep its height less the bar's frame, which does not scale.
    EXPECT_EQ(form.play->height(), bar->height() - 2 * static_cast<TAPanel*>(bar)->Frame()) << scale;
  }
  // Compares the position too, which the loop leaves out.
  EXPECT_EQ(form.play->geometry(), play) << "back at 100 % nothing has drifted";
}

TEST_F(FwGuiDemo, StartsWithoutADisplay) {
  std::string program = vantor::testing::LibDir() + "/formdemo";
  auto r = vantor::testing::RunProgram(program, {"--smoke"},
                                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Nobody to answer: the box is logged and gets its safe answer.
  EXPECT_NE(r.output.find("Demo: Smoke test"), std::string::npos) << r.output;
  // The number is what the message box returned; the program adds "headless" only when it runs in
  // that mode, so one search checks both.
  EXPECT_NE(r.output.find("answer 0 headless"), std::string::npos) << r.output;
}

TEST_F(FwGuiDemo, RussianIsTheDefaultLanguageOnlyWithItsFileAndCountryCodeSeven) {
  std::string bin = vantor::testing::LibDir();
  std::string program = bin + "/formdemo";
  std::string file = bin + "/formdemoRussian.lng";
  std::map<std::string, std::string> russia = {
      {"QT_QPA_PLATFORM", "offscreen"}, {"LANG", "ru_RU.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
  // This run has to come before the language file is written, as it shows that the Russian locale
  // alone changes nothing.
  auto without = vantor::testing::RunProgram(program, {"--language"}, russia);
  EXPECT_NE(without.output.find("language -- Default --\nhelp " + bin + "/formdemo.hlp"), std::string::npos)
      << without.output;
  ASSERT_TRUE(vantor::testing::WriteText(file, "#DemoPlay\r\nPusk\r\n"));
  auto with = vantor::testing::RunProgram(program, {"--language"}, russia);
  // The language file is still in place here, so the default language must come from the German
  // locale.
  auto elsewhere = vantor::testing::RunProgram(
      program, {"--language"}, {{"QT_QPA_PLATFORM", "offscreen"}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}});
  // Left behind, the file would spoil the run without it the next time this test starts.
  std::filesystem::remove(file);
  EXPECT_NE(with.output.find("language Russian\n"), std::string::npos) << with.output;
  EXPECT_NE(elsewhere.output.find("language -- Default --"), std::string::npos) << elsewhere.output;
}

TEST_F(FwGuiDemo, ASecondStartBringsTheFirstForward) {
  std::string program = vantor::testing::LibDir() + "/formdemo";
  // Both starts share one root, and the socket awaited below lies under it.
  std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", "offscreen"}, {"VANTOR_ROOT", Root()}};
  vantor::testing::RunResult first;
  // Running the first program blocks until it ends, and it ends only once activated, so it needs a
  // thread of its own. The result belongs to that thread until the join.
  std::thread runner([&] { first = vantor::testing::RunProgram(program, {"--only-one", "TFormDemoOnce"}, env); });
  // The first is ready when it listens.
  std::string socket = Root() + "/run/TFormDemoOnce.activate";
  // Waits at most 2400 * 25 ms = 60 s. Running out does not fail the test here; the expectations
  // at the end decide.
  for (int i = 0; i < 2400 && !std::filesystem::exists(socket); ++i)  // a loaded machine may start it slowly
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto second = vantor::testing::RunProgram(program, {"--only-one", "TFormDemoOnce"}, env);
  // The activation makes the first program print its line and leave its event loop, which lets
  // this join return. Only then may its result be read.
  runner.join();
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("activated"), std::string::npos) << first.output;
}

}  // namespace
