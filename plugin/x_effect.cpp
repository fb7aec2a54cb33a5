// The library entry and xEffect, the one entry the editor calls.
#include <mutex>

#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"
#include "platform/gui/window.h"
#include "platform/win/module.h"
#include "plugin/alpha_replace.h"
#include "plugin/alpha_replace_dialog.h"
#include "plugin/host_services.h"

namespace {

HINSTANCE module = nullptr;
std::once_flag dialogRegistered;

// The dialog joins the window layer only when it is first shown, so that a host
// that merely loads the library (to read or register it) never starts that layer.
bool dialogShown = false;

BOOL LibraryMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) module = instance;
  if (reason == DLL_PROCESS_DETACH && dialogShown) VantorUnregisterResources(instance);
  return TRUE;
}

short ShowSettings(Handle effect) {
  std::call_once(dialogRegistered, [] {
    VantorRegisterDialog(module, kAlphaReplaceDialogId, &kAlphaReplaceDialog);
    dialogShown = true;
  });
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
