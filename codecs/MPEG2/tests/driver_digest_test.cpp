// kvif through its driver, as an outside client calls it: the bytes it writes
// for each input layout and the pixels it decodes from them in each output
// layout stay those recorded here, for the plain, SSE2 and AMD SSE2 classes,
// with one coding thread and two (whose streams differ in the padding where
// the second thread's rows join). 24- and 32-bit pictures code alike, as do
// UYVY and YUY2 ones, and the SSE2 and AMD SSE2 classes write the same bytes;
// every decoded picture stays near its source.
#include <gtest/gtest.h>

#include "codecs/tools/tests/digest_pins.h"

namespace {

using vantor::codecs::tools::EqualPins;
using vantor::codecs::tools::ExpectPinned;
using vantor::codecs::tools::Layout;
using vantor::codecs::tools::Rows;

const std::vector<Layout> kOutputs = {Layout::Bgr24, Layout::Bgr32, Layout::Uyvy, Layout::Yuy2};

TEST(KvifDigests, BytesAndPixelsThroughTheDriver) {
  // {inputs, classes, threads (0: either), bytes, digest of the bytes, {digests of the pixels in each output layout}}
  const std::vector<EqualPins> pins = {
      {{Layout::Bgr24, Layout::Bgr32}, {0}, 2, 76104, 0x6a50fdd4b02ac541ull, {0x6bacac1cb07b8e9aull, 0x556fe955dc150da0ull, 0x1ce902afb8ecd72bull, 0x74382ddd049501a3ull}},
      {{Layout::Bgr24, Layout::Bgr32}, {0}, 1, 76100, 0x6d213021e4401af1ull, {0x6bacac1cb07b8e9aull, 0x556fe955dc150da0ull, 0x1ce902afb8ecd72bull, 0x74382ddd049501a3ull}},
      {{Layout::Bgr24, Layout::Bgr32}, {31, 159}, 0, 123428, 0x55ace90bc5fe7e03ull, {0xef15bd4a9fb0af77ull, 0xdd6a9c3e4dfe43a7ull, 0xc4d29ca3ba2b4fbbull, 0x4f3ecde30393cd83ull}},
      {{Layout::Uyvy, Layout::Yuy2}, {0}, 2, 80164, 0x152f197c19fa1a36ull, {0xccc85b6f825ae941ull, 0x8448497a7d4ab46dull, 0x1231378fd784c11bull, 0x7aac6ba6c8960ec7ull}},
      {{Layout::Uyvy, Layout::Yuy2}, {0}, 1, 80160, 0x13dc0e692fef76c6ull, {0xccc85b6f825ae941ull, 0x8448497a7d4ab46dull, 0x1231378fd784c11bull, 0x7aac6ba6c8960ec7ull}},
      {{Layout::Uyvy, Layout::Yuy2}, {31, 159}, 2, 129536, 0xc83a5278bd28ee9aull, {0x89c1eab1400293caull, 0x644472c9c40f387cull, 0xf30b742cb880ba2dull, 0x7b305758941b5931ull}},
      {{Layout::Uyvy, Layout::Yuy2}, {31, 159}, 1, 129528, 0x84d924e4bcdd977aull, {0x89c1eab1400293caull, 0x644472c9c40f387cull, 0xf30b742cb880ba2dull, 0x7b305758941b5931ull}},
  };
  ExpectPinned({"KVIF.DLL", MAKEFOURCC('K', 'V', 'I', 'F'), Layout::Bgr24, 720, 576, kOutputs}, Rows(pins), {34.5, 44.5});
}

}  // namespace
