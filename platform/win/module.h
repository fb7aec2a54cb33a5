// Modules: LoadLibraryA by Windows name, GetProcAddress, module file names, and
// the attach/detach hooks of a deliverable.
//
// "VNTINTER.DLL" is looked up, case-insensitively and as "VntInter.so" (any
// Windows extension becomes ".so"; a name without one gets ".so"), in the
// folder of the running program and then in the folders of VANTOR_LIBDIR
// (colon-separated), never in the current folder nor through a search path.
// An absolute path is loaded as given (or, failing that, with its extension
// mapped the same way in its own folder).
//
// An HMODULE/HINSTANCE is the base address of the loaded image, so that a
// module's own HINSTANCE (from VANTOR_DLL_MAIN) and the one LoadLibraryA
// returns are the same value.
#pragma once

#include <string>

#include "platform/win/types.h"

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

inline constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

// void (*)() converts to any function pointer type without a cast warning.
using FARPROC = void (*)();

HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// The flags are accepted and ignored: the module is loaded as by LoadLibraryA.
HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// lpProcName below 0x10000 is an ordinal: export n is the symbol a library
// declares with VANTOR_ORDINAL(n).
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// Exports by ordinal: `extern "C" HWND MainWindow() VANTOR_ORDINAL(235);` makes
// the function GetProcAddress(module, MAKEINTRESOURCEA(235)).
#define VANTOR_ORDINAL(n) __asm__("VantorOrdinal" #n)
BOOL FreeLibrary(HMODULE hLibModule);
// nullptr: the program itself. A name: a module already loaded in the process.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// nullptr: the program's path; a module: the path of its .so. Truncates like
// Windows (ERROR_INSUFFICIENT_BUFFER, result nSize).
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

namespace vantor::win {

// The module (base address) holding an address, nullptr if none.
HMODULE ModuleFromAddress(const void* address);
// The module file a Windows module name maps to under the rules above; empty
// if there is none.
std::string FindModuleFile(const std::string& windowsName);
// The running program: its path, its folder (no trailing "/"), and its base
// name without folder and extension.
std::string ExecutablePath();
std::string ExecutableFolder();
std::string ExecutableBaseName();
// Used by VANTOR_DLL_MAIN when the attach hook returns FALSE.
void ReportModuleAttachFailed(HMODULE module);

}  // namespace vantor::win

// In a deliverable: VANTOR_DLL_MAIN(DllMain) runs
// DllMain(hinst, DLL_PROCESS_ATTACH, nullptr) when the library is loaded (a
// FALSE result makes LoadLibraryA fail with ERROR_DLL_INIT_FAILED) and
// DllMain(hinst, DLL_PROCESS_DETACH, nullptr) when it is unloaded.
#define VANTOR_DLL_MAIN(fn)                                                                              \
  namespace {                                                                                            \
  __attribute__((constructor)) void VantorModuleAttach_() {                                              \
    HINSTANCE self_ = ::vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(&VantorModuleAttach_)); \
    if (!(fn)(self_, DLL_PROCESS_ATTACH, nullptr)) ::vantor::win::ReportModuleAttachFailed(self_);      \
  }                                                                                                      \
  __attribute__((destructor)) void VantorModuleDetach_() {                                               \
    (fn)(::vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(&VantorModuleDetach_)),          \
         DLL_PROCESS_DETACH, nullptr);                                                                   \
  }                                                                                                      \
  }
