/*
 * Runs a codec library's load and unload from one table of settings and callbacks. Attach creates
 * the heap first, so the callbacks that follow can allocate from it; detach runs the codec's
 * callback and unregisters resources before the heap goes.
 */
#include "codecs/common/codec_entry.h"

#include <atomic>

#include "codecs/common/codec_heap.h"
#include "codecs/common/yuv_defective.h"
#include "platform/gui/resource.h"
#include "platform/win/module.h"

namespace {
std::atomic<HINSTANCE> gModule{nullptr};
}

HINSTANCE CodecModuleHandle() { return gModule.load(); }

void AdoptCodecModuleHandle(HINSTANCE module) {
  HINSTANCE none = nullptr;
  // The exchange succeeds only while the handle is null, so a handle already kept is left alone.
  gModule.compare_exchange_strong(none, module);
}

BOOL CodecDllMain(const CodecEntry& e, HINSTANCE module, DWORD reason) {
  if (reason == DLL_PROCESS_ATTACH) {
    CodecHeapCreate(e.heapSize);
    if (e.alwaysKeepModule || !gModule.load()) gModule = module;
    if (e.registerResources) e.registerResources(module);
    YuvDefectiveAppList::SetDialogIds(e.yuvDialogResource, e.yuvAddButton, e.yuvDeleteButton);
    VantorRegisterDialog(module, e.yuvDialogResource, YuvDefectiveAppsTemplate(e.yuvAddButton, e.yuvDeleteButton));
    YuvDefectiveAppList::Attach(module);
    // Defaults are written only when a loader exists and reports false.
    if (e.loadSettings && !e.loadSettings() && e.writeDefaults) e.writeDefaults();
    if (e.afterAttach) e.afterAttach();
  } else if (reason == DLL_PROCESS_DETACH) {
    if (e.beforeDetach) e.beforeDetach();
    VantorUnregisterResources(module);
    CodecHeapDestroy();
  }
  return TRUE;
}
