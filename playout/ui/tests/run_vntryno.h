// The operator's program started as from its icon (no arguments), its log
// book writing to a folder of the test's.
#pragma once

#include <filesystem>
#include <string>

#include "playout/ui/log_form.h"
#include "playout/ui/program.h"

namespace vantor::testing {

// The exit code. `logs` is made if it is missing; the log book's folder is
// set before `hook` sees the forms.
inline int RunVntrynoLoggingTo(std::string logs, const ProgramHook& hook = {}) {
  if (logs.empty() || logs.back() != '/') logs += '/';
  std::filesystem::create_directories(logs);
  int argc = 1;
  char name[] = "vntryno";
  char* argv[] = {name, nullptr};
  return WinMain(argc, argv, [&](TRynMainForm& main, TLogForm& log) {
    log.Folder.SetText(aStrd(logs.c_str()));
    if (hook) hook(main, log);
  });
}

}  // namespace vantor::testing
