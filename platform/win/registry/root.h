// The emulated machine's root folder: everything the machine keeps (registry
// hives, system.ini, the system folder, the board's state) lives below it.
//
// The root is VANTOR_ROOT when set, else $XDG_DATA_HOME/vantor, else
// ~/.local/share/vantor. It is created on first use. The variable is read on
// every call, so a test that points VANTOR_ROOT somewhere else is followed at
// once; ForgetMachineRoot() drops everything cached about the old root.
#pragma once

#include <string>

namespace vantor {

// Absolute path of the root, created when missing; empty when it cannot be made.
std::string MachineRoot();
// The same path as the environment names it, without making it (a program
// that must not make a machine where none is looks first); empty when no
// root can be named.
std::string MachineRootPath();

// Folders below the root (created when missing; empty when they cannot be made).
std::string RegistryFolder();  // <root>/registry
std::string SystemFolder();    // <root>/system
std::string BoardFolder();     // <root>/board

// <root>/system.ini (the file itself is not created).
std::string SystemIniPath();

// Drops the cached root so that the next call looks at the environment afresh.
void ForgetMachineRoot();

}  // namespace vantor
