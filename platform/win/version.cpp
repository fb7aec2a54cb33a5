/*
 * Serves the Win32 version-information calls from a section of the program file that holds
 * NUL-terminated name and value texts. ReadVersionBlock finds the file, parses those texts and
 * builds one self-contained block: a header, the fixed info, the translation pair and the strings.
 * The size call and the data call each build that block afresh; callers ask for the size, supply a
 * buffer that large, then pass the filled buffer to VerQueryValueA. Queries work on the buffer
 * alone and hand back pointers into it.
 */
#include "platform/win/version.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <map>

#include "platform/win/elf_section.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/module.h"
#include "platform/win/process.h"

namespace vantor::win {
namespace {

constexpr char kSection[] = ".vantor_version";
constexpr std::size_t kMaxSection = 64 * 1024;
// Exactly eight bytes with no terminating NUL, so it is copied and compared by size and not as a
// string.
constexpr char kBlockMagic[8] = {'V', 'N', 'T', 'V', 'B', 'L', 'K', '1'};

// Layout of the block GetFileVersionInfoA hands out; offsets from its start.
struct BlockHead {
  char magic[8];
  DWORD totalSize;
  // Positions are offsets and not pointers because the block is copied into the caller's buffer
  // and must work at any address.
  DWORD fixedOffset;
  DWORD translationOffset;
  DWORD translationCount;
  DWORD stringsOffset;  // entries: table "\0" name "\0" value "\0"
  DWORD stringCount;
};

bool ParseVersion(const std::string& text, DWORD& ms, DWORD& ls) {
  unsigned v[4];
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
  for (unsigned x : v)
    if (x > 0xFFFF) return false;
  ms = (v[0] << 16) | v[1];
  ls = (v[2] << 16) | v[3];
  return true;
}

// The first match wins: an existing path, then a module of that name, then whatever ResolveProgram
// answers.
std::string FindFile(const std::string& name) {
  std::string host = ResolveExistingPath(name);
  struct stat st;
  if (stat(host.c_str(), &st) == 0) return host;
  std::string module = FindModuleFile(name);
  if (!module.empty()) return module;
  return ResolveProgram(name);
}

void Append(std::vector<BYTE>& out, const void* p, std::size_t n) {
  out.insert(out.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
}

void AppendText(std::vector<BYTE>& out, const std::string& s) { Append(out, s.c_str(), s.size() + 1); }

}  // namespace

// `block` is replaced only after the last failure exit, so a failed call leaves it as it was.
bool ReadVersionBlock(const std::string& file, std::vector<BYTE>& block) {
  std::string path = FindFile(file);
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string raw;
  if (!ReadFileSection(path, kSection, kMaxSection, raw)) return false;
  // Records are NUL-terminated texts: "VNTVER1", then name/value pairs.
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find('\0', pos);
    // Text after the last NUL is incomplete and is dropped.
    if (end == std::string::npos) break;
    fields.push_back(raw.substr(pos, end - pos));
    pos = end + 1;
  }
  std::size_t start = 0;
  while (start < fields.size() && fields[start] != "VNTVER1") ++start;
  if (start == fields.size()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  // Used when no TRANSLATION of eight characters is found. The halves are hexadecimal: language
  // 0x0409 and code page 0x04E4 (1252).
  std::string table = "040904E4";
  std::vector<std::pair<std::string, std::string>> strings;
  // A name left without a value at the end is ignored.
  for (std::size_t i = start + 1; i + 1 < fields.size(); i += 2) {
    const std::string& key = fields[i];
    const std::string& value = fields[i + 1];
    if (key == "VNTVER1") break;  // a second block follows: the first one wins
    if (key == "FILEVERSION") {
      ParseVersion(value, fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    } else if (key == "PRODUCTVERSION") {
      ParseVersion(value, fixed.dwProductVersionMS, fixed.dwProductVersionLS);
    } else if (key == "FILETYPE") {
      fixed.dwFileType = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (key == "FILESUBTYPE") {
      fixed.dwFileSubtype = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (key == "FILEFLAGS") {
      fixed.dwFileFlags = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0)) & VS_FFI_FILEFLAGSMASK;
    } else if (key == "TRANSLATION" && value.size() == 8) {
      table = value;
    } else if (key.rfind("S:", 0) == 0) {
      // The prefix is cut off, so "S:CompanyName" is stored as "CompanyName". Repeated names are
      // all kept, and a query finds the first.
      strings.emplace_back(key.substr(2), value);
    }
  }
  const DWORD lang = static_cast<DWORD>(std::strtoul(table.substr(0, 4).c_str(), nullptr, 16));
  const DWORD cp = static_cast<DWORD>(std::strtoul(table.substr(4, 4).c_str(), nullptr, 16));

  BlockHead head{};
  std::memcpy(head.magic, kBlockMagic, sizeof kBlockMagic);
  // Reserves room for the header, whose offsets are known only at the end. The padding that
  // follows keeps the fixed info at a multiple of 8 from the start.
  block.assign(sizeof head, 0);
  while (block.size() % 8) block.push_back(0);
  head.fixedOffset = static_cast<DWORD>(block.size());
  Append(block, &fixed, sizeof fixed);
  head.translationOffset = static_cast<DWORD>(block.size());
  const WORD translation[2] = {static_cast<WORD>(lang), static_cast<WORD>(cp)};
  Append(block, translation, sizeof translation);
  head.translationCount = 1;
  head.stringsOffset = static_cast<DWORD>(block.size());
  // Every entry repeats the table name, so a lookup can compare each entry on its own.
  for (auto& [k, v] : strings) {
    AppendText(block, table);
    AppendText(block, k);
    AppendText(block, v);
  }
  head.stringCount = static_cast<DWORD>(strings.size());
  head.totalSize = static_cast<DWORD>(block.size());
  std::memcpy(block.data(), &head, sizeof head);
  return true;
}

}  // namespace vantor::win

using namespace vantor::win;

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  if (!lptstrFilename) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<BYTE> block;
  if (!ReadVersionBlock(lptstrFilename, block)) return 0;
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (!lptstrFilename || !lpData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<BYTE> block;
  if (!ReadVersionBlock(lptstrFilename, block)) return FALSE;
  // The file was read again for this call, so a size obtained earlier is checked against the block
  // as it is now.
  if (dwLen < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpData, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
  if (!pBlock || !lpSubBlock || !lplpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* base = static_cast<const BYTE*>(pBlock);
  BlockHead head;
  // Copying the header out means pBlock needs no particular alignment.
  std::memcpy(&head, base, sizeof head);
  if (std::memcmp(head.magic, kBlockMagic, sizeof kBlockMagic) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::string sub = ToHostPath(lpSubBlock);  // "\" and "/" alike
  while (!sub.empty() && sub[0] == '/') sub.erase(0, 1);
  while (!sub.empty() && sub.back() == '/') sub.pop_back();
  auto set = [&](const void* p, UINT n) {
    *lplpBuffer = const_cast<void*>(p);
    if (puLen) *puLen = n;
    return TRUE;
  };
  if (sub.empty()) return set(base + head.fixedOffset, sizeof(VS_FIXEDFILEINFO));
  // Each translation is two WORDs, language then code page, hence 4 bytes apiece.
  if (strcasecmp(sub.c_str(), "VarFileInfo/Translation") == 0)
    return set(base + head.translationOffset, head.translationCount * 4);
  const std::string prefix = "StringFileInfo/";
  if (sub.size() > prefix.size() && strncasecmp(sub.c_str(), prefix.c_str(), prefix.size()) == 0) {
    std::string rest = sub.substr(prefix.size());
    auto slash = rest.find('/');
    // A string query needs both a table and a name; with only one part it falls through to the
    // failure below.
    if (slash != std::string::npos) {
      std::string table = rest.substr(0, slash), name = rest.substr(slash + 1);
      const char* p = reinterpret_cast<const char*>(base + head.stringsOffset);
      const char* end = reinterpret_cast<const char*>(base + head.totalSize);
      // Entries have no index, so the walk steps over three texts at a time and stops at the count
      // or at the end of the block.
      for (DWORD i = 0; i < head.stringCount && p < end; ++i) {
        const char* t = p;
        const char* k = t + std::strlen(t) + 1;
        const char* v = k + std::strlen(k) + 1;
        p = v + std::strlen(v) + 1;
        // Table and name match without regard to case. The reported length includes the NUL: "1.0"
        // gives 4.
        if (strcasecmp(t, table.c_str()) == 0 && strcasecmp(k, name.c_str()) == 0)
          return set(v, static_cast<UINT>(std::strlen(v) + 1));
      }
    }
  }
  *lplpBuffer = nullptr;
  // A failed lookup clears both outputs, so no earlier result is left in them.
  if (puLen) *puLen = 0;
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FALSE;
}
