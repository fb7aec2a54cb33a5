// Creation functions of the picture classes, for the module's class table,
// and the operations the play server's own title code uses.
#pragma once

#include "VntPlayServer/include/VntPlayServer.h"

namespace vnt::pictures {

HRESULT CreateYCrCbImage(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateJPEGImage(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateTitleImage(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateTitleImageReference(IUnknown* outer, REFIID riid, void** ppv);

// A title image loaded from a file (name in the ANSI code page, filter index
// 0). S_FALSE and no image for a picture without pixels.
HRESULT LoadTitleImage(const char* fileName, IVntPlayTitleImage** image, LONG* width, LONG* height);
// A title image reference made the same way (Init with filter index 0).
HRESULT LoadTitleImageReference(const char* fileName, IVntPlayTitleImageReference** reference, LONG* width,
                                LONG* height);

}  // namespace vnt::pictures
