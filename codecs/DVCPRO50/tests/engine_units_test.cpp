// The engine's pieces on small fixtures: colour conversions both ways, the
// transform's fixed-point results and classes, the frame layout the
// compressor writes, the encoder's number search, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/DVCPRO50/engine/dct_classifier.h"
#include "codecs/DVCPRO50/engine/dv_compressor.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/DVCPRO50/engine/segment_decoder.h"
#include "codecs/DVCPRO50/engine/segment_readers.h"
#include "codecs/DVCPRO50/engine/segment_writers.h"
#include "dv_test_support.h"

namespace kvdv {
namespace {

TEST(WriterConversion, SamplesToRgbAndBytes) {
  struct Case {
    std::int16_t y, cr, cb;
    std::uint8_t r, g, b;
  } cases[] = {{-7168, 0, 0, 0, 0, 0},         {6848, 0, 0, 255, 255, 255},    {0, 0, 0, 130, 130, 130},
               {8128, 0, 0, 255, 255, 255},    {-8192, 0, 0, 0, 0, 0},         {-3008, 7168, -2432, 254, 0, 0},
               {1088, -6016, -4736, 0, 255, 1}, {-5568, -1152, 7168, 0, 0, 255}, {5248, 1152, -7168, 255, 255, 0}};
  for (const auto& c : cases) {
    const Rgb p = ConvertSample(c.y, c.cr, c.cb);
    EXPECT_EQ(p.r, c.r) << c.y << "/" << c.cr << "/" << c.cb;
    EXPECT_EQ(p.g, c.g) << c.y << "/" << c.cr << "/" << c.cb;
    EXPECT_EQ(p.b, c.b) << c.y << "/" << c.cr << "/" << c.cb;
  }
  const std::pair<std::int16_t, int> bytes[] = {{0, 128},     {31, 128},    {32, 129},  {-32, 128},    {-33, 127},
                                                {6848, 235},  {-7168, 16},  {8128, 255}, {-8192, 0},   {16320, 255},
                                                {-16384, 0},  {32767, 255}};
  for (const auto& [sample, level] : bytes) EXPECT_EQ(RescaleSample(sample), level) << sample;
}

TEST(ReaderConversion, ColoursToSamples) {
  struct Case {
    int r, g, b, y, cr, cb;
  } cases[] = {{0, 0, 0, -896, 0, 0},         {255, 255, 255, 855, -1, -1}, {128, 128, 128, -17, -1, -1},
               {255, 0, 0, -372, 895, -302},  {0, 255, 0, 132, -751, -594}, {0, 0, 255, -697, -145, 895}};
  for (const auto& c : cases) {
    EXPECT_EQ(LumaOf(c.r, c.g, c.b), c.y);
    EXPECT_EQ(CrOf(4 * c.r, 4 * c.g, 4 * c.b), c.cr);
    EXPECT_EQ(CbOf(4 * c.r, 4 * c.g, 4 * c.b), c.cb);
  }
}

TEST(Transform, FlatBlocksAndSaturation) {
  InitDvTables();
  const std::pair<int, int> flat[] = {{100, 25}, {1000, 250}, {1448, 362}, {2000, 362}, {-1448, -362},
                                      {2, 0},    {3, 1},      {-1, 0},     {-2, -1}};
  for (const auto& [level, dc] : flat) {
    std::int16_t block[64];
    std::fill(block, block + 64, static_cast<std::int16_t>(level));
    ForwardDct88(block);
    EXPECT_EQ(block[0], dc) << level;
    for (int i = 1; i < 64; ++i) EXPECT_EQ(block[i], 0) << level << " at " << i;
  }
  EXPECT_EQ(ClassOfBlock(0, 35), 2);
  EXPECT_EQ(ClassOfBlock(3, 36), 3);
  EXPECT_EQ(ClassOfBlock(4, 23), 2);
  EXPECT_EQ(ClassOfBlock(4, 24), 3);
  EXPECT_EQ(ClassOfBlock(4, 0), 1);
  EXPECT_EQ(ClassOfBlock(5, 11), 2);
  EXPECT_EQ(ClassOfBlock(5, 12), 3);
}

// A lone AC beside the DC (or alone) shapes the block wherever it sits: the
// flat path is for DC-only blocks (it once missed the first row's last
// coefficient, and a block holding only that one came out flat).
TEST(Transform, EveryLoneCoefficientShapesTheBlockInBothForms) {
  InitDvTables();
  std::vector<InverseDct::Form> forms = {InverseDct::Form::kSse2};
  if (InverseDct::BestForm() == InverseDct::Form::kAvx2) forms.push_back(InverseDct::Form::kAvx2);
  for (const auto form : forms) {
    const InverseDct idct(form);
    for (std::uint32_t mode = 0; mode < 2; ++mode)
      for (const std::int16_t dc : {40, 0})
        for (int at = 1; at < 64; ++at) {
          alignas(16) std::int16_t v[64] = {};
          v[0] = dc;
          v[at] = -256;
          BlockRecord block{v, mode, nullptr, nullptr};
          idct.TransformBlock(block);
          EXPECT_FALSE(std::all_of(v, v + 64, [&](std::int16_t s) { return s == v[0]; }))
              << "form " << static_cast<int>(form) << " mode " << mode << " dc " << dc << " at " << at;
        }
  }
}

TEST(Transform, InterlacedBlocksTakeTheFieldModeUnlessFast) {
  InitDvTables();
  alignas(16) std::int16_t values[64], signs[64];
  BlockRecord block{values, 0, reinterpret_cast<std::uint16_t*>(signs), nullptr};
  auto fill = [&] {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) values[y * 8 + x] = static_cast<std::int16_t>((y % 2 ? -300 : 300) + 10 * x);
  };
  fill();
  AdaptiveDctClassifier adaptive;
  adaptive.Transform(block);
  EXPECT_EQ(BlockMode(block), 1);
  fill();
  DctClassifier fast;
  const int largest = fast.Transform(block);
  EXPECT_EQ(BlockMode(block), 0);
  EXPECT_GT(largest, 0);
  for (int i = 1; i < 64; ++i) EXPECT_GE(values[i], 0) << "magnitudes, with the signs apart";
  // A flat block has equal zero counts: the 8-8 mode stays.
  std::fill(values, values + 64, std::int16_t{50});
  adaptive.Transform(block);
  EXPECT_EQ(BlockMode(block), 0);
}

TEST(FrameLayout, HeaderSubcodeVauxAudioAndVideoIds) {
  std::vector<std::uint8_t> frame(144000, 0);
  for (bool dvcpro : {false, true}) {
    BITMAPINFOHEADER pal{};
    pal.biHeight = 576;
    DifBlockCursor cursor;
    cursor.SetSystem(&pal, dvcpro);
    cursor.Reset(frame.data());
    DifHeader headers[5];
    for (int s = 0; s < 12; ++s)
      for (int k = 0; k < 27; ++k) {
        std::uint8_t* first = cursor.Next(headers);
        EXPECT_EQ(first, frame.data() + s * 12000 + 80 * (7 + k / 3 * 16 + (k % 3) * 5)) << s << "/" << k;
        for (int i = 0; i < 5; ++i) {
          EXPECT_EQ(headers[i].id[0], 0x9F);
          EXPECT_EQ(headers[i].id[2], 5 * k + i);
        }
      }
    const std::uint8_t* seq5 = frame.data() + 5 * 12000;
    EXPECT_EQ(seq5[1], 0x57);
    const std::uint8_t header[8] = {0x1F, 0x57, 0, 0xBF, static_cast<std::uint8_t>(dvcpro ? 0x49 : 0x48),
                                    static_cast<std::uint8_t>(dvcpro ? 0x79 : 0x78),
                                    static_cast<std::uint8_t>(dvcpro ? 0x79 : 0x78),
                                    static_cast<std::uint8_t>(dvcpro ? 0x79 : 0x78)};
    EXPECT_EQ(std::memcmp(seq5, header, 8), 0);
    EXPECT_EQ(seq5[80], 0x3F);
    EXPECT_EQ(seq5[160 + 2], 1);
    EXPECT_EQ(seq5[400], 0x5F);
    EXPECT_EQ(seq5[400 + 2], 2);
    // The video source pack marks DVCPRO's 4:1:1 sampling; DV's VAUX stays empty.
    EXPECT_EQ(seq5[400 + 48], dvcpro ? 0x60 : 0xFF);
    for (int a = 0; a < 9; ++a) {
      const std::uint8_t* audio = seq5 + 80 * (6 + 16 * a);
      EXPECT_EQ(audio[0], 0x7F);
      EXPECT_EQ(audio[2], a);
      EXPECT_EQ(audio[79], 0xFF);
    }
    EXPECT_EQ(seq5[79], 0xFF);

    // Segments laid out in any order (two threads take them from both ends)
    // give the same frame: each writes its own blocks and the ones before it.
    std::vector<std::uint8_t> backwards(144000, 0);
    cursor.Reset(backwards.data());
    for (int k = 12 * 27 - 1; k >= 0; --k) {
      DifHeader h[5];
      std::uint8_t* first = cursor.At(k / 27, k % 27, h);
      ASSERT_EQ(first, backwards.data() + (k / 27) * 12000 + 80 * (7 + k % 27 / 3 * 16 + (k % 3) * 5)) << k;
      ASSERT_EQ(h[4].id[1], (k / 27) * 16 + 7);
      ASSERT_EQ(h[4].id[2], 5 * (k % 27) + 4);
    }
    EXPECT_EQ(backwards, frame) << "dvcpro " << dvcpro;
  }
}

// The decoders' hand-out: the walker and the random access agree, and the
// calling thread (front) and the helper (end), however their claims interleave,
// get every segment of the frame once, in runs that stay within a sequence;
// the front starts with the even sequences, the end with the odd ones.
TEST(SegmentHandout, BothEndsTakeEverySegmentOnce) {
  for (int sequences : {10, 12, 24}) {
    std::vector<std::uint8_t> frame(DVFrame::kSequenceBytes * sequences);
    DIFSegmentSource walker;
    walker.Reset(frame.data());
    for (int k = 0; k < sequences * 27; ++k)
      ASSERT_EQ(walker.Next(), DIFSegmentSource::At(frame.data(), k / 27, k % 27)) << sequences << " " << k;
    for (unsigned pattern : {0u, 0xFFFFFFFFu, 0xAAAAAAAAu, 0x0F0F3C5Au}) {
      SegmentHandout handout;
      handout.Start(frame.data(), sequences);
      std::vector<int> seen(sequences * 27, 0);
      SegmentTicket tickets[27];
      int fromFront = 0;
      std::vector<int> order;  // sequences in the order the runs took them
      for (int call = 0;; ++call) {
        const bool fromEnd = (pattern >> (call % 32)) & 1;
        const int n = handout.NextRun(fromEnd, tickets, 27);
        if (n == 0) break;
        if (order.empty() || order.back() != static_cast<int>(tickets[0].sequence))
          order.push_back(static_cast<int>(tickets[0].sequence));
        for (int i = 0; i < n; ++i) {
          ASSERT_EQ(tickets[i].sequence, tickets[0].sequence);
          ASSERT_EQ(tickets[i].number, tickets[0].number + i);
          const int k = static_cast<int>(tickets[i].sequence) * 27 + tickets[i].number;
          ASSERT_EQ(tickets[i].segment, DIFSegmentSource::At(frame.data(), tickets[i].sequence, tickets[i].number));
          ++seen[k];
          if (!fromEnd) fromFront = std::max(fromFront, k + 1);
        }
      }
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), sequences * 27) << sequences << " " << pattern;
      // The front took a prefix of the frame and the end the rest.
      if (pattern == 0 || pattern == 0xFFFFFFFFu) {
        std::vector<int> expected;
        for (int q = 0; q < sequences; q += 2) expected.push_back(q);
        for (int q = sequences - 1; q > 0; q -= 2) expected.push_back(q);
        if (pattern != 0) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(order, expected) << sequences;
        EXPECT_EQ(fromFront, pattern == 0 ? sequences * 27 : 0);
      }
      SegmentTicket t;
      EXPECT_EQ(handout.NextRun(false, &t, 1), 0);
      handout.Start(frame.data(), sequences);
      handout.Close();
      EXPECT_EQ(handout.NextRun(true, &t, 1), 0);
    }
  }
}

