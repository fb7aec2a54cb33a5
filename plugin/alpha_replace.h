// The Alpha Replace effect: image A with its alpha replaced by one component of
// image B, the mode stored in the effect's settings handle.
#pragma once

#include "platform/win/types.h"
#include "formats/plugin/host_interface.h"

// Modes: 0 blue, 1 green, 2 red, 3 alpha, 4 not alpha, 5 luminance (Y).
inline constexpr SHORT kModeBlue = 0;
inline constexpr SHORT kModeLuminance = 5;

// The working copy of the mode, shared by rendering and the settings dialog.
extern SHORT AlphaReplaceMode;

// The mode stored in a settings handle: 0 for no handle, for one shorter than
// the two bytes of a mode, and for a negative value.
SHORT LoadAlphaReplaceMode(Handle settings);

// The effect record behind an effect handle, nullptr when the handle holds none.
EffectRecord* EffectRecordOf(Handle effect);

// Destination bytes 0-2 of each pixel from A, byte 3 from B as AlphaReplaceMode says.
void RenderAlphaReplace(const BYTE* a, const BYTE* b, BYTE* destination, SHORT width, SHORT height);

// xEffect's render selector: 0, or kEffectBadRecords when a record is missing
// or image A or B is not the destination's size (nothing is drawn then).
short RenderEffect(Handle effect);
