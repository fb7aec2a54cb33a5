/*
 * Answers Win32 questions about the Windows version, environment, computer name, command line,
 * memory and locale from Linux sources, and adds the MulDiv arithmetic helper. The functions are
 * largely independent of one another. VANTOR_WINDOWS_FAMILY decides which version is reported, and
 * g_envLock is shared by the environment calls and the territory lookup. Calls that reject their
 * arguments or fail in the system mostly set the last error and return FALSE or 0; MulDiv returns
 * -1 instead.
 */
#include "platform/win/system.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/win/error.h"

namespace {

bool Windows95Family() {
  const char* v = std::getenv("VANTOR_WINDOWS_FAMILY");
  return v && std::strcmp(v, "95") == 0;
}

std::mutex g_envLock;  // setenv/getenv are not safe against each other

// The result has two meanings: the length without the terminator after a copy, or the size needed
// with it when nothing was copied. For "abc", n = 4 copies and returns 3, while n = 3 leaves the
// buffer alone and returns 4.
DWORD CopyOut(const std::string& s, LPSTR buf, DWORD n) {
  if (!buf || s.size() + 1 > n) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}

// Quotes an argument so that Windows-style parsing gives it back unchanged. An empty argument
// becomes "" and would otherwise vanish. Backslashes are counted rather than written at once,
// because their number depends on what follows them.
std::string QuoteArgument(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      // Backslashes before a quote are doubled and one more escapes the quote itself: one
      // backslash and a quote become three backslashes and a quote.
      out.append(slashes * 2 + 1, '\\');
      slashes = 0;
    } else {
      out.append(slashes, '\\');
      slashes = 0;
    }
    if (c != '\\') out += c;
  }
  // Trailing backslashes are doubled, or the last one would escape the closing quote.
  out.append(slashes * 2, '\\');
  return out + "\"";
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Clears everything after the size field, which keeps the caller's value. szCSDVersion is
  // therefore empty for the 95 family.
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, sizeof(OSVERSIONINFOA) - sizeof(DWORD));
  if (Windows95Family()) {
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
    info->dwBuildNumber = 2222;
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  } else {
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::strcpy(info->szCSDVersion, "Service Pack 3");
  }
  return TRUE;
}

DWORD GetVersion() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(&v);
  // Major version in the low byte, minor in the next. Version 5.1 build 2600 gives 0x0A280105;
  // 4.10 in the 95 family gives 0x80000A04.
  DWORD r = v.dwMajorVersion | (v.dwMinorVersion << 8);
  // The 95 family sets the top bit and keeps no build number there.
  return v.dwPlatformId == VER_PLATFORM_WIN32_NT ? r | (v.dwBuildNumber << 16) : r | 0x80000000u;
}

DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string value;
  {
    std::lock_guard lk(g_envLock);
    const char* v = std::getenv(lpName);
    if (!v) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    // Copied under the lock, since a later setenv may invalidate the pointer; the copy to the
    // caller can then run unlocked.
    value = v;
  }
  return CopyOut(value, lpBuffer, nSize);
}

BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!lpName || !*lpName || std::strchr(lpName, '=')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lk(g_envLock);
  // A null value deletes the variable, and deleting one that is not set succeeds.
  int r = lpValue ? setenv(lpName, lpValue, 1) : unsetenv(lpName);
  if (r != 0) {
    vantor::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  if (!nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256] = {};
  // The array is zeroed and its last byte is not offered to gethostname, so a cut-off name still
  // ends in a null.
  if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "VANTOR");
  std::string name = host;
  // Keeps the part before the first dot, then cuts it to the Windows limit: "build-01.lan" ends up
  // as "BUILD-01".
  name = name.substr(0, name.find('.')).substr(0, MAX_COMPUTERNAME_LENGTH);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // *nSize is the capacity on entry. It leaves as the size needed with the terminator on failure,
  // or the length without it on success.
  if (!lpBuffer || name.size() + 1 > *nSize) {
    *nSize = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(lpBuffer, name.c_str(), name.size() + 1);
  *nSize = static_cast<DWORD>(name.size());
  return TRUE;
}

