/*
 * Draws decoded 8 x 8 blocks into a frame as RGB, as packed or grouped 4:2:2 bytes, or as the
 * board's UYVY with its fields apart. A writer chooses a main kernel and, for 4:1:1, an edge
 * kernel; each PutSegment then goes through Place, which finds the five macroblocks' destinations,
 * draws edge ones singly and hands the rest over as a list. Geometry tells the kernels where a
 * pixel's luma and colour lie in the blocks. The frame has to be set before the first segment, and
 * the row step given to Place must match the one built into the kernel.
 */
#include "codecs/DVCPRO50/engine/segment_writers.h"

#include <emmintrin.h>

#include <cstring>
#include <mutex>

#include "codecs/common/cpu_features.h"
#include "platform/win/debug.h"

namespace kvdv {
namespace {

alignas(32) std::int16_t gWriterCoefficients[24];
std::once_flag gCoefficientsOnce;

// Each value fills four neighbouring lanes: -6660, the third, takes entries 8 to 11.
void BuildCoefficients() {
  static constexpr std::int16_t kValues[6] = {9535, 2094, -6660, -3244, 13074, 16531};
  for (int i = 0; i < 6; ++i)
    for (int lane = 0; lane < 4; ++lane) gWriterCoefficients[i * 4 + lane] = kValues[i];
}

// Clamps to 16 bits as a saturating add does, so a large sum stays large instead of turning
// negative.
inline std::int16_t Sat(int v) { return static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }
// Doubles within 16 bits and wraps outside -16384 to 16383: 20000 becomes -25536. The detour
// through unsigned avoids shifting a negative number.
inline std::int16_t Double(std::int16_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v) << 1); }
// The shift rounds towards minus infinity, as the high half of a 16-bit multiply does, so a small
// negative product gives -1 and not 0.
inline int MulHigh(std::int16_t a, int b) { return (a * b) >> 16; }
inline std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

enum class Shape { k411, k411Edge, k420, k422 };
// kBoard has the byte order of kUyvy but takes its line distances from the job, because the
// board's two fields lie apart.
enum class Out { kRgb24, kRgb32, kUyvy, kYuy2, kYvyu, kY16, kBoard };

// Maps a pixel of the macroblock to its place in the blocks. The luma blocks come first, four or
// (4:2:2) two, then Cr, then Cb; kCr is the number of the Cr block.
template <Shape S>
struct Geometry {
  static constexpr int kWidth = S == Shape::k411 ? 32 : 16;
  static constexpr int kHeight = (S == Shape::k411 || S == Shape::k422) ? 8 : 16;
  static constexpr int kCr = S == Shape::k422 ? 2 : 4;
  static int Luma(int x, int y) {
    if constexpr (S == Shape::k411 || S == Shape::k422) return 64 * (x >> 3) + y * 8 + (x & 7);
    else return 64 * ((y >> 3) * 2 + (x >> 3)) + (y & 7) * 8 + (x & 7);
  }
  static int Chroma(int x, int y) {
    if constexpr (S == Shape::k411) return y * 8 + (x >> 2);
    else if constexpr (S == Shape::k411Edge) return (y & 7) * 8 + (y >> 3) * 4 + (x >> 2);
    else if constexpr (S == Shape::k420) return ((y >> 3) * 4 + 2 * ((y & 7) >> 2) + (y & 1)) * 8 + (x >> 1);
    else return y * 8 + (x >> 1);
  }
};

// From one picture line to the next in a 720-pixel frame. The RGB frames are bottom-up, so their
// step is negative; the others run downwards at two bytes a pixel.
template <Out O>
constexpr std::ptrdiff_t kLineStep = (O == Out::kRgb24) ? -2160 : (O == Out::kRgb32 ? -2880 : 1440);

// Eight samples to eight bytes: the saturating add of 8224, the shift by 6, and
// the pack's clamp, as RescaleSample does one at a time.
inline __m128i Rescale(__m128i lo, __m128i hi) {
  const __m128i round = _mm_set1_epi16(8224);
  return _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(lo, round), 6), _mm_srai_epi16(_mm_adds_epi16(hi, round), 6));
}

// The black borders of the board's 768-pixel lines: 24 pixels left of the
// first column's macroblocks, 24 right of the right edge's.
enum class Border { kNone, kLeft, kRight };

