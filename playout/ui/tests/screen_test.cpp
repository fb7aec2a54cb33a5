// The program on a 1280 x 1024 screen with a window manager (Xvfb, openbox,
// Qt's xcb platform): the main window with its file pane fits, framed, and
// keeps its geometry exactly over five restarts, and every window its place
// over six; the log book, the settings dialog and the application centre open
// with their title bars on the screen and clear of the clock and Start, and
// clear of each other in every order of opening (on 1920 x 1080 too, also
// shown before the window manager framed them), at the same places in every
// order on fresh roots at 1280 x 1024 and 90 %, 1920 x 1080 and 100 % and
// 110 %, and on 800 x 600, none over the settings; the settings made
// bigger lay out to their size, made as small as they go still show every
// page; every caption whole at 60 % and no smaller than its window's text; every question is
// the topmost and active window whichever window asks it, and in no layer
// above other programs' windows (one that comes while another program is
// active, also after a click read late, leaves it the keys); the volume faders
// fill with the volume; the application centre shows the program's icon and
// the scale set in its field as its line says it.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QListWidget>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <map>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <tuple>

#include "framework/gui/draw_grid.h"
#include "framework/gui/window_stacking.h"
#include "demo_form.h"
#include "playout/ui/app_centre.h"
#include "playout/ui/file_pane.h"
#include "playout/ui/program.h"
#include "playout/ui/settings_dialog.h"
#include "run_vntryno.h"
#include "ui_fixture.h"
#include "vantor/testing/another_program.h"
#include "vantor/testing/busy_cores.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"
#include "vantor/testing/x_input.h"
#include "vantor/testing/x_server.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

// For the messages: QRect is in the global namespace, where lookup finds this.
inline std::ostream& operator<<(std::ostream& o, const QRect& r) {
  return o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline std::ostream& operator<<(std::ostream& o, const QSize& s) { return o << s.width() << "x" << s.height(); }

namespace vantor::testing {
namespace {

const QRect kScreen(0, 0, 1280, 1024);

// Framed: the window manager has put its title bar above the window's inside.
bool Framed(const QWidget* w) { return w->isVisible() && w->frameGeometry().top() < w->geometry().top(); }

QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Rows of the fader's groove filled with the highlight colour, and the
// first of them (-1 for none).
struct Fill {
  int rows = 0, first = -1;
};
Fill FillOf(TATrackBar* bar) {
  const QImage shot = bar->grab().toImage();
  Fill f;
  const int x = shot.width() / 2;
  for (int y = 0; y < shot.height(); ++y) {
    const QRgb p = shot.pixel(x, y);
    if (qBlue(p) - qRed(p) > 60) {
      ++f.rows;
      if (f.first < 0) f.first = y;
    }
  }
  return f;
}

bool ShowsPicture(const QLabel* label) {
  const QImage image = label->pixmap().toImage();
  if (image.isNull()) return false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

struct Geometry {
  QRect frame, inside;
  bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Geometry& g) { return o << "frame " << g.frame << " inside " << g.inside; }

// Starts the program, waits until its main window is framed, runs `check`
// on it and closes it; the main window's geometry as it was shown.
Geometry RunFramed(const std::function<void(TRynMainForm&)>& before, const std::function<void(TRynMainForm&)>& check) {
  Geometry shown;
  // The log book in the machine's root, not beside the test program.
  RunVntrynoLoggingTo(std::string(std::getenv("VANTOR_ROOT")) + "/logs", [&](TRynMainForm& main, TLogForm&) {
    SetMessageBoxPresenter([](void*, aStrd, aStrd, aStrd, aStrd) { return 1; }, nullptr);
    if (before) before(main);
    QTimer::singleShot(0, [&] {
      main.Timer1->stop();
      // The time limit only keeps a missing frame from hanging the test.
      EXPECT_TRUE(QTest::qWaitFor([&] { return Framed(&main); }, 30000)) << "the main window was never framed";
      shown = {main.frameGeometry(), main.geometry()};
      if (check) check(main);
      main.close();
    });
  });
  SetMessageBoxPresenter(nullptr, nullptr);
  return shown;
}

// A fresh machine for the program on the test's own screen, its window manager running.
void StartOn(const XServer& x, std::unique_ptr<UiMachine>& machine) {
  ASSERT_FALSE(x.Display().empty());
  ASSERT_TRUE(x.Managed());
  machine = std::make_unique<UiMachine>();
  ForgetWindowSettings();
}

TEST(VntrynoOnAScreen, FitsKeepsItsPlaceAndOpensItsWindowsClearOfTheClock) {
  if (!XServer::Available()) GTEST_SKIP() << "no Xvfb or openbox here";
  XServer x(1280, 1024);
  ASSERT_FALSE(x.Display().empty());
  ASSERT_TRUE(x.Managed());

  auto machine = std::make_unique<UiMachine>();
  ForgetWindowSettings();
  const Geometry first = RunFramed(
      [](TRynMainForm& main) {
        main.SoundVolume.SetText("100 80 65");
        main.Input2.SetItem(0, 1);
      },
      [](TRynMainForm& main) {
        EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), kScreen);
        // The whole window and every column of it on the screen at 100 %.
        EXPECT_TRUE(kScreen.contains(main.frameGeometry())) << main.frameGeometry();
        auto* pane = dynamic_cast<RynFileManager*>(main.FilePane());
        ASSERT_NE(pane, nullptr);
        for (QWidget* w : std::initializer_list<QWidget*>{main.TimeBox, main.BigTake, main.ResetJpeg, main.ControlColumn,
                                                          main.SoundAux, main.TrackVol2, pane->FilePanel,
                                                          pane->FileListView, main.ListGrid, main.ListGrid1}) {
          EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
          EXPECT_TRUE(main.geometry().contains(GlobalRect(w))) << w->objectName().toStdString() << " " << GlobalRect(w);
        }
        EXPECT_GE(pane->FileListView->height(), 150);
        EXPECT_GE(main.ListGrid->height(), 150);
        EXPECT_GE(main.ListGrid1->height(), 150);
        const char* dir = std::getenv("VANTOR_SHOT_DIR");
        if (dir) {
          std::filesystem::create_directories(dir);
          main.grab().save(QString::fromStdString(std::string(dir) + "/vntryno-xvfb-1280x1024.png"));
        }

        // The faders fill from the bottom up to the thumb, as far as the volume goes.
        main.RefreshMainWindow();
        const int volumes[] = {100, 80, 65};
        TATrackBar* bars[] = {main.TrackVolPlay, main.TrackVol1, main.TrackVol2};
        Fill fills[3];
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(main.Server().GetVolume(i), volumes[i]);
          fills[i] = FillOf(bars[i]);
          EXPECT_GT(fills[i].first, bars[i]->ThumbRect().center().y()) << "fader " << i << " fills above its thumb";
        }
        EXPECT_GT(fills[0].rows, 120);
        for (int i = 1; i < 3; ++i) {
          const double ratio = double(fills[i].rows) / fills[0].rows;
          EXPECT_NEAR(ratio, volumes[i] / 100.0, 0.08) << "fader " << i;
        }

        // The program's icon, in the window and in the application centre.
        EXPECT_FALSE(main.windowIcon().isNull());
        TAppCenterForm* centre = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* c = dynamic_cast<TAppCenterForm*>(w)) centre = c;
        ASSERT_NE(centre, nullptr);
        EXPECT_TRUE(ShowsPicture(centre->Icon));
        EXPECT_TRUE(ShowsPicture(centre->Image1));

        // The other windows: title bar on the screen, clock and Start uncovered.
        main.CallLog->ClickNow();
        main.CallSettings->ClickNow();
        main.Prosets->ClickNow();
        const QRect clock = GlobalRect(main.TimeBox), start = GlobalRect(main.BigTake);
        for (QWidget* w : std::initializer_list<QWidget*>{TLogForm::Current(), main.SettingsDialog(), centre}) {
          const std::string name = w->objectName().toStdString();
          EXPECT_TRUE(QTest::qWaitFor([&] { return Framed(w); }, 30000)) << name << " never framed";
          EXPECT_TRUE(kScreen.contains(w->frameGeometry())) << name << " " << w->frameGeometry();
          EXPECT_FALSE(w->frameGeometry().intersects(clock)) << name << " covers the clock";
          EXPECT_FALSE(w->frameGeometry().intersects(start)) << name << " covers Start";
        }
      });
  EXPECT_TRUE(kScreen.contains(first.frame)) << first;

  for (int restart = 1; restart <= 5; ++restart) {
    machine = Restarted(std::move(machine));
    EXPECT_EQ(RunFramed({}, {}), first) << "restart " << restart;
  }
}

// A person's click in the middle of a widget (or at a point of it), through XTest.
void ClickOn(const QWidget* w, std::optional<QPoint> point = std::nullopt) {
  const QPoint at = w->mapToGlobal(point.value_or(w->rect().center()));
  xinput::Click(at.x(), at.y());
}

TAppCenterForm* Centre() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* c = dynamic_cast<TAppCenterForm*>(w)) return c;
  return nullptr;
}

// Active in Qt's eyes and in the window manager's.
bool Active(QWidget* w) { return w->isActiveWindow() && xinput::ActiveWindow() == w->winId(); }

// Above `other` in the window manager's stacking order.
bool Above(const QWidget* w, const QWidget* other) {
  const int place = xinput::StackingPlace(w->winId());
  return place >= 0 && place > xinput::StackingPlace(other->winId());
}

// Framed in the window manager's eyes (its frame's extents set on the window): Qt may learn a
// box's frame late, when the window manager has not moved it.
bool FramedByTheManager(const QWidget* w) {
  const std::string out = XTool("/usr/bin/xprop", {"-id", std::to_string(w->winId()), "_NET_FRAME_EXTENTS"});
  const auto eq = out.find('=');
  int left = 0, right = 0, top = 0;
  return w->isVisible() && eq != std::string::npos &&
         std::sscanf(out.c_str() + eq + 1, " %d, %d, %d", &left, &right, &top) == 3 && top > 0;
}

// Runs `open` (a person's click that shows a modal window) and, from inside the modal loop it
// starts, waits until the modal window is framed and `ready` holds for it, then `check`s it and
// closes it with Escape typed through XTest. Only a window that never gets ready waits out the
// deadline; one that Escape does not reach is then closed by the test. False when none opened.
bool OnTheModalWindow(const std::function<void()>& open, const std::function<bool(QWidget*)>& ready,
                      const std::function<void(QWidget*)>& check) {
  bool opened = false, closed = false, escaped = false;
  QElapsedTimer waited;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      if (opened) closed = true;
      return;
    }
    if (!opened) {
      opened = true;
      waited.start();
    }
    if (escaped) {
      if (waited.elapsed() > 30000) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
      }
      return;
    }
    if ((!FramedByTheManager(modal) || !ready(modal)) && waited.elapsed() < 30000) return;
    check(modal);
    escaped = true;
    waited.restart();
    xinput::Keys("Escape");
  });
  poll.start(50);
  open();
  EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 90000)) << "no modal window opened and closed";
  poll.stop();
  return opened;
}

// The topmost window in the window manager's stacking order.
bool Topmost(const QWidget* w) {
  const auto order = xinput::Stacking();
  return !order.empty() && order.back() == w->winId();
}

// The three windows the main window's buttons open.
struct Owned {
  const char* name;
  TRynButton* button;
  QWidget* window;
};

