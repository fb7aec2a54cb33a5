// The playout program reaches the board interface library only through this
// table: the library is loaded by name at run time, each procedure it uses is
// looked up once, and a stub answering 0 stands in for any that is missing,
// so every caller simply calls through the table, board or no board.
#pragma once

#include <cstddef>

#include "boardapi/VntInter.h"

#include "playout/engine/board/board_proc_names.h"

// The engine's own binding: the drawing codecs bind the same library under
// the same names, in a table of their own layout (vantor::codecs::BoardProcTable).
namespace engine {

// One typed entry per bound name. The declarations of VntInter.h give the
// types only: nothing here links the library.
struct BoardProcTable {
#define VANTOR_BOARD_PROC_ENTRY(name) decltype(&::name) name;
  VANTOR_ENGINE_BOARD_PROCS(VANTOR_BOARD_PROC_ENTRY)
#undef VANTOR_BOARD_PROC_ENTRY
};

// Number of entries, and the argument count of each procedure.
inline constexpr std::size_t kBoardProcCount = 0
#define VANTOR_BOARD_PROC_COUNT(name) +1
    VANTOR_ENGINE_BOARD_PROCS(VANTOR_BOARD_PROC_COUNT)
#undef VANTOR_BOARD_PROC_COUNT
    ;

// Stubs by argument count: each takes its procedure's arguments and answers 0.
template <class R>
R BoardProcStub0() { return R{}; }
template <class R, class A1>
R BoardProcStub1(A1) { return R{}; }
template <class R, class A1, class A2>
R BoardProcStub2(A1, A2) { return R{}; }
template <class R, class A1, class A2, class A3>
R BoardProcStub3(A1, A2, A3) { return R{}; }
template <class R, class A1, class A2, class A3, class A4>
R BoardProcStub4(A1, A2, A3, A4) { return R{}; }
template <class R, class A1, class A2, class A3, class A4, class A5>
R BoardProcStub5(A1, A2, A3, A4, A5) { return R{}; }
template <class R, class A1, class A2, class A3, class A4, class A5, class A6>
R BoardProcStub6(A1, A2, A3, A4, A5, A6) { return R{}; }

// The program-wide table: never empty, each entry a procedure or its stub.
BoardProcTable& BoardProcs();
// Argument count of a bound name (-1 for a name that is not bound).
int BoardProcArgCount(const char* name);
// Whether the entry of a name points into the library (not a stub).
bool BoardProcBound(const char* name);

// 1 when the library is bound (also when it already was), else the result of
// BindBoardProcedures.
int BindBoardLibrary();
// Rewrites every entry; 1 when every name was found in the loaded library.
int BindBoardProcedures();
// Frees the library and puts the stubs back.
void UnbindBoardLibrary();
bool BoardLibraryLoaded();

// Binds at the program's static initialisation and unbinds at its end.
class InitVantorAPIClass {
 public:
  InitVantorAPIClass() { BindBoardLibrary(); }
  ~InitVantorAPIClass() { UnbindBoardLibrary(); }
  InitVantorAPIClass(const InitVantorAPIClass&) = delete;
  InitVantorAPIClass& operator=(const InitVantorAPIClass&) = delete;
};

}  // namespace engine
