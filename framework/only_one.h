// The single-instance guard. The first instance holds a lock named after its
// main window's class; the lock dies with its holder, so a crashed instance
// never blocks the next start. A later instance brings the running one to the
// front through the activator and ends; when the running one cannot be
// reached, the operator is told so instead of the start failing silently.
#pragma once

#include "framework/strings.h"

// Finds the running instance's window of that class, restores it and brings
// it to the foreground; true when that worked. Filled in by the windows.
using aInstanceActivator = bool (*)(void* user, aStrd className);
void SetInstanceActivator(aInstanceActivator activator, void* user);

class TOnlyOne {
 public:
  // exitWhenFound: end the process when another instance runs (code 0 when it
  // was brought to the front, 1 when it could not be reached).
  TOnlyOne(aStrd className, bool exitWhenFound);
  ~TOnlyOne() = default;

  bool Found() const { return found_; }
  bool Reached() const { return reached_; }

 private:
  bool found_ = false;
  bool reached_ = false;
};