// The three, as the main window's buttons open them.
std::vector<Owned> OwnedWindows(TRynMainForm& main) {
  return {{"Settings", main.CallSettings, main.SettingsDialog()},
          {"Log book", main.CallLog, TLogForm::Current()},
          {"Program", main.Prosets, Centre()}};
}

// The names of those of `which`, in that order, for a trace.
std::string Named(const std::vector<Owned>& rows, const std::vector<int>& which) {
  std::string named;
  for (int i : which) named += std::string(rows[i].name) + " ";
  return named;
}

// Each hidden, and where a window never placed stands: over the clock.
void NeverPlaced(const std::vector<Owned>& rows) {
  for (const Owned& row : rows) {
    row.window->hide();
    PlaceFramed(row.window, QPoint(0, 0));
  }
}

// What the screen shows when a click did not bring `w` forward: how `w` stands, which window the
// window manager has made active, and which window is under the pointer.
std::string HowItStands(const QWidget* w) {
  std::ostringstream o;
  const QWidget* active = QApplication::activeWindow();
  const QWidget* modal = QApplication::activeModalWidget();
  o << w->objectName().toStdString() << (w->isVisible() ? " shown" : " hidden")
    << (FramedByTheManager(w) ? ", framed" : ", not framed") << (Framed(w) ? "" : " (Qt has not learnt a frame)")
    << ", window " << w->winId() << " at " << xinput::StackingPlace(w->winId()) << " of "
    << xinput::Stacking().size() << " in the stacking; active: " << xinput::ActiveWindow() << " ("
    << (active ? active->objectName().toStdString() : std::string("none")) << " for the program)"
    << (modal ? "; a modal window is open: " + modal->objectName().toStdString() : std::string())
    << "; under the pointer: " << xinput::Xdo({"getmouselocation", "--shell"});
  return o.str();
}

// Counts the button releases that reach a widget or one inside it.
class PressCounter : public QObject {
 public:
  explicit PressCounter(QWidget* w) : w_(w) { qApp->installEventFilter(this); }
  ~PressCounter() override { qApp->removeEventFilter(this); }
  int presses = 0;

 protected:
  bool eventFilter(QObject* to, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease)
      if (auto* widget = qobject_cast<QWidget*>(to); widget && (widget == w_ || w_->isAncestorOf(widget))) ++presses;
    return false;
  }

 private:
  QWidget* w_;
};

// A person's click on `on` brings `w` to the front, framed (in the window manager's eyes: Qt may
// keep a window's frame it learnt before the manager said it) and active. A click that never reached
// `on` (lost while the machine was busy) is given again, as a person clicks again; one that reached
// it and brought nothing is what the test is for. Empty when it came; else what the screen showed.
std::string ClickUntilActive(QWidget* on, QWidget* w) {
  PressCounter reached(on);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const int before = reached.presses;
    ClickOn(on);
    const auto came = [&] { return Active(w) && FramedByTheManager(w); };
    if (QTest::qWaitFor([&] { return reached.presses > before || came(); }, 10000))
      return QTest::qWaitFor(came, 30000) ? std::string() : HowItStands(w);
  }
  return "the clicks never reached " + on->objectName().toStdString() + "; " + HowItStands(w);
}

// The window's button opens its window, or brings it to the front with the focus.
std::string OpenWithItsButton(const Owned& row) { return ClickUntilActive(row.button, row.window); }

// Every question the program asks (a box, a file or folder dialog, Help's box) is the topmost window
// and the active one, whichever window asks it (the main window, the settings, the application
// centre, the log book) and whichever of these windows are open. Each question is closed with
// Escape as a person closes it.
void EveryQuestionOnTop(TRynMainForm& main, const std::vector<Owned>& rows) {
  auto* sets = dynamic_cast<TSetsForm*>(main.SettingsDialog());
  TAppCenterForm* centre = Centre();
  ASSERT_TRUE(sets && centre);
  struct Question {
    const char* what;
    std::function<void()> ask;
  };
  const std::vector<Question> fromMain{{"Help", [&] { ClickOn(main.Help); }},
                                       {"I/O settings", [&] { ClickOn(main.IoSettings); }},
                                       {"Open list", [&] { main.LoadList->ClickNow(); }}};
  const std::vector<Question> fromSettings{
      {"F1", [] { xinput::Keys("F1"); }},
      {"Logs folder",
       [&] {
         QTabBar* tabs = sets->Pages->tabBar();
         const QPoint page = tabs->mapToGlobal(tabs->tabRect(4).center());
         xinput::Click(page.x(), page.y());
         ASSERT_TRUE(QTest::qWaitFor([&] { return sets->Pages->currentIndex() == 4; }, 30000));
         ClickOn(sets->LogsFolderButton);
       }},
      {"Help", [&] { ClickOn(sets->ButtonHelp); }}};
  const std::vector<Question> fromCentre{{"Help", [&] { ClickOn(centre->ButtonHelp); }},
                                         {"F1", [] { xinput::Keys("F1"); }}};
  const std::vector<Question> fromLog{{"F1", [] { xinput::Keys("F1"); }}};
  // Settings, log book, application centre: the questions each window asks.
  const std::vector<Question>* asked[] = {&fromSettings, &fromLog, &fromCentre};
  auto nameOfTopmost = [&] {
    const auto order = xinput::Stacking();
    if (order.empty()) return std::string("nothing");
    if (order.back() == main.winId()) return std::string("the main window");
    for (const Owned& row : rows)
      if (order.back() == row.window->winId()) return std::string(row.name);
    return std::string("another window");
  };
  auto ask = [&](const char* who, const Question& q) {
    SCOPED_TRACE(std::string(q.what) + " asked from " + who);
    bool active = false, topmost = false;
    std::string under;
    EXPECT_TRUE(OnTheModalWindow(
        q.ask, [](QWidget* modal) { return Active(modal) && Topmost(modal); },
        [&](QWidget* modal) {
          active = Active(modal);
          topmost = Topmost(modal);
          if (!topmost) under = nameOfTopmost();
          EXPECT_TRUE(qobject_cast<QMessageBox*>(modal) || qobject_cast<QFileDialog*>(modal));
        }))
        << "no question was asked";
    EXPECT_TRUE(active) << "the window manager did not make it the active window";
    EXPECT_TRUE(topmost) << "it is under " << under;
  };
  const std::vector<std::vector<int>> openTogether{{0}, {2}, {1}, {0, 1, 2}};
  int turn = 0;
  for (const std::vector<int>& open : openTogether) {
    SCOPED_TRACE("open: " + Named(rows, open));
    for (const Owned& row : rows) row.window->hide();
    for (int i : open) {
      ASSERT_EQ(OpenWithItsButton(rows[i]), "") << rows[i].name << " did not open";
    }
    const bool all = open.size() == rows.size();
    // The main window asks with its window active; every question of it once all three are open.
    ASSERT_EQ(ClickUntilActive(main.TimeBox, &main), "") << "the click did not reach the main window";
    for (std::size_t q = 0; q < (all ? fromMain.size() : 1); ++q) ask("the main window", fromMain[(turn + q) % fromMain.size()]);
    for (int i : open) {
      const std::vector<Question>& questions = *asked[i];
      for (std::size_t q = 0; q < (all ? questions.size() : 1); ++q) {
        // Its button brings it to the front with the focus, ready for its keys.
        ASSERT_EQ(OpenWithItsButton(rows[i]), "") << rows[i].name << " did not come to the front";
        ask(rows[i].name, questions[(turn + q) % questions.size()]);
      }
    }
    ++turn;
  }
  for (const Owned& row : rows) row.window->hide();
}

QRect OnTheScreen(const QWidget* w);

// The log book, the settings and the application centre opened together on the screen they are
// laid out for (1280 x 1024) stand clear of each other, of the clock and Start, in every order of
// opening, each window starting where one never placed stands; every page of the settings can be
// chosen with a click on its tab.
void ClearOfEachOtherInEveryOrder(TRynMainForm& main, const std::vector<Owned>& rows) {
  auto* sets = dynamic_cast<TSetsForm*>(main.SettingsDialog());
  ASSERT_NE(sets, nullptr);
  const QRect clock = GlobalRect(main.TimeBox), start = GlobalRect(main.BigTake);
  std::vector<int> order{0, 1, 2};
  do {
    SCOPED_TRACE("opened in the order " + Named(rows, order));
    NeverPlaced(rows);
    for (int i : order) {
      ASSERT_EQ(OpenWithItsButton(rows[i]), "") << rows[i].name << " did not open";
    }
    // Where the window manager shows each, once it shows each where the program put it (on a
    // busy machine it may still be carrying out a move when the window already has the focus).
    std::vector<QRect> frames;
    for (const Owned& row : rows) {
      QRect frame;
      QTest::qWaitFor([&] { return (frame = OnTheScreen(row.window)) == row.window->frameGeometry(); }, 30000);
      frames.push_back(frame);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const QRect frame = frames[i];
      const auto where = [&] {
        std::ostringstream o;
        o << rows[i].name << " at " << frame << " (the program put it at " << rows[i].window->frameGeometry()
          << "); the clock at " << clock << ", Start at " << start << "; the main window at " << OnTheScreen(&main);
        return o.str();
      };
      EXPECT_TRUE(kScreen.contains(frame)) << where();
      EXPECT_FALSE(frame.intersects(clock) || frame.intersects(start)) << where();
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_FALSE(frame.intersects(frames[j])) << rows[i].name << " at " << frame << " covers " << rows[j].name
                                                  << " at " << frames[j];
    }
    QTabBar* tabs = sets->Pages->tabBar();
    for (int page = 0; page < tabs->count(); ++page) {
      const QPoint at = tabs->mapToGlobal(tabs->tabRect(page).center());
      xinput::Click(at.x(), at.y());
      if (!QTest::qWaitFor([&] { return sets->Pages->currentIndex() == page; }, 30000)) {
        ADD_FAILURE() << "the page " << tabs->tabText(page).toStdString() << " cannot be chosen";
        break;
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(VntrynoOnAScreen, TheWindowsTheButtonsOpenStandClearOfEachOtherAboveTheMainWindowAndUnderEveryQuestion) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  XServer x(1280, 1024);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  // Help with no viewer: its box comes at once.
  setenv("VANTOR_HELP_VIEWER", "/nonexistent/viewer", 1);
  RunFramed({}, [](TRynMainForm& main) {
    const std::vector<Owned> rows = OwnedWindows(main);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      ASSERT_NE(row.window, nullptr);
      ASSERT_EQ(OpenWithItsButton(row), "") << "the window did not open with the focus";
      // A click on the main window (its clock) makes it the active one; the
      // window stays shown above it, as an owned window does.
      ASSERT_EQ(ClickUntilActive(main.TimeBox, &main), "") << "the click did not reach the main window";
      EXPECT_TRUE(row.window->isVisible());
      EXPECT_GT(xinput::StackingPlace(row.window->winId()), xinput::StackingPlace(main.winId()))
          << "it went under the main window";
      // Its button again: in front, with the focus.
      EXPECT_EQ(OpenWithItsButton(row), "") << "the second press left it without the focus";
      EXPECT_EQ(xinput::StackingPlace(row.window->winId()), static_cast<int>(xinput::Stacking().size()) - 1)
          << "the second press left it behind another window";
      row.window->hide();
    }
    ClearOfEachOtherInEveryOrder(main, rows);
    // The program's own boxes, as a person meets them.
    PresentBoxesThroughTheApplication();
    EveryQuestionOnTop(main, rows);
  });
  unsetenv("VANTOR_HELP_VIEWER");
}

// With a window manager that places the program's other windows itself, at the screen's top left
// over the clock and Start (as one may that frames a window before it takes the program's place, on a
// busy machine), the log book, the settings and the application centre opened by a person's clicks
// stand where the program puts them once the window manager has framed them: clear of the clock, Start
// and each other; and after the next start where they were left, not a frame's size off. Before, they
// stayed where the window manager put them.
TEST(VntrynoOnAScreen, TheWindowsStandWhereTheProgramPutsThemOnceTheWindowManagerHasFramedThem) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  TempRoot files;
  const std::string config = ManagerConfigWithRules(
      files.File("rc.xml"), "<application type=\"dialog\"><position force=\"yes\"><x>0</x><y>0</y></position></application>");
  ASSERT_FALSE(config.empty()) << "no openbox configuration to start from";
  XServer x(1280, 1024, config);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  std::vector<QRect> left;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the first start" : "the next start");
    RunFramed({}, [&](TRynMainForm& main) {
      const std::vector<Owned> rows = OwnedWindows(main);
      const QRect clock = GlobalRect(main.TimeBox), begin = GlobalRect(main.BigTake);
      std::vector<QRect> frames;
      for (const Owned& row : rows) {
        ASSERT_EQ(OpenWithItsButton(row), "") << row.name << " did not open";
        // Framed where the window manager put it first, then where the program puts it: only a window
        // left where the window manager put it waits out the bound.
        QRect frame;
        QTest::qWaitFor(
            [&] {
              frame = OnTheScreen(row.window);
              return !frame.isEmpty() && !frame.intersects(clock) && !frame.intersects(begin) &&
                     std::none_of(frames.begin(), frames.end(), [&](const QRect& f) { return f.intersects(frame); });
            },
            30000);
        EXPECT_FALSE(frame.intersects(clock) || frame.intersects(begin))
            << row.name << " at " << frame << "; the clock at " << clock << ", Start at " << begin;
        for (std::size_t j = 0; j < frames.size(); ++j)
          EXPECT_FALSE(frame.intersects(frames[j])) << row.name << " at " << frame << " covers " << rows[j].name
                                                    << " at " << frames[j];
        frames.push_back(frame);
      }
      if (start == 1) EXPECT_EQ(frames, left) << "not where they were left";
      left = frames;
    });
    machine = Restarted(std::move(machine));
  }
}

