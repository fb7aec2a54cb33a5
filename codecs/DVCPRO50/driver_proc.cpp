// kvdv's library entry and driver dispatch.
#include <mutex>
#include <new>
#include <set>

#include "codecs/DVCPRO50/dv_codec.h"
#include "codecs/common/codec_entry.h"
#include "codecs/common/codec_heap.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"

#define KVDV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// 0x40000 is 262,144, that is 256 * 1024. It reaches the shared codec entry through kEntry.
constexpr SIZE_T kHeapSize = 0x40000;

// The instances this library handed out: a driver identifier that is not one of
// them is treated as no instance instead of being followed.
std::mutex gLiveLock;
// Built on the first call, so no static constructor has to run before it. The caller must already
// hold gLiveLock, as InstanceOf, OpenInstance and CloseInstance do, because the set has no locking
// of its own.
std::set<const DVCodec*>& Live() {
  static std::set<const DVCodec*> s;  // goes with the library when it is unloaded
  return s;
}

// The id is cast back to a pointer but only compared as a set key, so a stale or foreign value is
// not dereferenced here. 0 and -1 are the two answers of OpenInstance that stand for no instance
// and are turned away before the lock. The lock ends on return, so messages to different instances
// do not wait for each other.
DVCodec* InstanceOf(DWORD_PTR id) {
  if (id == 0 || id == static_cast<DWORD_PTR>(-1)) return nullptr;
  auto* codec = reinterpret_cast<DVCodec*>(id);
  std::lock_guard g(gLiveLock);
  return Live().count(codec) ? codec : nullptr;
}

// The returned pointer doubles as the driver identifier that later messages carry. A failed
// allocation answers 0, which refuses the open, while -1 lets a configuration-only open succeed
// without creating an object.
LRESULT OpenInstance(LPARAM lParam2) {
  if (!lParam2) return -1;  // a configuration-only open
  void* memory = CodecAlloc(sizeof(DVCodec));
  if (!memory) return 0;
  auto* codec = new (memory) DVCodec();
  codec->Open(reinterpret_cast<const ICOPEN*>(lParam2));
  std::lock_guard g(gLiveLock);
  // Registered only after Open has settled the FourCC, so InstanceOf cannot find a half-opened
  // instance.
  Live().insert(codec);
  return reinterpret_cast<LRESULT>(codec);
}

void CloseInstance(DVCodec* codec) {
  {
    // The identifier leaves the set before the object is destroyed, so a late message finds no
    // instance. The inner block drops the lock before the destructor runs.
    std::lock_guard g(gLiveLock);
    Live().erase(codec);
  }
  // The object was placed into CodecAlloc memory, so the destructor is called by hand and the
  // block goes back through CodecFree. A plain delete would use the wrong allocator.
  codec->~DVCodec();
  CodecFree(codec);
}

template <typename T>
T* Ptr(LPARAM v) {
  return reinterpret_cast<T*>(v);
}

// Every ICM message the instance answers; others are unsupported.
LRESULT InstanceMessage(DVCodec* c, UINT msg, LPARAM p1, LPARAM p2, bool* handled) {
  *handled = true;
  // Meaningful only for messages whose second parameter is a byte count. For the format pairs p2
  // is a pointer and this value goes unused.
  const auto size = static_cast<std::size_t>(p2);
  switch (msg) {
    case ICM_GETSTATE: return c->GetState(Ptr<void>(p1), size);
    case ICM_SETSTATE: return c->SetState(Ptr<const void>(p1), size);
    case ICM_GETINFO: return c->GetInfo(Ptr<ICINFO>(p1), size);
    case ICM_CONFIGURE: return c->Configure(reinterpret_cast<HWND>(p1));
    case ICM_ABOUT: return c->About(reinterpret_cast<HWND>(p1));
    case ICM_COMPRESS_QUERY: return c->CompressQuery(Ptr<BITMAPINFOHEADER>(p1), Ptr<BITMAPINFOHEADER>(p2));
    case ICM_COMPRESS_GET_FORMAT: return c->CompressGetFormat(Ptr<BITMAPINFOHEADER>(p1), Ptr<BITMAPINFOHEADER>(p2));
    case ICM_COMPRESS_GET_SIZE: return c->CompressGetSize(Ptr<BITMAPINFOHEADER>(p1), Ptr<BITMAPINFOHEADER>(p2));
    case ICM_COMPRESS_BEGIN: return c->CompressBegin(Ptr<BITMAPINFOHEADER>(p1), Ptr<BITMAPINFOHEADER>(p2));
    case ICM_COMPRESS: return c->Compress(Ptr<ICCOMPRESS>(p1), size);
    case ICM_COMPRESS_END: return c->CompressEnd();
    case ICM_DECOMPRESS_QUERY: return c->DecompressQuery(Ptr<BITMAPINFOHEADER>(p1), Ptr<BITMAPINFOHEADER>(p2));
    case ICM_DECOMPRESS_GET_FORMAT: return c->DecompressGetFormat(Ptr<BITMAPINFOHEADER>(p1), Ptr<BITMAPINFOHEADER>(p2));
    case ICM_DECOMPRESS_BEGIN: return c->DecompressBegin(Ptr<BITMAPINFOHEADER>(p1), Ptr<BITMAPINFOHEADER>(p2));
    case ICM_DECOMPRESS: return c->Decompress(Ptr<ICDECOMPRESS>(p1), size);
    case ICM_DECOMPRESS_END: return c->DecompressEnd();
    case ICM_DECOMPRESSEX_QUERY: return c->DecompressExQuery(Ptr<ICDECOMPRESSEX>(p1), size);
    case ICM_DECOMPRESSEX_BEGIN: return c->DecompressExBegin(Ptr<ICDECOMPRESSEX>(p1), size);
    case ICM_DECOMPRESSEX: return c->DecompressEx(Ptr<ICDECOMPRESSEX>(p1), size);
    case ICM_DECOMPRESSEX_END: return c->DecompressExEnd();
    case ICM_DRAW_QUERY: return c->DrawQuery(Ptr<BITMAPINFOHEADER>(p1));
    case ICM_DRAW_BEGIN: return c->DrawBegin(Ptr<ICDRAWBEGIN>(p1), size);
    case ICM_DRAW: return c->Draw(Ptr<ICDRAW>(p1), size);
    case ICM_DRAW_START: return c->DrawStart();
    case ICM_DRAW_STOP: return c->DrawStop();
    case ICM_DRAW_END: return c->DrawEnd();
    case ICM_DRAW_GETTIME: return c->DrawGetTime(Ptr<LONG>(p1));
    case ICM_DRAW_SETTIME: return c->DrawSetTime(static_cast<LONG>(p1));
    case ICM_DRAW_FLUSH: return c->DrawFlush();
    case ICM_GETBUFFERSWANTED: return c->GetBuffersWanted(Ptr<DWORD>(p1));
    default: *handled = false; return ICERR_UNSUPPORTED;
  }
}

