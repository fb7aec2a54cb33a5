// kvmj through its driver, as an outside client calls it: the M-JPEG bytes it
// writes for each input layout and the pixels it decodes from them in each
// output layout stay those recorded here, for the plain, SSE2 and AMD SSE2
// classes. 24- and 32-bit pictures code alike, as do UYVY and YUY2 ones, and
// the plain and AMD SSE2 classes write the same bytes; every decoded picture
// stays near its source.
#include <gtest/gtest.h>

#include "codecs/tools/tests/digest_pins.h"

namespace {

using vantor::codecs::tools::EqualPins;
using vantor::codecs::tools::ExpectPinned;
using vantor::codecs::tools::Layout;
using vantor::codecs::tools::Rows;

const std::vector<Layout> kOutputs = {Layout::Bgr24, Layout::Bgr32, Layout::Uyvy, Layout::Yuy2};

TEST(KvmjDigests, BytesAndPixelsThroughTheDriver) {
  // {inputs, classes, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<EqualPins> pins = {
      {{Layout::Bgr24, Layout::Bgr32}, {0, 159}, 0, 110466, 0x60cd371e13a2380eull, {0xe9b36a72ac9bf522ull, 0xc460631ddcef4b1aull, 0x13be53de80310ae8ull, 0xe1d16321b8cd1832ull}},
      {{Layout::Bgr24, Layout::Bgr32}, {31}, 0, 107182, 0xbd3c2d83176596b2ull, {0xf76229a716ef8574ull, 0x905cbbfa32a61508ull, 0x77c353369cf91505ull, 0x4a860379df67b875ull}},
      {{Layout::Uyvy, Layout::Yuy2}, {0, 159}, 0, 110139, 0x96d2a37e20bde3efull, {0xd96292b8fcdb5a7eull, 0xf0ffe9e169800a98ull, 0x2889475238bea306ull, 0x3d4db97157bceb0cull}},
      {{Layout::Uyvy, Layout::Yuy2}, {31}, 0, 108590, 0x542e2a56af7aef15ull, {0x1447acc858caebb0ull, 0xe81edb6673abe558ull, 0xb5ae425812528f11ull, 0x515c612d46e5a1c1ull}},
  };
  ExpectPinned({"KVMJ.DLL", MAKEFOURCC('K', 'V', 'M', 'J'), Layout::Bgr24, 720, 576, kOutputs}, Rows(pins), {32.5, 44.5});
}

}  // namespace
