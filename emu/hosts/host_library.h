// The emulated editor's host library PREMINFO (PREMINFO.so): the services a
// plug-in binds by ordinal (235: the main window, 378: a new handle of n bytes)
// and the host's side of its handles.
#pragma once

#include <vector>

#include "formats/plugin/host_interface.h"

#define VANTOR_HOST_API __attribute__((visibility("default")))

namespace vantor::emu {

// A zero-filled block of `size` bytes behind a new doubly indirect handle
// (nullptr for a negative size). The host disposes of it.
VANTOR_HOST_API Handle NewHostHandle(LONG size);
// Frees a handle made here; others are left alone.
VANTOR_HOST_API void DisposeHostHandle(Handle handle);
// The window ordinal 235 answers (nullptr until set).
VANTOR_HOST_API void SetHostMainWindow(HWND window);
// The sizes plug-ins asked for through ordinal 378, oldest first, and clearing them.
VANTOR_HOST_API std::vector<LONG> HandleRequests();
VANTOR_HOST_API void ClearHandleRequests();

}  // namespace vantor::emu
