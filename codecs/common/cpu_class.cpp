/*
 * Turns processor identification, or a forced value from the environment, into a class code, and
 * the code into a kernel family. Detection gathers the raw registers and leaves the decision to a
 * function that works on plain data, so it can be run on made-up identities.
 */
#include "codecs/common/cpu_class.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

DWORD CpuClassFromIdentity(const CpuIdentity& id) {
  const DWORD f = id.features;
  const bool mmx = f & (1u << 23), cmov = f & (1u << 15), sse = f & (1u << 25), sse2 = f & (1u << 26);
  if (std::memcmp(id.vendor, "GenuineIntel", 12) == 0) {
    // The newest extension is tested first, because a processor with SSE2 also reports the older
    // flags.
    if (sse2) return kCpuSse2;
    if (sse) return kCpuSse;
    if (mmx && cmov) return kCpuMmxCmov;
    if (cmov) return kCpuCmov;
    if (mmx) return kCpuMmx;
    return kCpuPlain;
  }
  if (std::memcmp(id.vendor, "AuthenticAMD", 12) == 0) {
    if (sse2) return kCpuAmdSse2;
    if (sse) return kCpuAmdSse;
    if (mmx) return (id.extendedFeatures & (1u << 22)) ? kCpuAmdMmxExt : kCpuMmx;
    return kCpuPlain;
  }
  // An unrecognised vendor gets the plain class whatever its feature flags say.
  return kCpuPlain;
}

DWORD DetectCpuClass() {
  CpuIdentity id{};
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return kCpuPlain;
  std::memcpy(id.vendor, &b, 4);
  std::memcpy(id.vendor + 4, &d, 4);
  std::memcpy(id.vendor + 8, &c, 4);
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kCpuPlain;
  id.features = d;
  // The extended flags matter only to an AMD processor with MMX; otherwise they stay zero.
  if (std::memcmp(id.vendor, "AuthenticAMD", 12) == 0 && (d & (1u << 23)) && __get_cpuid(0x80000001u, &a, &b, &c, &d))
    id.extendedFeatures = d;
#endif
  return CpuClassFromIdentity(id);
}

namespace {

// VANTOR_CPU_CLASS when it names a class code.
bool ForcedClass(DWORD* cpuClass) {
  // A forced class must name a family this machine can run; on x86-64 every family can.
  const char* forced = std::getenv("VANTOR_CPU_CLASS");
  if (!forced || !*forced) return false;
  char* end = nullptr;
  // Base 0 accepts decimal and hexadecimal, so "31" and "0x1F" both give 31; trailing characters
  // make the value invalid.
  const unsigned long v = std::strtoul(forced, &end, 0);
  if (!end || *end != '\0') return false;
  switch (v) {
    case kCpuPlain: case kCpuMmx: case kCpuCmov: case kCpuMmxCmov: case kCpuSse: case kCpuSse2:
    case kCpuAmdMmxExt: case kCpuAmdSse: case kCpuAmdSse2:
#if !defined(__x86_64__)
      *cpuClass = kCpuPlain;
#else
      *cpuClass = static_cast<DWORD>(v);
#endif
      return true;
    default:
      return false;
  }
}

}  // namespace

DWORD GetCpuClass() {
  DWORD forced = kCpuPlain;
  // An unset or invalid value falls through to detection, while "0" is valid and forces the plain
  // class.
  return ForcedClass(&forced) ? forced : DetectCpuClass();
}

bool CpuClassForced() {
  DWORD unused = kCpuPlain;
  return ForcedClass(&unused);
}

KernelFamily KernelFamilyOf(DWORD cpuClass) {
  switch (cpuClass) {
    case kCpuMmx: case kCpuMmxCmov: return KernelFamily::Mmx;
    case kCpuSse: case kCpuAmdMmxExt: case kCpuAmdSse: return KernelFamily::Sse;
    case kCpuSse2: case kCpuAmdSse2: return KernelFamily::Sse2;
    // CMOV without MMX lands here too, as do unknown codes.
    default: return KernelFamily::Plain;
  }
}