// Must name the same messages as the switch in InstanceMessage. DriverProc uses it when there is
// no instance to ask, so a message added to one list belongs in the other too.
bool ServedByInstance(UINT msg) {
  static constexpr UINT kServed[] = {
      ICM_GETSTATE, ICM_SETSTATE, ICM_GETINFO, ICM_CONFIGURE, ICM_ABOUT, ICM_COMPRESS_QUERY, ICM_COMPRESS_GET_FORMAT,
      ICM_COMPRESS_GET_SIZE, ICM_COMPRESS_BEGIN, ICM_COMPRESS, ICM_COMPRESS_END, ICM_DECOMPRESS_QUERY,
      ICM_DECOMPRESS_GET_FORMAT, ICM_DECOMPRESS_BEGIN, ICM_DECOMPRESS, ICM_DECOMPRESS_END, ICM_DECOMPRESSEX_QUERY,
      ICM_DECOMPRESSEX_BEGIN, ICM_DECOMPRESSEX, ICM_DECOMPRESSEX_END, ICM_DRAW_QUERY, ICM_DRAW_BEGIN, ICM_DRAW,
      ICM_DRAW_START, ICM_DRAW_STOP, ICM_DRAW_END, ICM_DRAW_GETTIME, ICM_DRAW_SETTIME, ICM_DRAW_FLUSH,
      ICM_GETBUFFERSWANTED};
  for (UINT m : kServed)
    if (m == msg) return true;
  return false;
}

void WriteDefaults() { DVCodec::InitGlobals(); }

}  // namespace

const CodecEntry kEntry = {kHeapSize, false, IDD_DV_YUV_APPS, 3, 4, RegisterDVCodecResources,
                           DVCodec::LoadGlobals, WriteDefaults, nullptr, nullptr};

BOOL KvdvDllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // The module is stored before the shared entry runs, because the dialog and string lookups go
  // through DVCodecModule().
  if (reason == DLL_PROCESS_ATTACH) SetDVCodecModule(module);
  return CodecDllMain(kEntry, module, reason);
}

VANTOR_DLL_MAIN(KvdvDllMain)

KVDV_EXPORT LRESULT DriverProc(DWORD_PTR driverId, HDRVR driver, UINT msg, LPARAM lParam1, LPARAM lParam2) {
  try {
    switch (msg) {
      case DRV_LOAD: return DVCodec::Init() ? 1 : 0;
      case DRV_FREE: DVCodec::Free(); return 1;
      case DRV_OPEN: return OpenInstance(lParam2);
      case DRV_CLOSE:
        // An unknown, -1 or already closed identifier still answers 1, since there is nothing left
        // to release.
        if (DVCodec* c = InstanceOf(driverId)) CloseInstance(c);
        return 1;
      case DRV_ENABLE: case DRV_DISABLE: case DRV_QUERYCONFIGURE: case DRV_INSTALL: case DRV_REMOVE: return 1;
      case DRV_CONFIGURE:
        DialogBoxParamA(DVCodecModule(), MAKEINTRESOURCEA(IDD_DV_SETUP), reinterpret_cast<HWND>(lParam1),
                        CodecSetupDialog, 0);
        return 0;
      default: break;
    }
    // A window of -1 only asks whether the dialog exists. It is answered before the instance
    // lookup, so it also works on a configuration-only open.
    if ((msg == ICM_CONFIGURE || msg == ICM_ABOUT) && lParam1 == -1) return ICERR_OK;
    if (msg >= DRV_USER) {
      bool handled = false;
      if (DVCodec* c = InstanceOf(driverId)) {
        const LRESULT r = InstanceMessage(c, msg, lParam1, lParam2, &handled);
        return handled ? r : ICERR_UNSUPPORTED;
      }
      // Without an instance, a known message is an error and an unknown one is unsupported:
      // ICM_DECOMPRESS sent with identifier -1 gives ICERR_ERROR.
      return ServedByInstance(msg) ? ICERR_ERROR : ICERR_UNSUPPORTED;
    }
    return DefDriverProc(driverId, driver, msg, lParam1, lParam2);
  } catch (...) {
    return ICERR_INTERNAL;  // nothing crosses the library's boundary
  }
}

KVDV_EXPORT const char* VantorCodecFourCCs() { return "KVDV KV25 KV50 DVSD DSVD DV25 DV50"; }
