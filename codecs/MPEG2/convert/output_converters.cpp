// Output converters: decoded 4:2:2 macroblock blocks -> the client's frame.
#include <algorithm>
#include <cstdlib>

#include "codecs/MPEG2/convert/block_rows.h"
#include "codecs/MPEG2/convert/converters.h"
#include "codecs/MPEG2/convert/output_sse2.h"
#include "codecs/MPEG2/raw_format.h"

namespace kvif {
namespace {

// In the order rgbSimd uses them as literals: -4096 is the chroma centre, 128 x 32, and -145 is
// the scaled black level, about -149, plus 4 to round the final >> 3. Changing the table alone
// does not change the portable kernel.
constexpr std::int16_t kYuvToRgb[7] = {-4096, 9539, -145, -3209, -6660, 16525, 13075};

// Decoded samples may overshoot, so results are limited rather than wrapped: -3 becomes 0 and 260
// becomes 255.
inline std::uint8_t clamp8(long v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// The SIMD arithmetic: saturating 16-bit additions and the high half of signed products.
inline int sat16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
// The shift rounds negative products down, not toward zero: mulhs(-1, 9539) is -1.
inline int mulhs(int a, int b) { return (a * b) >> 16; }

// BGR, plain: each pixel pair shares its chroma sample; exact integer equations.
template <int Bpp, bool Field>
void rgbPlain(std::uint8_t* dst, const std::int16_t* blocks, std::ptrdiff_t step) {
  for (int r = 0; r < 16; ++r) {
    int half, k;
    RowPlace<Field>(r, &half, &k);
    std::uint8_t* p = dst + r * step;
    const std::int16_t* cb = blocks + (4 + 2 * half) * 64 + k * 8;
    const std::int16_t* cr = blocks + (5 + 2 * half) * 64 + k * 8;
    for (int x = 0; x < 16; ++x) {
      const std::int16_t* yrow = blocks + (2 * half + (x >> 3)) * 64 + k * 8;
      // 64-bit arithmetic, because a 16-bit sample can reach 32767 and 76283 x 32767 no longer
      // fits in 32 bits.
      const long long y = 76283LL * yrow[x & 7], u = cb[x >> 1], v = cr[x >> 1];
      // With four bytes per pixel the fourth is left as it was in the client's frame, unlike in
      // rgbSimd.
      std::uint8_t* px = p + x * Bpp;
      // The constant gathers the offsets and the rounding: 76283 x 16 + 132251 x 128 - 32768 =
      // 18115888, and the other two are formed the same way. Y 235 with neutral chroma gives
      // 16738745 >> 16 = 255; Y 16 gives 32768 >> 16 = 0.
      px[0] = clamp8(static_cast<long>((y + 132251LL * u - 18115888LL) >> 16));
      px[1] = clamp8(static_cast<long>((y - 25674LL * u - 53278LL * v + 8918096LL) >> 16));
      px[2] = clamp8(static_cast<long>((y + 104595LL * v - 14575920LL) >> 16));
    }
  }
}

// BGR, SIMD families (samples x 32): odd pixels take chroma halfway to the next
// sample, the last pixel of the row repeats its own; the fourth byte is written 0.
template <int Bpp, bool Field>
void rgbSimd(std::uint8_t* dst, const std::int16_t* blocks, std::ptrdiff_t step) {
  for (int r = 0; r < 16; ++r) {
    int half, k;
    RowPlace<Field>(r, &half, &k);
    std::uint8_t* p = dst + r * step;
    const std::int16_t* cbRow = blocks + (4 + 2 * half) * 64 + k * 8;
    const std::int16_t* crRow = blocks + (5 + 2 * half) * 64 + k * 8;
    int dcb[8], dcr[8];
    // Chroma is centred on zero for the whole row first, since odd pixels also need the following
    // sample.
    for (int j = 0; j < 8; ++j) dcb[j] = sat16(cbRow[j] - 4096), dcr[j] = sat16(crRow[j] - 4096);
    for (int x = 0; x < 16; ++x) {
      const std::int16_t* yrow = blocks + (2 * half + (x >> 3)) * 64 + k * 8;
      // Doubling brings luma to x 64, and the product and offset then leave it x 8. Y 235 arrives
      // as 7520: 15040 x 9539 / 65536 = 2189, less 145 is 2044, and >> 3 gives 255. Samples above
      // 16383 saturate in the doubling.
      const int y2 = sat16(2 * yrow[x & 7]);
      const int yt = sat16(mulhs(y2, 9539) - 145);
      const int j = x >> 1;
      int scb, scr;
      // Both branches yield chroma x 64: twice one sample, or the sum of two neighbours, which is
      // twice their average. Centred samples 100 and 200 give 200, 300 and 400 for three
      // successive pixels. Sample 8 would belong to the next macroblock, so j = 7 must not look
      // ahead.
      if ((x & 1) == 0 || j == 7) scb = sat16(2 * dcb[j]), scr = sat16(2 * dcr[j]);
      else scb = sat16(dcb[j] + dcb[j + 1]), scr = sat16(dcr[j] + dcr[j + 1]);
      std::uint8_t* px = p + x * Bpp;
      px[0] = clamp8(sat16(yt + mulhs(scb, 16525)) >> 3);
      px[1] = clamp8(sat16(sat16(mulhs(scb, -3209) + yt) + mulhs(scr, -6660)) >> 3);
      px[2] = clamp8(sat16(yt + mulhs(scr, 13075)) >> 3);
      if constexpr (Bpp == 4) px[3] = 0;
    }
  }
}

template <OutputLayout L, bool Scaled, bool Field>
void yuvOut(std::uint8_t* dst, const std::int16_t* blocks, std::ptrdiff_t step) {
  // The shift drops the fraction without rounding: 7520 gives 235 and 7519 gives 234. Limits are 0
  // and 255, not the narrower studio range.
  auto lim = [](int v) { return clamp8(Scaled ? (v >> 5) : v); };
  for (int r = 0; r < 16; ++r) {
    int half, k;
    RowPlace<Field>(r, &half, &k);
    std::uint8_t* p = dst + r * step;
    const std::int16_t* y0 = blocks + (2 * half) * 64 + k * 8;
    const std::int16_t* y1 = blocks + (2 * half + 1) * 64 + k * 8;
    const std::int16_t* cb = blocks + (4 + 2 * half) * 64 + k * 8;
    const std::int16_t* cr = blocks + (5 + 2 * half) * 64 + k * 8;
    for (int j = 0; j < 8; ++j) {
      const std::int16_t* y = j < 4 ? y0 + 2 * j : y1 + 2 * (j - 4);
      const std::uint8_t ya = lim(y[0]), yb = lim(y[1]), u = lim(cb[j]), v = lim(cr[j]);
      // The first three layouts interleave four bytes per pixel pair. The last branch, Y16, groups
      // a line's 32 bytes as 16 luma, 8 u and 8 v, mirroring yuvKernel on the input side.
      if constexpr (L == OutputLayout::Uyvy) p[4 * j] = u, p[4 * j + 1] = ya, p[4 * j + 2] = v, p[4 * j + 3] = yb;
      else if constexpr (L == OutputLayout::Yuy2) p[4 * j] = ya, p[4 * j + 1] = u, p[4 * j + 2] = yb, p[4 * j + 3] = v;
      else if constexpr (L == OutputLayout::Yvyu) p[4 * j] = ya, p[4 * j + 1] = v, p[4 * j + 2] = yb, p[4 * j + 3] = u;
      else p[2 * j] = ya, p[2 * j + 1] = yb, p[16 + j] = u, p[24 + j] = v;
    }
  }
}

// 4:2:0 and 4:4:4 pictures are not made by this codec; their slots write nothing.
void writesNothing(std::uint8_t*, const std::int16_t*, std::ptrdiff_t) {}

template <bool Field>
OutputKernel pick(KernelFamily f, OutputLayout l) {
  // The SIMD families share one output arithmetic, so unlike the input side nothing here separates
  // MMX from SSE.
  const bool simd = f != KernelFamily::Plain;
  switch (l) {
    case OutputLayout::Bgr24: return simd ? rgbSimd<3, Field> : rgbPlain<3, Field>;
    case OutputLayout::Bgr32: return simd ? rgbSimd<4, Field> : rgbPlain<4, Field>;
    case OutputLayout::Uyvy: return simd ? yuvOut<OutputLayout::Uyvy, true, Field> : yuvOut<OutputLayout::Uyvy, false, Field>;
    case OutputLayout::Yuy2: return simd ? yuvOut<OutputLayout::Yuy2, true, Field> : yuvOut<OutputLayout::Yuy2, false, Field>;
    case OutputLayout::Yvyu: return simd ? yuvOut<OutputLayout::Yvyu, true, Field> : yuvOut<OutputLayout::Yvyu, false, Field>;
    case OutputLayout::Y16: return simd ? yuvOut<OutputLayout::Y16, true, Field> : yuvOut<OutputLayout::Y16, false, Field>;
  }
  return nullptr;
}

}  // namespace

OutputKernel OutputKernelFor(KernelFamily family, OutputLayout layout, int chromaFormat, bool field) {
  // The do-nothing kernel is not null, so with these chroma formats set-up succeeds and Convert
  // returns true while the frame keeps its contents. Other values outside 1 to 3 return null,
  // which makes InitFor fail.
  if (chromaFormat == 1 || chromaFormat == 3) return writesNothing;
  if (chromaFormat != 2) return nullptr;
  if (family != KernelFamily::Plain)
    if (OutputKernel k = sse2::OutputKernel422(layout, field)) return k;
  // Reached by the Plain family, and by a SIMD family when the vector lookup returned null.
  return field ? pick<true>(family, layout) : pick<false>(family, layout);
}

OutputKernel PortableOutputKernelFor(KernelFamily family, OutputLayout layout, int chromaFormat, bool field) {
  // Must treat chroma formats as OutputKernelFor does; the difference is that no vector kernel is
  // looked up here.
  if (chromaFormat == 1 || chromaFormat == 3) return writesNothing;
  if (chromaFormat != 2) return nullptr;
  return field ? pick<true>(family, layout) : pick<false>(family, layout);
}

const std::int16_t* YuvToRgbConstants() { return kYuvToRgb; }

bool COutputConverter::Convert(const MacroBlockRecord* record) {
  if (!record || !record->blocks || !frameStart) return false;
  // Takes the position from column and row, not from the counters the input converter reads, and
  // leaves the record unchanged.
  const int c = record->column, r = record->row;
  if (c < 0 || r < 0 || c >= width / 16 || r >= height / 16) return false;
  // Either flag means the blocks hold lines in frame order. The wrong kernel would interleave the
  // upper and lower eight lines of the macroblock.
  const bool frameDct = record->picture.framePredFrameDct || record->picture.frameDct;
  OutputKernel kernel = frameDct ? frameKernel : fieldKernel;
  if (!kernel) return false;
  const std::ptrdiff_t b = bitCount / 8;
  kernel(frameStart + 16 * r * rowStep + 16 * b * c, record->blocks, rowStep);
  return true;
}

bool CRgbOutputConverter::Init(const BITMAPINFOHEADER* format, const MacroBlockRecord* record) {
  return InitFor(format, record, GetCpuClass());
}

bool CRgbOutputConverter::InitFor(const BITMAPINFOHEADER* format, const MacroBlockRecord* record, DWORD cpuClass) {
  if (!format || format->biCompression != BI_RGB || (format->biBitCount != 24 && format->biBitCount != 32)) return false;
  // From here on a failure, or a mere format check with a null record, leaves the converter
  // without a set-up: SetFrame stores null while bitCount is -1, and Convert then writes nothing.
  bitCount = -1;
  frameStart = nullptr;
  if (!IsConvertibleSize(format->biWidth, format->biHeight)) return false;
  if (!record) return true;
  // During set-up column must hold the picture width in macroblocks, not a position: 90 for a
  // 1440-pixel frame. Convert later reads the same field as the current column.
  if (format->biWidth / 16 != record->column) return false;
  const KernelFamily family = KernelFamilyOf(cpuClass);
  const OutputLayout layout = format->biBitCount == 24 ? OutputLayout::Bgr24 : OutputLayout::Bgr32;
  frameKernel = OutputKernelFor(family, layout, record->picture.chromaFormat, false);
  fieldKernel = OutputKernelFor(family, layout, record->picture.chromaFormat, true);
  // Checking one kernel is enough, as both come from the same layout and chroma format and are
  // null together.
  if (!frameKernel) return false;
  width = format->biWidth;
  height = std::abs(format->biHeight);
  bitCount = format->biBitCount;
  bottomUp_ = format->biHeight > 0;
  rowStep = static_cast<std::ptrdiff_t>(width) * (bitCount / 8) * (bottomUp_ ? -1 : 1);
  return true;
}

void CRgbOutputConverter::SetFrame(std::uint8_t* frame) {
  if (bitCount == -1 || !frame) {
    frameStart = nullptr;
    return;
  }
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * (bitCount / 8);
  // Starts at the top picture row, which a bottom-up bitmap stores last; the negative rowStep then
  // moves down the picture.
  frameStart = bottomUp_ ? frame + (height - 1) * rowBytes : frame;
}

bool CYuvOutputConverter::Init(const BITMAPINFOHEADER* format, const MacroBlockRecord* record) {
  return InitFor(format, record, GetCpuClass());
}

bool CYuvOutputConverter::InitFor(const BITMAPINFOHEADER* format, const MacroBlockRecord* record, DWORD cpuClass) {
  if (!format || format->biCompression == BI_RGB || !IsSupportedRawFormat(format)) return false;
  if (format->biHeight < 0 || !IsConvertibleSize(format->biWidth, format->biHeight)) return false;
  // A check with a null record returns before the reset below, so here an earlier set-up and its
  // frame survive it.
  if (!record) return true;
  // A picture that fails its set-up gets no frame: nothing is written for it.
  bitCount = -1;
  // The old frame pointer is dropped too, so SetFrame has to follow each Init that is given a
  // record.
  frameStart = nullptr;
  if (format->biWidth / 16 != record->column) return false;
  OutputLayout layout;
  switch (format->biCompression) {
    case kFourCC_UYVY: layout = OutputLayout::Uyvy; break;
    case kFourCC_YUY2: layout = OutputLayout::Yuy2; break;
    case kFourCC_YVYU: layout = OutputLayout::Yvyu; break;
    case kFourCC_Y16: layout = OutputLayout::Y16; break;
    // An accepted input format without an output layout ends here, for instance Y16A, which can be
    // read but not written.
    default:
      frameKernel = fieldKernel = nullptr;
      return false;
  }
  const KernelFamily family = KernelFamilyOf(cpuClass);
  frameKernel = OutputKernelFor(family, layout, record->picture.chromaFormat, false);
  fieldKernel = OutputKernelFor(family, layout, record->picture.chromaFormat, true);
  if (!frameKernel) return false;
  width = format->biWidth;
  height = format->biHeight;
  bitCount = 16;
  // The four layouts that get this far take 2 bytes per pixel and run top-down, so the step is
  // positive.
  rowStep = static_cast<std::ptrdiff_t>(width) * 2;
  return true;
}

void CYuvOutputConverter::SetFrame(std::uint8_t* frame) { frameStart = bitCount == -1 ? nullptr : frame; }

}  // namespace kvif
