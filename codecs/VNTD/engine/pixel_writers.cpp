/*
 * Writes one field of a frame at a time, as 32-bit RGB or 4:2:2 YUV, from decoded macroblocks of
 * 16 pixels by 8 field lines. The calls go Begin for the geometry, SetOutput, StartField for the
 * position, then the field's alpha, then its macroblocks from left to right and band by band.
 * Alpha has no buffer of its own: it waits in the later bytes of its own output line, and the
 * colour conversion picks it up just before overwriting it, so it has to be staged first. Packed
 * YUV has no alpha and goes through an inner writer with its own geometry and position.
 */
#include "codecs/VNTD/engine/pixel_writers.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/common/cpu_features.h"
#include "platform/vfw/bitmap.h"

namespace vntd {

// The argument is compared as a whole value, not tested bit by bit, so a combination not listed
// here gives None. With None, Begin and WriteMacroblock of the writers below return false. Only
// Sse2 selects separate kernels; Mmx and Sse run the plain loops.
WriterFamily WriterFamilyOf(DWORD cpuFeatures) {
  switch (cpuFeatures) {
    case kFeaturesMmx:
      return WriterFamily::Mmx;
    case kFeaturesAmdMmxExt:
    case kFeaturesSse:
      return WriterFamily::Sse;
    case kFeaturesSse2:
      return WriterFamily::Sse2;
    default:
      return WriterFamily::None;
  }
}

namespace {

inline std::uint8_t Clamp255(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// Samples of 8192 and more (only corrupt coefficients give them) saturate
// rather than wrap when scaled by four.
void ConvertPixelRGB32(std::int16_t y, std::int32_t cbOperand, std::int32_t crOperand, std::uint8_t alpha,
                       std::uint8_t* out) {
  // The operands arrive as 4 x a chroma sample, which can exceed 16 bits. They are saturated here
  // because the SSE2 form holds them in 16-bit lanes and both must give the same bytes.
  const std::int32_t cb = Sat16(cbOperand);
  const std::int32_t cr = Sat16(crOperand);
  // Luma is kept at 16 x the output level, with the black offset and rounding in 2094. Level 16 is
  // sample -3584: 4 y = -14336, the product floors to -2086, the sum is 8, and 8 >> 4 = 0. Level
  // 235 is sample 3424: 1992 + 2094 = 4086, and 4086 >> 4 = 255.
  const std::int32_t luma = Sat16(FloorMul(Sat16(4 * y), 9535, 16) + 2094);
  out[0] = Clamp255(Sat16(FloorMul(cb, 16531, 16) + luma) >> 4);
  // Green saturates after each of its two chroma terms, in the same order as the SSE2 form. Adding
  // both terms at once could give another byte when the first sum overflows.
  out[1] = Clamp255(Sat16(Sat16(FloorMul(cb, -3244, 16) + luma) + FloorMul(cr, -6660, 16)) >> 4);
  out[2] = Clamp255(Sat16(FloorMul(cr, 13074, 16) + luma) >> 4);
  out[3] = alpha;
}

// Adding 4096 (32 x 128) undoes the level offset and the shift undoes the scale, dropping the
// fraction: sample -3584 gives 512 >> 5 = 16. The sum saturates before the shift, so an excessive
// sample ends at 255 instead of wrapping to a dark value.
std::uint8_t YuvByte(std::int16_t v) { return Clamp255(Sat16(v + 4096) >> 5); }

// Works out the sizes that all positioning relies on, and leaves the members untouched when it
// refuses. Multiples of 16 give whole macroblocks across, and bands of 8 lines in each of the two
// fields. The limit on the frame size also covers bandBytes_, since a band spans 16 frame lines
// and the height is at least 16.
bool VntdPixelWriter::SetGeometry(int width, int height, int bytesPerPixel, bool bottomUp) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  // Negative heights (top-down RGB) are refused.
  if (w <= 0 || h <= 0 || w % 16 != 0 || h % 16 != 0 || w * h * bytesPerPixel > 0x7FFFFFFF) return false;
  width_ = width;
  height_ = height;
  // One step down a field skips the other field's line, so it is two frame lines: 5760 bytes for
  // 720 pixels of 4 bytes.
  lineStep_ = 2 * bytesPerPixel * width;
  bandBytes_ = 8 * lineStep_;
  frameBytes_ = bytesPerPixel * width * height;
  mbPerBand_ = width / 16;
  bandsPerField_ = height / 16;
  bottomUp_ = bottomUp;
  return true;
}

// Needs bits_ and the geometry in place, as the positions are computed from them here and not
// updated later. Field 0 begins on the picture's top line and field 1 on the line below; in a
// bottom-up frame these are the last and second-last lines in memory.
void VntdPixelWriter::StartField(int field) {
  if (bottomUp_) {
    fieldStart_ = bits_ + frameBytes_ - (field ? lineStep_ : lineStep_ / 2);
  } else {
    fieldStart_ = bits_ + (field ? lineStep_ / 2 : 0);
  }
  current_ = fieldStart_;
  // bandIndex_ names the band that NextBand will move to, not the current one, hence the start at
  // 1.
  bandIndex_ = bandsPerField_ > 0 ? 1 : 0;
  mbIndex_ = 0;
  // Without an output buffer the count is 0, which makes NextMacroblock refuse the whole field.
  mbLeft_ = bits_ != nullptr ? mbPerBand_ * bandsPerField_ : 0;
}

// Computes the position from the field start rather than from current_, which has moved along the
// line by now. For 720 pixels of 4 bytes, the second band of a bottom-up field starts 8 x 5760 =
// 46080 bytes below fieldStart_.
void VntdPixelWriter::NextBand() {
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(bandIndex_) * bandBytes_;
  current_ = bottomUp_ ? fieldStart_ - offset : fieldStart_ + offset;
  if (bandIndex_ < bandsPerField_) ++bandIndex_;
  mbIndex_ = 0;
}

// The move to the next band is delayed until a macroblock needs it, so after the field's last
// macroblock current_ is not pushed on. The count is tested first for the same reason.
bool VntdPixelWriter::NextMacroblock() {
  if (mbLeft_ <= 0) return false;
  if (mbIndex_ >= mbPerBand_) NextBand();
  return true;
}

// ---- RGB32 with alpha -------------------------------------------------------

bool VntdWriterRGB32T::Begin(int width, int height, DWORD, DWORD) {
  return family_ != WriterFamily::None && SetGeometry(width, height, 4, true);
}

// Must follow the base StartField, which sets fieldStart_. `lineAdvance` leads from the end of one
// line's staged alpha to the start of the next line's.
void VntdWriterRGB32T::StartAlpha(std::int32_t stageStart, std::int32_t lineAdvance) {
  alphaWrite_ = fieldStart_ + stageStart;
  alphaLeft_ = width_;
  alphaOffset_ = stageStart;
  alphaLineAdvance_ = lineAdvance;
  alphaLinesLeft_ = bits_ != nullptr ? height_ / 2 : 0;
}

void VntdWriterRGB32T::StartField(int field) {
  VntdPixelWriter::StartField(field);
  // Alpha takes the last quarter of the 4 x width line. After a line the cursor stands at 4 x
  // width, and the next field line's stage is at -8 x width + 3 x width = -5 x width, so the
  // advance is -9 x width.
  StartAlpha(3 * width_, -9 * width_);
}

// Cuts a run of alpha at the line ends and calls `put` for each piece. The cursor persists between
// calls, so a run may stop anywhere in a line: with width 720, 1000 values fill one line and 280
// of the next, leaving alphaLeft_ at 440. Values beyond the field's last line are dropped.
template <typename Put>
void VntdWriterRGB32T::StageAlpha(std::size_t count, Put put) {
  while (count > 0 && alphaLinesLeft_ > 0) {
    const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(alphaLeft_));
    put(alphaWrite_, n);
    alphaWrite_ += n;
    alphaLeft_ -= static_cast<std::int32_t>(n);
    count -= n;
    if (alphaLeft_ == 0) {
      // The field's last line ends the staging: nothing goes past it.
      if (--alphaLinesLeft_ == 0) break;
      alphaWrite_ += alphaLineAdvance_;
      alphaLeft_ = width_;
    }
  }
}

void VntdWriterRGB32T::WriteAlphaBytes(const std::uint8_t* bytes, std::size_t count) {
  StageAlpha(count, [&bytes](std::uint8_t* at, std::size_t n) {
    std::memcpy(at, bytes, n);
    // `bytes` is captured by reference so that the next piece continues where this one ended.
    bytes += n;
  });
}

void VntdWriterRGB32T::FillAlpha(std::uint8_t value, std::size_t count) {
  StageAlpha(count, [value](std::uint8_t* at, std::size_t n) { std::memset(at, value, n); });
}

// Restarts the field before filling, which also puts the macroblock position back to the first
// one.
void VntdWriterRGB32T::FillFieldOpaque(int field) {
  StartField(field);
  FillAlpha(255, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_ / 2));
}