// 16 bytes; the streaming kernels bypass the cache where the line allows it.
template <bool Stream>
inline void Store16(std::uint8_t* at, __m128i v) {
  if constexpr (Stream) {
    // A streaming store faults on an address that is not a multiple of 16, so such lines take the
    // ordinary store with the same bytes.
    if ((reinterpret_cast<std::uintptr_t>(at) & 15) == 0) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
      return;
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}

// Cb Y Cr Y lines, sixteen pixels a step.
template <Shape S, Out O, Border B = Border::kNone, bool Stream = false>
void PutMacroblockUyvy(const std::int16_t* blocks, std::uint8_t* dest, const WriterJob& job) {
  using G = Geometry<S>;
  constexpr bool kQuarter = S == Shape::k411 || S == Shape::k411Edge;  // one colour sample per four pixels
  const std::int16_t* cr = blocks + 64 * G::kCr;
  const std::int16_t* cb = cr + 64;
  for (int y = 0; y < G::kHeight; ++y) {
    std::uint8_t* line =
        O == Out::kBoard ? dest + (y & 1) * job.fieldDistance + (y >> 1) * job.rowDistance : dest + y * kLineStep<O>;
    for (int x = 0; x < G::kWidth; x += 16) {
      const __m128i luma = Rescale(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + G::Luma(x, y))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + G::Luma(x + 8, y))));
      const int c = G::Chroma(x, y);
      __m128i u, v;
      // In 4:1:1, sixteen pixels have four colour samples. Loading four and doubling each gives
      // the eight that the Cb Y Cr Y layout needs; a full load would take in samples that belong
      // to other pixels.
      if constexpr (kQuarter) {
        const __m128i u4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + c));
        const __m128i v4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + c));
        u = _mm_unpacklo_epi16(u4, u4);
        v = _mm_unpacklo_epi16(v4, v4);
      } else {
        u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + c));
        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + c));
      }
      // Rescale gives its eight bytes twice and only the low half is used. Interleaving Cb with
      // Cr, then the pairs with luma, puts the bytes in Cb Y Cr Y order, 32 of them for sixteen
      // pixels.
      const __m128i uv = _mm_unpacklo_epi8(Rescale(u, u), Rescale(v, v));
      Store16<Stream>(line + 2 * x, _mm_unpacklo_epi8(uv, luma));
      Store16<Stream>(line + 2 * x + 16, _mm_unpackhi_epi8(uv, luma));
    }
    if constexpr (B != Border::kNone) {
      const __m128i black = _mm_set1_epi32(0x10801080);  // Cb 128, Y 16, Cr 128, Y 16
      // The border is 48 bytes on each line, so the destination needs that much room before its
      // first pixel (left) or after its last (right).
      std::uint8_t* border = B == Border::kLeft ? line - 48 : line + 2 * G::kWidth;
      for (int i = 0; i < 48; i += 16) Store16<Stream>(border + i, black);
    }
  }
}

// Goes by pairs of pixels, which share a colour sample in every shape; in 4:1:1 two neighbouring
// pairs share it. UYVY and the board leave for the sixteen-pixel form at once.
template <Shape S, Out O>
void PutMacroblock(const std::int16_t* blocks, std::uint8_t* dest, const WriterJob& job) {
  using G = Geometry<S>;
  if constexpr (O == Out::kUyvy || O == Out::kBoard) {
    PutMacroblockUyvy<S, O>(blocks, dest, job);
    return;
  }
  const std::int16_t* cr = blocks + 64 * G::kCr;
  const std::int16_t* cb = cr + 64;
  for (int y = 0; y < G::kHeight; ++y) {
    std::uint8_t* line =
        O == Out::kBoard ? dest + (y & 1) * job.fieldDistance + (y >> 1) * job.rowDistance : dest + y * kLineStep<O>;
    for (int x = 0; x < G::kWidth; x += 2) {
      const std::int16_t l0 = blocks[G::Luma(x, y)], l1 = blocks[G::Luma(x + 1, y)];
      const std::int16_t r = cr[G::Chroma(x, y)], b = cb[G::Chroma(x, y)];
      if constexpr (O == Out::kRgb24 || O == Out::kRgb32) {
        constexpr int p = O == Out::kRgb24 ? 3 : 4;
        const Rgb a = ConvertSample(l0, r, b), c = ConvertSample(l1, r, b);
        std::uint8_t* px = line + x * p;
        px[0] = a.b, px[1] = a.g, px[2] = a.r;
        px[p] = c.b, px[p + 1] = c.g, px[p + 2] = c.r;
        // The fourth byte of each 32-bit pixel is written as 0, so nothing of an older frame stays
        // in it.
        if constexpr (p == 4) px[3] = 0, px[7] = 0;
      } else if constexpr (O == Out::kY16) {
        // Groups of 16 pixels: 16 luma bytes, 8 Cb, 8 Cr.
        std::uint8_t* group = line + (x >> 4) * 32;
        const int i = x & 15;
        group[i] = RescaleSample(l0);
        group[i + 1] = RescaleSample(l1);
        group[16 + (i >> 1)] = RescaleSample(b);
        group[24 + (i >> 1)] = RescaleSample(r);
      } else {
        std::uint8_t* px = line + x * 2;
        const std::uint8_t y0 = RescaleSample(l0), y1 = RescaleSample(l1), u = RescaleSample(b), v = RescaleSample(r);
        if constexpr (O == Out::kUyvy || O == Out::kBoard) px[0] = u, px[1] = y0, px[2] = v, px[3] = y1;
        else if constexpr (O == Out::kYuy2) px[0] = y0, px[1] = u, px[2] = y1, px[3] = v;
        else px[0] = y0, px[1] = v, px[2] = y1, px[3] = u;
      }
    }
  }
}

