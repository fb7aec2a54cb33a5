/*
 * Reads and changes INI profiles, and reports the machine's folders, behind the Windows calls for
 * them. A profile is loaded whole as a list of Line records; Classify works out what a line means
 * but keeps its text, so a change writes the untouched lines back with their comments and spacing.
 * FindSection and then FindEntry locate a key, both settling on the first match, so reading and
 * writing act on the same entry. ProfileLock covers the load for a reader and the whole load,
 * change and save for a writer, who also holds a FolderLock against other processes.
 */
#include "platform/win/registry/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/registry/file_lock.h"
#include "platform/win/registry/root.h"

namespace {

// One lock for all profiles of this process, whichever folder they are in. Writers take it before
// the FolderLock; keep that order in new code, or two threads could each hold what the other waits
// for.
std::mutex& ProfileLock() {
  static std::mutex lock;
  return lock;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// One line of a profile as it is understood; unknown lines are kept as they are.
struct Line {
  // kOther covers blank lines, comments and a '[' with no ']'. Only kSection ends the body of the
  // section before it, so these lines belong to the section they stand in.
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string text;   // the line without its line end
  std::string name;   // section or key name, trimmed
  std::string value;  // entry value, trimmed
};

// The first ']' closes a section name and the first '=' ends a key, so a value may itself contain
// '='. A line without '=' is still an entry, with an empty value. For example, " Width = 800 "
// gives the name Width and the value 800, while text keeps the blanks.
Line Classify(const std::string& text) {
  Line l;
  l.text = text;
  std::string t = Trim(text);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    size_t close = t.find(']');
    if (close != std::string::npos) {
      l.kind = Line::kSection;
      l.name = Trim(t.substr(1, close - 1));
    }
    return l;
  }
  l.kind = Line::kEntry;
  size_t eq = t.find('=');
  l.name = Trim(t.substr(0, eq));
  l.value = eq == std::string::npos ? std::string() : Trim(t.substr(eq + 1));
  return l;
}

// Says once on stderr why a profile that is there cannot be read (its
// readers then get their defaults, and it is never written over).
void SayUnreadable(const std::string& path, const std::string& why) {
  static std::mutex lock;
  static std::string last;
  std::lock_guard<std::mutex> guard(lock);
  if (last == path + '\n' + why) return;
  last = path + '\n' + why;
  std::fprintf(stderr, "settings: the profile %s cannot be read: %s; it is left as it is\n", path.c_str(), why.c_str());
}

// Reads a profile; false with the last error set when it does not exist or
// cannot be read (within the whole-file limit, as a file and not a FIFO or
// a device).
bool LoadLines(const std::string& path, std::vector<Line>& lines) {
  lines.clear();
  std::string text, why;
  if (!vantor::win::ReadWholeFile(path, text, vantor::win::kWholeFileLimit, &why)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) SayUnreadable(path, why);
    // Set again because reporting the problem may have changed the last error, and the caller
    // decides by it whether the profile is absent or unreadable.
    SetLastError(error);
    return false;
  }
  // Left in place, a byte order mark would hide a '[' at the start of the first line, and that
  // section would be taken for an entry.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(Classify(line));
    pos = nl + 1;
  }
  return true;
}

// The section's header line index and the end of its body, or false.
bool FindSection(const std::vector<Line>& lines, const std::string& section, size_t& header, size_t& end) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::kSection || !SameText(lines[i].name, section)) continue;
    header = i;
    end = i + 1;
    while (end < lines.size() && lines[end].kind != Line::kSection) ++end;
    return true;
  }
  return false;
}

// Looks only at the body that FindSection marked out, from header + 1 up to but not including end.
bool FindEntry(const std::vector<Line>& lines, size_t header, size_t end, const std::string& key, size_t& at) {
  for (size_t i = header + 1; i < end; ++i)
    if (lines[i].kind == Line::kEntry && SameText(lines[i].name, key)) {
      at = i;
      return true;
    }
  return false;
}

// Removes one matching pair of quotes, which is how a value keeps blanks at its ends although
// Classify trims it. A lone quote stays, hence the size test.
std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// Copies a list of names, each NUL-terminated, with a final NUL; a list that
// does not fit is cut and ends with two NULs, answering size - 2.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  std::string list;
  for (const std::string& n : names) {
    list += n;
    list += '\0';
  }
  // Room is needed for the closing NUL too. The names a and bc make 5 bytes and need a size of 6;
  // with size 5, three bytes are copied, two NULs follow and the result is 3.
  if (list.size() + 1 <= size) {
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = '\0';
    return static_cast<DWORD>(list.size() == 0 ? 0 : list.size());
  }
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, list.data(), size - 2);
  out[size - 2] = '\0';
  out[size - 1] = '\0';
  return size - 2;
}

