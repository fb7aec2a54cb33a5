// The application object: version texts, its settings and commands, message
// boxes answered by script, help macros, languages, key routing and ending.
#include "framework/gui/application.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_services.h"
#include "framework/gui/form.h"
#include "framework/gui/label.h"
#include "framework/gui/menu_button.h"
#include "framework/translation.h"
#include "platform/win/message.h"
#include "vantor/testing/qt_app.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::TempRootTest;

// The initializer is a local that is gone when the function returns, so the reference handed out
// relies on the instance outliving it.
aClApp& App() {
  aAppInit init;
  return *aClApp::Instance();
}

// Answers the next modal box with `button` (NoButton: closes it) once it is open.
void AnswerNextBox(QMessageBox::StandardButton button, std::string* seenText = nullptr) {
  // Must be armed before the box is shown, since showing it blocks the caller; the timer then
  // fires from inside the box's own event loop. It has no parent and deletes itself after its
  // first answer.
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll, button, seenText] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Stopped before the box is answered, so that no further tick answers a second box; deletion
    // is deferred because this runs inside the timer's own signal.
    poll->stop();
    poll->deleteLater();
    // Title and text are read while the box is still open, joined as "title|text".
    if (seenText) *seenText = box->windowTitle().toStdString() + "|" + box->text().toStdString();
    // Rejecting stands for closing the box without choosing a button.
    if (button == QMessageBox::NoButton)
      box->reject();
    else
      box->button(button)->click();
  });
  poll->start(5);
}

TEST(FwGuiVersion, TextsOfTheVersionBlock) {
  aVersionTexts t;
  ASSERT_TRUE(ReadVersionTexts(ProgramPath(), t));
  EXPECT_EQ(t.description, "Form tests");
  EXPECT_EQ(t.version, "2.1.0");
  EXPECT_EQ(t.build, "7");
  EXPECT_EQ(t.information, "Velmora\n(c) Velmora");
  EXPECT_TRUE(t.hasRootKey);
  EXPECT_EQ(t.rootKey, "Velmora\\Vantor\\GuiTests");

  std::string probe = vantor::testing::LibDir() + "/framework_gui_version_probe";
  // The same structure is read into again, so the empty build and information and the cleared root
  // key flag also show that nothing stays from the first program.
  ASSERT_TRUE(ReadVersionTexts(aStrd(probe), t));
  EXPECT_EQ(t.version, "3.1");
  EXPECT_EQ(t.build, "") << "fewer than three dots: no build";
  EXPECT_EQ(t.information, "");
  EXPECT_FALSE(t.hasRootKey);

  // A failed read returns false and also empties the version, which held "3.1" until here.
  EXPECT_FALSE(ReadVersionTexts(aStrd(vantor::testing::LibDir() + "/no-such-program"), t));
  EXPECT_EQ(t.version, "");
}

class FwGuiApp : public TempRootTest {};

TEST_F(FwGuiApp, BuildsItsSettingsAndTexts) {
  aClApp& app = App();
  EXPECT_EQ(&app, aClApp::Instance());
  aClApp second;  // a second object builds nothing and leaves the pointer alone
  EXPECT_EQ(aClApp::Instance(), &app);
  EXPECT_EQ(app.Version().Str(), "2.1.0");
  EXPECT_EQ(app.Build().Str(), "7");
  EXPECT_EQ(MessageText(app.DescriptionMessage()).Str(), "Form tests");
  EXPECT_EQ(app.Title().Str(), "Form tests 2.1.0");
  // The settings node is named after the version block's root key with "Software\" put in front.
  EXPECT_EQ(app.SettingsRoot.node->Name().Str(), "Software\\Velmora\\Vantor\\GuiTests");
  EXPECT_EQ(app.SettingsRoot.node->Parent(), app.RootKey.node);
  EXPECT_TRUE(app.SettingsRoot.node->Has(clKey));
  EXPECT_EQ(app.Language.node->Parent(), app.SettingsRoot.node);
  EXPECT_TRUE(app.Scale.node->Has(clSaveUser));
  // The scale is held between 20 and 200: 500 becomes 200 and the 10 below becomes 20, while the
  // default call brings back 100.
  app.Scale.SetInt(500);
  EXPECT_EQ(app.Scale.GetInt(), 200);
  app.Scale.SetInt(10);
  EXPECT_EQ(app.Scale.GetInt(), 20);
  app.Scale.CallDefault();
  EXPECT_EQ(app.Scale.GetInt(), 100);
  EXPECT_EQ(app.Font.Text().Str(), "-- Default --");
}

