// Short trace lines of the engine, for the debugger output.
#pragma once

namespace kvif {

void EngineTrace(const char* text);

}  // namespace kvif
