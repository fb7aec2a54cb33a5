// The playout program's entry as a function, so that tests run the very
// program offscreen: the application, then the main window, the messager and
// the log book in that order, the message loop, and SIGTERM or SIGINT closing
// the program as its close button does.
#pragma once

#include <functional>

class TRynMainForm;
class TLogForm;

// Runs once the forms exist and before the message loop (tests drive the
// program from here); may be empty.
using ProgramHook = std::function<void(TRynMainForm& main, TLogForm& log)>;

// The exit code.
int WinMain(int argc, char** argv, const ProgramHook& hook = {});

// The program's own arguments, before anything starts: -1 to go on, or the
// exit code (0 after --help, 2 for anything else it does not take, 1 when
// there is no display to show the program on).
int VntrynoCommandLine(int argc, char** argv);