TEST_F(FwGuiApp, MessageBoxAnswersByButtonSet) {
  App();
  // The first button answers 1. The last one, or closing the box, answers 0, and the No of a
  // three-button box answers 2. An empty set, or one not spelled exactly like the known ones
  // ("Yes|no"), gives a box with a single Ok that answers 1.
  struct Case {
    const char* buttons;
    QMessageBox::StandardButton press;
    int answer;
  } cases[] = {
      {"Ok|Cancel", QMessageBox::Ok, 1},          {"Ok|Cancel", QMessageBox::Cancel, 0},
      {"Retry|Cancel", QMessageBox::Retry, 1},    {"Retry|Cancel", QMessageBox::Cancel, 0},
      {"Yes|No", QMessageBox::Yes, 1},            {"Yes|No", QMessageBox::No, 0},
      {"Yes|No|Cancel", QMessageBox::Yes, 1},     {"Yes|No|Cancel", QMessageBox::No, 2},
      {"Yes|No|Cancel", QMessageBox::Cancel, 0},  {"", QMessageBox::Ok, 1},
      {"Yes|no", QMessageBox::Ok, 1},             {"Yes|No|Cancel", QMessageBox::NoButton, 0},
      {"Ok|Cancel", QMessageBox::NoButton, 0},
  };
  for (const Case& c : cases) {
    std::string seen;
    AnswerNextBox(c.press, &seen);
    EXPECT_EQ(AppMessageBox("Go on?", "Question", "?", c.buttons), c.answer) << c.buttons << " " << c.press;
    EXPECT_EQ(seen, "Question|Go on?");
  }
}

TEST_F(FwGuiApp, TimersTickWhileABoxIsOpen) {
  App();
  // The timer counts its ticks while the box is open and closes it at the fifth.
  int ticksWhileOpen = 0;
  // Runs on its own, apart from the box, so it ticks during the wait only if the box keeps the
  // event loop going.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticksWhileOpen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The order of the condition matters: a tick counts only when a box is open, and the
    // comparison holds once, at the fifth tick.
    if (box && ++ticksWhileOpen == 5) box->button(QMessageBox::Ok)->click();
  });
  timer.start(5);
  EXPECT_EQ(AppMessageBox("Waiting", "Tick", "i", aStrd()), 1);
  EXPECT_EQ(ticksWhileOpen, 5);
}

TEST_F(FwGuiApp, TheKeyThatClosesABoxDoesNotRunTheCommandThatShowedItAgain) {
  App();
  QWidget form;
  // The button is reachable in two ways, by F1 and, as the default button, by Enter. The Enter
  // that closes the box could therefore click it again if it leaked through to the form.
  auto* button = new TAStateButton(&form);
  button->SetKey(vkF1);
  button->SetDefault(true);
  int clicks = 0;
  button->OnClick = [&clicks](TALabel*) {
    ++clicks;
    AppMessageBox("Default picture 1 is not set", "Error", "!", aStrd());
  };
  auto* edit = new QLineEdit(&form);
  // Declared after the form, so it is destroyed before the form it points to.
  aForm helper(&form);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  for (Qt::Key closing : {Qt::Key_Return, Qt::Key_Escape}) {
    clicks = 0;
    // The operator closes each box with a key once it is open.
    QTimer poll;
    // Polls on after closing a box, so a command that wrongly ran again would have its box closed
    // too and show up as a second click instead of hanging the test.
    QObject::connect(&poll, &QTimer::timeout, [closing] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) QTest::keyClick(box, closing);
    });
    poll.start(0);
    // Does not return until the box is closed, because the click handler shows the box from within
    // this key press.
    QTest::keyClick(edit, Qt::Key_F1);
    poll.stop();
    EXPECT_EQ(clicks, 1) << "closed with " << closing;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

struct Captured {
  std::vector<std::string> boxes;
};

// Stands in for the box: caption, type and buttons come from fields of the application object, the
// text from the node's value. The answer goes back through boxAnswer, not through the return
// value.
int Capture(void* user, aClNode* node) {
  aClApp* app = aClApp::Instance();
  static_cast<Captured*>(user)->boxes.push_back(app->boxCaption + "|" + app->boxType + "|" + app->boxButtons + "|" +
                                                node->value->GetText().Str());
  // No button set answers 7, so a 7 from AppMessageBox can only have come from here.
  app->boxAnswer = 7;
  return 0;
}

