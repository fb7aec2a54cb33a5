// Processor probe: the identification instruction (cpuid), features, count.
//
// VANTOR_CPU_CLASS (or SetCpuClassOverride) makes the probe report a chosen
// processor instead of the real one, so that every kernel variant can be
// chosen in tests. Cpuid() itself answers as that processor would:
//   native    the real processor (also when unset or empty)
//   none      no identification instruction: Cpuid() fails
//   plain     GenuineIntel Pentium: FPU and TSC only (no MMX, no CMOV)
//   mmx       GenuineIntel Pentium MMX: MMX, no CMOV
//   cmov      GenuineIntel Pentium Pro: CMOV, no MMX
//   mmxcmov   GenuineIntel Pentium II: MMX and CMOV
//   sse       GenuineIntel Pentium III: MMX, CMOV, SSE
//   sse2      GenuineIntel Pentium 4: MMX, CMOV, SSE, SSE2
//   sse3      GenuineIntel Core 2: up to SSE3 and SSSE3
//   amd-mmx   AuthenticAMD K6-2: MMX and 3DNow!, no MMX extensions
//   amd       AuthenticAMD Athlon: MMX, CMOV, MMX extensions, 3DNow! (+ext), no SSE
//   amd-sse   AuthenticAMD Athlon XP: as amd plus SSE
//   amd-sse2  AuthenticAMD Athlon 64: as amd-sse plus SSE2, SSE3
//   other     CyrixInstead with MMX (an unknown vendor)
#pragma once

#include <string>

#include "platform/win/types.h"

inline constexpr DWORD PF_FLOATING_POINT_PRECISION_ERRATA = 0;
inline constexpr DWORD PF_FLOATING_POINT_EMULATED = 1;
inline constexpr DWORD PF_COMPARE_EXCHANGE_DOUBLE = 2;
inline constexpr DWORD PF_MMX_INSTRUCTIONS_AVAILABLE = 3;
inline constexpr DWORD PF_XMMI_INSTRUCTIONS_AVAILABLE = 6;
inline constexpr DWORD PF_3DNOW_INSTRUCTIONS_AVAILABLE = 7;
inline constexpr DWORD PF_RDTSC_INSTRUCTION_AVAILABLE = 8;
inline constexpr DWORD PF_PAE_ENABLED = 9;
inline constexpr DWORD PF_XMMI64_INSTRUCTIONS_AVAILABLE = 10;
inline constexpr DWORD PF_NX_ENABLED = 12;
inline constexpr DWORD PF_SSE3_INSTRUCTIONS_AVAILABLE = 13;
inline constexpr DWORD PF_COMPARE_EXCHANGE128 = 14;
inline constexpr DWORD PF_SSSE3_INSTRUCTIONS_AVAILABLE = 36;
inline constexpr DWORD PF_SSE4_1_INSTRUCTIONS_AVAILABLE = 37;
inline constexpr DWORD PF_SSE4_2_INSTRUCTIONS_AVAILABLE = 38;
inline constexpr DWORD PF_AVX_INSTRUCTIONS_AVAILABLE = 39;
inline constexpr DWORD PF_AVX2_INSTRUCTIONS_AVAILABLE = 40;

inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
inline constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;
inline constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

BOOL IsProcessorFeaturePresent(DWORD ProcessorFeature);
void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// The processors the calling process may run on (its affinity, as taskset or a
// container sets it) and those of the system, one bit each for the first 64.
// Only the current process (GetCurrentProcess()) can be asked.
BOOL GetProcessAffinityMask(HANDLE hProcess, DWORD_PTR* lpProcessAffinityMask, DWORD_PTR* lpSystemAffinityMask);

namespace vantor::win {

// Runs the identification instruction for a leaf (and sub-leaf) as the
// current (possibly forced) processor would: regs = {eax, ebx, ecx, edx}.
// False when there is no such instruction (class "none", or not x86).
bool Cpuid(DWORD leaf, DWORD subleaf, DWORD regs[4]);

// LZCNT (reported in the extended leaf with ABM), as the current processor
// answers; not every compiler's feature test knows its name.
bool HasLzcnt();

struct CpuInfo {
  bool hasCpuid = false;
  std::string vendor;  // the twelve characters of EBX, EDX, ECX of leaf 0
  unsigned family = 0, model = 0, stepping = 0;
  bool fpu = false, tsc = false, cx8 = false, cmov = false, mmx = false, fxsr = false;
  bool sse = false, sse2 = false, sse3 = false, ssse3 = false, sse41 = false, sse42 = false, avx = false;
  bool mmxExt = false, amd3dNow = false, amd3dNowExt = false;
  unsigned processors = 1;
};

// Probes now (the forced class is read on every call).
CpuInfo ProbeCpu();

// Forces a class for this process, ahead of VANTOR_CPU_CLASS; nullptr or ""
// returns to the environment's choice. Unknown names act as "native".
void SetCpuClassOverride(const char* cpuClass);

}  // namespace vantor::win
