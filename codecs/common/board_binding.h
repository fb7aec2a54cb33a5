// BoardLibraryBinding: the binding of the board interface library VntInter,
// loaded at run time from the folder of the library that holds this code
// (never through a search path). Every one of the 158 procedures is reached
// through a typed table entry that holds the library's procedure or a stub
// returning 0, so callers never test an entry. One binding per deliverable and process.
#pragma once

#include "boardapi/VntInter.h"
#include "codecs/common/board_procs.h"
#include "platform/win/types.h"

// The codecs' own binding: the playout engine binds the same library under
// the same names, in a table of its own layout (engine::BoardProcTable).
namespace vantor::codecs {

struct BoardProcTable {
#define VANTOR_BOARD_ENTRY(name, count) decltype(&::name) name;
  VANTOR_CODEC_BOARD_PROCS(VANTOR_BOARD_ENTRY)
#undef VANTOR_BOARD_ENTRY
};

inline constexpr int kBoardProcCount = 158;
inline constexpr LONG kBoardVersion = 1073;

// The table; every entry is set after the first load attempt.
BoardProcTable& BoardProcs();

// Non-zero when every name was found. Returns 1 at once while a library is held.
int LoadBoardLibrary();
// True when all 158 names were found; fills every entry in either case.
bool ResolveBoardProcs();
// The bound flag, loading first when it is false.
bool EnsureBoardLibrary();
bool IsBoardLibraryBound();
bool BoardLibraryHeld();
// Frees a held library; every entry goes back to its stub (the board-format codec at detach).
void UnloadBoardLibrary();
// The presence rule: bound, and then vdc_get_version answers 1073.
bool BoardPresenceRule();

// The stubs by argument count.
LONG BoardProcStub0();
LONG BoardProcStub1(LONG);
LONG BoardProcStub2(LONG, LONG);
LONG BoardProcStub3(LONG, LONG, LONG);
LONG BoardProcStub4(LONG, LONG, LONG, LONG);
LONG BoardProcStub5(LONG, LONG, LONG, LONG, LONG);
LONG BoardProcStub6(LONG, LONG, LONG, LONG, LONG, LONG);

// Where the library is looked for: by default "VNTINTER.DLL" in the folder of
// the module holding this code. Tests point it elsewhere; null restores it.
void SetBoardLibraryPath(const char* path);

}  // namespace vantor::codecs
