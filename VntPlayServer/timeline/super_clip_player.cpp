#include "VntPlayServer/timeline/super_clip_player.h"

namespace vnt::timeline {

HRESULT CreateSuperClipPlayer(IVntPlayServer*, LONG, IUnknown*, LONG, LONG, LONG, LONG, LONG,
                              IVntPlaySuperClipPlayer** player) {
  if (player) *player = nullptr;
  return E_NOTIMPL;
}

}  // namespace vnt::timeline
