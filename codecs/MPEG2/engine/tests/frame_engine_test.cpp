// The frame engines end to end: every input layout round trips, one and two
// threads give the same pictures, the output never overruns its buffer, and
// damaged or unsupported frames answer errors without writing outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"
#include "vantor/testing/temp_root.h"

namespace kvif {
namespace {

// Class 0 runs the plain transforms and 31 the SIMD ones. The two code different bytes, so a test
// that compares streams or pictures exactly has to keep one class on both sides.
constexpr int kPlain = 0, kSse2 = 31;

class KvifFrameEngineTest : public vantor::testing::TempRootTest {
 protected:
  KvifFrameEngineTest() : TempRootTest("kvif_engine_root") {}
};

using test::Format;

// The stream header carries a positive height here because the callers pass the absolute value;
// only the bitmap header tells the row order.
BITMAPINFOHEADER Compressed(int w, int h) { return Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, w, h); }

// A smooth test picture with some detail, as 4:2:2 planes.
struct Picture {
  int w, h;
  // Chroma is halved across but not down: 96 by 64 gives 6144 luma bytes and 3072 bytes in each
  // chroma plane. The width has to be even.
  std::vector<std::uint8_t> y, cb, cr;  // cb, cr at half width
};

Picture MakePicture(int w, int h, int seed = 1) {
  Picture p{w, h, {}, {}, {}};
  p.y.resize(static_cast<size_t>(w) * h);
  p.cb.resize(static_cast<size_t>(w / 2) * h);
  p.cr.resize(p.cb.size());
  // Seeded from the argument alone, so the same size and seed give the same picture on every call
  // and a failure can be repeated.
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // The waves run from 50 to 190, and alternate 8 by 8 squares add 12, which puts edges on
      // block borders. With noise the sum stays within 44 to 208, so the clamp only bites if these
      // amplitudes are raised.
      const double v = 120 + 70 * std::sin(c * 0.05 + seed) * std::cos(r * 0.07) + ((c / 8 + r / 8) % 2) * 12;
      p.y[static_cast<size_t>(r) * w + c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + noise(rng), 16, 235));
      // One chroma sample serves a pair of pixels: column 6 writes chroma column 3, and column 7
      // writes none.
      if (c % 2 == 0) {
        const size_t i = static_cast<size_t>(r) * (w / 2) + c / 2;
        // Cb changes down and across while Cr changes only across, so exchanging the two planes
        // would lower the PSNR.
        p.cb[i] = static_cast<std::uint8_t>(128 + 40 * std::sin(r * 0.03 + c * 0.01));
        p.cr[i] = static_cast<std::uint8_t>(128 + 40 * std::cos(c * 0.02));
      }
    }
  return p;
}

std::vector<std::uint8_t> ToUyvy(const Picture& p) {
  std::vector<std::uint8_t> out(static_cast<size_t>(p.w) * p.h * 2);
  for (int r = 0; r < p.h; ++r)
    for (int c = 0; c < p.w; c += 2) {
      // c steps over the even pixels, and each pair takes four bytes. At width 96, row 1 and
      // column 2 start at byte (96 + 2) * 2 = 196. The last byte of a pair reads column c + 1,
      // which an odd width would not have.
      std::uint8_t* o = &out[(static_cast<size_t>(r) * p.w + c) * 2];
      const size_t ci = static_cast<size_t>(r) * (p.w / 2) + c / 2;
      o[0] = p.cb[ci];
      o[1] = p.y[static_cast<size_t>(r) * p.w + c];
      o[2] = p.cr[ci];
      o[3] = p.y[static_cast<size_t>(r) * p.w + c + 1];
    }
  return out;
}

// Luma and chroma bytes count alike in one mean. b has to be at least as long as a, since only the
// length of a is used.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = se / static_cast<double>(a.size());
  // Equal inputs would divide by zero, so they answer 99. For scale, 40 dB is a mean squared error
  // of about 6.5 and 30 dB one of about 65.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Coded {
  long result;
  // Stays empty unless result is kFrameOk, so check the result before decoding these bytes.
  std::vector<std::uint8_t> bytes;
  int scaleCode;
};

