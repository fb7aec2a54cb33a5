/*
 * Asks the system for the running program's path, by module handle or through /proc, and matches
 * its last component against a list of fixed-size name slots.
 */
#include "codecs/common/host_name.h"

#include <strings.h>

#include <cstring>

#if __has_include("platform/win/module.h")
#include "platform/win/module.h"
#define VANTOR_HAVE_MODULE 1
#else
#include <unistd.h>
#endif

bool HostProgramPath(char* buffer, DWORD capacity) {
  if (!buffer || capacity == 0) return false;
  // readlink adds no terminator, so these zeros end a path shorter than `capacity`.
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

bool HostInAppList(const char (*slots)[64], int count) {
  char path[MAX_PATH + 1] = {};
  if (!slots || !HostProgramPath(path, MAX_PATH)) return false;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  for (int i = 0; i < count; ++i) {
    char slot[64];
    // A slot may fill all 64 bytes without a terminator; the copy is cut at 63 characters so that
    // strcasecmp stops.
    std::memcpy(slot, slots[i], sizeof slot);
    slot[63] = '\0';
    if (slot[0] && strcasecmp(slot, name) == 0) return true;
  }
  return false;
}