TEST(SegmentEncoder, AFlatSegmentClimbsToTheFinestNumberAndDecodesBack) {
  testing::EnsureCodecHeap();
  InitDvTables();
  SegmentBufferPool pool;
  ASSERT_TRUE(pool.Allocate(6, true));
  SegmentEncoder encoder;
  ASSERT_TRUE(encoder.Init(0));
  encoder.SetPool(&pool);
  EXPECT_EQ(encoder.LastQuantisationNumber(), 8);
  // A heap block of exactly one segment: reading past it would be caught.
  auto segment = std::make_unique<std::uint8_t[]>(400);
  std::memset(segment.get(), 0xEE, 400);
  DifHeader headers[5] = {};
  for (int i = 0; i < 30; ++i) std::fill(pool.Records()[i].values, pool.Records()[i].values + 64, std::int16_t{40});
  encoder.EncodeSegment(segment.get(), headers, pool);
  EXPECT_EQ(encoder.LastQuantisationNumber(), 15);
  for (int m = 0; m < 5; ++m) {
    EXPECT_EQ(headers[m].staQno, 0x0F);
    EXPECT_EQ(segment[80 * m + 3], 0x0F);
    // Y0's area: DC 10, mode 0, class 0, then the end of block; the rest of the area is cleared.
    EXPECT_EQ(segment[80 * m + 4], 0x05);
    EXPECT_EQ(segment[80 * m + 5], 0x06);
    EXPECT_EQ(segment[80 * m + 17], 0x00);
  }
  SegmentBufferPool decoded;
  ASSERT_TRUE(decoded.Allocate(6, false));
  SegmentDecoder decoder;
  ASSERT_TRUE(decoder.Init());
  decoder.Bind(&decoded);
  decoder.Decode(decoded, segment.get());
  for (int i = 0; i < 30; ++i)
    for (int k = 0; k < 64; ++k) ASSERT_EQ(decoded.Records()[i].values[k], 5 * 64) << i << "/" << k;
}

