// A frame call's picture against the one its engine was begun for. The
// engines keep the begun picture's size and layout and write (or read) that
// many bytes whatever a later call says, so a call describing another picture,
// or a buffer too small for this one, is refused before a byte moves.
#pragma once

#include <cstddef>

#include "platform/vfw/icm.h"

// Bytes of an uncompressed picture of that description (lines are not padded:
// every codec takes widths that are multiples of 16).
std::size_t PictureBytes(const BITMAPINFOHEADER& picture);

// True when `frame` names the begun picture (width, height with its direction,
// depth and layout) and its byte count, when it gives one, holds that picture.
bool IsBegunPicture(const BITMAPINFOHEADER* frame, const BITMAPINFOHEADER& begun);
