// vntd's library entry and driver dispatch.
#include <mutex>
#include <new>
#include <set>

#include "codecs/VNTD/vntd_codec.h"
#include "codecs/common/board_binding.h"
#include "codecs/common/codec_entry.h"
#include "codecs/common/codec_heap.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"

// C linkage keeps the exported name unmangled for lookup by name, and default visibility exports
// it even in a build that hides symbols.
#define VNTD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The instances this library handed out: any other driver id is no instance.
std::mutex gLiveLock;
using InstanceSet = std::set<const BoardFormatCodec*>;
// The set behind gLiveLock: callers hold the lock for as long as they use the reference.
InstanceSet& live() {
  // Never destroyed: the detach at process exit, which runs after the static
  // objects are gone, still walks it (and leaves it empty).
  alignas(InstanceSet) static unsigned char storage[sizeof(InstanceSet)];
  // Only the pointer is a static object, so no destructor is registered for the set built in
  // `storage`.
  static InstanceSet* s = new (storage) InstanceSet;
  return *s;
}

// Turns a driver id into an instance by looking up its address, without dereferencing it. An id
// that was closed or never handed out therefore gives null, as do 0 and -1, the results of
// openInstance that stand for no instance.
BoardFormatCodec* instanceOf(DWORD_PTR id) {
  if (id == 0 || id == static_cast<DWORD_PTR>(-1)) return nullptr;
  auto* codec = reinterpret_cast<BoardFormatCodec*>(id);
  std::lock_guard g(gLiveLock);
  return live().count(codec) ? codec : nullptr;
}

// The result becomes the driver id of later messages. An open without parameters gets -1, a
// nonzero id with no instance behind it, which still lets DRV_CONFIGURE reach the global settings;
// 0 reports that the open failed.
LRESULT openInstance(LPARAM open) {
  if (!open) return -1;
  void* memory = CodecAlloc(sizeof(BoardFormatCodec));
  if (!memory) return 0;
  auto* codec = new (memory) BoardFormatCodec();
  std::lock_guard g(gLiveLock);
  live().insert(codec);
  return reinterpret_cast<LRESULT>(codec);
}

// The instance leaves the set before it is destroyed, so no later lookup can return it while its
// destructor runs. The lock is released first, so the destructor does not hold up other lookups.
void closeInstance(BoardFormatCodec* codec) {
  {
    std::lock_guard g(gLiveLock);
    live().erase(codec);
  }
  // The object was built by placement new in CodecAlloc memory, so it is destroyed explicitly and
  // its memory goes back through CodecFree; a plain delete would use the wrong heap.
  codec->~BoardFormatCodec();
  CodecFree(codec);
}

template <typename T>
T* ptr(LPARAM v) {
  return reinterpret_cast<T*>(v);
}

