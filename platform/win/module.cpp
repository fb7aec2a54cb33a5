/*
 * Provides the Windows module calls on top of the dynamic loader. A module handle is the base
 * address dladdr reports for a loaded object, so handles got by loading, by name or from an
 * address agree. LoadLibraryA turns a Windows name into a file with FindModuleFile, opens it, and
 * counts it in a table under one lock. Each successful load keeps one dlopen reference, which one
 * FreeLibrary gives back. GetProcAddress and the name queries also work for the program itself and
 * for objects that are not in the table.
 */
#include "platform/win/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win/debug.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace vantor::win {
namespace {

// `refs` counts successful LoadLibraryA calls not yet freed. dlopen gives the same handle for an
// object already open, so one stored handle serves them all.
struct Loaded {
  void* handle;
  int refs;
};

struct ModuleTable {
  std::recursive_mutex lock;  // attach hooks may load further modules
  std::map<HMODULE, Loaded> loaded;
  // Bases reported through ReportModuleAttachFailed(); LoadLibraryA removes an entry when it acts
  // on it, so a later attempt is judged afresh.
  std::set<HMODULE> attachFailed;
};

ModuleTable& Modules() {
  static ModuleTable* t = new ModuleTable;
  return *t;
}

bool IsFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names a Windows module name may have on disk, most exact first.
std::vector<std::string> CandidateNames(const std::string& name) {
  // "Foo.dll" gives Foo.dll, Foo.so, Foo.dll.so; "Foo" gives Foo, Foo.so; "Foo.so" gives only
  // itself.
  std::vector<std::string> out{name};
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos) {
    out.push_back(name + ".so");
  } else {
    std::string ext = name.substr(dot);
    if (strcasecmp(ext.c_str(), ".so") != 0) {
      out.push_back(name.substr(0, dot) + ".so");
      out.push_back(name + ".so");
    }
  }
  return out;
}

std::string FindInFolder(const std::string& folder, const std::vector<std::string>& names) {
  if (folder.empty()) return {};
  // Exact spellings of all the names are tried before any spelling that differs in case, so an
  // exact Foo.so wins over a foo.dll when Foo.dll is asked for.
  for (auto& n : names)
    if (IsFile(folder + "/" + n)) return folder + "/" + n;
  DIR* d = opendir(folder.c_str());
  if (!d) return {};
  std::string found;
  std::vector<std::string> entries;
  while (dirent* e = readdir(d)) entries.emplace_back(e->d_name);
  closedir(d);
  // readdir has no set order; sorting makes the choice repeatable when entries differ only in
  // case. FOO.so comes before foo.so.
  std::sort(entries.begin(), entries.end());
  for (auto& n : names) {
    for (auto& e : entries)
      if (strcasecmp(e.c_str(), n.c_str()) == 0 && IsFile(folder + "/" + e)) return folder + "/" + e;
  }
  return {};
}

std::vector<std::string> SearchFolders() {
  // The program's own folder comes first, so a module there hides one of the same name in
  // VANTOR_LIBDIR.
  std::vector<std::string> folders{ExecutableFolder()};
  if (const char* lib = std::getenv("VANTOR_LIBDIR")) {
    std::string s = lib;
    std::size_t pos = 0;
    // Empty parts are dropped: "/a::lib:/b" adds /a and /b. At the last part `next` becomes the
    // size, so `pos` passes it and the loop ends.
    while (pos <= s.size()) {
      std::size_t next = s.find(':', pos);
      if (next == std::string::npos) next = s.size();
      std::string f = s.substr(pos, next - pos);
      // Only absolute folders: a relative one would depend on the current folder.
      if (!f.empty() && f[0] == '/') folders.push_back(f);
      pos = next + 1;
    }
  }
  return folders;
}

HMODULE BaseOfHandle(void* handle) {
  struct link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  // l_ld points at the object's dynamic section, an address inside its mapping, so this yields the
  // same base as looking up one of its functions.
  return ModuleFromAddress(map->l_ld);
}

int FindExecutableBase(struct dl_phdr_info* info, size_t, void* data) {
  // The first object reported is the program itself.
  Dl_info di;
  if (dladdr(info->dlpi_phdr, &di) != 0) *static_cast<HMODULE*>(data) = static_cast<HMODULE>(di.dli_fbase);
  // A non-zero result stops dl_iterate_phdr, so no later object can overwrite the answer.
  return 1;
}