namespace {

__m128i Load8(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Sat16(2 v) and Sat16(4 v) of eight samples.
__m128i Twice(__m128i v) { return _mm_adds_epi16(v, v); }
// Saturating twice equals saturating once at the end, because a value that reached the limit stays
// there: 20000 becomes 32767 and then 32767 again.
__m128i Times4(__m128i v) { return Twice(Twice(v)); }

// ConvertPixelRGB32 for sixteen pixels: their samples (`luma0` pixels 0-7,
// `luma1` 8-15) and each pixel's chroma operands already saturated to 16 bits
// (`cbLo`, `crLo` pixels 0-7, `cbHi`, `crHi` 8-15). Every step is a 16-bit
// saturating add, a 16-bit high-half product (the floored product of a sample
// and a constant) or the clamp of the final pack, so the bytes are the plain
// form's.
void ConvertPixelsRGB32Sse2(__m128i luma0, __m128i luma1, __m128i cbLo, __m128i cbHi, __m128i crLo, __m128i crHi,
                            __m128i alpha, std::uint8_t* out) {
  auto mul = [](__m128i v, short c) { return _mm_mulhi_epi16(v, _mm_set1_epi16(c)); };
  __m128i bgra[2][3];
  for (int half = 0; half < 2; ++half) {
    const __m128i cb = half ? cbHi : cbLo;
    const __m128i cr = half ? crHi : crLo;
    const __m128i y = _mm_adds_epi16(mul(Times4(half ? luma1 : luma0), 9535), _mm_set1_epi16(2094));
    bgra[half][0] = _mm_srai_epi16(_mm_adds_epi16(mul(cb, 16531), y), 4);
    bgra[half][1] = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(mul(cb, -3244), y), mul(cr, -6660)), 4);
    bgra[half][2] = _mm_srai_epi16(_mm_adds_epi16(mul(cr, 13074), y), 4);
  }
  // The unsigned pack clamps to 0-255 just as Clamp255 does, and puts pixels 0-7 before 8-15. The
  // byte and then word interleaves below turn the four planes into B, G, R, alpha for each pixel.
  const __m128i b = _mm_packus_epi16(bgra[0][0], bgra[1][0]);
  const __m128i g = _mm_packus_epi16(bgra[0][1], bgra[1][1]);
  const __m128i r = _mm_packus_epi16(bgra[0][2], bgra[1][2]);
  const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
  const __m128i raLo = _mm_unpacklo_epi8(r, alpha), raHi = _mm_unpackhi_epi8(r, alpha);
  auto* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
}

