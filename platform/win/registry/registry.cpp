#include "platform/win/registry/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/registry/file_lock.h"
#include "platform/win/registry/hive.h"
#include "platform/win/registry/root.h"

namespace {

using vantor::registry::Fold;
using vantor::registry::Key;
using vantor::registry::Value;

constexpr const char* kHiveNames[] = {"HKCR", "HKCU", "HKLM"};
constexpr DWORD kMaxValueName = 16383;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericExecute = 0x20000000,
                 kGenericAll = 0x10000000;

// Identity of a hive file's current version. Writers give every new version a
// strictly later modification time, so an equal identity means equal contents.
struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  time_t sec = 0;
  long nsec = 0;

  static FileId Of(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.sec = st.st_mtim.tv_sec;
    id.nsec = st.st_mtim.tv_nsec;
    return id;
  }
  bool operator==(const FileId& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && sec == o.sec && nsec == o.nsec;
  }
};

struct Hive {
  std::string path;
  bool loaded = false;
  FileId id;
  DWORD error = ERROR_SUCCESS;  // ERROR_BADDB for a damaged file, ERROR_CANTREAD when it cannot be read
  std::string problem;
  Key root;
  // The file whose read was refused (too large, never ending): read again
  // only once it is another, not at every call.
  FileId refused;
};

struct OpenKey {
  std::string hivePath;
  std::vector<std::string> path;  // key names from the hive's root (compared folded)
  REGSAM access = 0;
  bool deleted = false;
};

struct State {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<Hive>> hives;
  std::unordered_map<ULONG_PTR, OpenKey> handles;
  ULONG_PTR nextHandle = 0x10000;
};

// Never destroyed: libraries write their settings back when they are
// detached, which at process exit comes after the static destructors ran.
State& Global() {
  alignas(State) static unsigned char storage[sizeof(State)];
  static State& state = *new (storage) State;
  return state;
}

int PredefinedIndex(HKEY key) {
  auto v = reinterpret_cast<ULONG_PTR>(key);
  ULONG_PTR high = v >> 32;
  if (high != 0 && high != 0xFFFFFFFFu) return -1;
  DWORD low = static_cast<DWORD>(v);
  if (low >= 0x80000000u && low <= 0x80000002u) return static_cast<int>(low - 0x80000000u);
  return -1;
}

std::string HivePathFor(int index) {
  std::string folder = vantor::RegistryFolder();
  return folder.empty() ? std::string() : folder + "/" + kHiveNames[index];
}

REGSAM NormalizeAccess(REGSAM sam) {
  if (sam & (kMaximumAllowed | kGenericAll)) return KEY_ALL_ACCESS;
  REGSAM out = sam & 0x00FFFFFF & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (sam & kGenericRead) out |= KEY_READ;
  if (sam & kGenericWrite) out |= KEY_WRITE;
  if (sam & kGenericExecute) out |= KEY_EXECUTE;
  return out;
}

