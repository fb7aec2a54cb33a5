// kvif's library entry and driver dispatch.
#include <mutex>
#include <new>
#include <set>

#include "codecs/MPEG2/mpeg2_codec.h"
#include "codecs/common/codec_entry.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/yuv_defective.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"

// Receives the host's driver messages in DriverProc, answers those about the library itself and
// forwards codec messages to the CMPEG2Codec instance named by the driver identifier. That
// identifier is the instance's address: DRV_OPEN builds the object and records it in a set,
// instance messages look it up there before the pointer is followed, and DRV_CLOSE takes it out
// and destroys it. The set is shared by all threads under gLiveLock.
#define KVIF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr SIZE_T kHeapSize = 0x40000;

// The instances this library handed out: a driver identifier that is not one of
// them is treated as no instance instead of being followed.
std::mutex gLiveLock;
// Call this with gLiveLock held, as each caller here does. The set is allocated once and not
// deleted, so no static destructor can remove it while late messages still arrive at process exit.
std::set<const CMPEG2Codec*>& live() {
  static auto* s = new std::set<const CMPEG2Codec*>;
  return *s;
}

CMPEG2Codec* instanceOf(DWORD_PTR id) {
  // -1 is what openInstance returns for an open without parameters, so it comes back as a
  // legitimate identifier that has no instance behind it.
  if (id == 0 || id == static_cast<DWORD_PTR>(-1)) return nullptr;
  auto* codec = reinterpret_cast<CMPEG2Codec*>(id);
  // The lock covers the lookup, not the call made with the result, so a host must not close an
  // instance while another message to it is running.
  std::lock_guard g(gLiveLock);
  return live().count(codec) ? codec : nullptr;
}

LRESULT openInstance(LPARAM lParam2) {
  if (!lParam2) return -1;
  void* memory = CodecAlloc(sizeof(CMPEG2Codec));
  if (!memory) return 0;
  // The object is built in memory from CodecAlloc, so it must end with an explicit destructor call
  // and CodecFree, as in closeInstance, and not with delete.
  auto* codec = new (memory) CMPEG2Codec();
  codec->Open(reinterpret_cast<const ICOPEN*>(lParam2));
  // The instance enters the set only after Open has returned, so no other thread can reach it half
  // opened.
  std::lock_guard g(gLiveLock);
  live().insert(codec);
  return reinterpret_cast<LRESULT>(codec);
}

// Erasing comes before destruction: from then on instanceOf answers null for this identifier. The
// inner scope releases the lock before the destructor runs, so other instances are not held up by
// it.
void closeInstance(CMPEG2Codec* codec) {
  {
    std::lock_guard g(gLiveLock);
    live().erase(codec);
  }
  codec->~CMPEG2Codec();
  CodecFree(codec);
}

template <typename T>
T* ptr(LPARAM v) {
  return reinterpret_cast<T*>(v);
}

// Turns the two untyped parameters into what each message carries: pointers, window handles, plain
// values, or a byte count in p2. Nothing is checked here, so null pointers reach the codec's
// methods as they are.
LRESULT instanceMessage(CMPEG2Codec* c, UINT msg, LPARAM p1, LPARAM p2) {
  switch (msg) {
    case ICM_COMPRESS_GET_FORMAT: return c->CompressGetFormat(ptr<BITMAPINFOHEADER>(p1), ptr<BITMAPINFOHEADER>(p2));
    case ICM_COMPRESS_GET_SIZE: return c->CompressGetSize(ptr<BITMAPINFOHEADER>(p1), ptr<BITMAPINFOHEADER>(p2));
    case ICM_COMPRESS_QUERY: return c->CompressQuery(ptr<BITMAPINFOHEADER>(p1), ptr<BITMAPINFOHEADER>(p2));
    case ICM_COMPRESS_BEGIN: return c->CompressBegin(ptr<BITMAPINFOHEADER>(p1), ptr<BITMAPINFOHEADER>(p2));
    case ICM_COMPRESS: return c->Compress(ptr<ICCOMPRESS>(p1), static_cast<std::size_t>(p2));
    case ICM_COMPRESS_END: return c->CompressEnd();
    case ICM_DECOMPRESS_GET_FORMAT: return c->DecompressGetFormat(ptr<BITMAPINFOHEADER>(p1), ptr<BITMAPINFOHEADER>(p2));
    case ICM_DECOMPRESS_QUERY: return c->DecompressQuery(ptr<BITMAPINFOHEADER>(p1), ptr<BITMAPINFOHEADER>(p2));
    case ICM_DECOMPRESS_BEGIN: return c->DecompressBegin(ptr<BITMAPINFOHEADER>(p1), ptr<BITMAPINFOHEADER>(p2));
    case ICM_DECOMPRESS: return c->Decompress(ptr<ICDECOMPRESS>(p1), static_cast<std::size_t>(p2));
    case ICM_DECOMPRESS_END: return c->DecompressEnd();
    case ICM_DRAW_BEGIN: return c->DrawBegin(p1, p2);
    case ICM_DRAW_START: return c->DrawStart();
    case ICM_DRAW_STOP: return c->DrawStop();
    case ICM_DRAW_END: return c->DrawEnd();
    case ICM_DRAW_QUERY: return c->DrawQuery(p1);
    case ICM_DRAW_GETTIME: return c->DrawGetTime(p1);
    case ICM_DRAW: return c->Draw(p1, p2);
    case ICM_DRAW_SETTIME: return c->DrawSetTime(p1);
    case ICM_DRAW_FLUSH: return c->DrawFlush();
    case ICM_GETBUFFERSWANTED: return c->GetBuffersWanted(p1);
    case ICM_GETSTATE: return c->GetState(ptr<void>(p1), static_cast<std::size_t>(p2));
    case ICM_SETSTATE: return c->SetState(ptr<const void>(p1), static_cast<std::size_t>(p2));
    case ICM_GETINFO: return c->GetInfo(ptr<ICINFO>(p1), static_cast<std::size_t>(p2));
    case ICM_CONFIGURE: return c->Configure(reinterpret_cast<HWND>(p1));
    case ICM_ABOUT: return c->About(reinterpret_cast<HWND>(p1));
    case ICM_GETDEFAULTQUALITY: return c->CompressGetDefaultQuality(ptr<DWORD>(p1));
    case ICM_GETQUALITY: return c->CompressGetQuality(ptr<DWORD>(p1));
    case ICM_SETQUALITY: return c->CompressSetQuality(ptr<const DWORD>(p1));
    default: return ICERR_UNSUPPORTED;
  }
}

