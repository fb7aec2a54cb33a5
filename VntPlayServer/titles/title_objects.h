// The play server's title objects as the server object and the title player
// make them: title moves (from parameters or a script), slide shows and the
// simple title player, each set up on a board. A set-up that does not give
// S_OK hands out nothing and returns its result. Also the bank and show
// functions that match a requested show to a picture and to granted resources.
#pragma once

#include <string>

#include "VntBoardSrv.h"
#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/titles/spt_script.h"
#include "platform/com/com_ptr.h"

namespace vnt::titles {

HRESULT CreateTitleMove(IVntBoard* board, double maxSpeed, LONG type, LONG x0, LONG y0, LONG dx, LONG dy,
                        LONG precision, double maxBufferTime, double minBufferTime, IVntPlayTitleMove** out);
HRESULT CreateTitleFromSpt(IVntBoard* board, BSTR fileName, IVntPlayTitleMove** out);
HRESULT CreateSlideShow(IVntBoard* board, LONG x0, LONG y0, LONG dx, LONG dy, double maxBufferTime,
                        double minBufferTime, IVntPlaySlideShow** out);
HRESULT CreateSimpleTitlePlayer(IVntBoard* board, IVntPlaySimpleTitlePlayer** out);

// Show bits 1 bank A, 2 bank B, 4 alpha; data-type bits of VntPlayDataType.
LONG ShowMaskForImage(LONG showType, LONG dataType, bool compressed);
LONG ResourceMaskForShow(LONG showType, bool needsPlacement);
bool GrantedShowMask(LONG granted, LONG* showMask, bool needsPlacement);

// The output's width, height and frame rate (25, or 29.97 from frame code 27 on).
HRESULT ReadOutputFormat(IUnknown* board, LONG* width, LONG* height, double* frameRate);
// A script file (name as a BSTR, at most 259 bytes of it); E_INVALIDARG when
// it cannot be opened, with the reason as error info. Only a regular file is
// opened: a folder, FIFO, socket or device under the name is refused at once,
// never waited on or read without end.
HRESULT ReadSptFile(BSTR fileName, SptScript* script);

// A title picture or a picture reference and its size: E_UNEXPECTED when the
// size query fails, E_INVALIDARG for an object that is neither.
HRESULT QueryTitlePicture(IUnknown* object, vantor::com::ComPtr<IVntPlayTitleImage>& picture,
                          vantor::com::ComPtr<IVntPlayTitleImageReference>& reference, LONG* width, LONG* height);

// What the title player needs of a title move beyond its interface: dropping
// what is queued and not yet taken, so that a stopped title resumes cleanly.
void DiscardQueuedTitle(IVntPlayTitleMove* move);

}  // namespace vnt::titles
