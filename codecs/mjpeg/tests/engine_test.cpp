// The encoder and decoder engines end to end: every raw format through every
// kernel family, one and two threads, frame layout, and damaged frames.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "codecs/mjpeg/engine/header_parser.h"
#include "codecs/mjpeg/tests/test_frames.h"

namespace kvmj::test {
namespace {

// Codes synthetic pictures with JpegEncoder, decodes them with JpegDecoder and checks bytes,
// pixels or return codes, for a CPU class and a processor count given to each engine. Most tests
// use the one-shot helpers Encode and Decode; those about state kept between frames hold an engine
// themselves and call SetOptions, Begin, the frame call and End in that order. The encoder leaves
// the coded length in the output header's biSizeImage, and the decoder takes its input length from
// the same field. Frame calls answer 0 or -100.
const int kClasses[] = {0, 1, 3, 15, 31, 135, 143, 159};

TEST(KvmjEngine, EveryFormatRoundTripsInEveryFamily) {
  const BITMAPINFOHEADER formats[] = {Format(0, 24, 64, 32), Format(0, 32, 64, 32), Format(kFourCC_UYVY, 16, 64, 32),
                                      Format(kFourCC_YUY2, 16, 64, 32), Format(kFourCC_YVYU, 16, 64, 32),
                                      Format(kFourCC_Y16, 16, 64, 32)};
  for (int cls : kClasses)
    for (const auto& f : formats) {
      const auto pixels = Picture(f, 7);
      const auto frame = Encode(f, pixels, cls, 1, 9000);
      ASSERT_FALSE(frame.empty()) << cls << " " << f.biCompression;
      // Starts at 1, which is neither success nor the failure code, so a Decode that never stored
      // its result would be caught.
      long r = 1;
      const auto back = Decode(frame, f, cls, 1, &r);
      ASSERT_EQ(r, 0);
      // RGB goes through a colour conversion both ways; packed YUV only through the DCT.
      const bool rgb32 = f.biCompression == 0 && f.biBitCount == 32;
      // The fourth byte of a 32-bit pixel carries no colour and doesn't survive coding, so the
      // arguments 4 and 3 leave it out of the comparison. Other formats compare every byte.
      const double psnr = Psnr(pixels, back, rgb32 ? 4 : 1, rgb32 ? 3 : -1);
      EXPECT_GT(psnr, f.biCompression == 0 ? 30.0 : 38.0) << "class " << cls << " format " << f.biCompression;
    }
}

TEST(KvmjEngine, OneAndTwoThreadsGiveTheSameBytesAndPictures) {
  const auto f = Format(kFourCC_YUY2, 16, 720, 576);
  const auto pixels = Picture(f, 3);
  for (int cls : {0, 31}) {
    // The processor count may change only who does the work, never the result. The frame coded
    // with one processor is then decoded both ways, so a difference there comes from the decoder
    // alone.
    const auto one = Encode(f, pixels, cls, 1), two = Encode(f, pixels, cls, 2);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, two) << cls;
    const auto out = Format(0, 32, 720, 576);
    long r1 = 1, r2 = 1;
    EXPECT_EQ(Decode(one, out, cls, 1, &r1), Decode(one, out, cls, 2, &r2));
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
  }
}

TEST(KvmjEngine, EachEndStopsItsWorker) {
  const auto f = Format(0, 24, 32, 16);
  const auto pixels = Picture(f);
  JpegEncoder e;
  JpegDecoder d;
  e.SetOptions({31, 2});
  d.SetOptions({31, 2});
  // One header serves both engines: EncodeFrame stores the frame's size in it and DecodeFrame
  // reads it back. That is why encoding comes first within a round, though both engines have
  // already begun.
  BITMAPINFOHEADER out = Format(kFourCC_KVMJ, 24, 32, 16);
  std::vector<std::uint8_t> frame(32 * 16 * 4 + 1024), picture(f.biSizeImage);
  // Repeated rounds on the same two objects show that End leaves them fit for another Begin and
  // that the options, set once above, outlast it.
  for (int round = 0; round < 10; ++round) {
    ASSERT_EQ(e.Begin(&f, &out), 0);
    ASSERT_EQ(d.Begin(&out, &f), 0);
    EXPECT_TRUE(e.HasWorker() && d.HasWorker());
    ASSERT_EQ(e.EncodeFrame(&out, frame.data(), frame.size(), &f, pixels.data(), 7000), 0);
    ASSERT_EQ(d.DecodeFrame(&f, picture.data(), &out, frame.data()), 0);
    e.End();
    d.End();
    EXPECT_FALSE(e.HasWorker() || d.HasWorker());
  }
  // The new count is set between End and Begin, since it is Begin that starts a worker or does
  // without one.
  e.SetOptions({31, 1});
  ASSERT_EQ(e.Begin(&f, &out), 0);
  EXPECT_FALSE(e.HasWorker()) << "no worker with one processor";
}

// A job that fails in any way still ends with done: the frame fails, the worker stays.
TEST(KvmjEngine, AFailingWorkerJobFailsTheFrameAndTheWorkerStays) {
  // Stands in for an engine's worker: RunJob runs on the worker's thread, and Post is called from
  // the test's thread. The flag has no lock, so each Post must be followed by WaitDone before the
  // next one.
  struct Throwing : FieldWorker {
    void Post(bool fail) {
      // The flag is written before Signal, because the worker may read it as soon as it is woken.
      fail_ = fail;
      Signal();
    }
    int RunJob() override {
      if (fail_) throw std::runtime_error("fault in field 2");
      return 0;
    }
    bool fail_ = false;
  } worker;
  ASSERT_TRUE(worker.Start());
  worker.Post(true);
  // An exception that left the thread's function would end the whole process, so it has to come
  // back as a result. The second job, which returns 0, shows that the same thread is still taking
  // work.
  EXPECT_EQ(worker.WaitDone(), -100);
  worker.Post(false);
  EXPECT_EQ(worker.WaitDone(), 0);
  worker.Stop();
  EXPECT_FALSE(worker.Running());
}

TEST(KvmjEngine, FrameIsTwoFieldsBackToBack) {
  const auto f = Format(0, 24, 720, 576);
  const auto frame = Encode(f, Picture(f), 31, 2);
  ASSERT_GT(frame.size(), 500u);
  // Reads a big-endian 32-bit number. The top byte is widened to unsigned first: shifted left by
  // 24 as a plain int, a byte of 0x80 or more would not fit.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(frame[at]) << 24) | (frame[at + 1] << 16) | (frame[at + 2] << 8) | frame[at + 3];
  };
  // Offset 40 holds the distance to the next field. The fields touch, so it equals field 1's own
  // size, which the header repeats at 12, 16, 32 and 36, and it is also the index where field 2
  // starts.
  const std::size_t size1 = be32(40);
  EXPECT_EQ(be32(12), size1);
  EXPECT_EQ(be32(16), size1);
  EXPECT_EQ(be32(32), size1);
  EXPECT_EQ(be32(36), size1);
  // Field 2 must have room for at least its 237 header bytes and an end marker. This is an ASSERT
  // because the lines below index the frame from size1.
  ASSERT_LT(size1 + 239, frame.size());
  EXPECT_EQ(frame[size1], 0xFF);
  EXPECT_EQ(frame[size1 + 1], 0xD8);
  EXPECT_EQ(frame[size1 + 10], 2) << "field 2's polarity";
  EXPECT_EQ(frame[10], 1);
  EXPECT_EQ(be32(size1 + 40), 0u) << "field 2 has no next field";
  EXPECT_EQ(be32(size1 + 12), frame.size() - size1) << "the frame ends with field 2";
  EXPECT_EQ(frame[frame.size() - 2], 0xFF);
  EXPECT_EQ(frame[frame.size() - 1], 0xD9);
  // Each SOF0: 288 lines of 720.
  for (std::size_t at : {std::size_t{204}, size1 + 204}) {
    EXPECT_EQ(frame[at + 1], 0xC0);
    EXPECT_EQ((frame[at + 5] << 8) | frame[at + 6], 288);
    EXPECT_EQ((frame[at + 7] << 8) | frame[at + 8], 720);
  }
  // Inside the coded data every 0xFF is stuffed: the first marker after 237 is the EOI.
  std::size_t at = 237;
  while (!(frame[at] == 0xFF && frame[at + 1] != 0)) ++at;
  EXPECT_EQ(at, size1 - 2);
}