// One macroblock line of sixteen pixels, each chroma sample repeated over its
// pair (the operand 4 x the sample). The alpha is read before any colour is written.
void ConvertLineRGB32Sse2(const std::int16_t* luma0, const std::int16_t* luma1, const std::int16_t* cbRow,
                          const std::int16_t* crRow, const std::uint8_t* alpha, std::uint8_t* out) {
  // Unpacking a register with itself doubles each sample, c0 c0 c1 c1 and so on, which gives both
  // pixels of a pair the same operand.
  const __m128i cb = Times4(Load8(cbRow)), cr = Times4(Load8(crRow));
  ConvertPixelsRGB32Sse2(Load8(luma0), Load8(luma1), _mm_unpacklo_epi16(cb, cb), _mm_unpackhi_epi16(cb, cb),
                         _mm_unpacklo_epi16(cr, cr), _mm_unpackhi_epi16(cr, cr),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha)), out);
}

// Sixteen pixels whose odd pixels take the mean of their pair's chroma and
// the next pair's: operands 4 x the sample for even pixels, 2 x Sat16(sample
// + next) for odd ones. `cb` and `cr` point at the group's eight pairs and
// may be read one sample past them.
void ConvertSmoothRGB32Sse2(const std::int16_t* luma, const std::int16_t* cb, const std::int16_t* cr,
                            const std::uint8_t* alpha, std::uint8_t* out) {
  // The load at `cb + 1` takes the ninth sample: the next group's first, or at the line's end the
  // copy that ConvertBand puts there. Interleaving even and odd operands then restores pixel
  // order.
  const __m128i cbEven = Times4(Load8(cb)), cbOdd = Twice(_mm_adds_epi16(Load8(cb), Load8(cb + 1)));
  const __m128i crEven = Times4(Load8(cr)), crOdd = Twice(_mm_adds_epi16(Load8(cr), Load8(cr + 1)));
  ConvertPixelsRGB32Sse2(Load8(luma), Load8(luma + 8), _mm_unpacklo_epi16(cbEven, cbOdd),
                         _mm_unpackhi_epi16(cbEven, cbOdd), _mm_unpacklo_epi16(crEven, crOdd),
                         _mm_unpackhi_epi16(crEven, crOdd), _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha)),
                         out);
}

