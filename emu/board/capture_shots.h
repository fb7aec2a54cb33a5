// The pictures the board's grabber puts into its capture buffer: the live
// input's test pattern scaled to the zoom and written in the capture format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/types.h"

namespace vantor::emu {

// One zoom request's geometry, with the capture window it is grabbed from.
struct ShotGeometry {
  LONG width = 0, height = 0;
  LONG lineBytes = 0;  // negative: the picture turned upside down; format 8: the both-fields flag
  LONG bothFields = 0;
  LONG format = 0;
  LONG frameW = 720, frameH = 576;
};

// Whether the line-bytes word fits the format and width.
bool GeometryValid(const ShotGeometry& g);
// Bytes one shot may take in the capture buffer (0 when the geometry is invalid).
std::size_t ShotCapacity(const ShotGeometry& g, std::size_t jpegPadding);
// Renders shot `number` of live input `input` (1-based). JPEG shots (format 8
// and unknown codes) are VNTD capture frames coded at `quality` and followed
// by `jpegPadding` extra bytes.
std::vector<std::uint8_t> RenderShot(const ShotGeometry& g, int input, LONG number, int quality,
                                     std::size_t jpegPadding);

}  // namespace vantor::emu