TEST(KvmjEngine, SmallestFrameHasTwoMcusAField) {
  // At 32 x 16 each field is 32 x 8, and an MCU covers 16 x 8 pixels, which gives two across and
  // one down.
  const auto f = Format(0, 24, 32, 16);
  const auto frame = Encode(f, Picture(f), 0, 1);
  ASSERT_FALSE(frame.empty());
  FieldParams p{};
  McuBlocks m{};
  ASSERT_TRUE(PrepareFieldRecords(&p, &m));
  EXPECT_EQ(ParseMjpegHeader(frame.data(), frame.size(), &p), kFieldHeaderLength);
  EXPECT_EQ(p.width / 16, 2);
  EXPECT_EQ(p.height / 8, 1);
  ReleaseFieldRecords(&p, &m);
}

TEST(KvmjEngine, FieldsGoToAlternateLines) {
  // Even lines white, odd lines black: field 1 decodes white, field 2 black.
  const auto f = Format(kFourCC_UYVY, 16, 32, 32);
  // 128 is neutral chroma. The loop then overwrites only the odd bytes, where UYVY keeps luma,
  // with 16 or 235, the black and white of video range. Converted to RGB these come out near 0 and
  // 255, hence the limits 15 and 240.
  std::vector<std::uint8_t> pixels(f.biSizeImage, 128);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) pixels[(y * 32 + x) * 2 + 1] = y % 2 ? 16 : 235;
  for (int processors : {1, 2}) {
    const auto back = Decode(Encode(f, pixels, 31, processors, 10000), Format(0, 24, 32, 32), 31, processors);
    // Bottom-up RGB: memory line 31 is picture line 0.
    EXPECT_GT(back[31 * 96], 240) << "picture line 0";
    EXPECT_LT(back[30 * 96], 15) << "picture line 1";
  }
}

