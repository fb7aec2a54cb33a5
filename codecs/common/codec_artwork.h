// The codecs' own pictures: the band at the top of their configure and about
// dialogs (the template's bitmap), drawn in code for each codec's module.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace vantor::codecs {

// Registers bitmap `id` of `module`: the codec's name in large letters and a line below it on a
// band of the codec's colour (0xRRGGBB), sized to the template's 135 x 30 dialog units.
void RegisterCodecBand(HINSTANCE module, int id, const char* name, const char* line, std::uint32_t colour);

}  // namespace vantor::codecs
