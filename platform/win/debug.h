// Debugger output. Silent by default; VANTOR_DEBUG=1 sends it to stderr, and a
// test (or a tool) can install its own sink. And what the emulated machine has
// to tell the person running a program.
#pragma once

#include <functional>
#include <string>

#include "platform/win/types.h"

void OutputDebugStringA(LPCSTR lpOutputString);

namespace vantor::win {

using DebugSink = std::function<void(const std::string& text)>;
// Installs a sink (nullptr restores the default) and returns the previous one.
// The sink may be called from any thread, one call at a time.
DebugSink SetDebugSink(DebugSink sink);

// What a component of the emulated machine (the board, its recorder: hardware
// and its driver on the original platform) has to tell the person running the
// program, such as a file of the machine it cannot use: always written on
// stderr, one line, and handed to the program's sink as well when it has one
// (a program with a log book puts it there), both escaped alike (control
// and hidden characters, printable.h). The sink is called on the thread that
// says the notice, with no lock held, on several threads at once when they
// say notices at once: the thread that keeps the log book may write its own
// notice there, while a thread serving an endpoint, whose sink should only
// hand the text to that thread, goes on at once. Installing one returns the
// previous one once no thread is inside it any more.
void SayMachineNotice(const std::string& text);
// The same for a lasting problem of one `subject` (a file of the machine read
// again and again): said when it differs from what was said last about that
// subject, so it is said once, and again only once it was mended and went
// wrong anew. An empty problem says the subject is well again (nothing said).
void SayMachineProblem(const std::string& subject, const std::string& problem);
using MachineNoticeSink = std::function<void(const std::string& text)>;
// `shownByTheSink`: the sink itself shows each notice to the person (a
// program whose log book goes to its console), so the stderr line is left
// out and a notice is said once.
MachineNoticeSink SetMachineNoticeSink(MachineNoticeSink sink, bool shownByTheSink = false);

}  // namespace vantor::win
