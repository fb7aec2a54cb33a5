/*
 * Cuts one field of a frame into macroblocks, each 16 pixels by 8 field lines, and writes each as
 * two luma blocks, one Cb and one Cr block of samples scaled to 8 x (level - 128).
 * CreatePixelReader picks a reader from the header, Begin checks the header and sets the geometry,
 * and StartField places the read position from the source pointer, so both must be in place before
 * it. ReadMacroblock then walks left to right, band by band, until it returns false. A kernel does
 * the pixel conversion and knows nothing of position beyond a start pointer and a signed line
 * step.
 */
#include "codecs/VNTD/engine/pixel_readers.h"

#include <immintrin.h>

#include <new>

#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/common/bgr_pixels_ssse3.h"
#include "codecs/common/cpu_class.h"

namespace vntd {

// Maps a processor class to a kernel family. For RGB only Mmx changes the values; Sse and Plain
// share the portable full-precision kernel.
ReaderFamily ReaderFamilyOf(DWORD cpuClass) {
  switch (cpuClass) {
    case kCpuMmx:
    case kCpuMmxCmov:
      return ReaderFamily::Mmx;
    case kCpuSse:
    case kCpuAmdMmxExt:
    case kCpuAmdSse:
      return ReaderFamily::Sse;
    case kCpuSse2:
    case kCpuAmdSse2:
      return ReaderFamily::Sse2;
    default:
      // A processor without MMX (or a probe that failed): the portable kernels.
      return ReaderFamily::Plain;
  }
}

namespace {

// Luma of one pixel. The MMX family keeps one bit less of each product.
template <bool kMmx>
std::int16_t RgbLuma(int b, int g, int r) {
  if constexpr (kMmx) {
    const std::int32_t s = Sat16(Sat16(FloorMul(3211, b, 9) + FloorMul(16515, g, 9)) + FloorMul(8421, r, 9));
    return static_cast<std::int16_t>(Sat16(s - 7164) >> 3);
  } else {
    // The products hold luma times 128. The constant 14328 is 112 x 128 - 8: it moves black from
    // 16 to 16 - 128 and adds half a step for the final shift. White gives 3198 + 16450 + 8388 =
    // 28036, then 13708 >> 4 = 856, or 8 x (235 - 128).
    const std::int32_t s = Sat16(Sat16(FloorMul(3211, b, 8) + FloorMul(16515, g, 8)) + FloorMul(8421, r, 8));
    return static_cast<std::int16_t>(Sat16(s - 14328) >> 4);
  }
}

// Chroma of a pixel pair, the same in every family.
void RgbChroma(int b0, int g0, int r0, int b1, int g1, int r1, std::int16_t& cb, std::int16_t& cr) {
  // Each product already covers both pixels, so the sums stand for 64 times the average and the
  // last shift by 3 leaves 8 times. Cb and Cr reuse the same three products. For two grey pixels
  // of 128 these are 3596, 6029 and 3596; both differences come to 1, and (1 + 4) >> 3 = 0.
  const std::int32_t sb = FloorMul(14385, b0 + b1, 10);
  const std::int32_t sg = FloorMul(12059, g0 + g1, 9);
  const std::int32_t sr = FloorMul(14385, r0 + r1, 10);
  cb = static_cast<std::int16_t>(Sat16(Sat16(Sat16(sb - FloorMul(25912, sg, 16)) - FloorMul(22094, sr, 16)) + 4) >> 3);
  cr = static_cast<std::int16_t>(Sat16(Sat16(Sat16(sr - (sg >> 1)) - FloorMul(10599, sb, 16)) + 4) >> 3);
}

// Bytes are taken in the order blue, green, red, and a fourth byte is skipped. Pixel 10 of a line
// lands in luma block 1, column 2, while its pair fills chroma column 5.
template <int kBytesPerPixel, bool kMmx>
void RgbKernel(BlockSet& blocks, const std::uint8_t* first, std::ptrdiff_t lineStep) {
  for (int row = 0; row < 8; ++row) {
    const std::uint8_t* p = first + row * lineStep;
    for (int x = 0; x < 16; x += 2) {
      const std::uint8_t* a = p + x * kBytesPerPixel;
      const std::uint8_t* b = a + kBytesPerPixel;
      blocks.block[x >> 3][row * 8 + (x & 7)] = RgbLuma<kMmx>(a[0], a[1], a[2]);
      blocks.block[x >> 3][row * 8 + (x & 7) + 1] = RgbLuma<kMmx>(b[0], b[1], b[2]);
      RgbChroma(a[0], a[1], a[2], b[0], b[1], b[2], blocks.block[2][row * 8 + x / 2], blocks.block[3][row * 8 + x / 2]);
    }
  }
}

// A component in the high byte of a little-endian word keeps the low byte's
// top three bits as a fraction; one in the low byte is exact.
inline std::int16_t HighComponent(const std::uint8_t* w) {
  // Flipping the top bit subtracts 128 from the high byte. A high byte of 130 over a low byte of
  // 224 gives 736 >> 5 = 23, which is 8 x 2 plus a fraction of 7.
  return static_cast<std::int16_t>(static_cast<std::int16_t>((w[0] | (w[1] << 8)) ^ 0x8000) >> 5);
}
inline std::int16_t LowComponent(const std::uint8_t* w) { return static_cast<std::int16_t>(8 * (w[0] - 128)); }
// Y16 bytes: the byte repeated in both halves of the word.
inline std::int16_t PlanarSample(std::uint8_t b) {
  // The flip comes before the repeat, so the fraction is made of the flipped byte's top bits: 255
  // gives 1019, not 1016, and 0 gives -1020.
  const int x = b ^ 0x80;
  return static_cast<std::int16_t>(static_cast<std::int16_t>(x | (x << 8)) >> 5);
}

// Packed pairs: offsets of Y0, Y1, Cb, Cr in the four bytes of a pair.
template <int kY0, int kCb, int kY1, int kCr>
void PackedKernel(BlockSet& blocks, const std::uint8_t* first, std::ptrdiff_t lineStep) {
  auto sample = [](const std::uint8_t* pair, int offset) {
    // An odd offset is the high half of its word, so the byte before it, which belongs to another
    // component, supplies the fraction.
    return (offset & 1) ? HighComponent(pair + offset - 1) : LowComponent(pair + offset);
  };
  for (int row = 0; row < 8; ++row) {
    const std::uint8_t* p = first + row * lineStep;
    for (int k = 0; k < 8; ++k) {
      const std::uint8_t* pair = p + 4 * k;
      const int x = 2 * k;
      blocks.block[x >> 3][row * 8 + (x & 7)] = sample(pair, kY0);
      blocks.block[x >> 3][row * 8 + (x & 7) + 1] = sample(pair, kY1);
      blocks.block[2][row * 8 + k] = sample(pair, kCb);
      blocks.block[3][row * 8 + k] = sample(pair, kCr);
    }
  }
}

// Groups of 16 pixels: 16 luma bytes, `kAlphaBytes` skipped, 8 Cb, 8 Cr.
template <int kAlphaBytes>
void PlanarKernel(BlockSet& blocks, const std::uint8_t* first, std::ptrdiff_t lineStep) {
  for (int row = 0; row < 8; ++row) {
    const std::uint8_t* p = first + row * lineStep;
    for (int i = 0; i < 8; ++i) {
      blocks.block[0][row * 8 + i] = PlanarSample(p[i]);
      blocks.block[1][row * 8 + i] = PlanarSample(p[8 + i]);
      // Chroma follows the luma and any alpha, so a group takes 32 bytes, or 48 with alpha. That
      // matches the 16 x bytesPerPixel by which ReadWith advances.
      blocks.block[2][row * 8 + i] = PlanarSample(p[16 + kAlphaBytes + i]);
      blocks.block[3][row * 8 + i] = PlanarSample(p[24 + kAlphaBytes + i]);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The SSSE3 form of the SSE and SSE2 families' RGB kernel: a line of sixteen
// pixels a step. Each floored product is a high-half product of the value
// moved up by the shift's complement (unsigned where the moved value passes
// 32767), each Sat16 a saturating 16-bit add: the plain kernel's values.
#define VNTD_SSSE3 __attribute__((target("ssse3")))

// Luma of eight pixels: (c x v) >> 8 is the unsigned high half of (v << 8) x c.
VNTD_SSSE3 inline __m128i LumaV(__m128i b, __m128i g, __m128i r) {
  // v << 8 reaches 65280, which a signed multiply would read as negative.
  auto term = [](__m128i v, short c) { return _mm_mulhi_epu16(_mm_slli_epi16(v, 8), _mm_set1_epi16(c)); };
  const __m128i s = _mm_adds_epi16(_mm_adds_epi16(term(b, 3211), term(g, 16515)), term(r, 8421));
  return _mm_srai_epi16(_mm_subs_epi16(s, _mm_set1_epi16(14328)), 4);
}

template <int kBytesPerPixel>
VNTD_SSSE3 void RgbKernelSsse3(BlockSet& blocks, const std::uint8_t* first, std::ptrdiff_t lineStep) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(1), four = _mm_set1_epi16(4);
  for (int row = 0; row < 8; ++row) {
    __m128i b, g, r;
    codec_simd::LoadBgr16<kBytesPerPixel>(first + row * lineStep, b, g, r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks.block[0] + row * 8),
                     LumaV(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(r, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks.block[1] + row * 8),
                     LumaV(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(r, zero)));
    // Pair sums (at most 510); (c x sum) >> 10 and >> 9 as high halves.
    const __m128i sb = _mm_mulhi_epi16(_mm_slli_epi16(_mm_maddubs_epi16(b, ones), 6), _mm_set1_epi16(14385));
    // Green is moved up by 7, and 510 << 7 = 65280 needs the unsigned multiply; blue and red move
    // by 6 and reach only 32640, so the signed one serves.
    const __m128i sg = _mm_mulhi_epu16(_mm_slli_epi16(_mm_maddubs_epi16(g, ones), 7), _mm_set1_epi16(12059));
    const __m128i sr = _mm_mulhi_epi16(_mm_slli_epi16(_mm_maddubs_epi16(r, ones), 6), _mm_set1_epi16(14385));
    const __m128i cb = _mm_subs_epi16(_mm_subs_epi16(sb, _mm_mulhi_epi16(sg, _mm_set1_epi16(25912))),
                                      _mm_mulhi_epi16(sr, _mm_set1_epi16(22094)));
    const __m128i cr = _mm_subs_epi16(_mm_subs_epi16(sr, _mm_srai_epi16(sg, 1)),
                                      _mm_mulhi_epi16(sb, _mm_set1_epi16(10599)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks.block[2] + row * 8), _mm_srai_epi16(_mm_adds_epi16(cb, four), 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks.block[3] + row * 8), _mm_srai_epi16(_mm_adds_epi16(cr, four), 3));
  }
}
#undef VNTD_SSSE3
#endif

ReaderKernel RgbKernelFor(ReaderFamily family, int bytesPerPixel) {
#if defined(__x86_64__) || defined(__i386__)
  // The Sse2 family doesn't imply SSSE3, hence the separate probe. Both kernels give the same
  // values, so the choice affects speed only.
  if (family == ReaderFamily::Sse2 && __builtin_cpu_supports("ssse3"))
    return bytesPerPixel == 3 ? &RgbKernelSsse3<3> : &RgbKernelSsse3<4>;
#endif
  const bool mmx = family == ReaderFamily::Mmx;
  if (bytesPerPixel == 3) return mmx ? &RgbKernel<3, true> : &RgbKernel<3, false>;
  return mmx ? &RgbKernel<4, true> : &RgbKernel<4, false>;
}

}  // namespace

// Fills the sizes that the other methods step by. On refusal it returns before any assignment, so
// earlier geometry stays as it was.
bool VntdPixelReader::SetGeometry(const BITMAPINFOHEADER& header, int bytesPerPixel) {
  const std::int64_t w = header.biWidth;
  const std::int64_t h = header.biHeight;
  // Top-down (negative) heights are refused, as are sizes whose frame would not
  // fit the 32-bit geometry.
  if (w <= 0 || h <= 0 || w % 16 != 0 || h % 16 != 0 || w * h * bytesPerPixel > 0x7FFFFFFF) return false;
  width_ = static_cast<std::int32_t>(w);
  height_ = static_cast<std::int32_t>(h);
  // A step covers two frame lines, since a field owns every other line. For 720 x 480 at 3 bytes
  // this gives a step of 4320, a band of 34560, 45 macroblocks per band and 30 bands per field.
  // Widths in multiples of 16 also leave 24-bit lines without padding.
  lineStep_ = 2 * bytesPerPixel * width_;
  bandBytes_ = 8 * lineStep_;
  frameBytes_ = bytesPerPixel * width_ * height_;
  mbPerBand_ = width_ / 16;
  bandsPerField_ = height_ / 16;
  return true;
}

bool VntdPixelReader::Begin(const BITMAPINFOHEADER& header) { return SetGeometry(header, 3) && kernel_ != nullptr; }

void VntdPixelReader::StartField(int field) {
  // The image is stored bottom-up, so its top line is the last in memory: field 0 starts there and
  // field 1 one line before it.
  fieldStart_ = source_ + frameBytes_ - (field ? lineStep_ : lineStep_ / 2);
  current_ = fieldStart_;
  bandIndex_ = 0;
  // Marks the band as used up, so the first read goes through NextBand and sets the position
  // there.
  mbIndex_ = mbPerBand_;
}

void VntdPixelReader::NextBand() {
  // Computed from the field start, because current_ has by now moved along the previous band.
  // Later bands lie at lower addresses.
  current_ = fieldStart_ - static_cast<std::ptrdiff_t>(bandIndex_) * bandBytes_;
  ++bandIndex_;
  mbIndex_ = 0;
}

// Returns false, leaving blocks untouched, when the reader isn't set up or the field is finished;
// it stays finished until the next StartField.
bool VntdPixelReader::ReadWith(BlockSet& blocks, int bytesPerPixel, bool bottomUp) {
  if (kernel_ == nullptr || source_ == nullptr || width_ == 0) return false;
  if (mbIndex_ >= mbPerBand_) {
    if (bandIndex_ >= bandsPerField_) return false;  // the field is read
    NextBand();
  }
  // The sign makes the kernel go down the picture in either storage order.
  kernel_(blocks, current_, bottomUp ? -static_cast<std::ptrdiff_t>(lineStep_) : lineStep_);
  current_ += 16 * bytesPerPixel;
  ++mbIndex_;
  return true;
}

VntdReaderRGB24::VntdReaderRGB24(DWORD cpuClass) : VntdPixelReader(cpuClass) { kernel_ = RgbKernelFor(family_, 3); }

bool VntdReaderRGB24::ReadMacroblock(BlockSet& blocks) { return ReadWith(blocks, 3, true); }

// The base constructor has already chosen the 3-byte kernel, so it is replaced here by the 4-byte
// one.
VntdReaderRGB32T::VntdReaderRGB32T(DWORD cpuClass) : VntdReaderRGB24(cpuClass) { kernel_ = RgbKernelFor(family_, 4); }

bool VntdReaderRGB32T::Begin(const BITMAPINFOHEADER& header) { return SetGeometry(header, 4) && kernel_ != nullptr; }

void VntdReaderRGB32T::StartField(int field) {
  VntdPixelReader::StartField(field);
  StartAlphaLines();
}

bool VntdReaderRGB32T::ReadMacroblock(BlockSet& blocks) { return ReadWith(blocks, 4, true); }

// Hands out one alpha line per call, two frame lines apart like the pixel rows, and null once the
// count is used up.
const std::uint8_t* VntdPixelReader::TakeAlphaLine() {
  if (alphaLinesLeft_ <= 0) return nullptr;
  --alphaLinesLeft_;
  const std::uint8_t* line = alphaLine_;
  alphaLine_ += bottomUp_ ? -static_cast<std::ptrdiff_t>(lineStep_) : lineStep_;
  return line;
}

bool VntdReaderYUV::Begin(const BITMAPINFOHEADER& header) {
  // Cleared first, so that an unknown format leaves no kernel from an earlier Begin and ReadWith
  // refuses to run.
  kernel_ = nullptr;
  switch (header.biCompression) {
    case kFourCCUyvy:
      // The arguments run Y0, Cb, Y1, Cr. The bytes here are Cb, Y0, Cr, Y1, hence offsets 1, 0,
      // 3, 2.
      kernel_ = &PackedKernel<1, 0, 3, 2>;
      break;
    case kFourCCYuy2:
      kernel_ = &PackedKernel<0, 1, 2, 3>;
      break;
    case kFourCCYvyu:
      kernel_ = &PackedKernel<0, 3, 2, 1>;
      break;
    case kFourCCY16:
      kernel_ = &PlanarKernel<0>;
      break;
    default:
      return false;
  }
  return SetGeometry(header, 2);
}

void VntdReaderYUV::StartField(int field) {
  // Stored top-down: field 1 starts one line below field 0, and NextBand adds where the RGB
  // version subtracts.
  fieldStart_ = source_ + (field ? lineStep_ / 2 : 0);
  current_ = fieldStart_;
  bandIndex_ = 0;
  mbIndex_ = mbPerBand_;
}

void VntdReaderYUV::NextBand() {
  current_ = fieldStart_ + static_cast<std::ptrdiff_t>(bandIndex_) * bandBytes_;
  ++bandIndex_;
  mbIndex_ = 0;
}

bool VntdReaderYUV::ReadMacroblock(BlockSet& blocks) { return ReadWith(blocks, 2, false); }

bool VntdReaderY16A::Begin(const BITMAPINFOHEADER& header) {
  kernel_ = nullptr;
  if (header.biCompression != kFourCCY16A) return false;
  kernel_ = &PlanarKernel<16>;
  // Sixteen alpha bytes per sixteen pixels raise the 2 bytes per pixel of the plain planar layout
  // to 3.
  return SetGeometry(header, 3);
}

void VntdReaderY16A::StartField(int field) {
  VntdReaderYUV::StartField(field);
  StartAlphaLines();
}

bool VntdReaderY16A::ReadMacroblock(BlockSet& blocks) { return ReadWith(blocks, 3, false); }

// Null means an unsupported format or a failed allocation; otherwise the caller owns the reader.
// Begin must still be called, since it sets the geometry and, for the YUV formats, the kernel.
VntdPixelReader* CreatePixelReader(const BITMAPINFOHEADER& header, DWORD cpuClass) {
  switch (header.biCompression) {
    case BI_RGB:
      // Only 24 and 32 bits: any other depth would be read past its frame.
      if (header.biBitCount == 24) return new (std::nothrow) VntdReaderRGB24(cpuClass);
      if (header.biBitCount == 32) return new (std::nothrow) VntdReaderRGB32T(cpuClass);
      return nullptr;
    case kFourCCY16A:
      return new (std::nothrow) VntdReaderY16A(cpuClass);
    case kFourCCYuy2:
    case kFourCCUyvy:
    case kFourCCYvyu:
    case kFourCCY16:
      return new (std::nothrow) VntdReaderYUV(cpuClass);
    default:
      return nullptr;
  }
}

}  // namespace vntd
