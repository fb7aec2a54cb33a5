/*
 * Forces processor classes by name and checks that three views of them agree: the raw Cpuid leaves
 * as CodecClass reads them, the record from ProbeCpu, and IsProcessorFeaturePresent. The forced
 * class is state shared by the tests, so the fixture clears it after each one. The last two tests
 * look at the real machine: its features, its processor count and the affinity mask of a pinned
 * thread.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include <cstring>
#include <string>

#include "platform/win/cpu.h"
#include "platform/win/handle.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::SubfolderRootTest;

class WinCpuTest : public SubfolderRootTest {
 protected:
  // NativeProbeIsSane needs the real processor, so a class forced by an earlier test must not
  // survive it. TearDown also runs after a failed ASSERT.
  void TearDown() override {
    vantor::win::SetCpuClassOverride(nullptr);
    SubfolderRootTest::TearDown();
  }
};

// The codecs' processor class, computed from raw identification leaves the
// way they compute it.
int CodecClass() {
  DWORD r[4];
  if (!vantor::win::Cpuid(0, 0, r)) return -1;
  char vendor[13] = {};
  // Cpuid fills r in the order EAX, EBX, ECX, EDX, but the vendor text runs EBX, EDX, ECX, hence
  // the indexes 1, 3, 2. The thirteenth byte stays zero and ends the string for strcmp.
  std::memcpy(vendor, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  vantor::win::Cpuid(1, 0, r);
  const DWORD d = r[3];
  const bool sse2 = d & (1u << 26), sse = d & (1u << 25), mmx = d & (1u << 23), cmov = d & (1u << 15);
  if (std::strcmp(vendor, "GenuineIntel") == 0) {
    // The strongest feature is tested first because the classes nest: "sse2" also has sse and mmx,
    // and must give 31, not 15.
    if (sse2) return 31;
    if (sse) return 15;
    // The pair comes before its single features, or "mmxcmov" would give 2 instead of 3.
    if (mmx && cmov) return 3;
    if (cmov) return 2;
    if (mmx) return 1;
    return 0;
  }
  if (std::strcmp(vendor, "AuthenticAMD") == 0) {
    if (sse2) return 159;
    if (sse) return 143;
    if (mmx) {
      // This overwrites r, which is harmless because d already holds the leaf 1 flags. Bit 22 here
      // is AMD's extended MMX: it separates "amd" (135) from "amd-mmx" (1).
      vantor::win::Cpuid(0x80000001u, 0, r);
      return (r[3] & (1u << 22)) ? 135 : 1;
    }
    return 0;
  }
  // Other vendors get 0 whatever their flags say: the "other" row has mmx and still expects 0.
  return 0;
}

TEST_F(WinCpuTest, ForcedClassesAnswerAsThoseProcessors) {
  const struct {
    const char* name;
    int codecClass;
    bool mmx, sse, sse2, amd3dNow;
  } cases[] = {
      {"plain", 0, false, false, false, false},  {"mmx", 1, true, false, false, false},
      {"cmov", 2, false, false, false, false},   {"mmxcmov", 3, true, false, false, false},
      {"sse", 15, true, true, false, false},     {"sse2", 31, true, true, true, false},
      {"sse3", 31, true, true, true, false},     {"amd-mmx", 1, true, false, false, true},
      {"amd", 135, true, false, false, true},    {"amd-sse", 143, true, true, false, true},
      {"amd-sse2", 159, true, true, true, true}, {"other", 0, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantor::win::SetCpuClassOverride(c.name);
    EXPECT_EQ(CodecClass(), c.codecClass);
    const auto info = vantor::win::ProbeCpu();
    EXPECT_EQ(info.mmx, c.mmx);
    EXPECT_EQ(info.sse, c.sse);
    EXPECT_EQ(info.sse2, c.sse2);
    EXPECT_EQ(info.amd3dNow, c.amd3dNow);
    EXPECT_EQ(IsProcessorFeaturePresent(PF_MMX_INSTRUCTIONS_AVAILABLE) != 0, c.mmx);
    // XMMI64 is the Windows name for SSE2, so it is compared with the sse2 column, not sse.
    EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0, c.sse2);
    EXPECT_EQ(IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE) != 0, c.amd3dNow);
  }
  vantor::win::SetCpuClassOverride("amd");
  EXPECT_TRUE(vantor::win::ProbeCpu().mmxExt);
  EXPECT_EQ(vantor::win::ProbeCpu().vendor, "AuthenticAMD");
}

TEST_F(WinCpuTest, NoIdentificationInstructionAndTheEnvironment) {
  vantor::win::SetCpuClassOverride("none");
  DWORD r[4];
  EXPECT_FALSE(vantor::win::Cpuid(0, 0, r));
  EXPECT_FALSE(vantor::win::ProbeCpu().hasCpuid);
  // With the override cleared, the environment variable chooses the class; "sse" must give 15, as
  // in the table.
  vantor::win::SetCpuClassOverride(nullptr);
  setenv("VANTOR_CPU_CLASS", "sse", 1);
  EXPECT_EQ(CodecClass(), 15);
  unsetenv("VANTOR_CPU_CLASS");
}

TEST_F(WinCpuTest, NativeProbeIsSane) {
  const auto info = vantor::win::ProbeCpu();
#if defined(__x86_64__)
  EXPECT_TRUE(info.hasCpuid);
  EXPECT_EQ(info.vendor.size(), 12u);
  EXPECT_TRUE(info.sse2) << "every x86-64 processor has SSE2";
  EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
#if defined(__GNUC__) && !defined(__clang__)
  // On a processor without LZCNT the instruction runs as BSR and gives a different number instead
  // of faulting, so a wrong answer here would go unnoticed elsewhere.
  EXPECT_EQ(vantor::win::HasLzcnt(), __builtin_cpu_supports("abm") != 0);
#endif
#endif
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  EXPECT_EQ(si.dwNumberOfProcessors, info.processors);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);
  EXPECT_EQ(si.dwPageSize % 4096, 0u);
}

// The affinity mask follows what the process may run on: a thread held to one
// processor sees exactly that one.
TEST_F(WinCpuTest, AffinityMaskFollowsTheProcessorsAllowed) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  EXPECT_NE(process, 0u);
  EXPECT_EQ(process & ~system, 0u);
  EXPECT_FALSE(GetProcessAffinityMask(reinterpret_cast<HANDLE>(0x1234), &process, &system));
  // The lowest set bit is a processor the process may use: a mask of 0b1100 gives 2. The builtin
  // is undefined for 0.
  const int first = __builtin_ctzll(process);
  // sched_setaffinity with 0 pins only the calling thread, so a thread of its own keeps the test
  // runner's affinity unchanged.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    DWORD_PTR held = 0, all = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &held, &all));
    EXPECT_EQ(held, DWORD_PTR{1} << first);
    EXPECT_EQ(all, system);
  }).join();
}

}  // namespace
