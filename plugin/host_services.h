// The editor's services, bound by ordinal from its host library on first use.
// Without the library (or the service) they answer nullptr.
#pragma once

#include "formats/plugin/host_interface.h"

HWND HostMainWindow();
Handle HostNewHandle(LONG size);
