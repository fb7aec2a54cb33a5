/*
 * Finds video and other codecs by type and handler FourCC, opens them, and turns each IC* call
 * into a message to the codec's driver procedure. ICOpen looks first among codecs installed as
 * functions, then in the registry, and OpenModule builds the instance whose address becomes the
 * HIC. Later calls go through ICSendMessage, which accepts a handle only between a successful open
 * and its ICClose. The instance set and the function table share one lock, which is released
 * before a codec runs.
 */
#include "platform/vfw/codec_host.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "platform/vfw/driver_module.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"

using vantor::vfw::detail::DriverModule;

// An open codec instance; HIC points at one.
struct CodecInstance {
  // Borrowed: closing an instance never deletes its module.
  DriverModule* module;
  // The codec's own answer to DRV_OPEN, handed back to it as the first argument of later messages;
  // 0 until that answer arrives.
  DWORD_PTR driverId = 0;
  FOURCC type;
  FOURCC handler;
  UINT mode;
};

namespace {

// Guards both tables below. It is not recursive, so code holding it must not call a codec or any
// function here that locks it again.
std::mutex gCodecLock;
// Handles that are open now. The set is allocated once and never destroyed, so closing a codec
// from a static destructor at exit still finds it.
std::set<CodecInstance*>& Instances() {
  static auto* s = new std::set<CodecInstance*>;
  return *s;
}
// Codecs installed as functions, by (type, upper-case handler).
std::map<std::pair<FOURCC, FOURCC>, DRIVERPROC>& FunctionCodecs() {
  static auto* m = new std::map<std::pair<FOURCC, FOURCC>, DRIVERPROC>;
  return *m;
}

// ASCII only and independent of the locale: the two cases lie 32 apart, as 'a' (97) and 'A' (65)
// do. Other bytes pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Applies map to the four characters of a FourCC. The first character sits in the lowest byte, so
// i = 0 handles the 'v' of 'vidc'.
template <class Map>
FOURCC MapFourCC(FOURCC f, Map map) {
  FOURCC r = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = map(static_cast<char>((f >> (8 * i)) & 0xFF));
    // The step through BYTE prevents sign extension: where char is signed, 0xE9 would otherwise
    // widen to 0xFFFFFFE9 and overwrite the characters above it.
    r |= static_cast<FOURCC>(static_cast<BYTE>(c)) << (8 * i);
  }
  return r;
}
FOURCC UpperFourCC(FOURCC f) { return MapFourCC(f, Upper); }
FOURCC LowerFourCC(FOURCC f) { return MapFourCC(f, Lower); }

// Function codecs are keyed by (type in lower case, handler in upper case): both compare without case.
std::pair<FOURCC, FOURCC> FunctionKey(FOURCC type, FOURCC handler) { return {LowerFourCC(type), UpperFourCC(handler)}; }

// Short text is padded with spaces, so "DIB" becomes 'DIB '; characters after the fourth are
// ignored.
FOURCC FromText(const std::string& s) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < 4 && i < s.size(); ++i) c[i] = s[i];
  return MAKEFOURCC(c[0], c[1], c[2], c[3]);
}

// "vidc.KVIF": the type in lower case, the handler as given.
std::string ValueName(FOURCC type, FOURCC handler) {
  // FourCCText shows zero bytes as spaces, so the name always has four characters, a dot and four
  // more.
  std::string t = vantor::vfw::FourCCText(type), h = vantor::vfw::FourCCText(handler);
  for (char& c : t) c = Lower(c);
  return t + "." + h;
}

