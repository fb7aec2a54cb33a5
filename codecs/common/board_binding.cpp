/*
 * Binds the board interface library at run time into gTable, a table of typed entries that callers
 * reach through BoardProcs. The table starts out filled with stubs, LoadBoardLibrary replaces them
 * with the library's procedures, and UnloadBoardLibrary puts them back. The handle and the bound
 * flag are separate state: a library that passes its status check but lacks one of the names stays
 * held while the flag is false. Loading and unloading rewrite the table without a lock, so callers
 * must keep them apart from calls through it.
 */
#include "codecs/common/board_binding.h"

#include <string>

#include "platform/win/module.h"

namespace vantor::codecs {

namespace {

template <typename F>
struct Stub;
// Takes an entry's function pointer type apart, so that Call has exactly the same parameters and
// result. It ignores its arguments and returns a value-initialized R, which is 0 for a number and
// null for a pointer.
template <typename R, typename... A>
struct Stub<R (*)(A...)> {
  static R Call(A...) { return R{}; }
};

template <typename F, int N>
struct Arity;
template <typename R, typename... A, int N>
struct Arity<R (*)(A...), N> {
  // Compares the declared parameter count with the one in the list; a mismatch stops the build at
  // the static_assert below.
  static constexpr bool kMatches = sizeof...(A) == N;
};

// Each entry's type agrees with the argument count of the list.
#define VANTOR_BOARD_CHECK(name, count) \
  static_assert(Arity<decltype(&::name), count>::kMatches, #name " takes " #count " arguments");
VANTOR_CODEC_BOARD_PROCS(VANTOR_BOARD_CHECK)
#undef VANTOR_BOARD_CHECK

BoardProcTable gTable = {
#define VANTOR_BOARD_STUB(name, count) &Stub<decltype(&::name)>::Call,
    VANTOR_CODEC_BOARD_PROCS(VANTOR_BOARD_STUB)
#undef VANTOR_BOARD_STUB
};
HMODULE gLibrary = nullptr;
bool BoardLibraryBound = false;
std::string gPathOverride;

std::string LibraryPath() {
  if (!gPathOverride.empty()) return gPathOverride;
  // The folder of the deliverable that holds this code.
  char path[MAX_PATH + 1] = {};
  // Looks the module up by the address of a function in this code, which finds the library
  // containing it and not the host program's executable.
  HMODULE self = vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(&LoadBoardLibrary));
  const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  // A return of MAX_PATH means the name was cut, so the length is held to that. On failure the
  // length is 0, no slash is found and the folder becomes ".". Normally "C:\Codecs\A.DLL" leads to
  // "C:\Codecs/VNTINTER.DLL".
  std::string folder(path, n < MAX_PATH ? n : MAX_PATH);
  const auto slash = folder.find_last_of("/\\");
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  return folder + "/VNTINTER.DLL";
}

// Leaves the entry on the library's procedure or, if no library is held or the name isn't found,
// on the stub of the same type. The result tells which.
template <typename F>
bool GetBoardProc(F& entry, const char* name) {
  entry = nullptr;
  if (gLibrary) {
    if (FARPROC p = GetProcAddress(gLibrary, name)) {
      entry = reinterpret_cast<F>(reinterpret_cast<void*>(p));
      return true;
    }
  }
  entry = &Stub<F>::Call;
  return false;
}

}  // namespace

BoardProcTable& BoardProcs() { return gTable; }

bool ResolveBoardProcs() {
  bool all = true;
// The lookup stands before "&& all" so that it runs for each name. The other way round, the first
// missing name would skip the rest and leave their entries unfilled.
#define VANTOR_BOARD_GET(name, count) all = GetBoardProc(gTable.name, #name) && all;
  VANTOR_CODEC_BOARD_PROCS(VANTOR_BOARD_GET)
#undef VANTOR_BOARD_GET
  return all;
}

int LoadBoardLibrary() {
  // A held library counts as success here even if some names were missing; EnsureBoardLibrary goes
  // by the bound flag instead.
  if (gLibrary) return 1;
  gLibrary = LoadLibraryA(LibraryPath().c_str());
  // This one entry is resolved ahead of the others because the check below calls it. A library
  // without it, or one whose status is 0, is released again.
  const bool found = GetBoardProc(gTable.vntdll_status, "vntdll_status");
  if (!found || !gLibrary || gTable.vntdll_status() == 0) {
    if (gLibrary) FreeLibrary(gLibrary);
    gLibrary = nullptr;
  }
  // Needed after a rejected library too: the vntdll_status entry may still point into the module
  // just freed, and with gLibrary null this pass puts the stub back.
  BoardLibraryBound = ResolveBoardProcs();
  return BoardLibraryBound ? 1 : 0;
}

// A failed load is tried again on the next call. While a library is held with names missing,
// LoadBoardLibrary returns at once and the answer stays false.
bool EnsureBoardLibrary() {
  if (!BoardLibraryBound) LoadBoardLibrary();
  return BoardLibraryBound;
}

bool IsBoardLibraryBound() { return BoardLibraryBound; }
bool BoardLibraryHeld() { return gLibrary != nullptr; }

// gLibrary must be null before ResolveBoardProcs runs, so that each lookup falls back to its stub
// and no entry keeps pointing into the freed module.
void UnloadBoardLibrary() {
  if (gLibrary) FreeLibrary(gLibrary);
  gLibrary = nullptr;
  BoardLibraryBound = false;
  ResolveBoardProcs();
}

bool BoardPresenceRule() { return BoardLibraryBound && gTable.vdc_get_version() == kBoardVersion; }

LONG BoardProcStub0() { return 0; }
LONG BoardProcStub1(LONG) { return 0; }
LONG BoardProcStub2(LONG, LONG) { return 0; }
LONG BoardProcStub3(LONG, LONG, LONG) { return 0; }
LONG BoardProcStub4(LONG, LONG, LONG, LONG) { return 0; }
LONG BoardProcStub5(LONG, LONG, LONG, LONG, LONG) { return 0; }
LONG BoardProcStub6(LONG, LONG, LONG, LONG, LONG, LONG) { return 0; }

// Takes effect at the next load; a library already held stays in use.
void SetBoardLibraryPath(const char* path) { gPathOverride = path ? path : ""; }

}  // namespace vantor::codecs
