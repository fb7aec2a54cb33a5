// What each processor class runs, by name, and that a frame codes and decodes
// to the bytes of its family whichever forms run: the SIMD family's AVX2 forms
// (taken by the processor's features) against its SSE2 forms (a forced
// processor without AVX2), the plain family against itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "codecs/MPEG2/engine/dct.h"
#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/MPEG2/engine/macroblock_transform.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"
#include "platform/win/cpu.h"

namespace kvif {
namespace {

using test::Format;

// The platform's probe answers as the named processor while it lives.
struct ForcedProcessor {
  // Affects only probes made while the object lives, so declare it before the code that should see
  // the named processor.
  explicit ForcedProcessor(const char* name) { vantor::win::SetCpuClassOverride(name); }
  // Clears the override instead of bringing back an earlier one, so these objects should not be
  // nested.
  ~ForcedProcessor() { vantor::win::SetCpuClassOverride(nullptr); }
};

struct Row {
  int cls;
  bool simdFamily;
};
// Only class 0 belongs to the plain family; all the others are expected to run SIMD forms.
const Row kRows[] = {{0, false}, {1, true}, {3, true}, {15, true}, {31, true}, {135, true}, {143, true}, {159, true}};

template <typename Transform>
TransformForm FormOf(int cls) {
  // A new transform each time, because the form is chosen in Init and has to reflect the processor
  // probed at that moment.
  Transform t;
  EXPECT_TRUE(t.Init(cls));
  return t.Form();
}

TEST(KvifKernelTable, EachClassRunsItsFamilysFastestForms) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << "class " << r.cls);
    // Worked out before the override below exists, so it describes the real processor.
    const TransformForm fastest = !r.simdFamily ? TransformForm::Plain
                                  : HasWideKernels() ? TransformForm::Avx2
                                                     : TransformForm::Sse2;
    EXPECT_EQ(FormOf<CMacroBlockCompressor>(r.cls), fastest);
    EXPECT_EQ(FormOf<CMacroBlockDecompressor>(r.cls), fastest);
    // Lives to the end of this round, so the next class starts on the real processor again.
    ForcedProcessor athlon64("amd-sse2");  // SSE2, no AVX2
    const TransformForm part = r.simdFamily ? TransformForm::Sse2 : TransformForm::Plain;
    EXPECT_EQ(FormOf<CMacroBlockCompressor>(r.cls), part);
    EXPECT_EQ(FormOf<CMacroBlockDecompressor>(r.cls), part);
  }
}

std::vector<std::uint8_t> Code(const BITMAPINFOHEADER& in, const std::vector<std::uint8_t>& frame, int cls) {
  CFrameCompressor c;
  BITMAPINFOHEADER out = Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, in.biWidth, in.biHeight);
  // One thread, so the stream holds no padding from a split and depends only on the class and the
  // forms that run.
  EXPECT_TRUE(c.Begin(&out, &in, {cls, 1}));
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(in.biWidth) * in.biHeight * 3);
  std::uint32_t flags = 0;
  EXPECT_EQ(c.CompressFrame(&out, buf.data(), &in, frame.data(), &flags, 8000, false, 0), kFrameOk);
  buf.resize(out.biSizeImage);
  return buf;
}

std::vector<std::uint8_t> Picture(const std::vector<std::uint8_t>& stream, BITMAPINFOHEADER out, int cls) {
  CFrameDecompressor d;
  BITMAPINFOHEADER in = Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, out.biWidth, out.biHeight);
  in.biSizeImage = static_cast<DWORD>(stream.size());
  EXPECT_TRUE(d.Begin(&out, &in, {cls, 1}));
  // The fill is the same for every call, so a byte the decoder left alone could not make two
  // pictures differ by chance.
  std::vector<std::uint8_t> picture(out.biSizeImage, 0xCD);
  EXPECT_EQ(d.DecompressFrame(&in, stream.data(), &out, picture.data(), false), kFrameOk);
  return picture;
}

TEST(KvifKernelTable, EveryClassCodesToItsFamilysBytes) {
  const BITMAPINFOHEADER formats[] = {Format(kFourCC_UYVY, 16, 96, 64), Format(BI_RGB, 24, 96, 64)};
  std::vector<std::uint8_t> plainFamily, simdFamily;
  for (const BITMAPINFOHEADER& f : formats) {
    std::vector<std::uint8_t> pixels(f.biSizeImage);
    // The wave spans 38 to 218 and the remainder adds at most 22, so values stay below 256 and do
    // not wrap.
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>(128 + 90 * std::sin(0.013 * static_cast<double>(i)) + (i * 7919 % 23));
    for (const Row& r : kRows) {
      SCOPED_TRACE(testing::Message() << "class " << r.cls << " format " << f.biCompression);
      std::vector<std::uint8_t> want, wantPicture;
      {
        // The inner braces end the override before the second coding below. On a processor without
        // AVX2 both passes run the same forms.
        ForcedProcessor athlon64("amd-sse2");
        want = Code(f, pixels, r.cls);
        wantPicture = Picture(want, f, r.cls);
      }
      const auto got = Code(f, pixels, r.cls);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(want, got);
      EXPECT_EQ(wantPicture, Picture(got, f, r.cls));
      // Kept for UYVY only, so that the check after the loops compares two streams of the same
      // pixels.
      if (f.biCompression == kFourCC_UYVY) (r.simdFamily ? simdFamily : plainFamily) = got;
    }
  }
  EXPECT_NE(plainFamily, simdFamily) << "the families' bytes differ, so a class that left its family shows";
}

}  // namespace
}  // namespace kvif
