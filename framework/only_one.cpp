#include "framework/only_one.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/app_services.h"
#include "framework/translation.h"
#include "platform/win/file.h"
#include "platform/win/process.h"
#include "platform/win/registry/root.h"

namespace {
aInstanceActivator gActivator = nullptr;
void* gActivatorUser = nullptr;
std::int32_t mUnreachable = 0;
std::int32_t mError = 0;

struct RegisterOnlyOneMessages {
  RegisterOnlyOneMessages() {
    RegisterMessage(mUnreachable, "OnlyOneUnreachable",
                    "%1 is already running, but its window does not answer.\n"
                    "Close it, or end it if it hangs, and start again.");
    RegisterMessage(mError, "Error", "");
  }
} gRegisterOnlyOneMessages;

bool SafeLockName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

// Takes the lock for the rest of the process's life; false when another
// process holds it. A lock that cannot be made at all does not block start-up.
bool TakeInstanceLock(const std::string& className) {
  std::string root = vantor::MachineRoot();
  if (root.empty() || !SafeLockName(className)) return true;
  std::string folder = root + "/run";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return true;
  std::string path = folder + "/" + className + ".lock";
  // Close-on-exec: programs we start must not keep the lock alive after us.
  // The lock file itself: a link there is not followed, nor its target made.
  std::string why;
  int fd = vantor::win::OpenLockFile(path, 0600, &why);
  if (fd < 0) {
    std::fprintf(stderr, "%s: the instance lock %s cannot be used (%s); another instance is not looked for\n",
                 className.c_str(), path.c_str(), why.c_str());
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // held until the process ends
  bool busy = errno == EWOULDBLOCK;
  close(fd);
  return !busy;
}
}  // namespace

void SetInstanceActivator(aInstanceActivator activator, void* user) {
  gActivator = activator;
  gActivatorUser = user;
}

TOnlyOne::TOnlyOne(aStrd className, bool exitWhenFound) {
  if (className.Empty()) return;
  std::string name = className.Str();
  if (TakeInstanceLock(name)) return;
  found_ = true;
  reached_ = gActivator && gActivator(gActivatorUser, aStrd(name));
  if (!reached_) {
    std::string program = aPathInfo(ProgramPath()).FileName().Str();
    std::string text = FormatText(MessageText(mUnreachable), aStrd(program)).Str();
    std::string caption = MessageText(mError).Str();
    AppMessageBox(aStrd(text), aStrd(caption), "x", aStrd());
  }
  if (exitWhenFound) ExitProcess(reached_ ? 0 : 1);
}