// YuvByte of eight samples, as eight 16-bit values.
__m128i YuvBytes(const std::int16_t* p) { return _mm_srai_epi16(_mm_adds_epi16(Load8(p), _mm_set1_epi16(4096)), 5); }

}  // namespace

bool VntdWriterRGB32T::WriteMacroblock(const BlockSet& blocks, int, int, int) {
  if (family_ == WriterFamily::None || !NextMacroblock()) return false;
  // The offset runs from the current macroblock's line to its staged alpha, so it is reset at each
  // band start, after NextMacroblock may have changed bands.
  if (mbIndex_ == 0) alphaOffset_ = 3 * width_;
  if (family_ == WriterFamily::Sse2) {
    for (int row = 0; row < 8; ++row) {
      std::uint8_t* line = current_ - static_cast<std::ptrdiff_t>(row) * lineStep_;
      // The last macroblock of a line writes over its own staged alpha: take it first.
      std::uint8_t alpha[16];
      std::memcpy(alpha, line + alphaOffset_, 16);
      ConvertLineRGB32Sse2(blocks.block[0] + row * 8, blocks.block[1] + row * 8, blocks.block[2] + row * 8,
                           blocks.block[3] + row * 8, alpha, line);
    }
    current_ += 64;
    // Colour moves on 64 bytes per macroblock but alpha only 16, so the distance shrinks by 48. At
    // width 720 it goes from 2160 down to 48 for the 45th macroblock, whose alpha lies inside its
    // own 64 bytes.
    alphaOffset_ -= 48;
    ++mbIndex_;
    --mbLeft_;
    return true;
  }
  for (int row = 0; row < 8; ++row) {
    std::uint8_t* line = current_ - static_cast<std::ptrdiff_t>(row) * lineStep_;
    // The last macroblock of a line writes over its own staged alpha: take it first.
    std::uint8_t alpha[16];
    std::memcpy(alpha, line + alphaOffset_, 16);
    for (int x = 0; x < 16; ++x) {
      const std::int16_t y = blocks.block[x >> 3][row * 8 + (x & 7)];
      ConvertPixelRGB32(y, 4 * blocks.block[2][row * 8 + x / 2], 4 * blocks.block[3][row * 8 + x / 2], alpha[x],
                        line + 4 * x);
    }
  }
  current_ += 64;
  alphaOffset_ -= 48;
  ++mbIndex_;
  --mbLeft_;
  return true;
}