TEST_F(FwGuiApp, BoxesCanBeRedirectedAndAboutAndDebugUseThem) {
  aClApp& app = App();
  Captured got;
  app.CallMessWait.SetCommand(Capture, &got);  // the newest command runs
  EXPECT_EQ(AppMessageBox("text", "caption", "!", "Yes|No"), 7);
  app.About();
  app.CallDWait.Call("debug text");
  // Removed with the same function and pointer it was set with, while the local it points to still
  // exists.
  app.CallMessWait.node->commands.Remove(Capture, &got);
  // An assertion that ends the test, so that the indexing below stays in range.
  ASSERT_EQ(got.boxes.size(), 3u);
  EXPECT_EQ(got.boxes[0], "caption|!|Yes|No|text");
  // The text is built from description, version with build, and information, whose own line break
  // gives the fourth line.
  EXPECT_EQ(got.boxes[1], "About|@||Form tests\n2.1.0 7\nVelmora\n(c) Velmora");
  EXPECT_EQ(got.boxes[2], "Debug|||debug text");
}

// A command of 0 marks that no help call has come in since the last reset.
struct HelpCall {
  std::string file, data;
  std::uint32_t command = 0;
};

TEST_F(FwGuiApp, HelpTopicsTravelAsDataWhole) {
  aClApp& app = App();
  HelpCall call;
  SetHelpPresenter(
      [](void* user, aStrd file, std::uint32_t command, aStrd data) {
        *static_cast<HelpCall*>(user) = HelpCall{file.Str(), data.Str(), command};
      },
      &call);
  // An empty topic asks for the help finder with no data; a topic is wrapped in the macro
  // AL("topic",1).
  AppHelp("");
  EXPECT_EQ(call.command, HELP_FINDER);
  EXPECT_EQ(call.data, "");
  std::string longTopic(50, 't');
  AppHelp(aStrd(longTopic));
  EXPECT_EQ(call.command, HELP_COMMAND);
  EXPECT_EQ(call.data, "AL(\"" + longTopic + "\",1)") << "not cut at a fixed length";
  // Both quotes in this topic get a backslash, so it stays one string argument and does not end
  // the macro early.
  AppHelp("a\"),ExecProgram(\"x");
  EXPECT_EQ(call.data, "AL(\"a\\\"),ExecProgram(\\\"x\",1)") << "quotes in a topic stay inside the string";
  EXPECT_EQ(call.file, app.HelpFile().Str());
  // The presenter holds a pointer to the local record, so it is taken out before the test returns.
  SetHelpPresenter(nullptr, nullptr);
}

