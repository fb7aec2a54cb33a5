// The editor's plug-in interface as the effect uses it: host handles, the
// effect and pixel records, the entry's selectors and the host library's
// services by ordinal. The emulated editor (emu/hosts) builds the same records.
#pragma once

#include <cstring>

#include "platform/win/types.h"

// A host handle is doubly indirect: it points at the host's master pointer to
// the block. The host keeps the block's size in the word after the master
// pointer, so a handle's first word is the data and its second the size.
using Handle = char**;

struct HostBlock {
  char* data;
  SIZE_T size;
};

// The bytes behind a handle, 0 for no handle or an emptied block.
inline SIZE_T HandleSize(Handle h) {
  if (!h || !*h) return 0;
  return reinterpret_cast<const HostBlock*>(h)->size;
}

// The effect record (behind the effect handle). The host may keep fields of its
// own after these.
struct EffectRecord {
  Handle settings;  // the effect's stored settings; nullptr until the first OK
  Handle imageA;    // pixel handles
  Handle imageB;
  Handle destination;
};

// The pixel record (behind a pixel handle): bounds as four signed 32-bit
// values left, top, right, bottom; then the host's own fields (bytes per row
// and bits per pixel); the address of the pixels, pointer-sized, at byte 28.
// Pixels are 4 bytes (blue, green, red, alpha), rows follow each other with no gap.
inline constexpr SIZE_T kPixelBoundsOffset = 0;
inline constexpr SIZE_T kPixelRowBytesOffset = 16;
inline constexpr SIZE_T kPixelDepthOffset = 20;
inline constexpr SIZE_T kPixelDataOffset = 28;
inline constexpr SIZE_T kPixelRecordSize = kPixelDataOffset + sizeof(void*);

inline void* PixelData(const char* record) {
  void* data;
  std::memcpy(&data, record + kPixelDataOffset, sizeof data);  // not aligned on 64-bit
  return data;
}

// xEffect's selectors and its answer to records it cannot use.
inline constexpr short kSelectorRender = 0;
inline constexpr short kSelectorSetup = 1;
inline constexpr short kEffectBadRecords = -1;
using EffectEntry = short (*)(short selector, Handle effect);

// The host library and its services by ordinal.
inline constexpr char kHostLibrary[] = "PREMINFO.DLL";
inline constexpr WORD kHostMainWindowOrdinal = 235;
inline constexpr WORD kHostNewHandleOrdinal = 378;
using HostMainWindowFn = HWND (*)();
using HostNewHandleFn = Handle (*)(LONG size);
