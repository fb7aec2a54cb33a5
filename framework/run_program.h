// Starts another program and can stop it again. Programs start from an
// argument vector with no shell; the program is an absolute path (taken from
// the settings) or a name in the running program's own folder, never a search
// path.
#pragma once

#include <string>
#include <vector>

#include "framework/strings.h"
#include "platform/win/types.h"

class TRunProgram {
 public:
  TRunProgram() = default;
  // The command line is split into arguments as Windows programs read it.
  TRunProgram(aStrd commandLine, bool quitOnStop, int showCommand);
  ~TRunProgram();
  TRunProgram(const TRunProgram&) = delete;
  TRunProgram& operator=(const TRunProgram&) = delete;

  bool Start(aStrd commandLine, bool quitOnStop, int showCommand);
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments, bool quitOnStop);
  bool IsRunning();
  // With quitOnStop the program is asked to quit and given up to 1000 ms;
  // either way our handles are released and running becomes false.
  void Stop();

  DWORD ProcessId() const { return processId_; }

 private:
  bool running_ = false;
  bool quitOnStop_ = false;
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD processId_ = 0;
  DWORD threadId_ = 0;
};