LPSTR GetCommandLineA() {
  static std::once_flag once;
  static std::string* line = nullptr;
  // Built once and not freed, so callers share one writable buffer that stays valid for the life
  // of the process.
  std::call_once(once, [] {
    line = new std::string;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t pos = 0;
    while (pos < all.size()) {
      // Arguments in /proc/self/cmdline end with a null byte, so two nulls in a row mean an empty
      // argument. Stepping past the last null ends the loop without adding an extra one.
      std::size_t end = all.find('\0', pos);
      if (end == std::string::npos) end = all.size();
      if (!line->empty()) *line += ' ';
      *line += QuoteArgument(all.substr(pos, end - pos));
      pos = end + 1;
    }
  });
  return line->data();
}

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  long long product = static_cast<long long>(nNumber) * nNumerator;
  // Widened before the sign change, since the smallest int has no positive counterpart. Half the
  // divisor is added away from zero before dividing: 7 * 1 / 2 becomes (7 + 1) / 2 = 4, and -7 * 1
  // / 2 becomes -8 / 2 = -4.
  long long half = (nDenominator < 0 ? -static_cast<long long>(nDenominator) : nDenominator) / 2;
  // Rounds half away from zero, as Windows does.
  long long q = ((product < 0) != (nDenominator < 0)) ? (product - (product < 0 ? half : -half)) / nDenominator
                                                      : (product + (product < 0 ? -half : half)) / nDenominator;
  if (q > 2147483647LL || q < -2147483648LL) return -1;
  return static_cast<int>(q);
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX m) {
  if (!m || m->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct sysinfo si;
  if (sysinfo(&si) != 0) {
    vantor::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // sysinfo counts memory in blocks of mem_unit bytes; a zero unit is taken as 1 so the totals do
  // not collapse to 0.
  const DWORDLONG unit = si.mem_unit ? si.mem_unit : 1;
  m->ullTotalPhys = si.totalram * unit;
  m->ullAvailPhys = (si.freeram + si.bufferram) * unit;
  m->ullTotalPageFile = (si.totalram + si.totalswap) * unit;
  m->ullAvailPageFile = (si.freeram + si.bufferram + si.freeswap) * unit;
  m->ullTotalVirtual = 0x7FFFFFFE0000ull;  // the user part of a 64-bit address space
  m->ullAvailVirtual = m->ullTotalVirtual;
  m->ullAvailExtendedVirtual = 0;
  // With 16 GiB in total and 4 GiB available this gives 100 - 25 = 75. The test for zero avoids a
  // division by zero.
  m->dwMemoryLoad = m->ullTotalPhys ? static_cast<DWORD>(100 - (m->ullAvailPhys * 100) / m->ullTotalPhys) : 0;
  return TRUE;
}

namespace {
// Territory (ISO 3166) to telephone country code, for LOCALE_ICOUNTRY.
struct CountryCode {
  const char* territory;
  const char* code;
};
// Territories must be in upper case, because UserTerritory() returns them so and the comparison is
// exact.
constexpr CountryCode kCountryCodes[] = {
    {"US", "1"},   {"CA", "1"},   {"RU", "7"},   {"KZ", "7"},   {"GR", "30"},  {"NL", "31"},  {"BE", "32"},
    {"FR", "33"},  {"ES", "34"},  {"HU", "36"},  {"IT", "39"},  {"RO", "40"},  {"CH", "41"},  {"AT", "43"},
    {"GB", "44"},  {"DK", "45"},  {"SE", "46"},  {"NO", "47"},  {"PL", "48"},  {"DE", "49"},  {"BR", "55"},
    {"AU", "61"},  {"JP", "81"},  {"KR", "82"},  {"CN", "86"},  {"TR", "90"},  {"IN", "91"},  {"PT", "351"},
    {"FI", "358"}, {"BG", "359"}, {"LT", "370"}, {"LV", "371"}, {"EE", "372"}, {"BY", "375"}, {"UA", "380"},
    {"CZ", "420"}, {"SK", "421"},
};

// "ru_RU.UTF-8@x" -> "RU"; empty without a territory.
std::string UserTerritory() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string value;
  {
    std::lock_guard<std::mutex> lock(g_envLock);
    for (const char* n : names) {
      const char* v = std::getenv(n);
      // The first non-empty variable decides, even if it names no territory: LC_ALL=C gives an
      // empty result although LANG may be de_DE.
      if (v && *v) {
        value = v;
        break;
      }
    }
  }
  std::size_t us = value.find('_');
  if (us == std::string::npos) return std::string();
  std::size_t end = value.find_first_of(".@", us + 1);
  std::string t = value.substr(us + 1, end == std::string::npos ? std::string::npos : end - us - 1);
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}
}  // namespace

LCID GetUserDefaultLCID() { return LOCALE_USER_DEFAULT; }

int GetLocaleInfoA(LCID, LCTYPE LCType, LPSTR lpLCData, int cchData) {
  if (LCType != LOCALE_ICOUNTRY) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::string territory = UserTerritory();
  // Stays "1" when the territory is empty or not in the table.
  std::string code = "1";
  for (const CountryCode& c : kCountryCodes)
    if (territory == c.territory) code = c.code;
  // Counts the terminator, both as the answer to a size query with cchData 0 and as the result
  // after copying: "380" gives 4.
  int need = static_cast<int>(code.size()) + 1;
  if (cchData == 0) return need;
  if (!lpLCData || cchData < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpLCData, code.c_str(), static_cast<std::size_t>(need));
  return need;
}