// Each call uses a fresh compressor, so no state passes between the streams a test compares. A
// capacity of 0 goes to CompressFrame as it is, while the buffer then gets three bytes per pixel.
Coded Compress(const BITMAPINFOHEADER& in, const std::vector<std::uint8_t>& frame, EngineOptions opt, long quality = 8000,
               bool swap = false, size_t capacity = 0) {
  CFrameCompressor c;
  BITMAPINFOHEADER out = Compressed(in.biWidth, std::abs(in.biHeight));
  EXPECT_TRUE(c.Begin(&out, &in, opt));
  EXPECT_EQ(c.HasSecondThread(), opt.threads == 2);
  const size_t size = capacity ? capacity : static_cast<size_t>(in.biWidth) * std::abs(in.biHeight) * 3;
  // The last 64 bytes are a guard zone beyond the size the compressor may use. With a capacity of
  // 100 the buffer holds 164 bytes, and bytes 100 to 163 must keep 0xA5.
  std::vector<std::uint8_t> buf(size + 64, 0xA5);
  std::uint32_t flags = 0;
  // Braced initialisers are evaluated left to right, so LastScaleCode is read after CompressFrame
  // has run. Turning this into a call with parentheses would lose that order.
  Coded r{c.CompressFrame(&out, buf.data(), &in, frame.data(), &flags, quality, swap, capacity), {}, c.LastScaleCode()};
  // Runs for failed frames too, and before the resize below cuts the guard zone off.
  for (size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xA5) << "written past the buffer";
  if (r.result == kFrameOk) {
    EXPECT_EQ(flags, kKeyFrameFlag);
    EXPECT_LE(out.biSizeImage, size);
    // CompressFrame leaves the coded length in biSizeImage; cutting to it drops the unused space
    // and the guard bytes.
    buf.resize(out.biSizeImage);
    r.bytes = buf;
  }
  return r;
}

// The caller sizes the frame to fit the output header. The status comes back unchecked, so tests
// that expect a refusal can use this as well.
long Decompress(const std::vector<std::uint8_t>& stream, BITMAPINFOHEADER out, std::vector<std::uint8_t>* frame,
                EngineOptions opt, bool swap = false) {
  CFrameDecompressor d;
  BITMAPINFOHEADER in = Compressed(out.biWidth, std::abs(out.biHeight));
  // DecompressFrame takes no length argument; the stream's length reaches it only through this
  // field.
  in.biSizeImage = static_cast<DWORD>(stream.size());
  EXPECT_TRUE(d.Begin(&out, &in, opt));
  return d.DecompressFrame(&in, stream.data(), &out, frame->data(), swap);
}

TEST_F(KvifFrameEngineTest, UyvyRoundTripsAboveAPsnrFloorInEveryFamilyAndThreadLayout) {
  // Both sides are multiples of 16, so the picture is 6 by 4 whole macroblocks and needs no
  // padding at its edges.
  const Picture p = MakePicture(96, 64);
  const auto uyvy = ToUyvy(p);
  const auto fmt = Format(kFourCC_UYVY, 16, 96, 64);
  for (int cls : {kPlain, kSse2})
    for (int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "class " << cls << " threads " << threads);
      Coded c = Compress(fmt, uyvy, {cls, threads});
      ASSERT_EQ(c.result, kFrameOk);
      std::vector<std::uint8_t> back(uyvy.size());
      ASSERT_EQ(Decompress(c.bytes, fmt, &back, {cls, threads}), kFrameOk);
      EXPECT_GT(Psnr(uyvy, back), 40.0);
    }
}