// Dequantisation by class, quantisation number and area, in both scan orders:
// one amplitude of 3 at each scan index, the 12-bit word in value 0.
TEST(Dequantise, StepsByClassNumberAndAreaInBothModes) {
  InitDvTables();
  struct Case {
    int mode, cls, qno, dc;
    int shifts[4];  // areas 0-3
  };
  const Case cases[] = {
      {0, 3, 0, -7, {4, 4, 5, 5}},    // class 3 carries one step more
      {1, 3, 0, 100, {4, 4, 5, 5}},   // the same steps in the 2-4-8 scan
      {0, 0, 9, 0, {0, 0, 0, 0}},     // class 0 from number 9 on: unscaled
      {1, 2, 0, -256, {3, 3, 4, 4}},  // the lowest DC
      {0, 1, 4, 255, {1, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    alignas(16) std::int16_t values[64];
    BlockRecord block{values, 0xFFFF, nullptr, nullptr};
    const std::uint8_t* scan = c.mode ? ScanOrder248 : ScanOrder88;
    values[0] = static_cast<std::int16_t>(c.dc * 8 + c.mode * 4 + c.cls);
    for (int k = 1; k < 64; ++k) values[scan[k]] = static_cast<std::int16_t>(k % 2 ? 3 : -3);
    DequantiseBlock(block, c.qno);
    EXPECT_EQ(BlockMode(block), c.mode);
    EXPECT_EQ(BlockClass(block), c.cls);
    EXPECT_EQ(values[0], c.dc) << "the DC, sign kept";
    for (int k = 1; k < 64; ++k) {
      const int area = k < 6 ? 0 : k < 21 ? 1 : k < 43 ? 2 : 3;
      ASSERT_EQ(values[scan[k]], (k % 2 ? 3 : -3) * (1 << c.shifts[area])) << "mode " << c.mode << " index " << k;
    }
  }
}

TEST(DamagedFrames, DecodeCleanlyInEveryVariant) {
  testing::EnsureCodecHeap();
  std::mt19937 rng(2026);
  for (const auto* f : {&testing::kDv525, &testing::kDv625, &testing::kDvcpro625, &testing::kDvcpro50_525,
                        &testing::kDvcpro50_625}) {
    DVDecompressor d(f->kind, f->lines);
    BITMAPINFOHEADER out{40, 720, f->lines, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_TRUE(d.Begin(&out, true, 2));
    // The frame is exactly as long as the variant's: nothing past it is read.
    auto frame = std::make_unique<std::uint8_t[]>(f->frameBytes);
    std::vector<std::uint8_t> picture(720u * f->lines * 3);
    for (int round = 0; round < 4; ++round) {
      for (std::size_t i = 0; i < f->frameBytes; ++i) frame[i] = static_cast<std::uint8_t>(round == 0 ? 0xFF : rng());
      EXPECT_TRUE(d.Decode(frame.get(), f->frameBytes, &out, picture.data()));
    }
    EXPECT_FALSE(d.Decode(frame.get(), f->frameBytes - 1, &out, picture.data())) << "a short frame is refused";
    EXPECT_EQ(out.biSizeImage, 3u * 720 * f->lines);
  }
}

}  // namespace
}  // namespace kvdv

namespace kvdv {
namespace {

TEST(Transform, Sse2FormsGiveThePlainValues) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    alignas(16) std::int16_t plain[64], wide[64];
    // Sample ranges from the readers' and beyond, so that saturation is reached.
    const int range = round % 3 == 0 ? 65535 : (round % 3 == 1 ? 1800 : 200);
    for (auto& v : plain) v = static_cast<std::int16_t>(static_cast<int>(rng() % (range + 1)) - range / 2);
    std::memcpy(wide, plain, sizeof plain);
    if (round % 2) {
      ForwardDct88(plain);
      ForwardDct88Sse2(wide);
    } else {
      ForwardDct248(plain);
      ForwardDct248Sse2(wide);
    }
    ASSERT_EQ(std::memcmp(plain, wide, sizeof plain), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace kvdv

namespace kvdv {
namespace {

TEST(SegmentEncoder, CountsAgreeWithTheBlockCountAndTheBudgetHolds) {
  testing::EnsureCodecHeap();
  SegmentBufferPool pool;
  ASSERT_TRUE(pool.Allocate(6, true));
  SegmentEncoder encoder;
  ASSERT_TRUE(encoder.Init(0));
  encoder.SetPool(&pool);
  std::mt19937 rng(5);
  auto segment = std::make_unique<std::uint8_t[]>(400);
  for (int round = 0; round < 20; ++round) {
    const int range = 50 + round * 90;
    for (int i = 0; i < 30; ++i)
      for (int k = 0; k < 64; ++k)
        pool.Records()[i].values[k] = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
    DifHeader headers[5] = {};
    encoder.EncodeSegment(segment.get(), headers, pool);
    for (int q = 0; q < 16; ++q) {
      int sum = 0;
      for (int i = 0; i < 30; ++i) sum += encoder.CountBlockBits(pool.Records()[i], q);
      ASSERT_EQ(encoder.CountSegmentBits(pool, q), sum) << round << "/" << q;
    }
    // Each macroblock's number is at least the segment's and the segment fits, unless it is coded at 0.
    const int q = encoder.LastQuantisationNumber();
    int bits = 0;
    for (int m = 0; m < 5; ++m) {
      EXPECT_GE(headers[m].staQno & 15, q);
      for (int b = 0; b < 6; ++b) bits += encoder.CountBlockBits(pool.Records()[m * 6 + b], headers[m].staQno & 15);
    }
    if (q > 0) {
      EXPECT_LE(bits, kSegmentBudget) << round;
    }
  }
}

}  // namespace
}  // namespace kvdv

namespace kvdv {
namespace {

// The readers' blocks against the formulas, pixel by pixel, for every shape and depth.
TEST(SegmentReaders, BlocksFollowTheFormulasInEveryShape) {
  testing::EnsureCodecHeap();
  std::mt19937 rng(11);
  struct Case {
    int lines;
    DWORD format;
    int bits;
  } cases[] = {{480, kFourCC_KVDV, 24}, {576, kFourCC_KVDV, 32}, {576, kFourCC_KV25, 24}};
  for (const auto& c : cases) {
    const int p = c.bits / 8;
    std::vector<std::uint8_t> picture(720u * c.lines * p);
    for (auto& v : picture) v = static_cast<std::uint8_t>(rng());
    std::unique_ptr<SegmentReader> reader(c.lines == 480 ? static_cast<SegmentReader*>(new SegmentReader525)
                                                         : new SegmentReader625);
    BITMAPINFOHEADER source{40, 720, c.lines, 1, static_cast<WORD>(c.bits), BI_RGB, 0, 0, 0, 0, 0}, compressed = source;
    compressed.biCompression = c.format;
    ASSERT_TRUE(reader->Init(&compressed, &source));
    reader->SetFrame(&source, picture.data());
    SegmentBufferPool pool;
    ASSERT_TRUE(pool.Allocate(6, true));
    const Sampling sampling = c.lines == 576 && c.format == kFourCC_KVDV ? Sampling::k420 : Sampling::k411;
    auto at = [&](int x, int y) { return picture.data() + (static_cast<std::size_t>(c.lines - 1 - y) * 720 + x) * p; };
    for (int segment : {0, 25}) {
      reader->FillSegment(pool, 3, segment);
      for (int j = 0; j < 5; ++j) {
        const auto place = MacroblockPositions(sampling, c.lines == 480 ? 10 : 12, 3, segment, j);
        const std::int16_t* b = pool.FirstBlock(j);
        const bool wide = sampling == Sampling::k411 && !place.edge;
        for (int y = 0; y < (wide ? 8 : 16); ++y)
          for (int x = 0; x < (wide ? 32 : 16); ++x) {
            const std::uint8_t* px = at(place.x + x, place.y + y);
            const int block = wide ? x / 8 : (y / 8) * 2 + x / 8;
            ASSERT_EQ(b[block * 64 + (y % 8) * 8 + x % 8], LumaOf(px[2], px[1], px[0])) << j << " " << x << "," << y;
          }
        // One colour sample of each kind of grouping: row 2, sample 5.
        int r = 0, g = 0, bl = 0;
        auto add = [&](int x, int y) {
          const std::uint8_t* px = at(place.x + x, place.y + y);
          bl += px[0], g += px[1], r += px[2];
        };
        if (sampling == Sampling::k420) {
          for (int y : {4, 6})
            for (int x : {10, 11}) add(x, y);
        } else if (place.edge) {
          for (int x = 4; x < 8; ++x) add(x, 10);  // samples 4-7 come from the lower eight lines
        } else {
          for (int x = 20; x < 24; ++x) add(x, 2);
        }
        EXPECT_EQ(b[4 * 64 + 2 * 8 + 5], CrOf(r, g, bl)) << j;
        EXPECT_EQ(b[5 * 64 + 2 * 8 + 5], CbOf(r, g, bl)) << j;
      }
    }
  }
}

}  // namespace
}  // namespace kvdv

namespace kvdv {
namespace {

// One frame into every output: the packed-YUV layouts hold the same samples,
// RGB is bottom-up with the picture's colours, 32 bits with a zero fourth byte,
// and the field order change moves the picture down a line.
TEST(FrameOutputs, EveryFormatShowsThePicture) {
  testing::EnsureCodecHeap();
  constexpr int kLines = 576;
  std::vector<std::uint8_t> picture(720u * kLines * 3);
  for (int y = 0; y < kLines; ++y)  // bottom-up rows: memory row kLines-1-y is picture line y
    for (int x = 0; x < 720; ++x) {
      std::uint8_t* px = picture.data() + (static_cast<std::size_t>(kLines - 1 - y) * 720 + x) * 3;
      const bool top = y < kLines / 2;
      px[0] = top ? 40 : 200, px[1] = 60, px[2] = top ? 210 : 30;
    }
  DVCompressor* c = CreateDVCompressor(kFourCC_KVDV, kLines);
  BITMAPINFOHEADER rgb{40, 720, kLines, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, dv = rgb;
  ASSERT_TRUE(c->Begin(&rgb, 0, false, 1));
  std::vector<std::uint8_t> frame(c->FrameBytes());
  ASSERT_TRUE(c->Compress(&rgb, picture.data(), &dv, frame.data(), nullptr, nullptr));
  DeleteDVCompressor(c);

  auto decode = [&](DWORD compression, int bits, bool shifted) {
    DVDecompressor d(kFourCC_KVDV, kLines);
    BITMAPINFOHEADER out{40, 720, kLines, 1, static_cast<WORD>(bits), compression, 0, 0, 0, 0, 0};
    EXPECT_TRUE(d.Begin(&out, false, 1));
    std::vector<std::uint8_t> image(720u * kLines * bits / 8, 0xCD);
    EXPECT_TRUE(shifted ? d.DecodeShifted(frame.data(), frame.size(), &out, image.data())
                        : d.Decode(frame.data(), frame.size(), &out, image.data()));
    EXPECT_EQ(out.biSizeImage, image.size());
    return image;
  };
  const auto uyvy = decode(kFourCC_UYVY, 16, false), yuy2 = decode(kFourCC_YUY2, 16, false);
  const auto yvyu = decode(kFourCC_YVYU, 16, false), y16 = decode(kFourCC_Y16, 16, false);
  for (std::size_t i = 0; i < uyvy.size(); i += 4) {
    ASSERT_EQ(yuy2[i], uyvy[i + 1]);
    ASSERT_EQ(yuy2[i + 1], uyvy[i]);
    ASSERT_EQ(yvyu[i + 1], uyvy[i + 2]);
    ASSERT_EQ(yvyu[i + 3], uyvy[i]);
  }
  for (int line = 0; line < kLines; line += 7)
    for (int x = 0; x < 720; ++x) {
      const std::size_t row = static_cast<std::size_t>(line) * 1440;
      const std::uint8_t* group = y16.data() + row + (x / 16) * 32;
      ASSERT_EQ(group[x % 16], uyvy[row + (x / 2) * 4 + 1 + 2 * (x % 2)]);
      ASSERT_EQ(group[16 + (x % 16) / 2], uyvy[row + (x / 2) * 4]);
      ASSERT_EQ(group[24 + (x % 16) / 2], uyvy[row + (x / 2) * 4 + 2]);
    }
  const auto rgb24 = decode(BI_RGB, 24, false), rgb32 = decode(BI_RGB, 32, false);
  for (std::size_t p = 0; p < 720u * kLines; ++p) {
    ASSERT_EQ(rgb32[4 * p + 3], 0);
    ASSERT_EQ(std::memcmp(&rgb32[4 * p], &rgb24[3 * p], 3), 0);
  }
  // Away from the colour edge the picture's colours come back, top at the end of memory.
  for (int y : {20, 500}) {
    const std::uint8_t* px = rgb24.data() + (static_cast<std::size_t>(kLines - 1 - y) * 720 + 360) * 3;
    const std::uint8_t* src = picture.data() + (static_cast<std::size_t>(kLines - 1 - y) * 720 + 360) * 3;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], src[k], 4) << y << "/" << k;
  }
  const auto shifted = decode(BI_RGB, 24, true), shiftedUyvy = decode(kFourCC_UYVY, 16, true);
  const std::size_t row24 = 2160;
  EXPECT_TRUE(std::equal(shifted.begin(), shifted.end() - row24, rgb24.begin() + row24));
  EXPECT_TRUE(std::equal(shifted.end() - row24, shifted.end(), rgb24.begin()));
  EXPECT_TRUE(std::equal(shiftedUyvy.begin() + 1440, shiftedUyvy.end(), uyvy.begin()));
}

}  // namespace
}  // namespace kvdv
