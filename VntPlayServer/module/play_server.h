// The server object (`VntPlayServer`): the client's first object. It holds
// the board driver server's driver, answers board values by board number,
// locks board resources, shows pictures in banks and makes timelines,
// super-clips, super-clip players and title objects.
#pragma once

#include "VntPlayServer/include/VntPlayServer.h"

namespace vnt::playserver {

// The class factory's creator: fails with the driver's own error when the
// board driver server cannot be created. Not aggregatable.
HRESULT CreatePlayServer(IUnknown* outer, REFIID riid, void** ppv);

// The title classes make their objects through these (each creates its
// object, runs its set-up with the board and the arguments, and hands it out
// only on S_OK). A maker left null answers E_NOTIMPL.
struct TitleMakers {
  HRESULT (*titleMove)(IVntBoard* board, double maxSpeed, LONG type, LONG x0, LONG y0, LONG dx, LONG dy,
                       LONG precision, double maxBufferTime, double minBufferTime, IVntPlayTitleMove** move) = nullptr;
  HRESULT (*slideShow)(IVntBoard* board, LONG x0, LONG y0, LONG dx, LONG dy, double maxBufferTime,
                       double minBufferTime, IVntPlaySlideShow** show) = nullptr;
  HRESULT (*titleFromSpt)(IVntBoard* board, BSTR fileName, IVntPlayTitleMove** move) = nullptr;
  HRESULT (*simpleTitlePlayer)(IVntBoard* board, IVntPlaySimpleTitlePlayer** player) = nullptr;
};
// Called once at library load, before any server exists.
void SetTitleMakers(const TitleMakers& makers);

}  // namespace vnt::playserver