// Every "type.XXXX" value of Drivers32, in registry order.
std::vector<std::pair<std::string, std::string>> InstalledDrivers() {
  std::vector<std::pair<std::string, std::string>> out;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLen = sizeof name, type = 0, dataLen = 0;
    // The first call passes no data buffer and only learns the type and size of the value; the
    // second one below reads it.
    LONG rc = RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &dataLen);
    if (rc != ERROR_SUCCESS) break;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    // The extra byte leaves room for a terminator, since registry strings may be stored without
    // one.
    std::string data(dataLen + 1, '\0');
    DWORD got = dataLen + 1;
    // The first call replaced nameLen with the length of the name, so the full capacity must be
    // restored before the buffer is used again.
    nameLen = sizeof name;
    if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) !=
        ERROR_SUCCESS)
      continue;
    // Cuts the text at its first NUL, dropping the stored terminator and the spare byte.
    data.resize(strnlen(data.c_str(), data.size()));
    std::string n(name, nameLen);
    // Keeps names with a four-character type, a dot and at least one handler character.
    // "vidc.KVIF" passes; "wave" and "vidc." do not. ICInfo relies on this when it splits at fixed
    // positions.
    if (n.size() >= 6 && n[4] == '.') out.emplace_back(n, data);
  }
  RegCloseKey(key);
  return out;
}

std::string DriverPath(FOURCC type, FOURCC handler) {
  return vantor::vfw::detail::RegisteredPath(ValueName(type, handler), true);
}

// Only compares the address with the open handles and does not dereference it first, so a stale or
// arbitrary value simply gives null.
CodecInstance* Lookup(HIC hic) {
  std::lock_guard lock(gCodecLock);
  auto* inst = static_cast<CodecInstance*>(hic);
  return Instances().count(inst) ? inst : nullptr;
}

// Shared last step of ICOpen and ICOpenFunction. Returns null for a null module, when BeginOpen
// fails or when the codec refuses; otherwise the caller owns the handle and ends it with ICClose.
HIC OpenModule(DriverModule* m, FOURCC type, FOURCC handler, UINT mode) {
  if (!m) return nullptr;
  auto* inst = new CodecInstance{m, 0, type, handler, mode};
  HDRVR h = static_cast<HDRVR>(inst);
  if (!vantor::vfw::detail::BeginOpen(m, h)) {
    delete inst;
    return nullptr;
  }
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = LowerFourCC(type);  // 'VIDC' and 'vidc' both name video codecs
  open.fccHandler = handler;
  open.dwVersion = ICVERSION;
  open.dwFlags = mode;
  // The driver id does not exist yet, so 0 is sent. The lock is free here, which lets a codec open
  // another codec while handling DRV_OPEN.
  LRESULT id = m->proc(0, h, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open));
  // Zero means the codec refused. BeginOpen has already succeeded, so EndOpen must balance it
  // before the instance goes away.
  if (id == 0) {
    vantor::vfw::detail::EndOpen(m, h);
    delete inst;
    return nullptr;
  }
  inst->driverId = static_cast<DWORD_PTR>(id);
  // The handle becomes valid for ICSendMessage only now, after driverId is set. Until then a
  // message sent to it gets ICERR_BADHANDLE.
  std::lock_guard lock(gCodecLock);
  Instances().insert(inst);
  return inst;
}

// Widens each byte to one WCHAR without decoding it. Capacity counts the terminator: a field of
// 128 holds at most 127 characters, and longer text is cut.
void SetWide(WCHAR* field, std::size_t capacity, const std::string& text) {
  std::size_t n = std::min(text.size(), capacity - 1);
  for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  field[n] = 0;
}

}  // namespace

namespace vantor::vfw {

std::string FourCCText(FOURCC code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    s[i] = c ? c : ' ';
  }
  return s;
}

// Loads the module just long enough to read its FourCC list. Words longer than four characters are
// dropped, and a module that fails to load gives an empty list.
static std::vector<std::string> ModuleFourCCs(const std::string& path, bool& isCodec) {
  isCodec = false;
  std::vector<std::string> out;
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h) return out;
  auto list = reinterpret_cast<const char* (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(h, "VantorCodecFourCCs")));
  if (list && GetProcAddress(h, "DriverProc")) {
    isCodec = true;
    std::istringstream words(list() ? list() : "");
    std::string w;
    while (words >> w)
      if (w.size() <= 4) out.push_back(w);
  }
  // The words were copied into out, so nothing returned points into the module once it is
  // released.
  FreeLibrary(h);
  return out;
}