// Holds the window manager of `x` (none: nothing) when a press reaches `on`, until it is let go.
class HoldOnPress : public QObject {
 public:
  HoldOnPress(QWidget* on, const XServer* x) : on_(on), x_(x) { on_->installEventFilter(this); }
  ~HoldOnPress() override { on_->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (x_ && e->type() == QEvent::MouseButtonPress) x_->HoldManager(true);
    return false;
  }

 private:
  QWidget* on_;
  const XServer* x_;
};

// Settings opened by a click beside a busy loop on every processor, 20 times, each time where it was
// never placed (at the screen's top left, over the clock and Start), every other time with the window
// manager held until the program has shown it, closed by a click on Close: once
// the window manager has framed it, it stands where the program puts it, clear of the clock and
// Start. Before, a busy machine left it now and then where it was, at 0,0 over both (the program, and
// the test, took a place the window manager had not carried out for done).
TEST(VntrynoOnAScreen, SettingsOpenedBesideABusyLoopOnEveryProcessorStandsClearOfTheClockAndStart) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  XServer x(1280, 1024);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  RunFramed({}, [&](TRynMainForm& main) {
    auto* sets = dynamic_cast<TSetsForm*>(main.SettingsDialog());
    ASSERT_NE(sets, nullptr);
    const Owned row = OwnedWindows(main)[0];
    const QRect clock = GlobalRect(main.TimeBox), begin = GlobalRect(main.BigTake);
    vantor::testing::BusyCores busy;
    for (int time = 1; time <= 20; ++time) {
      SCOPED_TRACE("opening " + std::to_string(time));
      NeverPlaced({row});
      // Every other time the window manager is held from the press on the button until the program
      // has shown the window, as a busy machine holds it: it frames the window after the program has
      // placed it.
      const bool held = time % 2 == 0;
      HoldOnPress hold(main.CallSettings, held ? &x : nullptr);
      ClickOn(main.CallSettings);
      ASSERT_TRUE(QTest::qWaitFor([&] { return sets->isVisible(); }, 30000)) << "the click did not open Settings";
      if (held) QTest::qWait(300);
      x.HoldManager(false);
      // Where the window manager shows it, once it shows it clear (the bound only ends a wait for a
      // window left where it was).
      QRect frame;
      QTest::qWaitFor(
          [&] {
            frame = OnTheScreen(sets);
            return !frame.isEmpty() && !frame.intersects(clock) && !frame.intersects(begin);
          },
          30000);
      EXPECT_FALSE(frame.isEmpty() || frame.intersects(clock) || frame.intersects(begin))
          << "Settings at " << frame << " (the program put it at " << sets->frameGeometry() << "); the clock at "
          << clock << ", Start at " << begin;
      ClickOn(sets->ButtonClose);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !sets->isVisible(); }, 30000)) << "Close did not close it";
    }
  });
}

// Where the window manager has put a window, frame included (what the screen shows, whatever Qt
// has learnt of it yet); empty while it is not framed.
QRect OnTheScreen(const QWidget* w) {
  const std::string id = std::to_string(w->winId());
  const std::string info = XTool("/usr/bin/xwininfo", {"-id", id});
  auto field = [&](const std::string& name) {
    const auto at = info.find(name + ":");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size() + 1);
  };
  const std::string extents = XTool("/usr/bin/xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
  int left = 0, right = 0, top = 0, bottom = 0;
  const auto eq = extents.find('=');
  if (eq == std::string::npos || std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4 ||
      top <= 0)
    return {};
  return QRect(field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
               field("Width") + left + right, field("Height") + top + bottom);
}

// Waits until the window manager shows `w` where the program put it (frame included: Qt may learn
// the frame late), and gives where that is; false when it never does within the test's bound.
bool StandsWhereItWasPut(const QWidget* w, QRect& frame) {
  return QTest::qWaitFor(
      [&] {
        frame = OnTheScreen(w);
        return !frame.isEmpty() && frame == FramedRect(w);
      },
      30000);
}

// Whether the window manager shows the title of `w` whole: its title in openbox's title font (its
// configuration's, bold sans of 8 points), beside the title bar's icon and buttons (four, each about
// as wide as the title bar is high) and its margins. Empty when whole; else what is cut.
std::string TitleCut(const QWidget* w) {
  const std::string said = XTool("/usr/bin/xprop", {"-id", std::to_string(w->winId()), "_NET_WM_NAME"});
  const auto open = said.find("= \""), close = said.rfind('"');
  if (open == std::string::npos || close <= open + 3) return "no title";
  const QString title = QString::fromStdString(said.substr(open + 3, close - open - 3));
  QFont font("sans");
  font.setPointSize(8);
  font.setBold(true);
  const QRect frame = OnTheScreen(w);
  const std::string extents = XTool("/usr/bin/xprop", {"-id", std::to_string(w->winId()), "_NET_FRAME_EXTENTS"});
  int left = 0, right = 0, bar = 0;
  const auto eq = extents.find('=');
  if (eq == std::string::npos || std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d", &left, &right, &bar) != 3)
    return "not framed";
  const int needs = QFontMetrics(font).horizontalAdvance(title);
  if (needs + 5 * bar <= frame.width()) return "";
  std::ostringstream o;
  o << "the title \"" << title.toStdString() << "\" needs " << needs << " px beside the title bar's buttons ("
    << 5 * bar << " px), the window is " << frame.width() << " px wide";
  return o.str();
}

// Whether the windows shown stand clear of each other on the screen, once the window manager has
// framed each; what covers what when they do not.
std::string Overlaps(const std::vector<Owned>& rows, const std::vector<int>& shown) {
  std::vector<QRect> at(rows.size());
  for (int i : shown)
    if (!QTest::qWaitFor([&] { return !(at[i] = OnTheScreen(rows[i].window)).isEmpty(); }, 30000))
      return std::string(rows[i].name) + " was never framed";
  std::string covers;
  for (std::size_t a = 0; a < shown.size(); ++a)
    for (std::size_t b = 0; b < a; ++b)
      if (at[shown[a]].intersects(at[shown[b]])) {
        std::ostringstream o;
        o << rows[shown[a]].name << " at " << at[shown[a]] << " covers " << rows[shown[b]].name << " at "
          << at[shown[b]] << "; ";
        covers += o.str();
      }
  return covers;
}

// On a screen with room for them all (1920 x 1080) the log book, the settings and the application
// centre stand clear of each other in every order of opening: shown for the first time together,
// before the window manager has framed any of them, and opened again by a person's clicks one after
// another. A window's frame reaches the program some time after it is shown; a place found against a
// window whose frame it did not know yet left that frame under the new window (a pixel, a title
// bar, or more), about one time in ten a window was opened by clicks in a program just started.
TEST(VntrynoOnAScreen, OnALargeScreenTheWindowsOpenClearOfEachOtherInEveryOrder) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  const QRect screen(0, 0, 1920, 1080);
  XServer x(screen.width(), screen.height());
  std::vector<int> order{0, 1, 2};
  do {
    std::unique_ptr<UiMachine> machine;
    ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
    RunFramed([&](TRynMainForm& main) { NeverPlaced(OwnedWindows(main)); },
              [&](TRynMainForm& main) {
                const std::vector<Owned> rows = OwnedWindows(main);
                SCOPED_TRACE("opened in the order " + Named(rows, order));
                for (int i : order) rows[i].button->ClickNow();
                EXPECT_EQ(Overlaps(rows, order), "") << "shown together for the first time";
                // (Hidden once the program has learnt their frames, as a person closes them.)
                for (const Owned& row : rows) EXPECT_TRUE(QTest::qWaitFor([&] { return Framed(row.window); }, 30000));
                NeverPlaced(rows);
                std::vector<int> shown;
                for (int i : order) {
                  ASSERT_EQ(OpenWithItsButton(rows[i]), "") << rows[i].name << " did not open";
                  shown.push_back(i);
                  EXPECT_EQ(Overlaps(rows, shown), "") << "opened by clicks";
                }
              });
  } while (std::next_permutation(order.begin(), order.end()));
}

// The scale set as a person sets it: the Program button, the Font page, "Scale windows" checked, the
// arrow keys in the scale's field, one step at a time.
void ScaleTo(TRynMainForm& main, int scale) {
  TAppCenterForm* centre = Centre();
  ASSERT_EQ(ClickUntilActive(main.Prosets, centre), "") << "the application centre did not come";
  QTabBar* tabs = centre->Pages->tabBar();
  const int font = centre->Pages->indexOf(centre->FontPage);
  if (centre->Pages->currentIndex() != font) {
    ClickOn(tabs, tabs->tabRect(font).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return centre->Pages->currentIndex() == font; }, 30000));
  }
  if (!centre->UseScale->isChecked()) {
    ClickOn(centre->UseScale, QPoint(8, centre->UseScale->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return centre->UpDownScale->isEnabled(); }, 30000));
  }
  ClickOn(centre->UpDownScale->findChild<QLineEdit*>());
  ASSERT_TRUE(QTest::qWaitFor([&] { return centre->UpDownScale->hasFocus(); }, 30000));
  aClApp& app = *aClApp::Instance();
  while (app.Scale.GetInt() != scale) {
    const int before = app.Scale.GetInt();
    xinput::Keys(scale > before ? "Up" : "Down");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.Scale.GetInt() != before; }, 30000)) << "the key did not change the scale";
  }
}

