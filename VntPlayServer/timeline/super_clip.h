// The super-clip (`VntPlaySuperClip`): an ordered list of pauses, pictures
// and movie fragments that a timeline or super-clip player plays one after
// the other, each item filtered to the data kinds and banks the super-clip
// was made for. Timelines and players of this process read the list in place
// through `IVntSuperClipSource`; items never change once appended.
#pragma once

#include <algorithm>

#include "VntPlayServer/include/VntPlayServer.h"

namespace vnt::timeline {

struct SuperClipItem {
  SuperClipItem* next = nullptr;
  double frameRate = 25.0;  // of the source
  double duration = 0.0;    // seconds
  double start = 0.0;       // seconds into the source
  LONG kinds = 0;           // VntPlayDataType bits; 0 for a pause
  double volume = 1.0;      // linear
  double fadeIn = 0.0, fadeOut = 0.0;
  LONG declick = DeclickNone;
  IUnknown* object = nullptr;  // owned; none for a pause
};

// Internal to the play server, not in the type library.
inline constexpr IID IID_IVntSuperClipSource = vantor::com::MakeGUID("{83C489ED-5945-11D3-924D-0000B492A2F6}");

struct IVntSuperClipSource : IUnknown {
  STDMETHOD(GetContent)(const SuperClipItem** first, LONG* filledKinds, LONG* banks, LONG* width, LONG* height) PURE;
};

// The kinds a super-clip of `banks` can show: JPEG only in bank B, pictures in
// bank A or B, alpha kinds in the alpha bank.
inline LONG FilterKindsForBanks(LONG kinds, LONG banks) {
  if (!(banks & VntPlayShowB)) kinds &= ~VntPlayJPEG;
  if (!(banks & VntPlayShowAB)) kinds &= ~0x7;
  if (!(banks & VntPlayShowAlpha)) kinds &= ~0x30;
  return kinds;
}

// Walks the pieces of a list from `start` for `duration` seconds: whole items
// before the start are skipped; items go on while the rest exceeds 0.9 of
// the item's frame period; pieces not above half a period are left out.
// `piece(item, startInItem, length)` returns false to stop (its failure).
template <class Fn>
bool ForEachPiece(const SuperClipItem* item, double start, double duration, Fn piece) {
  while (item && item->duration <= start) {
    start -= item->duration;
    item = item->next;
  }
  double remaining = duration;
  for (; item && remaining > 0.9 / item->frameRate; item = item->next) {
    const double length = std::min(start + remaining, item->duration) - start;
    if (length > 0.5 / item->frameRate) {
      remaining -= length;
      if (!piece(*item, start, length)) return false;
    }
    start = 0.0;
  }
  return true;
}

// Makes a super-clip for `kinds` and `banks`: E_INVALIDARG for banks A and B
// together, JPEG without bank B, or no kinds.
HRESULT CreateSuperClip(LONG kinds, LONG banks, IVntPlaySuperClip** superClip);

}  // namespace vnt::timeline