// Draws pairs until the first null block; Place closes the list.
template <Shape S, Out O>
void RunList(const WriterJob& job) {
  for (const WriterJob::Pair* p = job.pairs; p->block; ++p) PutMacroblock<S, O>(p->block, p->destination, job);
}

// Draws slot 0 only and needs no end mark.
template <Shape S, Out O>
void RunEdge(const WriterJob& job) {
  PutMacroblock<S, O>(job.pairs[0].block, job.pairs[0].destination, job);
}

// The board's kernels: a list of macroblocks, or one with its border.
template <Shape S, Border B, bool Stream>
void RunBoard(const WriterJob& job) {
  // A bordered kernel draws slot 0 alone, since only macroblocks at the picture's side have a
  // border; the plain one works through a closed list.
  if constexpr (B == Border::kNone) {
    for (const WriterJob::Pair* p = job.pairs; p->block; ++p)
      PutMacroblockUyvy<S, Out::kBoard, B, Stream>(p->block, p->destination, job);
  } else {
    PutMacroblockUyvy<S, Out::kBoard, B, Stream>(job.pairs[0].block, job.pairs[0].destination, job);
  }
  if constexpr (Stream) _mm_sfence();  // streamed lines are in memory before the frame is announced
}

struct KernelSet {
  WriterKernel plain, stream;
};

// Picks the kernel by feature code. Every code gets one: the portable kernels
// need no extension, and the streaming members are the same code.
WriterKernel Pick(const KernelSet& set, DWORD code) {
  return (code == kFeaturesAmdMmxExt || code == kFeaturesSse || code == kFeaturesSse2) ? set.stream : set.plain;
}

}  // namespace

const std::int16_t* WriterCoefficients = nullptr;
alignas(16) const std::int16_t SampleRoundingTable[8] = {8224, 8224, 8224, 8224, 8224, 8224, 8224, 8224};

// Samples are 64 x the level above or below 128, and the sums here are 16 x the 8-bit result.
// White luma is 107 x 64 = 6848: 13696 x 9535 >> 16 is 1992, plus 2094 makes 4086, and >> 4 gives
// 255. Black, -7168, gives -2086 + 2094 = 8, so 0. Results outside 0 to 255 are clamped at the
// end.
Rgb ConvertSample(std::int16_t y, std::int16_t cr, std::int16_t cb) {
  const std::int16_t yy = Sat(MulHigh(Double(y), 9535) + 2094);
  const std::int16_t r = Sat(MulHigh(Double(cr), 13074) + yy);
  const std::int16_t g = Sat(Sat(MulHigh(Double(cr), -6660) + yy) + MulHigh(Double(cb), -3244));
  const std::int16_t b = Sat(MulHigh(Double(cb), 16531) + yy);
  return {Clamp8(r >> 4), Clamp8(g >> 4), Clamp8(b >> 4)};
}

// 8224 is 128 x 64 + 32: it brings the zero level back to 128 and rounds the division by 64. 6848
// gives 15072 >> 6 = 235, and -7168 gives 1056 >> 6 = 16. Without the saturation, 30000 would wrap
// to a negative sum and come out as 0 instead of 255.
std::uint8_t RescaleSample(std::int16_t sample) { return Clamp8(Sat(sample + 8224) >> 6); }