HMODULE ExecutableBase() {
  static HMODULE base = [] {
    HMODULE b = nullptr;
    dl_iterate_phdr(FindExecutableBase, &b);
    return b;
  }();
  return base;
}

// Drops the folders and the last extension only: "/opt/Foo.dll" becomes "Foo", but "libfoo.so.1"
// becomes "libfoo.so". A "lib" prefix stays.
std::string StripSoName(std::string base) {
  auto slash = base.find_last_of('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  auto dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  return base;
}

struct FindByName {
  std::string wanted;  // without extension
  HMODULE found = nullptr;
};

int MatchLoaded(struct dl_phdr_info* info, size_t, void* data) {
  auto* f = static_cast<FindByName*>(data);
  // The main program is listed with an empty name and is skipped here; GetModuleHandleA compares
  // its name separately.
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  if (strcasecmp(StripSoName(info->dlpi_name).c_str(), f->wanted.c_str()) != 0) return 0;
  Dl_info di;
  if (dladdr(info->dlpi_phdr, &di) != 0) f->found = static_cast<HMODULE>(di.dli_fbase);
  return f->found ? 1 : 0;
}

}  // namespace

HMODULE ModuleFromAddress(const void* address) {
  Dl_info di;
  if (!address || dladdr(address, &di) == 0) return nullptr;
  return static_cast<HMODULE>(di.dli_fbase);
}

std::string ExecutablePath() {
  // Never destroyed: a thread still serving at exit (an endpoint naming a
  // program that calls it) may read it while the exit handlers run.
  static const std::string* path = [] {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink writes no terminating zero, so the length comes from its result. On failure the
    // path is empty, and stays so for the whole run.
    return new std::string(n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string());
  }();
  return *path;
}

std::string ExecutableFolder() {
  std::string p = ExecutablePath();
  auto slash = p.find_last_of('/');
  // "/opt/app" gives "/opt", "/app" gives "/", and an unknown path gives an empty string.
  return slash == std::string::npos ? std::string() : slash == 0 ? "/" : p.substr(0, slash);
}

std::string ExecutableBaseName() { return StripSoName(ExecutablePath()); }

std::string FindModuleFile(const std::string& windowsName) {
  if (windowsName.empty()) return {};
  std::string host = ToHostPath(windowsName);
  auto slash = host.find_last_of('/');
  // An absolute name is looked for in its own folder alone; the search folders are not used as a
  // fallback.
  if (slash != std::string::npos && host[0] == '/') {
    if (IsFile(host)) return host;
    std::string folder = ResolveExistingPath(slash == 0 ? "/" : host.substr(0, slash));
    return FindInFolder(folder, CandidateNames(host.substr(slash + 1)));
  }
  // A relative path with folders is taken below each search folder.
  std::string sub = slash == std::string::npos ? "" : host.substr(0, slash);
  std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  // Refuses each folder part containing "..", which could climb out of the search folders; a
  // folder merely named "a..b" is refused too.
  if (sub.find("..") != std::string::npos) return {};
  for (auto& folder : SearchFolders()) {
    std::string f = sub.empty() ? folder : ResolveExistingPath(folder + "/" + sub);
    std::string found = FindInFolder(f, CandidateNames(name));
    if (!found.empty()) return found;
  }
  return {};
}

void ReportModuleAttachFailed(HMODULE module) {
  auto& t = Modules();
  // When this is called from code that dlopen runs inside LoadLibraryA, the same thread already
  // holds the lock, which is why it has to be recursive.
  std::lock_guard lk(t.lock);
  t.attachFailed.insert(module);
}

}  // namespace vantor::win