// Client buffers on no particular boundary: the same bytes and pictures.
TEST(KvmjEngine, UnalignedClientBuffers) {
  for (DWORD compression : {kFourCC_YUY2, kFourCC_Y16, DWORD{0}}) {
    const auto f = Format(compression, compression ? 16 : 32, 64, 32);
    const auto pixels = Picture(f, 4);
    // The offsets 3, 5 and 7 for the source, the frame and the decoded picture are all odd, so
    // none of these pointers can have the alignment that SIMD loads and stores may ask for.
    std::vector<std::uint8_t> shifted(pixels.size() + 3);
    std::copy(pixels.begin(), pixels.end(), shifted.begin() + 3);
    JpegEncoder e;
    e.SetOptions({31, 1});
    BITMAPINFOHEADER out = Format(kFourCC_KVMJ, 24, 64, 32);
    ASSERT_EQ(e.Begin(&f, &out), 0);
    std::vector<std::uint8_t> frame(64 * 32 * 4 + 1024 + 5);
    ASSERT_EQ(e.EncodeFrame(&out, frame.data() + 5, frame.size() - 5, &f, shifted.data() + 3, 7000), 0);
    const std::vector<std::uint8_t> coded(frame.begin() + 5, frame.begin() + 5 + out.biSizeImage);
    // Equality needs the same quality on both sides, so Encode's default has to match the 7000
    // passed above.
    EXPECT_EQ(coded, Encode(f, pixels, 31, 1));
    JpegDecoder d;
    d.SetOptions({31, 2});
    BITMAPINFOHEADER in = out;
    ASSERT_EQ(d.Begin(&in, &f), 0);
    std::vector<std::uint8_t> picture(f.biSizeImage + 7);
    ASSERT_EQ(d.DecodeFrame(&f, picture.data() + 7, &in, coded.data()), 0);
    EXPECT_TRUE(std::equal(picture.begin() + 7, picture.end(), Decode(coded, f, 31, 2).begin()));
  }
}