TEST_F(FwGuiApp, HelpWithoutAPresenterOfItsOwnOpensTheFileWithTheDesktopsViewer) {
  aClApp& app = App();
  const std::string saved = app.HelpFile().Str();
  const std::string viewer = File("viewer.sh"), opened = File("opened"), help = File("guide.hlp");
  // The script appends its arguments as one line, so the number of lines in the file is the number
  // of launches.
  std::ofstream(viewer) << "#!/bin/sh\necho \"$@\" >> \"" << opened << "\"\n";
  chmod(viewer.c_str(), 0755);
  std::ofstream(help) << "help";
  setenv("VANTOR_HELP_VIEWER", viewer.c_str(), 1);
  SetHelpPresenter(nullptr, nullptr);
  app.SetHelpFile(aStrd(help.c_str()));
  AppHelp("Play");
  AppHelpContext(HELP_CONTEXTPOPUP, 12);
  std::string seen;
  // The viewer is another process: the bound only ends a hang, however slow the machine.
  for (int i = 0; i < 6000 && std::count(seen.begin(), seen.end(), '\n') < 2; ++i) {
    // Waits with the event loop running, then reads the whole file again; 6000 rounds of 10 ms
    // allow at least a minute.
    QTest::qWait(10);
    std::ifstream in(opened);
    seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Neither the topic "Play" nor the context 12 reaches the viewer: its only argument is the path
  // of the help file.
  EXPECT_EQ(seen, help + "\n" + help + "\n") << "a topic and a context each open the help file";
  unsetenv("VANTOR_HELP_VIEWER");
  app.SetHelpFile(aStrd(saved.c_str()));
}

// An open popup menu: the item under the keys is the application hint, F1
// asks for its help context (a pop-up where the form has the help icon).
TEST_F(FwGuiApp, PopupMenuItemsGiveTheirHintAndHelpContext) {
  aClApp& app = App();
  HelpCall call;
  SetHelpPresenter(
      [](void* user, aStrd file, std::uint32_t command, aStrd data) {
        *static_cast<HelpCall*>(user) = HelpCall{file.Str(), data.Str(), command};
      },
      &call);
  int hints = 0;
  app.OnHint = [](void* user) { ++*static_cast<int*>(user); };
  app.onHintUser = &hints;

  QWidget withIcon(nullptr, Qt::Window | Qt::WindowContextHelpButtonHint), plain(nullptr, Qt::Window);
  // The menu belongs to the form with the icon in both passes; what differs is the active window,
  // and the kind of help call follows that.
  auto* menu = new TAPopupMenu(&withIcon);
  QAction* play = menu->addAction("Play");
  play->setStatusTip("Plays the clip");
  SetMenuHelpContext(play, 42);
  QAction* stop = menu->addAction("Stop");
  for (QWidget* form : {&withIcon, &plain}) {
    SCOPED_TRACE(form == &withIcon ? "help icon" : "no help icon");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    QApplication::setActiveWindow(form);
    // Cleared so that the checks see only what the next F1 asks for, not a call left from an
    // earlier step.
    call = {};
    menu->popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(play);
    EXPECT_EQ(app.Hint().Str(), "Plays the clip");
    QTest::keyClick(menu, Qt::Key_F1);
    EXPECT_EQ(call.command, form == &withIcon ? HELP_CONTEXTPOPUP : HELP_CONTEXT);
    EXPECT_EQ(call.data, "42");
    EXPECT_TRUE(menu->isVisible()) << "F1 leaves the menu open";
    menu->setActiveAction(stop);
    EXPECT_EQ(app.Hint().Str(), "") << "an item without a hint clears it";
    call = {};
    QTest::keyClick(menu, Qt::Key_F1);
    EXPECT_EQ(call.command, 0u) << "an item without a help context asks for none";
    // Puts a hint back first, so that closing the menu has something to clear.
    menu->setActiveAction(play);
    menu->close();
    EXPECT_EQ(app.Hint().Str(), "") << "the hint goes with the menu";
    form->hide();
  }
  // The four changes are Play, Stop, Play again and the close; over two forms that makes 8.
  EXPECT_EQ(hints, 8) << "OnHint runs on each change, four a menu";
  // The counter is a local, so the handler must not stay behind on the application object, which
  // outlives the test.
  app.OnHint = nullptr;
  SetHelpPresenter(nullptr, nullptr);
}

TEST_F(FwGuiApp, LanguageLoadsItsFilesAndRefusesPaths) {
  aClApp& app = App();
  std::string saved = ProgramPath().Str();
  std::string program = File("prog.exe");
  // Language and help files are looked up beside the program by its name without the extension:
  // prog.exe with German gives progGerman.lng and progGerman.hlp. The real path is put back at the
  // end for the tests that follow.
  SetProgramPath(aStrd(program));
  std::int32_t msg = 0;
  RegisterMessage(msg, "GuiTestHello", "Hello");
  vantor::testing::WriteText(File("progGerman.lng"), "#GuiTestHello\r\nHallo\r\n");
  vantor::testing::WriteText(File("progGerman.hlp"), "help");
  vantor::testing::WriteText(File("progDutch.lng"), "#GuiTestHello\r\nHoi\r\n");
  struct Case {
    const char* language;
    const char* text;
    std::string help;
  } cases[] = {
      {"German", "Hallo", File("progGerman.hlp")},
      {"Dutch", "Hoi", File("prog.hlp")},  // no help file of its own
      {"-- Default --", "Hello", File("prog.hlp")},
      {"../progGerman", "Hello", File("prog.hlp")},
      {"..", "Hello", File("prog.hlp")},
      {"", "Hello", File("prog.hlp")},
  };
  for (const Case& c : cases) {
    // The default and the refused names come after Dutch, so getting "Hello" shows that the loaded
    // texts are undone, not merely left alone. The help path falls back to prog.hlp although the
    // test writes no such file.
    app.Language.Call(c.language);
    EXPECT_EQ(MessageText(msg).Str(), c.text) << c.language;
    EXPECT_EQ(app.HelpFile().Str(), c.help) << c.language;
  }
  SetProgramPath(aStrd(saved));
}

struct Seen {
  std::vector<std::string> keys;
  bool handle = true;
};

// Notes each key as name/modifiers/kind, where Ctrl counts as 2 and Alt as 4. Any message that is
// neither of the two key-down kinds is noted as "up".
void Record(void* user, aAppMessage& msg, bool& handled) {
  auto* s = static_cast<Seen*>(user);
  s->keys.push_back(VirtualKeyText(msg.key) + "/" + std::to_string(msg.modifiers) + "/" +
                    (msg.message == WM_SYSKEYDOWN ? "sys" : msg.message == WM_KEYDOWN ? "down" : "up"));
  // The flag decides the key's fate: set, the key ends here; clear, it goes on to Qt.
  handled = s->handle;
}

TEST_F(FwGuiApp, KeysReachTheProgramBeforeQt) {
  aClApp& app = App();
  // A tab widget switches pages on Ctrl+Tab by itself, which makes it a witness for keys that get
  // past the hook.
  QTabWidget tabs;
  auto* edit = new QLineEdit();
  tabs.addTab(edit, "one");
  tabs.addTab(new QWidget(), "two");
  int shortcutFired = 0;
  QShortcut help(QKeySequence(Qt::Key_F1), &tabs);
  QObject::connect(&help, &QShortcut::activated, [&shortcutFired] { ++shortcutFired; });
  tabs.show();
  tabs.activateWindow();
  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs));

  Seen seen;
  app.AddMessageHook(Record, &seen);
  QTest::keyPress(edit, Qt::Key_Tab, Qt::ControlModifier);
  QTest::keyPress(edit, Qt::Key_F1);
  // F10 comes as a system key even without a modifier, unlike F1; with Alt held, both Alt and the
  // letter do.
  QTest::keyPress(edit, Qt::Key_F10);
  QTest::keyPress(edit, Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(tabs.currentIndex(), 0) << "Ctrl+Tab did not switch the page";
  EXPECT_EQ(shortcutFired, 0) << "F1 went to the program, not the shortcut";
  // The modifier keys come as keys of their own, as they do from a keyboard.
  EXPECT_EQ(seen.keys, (std::vector<std::string>{"vkCtrl/2/down", "vkTab/2/down", "vkF1/0/down", "vkF10/0/sys",
                                                  "vkAlt/4/sys", "vkX/4/sys"}));

  // A handler that leaves its flag clear passes the key on to Qt.
  seen.handle = false;
  seen.keys.clear();
  // One press, then a click that is a press and a release: three entries in the list.
  QTest::keyPress(edit, Qt::Key_F1);
  QTest::keyClick(edit, Qt::Key_Q);
  EXPECT_EQ(shortcutFired, 1);
  EXPECT_EQ(edit->text().toStdString(), "q");
  EXPECT_EQ(seen.keys, (std::vector<std::string>{"vkF1/0/down", "vkQ/0/down", "vkQ/0/up"}));

  // Hooks are removed by their user pointer, and this must happen before the local record goes out
  // of scope.
  app.RemoveMessageHooks(&seen);
  QTest::keyClick(edit, Qt::Key_W);
  EXPECT_EQ(seen.keys.size(), 3u) << "a removed hook gets nothing";
}

