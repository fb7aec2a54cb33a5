// The program on a 1280 x 1024 screen with a window manager (Xvfb, openbox,
// Qt's xcb platform): the main window with its file pane fits, framed, and
// keeps its geometry exactly over five restarts; the log book, the settings
// dialog and the application centre open with their title bars on the screen
// and clear of the clock and Start, and clear of each other in every order of
// opening (on 1920 x 1080 too, also shown before the window manager framed
// them; on 800 x 600 the log book covers none of the others' buttons); every
// question is the topmost and active window whichever window asks it, and
// in no layer above other programs' windows (also one asked while another
// program is active); the volume faders fill with the volume; the application
// centre shows the program's icon and the scale set in its field as its line
// says it.
#include <gmock/gmock.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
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

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <tuple>

#include "framework/gui/draw_grid.h"
#include "demo_form.h"
#include "playout/ui/app_centre.h"
#include "playout/ui/file_pane.h"
#include "playout/ui/program.h"
#include "playout/ui/settings_dialog.h"
#include "run_vntryno.h"
#include "ui_fixture.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/x_input.h"
#include "vantor/testing/x_server.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

// For the messages: QRect is in the global namespace, where lookup finds this.
inline std::ostream& operator<<(std::ostream& o, const QRect& r) {
  return o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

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
    row.window->move(0, 0);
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
      QTest::qWaitFor([&] { return (frame = OnTheScreen(row.window)) == row.window->frameGeometry(); }, 10000);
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

// On a screen too small for them to stand clear of each other (800 x 600) the log book, which
// stays above the program's other windows, never covers the Help and Close of the settings or the
// application centre, in whatever order they are opened.
TEST(VntrynoOnAScreen, OnASmallScreenTheLogBookCoversNoOtherWindowsButtons) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  const QRect screen(0, 0, 800, 600);
  XServer x(screen.width(), screen.height());
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  RunFramed({}, [&](TRynMainForm& main) {
    auto* sets = dynamic_cast<TSetsForm*>(main.SettingsDialog());
    TAppCenterForm* centre = Centre();
    TLogForm* log = TLogForm::Current();
    ASSERT_TRUE(sets && centre && log);
    const std::vector<Owned> rows = OwnedWindows(main);
    const std::vector<std::pair<const char*, QWidget*>> buttons{{"the settings' Help", sets->ButtonHelp},
                                                                {"the settings' Close", sets->ButtonClose},
                                                                {"the application centre's Help", centre->ButtonHelp},
                                                                {"the application centre's Close", centre->ButtonClose}};
    std::vector<int> order{0, 1, 2};
    do {
      SCOPED_TRACE("opened in the order " + Named(rows, order));
      NeverPlaced(rows);
      for (int i : order) ASSERT_EQ(OpenWithItsButton(rows[i]), "") << rows[i].name << " did not open";
      const QRect logBook = OnTheScreen(log);
      EXPECT_TRUE(screen.contains(logBook)) << "the log book at " << logBook;
      for (const auto& [name, button] : buttons) {
        const QRect at = GlobalRect(button);
        EXPECT_TRUE(screen.contains(at)) << name << " at " << at;
        EXPECT_FALSE(at.intersects(logBook)) << name << " at " << at << " is under the log book at " << logBook;
      }
    } while (std::next_permutation(order.begin(), order.end()));
  });
}

