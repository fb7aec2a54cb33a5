// The few calls the output switcher and the clip-preparing worker make on the
// play server's server object: the boards, the output format, and the
// factories of timelines and super-clips. The program reaches the server by
// its class; tests may put a server of their own in its place.
#pragma once

#include <functional>
#include <memory>

#include "VntPlayServer/include/VntPlayServer.h"
#include "emu/board/include/VntBoardSrv.h"

// Data kinds and banks the engine asks for that the server's header has no
// name for.
inline constexpr int kPlayAudio = 4096;                                  // VntPlayAudio
inline constexpr int kPlayDvMovie = 0x10001;                             // VntPlayDVMovie
inline constexpr int kPlayAnyMovie = 0x1 | 0x2 | 0x10 | 0x20 | kPlayAudio | kPlayDvMovie;  // VntPlayAnyMovie
inline constexpr int kPlayShowNone = 0;                                  // VntPlayShowNone
inline constexpr int kPlayShowAlphaA = VntPlayShowA | VntPlayShowAlpha;  // VntPlayShowAlphaA
inline constexpr int kPlayShowAlphaB = VntPlayShowB | VntPlayShowAlpha;  // VntPlayShowAlphaB

class PlayServerLink {
 public:
  virtual ~PlayServerLink() = default;
  virtual HRESULT BoardsNumber(LONG* count) = 0;
  virtual HRESULT GetBoardInterface(LONG board, IVntBoard** out) = 0;
  virtual HRESULT GetOutputFormat(LONG board, LONG* width, LONG* height, double* frameRate) = 0;
  virtual HRESULT CreateAVTimeline(LONG board, LONG audioFifo, LONG videoFifo, LONG minimumFifo, VntPlayFifoType type,
                                   IVntPlayTimeline** out) = 0;
  virtual HRESULT SuperClip(int kinds, int banks, IVntPlaySuperClip** out) = 0;
};

// Makes the server a switcher opens: by default the play server's class
// (null when it cannot be created); a test or tool may install its own maker
// (an empty function restores the default).
using PlayServerMaker = std::function<std::shared_ptr<PlayServerLink>()>;
void SetPlayServerMaker(PlayServerMaker maker);
std::shared_ptr<PlayServerLink> MakePlayServer();
// The play server's server object by its class; null when it cannot be made.
std::shared_ptr<PlayServerLink> MakeComPlayServer();