// Must list the same messages as instanceMessage. One missing here never reaches its case there
// and is answered as unsupported, while one listed only here yields ICERR_ERROR without an
// instance and ICERR_UNSUPPORTED with one.
bool servedByInstance(UINT msg) {
  switch (msg) {
    case ICM_COMPRESS_GET_FORMAT: case ICM_COMPRESS_GET_SIZE: case ICM_COMPRESS_QUERY: case ICM_COMPRESS_BEGIN:
    case ICM_COMPRESS: case ICM_COMPRESS_END: case ICM_DECOMPRESS_GET_FORMAT: case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_BEGIN: case ICM_DECOMPRESS: case ICM_DECOMPRESS_END: case ICM_DRAW_BEGIN:
    case ICM_DRAW_START: case ICM_DRAW_STOP: case ICM_DRAW_END: case ICM_DRAW_QUERY: case ICM_DRAW_GETTIME:
    case ICM_DRAW: case ICM_DRAW_SETTIME: case ICM_DRAW_FLUSH: case ICM_GETBUFFERSWANTED: case ICM_GETSTATE:
    case ICM_SETSTATE: case ICM_GETINFO: case ICM_CONFIGURE: case ICM_ABOUT: case ICM_GETDEFAULTQUALITY:
    case ICM_GETQUALITY: case ICM_SETQUALITY:
      return true;
    default:
      return false;
  }
}

}  // namespace

const CodecEntry kEntry = {kHeapSize, false, IDD_YUV_APPS, 3, 4, RegisterCodecResources,
                           CMPEG2Codec::LoadGlobals, CMPEG2Codec::InitGlobals, nullptr, nullptr};

BOOL KvifDllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // The instance's dialogs find the module through the codec's own variable.
  if (reason == DLL_PROCESS_ATTACH) SetCodecModule(module);
  return CodecDllMain(kEntry, module, reason);
}

VANTOR_DLL_MAIN(KvifDllMain)

KVIF_EXPORT LRESULT DriverProc(DWORD_PTR driverId, HDRVR driver, UINT msg, LPARAM lParam1, LPARAM lParam2) {
  try {
    switch (msg) {
      case DRV_LOAD: return CMPEG2Codec::Init() ? 1 : 0;
      case DRV_ENABLE: case DRV_DISABLE: return 1;
      case DRV_OPEN: return openInstance(lParam2);
      case DRV_CLOSE:
        // An unknown or already closed identifier is ignored and still answered with 1, so closing
        // twice does not destroy twice.
        if (CMPEG2Codec* c = instanceOf(driverId)) closeInstance(c);
        return 1;
      case DRV_FREE: CMPEG2Codec::Free(); return 1;
      case DRV_CONFIGURE:
        if (lParam1)
          DialogBoxParamA(CodecModule(), MAKEINTRESOURCEA(IDD_SETUP), reinterpret_cast<HWND>(lParam1), CodecSetupDialog, 0);
        return 0;
      case DRV_QUERYCONFIGURE: case DRV_INSTALL: case DRV_REMOVE: return 1;
      default: break;
    }
    // A window parameter of -1 only asks whether the dialog exists. It is answered before the
    // instance lookup, so it succeeds with no instance open.
    if ((msg == ICM_CONFIGURE || msg == ICM_ABOUT) && lParam1 == -1) return ICERR_OK;
    if (servedByInstance(msg)) {
      CMPEG2Codec* c = instanceOf(driverId);
      return c ? instanceMessage(c, msg, lParam1, lParam2) : ICERR_ERROR;
    }
    // Messages from DRV_USER up are driver-specific and get a plain refusal; the lower,
    // system-defined ones go to the default handler.
    if (msg >= DRV_USER) return ICERR_UNSUPPORTED;
    return DefDriverProc(driverId, driver, msg, lParam1, lParam2);
  } catch (...) {
    return ICERR_INTERNAL;  // nothing crosses the library's boundary
  }
}

// Returns a string literal holding the codes separated by a space; the caller must not free or
// change it.
KVIF_EXPORT const char* VantorCodecFourCCs() { return "KVIF MMES"; }
