// Processor classes and every copy/fill variant against memcpy/memset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/common/cpu_class.h"
#include "codecs/common/fast_mem.h"

namespace {

// The first four bits go into `features`; kMmxExt is tested in `extendedFeatures`, a separate
// word, so Id takes it as its own argument.
constexpr DWORD kMmx = 1u << 23, kCmov = 1u << 15, kSse = 1u << 25, kSse2 = 1u << 26, kMmxExt = 1u << 22;

// Starts from an all-zero identity, so a feature a case does not name is absent. The vendor is
// copied as exactly 12 bytes without a terminator, so the string passed must have at least 12
// characters.
CpuIdentity Id(const char* vendor, DWORD f, DWORD ext = 0) {
  CpuIdentity id{};
  std::memcpy(id.vendor, vendor, 12);
  id.features = f;
  id.extendedFeatures = ext;
  return id;
}

TEST(CpuClass, TableOfVendorsAndFeatures) {
  struct Case { const char* vendor; DWORD f, ext, cls; };
  // Intel classes add up bit by bit: MMX gives 1, CMOV gives 2, both give 3, SSE raises that to 15
  // and SSE2 to 31. The AMD classes with SSE or extended MMX carry 128 on top: 135 = 128 + 7, 143
  // = 128 + 15, 159 = 128 + 31. AMD needs MMX itself: the extended bit with CMOV alone yields 0.
  // Another vendor yields 0 whatever its features.
  const Case cases[] = {
      {"GenuineIntel", kSse2 | kSse | kMmx | kCmov, 0, 31}, {"GenuineIntel", kSse | kMmx | kCmov, 0, 15},
      {"GenuineIntel", kMmx | kCmov, 0, 3},                 {"GenuineIntel", kCmov, 0, 2},
      {"GenuineIntel", kMmx, 0, 1},                         {"GenuineIntel", 0, 0, 0},
      {"AuthenticAMD", kSse2 | kSse | kMmx, 0, 159},        {"AuthenticAMD", kSse | kMmx, 0, 143},
      {"AuthenticAMD", kMmx, kMmxExt, 135},                 {"AuthenticAMD", kMmx, 0, 1},
      {"AuthenticAMD", kCmov, kMmxExt, 0},                  {"CyrixInstead", kSse2 | kMmx, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CpuClassFromIdentity(Id(c.vendor, c.f, c.ext)), c.cls) << c.vendor << " " << c.f;
}

// The variable changes between calls with no reset, so GetCpuClass has to look at it each time. A
// forced value counts only if the whole text is a number and that number is a known class;
// otherwise detection decides, as it does with the variable unset.
TEST(CpuClass, ForcedClassWinsAndBadValuesAreIgnored) {
  ::setenv("VANTOR_CPU_CLASS", "15", 1);
  EXPECT_EQ(GetCpuClass(), 15u);
  ::setenv("VANTOR_CPU_CLASS", "7", 1);  // no such class
  EXPECT_EQ(GetCpuClass(), DetectCpuClass());
  ::setenv("VANTOR_CPU_CLASS", "31x", 1);
  EXPECT_EQ(GetCpuClass(), DetectCpuClass());
  ::unsetenv("VANTOR_CPU_CLASS");
  EXPECT_EQ(GetCpuClass(), DetectCpuClass());
}

TEST(CpuClass, KernelFamilies) {
  using F = KernelFamily;
  struct Case { DWORD cls; F family; };
  // Class 2 has CMOV but no MMX and stays Plain, while 135 joins the Sse family without having the
  // SSE feature bit. 77 is no class at all and must fall back to Plain.
  const Case cases[] = {{0, F::Plain}, {2, F::Plain}, {1, F::Mmx},    {3, F::Mmx},    {15, F::Sse},
                        {135, F::Sse}, {143, F::Sse}, {31, F::Sse2}, {159, F::Sse2}, {77, F::Plain}};
  for (const auto& c : cases) EXPECT_EQ(KernelFamilyOf(c.cls), c.family) << c.cls;
}

TEST(FastMem, ResolversMapClassesToVariants) {
  using namespace fastmem;
  struct Case { DWORD cls; CopyFn copy; FillFn fill; Fill16Fn fill16; Fill32Fn fill32; };
  // The AMD classes from 135 up share one copy routine, whereas their fills are the same streaming
  // ones that 15 and 31 use.
  const Case cases[] = {
      {0, CopyPlain, FillPlain, Fill16Plain, Fill32Plain},      {2, CopyPlain, FillPlain, Fill16Plain, Fill32Plain},
      {1, CopyMmx, FillMmx, Fill16Mmx, Fill32Mmx},              {3, CopyMmx, FillMmx, Fill16Mmx, Fill32Mmx},
      {15, CopySse, FillStreaming, Fill16Streaming, Fill32Streaming},
      {31, CopySse2, FillStreaming, Fill16Streaming, Fill32Streaming},
      {135, CopyAmd, FillStreaming, Fill16Streaming, Fill32Streaming},
      {143, CopyAmd, FillStreaming, Fill16Streaming, Fill32Streaming},
      {159, CopyAmd, FillStreaming, Fill16Streaming, Fill32Streaming},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CopyFor(c.cls), c.copy) << c.cls;
    EXPECT_EQ(FillFor(c.cls), c.fill) << c.cls;
    EXPECT_EQ(Fill16For(c.cls), c.fill16) << c.cls;
    EXPECT_EQ(Fill32For(c.cls), c.fill32) << c.cls;
  }
}

// Sizes around every step and block boundary, at odd offsets on both sides.
const size_t kSizes[] = {0, 1, 3, 4, 7, 31, 32, 33, 63, 64, 127, 128, 129, 8191, 8192, 8193, 16384 + 37, 3 * 8192 + 4095};

// The variants are called directly, past the resolver, so each is exercised whatever class this
// processor has.
TEST(FastMem, EveryCopyVariantEqualsMemcpy) {
  const fastmem::CopyFn variants[] = {fastmem::CopyPlain, fastmem::CopyMmx, fastmem::CopySse, fastmem::CopySse2,
                                      fastmem::CopyAmd};
  std::mt19937 rng(7);
  // The largest size is 3 * 8192 + 4095 = 28671, so even with the offsets of 3 and 1 the access
  // stays inside both buffers.
  std::vector<BYTE> src(40000), want(40100), got(40100);
  for (auto& b : src) b = static_cast<BYTE>(rng());
  for (size_t v = 0; v < std::size(variants); ++v)
    for (size_t n : kSizes)
      for (size_t off : {0, 3}) {
        std::memset(want.data(), 0xEE, want.size());
        std::memset(got.data(), 0xEE, got.size());
        std::memcpy(want.data() + off, src.data() + 1, n);
        variants[v](got.data() + off, src.data() + 1, n);
        // Whole buffers are compared, so a byte written before the offset or past the end shows up
        // against the 0xEE filling.
        ASSERT_EQ(got, want) << "variant " << v << " size " << n << " offset " << off;
      }
}

// Item is named by the caller so that a literal such as 0x5A is narrowed to the right width; only
// Fn is deduced. The sizes count items here, not bytes.
template <typename Item, typename Fn>
void CheckFill(Fn fn, Item value, const char* name) {
  for (size_t n : kSizes) {
    // Of the 16 spare bytes one lies before the filled range and 15 after it, which exposes a fill
    // that runs over either end.
    std::vector<BYTE> got(n * sizeof(Item) + 16, 0xEE), want(got);
    // The destination starts at an odd address, so the expected items are placed with memcpy
    // instead of through an Item pointer.
    for (size_t i = 0; i < n; ++i) std::memcpy(want.data() + 1 + i * sizeof(Item), &value, sizeof(Item));
    fn(got.data() + 1, n, value);
    ASSERT_EQ(got, want) << name << " count " << n;
  }
}

TEST(FastMem, EveryFillVariantEqualsMemsetOrItemLoop) {
  CheckFill<BYTE>(fastmem::FillPlain, 0x5A, "byte plain");
  CheckFill<BYTE>(fastmem::FillMmx, 0x5A, "byte mmx");
  CheckFill<BYTE>(fastmem::FillStreaming, 0x5A, "byte streaming");
  CheckFill<WORD>(fastmem::Fill16Plain, 0x1234, "16 plain");
  CheckFill<WORD>(fastmem::Fill16Mmx, 0x1234, "16 mmx");
  CheckFill<WORD>(fastmem::Fill16Streaming, 0x1234, "16 streaming");
  CheckFill<DWORD>(fastmem::Fill32Plain, 0xDEADBEEF, "32 plain");
  CheckFill<DWORD>(fastmem::Fill32Mmx, 0xDEADBEEF, "32 mmx");
  CheckFill<DWORD>(fastmem::Fill32Streaming, 0xDEADBEEF, "32 streaming");
}

TEST(FastMem, TableResolvesOnceAndStaysCorrect) {
  for (const char* forced : {"0", "1", "15", "31", "135"}) {
    ::setenv("VANTOR_CPU_CLASS", forced, 1);
    // The class is forced before the reset, so that the first copy below resolves the table under
    // the new value.
    fastmem::ResetTable();
    EXPECT_FALSE(fastmem::IsResolved());
    std::vector<BYTE> src(9000), a(9000), b(9000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i * 7);
    FastMemCopy(a.data(), src.data(), src.size());
    EXPECT_EQ(fastmem::CurrentCopy(), fastmem::CopyFor(GetCpuClass())) << forced;
    // The second copy goes through the already resolved entry; the first one had to resolve it.
    FastMemCopy(b.data(), src.data(), src.size());
    EXPECT_EQ(a, src);
    EXPECT_EQ(b, src);
    std::vector<WORD> w(5);
    FastMemFill16(w.data(), 5, 0x1234);
    EXPECT_EQ(w, std::vector<WORD>(5, 0x1234));
    std::vector<DWORD> d(9);
    FastMemFill32(d.data(), 9, 0xA5A5F00Du);
    EXPECT_EQ(d, std::vector<DWORD>(9, 0xA5A5F00Du));
    FastMemZero(a.data(), 100);
    EXPECT_EQ(a[0] | a[99], 0);
    // Byte 100 holds 100 * 7 mod 256 = 188, not zero, so this shows that FastMemZero stopped after
    // 100 bytes.
    EXPECT_EQ(a[100], src[100]);
  }
  ::unsetenv("VANTOR_CPU_CLASS");
  // Drops the entries resolved for the last forced class, so that later calls do not keep using
  // it.
  fastmem::ResetTable();
  FastMemCopy(nullptr, nullptr, 10);  // nothing to copy into: no fault
}

}  // namespace