// ---- RGB32 with chroma interpolation ---------------------------------------

VntdWriterRGB32TSmooth::~VntdWriterRGB32TSmooth() { delete[] bufferAllocation_; }

// Drops the old buffer first, so after any failure buffer_ is null and WriteMacroblock refuses.
// The base Begin has to run before the allocation because BandLineValues depends on width_.
bool VntdWriterRGB32TSmooth::Begin(int width, int height, DWORD a, DWORD b) {
  delete[] bufferAllocation_;
  bufferAllocation_ = nullptr;
  buffer_ = nullptr;
  if (!VntdWriterRGB32T::Begin(width, height, a, b)) return false;
  // The 32 spare bytes leave room to round the start up to a 32-byte boundary. The unrounded
  // pointer is kept for delete[].
  bufferAllocation_ = new (std::nothrow) std::uint8_t[8 * BandLineValues() * sizeof(std::int16_t) + 32];
  if (bufferAllocation_ == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(bufferAllocation_);
  buffer_ = reinterpret_cast<std::int16_t*>((address + 31) & ~static_cast<std::uintptr_t>(31));
  return true;
}

// Only collects samples, because the last pixel of a macroblock needs chroma from the next one.
// The output changes when a band's last macroblock arrives; a band left incomplete is not written.
bool VntdWriterRGB32TSmooth::WriteMacroblock(const BlockSet& blocks, int, int, int) {
  if (family_ == WriterFamily::None || buffer_ == nullptr || !NextMacroblock()) return false;
  for (int row = 0; row < 8; ++row) {
    std::int16_t* luma = BandLuma(row) + mbIndex_ * 16;
    std::memcpy(luma, blocks.block[0] + row * 8, 16);
    std::memcpy(luma + 8, blocks.block[1] + row * 8, 16);
    std::memcpy(BandChroma(row, 0) + mbIndex_ * 8, blocks.block[2] + row * 8, 16);
    std::memcpy(BandChroma(row, 1) + mbIndex_ * 8, blocks.block[3] + row * 8, 16);
  }
  ++mbIndex_;
  --mbLeft_;
  if (mbIndex_ == mbPerBand_) {
    // Conversion comes before NextBand because current_ still marks the start of this band; this
    // writer does not move it per macroblock. After the last band NextBand leaves the field, but
    // mbLeft_ is 0 by then and stops further writes.
    ConvertBand();
    NextBand();
  }
  return true;
}

void VntdWriterRGB32TSmooth::ConvertBand() {
  const int pairs = width_ / 2;
  for (int row = 0; row < 8; ++row) {
    const std::int16_t* luma = BandLuma(row);
    std::int16_t* cb = BandChroma(row, 0);
    std::int16_t* cr = BandChroma(row, 1);
    // The last pair has no next one: it takes its own chroma again.
    cb[pairs] = cb[pairs - 1];
    cr[pairs] = cr[pairs - 1];
    std::uint8_t* out = current_ - static_cast<std::ptrdiff_t>(row) * lineStep_;
    const std::uint8_t* alpha = out + 3 * width_;
    // Left to right, each pixel's staged alpha is read before its colour
    // overwrites it; colour never reaches alpha still to be read.
    if (family_ == WriterFamily::Sse2) {
      for (int x = 0; x < width_; x += 16) ConvertSmoothRGB32Sse2(luma + x, cb + x / 2, cr + x / 2, alpha + x, out + 4 * x);
      continue;
    }
    for (int k = 0; k < pairs; ++k) {
      for (int half = 0; half < 2; ++half) {
        const int x = 2 * k + half;
        const std::uint8_t a = alpha[x];
        // With half = 0 the sum is twice the pair's own sample, giving 4 x the sample; with half =
        // 1 it gives 4 x the mean. Chroma 100 followed by 200 yields operands 400 and 600.
        ConvertPixelRGB32(luma[x], 2 * Sat16(cb[k] + cb[k + half]), 2 * Sat16(cr[k] + cr[k + half]), a, out + 4 * x);
      }
    }
  }
}

// ---- packed and planar 4:2:2 -----------------------------------------------

VntdWriterYUV::VntdWriterYUV(DWORD cpuFeatures) : VntdColourWriter(cpuFeatures), fourCC_(kFourCCNone) {
  bottomUp_ = false;
}

bool VntdWriterYUV::Begin(int width, int height, DWORD, DWORD) {
  return family_ != WriterFamily::None && SetGeometry(width, height, 2, false);
}

namespace {

// One macroblock line of sixteen pixels into packed or planar 4:2:2: the
// plain form's YuvByte of every sample, eight at a time.
template <DWORD FourCC>
void WriteYuvLineSse2(const std::int16_t* l0, const std::int16_t* l1, const std::int16_t* u, const std::int16_t* v,
                      std::uint8_t* out) {
  const __m128i y = _mm_packus_epi16(YuvBytes(l0), YuvBytes(l1));
  // Each chroma plane is packed with itself merely to fill the register; just the low eight bytes
  // are used.
  const __m128i cb = _mm_packus_epi16(YuvBytes(u), YuvBytes(u)), cr = _mm_packus_epi16(YuvBytes(v), YuvBytes(v));
  auto* o = reinterpret_cast<__m128i*>(out);
  if constexpr (FourCC == kFourCCY16) {
    // Y16 is planar within each group of 16 pixels: 16 luma bytes, then 8 Cb and 8 Cr, 32 bytes in
    // all.
    _mm_storeu_si128(o, y);
    _mm_storel_epi64(o + 1, cb);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 24), cr);
  } else if constexpr (FourCC == kFourCCUyvy) {
    const __m128i c = _mm_unpacklo_epi8(cb, cr);
    _mm_storeu_si128(o, _mm_unpacklo_epi8(c, y));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(c, y));
  } else {
    const __m128i c = FourCC == kFourCCYuy2 ? _mm_unpacklo_epi8(cb, cr) : _mm_unpacklo_epi8(cr, cb);
    _mm_storeu_si128(o, _mm_unpacklo_epi8(y, c));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(y, c));
  }
}