// The path must be absolute, because ICInstall refuses others. FourCCs whose installation fails
// are left out of the result.
std::vector<std::string> RegisterCodecModule(const std::string& path) {
  bool isCodec;
  std::vector<std::string> done;
  for (const std::string& f : ModuleFourCCs(path, isCodec))
    if (ICInstall(ICTYPE_VIDEO, FromText(f), reinterpret_cast<LPARAM>(path.c_str()), nullptr, ICINSTALL_DRIVER))
      done.push_back(f);
  return done;
}

// The module must still be loadable, since the FourCCs to remove are read from the module itself.
std::vector<std::string> UnregisterCodecModule(const std::string& path) {
  bool isCodec;
  std::vector<std::string> done;
  for (const std::string& f : ModuleFourCCs(path, isCodec))
    if (ICRemove(ICTYPE_VIDEO, FromText(f), 0)) done.push_back(f);
  return done;
}

}  // namespace vantor::vfw

extern "C" {

BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM lParam, LPSTR, UINT wFlags) {
  if (!lParam) return FALSE;
  if ((wFlags & ICINSTALL_FUNCTION) != 0) {
    std::lock_guard lock(gCodecLock);
    // Installing the same type and handler again, in whatever letter case, replaces the earlier
    // procedure.
    FunctionCodecs()[FunctionKey(fccType, fccHandler)] = reinterpret_cast<DRIVERPROC>(lParam);
    return TRUE;
  }
  if ((wFlags & ICINSTALL_DRIVER) == 0 || (wFlags & ICINSTALL_UNICODE) != 0) return FALSE;
  const char* path = reinterpret_cast<const char*>(lParam);
  if (path[0] != '/') return FALSE;  // only absolute paths: never a search
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  std::string name = ValueName(fccType, fccHandler);
  LONG rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                           static_cast<DWORD>(std::strlen(path) + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Clears both places a codec can be installed in and succeeds if either held it. Instances already
// open keep working, as they hold their module directly.
BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT) {
  bool removed = false;
  {
    std::lock_guard lock(gCodecLock);
    removed = FunctionCodecs().erase(FunctionKey(fccType, fccHandler)) > 0;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, KEY_WRITE | KEY_READ, &key) == ERROR_SUCCESS) {
    // The delete stands before the || so that it runs even when a function codec was already
    // removed; the other order would skip it.
    removed = RegDeleteValueA(key, ValueName(fccType, fccHandler).c_str()) == ERROR_SUCCESS || removed;
    RegCloseKey(key);
  }
  return removed;
}