// The size must be at least 1, as size - 1 would wrap round at 0; GetPrivateProfileStringA turns a
// zero size away first. Longer text is cut to leave room for the NUL, which the result does not
// count.
DWORD CopyText(const std::string& text, LPSTR out, DWORD size) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

// A new version beside the profile, renamed over it (keeping its permissions).
bool WriteLines(const std::string& path, const std::vector<Line>& lines) {
  std::string text;
  for (const Line& l : lines) {
    text += l.text;
    text += "\r\n";
  }
  return vantor::win::WriteFileAtomically(path, text);
}

// Serialises writers of the profiles of one folder, between processes too.
class FolderLock : public vantor::registry::ExclusiveFileLock {
 public:
  // The lock is on the folder because a save renames a new file over the profile: a lock on the
  // profile itself would stay with the replaced file. A folder that cannot be opened gives
  // descriptor -1, which shows as a lock not held.
  explicit FolderLock(const std::string& folder)
      : ExclusiveFileLock(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "the settings folder " + folder) {}
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

BOOL Save(const std::string& path, const std::vector<Line>& lines) {
  return WriteLines(path, lines) ? TRUE : Fail(GetLastError());
}

// Follows the Windows convention: the length without the NUL when copied, the size needed with the
// NUL when the buffer is absent or too small. For a 6-character folder that is 6 on success and 7
// otherwise, so a nonzero result below the given size means success. An unknown folder gives 0.
UINT CopyFolder(const std::string& folder, LPSTR buf, UINT size) {
  if (folder.empty()) return 0;
  if (!buf || size < folder.size() + 1) return static_cast<UINT>(folder.size() + 1);
  std::memcpy(buf, folder.c_str(), folder.size() + 1);
  return static_cast<UINT>(folder.size());
}

}  // namespace

namespace vantor {

std::string ResolveProfilePath(const char* name) {
  if (!name || !*name) return {};
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.size() >= 2 && s[1] == ':') return {};  // no drives on this machine
  if (s[0] == '/') return s;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    // Only a whole ".." component is refused; a name such as "..a" passes.
    if (s.compare(start, end - start, "..") == 0 && end - start == 2) return {};
    start = end + 1;
  }
  if (s.back() == '/') return {};
  // A relative name lands below the machine root: "config\game.ini" becomes the root followed by
  // "/config/game.ini".
  std::string root = MachineRoot();
  return root.empty() ? std::string() : root + "/" + s;
}

}  // namespace vantor

