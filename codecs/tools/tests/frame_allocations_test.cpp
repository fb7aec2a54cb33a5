// Frames through each codec's driver take nothing from the heap: buffers are
// had when coding begins, not per frame. Counted by this program's own
// malloc, which every library it loads calls; in the sanitizer builds, whose
// allocator must stay theirs, by the hook their allocator calls on every
// allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "codecs/tools/frame_paths.h"
#include "vantor/testing/temp_root.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
inline void Count() {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
namespace {
void CountHook(const volatile void*, std::size_t) { Count(); }
void FreeHook(const volatile void*) {}
const int gHooked = __sanitizer_install_malloc_and_free_hooks(CountHook, FreeHook);
}  // namespace
#else

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  Count();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  Count();
  void* p = __libc_memalign(alignment, size);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif

namespace {

using namespace vantor::codecs::tools;

TEST(FrameAllocations, NoneThroughAnyDriver) {
  vantor::testing::TempRoot root("frame-allocations");
  // The counter counts: a frame of the engine's own work proves it sees this program's calls.
  gAllocations = 0;
  gCounting = true;
  void* volatile probe = std::malloc(16);  // volatile: the compiler may drop an unused pair
  gCounting = false;
  std::free(probe);
  ASSERT_EQ(gAllocations.load(), 1);

  for (Codec codec : {Codec::Kvif, Codec::Kvdv, Codec::Vntd, Codec::Kvmj})
    for (Direction direction : {Direction::Compress, Direction::Decompress})
      for (Layout layout : {Layout::Bgr24, Layout::Bgr32, Layout::Uyvy, Layout::Yuy2}) {
        if (!Serves(codec, direction, layout)) continue;
        const std::string what = std::string(CodecName(codec)) + (direction == Direction::Compress ? " compressing " : " decompressing to ") + LayoutName(layout);
        PathSetup setup{codec, direction, layout, 720, 576, {}, {}, 1};
        std::string why;
        if (direction == Direction::Compress) {
          setup.inputs = {MakePicture(layout, 720, 576, 1), MakePicture(layout, 720, 576, 2)};
        } else {
          ASSERT_TRUE(CodeThroughDriver(codec, Layout::Bgr32, 720, 576, {MakePicture(Layout::Bgr32, 720, 576, 1)},
                                        &setup.inputs, &setup.codedFormat, &why))
              << what << ": " << why;
        }
        auto path = MakeDriverPath(setup, &why);
        ASSERT_TRUE(path) << what << ": " << why;
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(path->Frame()) << what;
        gAllocations = 0;
        gCounting = true;
        bool ok = true;
        for (int i = 0; i < 4; ++i) ok = path->Frame() && ok;
        gCounting = false;
        EXPECT_TRUE(ok) << what;
        EXPECT_EQ(gAllocations.load(), 0) << what << ": allocations in four frames";
      }
}

}  // namespace