// Splits a subkey path into checked key names. Names are entries inside the
// hive file, never file-system paths; anything that looks like a path trick is
// refused rather than interpreted.
LONG SplitSubKey(LPCSTR sub, std::vector<std::string>& out) {
  out.clear();
  if (!sub || !*sub) return ERROR_SUCCESS;
  std::string s(sub);
  if (s[0] == '\\') return ERROR_BAD_PATHNAME;
  if (s.back() == '\\') s.pop_back();  // one trailing separator is harmless
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('\\', start);
    if (end == std::string::npos) end = s.size();
    std::string name = s.substr(start, end - start);
    if (!vantor::registry::IsValidKeyName(name)) return ERROR_BAD_PATHNAME;
    out.push_back(name);
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

Key* Walk(Key& root, const std::vector<std::string>& path) {
  Key* k = &root;
  for (const std::string& name : path) {
    k = k->Child(name);
    if (!k) return nullptr;
  }
  return k;
}

// A folder, FIFO, socket or device in a hive's place is no hive: refused like
// a damaged one, never read as empty, and said once.
void RefuseNotAFile(Hive& hive, const struct stat& st) {
  const char* what = vantor::win::NotAFileKind(st.st_mode);
  if (hive.error != ERROR_BADDB || hive.problem != std::string("it is ") + what)
    std::fprintf(stderr, "registry: the hive file %s is %s, not a file; it is left as it is and not written to\n",
                 hive.path.c_str(), what);
  hive.root = Key{};
  hive.id = FileId::Of(st);
  hive.loaded = true;
  hive.error = ERROR_BADDB;
  hive.problem = std::string("it is ") + what;
}

// A hive that is there but cannot be read is not taken for an absent one.
void RefuseUnreadable(Hive& hive, const std::string& why) {
  if (hive.error != ERROR_CANTREAD || hive.problem != why)
    std::fprintf(stderr, "registry: the hive file %s cannot be read: %s; it is left as it is\n", hive.path.c_str(),
                 why.c_str());
  hive.loaded = false;
  hive.error = ERROR_CANTREAD;
  hive.problem = why;
}

// Brings the cached tree up to the file's current version.
void Refresh(Hive& hive) {
  // Looked at before it is opened: opening a device may act on it, and a
  // socket cannot be opened at all.
  struct stat st;
  if (stat(hive.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return RefuseNotAFile(hive, st);
  // Not blocking: a FIFO put in the hive's place after the look must not hang
  // every program that reads the registry.
  int fd = open(hive.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      if (!hive.loaded || hive.id.exists) {
        hive.root = Key{};
        hive.id = FileId{};
        hive.error = ERROR_SUCCESS;
        hive.problem.clear();
        hive.loaded = true;
      }
      return;
    }
    if (stat(hive.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return RefuseNotAFile(hive, st);
    return RefuseUnreadable(hive, std::strerror(error));
  }
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return RefuseUnreadable(hive, std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return RefuseNotAFile(hive, st);
  }
  FileId id = FileId::Of(st);
  if ((hive.loaded && hive.id == id) || (!hive.loaded && hive.refused == id)) {
    close(fd);
    return;
  }
  // Bounded whatever its size says: a file that never ends (one under /proc)
  // must not hang every program that reads the registry. A hive whose size
  // reads 0 holds nothing; one that holds more is refused past a megabyte,
  // not read on to the whole limit.
  std::string text, why;
  const bool ok =
      vantor::win::ReadWholeFd(fd, text, vantor::win::kWholeFileLimit, &why, std::size_t{1} << 20);
  close(fd);
  hive.id = id;
  hive.loaded = true;
  hive.refused = ok ? FileId{} : id;
  if (!ok) return RefuseUnreadable(hive, why);
  std::string problem;
  if (vantor::registry::ParseHive(text, hive.root, problem)) {
    hive.error = ERROR_SUCCESS;
    hive.problem.clear();
  } else {
    hive.root = Key{};
    hive.error = ERROR_BADDB;
    hive.problem = problem;
    std::fprintf(stderr, "registry: the hive file %s is damaged (%s); it is kept as it is and not written to\n",
                 hive.path.c_str(), problem.c_str());
  }
}

// Writes the tree as the hive's next version: temporary file, flushed, then
// renamed over the old one, so a crash leaves either version whole.
LONG Save(Hive& hive) {
  std::string text = vantor::registry::SerializeHive(hive.root);
  // A new file of its own, never a fixed temporary name: a FIFO there would
  // block the writer under the hive's lock, a link would have it write
  // outside the registry.
  vantor::win::NewFileVersion file;
  if (!file.Create(hive.path, 0600) || !file.Write(text.data(), text.size())) return ERROR_CANTWRITE;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (hive.id.exists && (now.tv_sec < hive.id.sec || (now.tv_sec == hive.id.sec && now.tv_nsec <= hive.id.nsec))) {
    now.tv_sec = hive.id.sec;
    now.tv_nsec = hive.id.nsec + 1;
    if (now.tv_nsec >= 1000000000L) {
      now.tv_sec += 1;
      now.tv_nsec = 0;
    }
  }
  struct timespec times[2] = {now, now};
  futimens(file.Fd(), times);
  struct stat st;
  if (fstat(file.Fd(), &st) != 0 || !file.Commit()) return ERROR_CANTWRITE;
  hive.id = FileId::Of(st);
  return ERROR_SUCCESS;
}

// Cross-process lock of one hive, held around read-modify-write.
class HiveLock : public vantor::registry::ExclusiveFileLock {
 public:
  explicit HiveLock(const std::string& hivePath)
      : ExclusiveFileLock(OpenLockFile(hivePath + ".lock"), "the registry hive " + hivePath) {}

 private:
  // The lock file itself: a link there is not followed (nor its target
  // made), a FIFO or device not opened; such a lock file is named, and the
  // change fails. It is only locked, so other names it has change nothing.
  static int OpenLockFile(const std::string& path) {
    std::string why;
    const int fd = vantor::win::OpenLockFile(path, 0600, &why);
    if (fd < 0)
      std::fprintf(stderr, "registry: the lock file %s cannot be used (%s); the change is not saved\n", path.c_str(),
                   why.c_str());
    return fd;
  }
};

// Everything one call needs about the key it was given, under the state lock.
struct Target {
  Hive* hive = nullptr;
  OpenKey* handle = nullptr;  // null for a predefined key
  std::vector<std::string> path;
  REGSAM access = 0;
};

LONG Resolve(State& st, HKEY hkey, Target& t) {
  std::string hivePath;
  int pre = PredefinedIndex(hkey);
  if (pre >= 0) {
    hivePath = HivePathFor(pre);
    if (hivePath.empty()) return ERROR_CANTOPEN;
    t.handle = nullptr;
    t.path.clear();
    t.access = KEY_ALL_ACCESS;
  } else {
    auto it = st.handles.find(reinterpret_cast<ULONG_PTR>(hkey));
    if (it == st.handles.end()) return ERROR_INVALID_HANDLE;
    if (it->second.deleted) return ERROR_KEY_DELETED;
    t.handle = &it->second;
    hivePath = it->second.hivePath;
    t.path = it->second.path;
    t.access = it->second.access;
  }
  auto& slot = st.hives[hivePath];
  if (!slot) {
    slot = std::make_unique<Hive>();
    slot->path = hivePath;
  }
  t.hive = slot.get();
  return ERROR_SUCCESS;
}

HKEY NewHandle(State& st, const std::string& hivePath, std::vector<std::string> path, REGSAM access) {
  ULONG_PTR value = st.nextHandle;
  st.nextHandle += 4;
  OpenKey k;
  k.hivePath = hivePath;
  k.path = std::move(path);
  k.access = access;
  st.handles.emplace(value, std::move(k));
  return reinterpret_cast<HKEY>(value);
}

bool IsPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& path) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Fold(prefix[i]) != Fold(path[i])) return false;
  return true;
}

// Open handles to a key that is gone report ERROR_KEY_DELETED from now on,
// even if a key of the same name is made again.
void MarkDeleted(State& st, const std::string& hivePath, const std::vector<std::string>& path, bool childrenOnly) {
  for (auto& [value, k] : st.handles)
    if (k.hivePath == hivePath && IsPrefix(path, k.path) && (!childrenOnly || k.path.size() > path.size()))
      k.deleted = true;
}

// Resolves a handle for a call that needs the given access.
LONG ResolveFor(State& st, HKEY hkey, REGSAM need, Target& t) {
  LONG r = Resolve(st, hkey, t);
  if (r != ERROR_SUCCESS) return r;
  return (t.access & need) == need ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The target's key as the newest version of its hive file holds it.
LONG LatestKey(Target& t, Key*& key) {
  Refresh(*t.hive);
  if (t.hive->error != ERROR_SUCCESS) return static_cast<LONG>(t.hive->error);
  key = Walk(t.hive->root, t.path);
  return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Runs a read-only step on the key behind a handle.
template <class F>
LONG ReadKey(HKEY hkey, REGSAM need, F&& step) {
  State& st = Global();
  std::lock_guard<std::mutex> guard(st.lock);
  Target t;
  Key* key = nullptr;
  LONG r = ResolveFor(st, hkey, need, t);
  if (r == ERROR_SUCCESS) r = LatestKey(t, key);
  if (r != ERROR_SUCCESS) return r;
  return step(st, t, *key);
}

// Runs a changing step under the hive's lock on its newest version and writes
// the result. The step sets `changed` when there is something to write.
template <class F>
LONG ChangeKey(HKEY hkey, REGSAM need, F&& step) {
  State& st = Global();
  std::lock_guard<std::mutex> guard(st.lock);
  Target t;
  LONG r = ResolveFor(st, hkey, need, t);
  if (r != ERROR_SUCCESS) return r;
  HiveLock lock(t.hive->path);
  if (lock.TimedOut()) return ERROR_LOCK_VIOLATION;
  if (!lock.Held()) return ERROR_CANTWRITE;
  Key* key = nullptr;
  r = LatestKey(t, key);
  if (r != ERROR_SUCCESS) return r;
  bool changed = false;
  r = step(st, t, *key, changed);
  if (r == ERROR_SUCCESS && changed) {
    r = Save(*t.hive);
    if (r != ERROR_SUCCESS) t.hive->loaded = false;  // the tree holds an unsaved change: read the file again
  }
  return r;
}

void ToFileTime(const Hive& hive, PFILETIME ft) {
  if (!ft) return;
  ULONGLONG ticks = 0;
  if (hive.id.exists && hive.id.sec >= 0)
    ticks = (static_cast<ULONGLONG>(hive.id.sec) + 11644473600ull) * 10000000ull +
            static_cast<ULONGLONG>(hive.id.nsec) / 100;
  ft->dwLowDateTime = static_cast<DWORD>(ticks);
  ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// Copies a name into a caller's buffer of *cch characters (with room for the NUL).
LONG CopyName(const std::string& name, LPSTR buf, LPDWORD cch) {
  if (!buf || !cch) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
  std::memcpy(buf, name.c_str(), name.size() + 1);
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Hands out value data by the usual rules: size only without a buffer, the
// needed size with ERROR_MORE_DATA when the buffer is short.
LONG CopyData(const std::string& data, LPBYTE buf, LPDWORD cb) {
  if (!cb) return buf ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(data.size());
  if (!buf) {
    *cb = size;
    return ERROR_SUCCESS;
  }
  if (*cb < size) {
    *cb = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(buf, data.data(), size);
  *cb = size;
  return ERROR_SUCCESS;
}

LONG GetValue(HKEY hkey, LPCSTR name, DWORD& type, std::string& data) {
  std::string valueName = name ? name : "";
  return ReadKey(hkey, KEY_QUERY_VALUE, [&](State&, Target&, Key& key) -> LONG {
    Value* v = key.FindValue(valueName);
    if (!v) return ERROR_FILE_NOT_FOUND;
    type = v->type;
    data = v->data;
    return ERROR_SUCCESS;
  });
}

std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    std::string name = text.substr(open + 1, close - open - 1);
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    if (v) {
      out += v;
      i = close + 1;
    } else {  // unknown names stay as written
      out += '%';
      i = open + 1;
      out.append(text, i, close - i);
      i = close;
    }
  }
  out.append(text, i, std::string::npos);
  return out;
}

DWORD TypeBit(DWORD type) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
  }
}

// A new handle to an existing key below `hkey`; ERROR_FILE_NOT_FOUND when it is missing.
LONG OpenExisting(HKEY hkey, const std::vector<std::string>& sub, REGSAM access, PHKEY result) {
  return ReadKey(hkey, 0, [&](State& st, Target& t, Key& base) -> LONG {
    if (!Walk(base, sub)) return ERROR_FILE_NOT_FOUND;
    std::vector<std::string> path = t.path;
    path.insert(path.end(), sub.begin(), sub.end());
    *result = NewHandle(st, t.hive->path, std::move(path), access);
    return ERROR_SUCCESS;
  });
}

}  // namespace

extern "C" {

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::vector<std::string> sub;
  LONG r = SplitSubKey(lpSubKey, sub);
  if (r != ERROR_SUCCESS) return r;
  REGSAM access = NormalizeAccess(samDesired);
  // An existing key opens without the writers' lock (so also in a hive folder that cannot be written).
  r = OpenExisting(hKey, sub, access, phkResult);
  if (r != ERROR_FILE_NOT_FOUND) {
    if (r == ERROR_SUCCESS && lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
    return r;
  }
  DWORD disposition = REG_OPENED_EXISTING_KEY;  // another process may have made it meanwhile
  r = ChangeKey(hKey, 0, [&](State& st, Target& t, Key& base, bool& changed) -> LONG {
    if (t.path.size() + sub.size() > vantor::registry::kMaxKeyDepth) return ERROR_BAD_PATHNAME;
    Key* k = &base;
    size_t have = 0;
    while (have < sub.size() && k->Child(sub[have])) k = k->Child(sub[have++]);
    if (have < sub.size()) {
      if (!(t.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      for (; have < sub.size(); ++have) {
        auto child = std::make_unique<Key>();
        child->name = sub[have];
        Key* next = child.get();
        k->children.emplace(Fold(sub[have]), std::move(child));
        k = next;
      }
      changed = true;
      disposition = REG_CREATED_NEW_KEY;
    }
    std::vector<std::string> path = t.path;
    path.insert(path.end(), sub.begin(), sub.end());
    *phkResult = NewHandle(st, t.hive->path, std::move(path), access);
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS && *phkResult) {
    RegCloseKey(*phkResult);
    *phkResult = nullptr;
  }
  if (r == ERROR_SUCCESS && lpdwDisposition) *lpdwDisposition = disposition;
  return r;
}

namespace {
// An empty sub-key gives back the same handle, as the platform does, once it
// is checked to be one.
LONG SameKey(HKEY hKey, PHKEY phkResult) {
  LONG r = ReadKey(hKey, 0, [](State&, Target&, Key&) -> LONG { return ERROR_SUCCESS; });
  *phkResult = r == ERROR_SUCCESS ? hKey : nullptr;
  return r;
}
}  // namespace

LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) return SameKey(hKey, phkResult);
  return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, phkResult,
                         nullptr);
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::vector<std::string> sub;
  LONG r = SplitSubKey(lpSubKey, sub);
  if (r != ERROR_SUCCESS) return r;
  REGSAM access = NormalizeAccess(samDesired);
  return OpenExisting(hKey, sub, access, phkResult);
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) return SameKey(hKey, phkResult);
  return RegOpenKeyExA(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LONG RegCloseKey(HKEY hKey) {
  if (PredefinedIndex(hKey) >= 0) return ERROR_SUCCESS;
  State& st = Global();
  std::lock_guard<std::mutex> guard(st.lock);
  return st.handles.erase(reinterpret_cast<ULONG_PTR>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  DWORD type = 0;
  std::string data;
  LONG r = GetValue(hKey, lpValueName, type, data);
  if (r != ERROR_SUCCESS) return r;
  if (lpType) *lpType = type;
  return CopyData(data, lpData, lpcbData);
}

LONG RegGetValueA(HKEY hkey, LPCSTR lpSubKey, LPCSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                  LPDWORD pcbData) {
  DWORD wanted = dwFlags & RRF_RT_ANY;
  if (!wanted || (pvData && !pcbData)) return ERROR_INVALID_PARAMETER;
  if ((dwFlags & RRF_RT_REG_EXPAND_SZ) && !(dwFlags & RRF_NOEXPAND) && wanted != RRF_RT_ANY)
    return ERROR_INVALID_PARAMETER;
  DWORD capacity = pcbData ? *pcbData : 0;
  auto fail = [&](LONG r) {
    if ((dwFlags & RRF_ZEROONFAILURE) && pvData && capacity) std::memset(pvData, 0, capacity);
    return r;
  };

  HKEY key = hkey;
  if (lpSubKey && *lpSubKey) {
    LONG r = RegOpenKeyExA(hkey, lpSubKey, 0, KEY_QUERY_VALUE, &key);
    if (r != ERROR_SUCCESS) return fail(r);
  }
  DWORD type = 0;
  std::string data;
  LONG r = GetValue(key, lpValue, type, data);
  if (key != hkey) RegCloseKey(key);
  if (r != ERROR_SUCCESS) return fail(r);

  if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
    std::string text = data.substr(0, data.find('\0'));
    data = ExpandEnvironment(text) + '\0';
    type = REG_SZ;
  }
  if (wanted != RRF_RT_ANY) {
    if (!(TypeBit(type) & wanted)) return fail(ERROR_UNSUPPORTED_TYPE);
    // Binary data stands in for a number only when the size fits.
    bool asDword = (wanted & RRF_RT_DWORD) == RRF_RT_DWORD;
    bool asQword = (wanted & RRF_RT_QWORD) == RRF_RT_QWORD;
    if (type == REG_BINARY && (asDword || asQword) && !(asDword && data.size() == 4) &&
        !(asQword && data.size() == 8))
      return fail(ERROR_DATATYPE_MISMATCH);
  }
  if ((type == REG_DWORD && data.size() != 4) || (type == REG_QWORD && data.size() != 8))
    return fail(ERROR_DATATYPE_MISMATCH);
  // Texts always come back terminated, whatever was stored.
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    if (data.empty() || data.back() != '\0') data += '\0';
  } else if (type == REG_MULTI_SZ) {
    if (data.empty() || data.back() != '\0') data += '\0';
    if (data.size() < 2 || data[data.size() - 2] != '\0') data += '\0';
  }
  if (pdwType) *pdwType = type;
  r = CopyData(data, static_cast<LPBYTE>(pvData), pcbData);
  return r == ERROR_SUCCESS ? r : fail(r);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::string name = lpValueName ? lpValueName : "";
  if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
  std::string data(reinterpret_cast<const char*>(lpData ? lpData : reinterpret_cast<const BYTE*>("")), cbData);
  return ChangeKey(hKey, KEY_SET_VALUE, [&](State&, Target&, Key& key, bool& changed) -> LONG {
    Value* v = key.FindValue(name);
    if (v && v->type == dwType && v->data == data) return ERROR_SUCCESS;
    if (v) {
      v->type = dwType;
      v->data = std::move(data);
    } else {
      key.values.push_back(Value{name, dwType, std::move(data)});
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD) {
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  HKEY key = hKey;
  if (lpSubKey && *lpSubKey) {
    LONG r = RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return r;
  }
  LONG r = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData),
                          static_cast<DWORD>(std::strlen(lpData) + 1));
  if (key != hKey) RegCloseKey(key);
  return r;
}

LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  HKEY key = hKey;
  if (lpSubKey && *lpSubKey) {
    LONG r = RegOpenKeyExA(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &key);
    if (r != ERROR_SUCCESS) return r;
  }
  DWORD type = 0;
  std::string data;
  LONG r = GetValue(key, nullptr, type, data);
  if (key != hKey) RegCloseKey(key);
  if (r == ERROR_FILE_NOT_FOUND) {
    data.assign(1, '\0');  // a key without a default value reads as an empty text
  } else if (r != ERROR_SUCCESS) {
    return r;
  } else if (data.empty() || data.back() != '\0') {
    data += '\0';
  }
  if (!lpcbData) return ERROR_SUCCESS;
  DWORD cb = *lpcbData < 0 ? 0 : static_cast<DWORD>(*lpcbData);
  r = CopyData(data, reinterpret_cast<LPBYTE>(lpData), &cb);
  *lpcbData = static_cast<LONG>(cb);
  return r;
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  std::string name = lpValueName ? lpValueName : "";
  return ChangeKey(hKey, KEY_SET_VALUE, [&](State&, Target&, Key& key, bool& changed) -> LONG {
    Value* v = key.FindValue(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    key.values.erase(key.values.begin() + (v - key.values.data()));
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> sub;
  LONG r = SplitSubKey(lpSubKey, sub);
  if (r != ERROR_SUCCESS) return r;
  return ChangeKey(hKey, 0, [&](State& st, Target& t, Key&, bool& changed) -> LONG {
    std::vector<std::string> full = t.path;
    full.insert(full.end(), sub.begin(), sub.end());
    if (full.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
    Key* parent = Walk(t.hive->root, std::vector<std::string>(full.begin(), full.end() - 1));
    Key* target = parent ? parent->Child(full.back()) : nullptr;
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->children.empty()) return ERROR_ACCESS_DENIED;
    parent->children.erase(Fold(full.back()));
    MarkDeleted(st, t.hive->path, full, false);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  std::vector<std::string> sub;
  LONG r = SplitSubKey(lpSubKey, sub);
  if (r != ERROR_SUCCESS) return r;
  return ChangeKey(hKey, 0, [&](State& st, Target& t, Key& base, bool& changed) -> LONG {
    std::vector<std::string> full = t.path;
    full.insert(full.end(), sub.begin(), sub.end());
    if (sub.empty()) {  // no subkey: empty the key itself, which stays
      if (base.children.empty() && base.values.empty()) return ERROR_SUCCESS;
      base.children.clear();
      base.values.clear();
      MarkDeleted(st, t.hive->path, full, true);
      changed = true;
      return ERROR_SUCCESS;
    }
    std::vector<std::string> parentPath(sub.begin(), sub.end() - 1);
    Key* parent = Walk(base, parentPath);
    if (!parent || !parent->Child(sub.back())) return ERROR_FILE_NOT_FOUND;
    parent->children.erase(Fold(sub.back()));
    MarkDeleted(st, t.hive->path, full, false);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](State&, Target& t, Key& key) -> LONG {
    if (dwIndex >= key.children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = key.children.begin();
    std::advance(it, dwIndex);
    LONG r = CopyName(it->second->name, lpName, lpcchName);
    if (r != ERROR_SUCCESS) return r;
    if (lpClass && lpcchClass && *lpcchClass) {
      lpClass[0] = '\0';
      *lpcchClass = 0;
    }
    ToFileTime(*t.hive, lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  return RegEnumKeyExA(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return ReadKey(hKey, KEY_QUERY_VALUE, [&](State&, Target&, Key& key) -> LONG {
    if (dwIndex >= key.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = key.values[dwIndex];
    LONG r = CopyName(v.name, lpValueName, lpcchValueName);
    if (r != ERROR_SUCCESS) return r;
    if (lpType) *lpType = v.type;
    return CopyData(v.data, lpData, lpcbData);
  });
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return ReadKey(hKey, KEY_QUERY_VALUE, [&](State&, Target& t, Key& key) -> LONG {
    if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = '\0';
    if (lpcchClass) *lpcchClass = 0;
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    for (const auto& [folded, child] : key.children) maxSub = std::max(maxSub, static_cast<DWORD>(child->name.size()));
    for (const Value& v : key.values) {
      maxName = std::max(maxName, static_cast<DWORD>(v.name.size()));
      maxData = std::max(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(key.children.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(key.values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    ToFileTime(*t.hive, lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}

LONG RegFlushKey(HKEY hKey) {
  // Each change is already flushed before its rename; make the renames lasting too.
  return ReadKey(hKey, 0, [](State&, Target& t, Key&) -> LONG {
    std::string folder = t.hive->path.substr(0, t.hive->path.find_last_of('/'));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ERROR_SUCCESS;  // nothing was ever written there
    fsync(fd);
    close(fd);
    return ERROR_SUCCESS;
  });
}

}  // extern "C"

namespace vantor {

void ForgetRegistryCache() {
  State& st = Global();
  std::lock_guard<std::mutex> guard(st.lock);
  for (auto& [path, hive] : st.hives) {
    hive->loaded = false;
    hive->root = Key{};
  }
}

std::string RegistryHivePath(HKEY predefined) {
  int index = PredefinedIndex(predefined);
  return index < 0 ? std::string() : HivePathFor(index);
}

}  // namespace vantor
