// The library entry every codec library shares: the private heap, the module
// handle, the "YUV defective application" list and the codec's own settings,
// attached in that order and torn down in reverse.
#pragma once

#include "platform/win/types.h"

struct CodecEntry {
  SIZE_T heapSize;            // 0x40000, or 0x10000 in the board-format codec
  bool alwaysKeepModule;      // the board-format codec keeps the newest handle
  int yuvDialogResource;      // the list dialog: 106 (kvif, kvdv), 104 (kvmj), 105 (vntd)
  int yuvAddButton, yuvDeleteButton;
  void (*registerResources)(HINSTANCE module);  // the codec's dialogs and strings; may be null
  bool (*loadSettings)();                       // false: the defaults are written
  void (*writeDefaults)();
  void (*afterAttach)();                        // e.g. binding the board library; may be null
  void (*beforeDetach)();                       // may be null
};

// For the codec's DllMain: always TRUE.
BOOL CodecDllMain(const CodecEntry& entry, HINSTANCE module, DWORD reason);
// The module handle kept at attach (null before).
HINSTANCE CodecModuleHandle();
// Keeps `module` as the module handle when none was kept at attach.
void AdoptCodecModuleHandle(HINSTANCE module);
