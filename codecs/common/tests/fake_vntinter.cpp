// A stand-in for the board interface library, built in several forms to try the
// binding: ready or not, with or without its last procedure, and answering a
// chosen driver version. Every other procedure does nothing.
#include "codecs/common/board_procs.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The procedures answered below, and in one form the last of the list, leave
// the generated set under other names.
#define vntdll_status unused_vntdll_status
#define vdc_get_version unused_vdc_get_version
#if FAKE_SKIP_LAST
#define vdc_GetGPIEventCnt unused_vdc_GetGPIEventCnt
#endif
#define FAKE_PROC(name, count) FAKE_EXPORT int name() { return 0; }
VANTOR_CODEC_BOARD_PROCS(FAKE_PROC)
#undef vntdll_status
#undef vdc_get_version

FAKE_EXPORT int vntdll_status() { return FAKE_READY; }
FAKE_EXPORT int vdc_get_version() { return FAKE_VERSION; }
