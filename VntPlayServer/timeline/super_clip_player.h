// The super-clip player (`VntPlaySuperClipPlayer`): plays one super-clip a
// number of times at a place of the output, on a timeline of its own made
// through the server, holding the board resources of its banks while it
// shows.
#pragma once

#include "VntPlayServer/include/VntPlayServer.h"

namespace vnt::timeline {

// A player of `superClip` (an IVntPlaySuperClip of this process) repeated
// `repeatCount` times on board `board` of `server`, for the wanted kinds and
// banks, placed at (x, y) when it does not fill the output.
HRESULT CreateSuperClipPlayer(IVntPlayServer* server, LONG board, IUnknown* superClip, LONG repeatCount, LONG kinds,
                              LONG banks, LONG x, LONG y, IVntPlaySuperClipPlayer** player);

}  // namespace vnt::timeline
