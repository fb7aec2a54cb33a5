// kvmj's library entry and driver dispatch.
#include <mutex>
#include <new>
#include <set>

#include "codecs/common/codec_entry.h"
#include "codecs/common/codec_heap.h"
#include "codecs/mjpeg/mjpeg_codec.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"

// C linkage keeps the plain name and default visibility keeps it exported, so a host can look the
// function up by name.
#define KVMJ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The instances this library handed out: a driver identifier that is not one of
// them is treated as no instance instead of being followed.
std::mutex gLiveLock;
// Built on first use. Callers hold gLiveLock for as long as they use the reference, since the set
// has no locking of its own.
std::set<const MjpegCodec*>& live() {
  static std::set<const MjpegCodec*> s;  // goes with the library when it is unloaded
  return s;
}

// The identifier is only compared as an address and is not dereferenced here. 0 and -1 are what
// openInstance returns when it made no instance, so they are turned away before the lock is taken.
MjpegCodec* instanceOf(DWORD_PTR id) {
  if (id == 0 || id == static_cast<DWORD_PTR>(-1)) return nullptr;
  auto* codec = reinterpret_cast<MjpegCodec*>(id);
  std::lock_guard g(gLiveLock);
  return live().count(codec) ? codec : nullptr;
}

// Without open parameters it answers -1: a nonzero result, but no instance behind it. Failed
// allocation answers 0. Otherwise the object's address becomes the driver identifier that later
// messages carry.
LRESULT openInstance(LPARAM open) {
  if (!open) return -1;
  void* memory = CodecAlloc(sizeof(MjpegCodec));
  if (!memory) return 0;
  // Built in place in memory from CodecAlloc, so it must end with an explicit destructor call and
  // CodecFree, not with delete.
  auto* codec = new (memory) MjpegCodec();
  std::lock_guard g(gLiveLock);
  live().insert(codec);
  return reinterpret_cast<LRESULT>(codec);
}

void closeInstance(MjpegCodec* codec) {
  {
    // The entry goes first, so that no later lookup finds an instance being destroyed. The lock is
    // released before the destructor runs, so other instances are not held up by it.
    std::lock_guard g(gLiveLock);
    live().erase(codec);
  }
  codec->~MjpegCodec();  // ends what the client left begun
  CodecFree(codec);
}

template <typename T>
T* ptr(LPARAM v) {
  return reinterpret_cast<T*>(v);
}

// Must list the same messages as instanceMessage. One missing here never reaches the codec, and
// one missing there comes back as unsupported.
bool isInstanceMessage(UINT msg) {
  switch (msg) {
    case ICM_COMPRESS_QUERY: case ICM_COMPRESS_GET_FORMAT: case ICM_COMPRESS_GET_SIZE: case ICM_COMPRESS_BEGIN:
    case ICM_COMPRESS: case ICM_COMPRESS_END: case ICM_DECOMPRESS_QUERY: case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_BEGIN: case ICM_DECOMPRESS: case ICM_DECOMPRESS_END: case ICM_GETSTATE: case ICM_SETSTATE:
    case ICM_GETINFO: case ICM_GETQUALITY: case ICM_SETQUALITY: case ICM_GETDEFAULTQUALITY: case ICM_CONFIGURE:
    case ICM_ABOUT:
      return true;
    default:
      return false;
  }
}

