#include "codecs/common/host_name.h"

#include <cstring>

#if __has_include("platform/win/module.h")
#include "platform/win/module.h"
#define VANTOR_HAVE_MODULE 1
#else
#include <unistd.h>
#endif

bool HostProgramPath(char* buffer, DWORD capacity) {
  if (!buffer || capacity == 0) return false;
  std::memset(buffer, 0, capacity + 1);
#ifdef VANTOR_HAVE_MODULE
  DWORD n = GetModuleFileNameA(nullptr, buffer, capacity);
  if (n == 0) return false;
#else
  ssize_t n = ::readlink("/proc/self/exe", buffer, capacity);
  if (n <= 0) return false;
#endif
  buffer[capacity] = '\0';  // a truncated name is still terminated
  return true;
}
