#include "playout/ui/program.h"

#include <QSocketNotifier>

#include <cstdio>

#include "framework/gui/application.h"
#include "framework/gui/window_stacking.h"
#include "platform/com/com.h"
#include "platform/win/debug.h"
#include "platform/win/process.h"
#include "playout/engine/peers/messager.h"
#include "playout/ui/app_centre.h"
#include "playout/ui/file_pane.h"
#include "playout/ui/images.h"
#include "playout/ui/log_form.h"
#include "playout/ui/settings_dialog.h"
#include "playout/ui/main_form.h"
#include "playout/ui/window_places.h"

int WinMain(int argc, char** argv, const ProgramHook& hook) {
  // First of all: SIGTERM and SIGINT are the program's end request, taken
  // even where the program's starter blocked them. One while the application
  // and the windows are made (seconds on a loaded machine) waits there and
  // closes the program once it runs, as the close button would; it does not
  // cut the start off. The channel's waits watch it too. A second signal
  // leaves the close under way as it is.
  const vantor::win::EndRequests endRequests(vantor::win::EndRequests::Again::kCloseOnce);
  aApplication::PrepareHeadless();
  aApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(ProgramIcon());  // before the forms: the application centre shows it
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // SIGTERM and SIGINT are served from the first box on, even one the main
  // window's construction shows: whatever box is open, the program closes,
  // once. The request stays readable for every wait that watches it: the
  // notifier is served once.
  QSocketNotifier closeSignals(endRequests.Descriptor(), QSocketNotifier::Read);
  QObject::connect(&closeSignals, &QSocketNotifier::activated, [&closeSignals] {
    closeSignals.setEnabled(false);
    if (TRynMainForm* main = TRynMainForm::Current())
      main->RequestClose();
    else
      TRynMainForm::DismissModalDialogs();
  });
  // What the emulated machine says (a recording stopped by a full disk, a
  // file of the machine it cannot use) goes in the log book as well as on
  // stderr; it may come from any thread, the log book lives on this one, and
  // what is said before the log book is made waits in the queue for it.
  vantor::win::SetMachineNoticeSink([](const std::string& text) {
    QMetaObject::invokeMethod(
        qApp,
        [text] {
          if (!TLogForm::Current()) return;
          TRynMainForm* form = TRynMainForm::Current();
          WriteLogTimed(form ? form->Server().Now() : 0, aStrd(text.c_str()));
        },
        Qt::QueuedConnection);
  });
  struct QuietMachine {
    ~QuietMachine() { vantor::win::SetMachineNoticeSink(nullptr); }
  } quietMachine;
  int code = 0;
  {
    TRynMainForm main;  // a second start ends in here, the first one brought forward
    if (main.QuitRequested()) return main.QuitCode();
    main.Server().SetEndRequest([&endRequests] { return endRequests.Asked() != 0; });
    if (endRequests.Asked() != 0) main.RequestClose();
    aClApp* application = aClApp::Instance();
    application->SetMainForm(&main);
    application->ListenForActivation("TRynMainForm");
    // Made after the main window, so it goes first: the window's close (run
    // below whichever way the loop ends) has ended every call through it.
    // Its messages are answered on a thread of its own: what they ask (a
    // title server's reason kept, the others answered 0) needs nothing of the
    // windows, and a caller is not kept waiting while this thread draws or
    // runs the channel's tick on a busy machine.
    TVantorMessager messager(TVantorMessager::Answering::kOnItsOwnThread);
    // Owned by the main window, as Windows' owned windows: the window manager
    // keeps them above it, and they go and come back with it; each one
    // minimised alone leaves the rest of the program as it is.
    TSetsForm sets(&main);
    main.SetSettingsDialog(&sets);
    TAppCenterForm centre(&main);  // the application's about command shows it
    TLogForm log(&main);
    for (QWidget* owned : std::initializer_list<QWidget*>{&sets, &centre, &log}) MinimiseAlone(owned, &main);
    KeepClearOfClock(main, {&sets, &centre, &log});
    RynFileManager filePane(main);
    main.SetFilePane(&filePane);
    // Closing the main window ends the loop.
    struct CloseWatch : QObject {
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close && e->isAccepted()) QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
        return false;
      }
    } watch;
    main.installEventFilter(&watch);
    if (hook) hook(main, log);
    main.show();
    code = QApplication::exec();
    main.FormCloseQuery();  // when the loop ended another way
  }
  return code;
}
