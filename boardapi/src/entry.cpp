// The library's entry: attach when a process loads it, detach when it goes.
#include "boardapi/src/vxd_core.h"
#include "platform/win/module.h"

namespace {

BOOL VntInterMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) vntinter::ProcessAttach();
  if (reason == DLL_PROCESS_DETACH) vntinter::ProcessDetach();
  // The attach always succeeds: readiness is told by vntdll_status alone.
  return TRUE;
}

}  // namespace

VANTOR_DLL_MAIN(VntInterMain)
