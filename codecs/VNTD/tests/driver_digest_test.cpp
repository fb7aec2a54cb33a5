// vntd through its driver, as an outside client calls it: the VNTT bytes it
// writes for each input layout (32-bit pictures with their key) and the pixels
// it decodes from them in each output layout stay those recorded here, for the
// plain, MMX, SSE2 and AMD SSE2 classes (the plain class reads its pictures
// with the SSE2 class's arithmetic, so their rows agree); every decoded
// picture stays near its source.
#include <gtest/gtest.h>

#include "codecs/tools/tests/digest_pins.h"

namespace {

using vantor::codecs::tools::DigestPin;
using vantor::codecs::tools::ExpectPinned;
using vantor::codecs::tools::Layout;

const std::vector<Layout> kOutputs = {Layout::Bgr32, Layout::Uyvy, Layout::Yuy2};

TEST(VntdDigests, BytesAndPixelsThroughTheDriver) {
  // {input, class, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<DigestPin> pins = {
      {Layout::Bgr24, 0, 0, 135412, 0x037789e387fa344eull, {0x6e455ec0f471c6ccull, 0xf9deebecf51874f7ull, 0xa278dcb0813918ebull}},
      {Layout::Bgr24, 1, 0, 135384, 0x1d53807c4d781ec7ull, {0x9163e16f5dbfa6edull, 0xc680ea29d961e33bull, 0xe135ede2f864f97bull}},
      {Layout::Bgr24, 31, 0, 135412, 0x037789e387fa344eull, {0x6e455ec0f471c6ccull, 0xf9deebecf51874f7ull, 0xa278dcb0813918ebull}},
      {Layout::Bgr24, 159, 0, 135412, 0x037789e387fa344eull, {0x6e455ec0f471c6ccull, 0xf9deebecf51874f7ull, 0xa278dcb0813918ebull}},
      {Layout::Bgr32, 0, 0, 175628, 0x8abbb34f52ffaa36ull, {0x82244ec3a2463631ull, 0xf9deebecf51874f7ull, 0xa278dcb0813918ebull}},
      {Layout::Bgr32, 1, 0, 175600, 0x797816b3a674de97ull, {0xd4fca4a058770534ull, 0xc680ea29d961e33bull, 0xe135ede2f864f97bull}},
      {Layout::Bgr32, 31, 0, 175628, 0x8abbb34f52ffaa36ull, {0x82244ec3a2463631ull, 0xf9deebecf51874f7ull, 0xa278dcb0813918ebull}},
      {Layout::Bgr32, 159, 0, 175628, 0x8abbb34f52ffaa36ull, {0x82244ec3a2463631ull, 0xf9deebecf51874f7ull, 0xa278dcb0813918ebull}},
      {Layout::Uyvy, 0, 0, 140988, 0x96e604df6136241bull, {0x1e6fafa9491ba9d9ull, 0x33f73709a6c2375cull, 0x74c1ecb2b91c810aull}},
      {Layout::Uyvy, 1, 0, 140988, 0x96e604df6136241bull, {0x1e6fafa9491ba9d9ull, 0x33f73709a6c2375cull, 0x74c1ecb2b91c810aull}},
      {Layout::Uyvy, 31, 0, 140988, 0x96e604df6136241bull, {0x1e6fafa9491ba9d9ull, 0x33f73709a6c2375cull, 0x74c1ecb2b91c810aull}},
      {Layout::Uyvy, 159, 0, 140988, 0x96e604df6136241bull, {0x1e6fafa9491ba9d9ull, 0x33f73709a6c2375cull, 0x74c1ecb2b91c810aull}},
      {Layout::Yuy2, 0, 0, 140836, 0xec86b2c3ecb7cab7ull, {0x2d19129d821cad5aull, 0x164b111c88b2cfbbull, 0xdbb24cb823cc5a53ull}},
      {Layout::Yuy2, 1, 0, 140836, 0xec86b2c3ecb7cab7ull, {0x2d19129d821cad5aull, 0x164b111c88b2cfbbull, 0xdbb24cb823cc5a53ull}},
      {Layout::Yuy2, 31, 0, 140836, 0xec86b2c3ecb7cab7ull, {0x2d19129d821cad5aull, 0x164b111c88b2cfbbull, 0xdbb24cb823cc5a53ull}},
      {Layout::Yuy2, 159, 0, 140836, 0xec86b2c3ecb7cab7ull, {0x2d19129d821cad5aull, 0x164b111c88b2cfbbull, 0xdbb24cb823cc5a53ull}},
  };
  ExpectPinned({"VNTD.DLL", MAKEFOURCC('V', 'N', 'T', 'T'), Layout::Bgr24, 720, 576, kOutputs}, pins, {35.5, 46.0});
}

}  // namespace