// Makes a kernel and its Stream twin from the same instantiation, so the choice between them does
// not change a pixel. The edge shape must go with RunEdge, because Place passes it a single
// macroblock.
#define KVDV_DEFINE(name, runner, shape, out)                                          \
  void name(const WriterJob& job) { runner<Shape::shape, Out::out>(job); }            \
  void name##Stream(const WriterJob& job) { runner<Shape::shape, Out::out>(job); }
KVDV_DEFINE(Put411Rgb24, RunList, k411, kRgb24)
KVDV_DEFINE(Put411Rgb32, RunList, k411, kRgb32)
KVDV_DEFINE(Put411EdgeRgb24, RunEdge, k411Edge, kRgb24)
KVDV_DEFINE(Put411EdgeRgb32, RunEdge, k411Edge, kRgb32)
KVDV_DEFINE(Put422Rgb24, RunList, k422, kRgb24)
KVDV_DEFINE(Put422Rgb32, RunList, k422, kRgb32)
KVDV_DEFINE(Put420Rgb24, RunList, k420, kRgb24)
KVDV_DEFINE(Put420Rgb32, RunList, k420, kRgb32)
KVDV_DEFINE(Put411Uyvy, RunList, k411, kUyvy)
KVDV_DEFINE(Put411Yuy2, RunList, k411, kYuy2)
KVDV_DEFINE(Put411Yvyu, RunList, k411, kYvyu)
KVDV_DEFINE(Put411Y16, RunList, k411, kY16)
KVDV_DEFINE(Put411EdgeUyvy, RunEdge, k411Edge, kUyvy)
KVDV_DEFINE(Put411EdgeYuy2, RunEdge, k411Edge, kYuy2)
KVDV_DEFINE(Put411EdgeYvyu, RunEdge, k411Edge, kYvyu)
KVDV_DEFINE(Put411EdgeY16, RunEdge, k411Edge, kY16)
KVDV_DEFINE(Put422Uyvy, RunList, k422, kUyvy)
KVDV_DEFINE(Put422Yuy2, RunList, k422, kYuy2)
KVDV_DEFINE(Put422Yvyu, RunList, k422, kYvyu)
KVDV_DEFINE(Put422Y16, RunList, k422, kY16)
KVDV_DEFINE(Put420Uyvy, RunList, k420, kUyvy)
KVDV_DEFINE(Put420Yuy2, RunList, k420, kYuy2)
KVDV_DEFINE(Put420Yvyu, RunList, k420, kYvyu)
KVDV_DEFINE(Put420Y16, RunList, k420, kY16)
#undef KVDV_DEFINE

#define KVDV_DEFINE_BOARD(name, shape, border)                                               \
  void name(const WriterJob& job) { RunBoard<Shape::shape, Border::border, false>(job); }      \
  void name##Stream(const WriterJob& job) { RunBoard<Shape::shape, Border::border, true>(job); }
KVDV_DEFINE_BOARD(Put411Board, k411, kNone)
KVDV_DEFINE_BOARD(Put411EdgeBoard, k411Edge, kNone)
KVDV_DEFINE_BOARD(Put420Board, k420, kNone)
KVDV_DEFINE_BOARD(Put422Board, k422, kNone)
KVDV_DEFINE_BOARD(Put411BoardFirst, k411, kLeft)
KVDV_DEFINE_BOARD(Put420BoardFirst, k420, kLeft)
KVDV_DEFINE_BOARD(Put422BoardFirst, k422, kLeft)
KVDV_DEFINE_BOARD(Put411EdgeBoardRight, k411Edge, kRight)
KVDV_DEFINE_BOARD(Put420BoardRight, k420, kRight)
KVDV_DEFINE_BOARD(Put422BoardRight, k422, kRight)
#undef KVDV_DEFINE_BOARD

WriterKernel PickKernel(WriterKernel plain, WriterKernel stream, DWORD code) { return Pick({plain, stream}, code); }

bool SegmentWriter::Init(const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) { return true; }

// Writers may be built on several threads; the shared table is filled once, and its pointer is set
// after it.
BitmapSegmentWriter::BitmapSegmentWriter() {
  std::call_once(gCoefficientsOnce, [] {
    BuildCoefficients();
    WriterCoefficients = gWriterCoefficients;
  });
}

