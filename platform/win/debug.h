// Debugger output. Silent by default; VANTOR_DEBUG=1 sends it to stderr, and a
// test (or a tool) can install its own sink.
#pragma once

#include <functional>
#include <string>

#include "platform/win/types.h"

void OutputDebugStringA(LPCSTR lpOutputString);

namespace vantor::win {

using DebugSink = std::function<void(const std::string& text)>;
// Installs a sink (nullptr restores the default) and returns the previous one.
// The sink may be called from any thread, one call at a time.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace vantor::win