// The pixel stages keep their converter from frame to frame; a frame in
// another format of the same kind still gets that format's own.
TEST(KvmjEngine, AnotherFormatBetweenFramesTakesItsOwnConverter) {
  for (int cpuClass : {31, 159}) {
    JpegEncoder e;
    e.SetOptions({cpuClass, 1});
    const auto first = Format(kFourCC_UYVY, 16, 64, 32);
    BITMAPINFOHEADER out = Format(kFourCC_KVMJ, 24, 64, 32);
    ASSERT_EQ(e.Begin(&first, &out), 0);
    std::vector<std::uint8_t> frame(64 * 32 * 4 + 1024);
    // Begin saw only UYVY, and no Begin follows in between. The list starts with that format,
    // moves through two others and returns to it, so a converter kept from the frame before would
    // show in either direction.
    for (DWORD compression : {kFourCC_UYVY, kFourCC_YUY2, kFourCC_YVYU, kFourCC_UYVY}) {
      const auto f = Format(compression, 16, 64, 32);
      const auto pixels = Picture(f, 2);
      ASSERT_EQ(e.EncodeFrame(&out, frame.data(), frame.size(), &f, pixels.data(), 7000), 0);
      EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + out.biSizeImage),
                Encode(f, pixels, cpuClass, 1))
          << "class " << cpuClass << ", input " << compression;
    }
    const auto coded = Encode(first, Picture(first, 2), cpuClass, 1);
    // Each pair holds the format given to Begin and the formats then asked of that decoder, one
    // pair for the 16-bit outputs and one for RGB. The decoder is not begun again between them.
    for (const auto& [begun, formats] :
         {std::pair{Format(kFourCC_UYVY, 16, 64, 32),
                    std::vector{Format(kFourCC_UYVY, 16, 64, 32), Format(kFourCC_YVYU, 16, 64, 32),
                                Format(kFourCC_Y16, 16, 64, 32)}},
          std::pair{Format(0, 24, 64, 32), std::vector{Format(0, 24, 64, 32), Format(0, 32, 64, 32)}}}) {
      JpegDecoder d;
      d.SetOptions({cpuClass, 1});
      BITMAPINFOHEADER in = Format(kFourCC_KVMJ, 24, 64, 32);
      // No encoder filled in this header, so the frame's length has to be set by hand.
      in.biSizeImage = static_cast<DWORD>(coded.size());
      ASSERT_EQ(d.Begin(&in, &begun), 0);
      for (const auto& f : formats) {
        std::vector<std::uint8_t> picture(f.biSizeImage);
        ASSERT_EQ(d.DecodeFrame(&f, picture.data(), &in, coded.data()), 0);
        EXPECT_EQ(picture, Decode(coded, f, cpuClass, 1))
            << "class " << cpuClass << ", output " << f.biCompression << "/" << f.biBitCount;
      }
    }
  }
}

TEST(KvmjEngine, TopDownRgbIsHandled) {
  auto up = Format(0, 24, 32, 32), down = Format(0, 24, 32, -32);
  const auto pixels = Picture(up, 1);
  std::vector<std::uint8_t> flipped(pixels.size());
  // A positive height means that rows are stored bottom-up, a negative one top-down. Row y of 96
  // bytes (32 x 3) moves to row 31 - y, so both buffers show the same picture and must code to the
  // same bytes.
  for (int y = 0; y < 32; ++y) std::copy_n(pixels.begin() + y * 96, 96, flipped.begin() + (31 - y) * 96);
  EXPECT_EQ(Encode(up, pixels, 0, 1), Encode(down, flipped, 0, 1));
  const auto frame = Encode(up, pixels, 0, 1);
  const auto a = Decode(frame, up, 0, 1), b = Decode(frame, down, 0, 1);
  for (int y = 0; y < 32; ++y) EXPECT_TRUE(std::equal(a.begin() + y * 96, a.begin() + y * 96 + 96, b.begin() + (31 - y) * 96));
}

TEST(KvmjEngine, AFrameThatDoesNotFitFails) {
  const auto f = Format(kFourCC_YUY2, 16, 64, 32);
  std::mt19937 rng(1);
  std::vector<std::uint8_t> noise(f.biSizeImage);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  JpegEncoder e;
  e.SetOptions({0, 2});
  BITMAPINFOHEADER out = Format(kFourCC_KVMJ, 24, 64, 32);
  ASSERT_EQ(e.Begin(&f, &out), 0);
  // The encoder is told of 1000 bytes of a 1200-byte buffer; the other 200 keep the filler and
  // reveal a write past the limit. Random pixels at the top quality hardly compress, so the frame
  // can't fit.
  std::vector<std::uint8_t> small(1200, 0xEE);
  EXPECT_EQ(e.EncodeFrame(&out, small.data(), 1000, &f, noise.data(), 10000), -100);
  EXPECT_EQ(small[1000], 0xEE) << "nothing written past the capacity";
  std::vector<std::uint8_t> big(64 * 32 * 8);
  // The same encoder, not begun again, must work after the failed frame once the room is
  // sufficient.
  EXPECT_EQ(e.EncodeFrame(&out, big.data(), big.size(), &f, noise.data(), 10000), 0);
}