BOOL ICInfo(DWORD fccType, DWORD fccHandler, ICINFO* info) {
  if (!info) return FALSE;
  // Parallel to paths: entry i of both describes one codec. Function codecs come first, with an
  // empty path, then the registry entries.
  std::vector<std::pair<FOURCC, FOURCC>> codecs;  // (type, handler)
  std::vector<std::string> paths;
  {
    std::lock_guard lock(gCodecLock);
    for (const auto& [key, proc] : FunctionCodecs()) {
      codecs.push_back(key);
      paths.emplace_back();
    }
  }
  for (const auto& [name, path] : InstalledDrivers()) {
    // "vidc.KVIF" splits into "vidc" from position 0 and "KVIF" from position 5.
    codecs.emplace_back(LowerFourCC(FromText(name.substr(0, 4))), FromText(name.substr(5)));
    paths.push_back(path);
  }
  auto fill = [&](std::size_t i) {
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof *info;
    info->fccType = codecs[i].first;
    info->fccHandler = codecs[i].second;
    info->dwVersionICM = ICVERSION;
    SetWide(info->szDriver, 128, paths[i]);
    return TRUE;
  };
  // Small values are positions, not FourCCs. The counter advances only on entries of the wanted
  // type, so with types vidc, vids, vidc a request for vidc number 1 yields the third entry.
  // Installing or removing codecs between calls shifts the positions.
  if (fccHandler < 256) {
    DWORD n = 0;
    for (std::size_t i = 0; i < codecs.size(); ++i)
      if (fccType == 0 || codecs[i].first == LowerFourCC(fccType))
        if (n++ == fccHandler) return fill(i);
    return FALSE;
  }
  for (std::size_t i = 0; i < codecs.size(); ++i)
    if ((fccType == 0 || codecs[i].first == LowerFourCC(fccType)) &&
        UpperFourCC(codecs[i].second) == UpperFourCC(fccHandler))
      return fill(i);
  return FALSE;
}

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT wMode) {
  DRIVERPROC proc = nullptr;
  {
    std::lock_guard lock(gCodecLock);
    auto it = FunctionCodecs().find(FunctionKey(fccType, fccHandler));
    if (it != FunctionCodecs().end()) proc = it->second;
  }
  // The lock has to be released by now, because OpenModule takes it again and would deadlock. A
  // function codec hides a registry entry with the same FourCCs.
  if (proc) return OpenModule(vantor::vfw::detail::ModuleForProc(proc), fccType, fccHandler, wMode);
  const std::string path = DriverPath(fccType, fccHandler);
  if (path.empty()) return nullptr;
  return OpenModule(vantor::vfw::detail::ModuleForPath(path), fccType, fccHandler, wMode);
}

// Opens the procedure without entering it in the function table, so ICInfo and ICOpen do not find
// it by FourCC.
HIC ICOpenFunction(DWORD fccType, DWORD fccHandler, UINT wMode, DRIVERPROC handler) {
  return OpenModule(vantor::vfw::detail::ModuleForProc(handler), fccType, fccHandler, wMode);
}

LRESULT ICClose(HIC hic) {
  CodecInstance* inst;
  {
    std::lock_guard lock(gCodecLock);
    inst = static_cast<CodecInstance*>(hic);
    // Erasing under the lock decides who closes: of two calls with the same handle, one goes on to
    // delete and the other gets ICERR_BADHANDLE.
    if (!Instances().erase(inst)) return ICERR_BADHANDLE;
  }
  HDRVR h = static_cast<HDRVR>(inst);
  // DRV_CLOSE comes before EndOpen, mirroring OpenModule, and the instance is deleted last because
  // its address is the handle used by both.
  inst->module->proc(inst->driverId, h, DRV_CLOSE, 0, 0);
  vantor::vfw::detail::EndOpen(inst->module, h);
  delete inst;
  return ICERR_OK;
}

LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR dw1, DWORD_PTR dw2) {
  CodecInstance* inst = Lookup(hic);
  if (!inst) return ICERR_BADHANDLE;
  // Called without the lock, so a codec may use the host from inside its own message handler.
  return inst->module->proc(inst->driverId, static_cast<HDRVR>(inst), msg, static_cast<LPARAM>(dw1),
                            static_cast<LPARAM>(dw2));
}

LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD cb) {
  CodecInstance* inst = Lookup(hic);
  if (!inst) return 0;
  // Cleared beforehand so that fields the codec leaves alone read as zero. A null or short buffer
  // is passed on untouched.
  if (info && cb >= sizeof(ICINFO)) std::memset(info, 0, sizeof(ICINFO));
  LRESULT r = ICSendMessage(hic, ICM_GETINFO, reinterpret_cast<DWORD_PTR>(info), cb);
  if (r >= static_cast<LRESULT>(sizeof(ICINFO)) && info && cb >= sizeof(ICINFO) && !inst->module->path.empty())
    SetWide(info->szDriver, 128, inst->module->path);
  // The result is a byte count, so negative error codes are reported as 0.
  return r < 0 ? 0 : r;
}

