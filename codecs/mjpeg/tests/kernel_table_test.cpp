// What each processor class installs, by name: the selection tables' rows where
// the processor offers nothing past them (a forced processor without SSE2), and
// the fastest forms of the class's family on this machine. A frame codes and
// decodes to the same bytes either way, so no class changes its output with
// the forms it runs.
#include <gtest/gtest.h>

#include <typeinfo>

#include "codecs/mjpeg/convert/converters.h"
#include "codecs/mjpeg/engine/entropy_decoder.h"
#include "codecs/mjpeg/engine/forward_kernels.h"
#include "codecs/mjpeg/engine/huffman_encoder.h"
#include "codecs/mjpeg/engine/inverse_kernels.h"
#include "codecs/mjpeg/engine/kernel_select.h"
#include "codecs/mjpeg/tests/test_frames.h"
#include "platform/win/cpu.h"

namespace kvmj::test {
namespace {

// The platform's probe answers as the named processor while it lives.
struct ForcedProcessor {
  // The override is global and the destructor clears it instead of restoring an earlier one, so
  // two of these must not be nested: the inner one's end would also end the outer one's effect.
  explicit ForcedProcessor(const char* name) { vantor::win::SetCpuClassOverride(name); }
  ~ForcedProcessor() { vantor::win::SetCpuClassOverride(nullptr); }
};

// Everything a class installs, by name.
struct Installed {
  EncoderKernels encoder;
  const std::type_info* coder;
  DecoderKernels decoder;
  const std::type_info* entropy;
  InputConverter uyvyIn, yuy2In, rgb24In;
  OutputConverter uyvyOut, rgb32Out;
};

using EV = EntropyVariant;
// plainFamily tells which arithmetic the class must keep, and so which fast forms may replace its
// row without changing a byte.
struct Row {
  int cls;
  bool plainFamily;
  Installed part;  // the selection tables' row
};
// The tests below also pick rows by position, kRows[4] for class 31 and kRows[7] for class 159, so
// a row inserted before those shifts what they check. Class 159 installs the same parts as class
// 0, and class 1 differs from class 3 only in its YUY2 input, which stays plain.
const Row kRows[] = {
    {0, true, {{FdctMcu, ZigZagReorder, Quantise, false}, &typeid(HuffmanEncoder),
               {InverseDctMcu, ZigZagToNatural, Dequantise, EV::Plain}, &typeid(EntropyDecoderStage), UYVYToBlocks,
               YUY2ToBlocks, RGB24ToBlocks, BlocksToUYVY, BlocksToRGB32}},
    {1, false, {{FdctMcu_MMX, ZigZagReorder, Quantise_MMX, true}, &typeid(HuffmanEncoderMmx),
                {InverseDctMcu_MMX, ZigZagToNatural_MMX, Dequantise_MMX, EV::Mmx}, &typeid(EntropyDecoderMmx),
                UYVYToBlocks_MMX, YUY2ToBlocks, RGB24ToBlocks_MMX, BlocksToUYVY_MMX, BlocksToRGB32_MMX}},
    {3, false, {{FdctMcu_MMX, ZigZagReorder, Quantise_MMX, true}, &typeid(HuffmanEncoderMmx),
                {InverseDctMcu_MMX, ZigZagToNatural_MMX, Dequantise_MMX, EV::Mmx}, &typeid(EntropyDecoderMmx),
                UYVYToBlocks_MMX, YUY2ToBlocks_MMX, RGB24ToBlocks_MMX, BlocksToUYVY_MMX, BlocksToRGB32_MMX}},
    {15, false, {{FdctMcu_MMX, ZigZagReorder_SSE, Quantise_MMX, true}, &typeid(HuffmanEncoderMmx),
                 {InverseDctMcu_MMX, ZigZagToNatural_SSE, Dequantise_MMX, EV::Sse}, &typeid(EntropyDecoderSse),
                 UYVYToBlocks_SSE, YUY2ToBlocks_SSE, RGB24ToBlocks_SSE, BlocksToUYVY_SSE, BlocksToRGB32_SSE}},
    {31, false, {{FdctMcu_MMX, ZigZagReorder_SSE, Quantise_SSE2, true}, &typeid(HuffmanEncoderMmx),
                 {InverseDctMcu_SSE2, ZigZagToNatural_SSE, Dequantise_SSE2, EV::Sse2}, &typeid(EntropyDecoderSse2),
                 UYVYToBlocks_SSE2, YUY2ToBlocks_SSE2, RGB24ToBlocks_SSE2, BlocksToUYVY_SSE2, BlocksToRGB32_SSE2}},
    {135, false, {{FdctMcu_MMX, ZigZagReorder_SSE, Quantise_MMX, true}, &typeid(HuffmanEncoderMmx),
                  {InverseDctMcu_MMX, ZigZagToNatural_SSE, Dequantise_MMX, EV::Amd}, &typeid(EntropyDecoderAmd),
                  UYVYToBlocks_SSE, YUY2ToBlocks_SSE, RGB24ToBlocks_SSE, BlocksToUYVY_SSE, BlocksToRGB32_SSE}},
    {143, false, {{FdctMcu_MMX, ZigZagReorder_SSE, Quantise_MMX, true}, &typeid(HuffmanEncoderMmx),
                  {InverseDctMcu_MMX, ZigZagToNatural_SSE, Dequantise_MMX, EV::Amd}, &typeid(EntropyDecoderAmd),
                  UYVYToBlocks_SSE, YUY2ToBlocks_SSE, RGB24ToBlocks_SSE, BlocksToUYVY_SSE, BlocksToRGB32_SSE}},
    {159, true, {{FdctMcu, ZigZagReorder, Quantise, false}, &typeid(HuffmanEncoder),
                 {InverseDctMcu, ZigZagToNatural, Dequantise, EV::Plain}, &typeid(EntropyDecoderStage), UYVYToBlocks,
                 YUY2ToBlocks, RGB24ToBlocks, BlocksToUYVY, BlocksToRGB32}},
};

// The fastest forms of the row's family on a processor with SSE2 (and, where
// `wide`, AVX2 with BMI1/BMI2): the same bytes as the row.
Installed Fastest(const Row& r, bool wide) {
  // Starting from the row leaves whatever is not replaced below as the class has it, such as the
  // RGB24 input and RGB32 output. For class 31 without the wide kernels the result is the row
  // itself.
  Installed f = r.part;
  f.uyvyIn = UYVYToBlocks_SSE2;
  f.yuy2In = YUY2ToBlocks_SSE2;
  if (r.plainFamily) {
    // The wide form does all three steps in one call. Callers still run DCT, reorder and quantiser
    // in turn, so it sits in the last slot and the first two do nothing. Without AVX2 the
    // quantiser stays the plain one, because the families' quantisers round differently.
    f.encoder = wide ? EncoderKernels{NoMcuStage, NoMcuStage, FdctReorderQuantisePlain_AVX2, false}
                     : EncoderKernels{FdctMcu_MMX, ZigZagReorder_SSE, Quantise, false};
    // Decoding runs the other way, dequantiser first, so the combined form takes the dequantiser's
    // slot and the later two are idle. The narrow form keeps the plain inverse DCT, whose results
    // differ from the SSE2 one's, while reorder and dequantiser agree across families and may be
    // swapped.
    f.decoder = wide ? DecoderKernels{NoMcuStage, NoMcuStage, DequantiseReorderInversePlain_AVX2, EV::PlainWide}
                     : DecoderKernels{InverseDctMcu, ZigZagToNatural_SSE, Dequantise_SSE2, EV::Plain};
    if (wide) f.entropy = &typeid(EntropyDecoderPlainAvx2);
    // The plain inverse DCT leaves samples at half the scale of the MMX and SSE2 ones, so this
    // family needs an output form of its own and cannot take BlocksToUYVY_SSE2.
    f.uyvyOut = BlocksToUYVYx8_SSE2;
  } else if (wide) {
    f.encoder = {NoMcuStage, NoMcuStage, FdctReorderQuantise_AVX2, true};
    f.decoder = {NoMcuStage, NoMcuStage, DequantiseReorderInverse_AVX2, EV::Wide};
    f.entropy = &typeid(EntropyDecoderAvx2);
  }
  // Huffman coding involves no rounding, so both families can share the faster coders.
  f.coder = wide ? &typeid(HuffmanEncoderAvx2) : &typeid(HuffmanEncoderMmx);
  return f;
}

template <typename Stage>
const std::type_info* TypeOf(Stage* stage) {
  // Dereferencing makes typeid report the dynamic type, so it has to be read before the stage is
  // deleted. The type_info itself lives until the program ends, so the returned pointer stays
  // good.
  const std::type_info* t = &typeid(*stage);
  DeleteStage(stage);
  return t;
}

// Each call asks the selectors afresh, so the answer depends on whether a ForcedProcessor is alive
// at that moment.
Installed InstalledFor(int cls) {
  const auto c = static_cast<DWORD>(cls);
  return {EncoderKernelsFor(c),
          TypeOf(NewHuffmanEncoder(c)),
          DecoderKernelsFor(c),
          TypeOf(NewEntropyDecoder(c)),
          InputConverterFor(kFourCC_UYVY, 16, c),
          InputConverterFor(kFourCC_YUY2, 16, c),
          InputConverterFor(0, 24, c),
          YuvOutputConverterFor(kFourCC_UYVY, c),
          RgbOutputConverterFor(32, c)};
}

void ExpectSame(const Installed& want, const Installed& got, const std::string& what) {
  EXPECT_EQ(want.encoder.dct, got.encoder.dct) << what << ": DCT";
  EXPECT_EQ(want.encoder.reorder, got.encoder.reorder) << what << ": zig-zag reorder";
  EXPECT_EQ(want.encoder.quantise, got.encoder.quantise) << what << ": quantiser";
  // type_info objects are compared by value, since one type may have more than one type_info
  // address.
  EXPECT_EQ(*want.coder, *got.coder) << what << ": Huffman coder " << got.coder->name();
  EXPECT_EQ(want.decoder.inverseDct, got.decoder.inverseDct) << what << ": inverse DCT";
  EXPECT_EQ(want.decoder.reorder, got.decoder.reorder) << what << ": reorder to natural order";
  EXPECT_EQ(want.decoder.dequantise, got.decoder.dequantise) << what << ": dequantiser";
  EXPECT_EQ(want.decoder.entropy, got.decoder.entropy) << what << ": entropy variant";
  EXPECT_EQ(*want.entropy, *got.entropy) << what << ": entropy decoder " << got.entropy->name();
  EXPECT_EQ(want.uyvyIn, got.uyvyIn) << what << ": UYVY input";
  EXPECT_EQ(want.yuy2In, got.yuy2In) << what << ": YUY2 input";
  EXPECT_EQ(want.rgb24In, got.rgb24In) << what << ": RGB24 input";
  EXPECT_EQ(want.uyvyOut, got.uyvyOut) << what << ": UYVY output";
  EXPECT_EQ(want.rgb32Out, got.rgb32Out) << what << ": RGB32 output";
}

TEST(KvmjKernelTable, EachClassInstallsItsRowOrItsFamilysFastestForms) {
  for (const Row& r : kRows) {
    {
      // The inner block ends the override before the next check asks for this machine's forms.
      ForcedProcessor pentium("plain");
      ExpectSame(r.part, InstalledFor(r.cls), "class " + std::to_string(r.cls) + ", no SSE2");
    }
    ExpectSame(Fastest(r, HasWideKernels()), InstalledFor(r.cls), "class " + std::to_string(r.cls) + ", this machine");
  }
  {
    ForcedProcessor athlon64("amd-sse2");  // SSE2, no AVX
    ExpectSame(Fastest(kRows[7], false), InstalledFor(159), "class 159, SSE2 only");
    ExpectSame(Fastest(kRows[4], false), InstalledFor(31), "class 31, SSE2 only");
  }
}

// A frame of every class codes and decodes to the bytes of its row's kernels.
TEST(KvmjKernelTable, EveryClassCodesToItsFamilysBytes) {
  const BITMAPINFOHEADER ins[] = {Format(kFourCC_UYVY, 16, 96, 64), Format(0, 24, 96, 64)};
  const BITMAPINFOHEADER outs[] = {Format(kFourCC_UYVY, 16, 96, 64), Format(0, 32, 96, 64)};
  // Every row overwrites its family's slot, so after the loop these hold the frames of the last
  // row of each family: class 159 for plain, class 143 for the other.
  std::vector<std::uint8_t> plainFrame[2], simdFrame[2];
  for (const Row& r : kRows)
    for (int i = 0; i < 2; ++i) {
      const auto pixels = Picture(ins[i], 5);
      std::vector<std::uint8_t> want, got, wantPicture, gotPicture;
      // Starting at 1 makes a decode that never reports a result fail the checks for 0.
      long wantResult = 1, gotResult = 1;
      {
        // Both the coding and the decoding of the reference run under the override; the same two
        // calls after the block use this machine's forms.
        ForcedProcessor pentium("plain");
        want = Encode(ins[i], pixels, r.cls, 1);
        wantPicture = Decode(want, outs[i], r.cls, 1, &wantResult);
      }
      got = Encode(ins[i], pixels, r.cls, 1);
      gotPicture = Decode(got, outs[i], r.cls, 1, &gotResult);
      // Two failed encodes would both be empty and compare equal, so this has to hold before the
      // comparison means anything.
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(want, got) << "class " << r.cls << " input " << i;
      EXPECT_EQ(wantResult, 0);
      EXPECT_EQ(gotResult, 0);
      EXPECT_EQ(wantPicture, gotPicture) << "class " << r.cls << " output " << i;
      (r.plainFamily ? plainFrame : simdFrame)[i] = got;
    }
  // The two families do differ (the quantisers round apart), so the check above
  // tells a class that left its family.
  EXPECT_NE(plainFrame[0], simdFrame[0]);
  EXPECT_NE(plainFrame[1], simdFrame[1]);
}

}  // namespace
}  // namespace kvmj::test
