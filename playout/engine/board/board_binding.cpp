/*
 * Keeps one program-wide table of board procedure pointers and switches it between the loaded
 * library and stubs that answer 0. The name list macro is expanded once for each job, so building,
 * looking up and binding cover the same names. BindBoardLibrary loads the DLL, asks for its status
 * and lets BindBoardProcedures fill the table; UnbindBoardLibrary frees the DLL and uses the same
 * function to put the stubs back.
 */
#include "playout/engine/board/board_binding.h"

#include <cstring>

#include "platform/win/module.h"

namespace engine {

namespace {

// Picks the stub from the type of the pointer alone; callers pass a null pointer of the
// procedure's type, which is not called. A procedure with seven arguments stops the build here
// until a BoardProcStub7 and its branch exist.
template <class R, class... A>
constexpr auto StubFor(R (*)(A...)) {
  constexpr std::size_t n = sizeof...(A);
  static_assert(n <= 6, "board procedures take at most six words");
  if constexpr (n == 0) return &BoardProcStub0<R>;
  else if constexpr (n == 1) return &BoardProcStub1<R, A...>;
  else if constexpr (n == 2) return &BoardProcStub2<R, A...>;
  else if constexpr (n == 3) return &BoardProcStub3<R, A...>;
  else if constexpr (n == 4) return &BoardProcStub4<R, A...>;
  else if constexpr (n == 5) return &BoardProcStub5<R, A...>;
  else return &BoardProcStub6<R, A...>;
}

template <class R, class... A>
constexpr int ArgCount(R (*)(A...)) {
  return static_cast<int>(sizeof...(A));
}

BoardProcTable MakeStubTable() {
  BoardProcTable t{};
#define VANTOR_BOARD_PROC_STUB(name) t.name = StubFor(decltype(&::name){});
  VANTOR_ENGINE_BOARD_PROCS(VANTOR_BOARD_PROC_STUB)
#undef VANTOR_BOARD_PROC_STUB
  return t;
}

BoardProcTable g_table = MakeStubTable();
HMODULE g_library = nullptr;

}  // namespace

// The reference stays good across binding and unbinding, which rewrite the entries in place. A
// copied entry does not: after an unbind it would point into a freed library.
BoardProcTable& BoardProcs() { return g_table; }

int BoardProcArgCount(const char* name) {
  if (!name) return -1;
#define VANTOR_BOARD_PROC_ARGS(n) \
  if (std::strcmp(name, #n) == 0) return ArgCount(decltype(&::n){});
  VANTOR_ENGINE_BOARD_PROCS(VANTOR_BOARD_PROC_ARGS)
#undef VANTOR_BOARD_PROC_ARGS
  return -1;
}

bool BoardProcBound(const char* name) {
  if (!name) return false;
// Procedures of the same signature share one stub, so the entry is compared with the stub of its
// own type.
#define VANTOR_BOARD_PROC_IS_BOUND(n) \
  if (std::strcmp(name, #n) == 0) return g_table.n != StubFor(decltype(&::n){});
  VANTOR_ENGINE_BOARD_PROCS(VANTOR_BOARD_PROC_IS_BOUND)
#undef VANTOR_BOARD_PROC_IS_BOUND
  return false;
}

bool BoardLibraryLoaded() { return g_library != nullptr; }

int BindBoardProcedures() {
  int all = 1;
  // Every entry is rewritten on every run: found names point into the
  // library, the others get the stub of their argument count.
#define VANTOR_BOARD_PROC_BIND(n)                                                          \
  {                                                                                        \
    FARPROC p = g_library ? GetProcAddress(g_library, #n) : nullptr;                       \
    if (p) {                                                                               \
      g_table.n = reinterpret_cast<decltype(&::n)>(p);                                     \
    } else {                                                                               \
      g_table.n = StubFor(decltype(&::n){});                                               \
      all = 0;                                                                             \
    }                                                                                      \
  }
  VANTOR_ENGINE_BOARD_PROCS(VANTOR_BOARD_PROC_BIND)
#undef VANTOR_BOARD_PROC_BIND
  return all;
}

int BindBoardLibrary() {
  if (g_library) return 1;
  // The platform's loader takes the library from the program's own folder
  // only, never from the current folder or a search path.
  g_library = LoadLibraryA("VNTINTER.DLL");
  FARPROC status = g_library ? GetProcAddress(g_library, "vntdll_status") : nullptr;
  g_table.vntdll_status = status ? reinterpret_cast<decltype(&::vntdll_status)>(status)
                                 : StubFor(decltype(&::vntdll_status){});
  // The status procedure must be found and answer non-zero before the library is kept. The tests
  // run left to right, so nothing is called when the load failed.
  const bool ready = g_library && status && g_table.vntdll_status() != 0;
  if (!ready && g_library) {
    FreeLibrary(g_library);
    g_library = nullptr;
  }
  // Also needed after a failed start: vntdll_status may still point into the library just freed,
  // and this run puts its stub back.
  return BindBoardProcedures();
}

void UnbindBoardLibrary() {
  if (g_library) {
    FreeLibrary(g_library);
    g_library = nullptr;
  }
  BindBoardProcedures();
}

}  // namespace engine
