// A small module for the module and version tests: reports its attach and
// detach hooks through the debug output, and can refuse to attach.
#include <stdlib.h>

#include <string>

#include "platform/win/debug.h"
#include "platform/win/module.h"

static BOOL TestModuleMain(HINSTANCE self, DWORD reason, LPVOID) {
  char path[1024] = "";
  GetModuleFileNameA(self, path, sizeof path);
  std::string text = std::string(reason == DLL_PROCESS_ATTACH ? "attach " : "detach ") + path;
  OutputDebugStringA(text.c_str());
  if (reason == DLL_PROCESS_ATTACH && getenv("VNT_TEST_MODULE_REFUSE")) return FALSE;
  return TRUE;
}

VANTOR_DLL_MAIN(TestModuleMain)

extern "C" __attribute__((visibility("default"))) int VntTestAdd(int a, int b) { return a + b; }

extern "C" __attribute__((visibility("default"))) HINSTANCE VntTestSelf() {
  return vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(&VntTestSelf));
}

// Export by ordinal 7 only (GetProcAddress(module, MAKEINTRESOURCEA(7))).
extern "C" __attribute__((visibility("default"))) int VntTestSeven() VANTOR_ORDINAL(7);
int VntTestSeven() { return 7; }
