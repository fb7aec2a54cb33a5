/*
 * Connects two libraries at run time: looks up an exported setter in the board library and passes
 * it the address of a static table of two decode functions. The object's own library is searched
 * first, then a fixed library name. The setter that took the table is kept under the lock, so that
 * unlinking calls the same one with null.
 */
#include "board_decoder_link.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "formats/boardjpeg/board_decoder.h"
#include "emu/board/board_jpeg.h"

namespace vnt::pictures {

namespace {

using SetDecoder = void (*)(const vantor::emu::BoardJpegDecoder*);

const vantor::emu::BoardJpegDecoder kDecoder = {&vnt::boardjpeg::DecodeColourFieldForBoard,
                                                &vnt::boardjpeg::DecodeAlphaFieldForBoard};

std::mutex gLock;
SetDecoder gLinked = nullptr;  // the setter we handed the decoder to
std::atomic<bool> gDone{false};

SetDecoder FromLibrary(const char* file) {
  // RTLD_NOLOAD yields null for a library not yet loaded, so the search never loads one itself.
  void* lib = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return nullptr;
  auto fn = reinterpret_cast<SetDecoder>(::dlsym(lib, "VantorBoardSetJpegDecoder"));
  ::dlclose(lib);  // only the reference taken above: the board library stays loaded
  return fn;
}

SetDecoder FindSetter(IUnknown* object) {
  if (object) {
    // The object's vtable lies in the library that serves it.
    Dl_info info{};
    if (::dladdr(*reinterpret_cast<void**>(object), &info) && info.dli_fname)
      if (SetDecoder fn = FromLibrary(info.dli_fname)) return fn;
  }
  return FromLibrary("libvantor_emu_board.so");
}

}  // namespace

void LinkBoardJpegDecoder(IUnknown* boardObject) {
  if (gDone.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(gLock);
  // Tested again under the lock, as two threads can both pass the unlocked test above.
  if (gLinked) return;
  // A failed search sets no state, so a later call searches again.
  if (SetDecoder fn = FindSetter(boardObject)) {
    fn(&kDecoder);
    gLinked = fn;
    gDone.store(true, std::memory_order_release);
  }
}

void UnlinkBoardJpegDecoder() {
  std::lock_guard<std::mutex> guard(gLock);
  if (gLinked) gLinked(nullptr);
  gLinked = nullptr;
  gDone.store(false, std::memory_order_release);
}

}  // namespace vnt::pictures