template <DWORD FourCC>
void WriteYuvMacroblockSse2(const BlockSet& blocks, std::uint8_t* out, std::ptrdiff_t lineStep) {
  for (int row = 0; row < 8; ++row, out += lineStep)
    WriteYuvLineSse2<FourCC>(blocks.block[0] + row * 8, blocks.block[1] + row * 8, blocks.block[2] + row * 8,
                             blocks.block[3] + row * 8, out);
}

}  // namespace

bool VntdWriterYUV::WriteMacroblock(const BlockSet& blocks, int, int, int) {
  if (family_ == WriterFamily::None) return false;
  int y0, cb, y1, cr;  // byte offsets of a pair
  switch (fourCC_) {
    case kFourCCUyvy:
      cb = 0, y0 = 1, cr = 2, y1 = 3;
      break;
    case kFourCCYuy2:
      y0 = 0, cb = 1, y1 = 2, cr = 3;
      break;
    case kFourCCYvyu:
      y0 = 0, cr = 1, y1 = 2, cb = 3;
      break;
    case kFourCCY16:
      // The -1 offsets mark the planar layout; the plain loop tests y0 < 0 to choose it.
      y0 = cb = y1 = cr = -1;
      break;
    default:
      return false;  // no kernel: the frame stays as it is
  }
  // Comes after the format check so that an unsupported format does not move the position.
  if (!NextMacroblock()) return false;
  if (family_ == WriterFamily::Sse2) {
    switch (fourCC_) {
      case kFourCCUyvy: WriteYuvMacroblockSse2<kFourCCUyvy>(blocks, current_, lineStep_); break;
      case kFourCCYuy2: WriteYuvMacroblockSse2<kFourCCYuy2>(blocks, current_, lineStep_); break;
      case kFourCCYvyu: WriteYuvMacroblockSse2<kFourCCYvyu>(blocks, current_, lineStep_); break;
      // Only Y16 can get here, since the first switch has returned for other formats.
      default: WriteYuvMacroblockSse2<kFourCCY16>(blocks, current_, lineStep_); break;
    }
  } else {
    for (int row = 0; row < 8; ++row) {
      std::uint8_t* out = current_ + static_cast<std::ptrdiff_t>(row) * lineStep_;
      const std::int16_t* l0 = blocks.block[0] + row * 8;
      const std::int16_t* l1 = blocks.block[1] + row * 8;
      const std::int16_t* u = blocks.block[2] + row * 8;
      const std::int16_t* v = blocks.block[3] + row * 8;
      for (int k = 0; k < 8; ++k) {
        // Pairs 0-3 come from the left luma block and 4-7 from the right one: k = 5 reads l1[2]
        // and l1[3].
        const std::int16_t ya = k < 4 ? l0[2 * k] : l1[2 * k - 8];
        const std::int16_t yb = k < 4 ? l0[2 * k + 1] : l1[2 * k - 7];
        if (y0 < 0) {
          out[2 * k] = YuvByte(ya);
          out[2 * k + 1] = YuvByte(yb);
          out[16 + k] = YuvByte(u[k]);
          out[24 + k] = YuvByte(v[k]);
        } else {
          std::uint8_t* pair = out + 4 * k;
          pair[y0] = YuvByte(ya);
          pair[y1] = YuvByte(yb);
          pair[cb] = YuvByte(u[k]);
          pair[cr] = YuvByte(v[k]);
        }
      }
    }
  }
  current_ += 32;
  ++mbIndex_;
  --mbLeft_;
  return true;
}

