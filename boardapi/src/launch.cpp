/*
 * Starts a program given by absolute path and closes its process handle at once, so the caller
 * learns only whether the start succeeded.
 */
#include "boardapi/src/launch.h"

#include "platform/win/handle.h"
#include "platform/win/process.h"

namespace vntinter {

bool StartDetached(const std::string& program, const std::vector<std::string>& argv) {
  if (program.empty() || program[0] != '/') return false;
  // argv[0] is dropped: {"a", "b"} passes {"b"}, and an empty argv passes nothing.
  const std::vector<std::string> arguments(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  HANDLE process = vantor::win::SpawnProcess(program, arguments);
  if (!process) return false;
  // Neither waited for nor kept.
  CloseHandle(process);
  return true;
}

}  // namespace vntinter