// Tries the named handler first, then each installed codec of the type. Rejected candidates are
// closed at once; the accepted one is returned open, and the caller must close it.
HIC ICLocate(DWORD fccType, DWORD fccHandler, LPBITMAPINFOHEADER lpbiIn, LPBITMAPINFOHEADER lpbiOut, WORD wFlags) {
  UINT query;
  switch (wFlags) {
    case ICMODE_COMPRESS: case ICMODE_FASTCOMPRESS: query = ICM_COMPRESS_QUERY; break;
    case ICMODE_DECOMPRESS: case ICMODE_FASTDECOMPRESS: query = ICM_DECOMPRESS_QUERY; break;
    case ICMODE_DRAW: query = ICM_DRAW_QUERY; break;
    default: return nullptr;
  }
  auto accepts = [&](HIC h) {
    return h && ICSendMessage(h, query, reinterpret_cast<DWORD_PTR>(lpbiIn), reinterpret_cast<DWORD_PTR>(lpbiOut)) ==
                    ICERR_OK;
  };
  if (fccHandler) {
    HIC h = ICOpen(fccType, fccHandler, wFlags);
    if (accepts(h)) return h;
    if (h) ICClose(h);
  }
  ICINFO info;
  for (DWORD i = 0; ICInfo(fccType, i, &info); ++i) {
    // Compared without case because ICInfo reports function codecs in upper case, whatever the
    // caller wrote.
    if (UpperFourCC(info.fccHandler) == UpperFourCC(fccHandler)) continue;  // tried above
    // Uses the type from ICInfo, since fccType may be 0 for any type and would not name a codec to
    // open.
    HIC h = ICOpen(info.fccType, info.fccHandler, wFlags);
    if (accepts(h)) return h;
    if (h) ICClose(h);
  }
  return nullptr;
}

DWORD ICCompress(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiOutput, LPVOID lpData, LPBITMAPINFOHEADER lpbiInput,
                 LPVOID lpBits, LPDWORD lpckid, LPDWORD lpdwFlags, LONG lFrameNum, DWORD dwFrameSize,
                 DWORD dwQuality, LPBITMAPINFOHEADER lpbiPrev, LPVOID lpPrev) {
  // Values follow the member order of ICCOMPRESS. The structure lives on this stack frame, so a
  // codec must not keep its address after the message returns.
  ICCOMPRESS c{dwFlags, lpbiOutput, lpData, lpbiInput, lpBits, lpckid, lpdwFlags, lFrameNum, dwFrameSize,
               dwQuality, lpbiPrev, lpPrev};
  // An error is a negative LRESULT and turns into a large unsigned number here, so callers compare
  // it as a DWORD.
  return static_cast<DWORD>(ICSendMessage(hic, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&c), sizeof c));
}

DWORD ICDecompress(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiFormat, LPVOID lpData, LPBITMAPINFOHEADER lpbi,
                   LPVOID lpBits) {
  ICDECOMPRESS d{dwFlags, lpbiFormat, lpData, lpbi, lpBits, 0};
  return static_cast<DWORD>(ICSendMessage(hic, ICM_DECOMPRESS, reinterpret_cast<DWORD_PTR>(&d), sizeof d));
}

static LRESULT SendEx(HIC hic, UINT msg, DWORD dwFlags, LPBITMAPINFOHEADER lpbiSrc, LPVOID lpSrc, int xSrc, int ySrc,
                      int dxSrc, int dySrc, LPBITMAPINFOHEADER lpbiDst, LPVOID lpDst, int xDst, int yDst, int dxDst,
                      int dyDst) {
  // ICDECOMPRESSEX lists the destination rectangle before the source one, the reverse of this
  // function's parameters. All are plain ints, so a swapped order would still compile.
  ICDECOMPRESSEX d{dwFlags, lpbiSrc, lpSrc, lpbiDst, lpDst, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc};
  return ICSendMessage(hic, msg, reinterpret_cast<DWORD_PTR>(&d), sizeof d);
}

