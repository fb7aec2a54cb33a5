// The DV feature code: which instruction-set extensions the processor offers,
// as a set of cumulative bits (1 MMX, 2 AMD's MMX extensions, 4 SSE, 8 SSE2).
// Only 0, 1, 3, 7 and 15 occur. The codecs that draw on the board choose their
// kernels by it.
#pragma once

#include "codecs/common/cpu_class.h"
#include "platform/win/types.h"

inline constexpr DWORD kFeaturesNone = 0;
inline constexpr DWORD kFeaturesMmx = 1;
inline constexpr DWORD kFeaturesAmdMmxExt = 3;
inline constexpr DWORD kFeaturesSse = 7;
inline constexpr DWORD kFeaturesSse2 = 15;

// The code of a processor that identifies itself so. Decided by the feature
// flags whatever the vendor; AMD's MMX extensions are read only from an AMD
// processor's extended flags.
DWORD CpuFeaturesFromIdentity(const CpuIdentity& id);
// Asks the processor (as the platform's probe answers, a forced class included).
DWORD DetectCpuFeatures();
// DetectCpuFeatures, 0 when the processor has no identification instruction.
// Probes on every call.
DWORD GetCpuFeatures();