// Unpacks the two message parameters for the instance's methods. DriverProc comes here only for
// messages that isInstanceMessage lists, so a new case must be added in both places.
LRESULT instanceMessage(BoardFormatCodec* c, UINT msg, LPARAM p1, LPARAM p2) {
  using BIH = BITMAPINFOHEADER;
  switch (msg) {
    case ICM_GETSTATE: return c->GetState(ptr<void>(p1), static_cast<std::size_t>(p2));
    case ICM_SETSTATE: return c->SetState(ptr<const void>(p1), static_cast<std::size_t>(p2));
    case ICM_GETINFO: return c->GetInfo(ptr<ICINFO>(p1), static_cast<std::size_t>(p2));
    case ICM_GETQUALITY: return c->GetQuality(ptr<DWORD>(p1));
    case ICM_SETQUALITY: return c->SetQuality(ptr<const DWORD>(p1));
    case ICM_COMPRESS_QUERY: return c->CompressQuery(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_COMPRESS_GET_FORMAT: return c->CompressGetFormat(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_COMPRESS_GET_SIZE: return c->CompressGetSize(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_COMPRESS_BEGIN: return c->CompressBegin(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_COMPRESS: return c->Compress(ptr<ICCOMPRESS>(p1));
    case ICM_COMPRESS_END: return c->CompressEnd();
    case ICM_DECOMPRESS_QUERY: return c->DecompressQuery(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_DECOMPRESS_GET_FORMAT: return c->DecompressGetFormat(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_DECOMPRESS_BEGIN: return c->DecompressBegin(ptr<BIH>(p1), ptr<BIH>(p2));
    case ICM_DECOMPRESS: return c->Decompress(ptr<ICDECOMPRESS>(p1));
    case ICM_DECOMPRESS_END: return c->DecompressEnd();
    case ICM_DRAW_QUERY: return c->DrawQuery(ptr<BIH>(p1));
    case ICM_GETBUFFERSWANTED: return c->GetBuffersWanted(ptr<DWORD>(p1));
    case ICM_DRAW_BEGIN: return c->DrawBegin(ptr<ICDRAWBEGIN>(p1));
    case ICM_DRAW: return c->Draw(ptr<ICDRAW>(p1), static_cast<std::size_t>(p2));
    case ICM_DRAW_START: return c->DrawStart();
    case ICM_DRAW_STOP: return c->DrawStop();
    case ICM_DRAW_GETTIME: return c->DrawGetTime(ptr<LONG>(p1));
    // The time is passed in the parameter itself here, while ICM_DRAW_GETTIME passes a pointer to
    // receive it.
    case ICM_DRAW_SETTIME: return c->DrawSetTime(static_cast<LONG>(p1));
    case ICM_DRAW_FLUSH: return c->DrawFlush();
    case ICM_DRAW_RENDERBUFFER: return c->DrawRenderBuffer();
    case ICM_DRAW_END: return c->DrawEnd();
    default: return ICERR_UNSUPPORTED;
  }
}

// Tells the messages that need an instance from unknown ones, so that DriverProc can answer a bad
// driver id with ICERR_ERROR and an unknown message with ICERR_UNSUPPORTED.
bool isInstanceMessage(UINT msg) {
  switch (msg) {
    case ICM_GETSTATE: case ICM_SETSTATE: case ICM_GETINFO: case ICM_GETQUALITY: case ICM_SETQUALITY:
    case ICM_COMPRESS_QUERY: case ICM_COMPRESS_GET_FORMAT: case ICM_COMPRESS_GET_SIZE: case ICM_COMPRESS_BEGIN:
    case ICM_COMPRESS: case ICM_COMPRESS_END: case ICM_DECOMPRESS_QUERY: case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_BEGIN: case ICM_DECOMPRESS: case ICM_DECOMPRESS_END:
    case ICM_DRAW_QUERY: case ICM_DRAW_BEGIN: case ICM_DRAW: case ICM_DRAW_END: case ICM_DRAW_START: case ICM_DRAW_STOP:
    case ICM_DRAW_GETTIME: case ICM_DRAW_SETTIME: case ICM_DRAW_FLUSH: case ICM_DRAW_RENDERBUFFER:
    case ICM_GETBUFFERSWANTED:
      return true;
    default:
      return false;
  }
}

// Instances a client left open: their engines are ended before the codec heap
// that holds the instances goes (the rest of each instance is in that heap).
void EndOpenInstances() {
  std::lock_guard g(gLiveLock);
  // EndCoding runs with gLiveLock held; the mutex is not recursive, so nothing called from here
  // may look up, open or close an instance.
  for (const BoardFormatCodec* c : live()) const_cast<BoardFormatCodec*>(c)->EndCoding();
  // Once the set is empty, an id that arrives late resolves to null instead of to memory whose
  // heap is gone.
  live().clear();
}

void BindBoard() { vantor::codecs::LoadBoardLibrary(); }
void UnbindBoard() {
  // The engines are ended while the board library is still loaded.
  EndOpenInstances();
  vantor::codecs::UnloadBoardLibrary();
}

}  // namespace

const CodecEntry kEntry = {0x10000, true, kVntdYuvAppsDialog, 1016, 1017, RegisterVntdResources, BoardFormatCodec::LoadGlobals,
                           BoardFormatCodec::InitGlobals, BindBoard, UnbindBoard};

BOOL VntdDllMain(HINSTANCE module, DWORD reason, LPVOID) { return CodecDllMain(kEntry, module, reason); }

VANTOR_DLL_MAIN(VntdDllMain)

VNTD_EXPORT LRESULT DriverProc(DWORD_PTR driverId, HDRVR driver, UINT msg, LPARAM lParam1, LPARAM lParam2) {
  // A host that called no library entry first: the module comes from the driver handle.
  if (!CodecModuleHandle()) {
    OutputDebugStringA("!!!!!!!!!!!!!!!!!!!!! ghModule = NULL !!!!!!!!!!!!!!!!!!!");
    AdoptCodecModuleHandle(GetDriverModuleHandle(driver));
  }
  try {
    switch (msg) {
      case DRV_LOAD:
        VntdBoardPresent() = vantor::codecs::BoardPresenceRule();
        return 1;
      case DRV_FREE:
        VntdBoardPresent() = false;
        return 1;
      case DRV_ENABLE: case DRV_DISABLE: case DRV_QUERYCONFIGURE: case DRV_INSTALL: case DRV_REMOVE:
        return 1;
      case DRV_OPEN: return openInstance(lParam2);
      // An unknown id also gets 1, so closing the -1 of an open without parameters succeeds.
      case DRV_CLOSE:
        if (BoardFormatCodec* c = instanceOf(driverId)) closeInstance(c);
        return 1;
      // Without an instance the dialog works on the global record; ICM_CONFIGURE below requires an
      // instance and returns an error instead.
      case DRV_CONFIGURE: {
        BoardFormatCodec* c = instanceOf(driverId);
        return c ? c->Configure(reinterpret_cast<HWND>(lParam1))
                 : RunVntdConfigure(reinterpret_cast<HWND>(lParam1), &VntdGlobalRecord());
      }
      // Static, so it is answered without looking at the driver id.
      case ICM_GETDEFAULTQUALITY: return BoardFormatCodec::GetDefaultQuality(ptr<DWORD>(lParam1));
      case ICM_CONFIGURE: {
        if (lParam1 < 0) return ICERR_OK;  // asked whether there is a dialog
        BoardFormatCodec* c = instanceOf(driverId);
        return c ? c->Configure(reinterpret_cast<HWND>(lParam1)) : ICERR_ERROR;
      }
      case ICM_ABOUT: return lParam1 < 0 ? ICERR_OK : RunVntdAbout(reinterpret_cast<HWND>(lParam1));
      case ICM_DRAW_GET_PALETTE: return ICERR_UNSUPPORTED;
      case ICM_DRAW_WINDOW: case ICM_DRAW_REALIZE: return ICERR_OK;
      default: break;
    }
    if (isInstanceMessage(msg)) {
      BoardFormatCodec* c = instanceOf(driverId);
      // ICM_GETSTATE answers with a size, so 0 says there is no state, where an error code could
      // be taken for a byte count.
      if (c == nullptr) return msg == ICM_GETSTATE ? 0 : ICERR_ERROR;
      return instanceMessage(c, msg, lParam1, lParam2);
    }
    // Codec messages start at ICM_USER, and those not handled by now are unsupported. Lower
    // numbers are general driver messages and get the system's default handling.
    if (msg >= ICM_USER) return ICERR_UNSUPPORTED;
    return DefDriverProc(driverId, driver, msg, lParam1, lParam2);
  } catch (...) {
    return ICERR_ERROR;  // nothing crosses the library's boundary; the instance stays usable
  }
}

// The result points to a string literal: it is valid while the library stays loaded, and the
// caller must not free it.
VNTD_EXPORT const char* VantorCodecFourCCs() { return "VNTT"; }