LRESULT ICDecompressEx(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiSrc, LPVOID lpSrc, int xSrc, int ySrc, int dxSrc,
                       int dySrc, LPBITMAPINFOHEADER lpbiDst, LPVOID lpDst, int xDst, int yDst, int dxDst, int dyDst) {
  return SendEx(hic, ICM_DECOMPRESSEX, dwFlags, lpbiSrc, lpSrc, xSrc, ySrc, dxSrc, dySrc, lpbiDst, lpDst, xDst, yDst,
                dxDst, dyDst);
}

LRESULT ICDecompressExQuery(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiSrc, LPVOID lpSrc, int xSrc, int ySrc,
                            int dxSrc, int dySrc, LPBITMAPINFOHEADER lpbiDst, LPVOID lpDst, int xDst, int yDst,
                            int dxDst, int dyDst) {
  return SendEx(hic, ICM_DECOMPRESSEX_QUERY, dwFlags, lpbiSrc, lpSrc, xSrc, ySrc, dxSrc, dySrc, lpbiDst, lpDst, xDst,
                yDst, dxDst, dyDst);
}

LRESULT ICDecompressExBegin(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiSrc, LPVOID lpSrc, int xSrc, int ySrc,
                            int dxSrc, int dySrc, LPBITMAPINFOHEADER lpbiDst, LPVOID lpDst, int xDst, int yDst,
                            int dxDst, int dyDst) {
  return SendEx(hic, ICM_DECOMPRESSEX_BEGIN, dwFlags, lpbiSrc, lpSrc, xSrc, ySrc, dxSrc, dySrc, lpbiDst, lpDst, xDst,
                yDst, dxDst, dyDst);
}

DWORD ICDrawBegin(HIC hic, DWORD dwFlags, HPALETTE hpal, HWND hwnd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                  LPBITMAPINFOHEADER lpbi, int xSrc, int ySrc, int dxSrc, int dySrc, DWORD dwRate, DWORD dwScale) {
  ICDRAWBEGIN b{dwFlags, hpal, hwnd, hdc, xDst, yDst, dxDst, dyDst, lpbi, xSrc, ySrc, dxSrc, dySrc, dwRate, dwScale};
  return static_cast<DWORD>(ICSendMessage(hic, ICM_DRAW_BEGIN, reinterpret_cast<DWORD_PTR>(&b), sizeof b));
}

DWORD ICDraw(HIC hic, DWORD dwFlags, LPVOID lpFormat, LPVOID lpData, DWORD cbData, LONG lTime) {
  ICDRAW d{dwFlags, lpFormat, lpData, cbData, lTime};
  return static_cast<DWORD>(ICSendMessage(hic, ICM_DRAW, reinterpret_cast<DWORD_PTR>(&d), sizeof d));
}

LRESULT ICDrawSuggestFormat(HIC hic, LPBITMAPINFOHEADER lpbiIn, LPBITMAPINFOHEADER lpbiOut, int dxSrc, int dySrc,
                            int dxDst, int dyDst, HIC hicDecomp) {
  ICDRAWSUGGEST s{lpbiIn, lpbiOut, dxSrc, dySrc, dxDst, dyDst, hicDecomp};
  return ICSendMessage(hic, ICM_DRAW_SUGGESTFORMAT, reinterpret_cast<DWORD_PTR>(&s), sizeof s);
}

LRESULT DefDriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM, LPARAM) {
  switch (msg) {
    case DRV_LOAD: case DRV_FREE: case DRV_ENABLE: case DRV_DISABLE: case DRV_INSTALL: case DRV_REMOVE:
      return DRVCNF_OK;
    // DRV_OPEN ends up here too, and OpenModule reads 0 as a refusal, so a codec has to answer
    // that message itself.
    default:
      return 0;
  }
}

}  // extern "C"
