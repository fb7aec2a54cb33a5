// The processor class: one small code from which every codec chooses its
// processor-dependent kernels (plain, MMX, SSE, SSE2 and AMD variants).
#pragma once

#include "platform/win/types.h"

// Class codes.
inline constexpr DWORD kCpuPlain = 0;
inline constexpr DWORD kCpuMmx = 1;
inline constexpr DWORD kCpuCmov = 2;
inline constexpr DWORD kCpuMmxCmov = 3;
inline constexpr DWORD kCpuSse = 15;
inline constexpr DWORD kCpuSse2 = 31;
inline constexpr DWORD kCpuAmdMmxExt = 135;
inline constexpr DWORD kCpuAmdSse = 143;
inline constexpr DWORD kCpuAmdSse2 = 159;

// What the identification instruction reported: the 12-character vendor text
// (EBX, EDX, ECX of function 0), EDX of function 1 and EDX of function 0x80000001.
struct CpuIdentity {
  char vendor[13];
  DWORD features;
  DWORD extendedFeatures;
};

// The class of a processor that identifies itself so.
DWORD CpuClassFromIdentity(const CpuIdentity& id);
// Asks the processor (functions 0, 1 and, for AMD processors with MMX, 0x80000001).
DWORD DetectCpuClass();
// The class to choose kernels by: VANTOR_CPU_CLASS when set (tests force a family),
// else DetectCpuClass. Keeps nothing between calls.
DWORD GetCpuClass();
// True when GetCpuClass answers VANTOR_CPU_CLASS rather than the processor
// (benchmarks say which class they ran with).
bool CpuClassForced();

// The kernel family a class selects, shared by the pixel converters and transforms.
enum class KernelFamily { Plain, Mmx, Sse, Sse2 };
KernelFamily KernelFamilyOf(DWORD cpuClass);