// The inside of a window as the window manager shows it.
QSize InsideOnTheScreen(const QWidget* w) {
  const std::string info = XTool("/usr/bin/xwininfo", {"-id", std::to_string(w->winId())});
  auto field = [&](const std::string& name) {
    const auto at = info.find(name + ":");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size() + 1);
  };
  return {field("Width"), field("Height")};
}

// What a person must reach on a window: its title bar, its page tabs, its Help and Close; on the
// main window its buttons, faders and the file pane's tab strip. Screen coordinates, from where the
// window manager shows the window.
std::vector<std::pair<std::string, QRect>> PartsToReach(QWidget* w, const QRect& frame, TRynMainForm& main) {
  std::vector<std::pair<std::string, QRect>> parts;
  const QPoint inside = frame.topLeft() + (w->geometry().topLeft() - w->frameGeometry().topLeft());
  auto on = [&](const QWidget* c) { return QRect(inside + c->mapTo(w, QPoint(0, 0)), c->size()); };
  if (w == &main) {
    // Its buttons, its faders and the file pane's tab strip.
    for (QWidget* c : main.findChildren<QWidget*>())
      if (c->window() == &main && c->isVisibleTo(w) &&
          (dynamic_cast<TAStateButton*>(c) || qobject_cast<QAbstractSlider*>(c) || dynamic_cast<TFileTabs*>(c)))
        parts.emplace_back(c->objectName().toStdString(), on(c));
    return parts;
  }
  parts.emplace_back("the title bar", QRect(frame.topLeft(), QSize(frame.width(), inside.y() - frame.y())));
  for (QTabWidget* pages : w->findChildren<QTabWidget*>())
    if (pages->isVisibleTo(w)) parts.emplace_back("the page tabs", on(pages->tabBar()));
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->isVisibleTo(w) && (b->text().contains("Help") || b->text().contains("Close")))
      parts.emplace_back(b->text().toStdString(), on(b));
  for (TAStateButton* b : w->findChildren<TAStateButton*>())
    if (b->isVisibleTo(w) && b->Caption() == "Close") parts.emplace_back("Close", on(b));
  return parts;
}

// Each window shown (the main window and those of `rows`), where the window manager shows it: its
// inside the template's size times the scale, on the screen, the others clear of the main window's top
// bar (its clock, Start and buttons) and of each other. Empty when so; else what is wrong.
std::string AtTheScale(TRynMainForm& main, const std::vector<Owned>& rows, int scale, const QRect& screen) {
  std::ostringstream wrong;
  // What the program does once the scale has changed (it places the windows again) is done first.
  QApplication::processEvents();
  const QRect mainFrame = OnTheScreen(&main);
  const QPoint mainInside = mainFrame.topLeft() + (main.geometry().topLeft() - main.frameGeometry().topLeft());
  const QRect topBar(mainInside + main.TopPanel->pos(), main.TopPanel->size());
  std::vector<std::pair<const Owned*, QRect>> shown;
  for (const Owned& row : rows) {
    if (!row.window->isVisible()) continue;
    QRect frame;
    // Where the window manager shows it, once it shows it where the program put it.
    if (!StandsWhereItWasPut(row.window, frame))
      wrong << row.name << " stands at " << frame << ", the program put it at " << FramedRect(row.window) << "; ";
    shown.emplace_back(&row, frame);
    if (!screen.contains(frame)) wrong << row.name << " at " << frame << " is off the screen; ";
    if (frame.intersects(topBar)) wrong << row.name << " at " << frame << " covers the top bar at " << topBar << "; ";
  }
  for (QWidget* w : std::initializer_list<QWidget*>{&main, rows[0].window, rows[1].window, rows[2].window}) {
    if (!w->isVisible()) continue;
    const QSize designed = aForm::TemplateSizeOf(w), inside = InsideOnTheScreen(w);
    const QSize expected((designed.width() * scale + 50) / 100, (designed.height() * scale + 50) / 100);
    if (inside != expected)
      wrong << w->objectName().toStdString() << " is " << inside.width() << "x" << inside.height() << ", its "
            << designed.width() << "x" << designed.height() << " at " << scale << " % is " << expected.width() << "x"
            << expected.height() << "; ";
  }
  for (std::size_t a = 0; a < shown.size(); ++a)
    for (std::size_t b = 0; b < a; ++b) {
      const auto& [one, oneAt] = shown[a];
      const auto& [two, twoAt] = shown[b];
      if (oneAt.intersects(twoAt)) wrong << one->name << " at " << oneAt << " covers " << two->name << " at " << twoAt << "; ";
    }
  return wrong.str();
}

// Six starts with no change on 1920 x 1080: each opens the settings, the log book and the application
// centre with their buttons and closes each with a click on its Close, as a person does, and then the
// program; each window opens where it was left and every stored place is the one the first start
// stored, also where the window manager lets a closed window go at its frame's corner. Before, the
// program stored where such a window's inside then was as its frame's corner: it opened a title bar
// higher and a border to the left at the next start (the log book, now and then), or was placed anew
// elsewhere once that covered another.
TEST(VntrynoOnAScreen, SixStartsWithNoChangeKeepEveryStoredPlace) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  XServer x(1920, 1080);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  std::map<std::string, std::string> first;
  std::map<std::string, QRect> left;  // where each stood when it was closed
  for (int start = 1; start <= 6; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    RunFramed({}, [&](TRynMainForm& main) {
      const std::vector<Owned> rows = OwnedWindows(main);
      QWidget* closes[] = {dynamic_cast<TSetsForm*>(main.SettingsDialog())->ButtonClose, TLogForm::Current()->AStateButton1,
                           Centre()->ButtonClose};
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Owned& row = rows[i];
        ASSERT_EQ(OpenWithItsButton(row), "") << row.name << " did not open";
        QRect frame;
        QTest::qWaitFor([&] { return (frame = OnTheScreen(row.window)) == row.window->frameGeometry(); }, 30000);
        if (left.count(row.name)) EXPECT_EQ(frame, left[row.name]) << row.name << " did not open where it was left";
        left[row.name] = frame;
        ClickOn(closes[i]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !row.window->isVisible(); }, 30000)) << "Close did not close " << row.name;
        // The window manager lets it go where its frame stood, as one that keeps a window's place by
        // its gravity does (openbox does so now and then as the program closes).
        const std::string id = std::to_string(row.window->winId());
        ASSERT_TRUE(QTest::qWaitFor([&] { return xinput::StackingPlace(row.window->winId()) < 0; }, 30000));
        xinput::Xdo({"windowmove", id, std::to_string(frame.x()), std::to_string(frame.y())});
        ASSERT_TRUE(QTest::qWaitFor([&] { return row.window->geometry().topLeft() == frame.topLeft(); }, 30000))
            << row.name << " at " << row.window->geometry() << ", its frame was at " << frame;
      }
    });
    const std::map<std::string, std::string> places = StoredPlaces();
    EXPECT_EQ(places.size(), 4u);
    if (start == 1) first = places;
    else EXPECT_EQ(places, first);
    machine = Restarted(std::move(machine));
  }
}

// Every window's size is its template's size times the scale, however the scale came: 100 -> 110 ->
// 100 -> 80 in one session, a start at 80 % and 100 % again, a start at 100 %, at 1280 x 1024 (where
// 110 % is not offered) and 1920 x 1080. A scale change places the windows open again, clear of each
// other and of the main window's top bar, as a start does; a start shows them where they were. Before, a start at 80 % showed Settings and the log book
// at their 100 % size, the next scale changes scaled that up, and stored; a round trip grew windows
// by a pixel; and a scale change moved no window.
TEST(VntrynoOnAScreen, EveryWindowIsItsTemplatesSizeTimesTheScaleThroughScaleChangesAndStarts) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  for (const QSize size : {QSize(1280, 1024), QSize(1920, 1080)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    const QRect screen(QPoint(0, 0), size);
    XServer x(size.width(), size.height());
    std::unique_ptr<UiMachine> machine;
    ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
    std::map<std::string, QRect> left;  // where each was at the end of a session
    auto session = [&](const std::string& name, const std::vector<int>& scales) {
      SCOPED_TRACE(name);
      RunFramed({}, [&](TRynMainForm& main) {
        const std::vector<Owned> rows = OwnedWindows(main);
        for (const Owned& row : rows) ASSERT_EQ(OpenWithItsButton(row), "") << row.name << " did not open";
        const int shownAt = aClApp::Instance()->Scale.GetInt();
        EXPECT_EQ(AtTheScale(main, rows, shownAt, screen), "") << "at the start, " << shownAt << " %";
        for (const Owned& row : rows)
          if (left.count(row.name)) EXPECT_EQ(OnTheScreen(row.window), left[row.name]) << row.name << " moved";
        for (int scale : scales) {
          ASSERT_NO_FATAL_FAILURE(ScaleTo(main, scale));
          EXPECT_EQ(AtTheScale(main, rows, scale, screen), "") << "at " << scale << " %";
        }
        for (const Owned& row : rows) left[row.name] = OnTheScreen(row.window);
      });
      machine = Restarted(std::move(machine));
    };
    session("started at 100 %", size.width() == 1920 ? std::vector<int>{110, 100, 80} : std::vector<int>{80});
    session("started at 80 %", {100});
    session("started at 100 % again", {});
  }
}

// What of the parts to reach on `under` (where the window manager shows it) `over` covers, said;
// empty when nothing.
std::string Covered(TRynMainForm& main, QWidget* over, QWidget* under) {
  const QRect at = OnTheScreen(over);
  std::string what;
  for (const auto& [part, where] : PartsToReach(under, OnTheScreen(under), main))
    if (where.intersects(at)) {
      std::ostringstream o;
      o << over->objectName().toStdString() << " at " << at << " covers " << part << " of "
        << under->objectName().toStdString() << " at " << where << "; ";
      what += o.str();
    }
  return what;
}

