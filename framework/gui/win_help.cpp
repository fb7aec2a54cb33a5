#include "framework/gui/win_help.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "framework/app_services.h"
#include "platform/gui/help.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"

namespace {

// While a viewer starts (xdg-open may look a while for a program before it
// gives up) the pointer says that help is being opened, as a desktop's
// launch feedback does: until the viewer ends, or for at most the platform's
// bound when it runs on as long as the page is shown.
constexpr int kWatchMs = 200;
constexpr int kBusyTicks = static_cast<int>(vantor::gui::kHelpOpeningMs) / kWatchMs;

void Busy(bool on) {
  if (!qApp) return;
  if (on) QApplication::setOverrideCursor(Qt::BusyCursor);
  else QApplication::restoreOverrideCursor();
}

// A viewer that ends with a failure (xdg-open finding no program for web
// pages) has shown nothing: the person is told once it has ended. It may also
// run as long as the page is shown; the watch is then quiet.
void WatchViewer(HANDLE process, const std::string& viewer, const std::string& file) {
  if (!QCoreApplication::instance()) {
    CloseHandle(process);
    return;
  }
  auto* watch = new QTimer(QCoreApplication::instance());
  struct Shown {
    int ticks = 0;
    bool busy = true;
    void Done() {
      if (busy) Busy(false);
      busy = false;
    }
  };
  auto shown = std::make_shared<Shown>();
  Busy(true);
  QObject::connect(watch, &QObject::destroyed, [process, shown] {
    // Shown, told or given up: the same request again opens help anew.
    vantor::gui::HelpViewerAnswered(process);
    CloseHandle(process);
    shown->Done();
  });
  QObject::connect(watch, &QTimer::timeout, [watch, process, viewer, file, shown] {
    if (++shown->ticks >= kBusyTicks) shown->Done();
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return;
    watch->stop();
    shown->Done();  // the pointer is back before any box
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code) && code != 0)
      AppMessageBox(aStrd(vantor::gui::HelpViewerFailed(viewer, file, code)), "Help", "!", aStrd());
    watch->deleteLater();
  });
  watch->start(kWatchMs);
}

}  // namespace

bool ShowWinHelp(const std::string& file, std::uint32_t command, const std::string& data) {
  ULONG_PTR argument = 0;
  if (command == HELP_COMMAND) argument = reinterpret_cast<ULONG_PTR>(data.c_str());
  if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP)
    argument = static_cast<ULONG_PTR>(std::strtoul(data.c_str(), nullptr, 10));
  std::string why, viewer, shown;
  HANDLE process = nullptr;
  if (!vantor::gui::OpenHelpFile(file.c_str(), command, argument, why, &process, &viewer, &shown)) {
    // The program's own box, as every other message of it.
    AppMessageBox(aStrd("Help cannot be opened.\n\n" + why), "Help", "!", aStrd());
    return false;
  }
  if (process) WatchViewer(process, viewer, shown);
  return true;
}