TEST_F(KvifFrameEngineTest, EveryInputLayoutCodesThePicture) {
  const Picture p = MakePicture(64, 48, 3);
  const auto uyvy = ToUyvy(p);
  const auto uyvyFmt = Format(kFourCC_UYVY, 16, 64, 48);
  // The same picture in each packed layout; RGB through the decoder's own BGR.
  struct Layout {
    DWORD fcc;
    int bits;
  };
  const Layout layouts[] = {{kFourCC_YUY2, 16}, {kFourCC_YVYU, 16}, {kFourCC_Y16, 16}, {kFourCC_Y16A, 24}};
  for (const auto& l : layouts) {
    // Bytes that the loops below do not write stay zero; in the 24 bit layout that is a third of
    // the frame.
    std::vector<std::uint8_t> frame(static_cast<size_t>(64) * 48 * l.bits / 8, 0);
    for (int r = 0; r < 48; ++r)
      for (int g = 0; g < 64; g += 16) {
        for (int i = 0; i < 16; ++i) {
          const std::uint8_t* u = &uyvy[(static_cast<size_t>(r) * 64 + g + i) * 2];
          const int pair = i / 2;
          // Chroma comes from the even pixel of the pair, so pixels 4 and 5 of a group both read
          // the Cb and Cr stored at pixel 4.
          const std::uint8_t yv = u[1], cb = uyvy[(static_cast<size_t>(r) * 64 + g + 2 * pair) * 2],
                             cr = uyvy[(static_cast<size_t>(r) * 64 + g + 2 * pair) * 2 + 2];
          std::uint8_t* row = &frame[static_cast<size_t>(r) * 64 * l.bits / 8];
          if (l.fcc == kFourCC_YUY2 || l.fcc == kFourCC_YVYU) {
            std::uint8_t* o = row + (g + i) * 2;
            o[0] = yv;
            // In YUY2 the even pixel carries Cb and the odd one Cr; YVYU has them the other way
            // round.
            if (i % 2 == 0) o[1] = l.fcc == kFourCC_YUY2 ? cb : cr;
            else o[1] = l.fcc == kFourCC_YUY2 ? cr : cb;
          } else {
            std::uint8_t* grp = row + g * l.bits / 8;
            grp[i] = yv;
            // Each group of 16 pixels is planar within itself. At 16 bits it takes 32 bytes: luma
            // 0-15, Cb 16-23, Cr 24-31. At 24 bits it takes 48: luma 0-15, zeros 16-31, Cb 32-39,
            // Cr 40-47.
            const int chroma = l.fcc == kFourCC_Y16 ? 16 : 32;
            if (i % 2 == 0) {
              grp[chroma + pair] = cb;
              grp[chroma + 8 + pair] = cr;
            }
          }
        }
      }
    SCOPED_TRACE(l.fcc);
    Coded c = Compress(Format(l.fcc, l.bits, 64, 48), frame, {kSse2, 1});
    ASSERT_EQ(c.result, kFrameOk);
    std::vector<std::uint8_t> back(uyvy.size());
    // Whatever layout went in, the picture is decoded to UYVY and held against the original, so a
    // sample read from the wrong place shows as a low PSNR.
    ASSERT_EQ(Decompress(c.bytes, uyvyFmt, &back, {kSse2, 1}), kFrameOk);
    EXPECT_GT(Psnr(uyvy, back), 40.0);
  }
  // BGR in both depths and row orders: code, decode to the same BGR layout.
  for (int bits : {24, 32})
    for (int sign : {1, -1}) {
      std::vector<std::uint8_t> bgr(static_cast<size_t>(64) * 48 * bits / 8, 0);
      const size_t bpp = static_cast<size_t>(bits / 8);
      // A ramp across each row: the pixel number modulo 64 is the column, as the width is 64.
      // Column 0 holds 60, 90, 120 and column 63 holds 123, 153, 183, so nothing wraps.
      for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(60 + (i / bpp) % 64 + (i % bpp) * 30);
      // Clears the fourth byte of each pixel, which the ramp filled too; the PSNR below counts
      // these bytes with the others.
      if (bits == 32)
        for (size_t i = 3; i < bgr.size(); i += 4) bgr[i] = 0;
      // A negative height marks a top-down bitmap, a positive one a bottom-up bitmap.
      const auto f = Format(BI_RGB, bits, 64, sign * 48);
      for (int cls : {kPlain, kSse2}) {
        Coded c = Compress(f, bgr, {cls, 1});
        ASSERT_EQ(c.result, kFrameOk);
        std::vector<std::uint8_t> back(bgr.size(), 0);
        ASSERT_EQ(Decompress(c.bytes, f, &back, {cls, 1}), kFrameOk);
        // The floor is lower than for the YUV layouts because BGR also goes through colour
        // conversion and halved chroma, in both directions.
        EXPECT_GT(Psnr(bgr, back), 30.0) << bits << " bits, height sign " << sign << ", class " << cls;
      }
    }
}