TEST_F(FwGuiApp, TerminateAsksItsProcedures) {
  aClApp& app = App();
  bool allow = false;
  // Kept in a variable because the removal at the end must name the same procedure and pointer.
  auto proc = [](void* user) { return *static_cast<bool*>(user); };
  app.AddTerminateProc(proc, &allow);
  // Refused: the loop goes on to what was posted after the exit command.
  QTimer::singleShot(0, [] {
    aClApp::Instance()->CallExit.Call();
    // Queued behind the exit command, so it runs only if the loop survives the refusal. Code 5
    // tells this ending from an accepted exit, which gives 0.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(5); }, Qt::QueuedConnection);
  });
  EXPECT_EQ(QCoreApplication::exec(), 5) << "refused: the loop went on";
  EXPECT_FALSE(app.Terminated());
  allow = true;
  // A guard that ends the loop should the exit be refused; stopped before the test ends,
  // so that it cannot end a later test's loop. Its time only bounds a failure.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(5); });
  QTimer::singleShot(0, [] { aClApp::Instance()->CallExit.Call(); });
  guard.start(60000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  guard.stop();
  EXPECT_TRUE(app.Terminated());
  app.RemoveTerminateProc(proc, &allow);
}

TEST(FwGuiTick, CountsMilliseconds) {
  // Against the steady clock around it, so that a slow machine changes nothing.
  const auto before = std::chrono::steady_clock::now();
  const std::uint32_t a = aClApp::Tick();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Unsigned subtraction gives the right distance even if the counter wraps past its 32-bit end
  // between the two calls.
  const std::uint32_t d = aClApp::Tick() - a;
  const auto around = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  // One millisecond less than the sleep, since two whole-millisecond readings can lose part of
  // one.
  EXPECT_GE(d, 29u);
  // The steady clock is read outside both ticks, so its span bounds the difference from above; the
  // 2 makes up for the cast, which cuts off fractions, and for the tick's own steps.
  EXPECT_LE(d, static_cast<std::uint32_t>(around.count()) + 2);
}

}  // namespace
