// The Zumdex program on a 1280 x 1024 screen with a window manager (Xvfb,
// openbox, Qt's xcb platform), used as a person uses it, through XTest
// (xdotool): the panel opens whole on the screen with its title bar on it; a
// click on its Devices button opens the Devices dialog over it, which closes
// on Cancel clicked, on Return and on Alt+F4, each time giving the panel back
// (the next click on Devices opens it again); Alt+F4 on the panel ends the
// program. Help whose viewer ends with a failure (xdg-open with no browser)
// says so in a box, from the tool button, from F1 on the panel, and from the
// Settings dialog's Help button and F1; F1 in the About dialog gives a box
// that belongs to About, which has the keys again once the box is closed; a
// second click on Help while its viewer is still opening the page starts no
// second viewer; a double click on Help whose viewer fails starts one viewer
// and shows one box.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mixer/panel/resources.h"
#include "platform/gui/dialog.h"
#include "platform/gui/driver.h"
#include "platform/gui/headless.h"
#include "vantor/testing/another_program.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"
#include "vantor/testing/x_input.h"
#include "vantor/testing/x_server.h"

VANTOR_QT_TEST_PROCESS();

extern char** environ;

namespace {

using vantor::testing::RunProgram;
using namespace vantor::mixer;

constexpr int kWidth = 1280, kHeight = 1024;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
std::ostream& operator<<(std::ostream& o, const Rect& r) { return o << r.x << "," << r.y << " " << r.w << "x" << r.h; }

using vantor::testing::XTool;
using vantor::testing::xinput::Xdo;

// Waits (the bound only ends a hang) until `ready` answers true.
bool WaitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 600; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A visible window of the program whose name is `name` (any visible one of the program for ""), or "".
std::string VisibleWindow(pid_t pid, const std::string& name) {
  const std::vector<std::string> ids =
      vantor::testing::xinput::SearchWindows(name.empty() ? std::vector<std::string>{"--onlyvisible", "--pid", std::to_string(pid)}
                                                          : std::vector<std::string>{"--onlyvisible", "--name", "^" + name + "$"});
  return ids.empty() ? std::string() : ids.front();
}

// The window's inside on the screen, and with the frame the window manager gave it (none yet: false).
bool Geometry(const std::string& id, Rect& inside, Rect& frame) {
  // xwininfo given no window id waits for a click that picks one.
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string info = XTool("/usr/bin/xwininfo", {"-id", id});
  auto field = [&](const std::string& name) {
    const auto at = info.find(name + ":");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size() + 1);
  };
  inside = Rect{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
  const std::string extents = XTool("/usr/bin/xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
  int left = 0, right = 0, top = 0, bottom = 0;
  const auto eq = extents.find('=');
  if (eq == std::string::npos || std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
    return false;
  frame = Rect{inside.x - left, inside.y - top, inside.w + left + right, inside.h + top + bottom};
  return inside.w > 0 && top > 0;
}

bool WholeOnScreen(const Rect& r) { return r.x >= 0 && r.y >= 0 && r.x + r.w <= kWidth && r.y + r.h <= kHeight; }

// The middle of a control of a template on the screen, its window's inside at `origin`.
std::pair<int, int> Middle(const Rect& origin, int templateId, int controlId) {
  const DialogTemplate* t = vantor::gui::RegisteredDialog(PanelInstance(), templateId);
  for (int i = 0; t && i < t->itemCount; ++i)
    if (t->items[i].id == controlId) {
      RECT r{t->items[i].x, t->items[i].y, t->items[i].x + t->items[i].cx, t->items[i].y + t->items[i].cy};
      MapDialogRect(nullptr, &r);  // with the same font, on the same display, as the program's
      return {origin.x + (r.left + r.right) / 2, origin.y + (r.top + r.bottom) / 2};
    }
  ADD_FAILURE() << "no control " << controlId << " in template " << templateId;
  return {0, 0};
}

void Click(std::pair<int, int> at) {
  Xdo({"mousemove", std::to_string(at.first), std::to_string(at.second)});
  Xdo({"click", "1"});
}

// Makes the window the active one and presses keys on it through XTest.
void Keys(const std::string& id, const std::string& keys) {
  Xdo({"windowactivate", id});
  EXPECT_TRUE(WaitFor([&] { return Xdo({"getactivewindow"}).find(id) == 0; })) << "window " << id << " never active";
  Xdo({"key", keys});
}

// Zumdex started on the test's screen, ended with the object.
struct Program {
  pid_t pid = 0;
  int status = -1;
  // What it writes on stderr goes to `errors` when one is named.
  explicit Program(const std::string& path, const std::string& errors = "") {
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  bool Ended() {
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = 0;
    return pid == 0;
  }
  ~Program() {
    if (!Ended()) vantor::testing::EndChild(pid);
  }
};

bool CanRun() {
  return vantor::testing::XServer::Available() && access("/usr/bin/xdotool", X_OK) == 0 &&
         access("/usr/bin/xwininfo", X_OK) == 0;
}

// Waits for the program's panel, shown and framed: its window, inside and frame.
bool PanelShown(pid_t pid, std::string& panel, Rect& inside, Rect& frame) {
  return WaitFor([&] {
    panel = VisibleWindow(pid, "");
    return !panel.empty() && Geometry(panel, inside, frame);
  });
}

// Waits for a visible window of the program named `name`, framed: its id, or "" when none came.
std::string FramedWindow(pid_t pid, const std::string& name) {
  std::string id;
  Rect inside, frame;
  return WaitFor([&] { return !(id = VisibleWindow(pid, name)).empty() && Geometry(id, inside, frame); }) ? id
                                                                                                        : std::string();
}

// Alt+F4 on the panel until the program has ended (a key taken before the panel had the focus is
// pressed again, as a person does).
void EndWithAltF4(Program& program, const std::string& panel) {
  for (int i = 0; i < 20 && !program.Ended(); ++i) {
    // Pressed again only while the panel is shown: once it has gone the program is ending, however slowly.
    if (VisibleWindow(program.pid, "").empty()) break;
    Keys(panel, "alt+F4");
    for (int j = 0; j < 30 && !program.Ended(); ++j) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(WaitFor([&] { return program.Ended(); })) << "Alt+F4 did not end the program";
}

class ZumdexOnAScreen : public vantor::testing::TempRootTest {
 protected:
  // Zumdex started with `viewer` as its help viewer and its debugger output, which says what help
  // did with each request, in zumdex.err.
  std::unique_ptr<Program> StartWithHelpViewer(const std::string& viewer) {
    setenv("VANTOR_HELP_VIEWER", viewer.c_str(), 1);
    setenv("VANTOR_DEBUG", "1", 1);
    auto zumdex = std::make_unique<Program>(vantor::testing::LibDir() + "/Zumdex", File("zumdex.err"));
    unsetenv("VANTOR_DEBUG");
    unsetenv("VANTOR_HELP_VIEWER");
    return zumdex;
  }
  // How many times the program has said `what` in zumdex.err.
  int TimesSaid(const std::string& what) {
    std::ifstream in(File("zumdex.err"));
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int times = 0;
    for (std::size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++times;
    return times;
  }
  // Each test on a screen of its own, managed by a window manager as a person's is.
  void SetUp() override {
    TempRootTest::SetUp();
    if (!CanRun()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
    x_ = std::make_unique<vantor::testing::XServer>(kWidth, kHeight);
    ASSERT_FALSE(x_->Display().empty());
    ASSERT_TRUE(x_->Managed());
  }
  void TearDown() override {
    x_.reset();
    TempRootTest::TearDown();
  }

  // A help viewer that ends as xdg-open does when it finds no program for web pages.
  std::string FailingViewer() {
    const std::string viewer = File("no-browser.sh");
    { std::ofstream(viewer) << "#!/bin/sh\nexit 3\n"; }
    chmod(viewer.c_str(), 0755);
    return viewer;
  }

 private:
  std::unique_ptr<vantor::testing::XServer> x_;
};

TEST_F(ZumdexOnAScreen, OpensWholeAndItsDevicesDialogOpensOverItAndClosesOnAPersonsInput) {
  // This process measures dialog units as the program does: the same font on the same display (the
  // window library loaded here as where a window is shown; a size query alone loads nothing).
  ASSERT_TRUE(vantor::gui::WindowsCanBeShown());
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), kWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), kHeight);
  RegisterPanelResources();

  Program ender(vantor::testing::LibDir() + "/Zumdex");
  ASSERT_GT(ender.pid, 0);
  const pid_t pid = ender.pid;

  std::string panel;
  Rect inside, frame;
  ASSERT_TRUE(PanelShown(pid, panel, inside, frame)) << "the panel was never shown framed";
  EXPECT_TRUE(WholeOnScreen(frame)) << "the panel with its frame at " << frame;
  EXPECT_GE(frame.y, 0) << "its title bar is off the screen";

  const auto devicesButton = Middle(inside, ids::kPanelTemplate, ids::kDevices);
  const struct {
    const char* how;
    std::function<void(const std::string& dialog, const Rect& at)> close;
  } ways[] = {
      {"Cancel clicked", [](const std::string&, const Rect& at) { Click(Middle(at, ids::kDevicesTemplate, IDCANCEL)); }},
      {"Return", [](const std::string& dialog, const Rect&) { Keys(dialog, "Return"); }},
      {"Alt+F4", [](const std::string& dialog, const Rect&) { Keys(dialog, "alt+F4"); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    std::string dialog;
    Rect dialogInside, dialogFrame;
    // As a person does: a click the panel took while it was still redrawing after the last dialog
    // opens nothing, and they click again; a click is repeated only while no Devices window is there.
    bool opened = false;
    for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
      if (attempt == 0 || VisibleWindow(pid, "Devices").empty()) Click(devicesButton);
      for (int i = 0; i < 100 && !opened; ++i) {
        dialog = VisibleWindow(pid, "Devices");
        opened = !dialog.empty() && Geometry(dialog, dialogInside, dialogFrame);
        if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ASSERT_TRUE(opened) << "the Devices dialog did not open (is the panel still disabled?)";
    EXPECT_TRUE(WholeOnScreen(dialogFrame)) << "Devices at " << dialogFrame;
    EXPECT_TRUE(frame.Contains(dialogFrame.x + dialogFrame.w / 2, dialogFrame.y + dialogFrame.h / 2))
        << "Devices at " << dialogFrame << " is not over the panel at " << frame;
    way.close(dialog, dialogInside);
    EXPECT_TRUE(WaitFor([&] { return VisibleWindow(pid, "Devices").empty(); })) << "the Devices dialog stayed open";
    EXPECT_FALSE(ender.Ended()) << "the program ended";
  }

  Keys(panel, "alt+F4");
  ASSERT_TRUE(WaitFor([&] { return ender.Ended(); })) << "Alt+F4 did not end the program";
  EXPECT_TRUE(WIFEXITED(ender.status) && WEXITSTATUS(ender.status) == 0);
}

TEST_F(ZumdexOnAScreen, HelpWhoseViewerFailsSaysWhyFromTheToolButtonF1AndSettings) {
  ASSERT_TRUE(vantor::gui::WindowsCanBeShown());
  RegisterPanelResources();
  setenv("VANTOR_HELP_VIEWER", FailingViewer().c_str(), 1);
  Program zumdex(vantor::testing::LibDir() + "/Zumdex");
  unsetenv("VANTOR_HELP_VIEWER");
  ASSERT_GT(zumdex.pid, 0);

  std::string panel;
  Rect inside, frame;
  ASSERT_TRUE(PanelShown(zumdex.pid, panel, inside, frame)) << "the panel was never shown framed";
  // Its box: the window the program shows captioned "Help", once it is framed.
  auto helpBox = [&] {
    const std::string box = FramedWindow(zumdex.pid, "Help");
    EXPECT_FALSE(box.empty()) << "no box said why help did not open";
    return box;
  };

  // The Settings dialog's Help: the box comes over the dialog, which stays open.
  Click(Middle(inside, ids::kPanelTemplate, ids::kSettings));
  std::string settings;
  Rect settingsInside, settingsFrame;
  ASSERT_TRUE(WaitFor([&] {
    settings = VisibleWindow(zumdex.pid, "Settings");
    return !settings.empty() && Geometry(settings, settingsInside, settingsFrame);
  })) << "the Settings dialog did not open";
  Click(Middle(settingsInside, ids::kSettingsTemplate, ids::kHelp));
  std::string box = helpBox();
  ASSERT_FALSE(box.empty());
  Keys(box, "Return");
  EXPECT_TRUE(WaitFor([&] { return VisibleWindow(zumdex.pid, "Help").empty(); })) << "the box stayed open";
  EXPECT_FALSE(VisibleWindow(zumdex.pid, "Settings").empty()) << "the Settings dialog went with the box";
  // F1 in the dialog: its help, as its Help button gives it.
  Keys(settings, "F1");
  box = helpBox();
  ASSERT_FALSE(box.empty()) << "F1 in the Settings dialog opened no help";
  Keys(box, "Return");
  EXPECT_TRUE(WaitFor([&] { return VisibleWindow(zumdex.pid, "Help").empty(); })) << "the box stayed open";
  // The dialog takes keys again once the box's loop has given it back: Escape until it closes.
  for (int i = 0; i < 20 && !VisibleWindow(zumdex.pid, "Settings").empty(); ++i) {
    Keys(settings, "Escape");
    for (int j = 0; j < 30 && !VisibleWindow(zumdex.pid, "Settings").empty(); ++j)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(VisibleWindow(zumdex.pid, "Settings").empty()) << "Escape did not close the Settings dialog";

  // The tool button's Help.
  Click(Middle(inside, ids::kPanelTemplate, ids::kHelp));
  box = helpBox();
  ASSERT_FALSE(box.empty());
  Keys(box, "Return");
  EXPECT_TRUE(WaitFor([&] { return VisibleWindow(zumdex.pid, "Help").empty(); })) << "the box stayed open";
  // F1 on the panel: the program's help, as the tool button gives it.
  Keys(panel, "F1");
  box = helpBox();
  ASSERT_FALSE(box.empty()) << "F1 on the panel opened no help";
  Keys(box, "Return");
  EXPECT_TRUE(WaitFor([&] { return VisibleWindow(zumdex.pid, "Help").empty(); })) << "the box stayed open";
  EndWithAltF4(zumdex, panel);
}

// F1 in the About dialog (which has no help of its own: the panel gives the program's) while help
// cannot open: the box belongs to About, the window asking, and when it is closed About is the
// active window again and takes Escape. Before, the box belonged to the panel, the panel was made
// active though About still held the program, and Return and Escape did nothing.
TEST_F(ZumdexOnAScreen, HelpAskedWithF1InAboutBelongsToAboutWhichTakesTheKeysAgainAfterTheBox) {
  const std::string failing = FailingViewer();
  // The box at once (no viewer to start), and once the viewer has ended without showing the file.
  const struct {
    const char* what;
    std::string viewer;
  } helps[] = {{"no viewer", "/nonexistent/viewer"}, {"a viewer that fails", failing}};
  for (const auto& help : helps) {
    SCOPED_TRACE(help.what);
    setenv("VANTOR_HELP_VIEWER", help.viewer.c_str(), 1);
    Program zumdex(vantor::testing::LibDir() + "/Zumdex");
    unsetenv("VANTOR_HELP_VIEWER");
    ASSERT_GT(zumdex.pid, 0);
    std::string panel;
    Rect inside, frame;
    ASSERT_TRUE(PanelShown(zumdex.pid, panel, inside, frame)) << "the panel was never shown framed";

    // About, as a person opens it: the panel's context menu, its "&About..." item by its key.
    std::string about;
    Rect aboutInside, aboutFrame;
    for (int attempt = 0; attempt < 6 && about.empty(); ++attempt) {
      Xdo({"mousemove", std::to_string(inside.x + inside.w / 2), std::to_string(inside.y + 8)});
      Xdo({"click", "3"});
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Xdo({"key", "a"});
      for (int i = 0; i < 50 && about.empty(); ++i) {
        const std::string shown = VisibleWindow(zumdex.pid, "About");
        if (!shown.empty() && Geometry(shown, aboutInside, aboutFrame)) about = shown;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ASSERT_FALSE(about.empty()) << "About did not open";

    Keys(about, "F1");
    const std::string box = FramedWindow(zumdex.pid, "Help");
    ASSERT_FALSE(box.empty()) << "F1 in About opened no help";
    char aboutId[32];
    std::snprintf(aboutId, sizeof aboutId, "# 0x%lx", std::stoul(about));
    const std::string owner = XTool("/usr/bin/xprop", {"-id", box, "WM_TRANSIENT_FOR"});
    EXPECT_NE(owner.find(aboutId), std::string::npos) << "the box is not About's: " << owner;
    Keys(box, "Return");
    ASSERT_TRUE(WaitFor([&] { return VisibleWindow(zumdex.pid, "Help").empty(); })) << "the box stayed open";
    // Nobody gives About the focus: it has it back from the box.
    EXPECT_TRUE(WaitFor([&] { return Xdo({"getactivewindow"}).find(about) == 0; }))
        << "About is not the active window; the active one is " << Xdo({"getactivewindow"});
    Xdo({"key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return VisibleWindow(zumdex.pid, "About").empty(); })) << "Escape did not close About";
    EndWithAltF4(zumdex, panel);
  }
}

// Help clicked again while its viewer is still opening the page (xdg-open looking for a browser on
// a busy machine): the person is waiting for that viewer, and no second one starts. Before, each
// click started another viewer.
TEST_F(ZumdexOnAScreen, ASecondClickOnHelpWhileItsViewerStartsStartsNoOther) {
  ASSERT_TRUE(vantor::gui::WindowsCanBeShown());
  RegisterPanelResources();
  // A viewer that writes down each start, and opens until the test lets it end (the bound only ends
  // a hang).
  const std::string viewer = File("slow-viewer.sh"), starts = File("starts"), go = File("go");
  std::ofstream(viewer) << "#!/bin/sh\necho started >> \"" << starts << "\"\ni=0\nwhile [ ! -e \"" << go
                        << "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n";
  chmod(viewer.c_str(), 0755);
  auto started = [&] {
    std::ifstream in(starts);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  };
  const auto zumdex = StartWithHelpViewer(viewer);
  ASSERT_GT(zumdex->pid, 0);
  std::string panel;
  Rect inside, frame;
  ASSERT_TRUE(PanelShown(zumdex->pid, panel, inside, frame)) << "the panel was never shown framed";
  const auto help = Middle(inside, ids::kPanelTemplate, ids::kHelp);
  Click(help);
  ASSERT_TRUE(WaitFor([&] { return started() >= 1; })) << "the first click started no viewer";
  Click(help);
  // The second click has been taken once the program says so, or once a second viewer has started.
  auto saysWaiting = [&] { return TimesSaid("the viewer started for it is still opening it") > 0; };
  EXPECT_TRUE(WaitFor([&] { return saysWaiting() || started() >= 2; })) << "the second click was never taken";
  EXPECT_EQ(started(), 1) << "the second click started another viewer";
  std::ofstream(go) << "";
  EndWithAltF4(*zumdex, panel);
}

// A double click on Help, its viewer failing at once (xdg-open with no browser): one request, so one
// viewer, and one box saying why, which Return closes; the program takes help requests again after
// it. Before, the double click started two viewers and showed two boxes one after the other.
TEST_F(ZumdexOnAScreen, ADoubleClickOnHelpWithAFailingViewerStartsOneViewerAndShowsOneBox) {
  ASSERT_TRUE(vantor::gui::WindowsCanBeShown());
  RegisterPanelResources();
  const auto zumdex = StartWithHelpViewer(FailingViewer());
  ASSERT_GT(zumdex->pid, 0);
  std::string panel;
  Rect inside, frame;
  ASSERT_TRUE(PanelShown(zumdex->pid, panel, inside, frame)) << "the panel was never shown framed";
  auto said = [&](const std::string& what) { return TimesSaid(what); };
  const auto help = Middle(inside, ids::kPanelTemplate, ids::kHelp);
  Xdo({"mousemove", std::to_string(help.first), std::to_string(help.second)});
  Xdo({"click", "--repeat", "2", "1"});
  // Both clicks taken (the second started a viewer or was told the first still answers it), or the
  // box came first (on a busy machine the viewer can fail before the second click is read; the box
  // then holds the click back).
  ASSERT_TRUE(WaitFor([&] {
    return said(" opened with ") + said("is still opening it") >= 2 || !VisibleWindow(zumdex->pid, "Help").empty();
  })) << "the double click was not taken";
  std::string box = FramedWindow(zumdex->pid, "Help");
  ASSERT_FALSE(box.empty()) << "no box said why help did not open";
  EXPECT_EQ(said(" opened with "), 1) << "the double click started more than one viewer";
  Keys(box, "Return");
  ASSERT_TRUE(WaitFor([&] { return VisibleWindow(zumdex->pid, "Help").empty(); })) << "the box stayed open";
  EXPECT_EQ(said("ended with code"), 1) << "more than one viewer's failure was told";
  // Asked again once told: a new request, a new viewer.
  Click(help);
  EXPECT_TRUE(WaitFor([&] { return said(" opened with ") == 2; })) << "help asked again started no viewer";
  box = FramedWindow(zumdex->pid, "Help");
  ASSERT_FALSE(box.empty()) << "help asked again said nothing";
  Keys(box, "Return");
  ASSERT_TRUE(WaitFor([&] { return VisibleWindow(zumdex->pid, "Help").empty(); })) << "the box stayed open";
  EndWithAltF4(*zumdex, panel);
}

// Help whose viewer fails after the person has turned to another program (xdg-open looking for a
// browser a few seconds): the box that says why waits for the person. It stands above the panel, is
// marked as wanting attention and leaves the other program the keys (a line typed there, Return
// included, reaches it); once the person turns back (a click on the panel's title bar) it is the
// active window and Return closes it, the panel active again. Before, it came modal and active,
// unmarked, and the Return typed in the other program closed it.
TEST_F(ZumdexOnAScreen, HelpsBoxThatComesWhileAnotherProgramIsActiveLeavesItTheKeys) {
  if (!vantor::testing::AnotherProgram::Available()) GTEST_SKIP() << "no xev here";
  ASSERT_TRUE(vantor::gui::WindowsCanBeShown());
  RegisterPanelResources();
  // A viewer that fails once the test lets it (the bound only ends a hang).
  const std::string viewer = File("failing-viewer.sh"), go = File("go");
  std::ofstream(viewer) << "#!/bin/sh\ni=0\nwhile [ ! -e \"" << go
                        << "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\nexit 3\n";
  chmod(viewer.c_str(), 0755);
  const auto zumdex = StartWithHelpViewer(viewer);
  ASSERT_GT(zumdex->pid, 0);
  std::string panel;
  Rect inside, frame;
  ASSERT_TRUE(PanelShown(zumdex->pid, panel, inside, frame)) << "the panel was never shown framed";
  vantor::testing::AnotherProgram other(File("keys"), 900, 700);
  ASSERT_NE(other.window, 0u) << "xev did not show its window";

  // Help, and the person turns to the other program and types there.
  Click(Middle(inside, ids::kPanelTemplate, ids::kHelp));
  ASSERT_TRUE(WaitFor([&] { return TimesSaid(" opened with ") == 1; })) << "the click started no viewer";
  other.Click();
  ASSERT_TRUE(WaitFor([&] { return other.Active(); })) << "the other program never became the active one";
  Xdo({"type", "ab"});
  ASSERT_TRUE(WaitFor([&] { return other.Keys() == "a b"; })) << other.Keys();
  std::ofstream(go) << "";
  const std::string box = FramedWindow(zumdex->pid, "Help");
  ASSERT_FALSE(box.empty()) << "no box said why help did not open";
  // Its place among the windows is settled once the window manager has framed it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(other.Active()) << "the box took the focus from the other program";
  const std::string state = XTool("/usr/bin/xprop", {"-id", box, "_NET_WM_STATE"});
  EXPECT_NE(state.find("_NET_WM_STATE_DEMANDS_ATTENTION"), std::string::npos) << "not marked as wanting attention: " << state;
  EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << "in the layer above every program's windows";
  namespace xinput = vantor::testing::xinput;
  EXPECT_GT(xinput::StackingPlace(std::stoul(box)), xinput::StackingPlace(std::stoul(panel))) << "the box is under the panel";
  Xdo({"type", "cd"});
  Xdo({"key", "Return"});
  EXPECT_TRUE(WaitFor([&] { return other.Keys() == "a b c d Return"; })) << "the other program got " << other.Keys();
  EXPECT_FALSE(VisibleWindow(zumdex->pid, "Help").empty()) << "the Return typed in the other program closed the box";

  // The person turns back: a click on the panel's title bar.
  Click({frame.x + 30, frame.y + 8});
  EXPECT_TRUE(WaitFor([&] { return Xdo({"getactivewindow"}).find(box) == 0; }))
      << "back at the panel, the box is not the active window; the active one is " << Xdo({"getactivewindow"});
  Xdo({"key", "Return"});
  EXPECT_TRUE(WaitFor([&] { return VisibleWindow(zumdex->pid, "Help").empty(); })) << "Return did not close the box";
  EXPECT_TRUE(WaitFor([&] { return Xdo({"getactivewindow"}).find(panel) == 0; }))
      << "the panel is not active again; the active one is " << Xdo({"getactivewindow"}) << " (the panel " << panel
      << ", the other program " << other.window << ", the box " << box << "); the panel's state "
      << XTool("/usr/bin/xprop", {"-id", panel, "_NET_WM_STATE"});
  EndWithAltF4(*zumdex, panel);
}

}  // namespace
