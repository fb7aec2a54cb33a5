// The library entry and xEffect, the one entry the editor calls.
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"
#include "platform/gui/window.h"
#include "platform/win/module.h"
#include "plugin/alpha_replace.h"
#include "plugin/alpha_replace_dialog.h"
#include "plugin/host_services.h"

namespace {

HINSTANCE module = nullptr;

BOOL LibraryMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    module = instance;
    VantorRegisterDialog(instance, kAlphaReplaceDialogId, &kAlphaReplaceDialog);
  } else if (reason == DLL_PROCESS_DETACH) {
    VantorUnregisterResources(instance);
  }
  return TRUE;
}

short ShowSettings(Handle effect) {
  HWND host = HostMainWindow();
  HWND owner = host ? GetLastActivePopup(host) : nullptr;
  return static_cast<short>(DialogBoxParamA(module, MAKEINTRESOURCEA(kAlphaReplaceDialogId), owner, AlphaReplaceDlgProc,
                                            reinterpret_cast<LPARAM>(effect)));
}

}  // namespace

VANTOR_DLL_MAIN(LibraryMain)

extern "C" __attribute__((visibility("default"))) short xEffect(short selector, Handle effect) {
  switch (selector) {
    case kSelectorRender:
      return RenderEffect(effect);
    case kSelectorSetup:
      return ShowSettings(effect);
    default:
      return 0;
  }
}
