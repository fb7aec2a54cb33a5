/*
 * Reduces the processor's identification to one cumulative feature code, probing through the
 * platform layer and deciding in a separate function.
 */
#include "codecs/common/cpu_features.h"

#include <cstring>

#include "platform/win/cpu.h"

namespace {
constexpr DWORD kMmxBit = 1u << 23, kSseBit = 1u << 25, kSse2Bit = 1u << 26, kAmdMmxExtBit = 1u << 22;
}

DWORD CpuFeaturesFromIdentity(const CpuIdentity& id) {
  // Testing from the newest extension down lets one flag settle the code: SSE2 gives 15, which
  // already contains the bits of 7, 3 and 1.
  if (id.features & kSse2Bit) return kFeaturesSse2;
  if (id.features & kSseBit) return kFeaturesSse;
  if (!(id.features & kMmxBit)) return kFeaturesNone;
  if (std::memcmp(id.vendor, "AuthenticAMD", 12) == 0 && (id.extendedFeatures & kAmdMmxExtBit))
    return kFeaturesAmdMmxExt;
  return kFeaturesMmx;
}

DWORD DetectCpuFeatures() {
  CpuIdentity id{};
  std::memcpy(id.vendor, "VendorIsNone", 12);
  DWORD r[4] = {};
  if (!vantor::win::Cpuid(0, 0, r)) return kFeaturesNone;
  std::memcpy(id.vendor, &r[1], 4);
  std::memcpy(id.vendor + 4, &r[3], 4);
  std::memcpy(id.vendor + 8, &r[2], 4);
  if (!vantor::win::Cpuid(1, 0, r)) return kFeaturesNone;
  id.features = r[3];
  // The extended function is asked only when its answer can change the result, since SSE or SSE2
  // decides the code before AMD's extensions are looked at.
  const bool mmxOnly = (id.features & kMmxBit) && !(id.features & (kSseBit | kSse2Bit));
  if (mmxOnly && std::memcmp(id.vendor, "AuthenticAMD", 12) == 0 && vantor::win::Cpuid(0x80000001u, 0, r))
    id.extendedFeatures = r[3];
  return CpuFeaturesFromIdentity(id);
}

DWORD GetCpuFeatures() {
  // The platform's probe reports a missing identification instruction as a
  // failure instead of a fault, which is the 0 answer.
  return DetectCpuFeatures();
}