using namespace vantor::win;

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = FindModuleFile(lpLibFileName);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto& t = Modules();
  // Held across dlopen, so that a failure reported during the load and the table update belong to
  // one load, with no other thread's load or free in between.
  std::lock_guard lk(t.lock);
  // RTLD_NOW makes a missing function fail here and not at its first call; RTLD_LOCAL keeps the
  // module's symbols from resolving those of modules loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Read once and kept, because dlerror clears its message when called.
    const char* why = dlerror();
    std::string text = std::string("LoadLibraryA: ") + (why ? why : path.c_str()) + "\n";
    OutputDebugStringA(text.c_str());
    // A file that is there but cannot be loaded is a bad image unless what is
    // missing is one of its own dependencies.
    SetLastError(why && std::strstr(why, "cannot open shared object file") ? ERROR_MOD_NOT_FOUND
                                                                           : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  HMODULE base = BaseOfHandle(handle);
  if (!base) {
    dlclose(handle);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // The object was mapped but its attach was reported as failed. Closing the handle gives back
  // this call's reference, and nothing is entered in the table.
  if (t.attachFailed.erase(base) > 0) {
    dlclose(handle);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  auto it = t.loaded.find(base);
  if (it == t.loaded.end())
    t.loaded.emplace(base, Loaded{handle, 1});
  else
    ++it->second.refs;
  return base;
}

// The handle and the flags are ignored, so a request to map a file as data only still loads it
// fully and runs its initialisers.
HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE, DWORD) { return LoadLibraryA(lpLibFileName); }

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  const auto ordinal = reinterpret_cast<std::uintptr_t>(lpProcName);
  // Declared out here so that the text lpProcName points to lives until dlsym; ordinal 7 becomes
  // "VantorOrdinal7".
  std::string ordinalName;
  if (ordinal < 0x10000) {
    if (ordinal == 0) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    ordinalName = "VantorOrdinal" + std::to_string(ordinal);  // see VANTOR_ORDINAL in module.h
    lpProcName = ordinalName.c_str();
  }
  void* handle = nullptr;
  bool ownHandle = false;
  {
    auto& t = Modules();
    std::lock_guard lk(t.lock);
    auto it = t.loaded.find(hModule);
    if (it != t.loaded.end()) handle = it->second.handle;
  }
  if (!handle) {
    if (hModule == nullptr || hModule == ExecutableBase()) {
      handle = dlopen(nullptr, RTLD_NOW);
    } else {
      Dl_info di;
      // dladdr accepts any address inside an object, so the comparison insists on the base itself.
      if (dladdr(hModule, &di) == 0 || di.dli_fbase != hModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      // RTLD_NOLOAD opens only what is already loaded, but still adds a reference, so `ownHandle`
      // has it closed after the lookup.
      handle = dlopen(di.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }
    ownHandle = handle != nullptr;
  }
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* sym = dlsym(handle, lpProcName);
  if (ownHandle) dlclose(handle);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  auto& t = Modules();
  std::lock_guard lk(t.lock);
  auto it = t.loaded.find(hLibModule);
  if (it == t.loaded.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Copied first because erasing the entry invalidates `it`. dlclose runs on each call, not just
  // the last, to match the dlopen of each load.
  void* handle = it->second.handle;
  if (--it->second.refs == 0) t.loaded.erase(it);
  dlclose(handle);
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return ExecutableBase();
  std::string host = ToHostPath(lpModuleName);
  // Compares base names without case, folder or extension, so "Foo.dll" finds a loaded foo.so
  // wherever it lies. No reference is added, so the result must not be passed to FreeLibrary on
  // its own account.
  FindByName f{StripSoName(host)};
  dl_iterate_phdr(MatchLoaded, &f);
  if (!f.found && strcasecmp(f.wanted.c_str(), ExecutableBaseName().c_str()) == 0) f.found = ExecutableBase();
  if (!f.found) SetLastError(ERROR_MOD_NOT_FOUND);
  return f.found;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  if (hModule == nullptr || hModule == ExecutableBase()) {
    path = ExecutablePath();
  } else {
    Dl_info di;
    if (dladdr(hModule, &di) == 0 || di.dli_fbase != hModule || !di.dli_fname) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = di.dli_fname;
    // The loader may report the path as it was given; a relative one is resolved against the
    // current folder, and kept as it is if that fails.
    if (!path.empty() && path[0] != '/') {
      char real[4096];
      if (realpath(path.c_str(), real)) path = real;
    }
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A 10-character path needs nSize 11 and returns 10. With nSize 10 it is cut to 9 characters
  // plus the zero and also returns 10, so the last error tells the two apart. nSize is at least 1
  // here, so nSize - 1 cannot wrap.
  if (path.size() + 1 > nSize) {
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}
