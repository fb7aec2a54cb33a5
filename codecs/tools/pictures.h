// Pictures for measuring and pinning the codecs: a camera-like frame made with
// integer arithmetic only (the same bytes on every machine), its bitmap header,
// and a digest of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vfw/bitmap.h"

namespace vantor::codecs::tools {

// The uncompressed layouts a caller hands the codecs: bottom-up BGR (the
// fourth byte of 32-bit pixels is alpha) and the packed 4:2:2 forms.
enum class Layout { Bgr24, Bgr32, Uyvy, Yuy2 };

const char* LayoutName(Layout layout);
// "bgr24", "bgr32", "uyvy", "yuy2"; false for another name.
bool LayoutFromName(const std::string& name, Layout* layout);
int BytesPerPixel(Layout layout);
DWORD CompressionOf(Layout layout);
// The header of a width x height picture of the layout, biSizeImage filled.
BITMAPINFOHEADER HeaderFor(Layout layout, int width, int height);

// Smooth shading, hard edges, fine detail and a little noise, all from
// `seed`; BGR 32-bit pictures carry a key (opaque middle, soft edge,
// transparent corners).
std::vector<std::uint8_t> MakePicture(Layout layout, int width, int height, std::uint32_t seed = 1);

// PSNR, in dB, of picture `b` against picture `a` (both width x height) over
// the samples both layouts hold: the three colour bytes of BGR pixels, or the
// 4:2:2 samples of UYVY and YUY2 pairs; infinite when they are equal, NaN when
// one layout is BGR and the other 4:2:2 (they share no samples).
double Psnr(Layout a, const std::uint8_t* pa, Layout b, const std::uint8_t* pb, int width, int height);

// 64-bit FNV-1a.
std::uint64_t Digest(const std::uint8_t* bytes, std::size_t size);
inline std::uint64_t Digest(const std::vector<std::uint8_t>& bytes) { return Digest(bytes.data(), bytes.size()); }

}  // namespace vantor::codecs::tools