TEST(KvmjEngine, QualityTables) {
  // The first five entries of each table, with luma from index 0 of quant and chroma from 64. The
  // top quality gives steps of 1, never 0, and qualities 0 and 400 share the coarsest tables.
  struct Case { DWORD quality; int luma[5]; int chroma[5]; };
  const Case cases[] = {{7000, {2, 1, 1, 2, 3}, {2, 2, 3, 6, 12}},
                        {10000, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
                        {0, {40, 28, 25, 40, 60}, {43, 45, 60, 118, 248}},
                        {400, {40, 28, 25, 40, 60}, {43, 45, 60, 118, 248}}};
  const auto f = Format(0, 24, 32, 16);
  for (const auto& c : cases) {
    JpegEncoder e;
    e.SetOptions({0, 1});
    ASSERT_EQ(e.Begin(&f, nullptr), 0);
    EXPECT_EQ(e.SetQuality(c.quality), 0);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(e.Field1().quant[k], c.luma[k]) << c.quality << " luma " << k;
      EXPECT_EQ(e.Field1().quant[64 + k], c.chroma[k]) << c.quality << " chroma " << k;
    }
  }
  JpegEncoder e;
  EXPECT_EQ(e.Quality(), kQualityUnset);
  // A value above 10000 is refused and leaves the stored quality as it was, here still unset.
  EXPECT_EQ(e.SetQuality(10001), -1);
  EXPECT_EQ(e.Quality(), kQualityUnset);
  EXPECT_EQ(e.SetQuality(5000), 0) << "kept before Begin";
  ASSERT_EQ(e.Begin(&f, nullptr), 0);
  EXPECT_EQ(e.Quality(), 5000u) << "and applied at Begin";
  // The exact value is 16 x 0.2 = 3.2; the 5000 is half the divisor and makes the integer division
  // round to the nearest.
  EXPECT_EQ(e.Field1().quant[0], 3);  // (16 x 2000 + 5000) / 10000
  e.End();
  EXPECT_EQ(e.Quality(), kQualityUnset);
}

TEST(KvmjEngine, NoQualityAndNotBegun) {
  const auto f = Format(0, 24, 32, 16);
  const auto pixels = Picture(f);
  std::vector<std::uint8_t> out(32 * 16 * 4 + 1024);
  BITMAPINFOHEADER o = Format(kFourCC_KVMJ, 24, 32, 16);
  JpegEncoder e;
  EXPECT_EQ(e.EncodeFrame(&o, out.data(), out.size(), &f, pixels.data(), 7000), -100);
  ASSERT_EQ(e.Begin(&f, &o), 0);
  // The order of these calls matters. An invalid quality fails while none has been set; 0xFFFFFFFF
  // then brings in the default, and after that the same invalid value falls back on the quality in
  // force.
  EXPECT_EQ(e.EncodeFrame(&o, out.data(), out.size(), &f, pixels.data(), 20000), -100);
  EXPECT_EQ(e.EncodeFrame(&o, out.data(), out.size(), &f, pixels.data(), 0xFFFFFFFFu), 0) << "default quality";
  EXPECT_EQ(e.Quality(), 7000u);
  EXPECT_EQ(e.EncodeFrame(&o, out.data(), out.size(), &f, pixels.data(), 20000), 0) << "keeps the last quality";
  JpegDecoder d;
  EXPECT_EQ(d.DecodeFrame(&f, out.data(), &o, out.data()), -100);
}

