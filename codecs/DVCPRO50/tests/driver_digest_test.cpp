// kvdv through its driver, as an outside client calls it: the DV bytes it
// writes from 24- and 32-bit pictures (DV at 625 and 525 lines, DVCPRO at 625)
// and the pixels it decodes from them in each output layout stay those
// recorded here, for the plain, SSE2 and AMD SSE2 classes.
#include <gtest/gtest.h>

#include "codecs/tools/tests/digest_pins.h"

namespace {

using vantor::codecs::tools::DigestPin;
using vantor::codecs::tools::ExpectPinned;
using vantor::codecs::tools::Layout;

const std::vector<Layout> kOutputs = {Layout::Bgr24, Layout::Bgr32, Layout::Uyvy, Layout::Yuy2};

TEST(KvdvDigests, Dv625ThroughTheDriver) {
  // {input, class, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<DigestPin> pins = {
      {Layout::Bgr24, 0, 0, 144000, 0xa971ab5e05bc5eccull, {0xa5d8a202e3bc2b2eull, 0x4a94b7799586f880ull, 0xf1be659eafe10ac7ull, 0x92f27b48c59307a3ull}},
      {Layout::Bgr24, 31, 0, 144000, 0xa971ab5e05bc5eccull, {0xa5d8a202e3bc2b2eull, 0x4a94b7799586f880ull, 0xf1be659eafe10ac7ull, 0x92f27b48c59307a3ull}},
      {Layout::Bgr24, 159, 0, 144000, 0xa971ab5e05bc5eccull, {0xa5d8a202e3bc2b2eull, 0x4a94b7799586f880ull, 0xf1be659eafe10ac7ull, 0x92f27b48c59307a3ull}},
      {Layout::Bgr32, 0, 0, 144000, 0xa971ab5e05bc5eccull, {0xa5d8a202e3bc2b2eull, 0x4a94b7799586f880ull, 0xf1be659eafe10ac7ull, 0x92f27b48c59307a3ull}},
      {Layout::Bgr32, 31, 0, 144000, 0xa971ab5e05bc5eccull, {0xa5d8a202e3bc2b2eull, 0x4a94b7799586f880ull, 0xf1be659eafe10ac7ull, 0x92f27b48c59307a3ull}},
      {Layout::Bgr32, 159, 0, 144000, 0xa971ab5e05bc5eccull, {0xa5d8a202e3bc2b2eull, 0x4a94b7799586f880ull, 0xf1be659eafe10ac7ull, 0x92f27b48c59307a3ull}},
  };
  ExpectPinned({"KVDV.DLL", MAKEFOURCC('K', 'V', 'D', 'V'), Layout::Bgr24, 720, 576, kOutputs}, pins);
}

TEST(KvdvDigests, Dv525ThroughTheDriver) {
  // {input, class, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<DigestPin> pins = {
      {Layout::Bgr24, 0, 0, 120000, 0xe99967c352834398ull, {0xf691b07643912d6eull, 0xf21067049c8968eaull, 0x9a532a0b78240387ull, 0x84f925114e836fafull}},
      {Layout::Bgr24, 31, 0, 120000, 0xe99967c352834398ull, {0xf691b07643912d6eull, 0xf21067049c8968eaull, 0x9a532a0b78240387ull, 0x84f925114e836fafull}},
      {Layout::Bgr24, 159, 0, 120000, 0xe99967c352834398ull, {0xf691b07643912d6eull, 0xf21067049c8968eaull, 0x9a532a0b78240387ull, 0x84f925114e836fafull}},
      {Layout::Bgr32, 0, 0, 120000, 0xe99967c352834398ull, {0xf691b07643912d6eull, 0xf21067049c8968eaull, 0x9a532a0b78240387ull, 0x84f925114e836fafull}},
      {Layout::Bgr32, 31, 0, 120000, 0xe99967c352834398ull, {0xf691b07643912d6eull, 0xf21067049c8968eaull, 0x9a532a0b78240387ull, 0x84f925114e836fafull}},
      {Layout::Bgr32, 159, 0, 120000, 0xe99967c352834398ull, {0xf691b07643912d6eull, 0xf21067049c8968eaull, 0x9a532a0b78240387ull, 0x84f925114e836fafull}},
  };
  ExpectPinned({"KVDV.DLL", MAKEFOURCC('K', 'V', 'D', 'V'), Layout::Bgr24, 720, 480, kOutputs}, pins);
}

TEST(KvdvDigests, Dvcpro625ThroughTheDriver) {
  // {input, class, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<DigestPin> pins = {
      {Layout::Bgr24, 0, 0, 144000, 0xe8000ee6bb3b8b24ull, {0xf5bc73fe860026efull, 0x0d25fe7fc60a96a1ull, 0x8d16582dba06b5a8ull, 0x4f1efea4d4caac76ull}},
      {Layout::Bgr24, 31, 0, 144000, 0xe8000ee6bb3b8b24ull, {0xf5bc73fe860026efull, 0x0d25fe7fc60a96a1ull, 0x8d16582dba06b5a8ull, 0x4f1efea4d4caac76ull}},
      {Layout::Bgr24, 159, 0, 144000, 0xe8000ee6bb3b8b24ull, {0xf5bc73fe860026efull, 0x0d25fe7fc60a96a1ull, 0x8d16582dba06b5a8ull, 0x4f1efea4d4caac76ull}},
      {Layout::Bgr32, 0, 0, 144000, 0xe8000ee6bb3b8b24ull, {0xf5bc73fe860026efull, 0x0d25fe7fc60a96a1ull, 0x8d16582dba06b5a8ull, 0x4f1efea4d4caac76ull}},
      {Layout::Bgr32, 31, 0, 144000, 0xe8000ee6bb3b8b24ull, {0xf5bc73fe860026efull, 0x0d25fe7fc60a96a1ull, 0x8d16582dba06b5a8ull, 0x4f1efea4d4caac76ull}},
      {Layout::Bgr32, 159, 0, 144000, 0xe8000ee6bb3b8b24ull, {0xf5bc73fe860026efull, 0x0d25fe7fc60a96a1ull, 0x8d16582dba06b5a8ull, 0x4f1efea4d4caac76ull}},
  };
  ExpectPinned({"KVDV.DLL", MAKEFOURCC('K', 'V', '2', '5'), Layout::Bgr24, 720, 576, kOutputs}, pins);
}

}  // namespace