TEST_F(KvifFrameEngineTest, TwoThreadsSplitAtTheMiddleRowAndDecodeIdentically) {
  // 576 lines make 36 macroblock rows, so the middle falls at row 18.
  const Picture p = MakePicture(720, 576, 5);
  const auto uyvy = ToUyvy(p);
  const auto fmt = Format(kFourCC_UYVY, 16, 720, 576);
  Coded one = Compress(fmt, uyvy, {kSse2, 1});
  Coded two = Compress(fmt, uyvy, {kSse2, 2});
  ASSERT_EQ(one.result, kFrameOk);
  ASSERT_EQ(two.result, kFrameOk);
  // Two threads: rows 0-17, zero bytes to a multiple of 16, then rows 18-35
  // and one sequence end code.
  const std::uint8_t row18[] = {0, 0, 1, 0x13};
  auto at = std::search(two.bytes.begin(), two.bytes.end(), row18, row18 + 4);
  ASSERT_NE(at, two.bytes.end());
  EXPECT_EQ((at - two.bytes.begin()) % 16, 0);
  const std::uint8_t end[] = {0, 0, 1, 0xB7};
  // The search finds the first end code, so a match at the last four bytes also proves that no
  // other one sits earlier, such as after the first thread's half.
  EXPECT_EQ(std::search(two.bytes.begin(), two.bytes.end(), end, end + 4), two.bytes.end() - 4);
  EXPECT_EQ(std::search(one.bytes.begin(), one.bytes.end(), end, end + 4), one.bytes.end() - 4);

  std::vector<std::uint8_t> pictures[2];
  for (int i = 0; i < 2; ++i) {
    const Coded* c = i ? &two : &one;
    // Both streams are decoded by one thread and by two, so a decoder with two threads also has to
    // cope with a stream written by one.
    std::vector<std::uint8_t> a(uyvy.size()), b(uyvy.size());
    ASSERT_EQ(Decompress(c->bytes, fmt, &a, {kSse2, 1}), kFrameOk);
    ASSERT_EQ(Decompress(c->bytes, fmt, &b, {kSse2, 2}), kFrameOk);
    EXPECT_EQ(a, b);
    EXPECT_GT(Psnr(uyvy, a), 40.0);
    pictures[i] = a;
  }
  // Both threads code their macroblocks exactly as one thread would.
  EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(KvifFrameEngineTest, FieldOrderChangeCancelsOutOverARoundTrip) {
  const Picture p = MakePicture(64, 32, 7);
  const auto uyvy = ToUyvy(p);
  const auto fmt = Format(kFourCC_UYVY, 16, 64, 32);
  Coded plain = Compress(fmt, uyvy, {kSse2, 1});
  Coded swapped = Compress(fmt, uyvy, {kSse2, 1}, 8000, true);
  ASSERT_EQ(swapped.result, kFrameOk);
  // Without this check, a swap flag ignored by both coder and decoder would pass the round trip
  // below.
  EXPECT_NE(plain.bytes, swapped.bytes);
  std::vector<std::uint8_t> back(uyvy.size());
  ASSERT_EQ(Decompress(swapped.bytes, fmt, &back, {kSse2, 1}, true), kFrameOk);
  EXPECT_GT(Psnr(uyvy, back), 40.0);
  // The shift itself: line 1 becomes line 0, line 0 the last, in both row orders.
  std::vector<std::uint8_t> src = {0, 0, 1, 1, 2, 2}, dst(6);
  ShiftFrameLines(dst.data(), src.data(), 2, 3, false, true);
  EXPECT_EQ(dst, (std::vector<std::uint8_t>{1, 1, 2, 2, 0, 0}));
  // From the top, the picture is rows 2, 1, 0. The shift makes it 1, 0, 2, and storing that
  // bottom-up gives 2, 0, 1 in memory.
  ShiftFrameLines(dst.data(), src.data(), 2, 3, true, true);  // memory row 2 is picture line 0
  EXPECT_EQ(dst, (std::vector<std::uint8_t>{2, 2, 0, 0, 1, 1}));
}

TEST_F(KvifFrameEngineTest, QualityPicksTheScaleCodeAndCoarsensWhenTheBufferIsSmall) {
  const Picture p = MakePicture(64, 32, 9);
  const auto uyvy = ToUyvy(p);
  const auto fmt = Format(kFourCC_UYVY, 16, 64, 32);
  // A smaller code is a finer scale: quality 5000 gives 8, while -1 is accepted too and gives the
  // finer 2.
  EXPECT_EQ(Compress(fmt, uyvy, {kSse2, 1}, 5000).scaleCode, 8);
  EXPECT_EQ(Compress(fmt, uyvy, {kSse2, 1}, -1).scaleCode, 2);
  // Noise at the finest scale does not fit 1.2 KB: coded coarser instead.
  std::vector<std::uint8_t> noise(uyvy.size());
  std::mt19937 rng(1);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  for (int threads : {1, 2}) {
    Coded fine = Compress(fmt, noise, {kSse2, threads}, 10000);
    ASSERT_EQ(fine.result, kFrameOk);
    // The limit is half of what this same noise just needed, so it follows the coder's real output
    // and cannot be met at the same scale.
    Coded small = Compress(fmt, noise, {kSse2, threads}, 10000, false, fine.bytes.size() / 2);
    ASSERT_EQ(small.result, kFrameOk);
    EXPECT_GT(small.scaleCode, 1);
    // 100 bytes are too few at any scale, so the compressor has to give up with an error; the
    // guard check in Compress still applies.
    Coded none = Compress(fmt, noise, {kSse2, threads}, 10000, false, 100);
    EXPECT_EQ(none.result, kFrameError);
  }
}

TEST_F(KvifFrameEngineTest, EmptyInputLeavesTheOutputUntouched) {
  const auto fmt = Format(kFourCC_UYVY, 16, 32, 32);
  CFrameDecompressor d;
  BITMAPINFOHEADER in = Compressed(32, 32), out = fmt;
  ASSERT_TRUE(d.Begin(&out, &in, {kSse2, 1}));
  // The length is set to zero only after Begin. With no bytes to read, the null stream pointer
  // below is accepted.
  in.biSizeImage = 0;
  std::vector<std::uint8_t> frame(32 * 32 * 2, 0x5A);
  EXPECT_EQ(d.DecompressFrame(&in, nullptr, &out, frame.data()), kFrameOk);
  for (auto b : frame) EXPECT_EQ(b, 0x5A);
}

TEST_F(KvifFrameEngineTest, PicturesOfAnotherSizeAreRefusedBeforeWriting) {
  const Picture p = MakePicture(64, 32);
  Coded c = Compress(Format(kFourCC_UYVY, 16, 64, 32), ToUyvy(p), {kSse2, 1});
  ASSERT_EQ(c.result, kFrameOk);
  // One case differs only in height and the other only in width, so each dimension has to be
  // checked by itself.
  for (auto [w, h] : {std::pair{64, 48}, std::pair{48, 32}}) {
    std::vector<std::uint8_t> frame(static_cast<size_t>(w) * h * 2, 0x5A);
    EXPECT_EQ(Decompress(c.bytes, Format(kFourCC_UYVY, 16, w, h), &frame, {kSse2, 2}), kFrameBadFormat);
    // Stops at the first changed byte, where EXPECT could report thousands.
    for (auto b : frame) ASSERT_EQ(b, 0x5A);
  }
}

TEST_F(KvifFrameEngineTest, DamagedFramesAnswerErrorsAndStayInsideTheirBuffers) {
  const Picture p = MakePicture(96, 64, 4);
  const auto fmt = Format(kFourCC_UYVY, 16, 96, 64);
  Coded c = Compress(fmt, ToUyvy(p), {kSse2, 2});
  ASSERT_EQ(c.result, kFrameOk);
  std::mt19937 rng(8);
  for (int threads : {1, 2}) {
    // One decoder takes all 700 frames of this thread count, so whatever a damaged frame leaves
    // behind must not upset the next.
    CFrameDecompressor d;
    BITMAPINFOHEADER in = Compressed(96, 64), out = fmt;
    ASSERT_TRUE(d.Begin(&out, &in, {kSse2, threads}));
    std::vector<std::uint8_t> frame(96 * 64 * 2);
    int errors = 0;
    for (int n = 0; n < 400; ++n) {
      std::vector<std::uint8_t> t(c.bytes);
      if (n % 2) {
        // The new length runs from 0 to one less than the full size, so at least one byte is
        // always lost and the frame may become empty.
        t.resize(rng() % t.size());  // truncated: exactly the bytes, so ASan sees any overread
      } else {
        // Three random writes may hit the same place or store the value already there, so a single
        // frame may still decode without an error.
        for (int f = 0; f < 3; ++f) t[rng() % t.size()] = static_cast<std::uint8_t>(rng());
      }
      // Shrinking t keeps its larger allocation, where an overread would stay unnoticed; the copy
      // is allocated for its own length.
      std::vector<std::uint8_t> exact(t);
      in.biSizeImage = static_cast<DWORD>(exact.size());
      const long r = d.DecompressFrame(&in, exact.empty() ? nullptr : exact.data(), &out, frame.data());
      EXPECT_TRUE(r == kFrameOk || r == kFrameError || r == kFrameBadFormat);
      errors += r != kFrameOk;
    }
    // Only 200 of the 400 frames are truncated, so passing 200 needs errors from frames with
    // changed bytes as well.
    EXPECT_GT(errors, 200);
    // Valid headers followed by noise, and noise alone, of every length.
    const size_t headerBytes = 160;
    for (int n = 0; n < 300; ++n) {
      std::vector<std::uint8_t> t(rng() % 4096);
      for (auto& b : t) b = static_cast<std::uint8_t>(rng());
      if (n % 2) {
        // Frames shorter than the header part get only as much of it as fits.
        const size_t keep = std::min(headerBytes, t.size());
        std::copy(c.bytes.begin(), c.bytes.begin() + static_cast<long>(keep), t.begin());
      }
      in.biSizeImage = static_cast<DWORD>(t.size());
      const long r = d.DecompressFrame(&in, t.empty() ? nullptr : t.data(), &out, frame.data());
      EXPECT_EQ(r == kFrameOk, t.empty()) << n;  // an empty frame is the "nothing to draw" case
    }
  }
}

}  // namespace
}  // namespace kvif