// Turns one segment into kernel calls. `rowStep` places the macroblocks, while rowDistance and
// fieldDistance serve the board's kernels inside one; a rowDistance of 0 takes the value of
// rowStep. It writes to the frame and to no member.
void BitmapSegmentWriter::Place(const SegmentBufferPool& pool, Sampling sampling, int sequences,
                                std::uint32_t sequence, int segment, std::ptrdiff_t rowStep, int pixelBytes,
                                std::ptrdiff_t rowDistance, std::ptrdiff_t fieldDistance) const {
  WriterJob job{};
  job.coefficients = WriterCoefficients;
  job.rowDistance = rowDistance ? rowDistance : rowStep;
  job.fieldDistance = fieldDistance;
  int count = 0;
  for (int j = 0; j < 5; ++j) {
    const MacroblockPlace at = MacroblockPositions(sampling, sequences, static_cast<int>(sequence), segment, j);
    std::uint8_t* destination = frame_ + static_cast<std::ptrdiff_t>(at.x) * pixelBytes + at.y * rowStep;
    // An edge macroblock is drawn at once from its own copy of the job, which leaves the list
    // being gathered untouched.
    if (at.edge) {
      WriterJob edge = job;
      edge.pairs[0] = {pool.FirstBlock(j), destination};
      edge.pairs[1] = {nullptr, nullptr};
      edge_(edge);
      continue;
    }
    // `count` moves only for macroblocks that join the list, so an edge one leaves no gap that
    // would end it early.
    job.pairs[count++] = {pool.FirstBlock(j), destination};
  }
  job.pairs[count] = {nullptr, nullptr};
  main_(job);
}

// A bit count other than 24 is treated as 32. Only 4:1:1 gets an edge kernel, the one sampling
// whose right edge needs another shape.
RgbSegmentWriter::RgbSegmentWriter(Sampling sampling, int lines, int bitCount)
    : sampling_(sampling), lines_(lines), pixelBytes_(bitCount == 24 ? 3 : 4) {
  const DWORD code = GetCpuFeatures();
  const bool rgb24 = bitCount == 24;
  switch (sampling) {
    case Sampling::k411:
      main_ = Pick(rgb24 ? KernelSet{Put411Rgb24, Put411Rgb24Stream} : KernelSet{Put411Rgb32, Put411Rgb32Stream}, code);
      edge_ = Pick(rgb24 ? KernelSet{Put411EdgeRgb24, Put411EdgeRgb24Stream}
                         : KernelSet{Put411EdgeRgb32, Put411EdgeRgb32Stream},
                   code);
      break;
    case Sampling::k420:
      main_ = Pick(rgb24 ? KernelSet{Put420Rgb24, Put420Rgb24Stream} : KernelSet{Put420Rgb32, Put420Rgb32Stream}, code);
      break;
    case Sampling::k422:
      main_ = Pick(rgb24 ? KernelSet{Put422Rgb24, Put422Rgb24Stream} : KernelSet{Put422Rgb32, Put422Rgb32Stream}, code);
      break;
  }
}

// Points at the top line, the last one in memory. PutSegment does not check the frame, so this
// comes first, with a real buffer.
void RgbSegmentWriter::SetFrame(std::uint8_t* bits) {
  frame_ = bits + static_cast<std::ptrdiff_t>(lines_ - 1) * 720 * pixelBytes_;
}

void RgbSegmentWriter::PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) {
  // The step is -2160 or -2880 bytes, equal to the kernels' kLineStep; if the two differed,
  // macroblocks would start in the right place but run over the wrong lines.
  Place(pool, sampling_, lines_ == 480 ? 10 : 12, sequence, segment, -720 * pixelBytes_, pixelBytes_);
}

UYVYSegmentWriter::UYVYSegmentWriter(int lines, const char* sourceName) : lines_(lines), sourceName_(sourceName) {}

