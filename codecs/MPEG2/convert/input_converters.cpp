// Input converters: client frame -> the eight blocks of a 4:2:2 macroblock.
#include <cstdlib>

#include "codecs/MPEG2/convert/block_rows.h"
#include "codecs/MPEG2/convert/converters.h"
#include "codecs/MPEG2/convert/input_sse2.h"
#include "codecs/MPEG2/raw_format.h"

namespace kvif {
namespace {

// The SIMD BGR families differ in the luma's intermediate scale: x64 (MMX) or x128.
enum class Arith { Plain, Mmx, Sse };

// Entry 3 is the luma offset plus half a rounding step: 16 x 64 + 4 = 1028 for the x64 scale, 16 x
// 128 + 8 = 2056 for x128. The kernels spell these numbers out as literals, so a change here has
// to be made in lumaOf, chromaOf and input_sse2.cpp as well.
constexpr std::int16_t kRgbToYuvMmx[10] = {3211, 16515, 8421, 1028, 14385, 12059, 10599, 25912, 22094, 8196};
constexpr std::int16_t kRgbToYuvSse[10] = {3211, 16515, 8421, 2056, 14385, 12059, 10599, 25912, 22094, 8196};

// floor(a x b / 65536): the high half of a 16 x 16-bit product.
constexpr int mulhi(int a, int b) { return (a * b) >> 16; }

// Plain arithmetic returns the sample itself, the two SIMD forms return it x 8. White (255, 255,
// 255) gives 235 in Plain and 1880 = 235 x 8 in both others; black gives 16 and 128.
template <Arith A>
inline std::int16_t lumaOf(int b, int g, int r) {
  if constexpr (A == Arith::Plain) {
    return static_cast<std::int16_t>((16843 * r + 33030 * g + 6423 * b) / 65535 + 16);
  } else if constexpr (A == Arith::Mmx) {
    const int y64 = mulhi(128 * b, 3211) + mulhi(128 * g, 16515) + 1028 + mulhi(128 * r, 8421);
    return static_cast<std::int16_t>(y64 >> 3);
  } else {
    // Each product is cut to its high half before the sum, as the SSE2 kernel does, so merging the
    // terms would change low bits. White: 3198 + 16450 + 8388 + 2056 = 30092, and >> 4 leaves
    // 1880.
    const int y128 = mulhi(256 * b, 3211) + mulhi(256 * g, 16515) + 2056 + mulhi(256 * r, 8421);
    return static_cast<std::int16_t>(y128 >> 4);
  }
}

// Chroma of a horizontal pixel pair from the pair's component sums.
template <Arith A>
inline void chromaOf(int bs, int gs, int rs, std::int16_t* cb, std::int16_t* cr) {
  if constexpr (A == Arith::Plain) {
    // The pair average rounds down: components 1 and 2 give 1. Each row of chroma weights below
    // sums to zero, so a grey pair yields exactly 128.
    const int b = bs / 2, g = gs / 2, r = rs / 2;
    *cb = static_cast<std::int16_t>((-9699 * r - 19071 * g + 28770 * b) / 65535 + 128);
    *cr = static_cast<std::int16_t>((28770 * r - 24117 * g - 4653 * b) / 65535 + 128);
  } else {
    // Same result as the vector code's high-half product: sum x 64 x 14385 / 65536 is sum x 14385
    // >> 10. Green is kept at twice the scale of blue and red (>> 9), which is why cr64 halves it.
    const int b = (bs * 14385) >> 10, r = (rs * 14385) >> 10, g = (gs * 12059) >> 9;
    // 8196 is 128 x 64 plus 4, half of the step that >> 3 removes. A pure blue pair (bs = 510)
    // gives b = 7164 and cb64 = 15360, stored as 1920 = 240 x 8.
    const int cb64 = b - mulhi(g, 25912) - mulhi(r, 22094) + 8196;
    const int cr64 = r - (g >> 1) - mulhi(b, 10599) + 8196;
    *cb = static_cast<std::int16_t>(cb64 >> 3);
    *cr = static_cast<std::int16_t>(cr64 >> 3);
  }
}

// Walks the macroblock in picture order and lets RowPlace pick the block row, so the frame and
// field variants differ only in where a line is stored. A negative step serves bottom-up bitmaps
// unchanged.
template <InputLayout L, Arith A, bool Field>
void rgbKernel(std::int16_t* blocks, const std::uint8_t* src, std::ptrdiff_t step) {
  constexpr int bpp = L == InputLayout::Bgr24 ? 3 : 4;
  for (int r = 0; r < 16; ++r) {
    int half, k;
    RowPlace<Field>(r, &half, &k);
    const std::uint8_t* p = src + r * step;
    // Blocks are 64 samples each, 8 to a row. Picture row 5 in field arrangement has half 1, k 2,
    // so its luma starts at samples 144 and 208 (blocks 2 and 3) and its chroma at 400 and 464
    // (blocks 6 and 7).
    std::int16_t* y0 = blocks + (2 * half) * 64 + k * 8;
    std::int16_t* y1 = blocks + (2 * half + 1) * 64 + k * 8;
    std::int16_t* cb = blocks + (4 + 2 * half) * 64 + k * 8;
    std::int16_t* cr = blocks + (5 + 2 * half) * 64 + k * 8;
    for (int j = 0; j < 8; ++j) {
      const std::uint8_t* a = p + (2 * j) * bpp;
      const std::uint8_t* b = a + bpp;
      // Pairs 0 to 3 fill the left luma block and 4 to 7 the right one: j = 5 is pixels 10 and 11,
      // stored at y1[2] and y1[3].
      std::int16_t* y = j < 4 ? y0 + 2 * j : y1 + 2 * (j - 4);
      y[0] = lumaOf<A>(a[0], a[1], a[2]);
      y[1] = lumaOf<A>(b[0], b[1], b[2]);
      chromaOf<A>(a[0] + b[0], a[1] + b[1], a[2] + b[2], cb + j, cr + j);
    }
  }
}

template <InputLayout L, bool Scaled, bool Field>
void yuvKernel(std::int16_t* blocks, const std::uint8_t* src, std::ptrdiff_t step) {
  // No colour arithmetic is needed here; the SIMD transforms expect samples x 8, so 235 is stored
  // as 1880.
  constexpr int shift = Scaled ? 3 : 0;
  for (int r = 0; r < 16; ++r) {
    int half, k;
    RowPlace<Field>(r, &half, &k);
    const std::uint8_t* p = src + r * step;
    std::int16_t* y0 = blocks + (2 * half) * 64 + k * 8;
    std::int16_t* y1 = blocks + (2 * half + 1) * 64 + k * 8;
    std::int16_t* cb = blocks + (4 + 2 * half) * 64 + k * 8;
    std::int16_t* cr = blocks + (5 + 2 * half) * 64 + k * 8;
    for (int j = 0; j < 8; ++j) {
      int ya, yb, u, v;
      if constexpr (L == InputLayout::Uyvy) u = p[4 * j], ya = p[4 * j + 1], v = p[4 * j + 2], yb = p[4 * j + 3];
      else if constexpr (L == InputLayout::Yuy2) ya = p[4 * j], u = p[4 * j + 1], yb = p[4 * j + 2], v = p[4 * j + 3];
      else if constexpr (L == InputLayout::Yvyu) ya = p[4 * j], v = p[4 * j + 1], yb = p[4 * j + 2], u = p[4 * j + 3];
      else {
        // Both layouts are planar within each 16-pixel group of a line: 16 luma bytes, then 8 u
        // and 8 v. A group takes 32 bytes in Y16 and 48 in Y16A, which agrees with the 16 and 24
        // bits per pixel that InitFor sets.
        constexpr int chromaAt = L == InputLayout::Y16 ? 16 : 32;  // Y16A: 16 unread bytes after the luma
        ya = p[2 * j], yb = p[2 * j + 1], u = p[chromaAt + j], v = p[chromaAt + 8 + j];
      }
      std::int16_t* y = j < 4 ? y0 + 2 * j : y1 + 2 * (j - 4);
      y[0] = static_cast<std::int16_t>(ya << shift);
      y[1] = static_cast<std::int16_t>(yb << shift);
      cb[j] = static_cast<std::int16_t>(u << shift);
      cr[j] = static_cast<std::int16_t>(v << shift);
    }
  }
}

template <bool Field>
InputKernel pick(KernelFamily f, InputLayout l) {
  // Packed YCbCr needs just the choice of scale, while BGR must also tell the MMX luma arithmetic
  // from that of the other SIMD families.
  const bool simd = f != KernelFamily::Plain;
  switch (l) {
    case InputLayout::Bgr24:
      return f == KernelFamily::Plain ? rgbKernel<InputLayout::Bgr24, Arith::Plain, Field>
             : f == KernelFamily::Mmx ? rgbKernel<InputLayout::Bgr24, Arith::Mmx, Field>
                                      : rgbKernel<InputLayout::Bgr24, Arith::Sse, Field>;
    case InputLayout::Bgr32:
      return f == KernelFamily::Plain ? rgbKernel<InputLayout::Bgr32, Arith::Plain, Field>
             : f == KernelFamily::Mmx ? rgbKernel<InputLayout::Bgr32, Arith::Mmx, Field>
                                      : rgbKernel<InputLayout::Bgr32, Arith::Sse, Field>;
    case InputLayout::Uyvy:
      return simd ? yuvKernel<InputLayout::Uyvy, true, Field> : yuvKernel<InputLayout::Uyvy, false, Field>;
    case InputLayout::Yuy2:
      return simd ? yuvKernel<InputLayout::Yuy2, true, Field> : yuvKernel<InputLayout::Yuy2, false, Field>;
    case InputLayout::Yvyu:
      return simd ? yuvKernel<InputLayout::Yvyu, true, Field> : yuvKernel<InputLayout::Yvyu, false, Field>;
    case InputLayout::Y16:
      return simd ? yuvKernel<InputLayout::Y16, true, Field> : yuvKernel<InputLayout::Y16, false, Field>;
    case InputLayout::Y16A:
      return simd ? yuvKernel<InputLayout::Y16A, true, Field> : yuvKernel<InputLayout::Y16A, false, Field>;
  }
  return nullptr;
}

}  // namespace

InputKernel InputKernelFor(KernelFamily family, InputLayout layout, bool field) {
  if (family != KernelFamily::Plain) {
    // The BGR vector kernels store with aligned moves, so the block buffer must lie on a 16-byte
    // boundary. A null answer, as for Y16 and Y16A, falls through to the portable kernel of the
    // same family, which delivers the same scale.
    if (InputKernel k = sse2::InputKernelBgr(layout, field, family == KernelFamily::Mmx)) return k;
    if (InputKernel k = sse2::InputKernelYuv(layout, field)) return k;
  }
  return PortableInputKernelFor(family, layout, field);
}

InputKernel PortableInputKernelFor(KernelFamily family, InputLayout layout, bool field) {
  return field ? pick<true>(family, layout) : pick<false>(family, layout);
}

const std::int16_t* RgbToYuvConstants(KernelFamily family) {
  return family == KernelFamily::Mmx ? kRgbToYuvMmx : kRgbToYuvSse;
}

bool CInputConverter::Convert(MacroBlockRecord* record) {
  if (!record || !record->blocks) return false;
  // The position is copied before the range check, so column and row follow the counters even when
  // the call then returns false.
  record->column = static_cast<std::int16_t>(record->columnCounter);
  record->row = static_cast<std::int16_t>(record->rowCounter);
  const int c = record->columnCounter, r = record->rowCounter;
  if (!frameStart || c < 0 || r < 0 || c >= width / 16 || r >= height / 16) return false;
  const bool frameDct = record->picture.framePredFrameDct || record->picture.frameDct;
  InputKernel kernel = frameDct ? frameKernel : fieldKernel;
  if (!kernel) return false;
  const std::ptrdiff_t b = bitCount / 8;
  // With a 1440-pixel bottom-up BGR24 frame rowStep is -4320, so row 2, column 3 starts 32 x 4320
  // bytes before and 144 bytes after frameStart.
  kernel(record->blocks, frameStart + 16 * r * rowStep + 16 * b * c, rowStep);
  return true;
}

bool CRgbInputConverter::Init(const BITMAPINFOHEADER* format) { return InitFor(format, GetCpuClass()); }

bool CRgbInputConverter::InitFor(const BITMAPINFOHEADER* format, DWORD cpuClass) {
  // The refusals come before the first assignment, so a failed call leaves an earlier set-up
  // working.
  if (!format || format->biCompression != BI_RGB || !IsSupportedRawFormat(format)) return false;
  if (!IsConvertibleSize(format->biWidth, format->biHeight)) return false;
  const KernelFamily family = KernelFamilyOf(cpuClass);
  const InputLayout layout = format->biBitCount == 24 ? InputLayout::Bgr24 : InputLayout::Bgr32;
  fieldKernel = InputKernelFor(family, layout, true);
  frameKernel = InputKernelFor(family, layout, false);
  width = format->biWidth;
  height = std::abs(format->biHeight);
  bitCount = format->biBitCount;
  bottomUp_ = format->biHeight > 0;
  // Rows carry no padding: a width that is a multiple of 16 makes a 24-bit row a multiple of 48
  // bytes, which already meets the four-byte row alignment of bitmaps.
  rowStep = static_cast<std::ptrdiff_t>(width) * (bitCount / 8) * (bottomUp_ ? -1 : 1);
  return true;
}

void CRgbInputConverter::SetFrame(const std::uint8_t* frame) {
  if (bitCount == -1 || !frame) {
    frameStart = nullptr;
    return;
  }
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * (bitCount / 8);
  // Needs the width, height and direction from Init, so it must be called after it, and again when
  // the format changes. In a bottom-up bitmap the top picture row is the last in memory: with
  // height 480, 479 rows past the start.
  frameStart = bottomUp_ ? frame + (height - 1) * rowBytes : frame;
}

bool CYuvInputConverter::Init(const BITMAPINFOHEADER* format) { return InitFor(format, GetCpuClass()); }

bool CYuvInputConverter::InitFor(const BITMAPINFOHEADER* format, DWORD cpuClass) {
  if (!format || format->biCompression == BI_RGB || !IsSupportedRawFormat(format)) return false;
  // Packed YCbCr frames are top-down by definition; a negative height has no meaning here.
  if (format->biHeight < 0 || !IsConvertibleSize(format->biWidth, format->biHeight)) return false;
  width = format->biWidth;
  height = format->biHeight;
  bitCount = 16;
  const KernelFamily family = KernelFamilyOf(cpuClass);
  InputLayout layout;
  switch (format->biCompression) {
    case kFourCC_UYVY: layout = InputLayout::Uyvy; break;
    case kFourCC_YUY2: layout = InputLayout::Yuy2; break;
    case kFourCC_YVYU: layout = InputLayout::Yvyu; break;
    case kFourCC_Y16: layout = InputLayout::Y16; break;
    // Whatever else IsSupportedRawFormat lets through is read as Y16A at 3 bytes per pixel, so a
    // format added there needs its own case here.
    default: layout = InputLayout::Y16A, bitCount = 24; break;
  }
  fieldKernel = InputKernelFor(family, layout, true);
  frameKernel = InputKernelFor(family, layout, false);
  rowStep = static_cast<std::ptrdiff_t>(width) * (bitCount / 8);
  return true;
}

// A null frame is stored as null, and Convert then refuses each macroblock.
void CYuvInputConverter::SetFrame(const std::uint8_t* frame) { frameStart = bitCount == -1 ? nullptr : frame; }

}  // namespace kvif