VntdWriterYUVT::VntdWriterYUVT(DWORD cpuFeatures)
    : VntdWriterRGB32T(cpuFeatures), features_(cpuFeatures), fourCC_(kFourCCNone) {
  bottomUp_ = false;
}

VntdWriterYUVT::~VntdWriterYUVT() { delete inner_; }

// May be called before Begin: the value is kept here and handed to the inner writer once Begin
// creates it.
void VntdWriterYUVT::SetFourCC(DWORD fourCC) {
  fourCC_ = fourCC;
  if (inner_ != nullptr) inner_->SetFourCC(fourCC);
}

// Each call creates a new inner writer without an output buffer, so SetOutput has to follow Begin,
// or packed formats write nothing. The geometry of 3 bytes per pixel set here serves Y16A, while
// the inner writer keeps its own of 2.
bool VntdWriterYUVT::Begin(int width, int height, DWORD a, DWORD b) {
  delete inner_;
  inner_ = new (std::nothrow) VntdWriterYUV(features_);
  if (inner_ == nullptr) return false;
  inner_->SetFourCC(fourCC_);
  if (!inner_->Begin(width, height, a, b)) return false;
  return family_ != WriterFamily::None && SetGeometry(width, height, 3, false);
}

void VntdWriterYUVT::SetOutput(std::uint8_t* bits) {
  VntdPixelWriter::SetOutput(bits);
  if (inner_ != nullptr) inner_->SetOutput(bits);
}

// Calls the base version directly, as the RGB32 one would place the alpha for 4-byte pixels.
void VntdWriterYUVT::StartField(int field) {
  VntdPixelWriter::StartField(field);
  // Alpha takes the last third of the 3 x width line. The cursor ends a line at 3 x width and the
  // next stage is at 6 x width + 2 x width, hence 5 x width.
  StartAlpha(2 * width_, 5 * width_);
  if (fourCC_ != kFourCCY16A) alphaLinesLeft_ = 0;  // alpha only where the format has it
  if (inner_ != nullptr) inner_->StartField(field);
}