TEST(KvmjEngine, DamagedFramesFailCleanly) {
  const auto f = Format(kFourCC_YUY2, 16, 64, 32);
  const auto good = Encode(f, Picture(f), 0, 1);
  ASSERT_FALSE(good.empty());
  for (int cls : {0, 31})
    for (int processors : {1, 2}) {
      JpegDecoder d;
      d.SetOptions({cls, processors});
      BITMAPINFOHEADER in = Format(kFourCC_KVMJ, 24, 64, 32);
      ASSERT_EQ(d.Begin(&in, &f), 0);
      std::vector<std::uint8_t> picture(f.biSizeImage);
      // Truncated anywhere: an error, never a read past the end.
      for (std::size_t n : {std::size_t{0}, std::size_t{100}, good.size() / 2, good.size() - 3}) {
        // A vector of its own for each cut, so that a read past the end leaves the allocation and
        // a sanitizer can see it.
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        in.biSizeImage = static_cast<DWORD>(n);
        EXPECT_EQ(d.DecodeFrame(&f, picture.data(), &in, cut.data()), -100) << n;
      }
      // A field with no SOS, one of the full height, a 4:2:0 field, a restart interval.
      struct Damage { std::size_t at; std::uint8_t value; const char* what; };
      const std::size_t size1 = (good[40] << 24) | (good[41] << 16) | (good[42] << 8) | good[43];
      // The offsets follow the fixed header. 224 is the second byte of the SOS marker, 210 the low
      // byte of the height (16 lines in a field, set to the picture's 32), 215 the luma sampling
      // factors and 69 the low byte of the restart interval. Adding size1 reaches the same place
      // in field 2.
      for (const Damage& dm : {Damage{224, 0xDB, "no SOS"}, Damage{210, 32, "full height"},
                               Damage{215, 0x22, "4:2:0"}, Damage{69, 4, "restart interval"},
                               Damage{size1 + 224, 0xDB, "field 2 without SOS"}}) {
        auto bad = good;
        bad[dm.at] = dm.value;
        in.biSizeImage = static_cast<DWORD>(bad.size());
        EXPECT_EQ(d.DecodeFrame(&f, picture.data(), &in, bad.data()), -100) << dm.what;
      }
      in.biSizeImage = static_cast<DWORD>(good.size());
      // The decoder has not been begun again since the failures, so none of them may leave
      // anything behind that spoils a good frame.
      EXPECT_EQ(d.DecodeFrame(&f, picture.data(), &in, good.data()), 0) << "the next good frame decodes";
    }
}

TEST(KvmjEngine, CorruptEntropyDataFailsOnThePlainDecoder) {
  const auto f = Format(kFourCC_YUY2, 16, 64, 32);
  auto frame = Encode(f, Picture(f), 0, 1);
  const std::size_t size1 = (frame[40] << 24) | (frame[41] << 16) | (frame[42] << 8) | frame[43];
  // Field 2's data all 1-bits (stuffed): no DC code.
  for (std::size_t at = size1 + 237; at + 3 < frame.size(); at += 2) frame[at] = 0xFF, frame[at + 1] = 0x00;
  for (int processors : {1, 2}) {
    long r = 0;
    Decode(frame, f, 0, processors, &r);
    EXPECT_EQ(r, -100) << processors;
  }
}

// Random damage, bounded: every frame gives an answer and touches nothing
// outside the picture (checked under the sanitizers).
TEST(KvmjEngine, FuzzedFramesRunClean) {
  const auto f = Format(kFourCC_UYVY, 16, 64, 32);
  const auto good = Encode(f, Picture(f), 31, 1);
  std::mt19937 rng(14);
  for (int cls : {0, 3, 15, 31, 135}) {
    JpegDecoder d;
    d.SetOptions({cls, 2});
    BITMAPINFOHEADER in = Format(kFourCC_KVMJ, 24, 64, 32);
    ASSERT_EQ(d.Begin(&in, &f), 0);
    std::vector<std::uint8_t> picture(f.biSizeImage);
    // One decoder takes all the trials of a class, so whatever a damaged frame leaves in it is
    // carried into the next. The fixed seed makes a failing trial repeatable.
    for (int trial = 0; trial < 150; ++trial) {
      auto bad = good;
      const int hits = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < hits; ++i) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
      if (trial % 5 == 0) bad.resize(rng() % bad.size());
      // Shrinking a vector keeps its old storage, which would hide a short read past the end; the
      // copy is allocated for the new length.
      std::vector<std::uint8_t> exact(bad.begin(), bad.end());  // no slack after the frame
      in.biSizeImage = static_cast<DWORD>(exact.size());
      const long r = d.DecodeFrame(&f, picture.data(), &in, exact.data());
      EXPECT_TRUE(r == 0 || r == -100);
    }
  }
}

}  // namespace
}  // namespace kvmj::test