// On fresh roots, in every order of opening by their buttons, the settings, the application centre
// and the log book stand at the same places, at every screen and scale in the table (the scale stored
// before the start; 800 x 600 shows the windows at 60 %), and nothing stands over the settings. Where
// the screen has room for all three side by side (all but 800 x 600) none stands over another at all,
// nor the log book over the main window's buttons, tab strips and faders; on 800 x 600 no title bar is
// under another window. Before, at 1280 x 1024 and 90 % the log book lay 428 x 343 over the settings;
// at 1920 x 1080 and 110 % over their page; at 1920 x 1080 and 100 % the places depended on the order
// of opening; on 800 x 600 the log book covered the settings' page.
TEST(VntrynoOnAScreen, InEveryOrderTheSamePlacesOnFreshRootsAndNothingOverTheSettings) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  const struct {
    QSize size;
    std::vector<std::pair<int, int>> scales;  // stored before the start, and the one the windows are shown at
  } screens[] = {{{1280, 1024}, {{90, 90}}}, {{1920, 1080}, {{100, 100}, {110, 110}}}, {{800, 600}, {{100, 60}}}};
  for (const auto& screen : screens) {
    // One X server for the screen's size: each start a fresh root.
    XServer x(screen.size.width(), screen.size.height());
    for (const auto& [stored, shown] : screen.scales) {
      SCOPED_TRACE(std::to_string(screen.size.width()) + " x " + std::to_string(screen.size.height()) + " at " +
                   std::to_string(shown) + " %");
      const bool room = screen.size.width() > 800;
      std::vector<QRect> first;
      std::vector<int> order{0, 1, 2};
      do {
        std::unique_ptr<UiMachine> machine;
        ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
        RunFramed([&](TRynMainForm&) { aClApp::Instance()->Scale.Call(stored); },
                  [&](TRynMainForm& main) {
                    const std::vector<Owned> rows = OwnedWindows(main);
                    SCOPED_TRACE("opened in the order " + Named(rows, order));
                    ASSERT_EQ(main.Helper().AppliedScale(), shown);
                    for (int i : order) ASSERT_EQ(OpenWithItsButton(rows[i]), "") << rows[i].name << " did not open";
                    // Where the window manager shows each, once it shows each where the program put it.
                    std::vector<QRect> at;
                    for (const Owned& row : rows) {
                      QRect frame;
                      ASSERT_TRUE(StandsWhereItWasPut(row.window, frame))
                          << row.name << " stands at " << frame << ", the program put it at " << FramedRect(row.window);
                      at.push_back(frame);
                    }
                    if (first.empty()) first = at;
                    else EXPECT_EQ(at, first) << "the places differ from the first order's";
                    for (std::size_t i = 0; i < rows.size(); ++i)
                      for (std::size_t j = 0; j < i; ++j)
                        if (at[i].intersects(at[j]) && (room || j == 0 || i == 0))
                          ADD_FAILURE() << rows[i].name << " at " << at[i] << " and " << rows[j].name << " at " << at[j]
                                        << " overlap";
                    QWidget* log = TLogForm::Current();
                    if (room) EXPECT_EQ(Covered(main, log, &main), "");
                    for (const Owned& over : rows)
                      for (const Owned& under : rows) {
                        if (over.window == under.window || under.window == log) continue;
                        const std::string covers = Covered(main, over.window, under.window);
                        EXPECT_EQ(covers.find("the title bar"), std::string::npos) << covers;
                      }
                  });
      } while (std::next_permutation(order.begin(), order.end()));
    }
  }
}

// The settings made bigger by a person (a corner of their frame dragged 90 px across and 50 px down or
// up, to 770 x 490) lay their controls out to their size: Close and Help keep their distances to the right
// and bottom edges, and the pages fill the rest, as at the size they opened at; the application
// centre and the log book opened after cover none of their title bar, tabs, Help and Close. Before,
// the controls kept the 680-px layout with a blank strip beside and under them, and the application
// centre covered Close.
TEST(VntrynoOnAScreen, SettingsMadeBiggerLayTheirControlsOutToTheirSize) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  XServer x(1920, 1080);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  RunFramed({}, [&](TRynMainForm& main) {
    const std::vector<Owned> rows = OwnedWindows(main);
    auto* sets = dynamic_cast<TSetsForm*>(main.SettingsDialog());
    ASSERT_EQ(OpenWithItsButton(rows[0]), "") << "the settings did not open";
    // The distances of the controls to the window's right and bottom edges.
    auto margins = [&] {
      std::vector<int> m;
      for (const QWidget* c : std::initializer_list<const QWidget*>{sets->ButtonClose, sets->ButtonHelp, sets->Pages})
        m.insert(m.end(), {sets->width() - c->geometry().right(), sets->height() - c->geometry().bottom()});
      return m;
    };
    const std::vector<int> designed = margins();
    const QSize opened = sets->size();
    // A person's drag of the frame's bottom right corner.
    QRect frame;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (frame = OnTheScreen(sets)) == sets->frameGeometry(); }, 30000));
    // (The corner with room beyond it on the screen.)
    const int across = frame.right() + 100 < 1920 ? 1 : -1, down = frame.bottom() + 60 < 1080 ? 1 : -1;
    const QPoint corner(across > 0 ? frame.right() - 1 : frame.left() + 1, down > 0 ? frame.bottom() - 1 : frame.top() + 1);
    xinput::Xdo({"mousemove", std::to_string(corner.x()), std::to_string(corner.y())});
    xinput::Xdo({"mousedown", "1"});
    for (int step = 1; step <= 5; ++step)
      xinput::Xdo({"mousemove", std::to_string(corner.x() + across * 18 * step), std::to_string(corner.y() + down * 10 * step)});
    xinput::Xdo({"mouseup", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sets->size() == opened + QSize(90, 50); }, 30000))
        << "the drag made them " << sets->width() << "x" << sets->height();
    QApplication::processEvents();
    EXPECT_EQ(margins(), designed) << "not laid out to their size";
    for (int i : {1, 2}) {
      ASSERT_EQ(OpenWithItsButton(rows[i]), "") << rows[i].name << " did not open";
      QTest::qWaitFor([&] { return OnTheScreen(rows[i].window) == rows[i].window->frameGeometry(); }, 30000);
      EXPECT_EQ(Covered(main, rows[i].window, sets), "");
    }
  });
}

// The captions of `window` shown drawn smaller than its page text (the window's font, which its
// controls inherit): the framework's labels and buttons, Qt's check boxes, radio buttons, push buttons,
// labels, group titles and tab strips. Empty when none.
std::vector<std::string> SmallCaptions(QWidget* window) {
  std::vector<std::string> small;
  const int page = QFontInfo(window->font()).pixelSize();
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (c->window() != window || !c->isVisibleTo(window)) continue;
    QString text;
    QFont drawn = c->font();
    if (auto* label = dynamic_cast<TALabel*>(c)) {
      label->grab();  // draws the caption as the screen shows it
      text = QString::fromStdString(label->Caption());
      drawn = label->CaptionFont();
    } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
      text = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(c)) {
      text = label->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(c)) {
      text = group->title();
    } else if (auto* tabs = qobject_cast<QTabBar*>(c)) {
      text = tabs->tabText(tabs->currentIndex());
    }
    if (text.isEmpty()) continue;
    if (const int px = QFontInfo(drawn).pixelSize(); px < page)
      small.push_back(c->objectName().toStdString() + " (\"" + text.toStdString() + "\") " + std::to_string(px) +
                      " px, the page text " + std::to_string(page) + " px");
  }
  return small;
}

// What of the settings' page `index` is cut: a control outside its page, or the page outside the part of
// the window shown. Empty when it shows whole.
std::vector<std::string> CutOfPage(TSetsForm* sets, int index) {
  std::vector<std::string> cut;
  QWidget* page = sets->Pages->widget(index);
  const QRect shown = QRect(page->mapTo(sets, QPoint(0, 0)), page->size())
                          .intersected(QRect(sets->Pages->pos(), sets->Pages->size()))
                          .intersected(sets->rect());
  for (QWidget* c : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!c->isVisibleTo(page)) continue;
    const QRect at(c->mapTo(sets, QPoint(0, 0)), c->size());
    if (!shown.contains(at)) {
      std::ostringstream o;
      o << c->objectName().toStdString() << " at " << at << " beyond " << shown;
      cut.push_back(o.str());
    }
  }
  return cut;
}

// On a screen where the windows are shown at 60 % (800 x 600), every caption of the main window, the
// settings, the application centre and the log book whole, drawn no smaller than its window's page text,
// and every control inside its group's frame, on every page chosen with a click on its tab: a window's
// font is as small as its captions need (the main window's buttons are narrow for its text), a tab strip
// with no room for its pages' names at that size scrolls, and a group box's frame runs through its
// title. The settings made as small as a person can drag them (a corner of their frame pulled far up and
// to the left) show every page's controls whole. Before, the settings' tab captions, the list headers and
// the Time and Block labels were drawn 6 px high where the page text was 9 px, "0 passive, 1 active" and
// the application centre's "All" 8 px, and the settings could be made small enough to cut their pages;
// before that, "0 passive, 1 active" and "1 passive, 0 active" lost their last letter, and the inputs'
// "Enabled" and "None" and the application centre's "All" and "Untranslated" sat on their group boxes'
// frame lines.
TEST(VntrynoOnAScreen, AtSixtyPercentEveryCaptionIsWholeAtThePageTextSizeAndTheSettingsAtTheirSmallestShowEveryPage) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  XServer x(800, 600);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  RunFramed({}, [&](TRynMainForm& main) {
    EXPECT_EQ(main.Helper().AppliedScale(), 60);
    EXPECT_THAT(SmallCaptions(&main), ::testing::IsEmpty());
    const std::vector<Owned> rows = OwnedWindows(main);
    for (const Owned& row : rows) {
      SCOPED_TRACE(row.name);
      ASSERT_EQ(OpenWithItsButton(row), "") << "it did not open";
      EXPECT_EQ(aForm::AppliedScaleOf(row.window), 60);
      QTabWidget* pages = row.window->findChild<QTabWidget*>();
      const int count = pages ? pages->count() : 1;
      for (int page = 0; page < count; ++page) {
        if (pages) {
          if (!pages->isTabVisible(page)) continue;
          // A name scrolled out of the strip is brought in with its arrows (left, right), as a person does.
          QTabBar* tabs = pages->tabBar();
          const QList<QToolButton*> arrows = tabs->findChildren<QToolButton*>();
          auto inView = [&] {
            QRect view = tabs->rect();
            for (QToolButton* arrow : arrows)
              if (arrow->isVisible()) view.setRight(std::min(view.right(), arrow->x() - 1));
            return view.contains(tabs->tabRect(page));
          };
          for (int tries = 0; tries < 20 && !inView(); ++tries) {
            QToolButton* arrow = arrows.value(tabs->tabRect(page).left() < 0 ? 0 : 1);
            ASSERT_TRUE(arrow && arrow->isVisible()) << "the page " << page << " has no room in the strip and no arrows";
            const QRect before = tabs->tabRect(page);
            ClickOn(arrow);
            ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->tabRect(page) != before; }, 30000)) << "the arrow did not scroll";
          }
          ClickOn(tabs, tabs->tabRect(page).center());
          ASSERT_TRUE(QTest::qWaitFor([&] { return pages->currentIndex() == page; }, 30000)) << "page " << page;
        }
        EXPECT_THAT(LayoutProblems(row.window), ::testing::IsEmpty()) << "page " << page;
        EXPECT_THAT(SmallCaptions(row.window), ::testing::IsEmpty()) << "page " << page;
      }
      row.window->hide();
    }

    // The settings made as small as a person can: a corner of their frame dragged far up and left.
    auto* sets = dynamic_cast<TSetsForm*>(main.SettingsDialog());
    ASSERT_EQ(OpenWithItsButton(rows[0]), "") << "the settings did not open";
    QRect frame;
    ASSERT_TRUE(StandsWhereItWasPut(sets, frame)) << "the settings stand at " << frame;
    const QSize opened = sets->size();
    const QPoint corner(frame.right() - 1, frame.bottom() - 1);
    xinput::Xdo({"mousemove", std::to_string(corner.x()), std::to_string(corner.y())});
    xinput::Xdo({"mousedown", "1"});
    for (int step = 1; step <= 8; ++step)
      xinput::Xdo({"mousemove", std::to_string(corner.x() - 40 * step), std::to_string(corner.y() - 30 * step)});
    xinput::Xdo({"mouseup", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sets->width() < opened.width() || sets->height() < opened.height(); }, 30000))
        << "the drag left them " << sets->width() << "x" << sets->height();
    // Once the window manager has let the drag go: the settings have the size it gave them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return InsideOnTheScreen(sets) == sets->size(); }, 30000));
    QApplication::processEvents();
    SCOPED_TRACE("the settings made " + std::to_string(sets->width()) + "x" + std::to_string(sets->height()));
    for (QWidget* button : {static_cast<QWidget*>(sets->ButtonHelp), static_cast<QWidget*>(sets->ButtonClose)})
      EXPECT_TRUE(sets->rect().contains(QRect(button->mapTo(sets, QPoint(0, 0)), button->size())))
          << button->objectName().toStdString() << " is cut";
    for (int page = 0; page < sets->Pages->count(); ++page) {
      sets->Pages->setCurrentIndex(page);
      QApplication::processEvents();
      EXPECT_THAT(CutOfPage(sets, page), ::testing::IsEmpty()) << "page " << sets->Pages->tabText(page).toStdString();
    }
  });
}