// Clears the kernels first, so a failed call cannot leave those of an earlier format in use. An
// unknown source also clears variant_, and PutSegment then does nothing; an unknown output keeps
// it, and PutSegment reports the missing kernel.
bool UYVYSegmentWriter::Init(const BITMAPINFOHEADER* outputFormat, const BITMAPINFOHEADER* sourceFormat) {
  main_ = edge_ = nullptr;
  variant_ = sourceFormat ? sourceFormat->biCompression : kFourCC_NONE;
  const bool fourBlock = variant_ == kFourCC_KV50;
  const bool square420 = variant_ == kFourCC_KVDV && lines_ == 576;
  if (variant_ != kFourCC_KVDV && variant_ != kFourCC_KV25 && variant_ != kFourCC_KV50) {
    variant_ = kFourCC_NONE;
    return false;
  }
  const DWORD out = outputFormat ? outputFormat->biCompression : 0;
  int format;
  if (out == kFourCC_UYVY) format = 0;
  else if (out == kFourCC_YUY2) format = 1;
  else if (out == kFourCC_YVYU) format = 2;
  else if (out == kFourCC_Y16) format = 3;
  else return false;
  // The four tables are indexed by `format`, so their rows must keep its order: UYVY, YUY2, YVYU,
  // Y16.
  static const KernelSet k411[4] = {{Put411Uyvy, Put411UyvyStream}, {Put411Yuy2, Put411Yuy2Stream},
                                    {Put411Yvyu, Put411YvyuStream}, {Put411Y16, Put411Y16Stream}};
  static const KernelSet kEdge[4] = {{Put411EdgeUyvy, Put411EdgeUyvyStream}, {Put411EdgeYuy2, Put411EdgeYuy2Stream},
                                     {Put411EdgeYvyu, Put411EdgeYvyuStream}, {Put411EdgeY16, Put411EdgeY16Stream}};
  static const KernelSet k422[4] = {{Put422Uyvy, Put422UyvyStream}, {Put422Yuy2, Put422Yuy2Stream},
                                    {Put422Yvyu, Put422YvyuStream}, {Put422Y16, Put422Y16Stream}};
  static const KernelSet k420[4] = {{Put420Uyvy, Put420UyvyStream}, {Put420Yuy2, Put420Yuy2Stream},
                                    {Put420Yvyu, Put420YvyuStream}, {Put420Y16, Put420Y16Stream}};
  const DWORD code = GetCpuFeatures();
  if (fourBlock) {
    main_ = Pick(k422[format], code);
  } else if (square420) {
    // KVDV with 576 lines is 4:2:0 and has no edge kernel. KV25, and KVDV with other line counts,
    // take the 4:1:1 pair below.
    main_ = Pick(k420[format], code);
  } else {
    main_ = Pick(k411[format], code);
    edge_ = Pick(kEdge[format], code);
  }
  return true;
}

void UYVYSegmentWriter::PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) {
  if (variant_ == kFourCC_NONE) return;
  // Repeats the choice made in Init; the two must agree, or a kernel would be run on blocks laid
  // out for another sampling.
  const Sampling sampling = variant_ == kFourCC_KV50                        ? Sampling::k422
                            : (variant_ == kFourCC_KVDV && lines_ == 576) ? Sampling::k420
                                                                           : Sampling::k411;
  if (!main_ || (sampling == Sampling::k411 && !edge_) || !frame_) {
    OutputDebugStringA(sourceName_);
    OutputDebugStringA(" : Exception while put video segment\n");
    return;
  }
  // A thrown exception is reported and goes no further. Macroblocks drawn before it stay in the
  // frame.
  try {
    switch (sampling) {
      case Sampling::k411: PutSegment411(pool, sequence, segment); break;
      case Sampling::k420: PutSegment420(pool, sequence, segment); break;
      case Sampling::k422: PutSegment422(pool, sequence, segment); break;
    }
  } catch (...) {
    OutputDebugStringA(sourceName_);
    OutputDebugStringA(" : Exception while put video segment\n");
  }
}

// 1440 is 720 pixels of two bytes, the same step as the kernels' kLineStep.
void UYVYSegmentWriter::PutSegment411(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) const {
  Place(pool, Sampling::k411, lines_ == 480 ? 10 : 12, sequence, segment, 1440, 2);
}

// Twelve sequences without a test, as 4:2:0 is chosen only with 576 lines.
void UYVYSegmentWriter::PutSegment420(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) const {
  Place(pool, Sampling::k420, 12, sequence, segment, 1440, 2);
}

void UYVYSegmentWriter::PutSegment422(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) const {
  Place(pool, Sampling::k422, lines_ == 480 ? 10 : 12, sequence, segment, 1440, 2);
}

}  // namespace kvdv

namespace kvdv {

// Any line count but 480 is drawn as 4:2:0, which leaves edge_ unset. These kernels draw no
// border.
BoardSegmentWriter::BoardSegmentWriter(int width, int lines) : width_(width), lines_(lines) {
  if (lines == 480) {
    main_ = Put411Board;
    edge_ = Put411EdgeBoard;
  } else {
    main_ = Put420Board;
  }
}

void BoardSegmentWriter::PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) {
  const std::ptrdiff_t line = 2 * static_cast<std::ptrdiff_t>(width_);
  Place(pool, lines_ == 480 ? Sampling::k411 : Sampling::k420, lines_ == 480 ? 10 : 12, sequence, segment, line / 2,
        2, line, line * lines_ / 2);
}

}  // namespace kvdv