extern "C" {

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  std::vector<Line> lines;
  std::string path = vantor::ResolveProfilePath(lpFileName);
  {
    std::lock_guard<std::mutex> guard(ProfileLock());
    // The result is not checked: a failed load leaves the list empty, so the searches below find
    // nothing and the caller gets its default or an empty list.
    if (!path.empty()) LoadLines(path, lines);
  }
  if (!lpAppName) {
    std::vector<std::string> names;
    for (const Line& l : lines)
      if (l.kind == Line::kSection) names.push_back(l.name);
    return CopyList(names, lpReturnedString, nSize);
  }
  size_t header = 0, end = 0;
  bool haveSection = FindSection(lines, lpAppName, header, end);
  if (!lpKeyName) {
    std::vector<std::string> names;
    if (haveSection)
      for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == Line::kEntry) names.push_back(lines[i].name);
    return CopyList(names, lpReturnedString, nSize);
  }
  size_t at = 0;
  // An entry that exists with an empty value answers with empty text, not with the default.
  if (haveSection && FindEntry(lines, header, end, lpKeyName, at))
    return CopyText(Unquote(lines[at].value), lpReturnedString, nSize);
  std::string def = lpDefault ? lpDefault : "";
  while (!def.empty() && IsBlank(def.back())) def.pop_back();
  return CopyText(def, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  char buf[256];
  // A length of 0 stands for both a missing and an empty entry, so both give nDefault. Text that
  // is there but does not start with a number gives 0 instead.
  if (GetPrivateProfileStringA(lpAppName, lpKeyName, "", buf, sizeof buf, lpFileName) == 0)
    return static_cast<UINT>(nDefault);
  const char* p = buf;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  unsigned long long v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    for (p += 2; *p; ++p) {
      int d = (*p >= '0' && *p <= '9') ? *p - '0' : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
                                                   : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10 : -1;
      if (d < 0) break;
      // Masking at each step keeps the value modulo 2^32 without overflowing v. Reading stops at
      // the first character that is no digit, so 0x1Fh gives 31.
      v = (v * 16 + static_cast<unsigned>(d)) & 0xFFFFFFFFull;
    }
  } else {
    for (; *p >= '0' && *p <= '9'; ++p) v = (v * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFFFFFFull;
  }
  UINT u = static_cast<UINT>(v);
  // A negative number comes back in two's complement: "-5" gives 4294967291, which is -5 again
  // when cast to INT.
  return negative ? 0u - u : u;
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  if (!lpAppName) return lpKeyName || lpString ? Fail(ERROR_INVALID_PARAMETER) : TRUE;  // all null: flush
  std::string path = vantor::ResolveProfilePath(lpFileName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // A name or value that would read back as other lines is refused, not written.
  std::string section = Trim(lpAppName);
  if (HasLineBreak(section) || section.find(']') != std::string::npos) return Fail(ERROR_INVALID_PARAMETER);
  std::string key = lpKeyName ? Trim(lpKeyName) : std::string();
  // These are the forms Classify would read back differently: '=' would end the key early, a
  // leading '[' could make a section and a leading ';' a comment.
  if (lpKeyName && (key.empty() || HasLineBreak(key) || key.find('=') != std::string::npos || key[0] == '[' ||
                    key[0] == ';'))
    return Fail(ERROR_INVALID_PARAMETER);
  std::string value = lpString ? lpString : "";
  if (HasLineBreak(value)) return Fail(ERROR_INVALID_PARAMETER);

  std::lock_guard<std::mutex> guard(ProfileLock());
  FolderLock lock(path.substr(0, path.find_last_of('/') + 1));
  // Asked before Held(), which is false after a timeout too; the other way round, the timeout
  // would not get its own error code.
  if (lock.TimedOut()) return Fail(ERROR_LOCK_VIOLATION);
  if (!lock.Held()) return Fail(vantor::win::Win32ErrorFromErrno(errno, path));
  std::vector<Line> lines;
  if (!LoadLines(path, lines)) {
    const DWORD error = GetLastError();
    // Any other failure has to stop here: the list is empty, and saving it would replace an
    // existing profile with just the new entry.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return Fail(error);
    if (!lpKeyName || !lpString) return TRUE;  // deleting from a file that is not there
  }
  size_t header = 0, end = 0;
  bool haveSection = FindSection(lines, section, header, end);
  if (!lpKeyName) {
    if (!haveSection) return TRUE;
    // The comments and blank lines in the section's body go with it.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header), lines.begin() + static_cast<std::ptrdiff_t>(end));
    return Save(path, lines);
  }
  size_t at = 0;
  bool haveEntry = haveSection && FindEntry(lines, header, end, key, at);
  if (!lpString) {
    if (!haveEntry) return TRUE;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    return Save(path, lines);
  }
  // Built through Classify so that the new line has the same form as a loaded one. Blanks around
  // the value are written as given, though a later read trims them.
  Line entry = Classify(key + "=" + value);
  if (haveEntry) {
    // Compares the whole text, so an unchanged setting costs no write, while a difference in
    // spacing or in the key's case does rewrite the line.
    if (lines[at].text == entry.text) return TRUE;
    lines[at] = entry;
  } else if (haveSection) {
    // With [a], x=1, a blank line and [b], the new entry goes in at index 2, so the blank line
    // still separates the two sections. The header bounds the search when the body is all blank.
    size_t insert = end;  // after the section's last non-blank line
    while (insert > header + 1 && Trim(lines[insert - 1].text).empty()) --insert;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
  } else {
    while (!lines.empty() && Trim(lines.back().text).empty()) lines.pop_back();
    // Exactly one blank line sets the new section off from what precedes it, and none is written
    // when the section starts the file.
    if (!lines.empty()) lines.push_back(Classify(""));
    lines.push_back(Classify("[" + section + "]"));
    lines.push_back(entry);
  }
  return Save(path, lines);
}

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyFolder(vantor::SystemFolder(), lpBuffer, uSize); }

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyFolder(vantor::MachineRoot(), lpBuffer, uSize); }

}  // extern "C"