// Every button of the main window, and its title bar, on the screen at every
// scale the application centre offers, chosen as a person chooses it (the
// Program button, the Font page, "Scale windows", the arrow keys), on the
// screen the window is laid out for and on one too small for it even at 80 %,
// where the one scale offered is the one the windows are shown at (before, it
// offered 80 % and showed them at 60 %); the lists keep room for their rows and
// show their times whole, also maximised.
TEST(VntrynoOnAScreen, EveryButtonIsOnTheScreenAtEveryScaleOffered) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  const struct {
    QSize size;
    int least, largest;  // the scales offered: on a screen too small for 80 %, the one shown
  } screens[] = {{{1280, 1024}, 80, 100}, {{800, 600}, 60, 60}};
  for (const auto& screen : screens) {
    SCOPED_TRACE(std::to_string(screen.size.width()) + " x " + std::to_string(screen.size.height()));
    XServer x(screen.size.width(), screen.size.height());
    ASSERT_FALSE(x.Display().empty());
    ASSERT_TRUE(x.Managed());
    auto machine = std::make_unique<UiMachine>();
    ForgetWindowSettings();
    // 200 %, stored by an earlier start (on a larger screen, or by an earlier version).
    RunFramed([](TRynMainForm&) { aClApp::Instance()->Scale.Call(200); }, [&](TRynMainForm& main) {
      const QRect whole(QPoint(0, 0), screen.size);
      aClApp& app = *aClApp::Instance();
      auto* pane = dynamic_cast<RynFileManager*>(main.FilePane());
      ASSERT_NE(pane, nullptr);
      auto centreSays = [&](int shown) {
        TAppCenterForm* centre = Centre();
        centre->ShowScale();
        const std::string says = centre->ScaleMess->text().toStdString();
        if (shown == app.Scale.GetInt()) EXPECT_EQ(says, "Scale " + std::to_string(shown) + "%");
        else EXPECT_THAT(says, ::testing::HasSubstr("shown at " + std::to_string(shown) + "%"));
        // One scale set, said alike by the line and by the field beside it.
        EXPECT_THAT(says, ::testing::StartsWith("Scale " + std::to_string(centre->UpDownScale->value()) + "%"))
            << "the field shows " << centre->UpDownScale->value();
        // Below the scales offered, the reason says the same scale.
        if (shown < 80)
          EXPECT_THAT(centre->ScaleLimits->text().toStdString(),
                      ::testing::HasSubstr("shown at " + std::to_string(shown) + "\u00a0%"));
        // The program's icon whole in its labels.
        for (QLabel* icon : {centre->Icon, centre->Image1}) {
          const QSize drawn = icon->pixmap().deviceIndependentSize().toSize();
          EXPECT_TRUE(icon->contentsRect().width() >= drawn.width() && icon->contentsRect().height() >= drawn.height())
              << icon->objectName().toStdString() << " " << icon->contentsRect().width() << "x"
              << icon->contentsRect().height() << " cuts its icon of " << drawn.width() << "x" << drawn.height();
          EXPECT_GE(drawn.width(), icon->contentsRect().width() - 2) << icon->objectName().toStdString() << " drawn small";
        }
      };
      auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Framed(&main) && whole.contains(main.frameGeometry()); }, 30000))
            << "the window with its title bar at " << main.frameGeometry();
        QApplication::processEvents();
        int buttons = 0;
        for (TAStateButton* b : main.findChildren<TAStateButton*>()) {
          if (!b->isVisibleTo(&main)) continue;
          ++buttons;
          const QRect at = GlobalRect(b);
          EXPECT_TRUE(whole.contains(at) && main.geometry().contains(at))
              << b->objectName().toStdString() << " at " << at;
          EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect()) << b->objectName().toStdString() << " is cut";
        }
        EXPECT_GE(buttons, 50);
        for (QWidget* list : std::initializer_list<QWidget*>{main.ListGrid, main.ListGrid1, pane->FileListView})
          EXPECT_GE(list->height(), 60) << list->objectName().toStdString();
        EXPECT_THAT(CutListTexts(main), ::testing::IsEmpty());
        // Every button's caption whole ("Show 1st frame", "Sound off", "Default 1" ...); the settings'
        // page names at their page text size, in a strip that scrolls where they have no room.
        std::vector<std::string> cut;
        for (const std::string& problem : LayoutProblems(&main))
          if (problem.find("does not fit") != std::string::npos) cut.push_back(problem);
        EXPECT_THAT(cut, ::testing::IsEmpty());
        QTabWidget* pages = dynamic_cast<TSetsForm*>(main.SettingsDialog())->Pages;
        if (pages->tabBar()->sizeHint().width() > pages->width())
          EXPECT_TRUE(pages->usesScrollButtons()) << "the settings' page names are cut";
        EXPECT_EQ(QFontInfo(pages->tabBar()->font()).pixelSize(), QFontInfo(main.SettingsDialog()->font()).pixelSize());
        // The captions of the other windows whole and their controls inside their groups, on every page.
        for (QWidget* w : std::initializer_list<QWidget*>{main.SettingsDialog(), Centre(), TLogForm::Current()}) {
          QTabWidget* tabs = w->findChild<QTabWidget*>();
          const int current = tabs ? tabs->currentIndex() : 0;
          for (int page = 0; page < (tabs ? tabs->count() : 1); ++page) {
            if (tabs) tabs->setCurrentIndex(page);
            EXPECT_THAT(LayoutProblems(w), ::testing::IsEmpty()) << w->objectName().toStdString() << " page " << page;
          }
          if (tabs) tabs->setCurrentIndex(current);
        }
        // The application centre says the scale the windows are shown at.
        const int shown = main.Helper().AppliedScale();
        centreSays(shown);
      };
      check("at the start, 200 % stored");

      TAppCenterForm* centre = Centre();
      ASSERT_NE(centre, nullptr);
      ClickOn(main.Prosets);
      ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(centre) && Active(centre); }, 30000));
      QTabBar* tabs = centre->Pages->tabBar();
      const QPoint font = tabs->mapToGlobal(tabs->tabRect(2).center());
      xinput::Click(font.x(), font.y());
      ASSERT_TRUE(QTest::qWaitFor([&] { return centre->Pages->currentWidget() == centre->FontPage; }, 30000));
      EXPECT_EQ(centre->UpDownScale->value(), 200) << "the field does not show the scale set";
      EXPECT_FALSE(centre->ScaleLimits->text().isEmpty()) << "why larger scales are not offered";
      // On the check box, not beside its text (where the window's scale puts it now).
      const auto box = [&] { return QPoint(8, centre->UseScale->height() / 2); };
      ClickOn(centre->UseScale, box());
      ASSERT_TRUE(QTest::qWaitFor([&] { return centre->UpDownScale->isEnabled(); }, 30000));
      ClickOn(centre->UpDownScale->findChild<QLineEdit*>());
      ASSERT_TRUE(QTest::qWaitFor([&] { return centre->UpDownScale->hasFocus(); }, 30000));
      for (int scale = centre->UpDownScale->value(); scale > screen.least; scale -= 10) xinput::Keys("Down");
      ASSERT_TRUE(QTest::qWaitFor([&] { return centre->UpDownScale->value() == screen.least; }, 30000))
          << "the field shows " << centre->UpDownScale->value();
      // The first step down from the scale stored brought it to those offered, the largest first.
      EXPECT_EQ(centre->UpDownScale->maximum(), screen.largest);
      EXPECT_EQ(centre->UpDownScale->minimum(), screen.least);
      for (int scale = screen.least; scale <= screen.largest; scale += 10) {
        if (scale > screen.least) xinput::Keys("Up");
        ASSERT_TRUE(QTest::qWaitFor([&] { return centre->UpDownScale->value() == scale; }, 30000)) << "never " << scale;
        // The scale offered is the one the windows are shown at.
        EXPECT_EQ(app.Scale.GetInt(), scale);
        EXPECT_EQ(main.Helper().AppliedScale(), scale);
        check("at " + std::to_string(scale) + " %");
      }
      // Back to 100 % by unchecking "Scale windows".
      ClickOn(centre->UseScale, box());
      ASSERT_TRUE(QTest::qWaitFor([&] { return app.Scale.GetInt() == 100; }, 30000));
      check("back at 100 %");
      centre->hide();
      // Maximised with a double click on its title bar.
      const QRect frame = main.frameGeometry();
      xinput::Xdo({"mousemove", std::to_string(frame.center().x()), std::to_string(frame.top() + 8)});
      xinput::Xdo({"click", "--repeat", "2", "1"});
      ASSERT_TRUE(QTest::qWaitFor([&] { return main.isMaximized(); }, 30000));
      check("maximised");
    });
  }
}

