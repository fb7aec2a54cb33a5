// A stand-in board library (built twice: "partial" lacks vdc_get_diags,
// "complete" has every name): ready (unless ENGINE_PARTIAL_NOT_READY is set), version 1073 (or ENGINE_PARTIAL_VERSION), every other procedure present and answering 0 (a null address for those that answer one).
#include <cstdlib>

#include "playout/engine/board/board_proc_names.h"

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))
#define PARTIAL_PROC(name) PARTIAL_EXPORT long name() { return 0; }
#define vntdll_status partial_unused_status
#define vdc_get_version partial_unused_version
#ifdef PARTIAL_OMIT_DIAGS
#define vdc_get_diags partial_unused_diags
#endif
VANTOR_ENGINE_BOARD_PROCS(PARTIAL_PROC)
#undef vntdll_status
#undef vdc_get_version
#ifdef PARTIAL_OMIT_DIAGS
#undef vdc_get_diags
#endif

// Not ready when the test asks for it, as a board that was never initialised.
PARTIAL_EXPORT int vntdll_status() { return std::getenv("ENGINE_PARTIAL_NOT_READY") ? 0 : 1; }
// The version the test asks for (ENGINE_PARTIAL_VERSION), else 1073.
PARTIAL_EXPORT int vdc_get_version() {
  const char* v = std::getenv("ENGINE_PARTIAL_VERSION");
  return v ? std::atoi(v) : 1073;
}