void VntdWriterYUVT::WriteAlphaBytes(const std::uint8_t* bytes, std::size_t count) {
  if (fourCC_ == kFourCCY16A) VntdWriterRGB32T::WriteAlphaBytes(bytes, count);
}

void VntdWriterYUVT::FillAlpha(std::uint8_t value, std::size_t count) {
  if (fourCC_ == kFourCCY16A) VntdWriterRGB32T::FillAlpha(value, count);
}

void VntdWriterYUVT::FillFieldOpaque(int field) {
  StartField(field);
  if (fourCC_ == kFourCCY16A) FillAlpha(255, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_ / 2));
}

// Y16A is written here in groups of 48 bytes: 16 luma, 16 alpha, 8 Cb and 8 Cr. The other formats
// are passed on and leave this object's own macroblock count unused.
bool VntdWriterYUVT::WriteMacroblock(const BlockSet& blocks, int column, int row, int field) {
  if (fourCC_ != kFourCCY16A) return inner_ != nullptr && inner_->WriteMacroblock(blocks, column, row, field);
  if (family_ == WriterFamily::None || !NextMacroblock()) return false;
  if (mbIndex_ == 0) alphaOffset_ = 2 * width_;
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* out = current_ + static_cast<std::ptrdiff_t>(r) * lineStep_;
    if (family_ == WriterFamily::Sse2) {
      // Luma, the staged alpha (read before anything is written), Cb and Cr.
      const __m128i alpha = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + alphaOffset_));
      const __m128i y = _mm_packus_epi16(YuvBytes(blocks.block[0] + r * 8), YuvBytes(blocks.block[1] + r * 8));
      const __m128i c = _mm_packus_epi16(YuvBytes(blocks.block[2] + r * 8), YuvBytes(blocks.block[3] + r * 8));
      auto* o = reinterpret_cast<__m128i*>(out);
      _mm_storeu_si128(o, y);
      _mm_storeu_si128(o + 1, alpha);
      _mm_storeu_si128(o + 2, c);
      continue;
    }
    std::uint8_t alpha[16];
    // The copy is needed for the last macroblock of a line, whose staged alpha lies at bytes
    // 32-47, where its Cb and Cr go.
    std::memcpy(alpha, out + alphaOffset_, 16);
    for (int i = 0; i < 8; ++i) {
      out[i] = YuvByte(blocks.block[0][r * 8 + i]);
      out[8 + i] = YuvByte(blocks.block[1][r * 8 + i]);
      out[32 + i] = YuvByte(blocks.block[2][r * 8 + i]);
      out[40 + i] = YuvByte(blocks.block[3][r * 8 + i]);
    }
    std::memcpy(out + 16, alpha, 16);
  }
  current_ += 48;
  // Colour advances 48 bytes and staged alpha 16, so the distance drops by 32: at width 720 from
  // 1440 to 32 at the last macroblock.
  alphaOffset_ -= 32;
  ++mbIndex_;
  --mbLeft_;
  return true;
}

// The caller owns the result. Null also means that the allocation failed, and a processor class
// without kernels is not noticed here but by Begin returning false.
VntdWriterRGB32T* CreatePixelWriter(DWORD compression, WORD bitCount, bool fastDct, DWORD cpuFeatures) {
  if (compression == BI_RGB) {
    if (bitCount != 32) return nullptr;
    if (fastDct) return new (std::nothrow) VntdWriterRGB32T(cpuFeatures);
    return new (std::nothrow) VntdWriterRGB32TSmooth(cpuFeatures);
  }
  switch (compression) {
    case kFourCCUyvy:
    case kFourCCYuy2:
    case kFourCCYvyu:
    case kFourCCY16:
    case kFourCCY16A: {
      auto* writer = new (std::nothrow) VntdWriterYUVT(cpuFeatures);
      if (writer != nullptr) writer->SetFourCC(compression);
      return writer;
    }
    default:
      return nullptr;
  }
}

}  // namespace vntd