// The caller has already resolved c, so it is not null. Depending on the message, p1 and p2 are
// two bitmap headers, or a structure and its size in bytes, or p1 alone is a pointer or a window
// handle.
LRESULT instanceMessage(MjpegCodec* c, UINT msg, LPARAM p1, LPARAM p2) {
  using BIH = BITMAPINFOHEADER;
  switch (msg) {
    case ICM_COMPRESS_QUERY: return c->CompressQuery(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_COMPRESS_GET_FORMAT: return c->CompressGetFormat(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_COMPRESS_GET_SIZE: return c->CompressGetSize(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_COMPRESS_BEGIN: return c->CompressBegin(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_COMPRESS: return c->Compress(ptr<ICCOMPRESS>(p1), static_cast<std::size_t>(p2));
    case ICM_COMPRESS_END: return c->CompressEnd();
    case ICM_DECOMPRESS_QUERY: return c->DecompressQuery(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_DECOMPRESS_GET_FORMAT: return c->DecompressGetFormat(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_DECOMPRESS_BEGIN: return c->DecompressBegin(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_DECOMPRESS: return c->Decompress(ptr<ICDECOMPRESS>(p1), static_cast<std::size_t>(p2));
    case ICM_DECOMPRESS_END: return c->DecompressEnd();
    case ICM_GETSTATE: return c->GetState(ptr<void>(p1), static_cast<std::size_t>(p2));
    case ICM_SETSTATE: return c->SetState(ptr<const void>(p1), static_cast<std::size_t>(p2));
    case ICM_GETINFO: return c->GetInfo(ptr<ICINFO>(p1), static_cast<std::size_t>(p2));
    case ICM_GETQUALITY: return c->CompressGetQuality(ptr<DWORD>(p1));
    case ICM_SETQUALITY: return c->CompressSetQuality(ptr<const DWORD>(p1));
    case ICM_GETDEFAULTQUALITY: return c->CompressGetDefaultQuality(ptr<DWORD>(p1));
    case ICM_CONFIGURE: return c->Configure(reinterpret_cast<HWND>(p1));
    case ICM_ABOUT: return c->About(reinterpret_cast<HWND>(p1));
    default: return ICERR_UNSUPPORTED;
  }
}

// DriverProc refuses these with a plain error before looking for an instance, whereas messages it
// does not know are reported as unsupported.
bool isDrawMessage(UINT msg) {
  switch (msg) {
    case ICM_DRAW_BEGIN: case ICM_DRAW_START: case ICM_DRAW_STOP: case ICM_DRAW_END: case ICM_DRAW_QUERY:
    case ICM_DRAW_GETTIME: case ICM_DRAW: case ICM_DRAW_SETTIME: case ICM_DRAW_FLUSH: case ICM_GETBUFFERSWANTED:
      return true;
    default:
      return false;
  }
}

}  // namespace

const CodecEntry kEntry = {0x40000, false, IDD_YUV_APPS, 1016, 1017, RegisterCodecResources,
                           MjpegCodec::LoadGlobals, [] { MjpegCodec::InitGlobals(); }, nullptr, nullptr};

BOOL KvmjDllMain(HINSTANCE module, DWORD reason, LPVOID) { return CodecDllMain(kEntry, module, reason); }

VANTOR_DLL_MAIN(KvmjDllMain)

KVMJ_EXPORT LRESULT DriverProc(DWORD_PTR driverId, HDRVR driver, UINT msg, LPARAM lParam1, LPARAM lParam2) {
  // The order of the tests matters: driver messages come first, then the cases that need no
  // instance, then those that do, and the catch-all answers last.
  try {
    switch (msg) {
      case DRV_LOAD: case DRV_FREE: case DRV_ENABLE: case DRV_DISABLE: case DRV_QUERYCONFIGURE: case DRV_INSTALL:
      case DRV_REMOVE:
        return 1;
      case DRV_OPEN: return openInstance(lParam2);
      case DRV_CLOSE:
        // Closing an unknown or already closed identifier still reports success; there is simply
        // nothing to destroy.
        if (MjpegCodec* c = instanceOf(driverId)) closeInstance(c);
        return 1;
      case DRV_CONFIGURE: return RunSetupDialog(reinterpret_cast<HWND>(lParam1));
      default: break;
    }
    // With -1 the client only asks whether the dialog exists. This is answered before the instance
    // lookup, so it works without an open instance.
    if ((msg == ICM_CONFIGURE || msg == ICM_ABOUT) && lParam1 == -1) return ICERR_OK;
    if (isDrawMessage(msg)) return ICERR_ERROR;
    if (isInstanceMessage(msg)) {
      MjpegCodec* c = instanceOf(driverId);
      return c ? instanceMessage(c, msg, lParam1, lParam2) : ICERR_ERROR;
    }
    // Must follow the ICM tests, because those codes also lie at or above DRV_USER. What remains
    // below it is left to the system's default handling.
    if (msg >= DRV_USER) return ICERR_UNSUPPORTED;
    return DefDriverProc(driverId, driver, msg, lParam1, lParam2);
  } catch (...) {
    return ICERR_ERROR;  // nothing crosses the library's boundary; the instance stays usable
  }
}

// Codes are separated by a space. The string is a literal, so the caller must not free it.
KVMJ_EXPORT const char* VantorCodecFourCCs() { return "KVMJ MJPG"; }
