// The program's messager answers the other programs on a thread of its own:
// a caller that behaves is answered within its deadline while the program's
// window thread is busy (drawing, or running the channel's tick, on a busy
// machine). Before, its requests waited for that thread, between window
// messages: beside a busy machine, a caller's calls timed out.
#include <gmock/gmock.h>

#include <QTimer>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "playout/ui/main_form.h"
#include "run_vntryno.h"
#include "ui_fixture.h"
#include "vantor/testing/files.h"

namespace vantor::testing {
namespace {

TEST(Vntryno, ItsMessagerAnswersACallerWhileTheWindowsThreadIsBusy) {
  UiMachine machine;
  const std::string report = machine.root->File("polite.report"), ready = machine.root->File("polite.ready");
  long asked = 0, answered = 0;
  HANDLE polite = nullptr;
  const int code = RunVntrynoLoggingTo(machine.root->File("logs"), [&](TRynMainForm& main, TLogForm&) {
    QTimer::singleShot(0, [&] {
      // A program that behaves (crowd_of_callers_peer: a request to each
      // messager a tenth of a second, each waited for 5 s), while this, the
      // windows' thread, is busy until it has asked three times (a minute at
      // most: a bound for a loaded machine, not a measure).
      vantor::win::SpawnOptions spawn;
      spawn.stdoutPath = "/dev/null";
      polite = vantor::win::SpawnProcess(LibDir(".") + "/crowd_of_callers_peer", {ready, "polite", "1", report}, spawn);
      for (int i = 0; i < 6000 && polite && asked < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::istringstream(ReadText(report)) >> asked >> answered;
      }
      main.close();
    });
  });
  ASSERT_NE(polite, nullptr);
  TerminateProcess(polite, 9);
  WaitForSingleObject(polite, 5000);
  CloseHandle(polite);
  EXPECT_EQ(code, 0);
  EXPECT_GE(asked, 3);
  EXPECT_EQ(answered, asked) << "calls of the program that behaves not answered within their deadline";
}

}  // namespace
}  // namespace vantor::testing