// The Save dialog on the screen: it cuts none of the dates and kinds it lists
// nor its places' names, and opens again where it was, not lower each time.
TEST(VntrynoOnAScreen, TheSaveDialogShowsItsTextsWholeAndOpensAgainWhereItWas) {
  if (!XServer::Available()) GTEST_SKIP() << "no Xvfb or openbox here";
  XServer x(1280, 1024);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  const std::string folder = machine->root->File("lists") + "/";
  std::filesystem::create_directories(folder + "archive");
  std::ofstream(folder + "morning.ryn") << ItemLine(ikWaitOperator, 0, "");
  RunFramed({}, [&](TRynMainForm& main) {
    main.Scripts.SetText(aStrd(folder + "evening.ryn"));
    // Each showing is measured by its inside's place on the screen, which Qt
    // learns as soon as the window manager has placed the window; the frame's
    // size may reach Qt later on a busy machine.
    QRect frame, inside[2];
    bool placed[2] = {false, false};
    std::vector<std::string> cut;
    for (int showing = 0; showing < 2; ++showing) {
      QElapsedTimer waited;
      waited.start();
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->windowHandle()->isExposed()) return;
        // The first showing once it is framed; the second once it stands where
        // the first stood. Only a dialog placed wrong waits out the deadline.
        placed[showing] = showing == 0 ? Framed(dialog) : dialog->geometry() == inside[0];
        if (!placed[showing] && waited.elapsed() < 30000) return;
        poll.stop();
        inside[showing] = dialog->geometry();
        if (showing == 0) {
          frame = dialog->frameGeometry();
          cut = FileDialogCutTexts(dialog);
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
      });
      poll.start(10);
      main.SaveList->ClickNow();
    }
    EXPECT_TRUE(placed[0]) << "the first showing was never framed";
    EXPECT_TRUE(kScreen.contains(frame)) << frame;
    EXPECT_TRUE(placed[1]) << "the second showing stands at " << inside[1] << ", the first stood at " << inside[0];
    EXPECT_THAT(cut, ::testing::IsEmpty());

    // A list that is there already: the dialog asks before it is replaced, in a small box whose title
    // the window manager shows whole.
    bool typed = false, asked = false;
    std::string title;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
        if (!FramedByTheManager(box) && waited.elapsed() < 30000) return;
        asked = true;
        title = TitleCut(box);
        QTest::keyClick(box, Qt::Key_Escape);
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()) {
        if (asked || waited.elapsed() > 30000) {
          poll.stop();
          QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (!typed && dialog->windowHandle()->isExposed()) {
          typed = true;
          auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
          ASSERT_NE(name, nullptr);
          // (Typed letter by letter, the name would bring up its completion, which takes the Return.)
          name->setText("morning.ryn");
          // After this poll: the box the Return brings runs its own loop, in which this timer would
          // not fire again.
          QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
        }
      }
    });
    poll.start(10);
    main.SaveList->ClickNow();
    EXPECT_TRUE(asked) << "no question before the list was replaced";
    EXPECT_EQ(title, "");
  });
}

// ---- the windows with the window manager ----------------------------------------------------------------

// The window manager's hints of a window: whether it is asked for minimise and maximise buttons
// (_MOTIF_WM_HINTS: flags, functions, decorations) and whether it is minimised (WM_STATE Iconic).
bool AsksForMinimiseOrMaximise(const QWidget* w) {
  const std::string out =
      XTool("/usr/bin/xprop", {"-id", std::to_string(w->winId()), "_MOTIF_WM_HINTS"});
  const auto eq = out.find('=');
  unsigned long flags = 0, functions = 0, decorations = 0;
  if (eq == std::string::npos || std::sscanf(out.c_str() + eq + 1, " %lx, %lx, %lx", &flags, &functions, &decorations) != 3)
    return true;  // no hints: the window manager's defaults, which have both
  const bool byFunctions = (flags & 1) && (functions & 1 || functions & 0x18);  // MWM_FUNC_ALL, MINIMIZE, MAXIMIZE
  const bool byDecorations = (flags & 2) && (decorations & 1 || decorations & 0x60);
  return byFunctions || byDecorations || !(flags & 1) || !(flags & 2);
}
bool Iconic(const QWidget* w) {
  return XTool("/usr/bin/xprop", {"-id", std::to_string(w->winId()), "WM_STATE"}).find("Iconic") !=
         std::string::npos;
}

// With the always-on-top log book open, every question the program asks (the Open dialog, the
// box asking before the running list is cleared, Help's box) is the active window and above the
// log book, so Escape reaches it; and the log book, the settings and the application centre open
// clear of each other where the screen has room.
TEST(VntrynoOnAScreen, WithTheLogBookOpenEveryQuestionIsActiveAndAboveIt) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  const QRect screen(0, 0, 1920, 1080);
  XServer x(screen.width(), screen.height());
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  // Help with no viewer: its box comes at once.
  setenv("VANTOR_HELP_VIEWER", "/nonexistent/viewer", 1);
  RunFramed({}, [&](TRynMainForm& main) {
    // The program's own boxes, as a person meets them.
    PresentBoxesThroughTheApplication();
    TLogForm* log = TLogForm::Current();
    ASSERT_NE(log, nullptr);
    const QRect clock = GlobalRect(main.TimeBox), start = GlobalRect(main.BigTake);
    std::vector<QWidget*> shown;
    for (const auto& [name, button, window] :
         {std::tuple<const char*, TRynButton*, QWidget*>{"log book", main.CallLog, log},
          {"settings", main.CallSettings, main.SettingsDialog()},
          {"application centre", main.Prosets, Centre()}}) {
      SCOPED_TRACE(name);
      ClickOn(button);
      ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(window) && Active(window); }, 30000)) << "it did not open";
      const QRect frame = window->frameGeometry();
      EXPECT_TRUE(screen.contains(frame)) << frame;
      EXPECT_FALSE(frame.intersects(clock) || frame.intersects(start)) << frame << " covers the clock or Start";
      for (QWidget* other : shown)
        EXPECT_FALSE(frame.intersects(other->frameGeometry()))
            << frame << " covers the " << other->objectName().toStdString() << " at " << other->frameGeometry();
      shown.push_back(window);
    }
    main.SettingsDialog()->hide();
    Centre()->hide();
    ASSERT_TRUE(log->isVisible());

    const struct {
      const char* name;
      TRynButton* button;
      const char* says;  // the box's text, or null for a file dialog
    } questions[] = {{"Open list", main.LoadList, nullptr},
                     {"Clear list", main.EraseList, "This list is the running list"},
                     {"Help", main.Help, "Help cannot be opened"}};
    for (const auto& q : questions) {
      SCOPED_TRACE(q.name);
      bool active = false, above = false;
      std::string text;
      EXPECT_TRUE(OnTheModalWindow(
          [&] { ClickOn(q.button); },
          [&](QWidget* modal) { return Active(modal) && Above(modal, log); },
          [&](QWidget* modal) {
            active = Active(modal);
            above = Above(modal, log);
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
              text = box->text().toStdString();
              // A small box shows its title whole ("Play list — Vantor play-out 1.0.0").
              EXPECT_EQ(TitleCut(box), "");
            } else {
              EXPECT_NE(qobject_cast<QFileDialog*>(modal), nullptr) << "not the Open dialog";
            }
          }))
          << "no window opened";
      EXPECT_TRUE(active) << "the window manager did not make it the active window";
      EXPECT_TRUE(above) << "it is under the log book";
      if (q.says) EXPECT_THAT(text, ::testing::HasSubstr(q.says));
      // The log book is above the main window again, as it always is.
      EXPECT_TRUE(QTest::qWaitFor([&] { return Above(log, &main); }, 30000));
    }
  });
  unsetenv("VANTOR_HELP_VIEWER");
}

// The program's message box on the screen, if one is shown.
QWidget* ShownBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return w;
  return nullptr;
}

// The person, while the program is held (stopped, as a busy machine holds it: it reads the click
// late), clicks `on` and turns to `other`, typing there; the program goes on once they have.
void ClickReadLateThenTurnTo(const QWidget* on, const AnotherProgram& other, const std::string& typed) {
  const QPoint at = on->mapToGlobal(on->rect().center()), there(other.Inside().first, other.Inside().second);
  const std::string xdo = "/usr/bin/xdotool ", program = std::to_string(getpid());
  auto click = [&](QPoint p) { return xdo + "mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1; "; };
  // The keys typed once the window manager has made the other program the active one.
  const std::string script = "kill -STOP " + program + "; " + click(at) + click(there) + "i=0; until [ \"$(" + xdo +
                             "getactivewindow)\" = " + std::to_string(other.window) +
                             " ] || [ $i -gt 600 ]; do sleep 0.05; i=$((i+1)); done; " + xdo + "type " + typed +
                             "; kill -CONT " + program;
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t person = 0;
  ASSERT_EQ(posix_spawn(&person, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  // (Here once the person has let the program go on.)
  ASSERT_EQ(waitpid(person, &status, 0), person);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script;
}

// A question the program asks while the person works in another program waits for the person: it
// stands above the program's own windows, the always-on-top log book included, and in no layer above
// every program's windows; it leaves the other program the keys (a line typed there, Return included,
// reaches it) and is marked as wanting attention; once the person turns back to the program (a click on
// its main window) it is the active window on top and takes the keys: Escape answers it. So whatever
// the program's pace: Help's viewer failed after the person turned away; and Clear list read late
// (the program held around the click, as a busy machine holds it), the person in the other program by
// the time the program asks. Before, the question came above the other program and took the keys, and
// the line typed there answered it; the late one still did once Qt alone (which had not yet seen the
// person turn away) was asked, and Return in the other program cleared the running list.
TEST(VntrynoOnAScreen, AQuestionAskedWhileAnotherProgramIsActiveWaitsForThePersonAndLeavesItTheKeys) {
  if (!XServer::Available() || !xinput::Available() || !AnotherProgram::Available())
    GTEST_SKIP() << "no Xvfb, openbox, xdotool or xev here";
  // Room for the other program's window beside the main window.
  XServer x(1920, 1080);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  // A viewer that fails once the test lets it (as xdg-open does, a while after the click).
  const std::string viewer = machine->root->File("failing-viewer.sh"), go = machine->root->File("go");
  std::ofstream(viewer) << "#!/bin/sh\ni=0\nwhile [ ! -e \"" << go
                        << "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\nexit 3\n";
  chmod(viewer.c_str(), 0755);
  setenv("VANTOR_HELP_VIEWER", viewer.c_str(), 1);
  const struct {
    const char* how;
    std::function<void(TRynMainForm&, const AnotherProgram&)> ask;  // asks, the person turning away
  } ways[] = {
      {"Help, its viewer failing once the person has turned away",
       [&](TRynMainForm& main, const AnotherProgram& other) {
         ClickOn(main.Help);
         other.Click();
         ASSERT_TRUE(QTest::qWaitFor(
             [&] {
               return xinput::ActiveWindow() == other.window &&
                      QGuiApplication::applicationState() != Qt::ApplicationActive;
             },
             30000))
             << "the other program never became the active one: active " << xinput::ActiveWindow()
             << ", the other " << other.window;
         ASSERT_EQ(ShownBox(), nullptr) << "help was not found: no viewer started";
         xinput::Xdo({"type", "ab"});
         ASSERT_TRUE(QTest::qWaitFor([&] { return other.Keys() == "a b"; }, 30000)) << other.Keys();
         std::ofstream(go) << "";
       }},
      {"Clear list, read late", [&](TRynMainForm& main, const AnotherProgram& other) {
         ASSERT_NO_FATAL_FAILURE(ClickReadLateThenTurnTo(main.EraseList, other, "ab"));
       }}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    RunFramed({}, [&](TRynMainForm& main) {
      PresentBoxesThroughTheApplication();
      TLogForm* log = TLogForm::Current();
      ClickOn(main.CallLog);
      ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(log) && Active(log); }, 30000));
      AnotherProgram other(machine->root->File("keys"), 1500, 700);
      ASSERT_NE(other.window, 0u) << "xev did not show its window";
      // The person works in the program.
      ASSERT_EQ(ClickUntilActive(main.TimeBox, &main), "") << "the click did not reach the main window";
      auto state = [](QWidget* w) {
        return XTool("/usr/bin/xprop", {"-id", std::to_string(w->winId()), "_NET_WM_STATE"});
      };
      std::string activeAtFirst, stateAtFirst, keysMeanwhile;
      bool overOwn = false, answeredMeanwhile = false, cameBack = false;
      QElapsedTimer waited;
      QTimer poll;
      int step = -1;  // the question is not due yet
      // The question comes in its own loop (inside the click's handler): watched from a timer.
      QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = ShownBox();
        if (step == -1) {
          return;
        } else if (step == 0) {
          if (!box || !FramedByTheManager(box)) return;
          // Its place among the windows is settled once the window manager has framed it.
          QTest::qWait(500);
          activeAtFirst = std::to_string(xinput::ActiveWindow());
          stateAtFirst = state(box);
          overOwn = Above(box, &main) && Above(box, log);
          // The person goes on typing a line in the other program.
          xinput::Xdo({"type", "cd"});
          xinput::Keys("Return");
          step = 1;
          waited.start();
        } else if (step == 1) {
          keysMeanwhile = other.Keys();
          answeredMeanwhile = !box;
          if (keysMeanwhile != "a b c d Return" && !answeredMeanwhile && waited.elapsed() < 30000) return;
          step = 2;
          if (answeredMeanwhile) return;
          waited.restart();
          // The person turns back to the program: a click on its main window.
          ClickOn(main.TimeBox);
        } else if (step == 2) {
          cameBack = box && Active(box) && Topmost(box);
          if (box && !cameBack && waited.elapsed() < 30000) return;
          step = 3;
          if (box) xinput::Keys("Escape");
          waited.restart();
        } else if (box && waited.elapsed() > 30000) {
          box->close();
        }
      });
      poll.start(50);
      step = 0;
      ASSERT_NO_FATAL_FAILURE(way.ask(main, other));
      EXPECT_TRUE(QTest::qWaitFor([&] { return step >= 2 && !ShownBox(); }, 150000))
          << "the question was never asked or never answered (step " << step << ")";
      poll.stop();
      EXPECT_EQ(activeAtFirst, std::to_string(other.window)) << "the question took the focus from the other program";
      EXPECT_THAT(stateAtFirst, ::testing::HasSubstr("_NET_WM_STATE_DEMANDS_ATTENTION"))
          << "not marked as wanting attention";
      EXPECT_THAT(stateAtFirst, ::testing::Not(::testing::HasSubstr("_NET_WM_STATE_ABOVE")))
          << "the question was put in the layer above every program's windows";
      EXPECT_TRUE(overOwn) << "the question is under a window of the program";
      EXPECT_EQ(keysMeanwhile, "a b c d Return") << "the keys typed in the other program did not all reach it";
      EXPECT_FALSE(answeredMeanwhile) << "the line typed in the other program answered the question";
      EXPECT_TRUE(cameBack) << "back in the program, the question is not the active window on top";
      EXPECT_TRUE(QTest::qWaitFor([&] { return Above(log, &main); }, 30000))
          << "the log book no longer stands above the main window";
    });
    machine = Restarted(std::move(machine));
  }
  unsetenv("VANTOR_HELP_VIEWER");
}

