/*
 * Turns the RGB pixels of a segment's five macroblocks into 8 x 8 blocks of luma, Cr and Cb. Init
 * picks the kernels from the two formats and SetFrame finds the picture's top line; after both,
 * FillSegment names the sampling and Fill gives the kernels a source and a destination for each
 * macroblock. A plain kernel working from tables and an SSSE3 one compute the same integers.
 * Filling changes no member of the reader, so two threads can share one if each brings its own
 * pool and neither Init nor SetFrame runs meanwhile.
 */
#include "codecs/DVCPRO50/engine/segment_readers.h"

#include <immintrin.h>

#include <mutex>

#include "codecs/DVCPRO50/engine/macroblock_positions.h"
#include "codecs/common/bgr_pixels_ssse3.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/cpu_features.h"
#include "platform/win/debug.h"

namespace kvdv {
namespace {

alignas(16) std::int16_t gReaderCoefficients[36];
std::once_flag gReaderOnce;

// Each term is the high half of (16 x value) x constant: the floor of value x constant / 4096.
inline int Term(int value, int c) { return (16 * value * c) >> 16; }

// k411 covers 32 x 8 pixels, k411Edge and k420 cover 16 x 16. Each gives four luma blocks, then
// Cr, then Cb.
enum class Shape { k411, k411Edge, k420 };

// Every term by table: a component (0-255) or a sum of four (0-1020) to its floored product.
struct Terms {
  std::int16_t lumaB[256], lumaG[256], lumaR[256];
  std::int16_t crB[1021], crG[1021], crR[1021], cbG[1021], cbR[1021];  // Cb's blue term is Cr's red
};
// Built on the first call; a second thread arriving meanwhile waits for the finished tables. The
// entries are Term's own results, so the kernel only looks up and adds, yet agrees with LumaOf,
// CrOf and CbOf.
const Terms& TermTable() {
  static const Terms t = [] {
    Terms x{};
    for (int v = 0; v < 256; ++v) {
      x.lumaB[v] = static_cast<std::int16_t>(Term(v, 3211));
      x.lumaG[v] = static_cast<std::int16_t>(Term(v, 16515));
      // The luma offset, 8 x (16 - 128) = -896, sits in the red table so that it is added once a
      // pixel.
      x.lumaR[v] = static_cast<std::int16_t>(Term(v, 8421) - 896);
    }
    // Four components of 255 sum to 1020, so the colour tables need 1021 entries.
    for (int v = 0; v < 1021; ++v) {
      x.crB[v] = static_cast<std::int16_t>(Term(v, -582));
      x.crG[v] = static_cast<std::int16_t>(Term(v, -3015));
      x.crR[v] = static_cast<std::int16_t>(Term(v, 3596));
      x.cbG[v] = static_cast<std::int16_t>(Term(v, -2384));
      x.cbR[v] = static_cast<std::int16_t>(Term(v, -1212));
    }
    return x;
  }();
  return t;
}

// Reads one macroblock from its top line down and fills all 384 values of its six blocks. The
// picture is bottom-up, so the next line down lies 720 x P bytes lower in memory.
template <Shape S, int P>
void ReadMacroblock(std::int16_t* blocks, const std::uint8_t* top) {
  constexpr std::ptrdiff_t kLine = -720 * P;
  constexpr int kWidth = S == Shape::k411 ? 32 : 16, kHeight = S == Shape::k411 ? 8 : 16;
  const Terms& t = TermTable();
  // Luma, and each pixel's components summed in pairs (4:2:0) or fours (4:1:1) along its line.
  int sums[16][8][3];
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* p = top + y * kLine;
    std::int16_t* row = blocks + (S == Shape::k411 ? 0 : (y >> 3) * 128) + (y & 7) * 8;
    for (int x = 0; x < kWidth; ++x, p += P) row[(x >> 3) * 64 + (x & 7)] = static_cast<std::int16_t>(t.lumaB[p[0]] + t.lumaG[p[1]] + t.lumaR[p[2]]);
    p = top + y * kLine;
    constexpr int kGroup = S == Shape::k420 ? 2 : 4;
    for (int j = 0; j < kWidth / kGroup; ++j) {
      int b = 0, g = 0, r = 0;
      for (int i = 0; i < kGroup; ++i, p += P) b += p[0], g += p[1], r += p[2];
      sums[y][j][0] = b, sums[y][j][1] = g, sums[y][j][2] = r;
    }
  }
  std::int16_t* cr = blocks + 4 * 64;
  std::int16_t* cb = blocks + 5 * 64;
  for (int row = 0; row < 8; ++row)
    for (int j = 0; j < 8; ++j) {
      int b, g, r;
      if constexpr (S == Shape::k411) {
        b = sums[row][j][0], g = sums[row][j][1], r = sums[row][j][2];
      } else if constexpr (S == Shape::k411Edge) {
        const int line = j < 4 ? row : row + 8;
        b = sums[line][j & 3][0], g = sums[line][j & 3][1], r = sums[line][j & 3][2];
      } else {
        const int l = 4 * (row >> 1) + (row & 1);  // lines l and l + 2 of one field
        b = sums[l][j][0] + sums[l + 2][j][0], g = sums[l][j][1] + sums[l + 2][j][1], r = sums[l][j][2] + sums[l + 2][j][2];
      }
      cr[row * 8 + j] = static_cast<std::int16_t>(t.crB[b] + t.crG[g] + t.crR[r]);
      cb[row * 8 + j] = static_cast<std::int16_t>(t.crR[b] + t.cbG[g] + t.cbR[r]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The SSSE3 form of the 4:1:1 and 4:2:0 readers: sixteen pixels of a line a
// step. A term is the high half of (16 x value) x constant, which the signed
// high-half multiply gives exactly (16 x 1020 stays below 32768); the sums
// are the same integers in another order, so the blocks are the same.
#define KVDV_SSSE3 __attribute__((target("ssse3")))

KVDV_SSSE3 inline __m128i TermV(__m128i v, std::int16_t c) {
  return _mm_mulhi_epi16(_mm_slli_epi16(v, 4), _mm_set1_epi16(c));
}

// Luma of eight pixels (16-bit components).
KVDV_SSSE3 inline __m128i LumaV(__m128i b, __m128i g, __m128i r) {
  return _mm_add_epi16(_mm_add_epi16(TermV(b, 3211), TermV(g, 16515)),
                       _mm_add_epi16(TermV(r, 8421), _mm_set1_epi16(-896)));
}

template <Shape S, int P>
KVDV_SSSE3 void ReadMacroblockSsse3(std::int16_t* blocks, const std::uint8_t* top) {
  static_assert(S == Shape::k411 || S == Shape::k420);
  constexpr std::ptrdiff_t kLine = -720 * P;
  constexpr int kWidth = S == Shape::k411 ? 32 : 16, kHeight = S == Shape::k411 ? 8 : 16;
  const __m128i zero = _mm_setzero_si128(), pairs = _mm_set1_epi8(1), ones = _mm_set1_epi16(1);
  // Per line, the component sums of the chroma groups (pairs for 4:2:0, fours for 4:1:1).
  __m128i sumB[16], sumG[16], sumR[16];
  for (int y = 0; y < kHeight; ++y) {
    std::int16_t* row = blocks + (S == Shape::k411 ? 0 : (y >> 3) * 128) + (y & 7) * 8;
    __m128i hb[2], hg[2], hr[2];
    for (int half = 0; half < kWidth / 16; ++half) {
      __m128i b, g, r;
      codec_simd::LoadBgr16<P>(top + y * kLine + half * 16 * P, b, g, r);
      const __m128i y0 = LumaV(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(r, zero));
      const __m128i y1 = LumaV(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(r, zero));
      // The second sixteen pixels of a 4:1:1 line belong to luma blocks 2 and 3, which start 128
      // values further on.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + half * 128), y0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + half * 128 + 64), y1);
      // Adds neighbouring bytes as unsigned values times 1. A pair reaches 510 at most, so the
      // instruction's signed saturation never acts.
      hb[half] = _mm_maddubs_epi16(b, pairs);
      hg[half] = _mm_maddubs_epi16(g, pairs);
      hr[half] = _mm_maddubs_epi16(r, pairs);
    }
    if constexpr (S == Shape::k420) {
      sumB[y] = hb[0], sumG[y] = hg[0], sumR[y] = hr[0];
    } else {
      // Pairs to fours: eight sums from the two halves.
      sumB[y] = _mm_packs_epi32(_mm_madd_epi16(hb[0], ones), _mm_madd_epi16(hb[1], ones));
      // The first half supplies the low four lanes, which keeps the groups in order from left to
      // right. Sums of at most 1020 pass the saturating pack unchanged.
      sumG[y] = _mm_packs_epi32(_mm_madd_epi16(hg[0], ones), _mm_madd_epi16(hg[1], ones));
      sumR[y] = _mm_packs_epi32(_mm_madd_epi16(hr[0], ones), _mm_madd_epi16(hr[1], ones));
    }
  }
  std::int16_t* cr = blocks + 4 * 64;
  std::int16_t* cb = blocks + 5 * 64;
  for (int row = 0; row < 8; ++row) {
    __m128i b, g, r;
    if constexpr (S == Shape::k411) {
      b = sumB[row], g = sumG[row], r = sumR[row];
    } else {
      const int l = 4 * (row >> 1) + (row & 1);  // lines l and l + 2 of one field
      b = _mm_add_epi16(sumB[l], sumB[l + 2]);
      g = _mm_add_epi16(sumG[l], sumG[l + 2]);
      r = _mm_add_epi16(sumR[l], sumR[l + 2]);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + row * 8),
                     _mm_add_epi16(_mm_add_epi16(TermV(b, -582), TermV(g, -3015)), TermV(r, 3596)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + row * 8),
                     _mm_add_epi16(_mm_add_epi16(TermV(b, 3596), TermV(g, -2384)), TermV(r, -1212)));
  }
}
#undef KVDV_SSSE3

// Decided once. A processor class outside the SSE2 kernel family stays with the plain kernel even
// if it has SSSE3.
bool UseSsse3() {
  static const bool ssse3 = KernelFamilyOf(GetCpuClass()) == KernelFamily::Sse2 && __builtin_cpu_supports("ssse3");
  return ssse3;
}
#endif

// Works through the pairs up to the first null destination, so the list must be closed. Five
// macroblocks fit because the sixth slot stays null.
template <Shape S, int P>
void RunList(const SegmentJob& job) {
#if defined(__x86_64__) || defined(__i386__)
  // The edge shape has no SSSE3 form: the kernel's static_assert would stop the build if it were
  // instantiated here.
  if constexpr (S != Shape::k411Edge) {
    if (UseSsse3()) {
      for (const SegmentJob::Pair* p = job.pairs; p->destination; ++p) ReadMacroblockSsse3<S, P>(p->destination, p->source);
      return;
    }
  }
#endif
  for (const SegmentJob::Pair* p = job.pairs; p->destination; ++p) ReadMacroblock<S, P>(p->destination, p->source);
}

// Reads slot 4 alone, so an edge macroblock has to be the fifth of its segment. Fill empties that
// slot afterwards.
template <Shape S, int P>
void RunEdge(const SegmentJob& job) {
  ReadMacroblock<S, P>(job.pairs[4].destination, job.pairs[4].source);
}

// The kernel for KV50: it leaves the pool's blocks as they are. Fill also compares main_ with it
// to skip the prefetch.
void ReadNothing(const SegmentJob&) {}

// Asks for the picture lines of a segment's five macroblocks ahead of their
// reading: the shuffle scatters them over the picture, out of reach of the
// processor's own stride prefetch.
void PrefetchSegment(const std::uint8_t* topLine, int p, Sampling sampling, int sequences, int sequence, int segment) {
  for (int j = 0; j < 5; ++j) {
    const MacroblockPlace at = MacroblockPositions(sampling, sequences, sequence, segment, j);
    const bool wide = sampling == Sampling::k411 && !at.edge;
    const int bytes = (wide ? 32 : 16) * p, lines = wide ? 8 : 16;
    const std::uint8_t* line = topLine + static_cast<std::ptrdiff_t>(at.x) * p - static_cast<std::ptrdiff_t>(720) * p * at.y;
    for (int y = 0; y < lines; ++y, line -= 720 * p) {
      // One request per 64 bytes, then one for the last byte, as a line need not start on a cache
      // line. 96 bytes that start 40 bytes into one touch three, and offsets 0, 64 and 95 reach
      // all three.
      for (int off = 0; off < bytes; off += 64) __builtin_prefetch(line + off);
      __builtin_prefetch(line + bytes - 1);
    }
  }
}

}  // namespace

const std::int16_t* ReaderCoefficients = nullptr;

// Each term is floored before the sum, as in the kernels. White gives 199 + 1028 + 524 - 896 =
// 855, where flooring the total once would give 856.
std::int16_t LumaOf(int r, int g, int b) {
  return static_cast<std::int16_t>(Term(b, 3211) + Term(g, 16515) + Term(r, 8421) - 896);
}
// The arguments are sums of four components, not averages. For white (1020 each) the terms are
// -145, -751 and 895, so Cr is -1 rather than 0; Cb comes to -1 as well.
std::int16_t CrOf(int r, int g, int b) { return static_cast<std::int16_t>(Term(b, -582) + Term(g, -3015) + Term(r, 3596)); }
std::int16_t CbOf(int r, int g, int b) { return static_cast<std::int16_t>(Term(b, 3596) + Term(g, -2384) + Term(r, -1212)); }

void Read411Rgb24(const SegmentJob& job) { RunList<Shape::k411, 3>(job); }
void Read411Rgb24Prefetch(const SegmentJob& job) { RunList<Shape::k411, 3>(job); }
void Read411EdgeRgb24(const SegmentJob& job) { RunEdge<Shape::k411Edge, 3>(job); }
void Read411EdgeRgb24Prefetch(const SegmentJob& job) { RunEdge<Shape::k411Edge, 3>(job); }
void Read411Rgb32(const SegmentJob& job) { RunList<Shape::k411, 4>(job); }
void Read411Rgb32Prefetch(const SegmentJob& job) { RunList<Shape::k411, 4>(job); }
void Read411EdgeRgb32(const SegmentJob& job) { RunEdge<Shape::k411Edge, 4>(job); }
void Read411EdgeRgb32Prefetch(const SegmentJob& job) { RunEdge<Shape::k411Edge, 4>(job); }
void Read420Rgb24(const SegmentJob& job) { RunList<Shape::k420, 3>(job); }
void Read420Rgb24Prefetch(const SegmentJob& job) { RunList<Shape::k420, 3>(job); }
void Read420Rgb32(const SegmentJob& job) { RunList<Shape::k420, 4>(job); }
void Read420Rgb32Prefetch(const SegmentJob& job) { RunList<Shape::k420, 4>(job); }

// Checks shape and pixel size before anything is written, so a false return leaves `blocks`
// untouched. The edge shape is not offered.
bool ReadMacroblockWith(ReaderForm form, int shape, int pixelBytes, std::int16_t* blocks, const std::uint8_t* top) {
  if (shape != 411 && shape != 420) return false;
  if (pixelBytes != 3 && pixelBytes != 4) return false;
  const bool k411 = shape == 411, rgb24 = pixelBytes == 3;
  if (form == ReaderForm::kPlain) {
    if (k411) rgb24 ? ReadMacroblock<Shape::k411, 3>(blocks, top) : ReadMacroblock<Shape::k411, 4>(blocks, top);
    else rgb24 ? ReadMacroblock<Shape::k420, 3>(blocks, top) : ReadMacroblock<Shape::k420, 4>(blocks, top);
    return true;
  }
#if defined(__x86_64__) || defined(__i386__)
  // Asks only what the processor can run, not its class as UseSsse3 does, so the two forms can be
  // compared even where the readers would choose the plain one.
  if (!__builtin_cpu_supports("ssse3")) return false;
  if (k411) rgb24 ? ReadMacroblockSsse3<Shape::k411, 3>(blocks, top) : ReadMacroblockSsse3<Shape::k411, 4>(blocks, top);
  else rgb24 ? ReadMacroblockSsse3<Shape::k420, 3>(blocks, top) : ReadMacroblockSsse3<Shape::k420, 4>(blocks, top);
  return true;
#else
  return false;
#endif
}

SegmentReader::SegmentReader() {
  // Readers may be built on several threads; the table is filled once, and the pointer is set only
  // after the last value is in.
  std::call_once(gReaderOnce, [] {
    static constexpr std::int16_t kValues[9] = {3211, -896, 16515, 8421, -582, -3015, 3596, -2384, -1212};
    for (int i = 0; i < 9; ++i)
      for (int lane = 0; lane < 4; ++lane) gReaderCoefficients[i * 4 + lane] = kValues[i];
    ReaderCoefficients = gReaderCoefficients;
  });
}

// Needs lines_, which the derived constructors set: KVDV is read as 4:1:1 with 480 lines and as
// 4:2:0 with 576, while KV25 is 4:1:1 with either. A null format counts as an unknown one and
// gives false.
bool SegmentReader::Init(const BITMAPINFOHEADER* compressedFormat, const BITMAPINFOHEADER* sourceFormat) {
  main_ = edge_ = nullptr;
  fourCC_ = compressedFormat ? compressedFormat->biCompression : kFourCC_NONE;
  bitCount_ = sourceFormat ? sourceFormat->biBitCount : 0;
  const bool is411 = fourCC_ == kFourCC_KV25 || (fourCC_ == kFourCC_KVDV && lines_ == 480);
  const bool is420 = fourCC_ == kFourCC_KVDV && lines_ == 576;
  if (!is411 && !is420 && fourCC_ != kFourCC_KV50) {
    fourCC_ = kFourCC_NONE;
    bitCount_ = 0;
    return false;
  }
  // fourCC_ stays set here while main_ is null, so a later FillSegment reports the failure. After
  // an unknown compression it returns silently instead.
  if (bitCount_ != 24 && bitCount_ != 32) return false;
  // Every processor gets a kernel; the prefetching members are the same code.
  const bool rgb24 = bitCount_ == 24;
  if (fourCC_ == kFourCC_KV50) {
    main_ = ReadNothing;
  } else if (is411) {
    main_ = rgb24 ? Read411Rgb24 : Read411Rgb32;
    edge_ = rgb24 ? Read411EdgeRgb24 : Read411EdgeRgb32;
  } else {
    main_ = rgb24 ? Read420Rgb24 : Read420Rgb32;
  }
  return true;
}

// Finds the top line, which is the last in memory: with 480 lines of 24 bits it starts 479 x 2160
// = 1034640 bytes in. Fill steps by the pixel size given to Init, so both calls must be given the
// same bit count. A null or unsupported source clears the line, and Fill then refuses to read.
void SegmentReader::SetFrame(const BITMAPINFOHEADER* sourceFormat, const std::uint8_t* sourceBits) {
  const int bits = sourceFormat ? sourceFormat->biBitCount : 0;
  if ((bits != 24 && bits != 32) || !sourceBits) {
    topLine_ = nullptr;
    return;
  }
  topLine_ = sourceBits + static_cast<std::ptrdiff_t>(lines_ - 1) * 720 * (bits / 8);
}

// Except for KV50, the pool must hold six blocks a macroblock, since the kernels write Cr and Cb
// as blocks 4 and 5 behind FirstBlock.
void SegmentReader::Fill(SegmentBufferPool& pool, Sampling sampling, int sequences, std::uint32_t sequence,
                         int segment, int ahead, const char* sourceName) {
  if (!main_ || !topLine_) {
    OutputDebugStringA(sourceName);
    OutputDebugStringA(" : Exception while fill video segment\n");
    return;
  }
  const int p = bitCount_ / 8;
  SegmentJob job{};
  job.coefficients = ReaderCoefficients;
  bool edge = false;
  for (int j = 0; j < 5; ++j) {
    const MacroblockPlace at = MacroblockPositions(sampling, sequences, static_cast<int>(sequence), segment, j);
    // x counts pixels to the right and y lines down from the top, hence the subtraction in a
    // bottom-up picture.
    job.pairs[j] = {pool.FirstBlock(j), topLine_ + static_cast<std::ptrdiff_t>(at.x) * p -
                                            static_cast<std::ptrdiff_t>(720) * p * at.y};
    edge = edge || at.edge;
  }
  if (main_ != ReadNothing) {
    // The segment this thread takes next loads while this one is coded.
    if (ahead >= 0 && ahead < 27) PrefetchSegment(topLine_, p, sampling, sequences, static_cast<int>(sequence), ahead);
  }
  // The edge macroblock goes first, then its slot is cleared so that the main list ends after
  // four. Left in place, it would be read again as 32 x 8 pixels, over the blocks just filled.
  if (edge) {
    edge_(job);
    job.pairs[4] = {nullptr, nullptr};
  }
  main_(job);
}

// 480 lines make ten DIF sequences. Both KVDV and KV25 are 4:1:1 here; only KV50 differs.
void SegmentReader525::FillSegment(SegmentBufferPool& pool, std::uint32_t sequence, int segment, int ahead) {
  if (fourCC_ == kFourCC_NONE) return;
  const Sampling s = fourCC_ == kFourCC_KV50 ? Sampling::k422 : Sampling::k411;
  Fill(pool, s, 10, sequence, segment, ahead, "SegmentReader525");
}

// 576 lines make twelve sequences, and here KVDV is 4:2:0 while KV25 stays 4:1:1.
void SegmentReader625::FillSegment(SegmentBufferPool& pool, std::uint32_t sequence, int segment, int ahead) {
  if (fourCC_ == kFourCC_NONE) return;
  const Sampling s = fourCC_ == kFourCC_KV50 ? Sampling::k422 : (fourCC_ == kFourCC_KV25 ? Sampling::k411 : Sampling::k420);
  Fill(pool, s, 12, sequence, segment, ahead, "SegmentReader625");
}

}  // namespace kvdv