// Every button of the main window, and its title bar, on the screen at every
// scale the application centre offers, chosen as a person chooses it (the
// Program button, the Font page, "Scale windows", the arrow keys), on the
// screen the window is laid out for and on one too small for it even at 80 %;
// the lists keep room for their rows and show their times whole, also maximised.
TEST(VntrynoOnAScreen, EveryButtonIsOnTheScreenAtEveryScaleOffered) {
  if (!XServer::Available() || !xinput::Available()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
  const struct {
    QSize size;
    int largest;  // the largest scale offered
  } screens[] = {{{1280, 1024}, 100}, {{800, 600}, 80}};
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
        // Every button's caption whole ("Show 1st frame", "Sound off", "Default 1" ...), and every
        // page's name in the settings' tab strip without scrolling it.
        std::vector<std::string> cut;
        for (const std::string& problem : LayoutProblems(&main))
          if (problem.find("does not fit") != std::string::npos) cut.push_back(problem);
        EXPECT_THAT(cut, ::testing::IsEmpty());
        QTabWidget* pages = dynamic_cast<TSetsForm*>(main.SettingsDialog())->Pages;
        EXPECT_LE(pages->tabBar()->sizeHint().width(), pages->width()) << "the settings' tab strip scrolls";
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
      for (int scale = centre->UpDownScale->value(); scale > 80; scale -= 10) xinput::Keys("Down");
      ASSERT_TRUE(QTest::qWaitFor([&] { return centre->UpDownScale->value() == 80; }, 30000));
      // The first step down from the scale stored brought it to those offered, the largest first.
      EXPECT_EQ(centre->UpDownScale->maximum(), screen.largest);
      for (int scale = 80; scale <= screen.largest; scale += 10) {
        if (scale > 80) xinput::Keys("Up");
        ASSERT_TRUE(QTest::qWaitFor([&] { return centre->UpDownScale->value() == scale; }, 30000)) << "never " << scale;
        // (80 % on a screen that offers nothing else is where the field starts: no key changes it.)
        if (scale > 80) EXPECT_EQ(app.Scale.GetInt(), scale);
        check("at " + std::to_string(scale) + " %, shown at " + std::to_string(main.Helper().AppliedScale()) + " %");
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
            if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text().toStdString();
            else EXPECT_NE(qobject_cast<QFileDialog*>(modal), nullptr) << "not the Open dialog";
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

// Another program's window, shown on the test's screen (xmessage, of Debian's x11-utils); ended with
// the object.
struct AnotherProgram {
  pid_t pid = 0;
  unsigned long window = 0;
  AnotherProgram() {
    const char* argv[] = {"/usr/bin/xmessage", "-geometry", "300x150+950+820", "another program", nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
    QTest::qWaitFor(
        [&] {
          std::istringstream ids(xinput::Xdo({"search", "--all", "--onlyvisible", "--name", "^xmessage$"}));
          ids >> window;
          return window != 0 && xinput::StackingPlace(window) >= 0;
        },
        30000);
  }
  ~AnotherProgram() {
    vantor::testing::EndChild(pid);
  }
};

// A question the program asks while the person works in another program (help whose viewer failed,
// the log book's folder gone) is above the program's own windows only: never in the layer above
// every program's windows, so when the person goes on in the other program that program's window
// stands above it; once the person turns back to the program the question is the active window above
// all of the program's. Before, it was put in that layer and stood above every program.
TEST(VntrynoOnAScreen, AQuestionAskedWhileAnotherProgramIsActiveStandsAboveTheProgramsWindowsOnly) {
  if (!XServer::Available() || !xinput::Available() || access("/usr/bin/xmessage", X_OK) != 0)
    GTEST_SKIP() << "no Xvfb, openbox, xdotool or xmessage here";
  XServer x(1280, 1024);
  std::unique_ptr<UiMachine> machine;
  ASSERT_NO_FATAL_FAILURE(StartOn(x, machine));
  setenv("VANTOR_HELP_VIEWER", "/nonexistent/viewer", 1);
  RunFramed({}, [&](TRynMainForm& main) {
    PresentBoxesThroughTheApplication();
    TLogForm* log = TLogForm::Current();
    ClickOn(main.CallLog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Framed(log) && Active(log); }, 30000));
    AnotherProgram other;
    ASSERT_NE(other.window, 0u) << "xmessage did not show its window";
    // The person turns to it: a click on its text.
    auto clickOther = [&] {
      const std::string info = XTool("/usr/bin/xwininfo", {"-id", std::to_string(other.window)});
      auto field = [&](const std::string& name) {
        const auto at = info.find(name + ":");
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size() + 1);
      };
      xinput::Click(field("Absolute upper-left X") + 20, field("Absolute upper-left Y") + 10);
    };
    clickOther();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return xinput::ActiveWindow() == other.window && QGuiApplication::applicationState() != Qt::ApplicationActive; },
        30000))
        << "the other program never became the active one";
    auto inTheTopLayer = [](QWidget* w) {
      return XTool("/usr/bin/xprop", {"-id", std::to_string(w->winId()), "_NET_WM_STATE"})
                 .find("_NET_WM_STATE_ABOVE") != std::string::npos;
    };
    bool inTopLayer = false, behind = false, overOwn = false, cameBack = false;
    QElapsedTimer waited;
    QTimer poll;
    int step = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible() || !FramedByTheManager(modal)) return;
      if (!waited.isValid()) waited.start();
      if (step == 0) {
        // Qt asks the window manager to make a modal window active once it is mapped, which
        // openbox grants: the person goes on once that is done (the bound only ends a hang).
        inTopLayer = inTopLayer || inTheTopLayer(modal);
        if (!Active(modal) && waited.elapsed() < 30000) return;
        step = 1;
        // The person goes on in the other program.
        clickOther();
        waited.restart();
      } else if (step == 1) {
        behind = xinput::StackingPlace(modal->winId()) < xinput::StackingPlace(other.window);
        overOwn = Above(modal, &main) && Above(modal, log);
        inTopLayer = inTopLayer || inTheTopLayer(modal);
        if ((!behind || !overOwn || xinput::ActiveWindow() != other.window) && waited.elapsed() < 30000) return;
        step = 2;
        waited.restart();
        // The person turns back to the program: a click on its main window.
        ClickOn(main.TimeBox);
      } else if (step == 2) {
        cameBack = Active(modal) && Topmost(modal);
        if (!cameBack && waited.elapsed() < 30000) return;
        step = 3;
        xinput::Keys("Escape");
      } else if (waited.elapsed() > 30000) {
        modal->close();
      }
    });
    poll.start(50);
    // Asked by the program itself, not by a click: help whose viewer is missing.
    QTimer::singleShot(0, [&] { main.Help->ClickNow(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return step == 3 && !QApplication::activeModalWidget(); }, 150000))
        << "the question was never asked or never closed (step " << step << ")";
    poll.stop();
    EXPECT_FALSE(inTopLayer) << "the question was put in the layer above every program's windows";
    EXPECT_TRUE(behind) << "the other program's window, active again, is under the question";
    EXPECT_TRUE(overOwn) << "the question is under a window of the program";
    EXPECT_TRUE(cameBack) << "back in the program, the question is not the active window on top";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Above(log, &main); }, 30000)) << "the log book no longer stands above the main window";
  });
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
// room for their rows.
TEST(VntrynoOnAScreen, AGeometryStoredOnASmallScreenOpensWholeOnALargeOne) {
  if (!XServer::Available()) GTEST_SKIP() << "no Xvfb or openbox here";
  auto machine = std::make_unique<UiMachine>();
  ForgetWindowSettings();
  QSize small;
  {
    XServer x(800, 600);
    ASSERT_FALSE(x.Display().empty());
    ASSERT_TRUE(x.Managed());
    small = RunFramed({}, {}).inside.size();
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