// The windows the buttons open are dialogs: none asks for minimise or maximise buttons, and one
// minimised (by the window manager, as its button or a task list does) goes alone, the main window
// staying as it was; the main window minimised takes them along and brings them back.
TEST(VntrynoOnAScreen, MinimisingADialogLeavesTheMainWindowAsItWas) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  XServer x(1280, 1024);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  RunFramed({}, [](TRynMainForm& main) {
    QWidget* settings = main.SettingsDialog();
    const std::vector<std::pair<TRynButton*, QWidget*>> windows{
        {main.CallSettings, settings}, {main.CallLog, TLogForm::Current()}, {main.Prosets, Centre()}};
    for (const auto& [button, window] : windows) {
      ClickOn(button);
      ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(window) && Active(window); }, 30000));
      EXPECT_FALSE(AsksForMinimiseOrMaximise(window)) << window->objectName().toStdString();
    }
    ClickOn(main.CallSettings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Active(settings); }, 30000));
    xinput::Xdo({"windowminimize", std::to_string(settings->winId())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->isMinimized() && Iconic(settings); }, 30000))
        << "the settings were never minimised";
    EXPECT_FALSE(Iconic(&main)) << "the main window was minimised with the settings";
    EXPECT_FALSE(main.isMinimized());
    EXPECT_TRUE(TLogForm::Current()->isVisible() && !Iconic(TLogForm::Current())) << "the log book went too";
    // The Settings button brings them back.
    ClickOn(main.CallSettings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Active(settings) && !Iconic(settings); }, 30000));

    // The main window minimised: the others go with it and come back with it.
    xinput::Xdo({"windowminimize", std::to_string(main.winId())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isMinimized() && Iconic(&main); }, 30000));
    for (const auto& [button, window] : windows)
      EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 30000))
          << window->objectName().toStdString() << " stayed on the screen";
    xinput::Xdo({"windowactivate", std::to_string(main.winId())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.isMinimized() && !Iconic(&main); }, 30000));
    for (const auto& [button, window] : windows)
      EXPECT_TRUE(QTest::qWaitFor([&] { return Framed(window) && !Iconic(window); }, 30000))
          << window->objectName().toStdString() << " did not come back";
  });
}

// A geometry stored on an 800 x 600 screen (the main window shown small to fit it) opens whole
// on 1920 x 1080: at the scale in use there, every button inside the window and the lists with
// room for their rows; the other windows, opened with their buttons on 800 x 600 (as large as their
// pages' controls need there, more than their template's times the scale), open at their template's
// size: that size was no person's. Before, the application centre kept its size grown at 60 % as the
// person's and opened 5 px taller.
TEST(VntrynoOnAScreen, AGeometryStoredOnASmallScreenOpensWholeOnALargeOne) {
  if (!XServer::Available()) GTEST_SKIP() << "no Xvfb or openbox here";
  auto machine = std::make_unique<UiMachine>();
  ForgetWindowSettings();
  QSize small;
  {
    XServer x(800, 600);
    ASSERT_FALSE(x.Display().empty());
    ASSERT_TRUE(x.Managed());
    small = RunFramed({}, [](TRynMainForm& main) {
              if (xinput::Available())
                for (const Owned& row : OwnedWindows(main)) ASSERT_EQ(OpenWithItsButton(row), "") << row.name;
            }).inside.size();
  }
  EXPECT_LT(small.width(), 800);
  machine = Restarted(std::move(machine));
  XServer x(1920, 1080);
  ASSERT_FALSE(x.Display().empty());
  ASSERT_TRUE(x.Managed());
  const QRect screen(0, 0, 1920, 1080);
  RunFramed({}, [&](TRynMainForm& main) {
    EXPECT_EQ(main.Helper().AppliedScale(), 100);
    EXPECT_TRUE(screen.contains(main.frameGeometry())) << main.frameGeometry();
    EXPECT_GE(main.width(), main.Helper().ContentSize().width()) << "stored at " << small.width();
    EXPECT_GE(main.height(), main.Helper().ContentSize().height()) << "stored at " << small.height();
    for (QWidget* w : std::initializer_list<QWidget*>{main.CallSettings, main.Prosets, main.IoSettings, main.CallLog,
                                                      main.Help, main.ResetJpeg, main.BlockTimeBox})
      EXPECT_TRUE(main.geometry().contains(GlobalRect(w))) << w->objectName().toStdString() << " " << GlobalRect(w);
    EXPECT_GE(main.ListGrid->height(), 150);
    EXPECT_GE(main.ListGrid1->height(), 150);
    if (!xinput::Available()) return;
    for (const Owned& row : OwnedWindows(main)) {
      ASSERT_EQ(OpenWithItsButton(row), "") << row.name;
      EXPECT_EQ(InsideOnTheScreen(row.window), aForm::TemplateSizeOf(row.window)) << row.name;
    }
  });
}

// Return with the focus on a push button (given as a person gives it: pressed, and released away
// from it) presses that button, drawn as the default meanwhile, in the settings and the
// application centre; with the focus elsewhere Close is the default again.
TEST(VntrynoOnAScreen, ReturnPressesTheFocusedButtonInTheSettingsAndTheApplicationCentre) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  XServer x(1280, 1024);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  std::vector<std::string> topics;
  SetHelpPresenter([](void* user, aStrd, std::uint32_t, aStrd data) {
    static_cast<std::vector<std::string>*>(user)->push_back(data.Str());
  }, &topics);
  RunFramed({}, [&](TRynMainForm& main) {
    // The focus on a button without pressing it: pressed, moved off, released.
    auto focusOn = [](QPushButton* button) {
      const QPoint at = button->mapToGlobal(button->rect().center());
      const QPoint away = button->window()->mapToGlobal(QPoint(button->window()->width() / 2, 2));
      xinput::Xdo({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
      xinput::Xdo({"mousedown", "1"});
      EXPECT_TRUE(QTest::qWaitFor([&] { return button->hasFocus() && button->isDown(); }, 30000));
      xinput::Xdo({"mousemove", std::to_string(away.x()), std::to_string(away.y())});
      EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isDown(); }, 30000));
      xinput::Xdo({"mouseup", "1"});
    };
    auto* sets = dynamic_cast<TSetsForm*>(main.SettingsDialog());
    ASSERT_NE(sets, nullptr);
    ClickOn(main.CallSettings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(sets) && Active(sets); }, 30000));
    focusOn(sets->ButtonHelp);
    EXPECT_TRUE(sets->ButtonHelp->isDefault() && !sets->ButtonClose->isDefault()) << "Close is still drawn as the default";
    xinput::Keys("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !topics.empty() || !sets->isVisible(); }, 30000));
    EXPECT_EQ(topics, std::vector<std::string>{HelpMacro("rynsettings")});
    EXPECT_TRUE(sets->isVisible()) << "Return closed the settings";

    // Logs folder on the log-book page: its folder chooser opens.
    QTabBar* tabs = sets->Pages->tabBar();
    const QPoint logPage = tabs->mapToGlobal(tabs->tabRect(4).center());
    xinput::Click(logPage.x(), logPage.y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sets->Pages->currentIndex() == 4; }, 30000));
    focusOn(sets->LogsFolderButton);
    EXPECT_TRUE(OnTheModalWindow([] { xinput::Keys("Return"); }, [](QWidget*) { return true; },
                                 [](QWidget* modal) { EXPECT_NE(qobject_cast<QFileDialog*>(modal), nullptr); }))
        << "Return did not press Logs folder";
    EXPECT_TRUE(sets->isVisible());
    // The focus on a check box: Close is the default and Return closes.
    ClickOn(sets->EnLog1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sets->EnLog1->hasFocus(); }, 30000));
    EXPECT_TRUE(sets->ButtonClose->isDefault() && !sets->LogsFolderButton->isDefault());
    xinput::Keys("Return");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sets->isVisible(); }, 30000)) << "Return did not close the settings";

    TAppCenterForm* centre = Centre();
    ASSERT_NE(centre, nullptr);
    topics.clear();
    ClickOn(main.Prosets);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(centre) && Active(centre); }, 30000));
    focusOn(centre->ButtonHelp);
    EXPECT_TRUE(centre->ButtonHelp->isDefault() && !centre->ButtonClose->isDefault());
    xinput::Keys("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !topics.empty() || !centre->isVisible(); }, 30000));
    EXPECT_EQ(topics, std::vector<std::string>{HelpMacro("progset")});
    EXPECT_TRUE(centre->isVisible()) << "Return closed the application centre";
    focusOn(centre->ButtonClose);
    xinput::Keys("Return");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !centre->isVisible(); }, 30000));
  });
  SetHelpPresenter(nullptr, nullptr);
}

}  // namespace
}  // namespace vantor::testing
