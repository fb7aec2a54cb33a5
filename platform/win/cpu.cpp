/*
 * Answers Windows-style questions about processor features, system information and affinity from
 * CPUID and Linux calls. Cpuid is the single source of processor data: it returns either the real
 * registers or those of a named test class, chosen by an override or an environment variable.
 * ProbeCpu decodes them into a CpuInfo, which IsProcessorFeaturePresent and GetSystemInfo
 * translate into Windows terms. Nothing is cached, so a changed class shows up at the next call.
 * The processor count comes from the operating system even under a test class.
 */
#include "platform/win/cpu.h"

#include "platform/win/error.h"
#include "platform/win/handle.h"
#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VANTOR_HAVE_CPUID 1
#endif

namespace vantor::win {
namespace {

// Bits of leaf 1 EDX; the next group is leaf 1 ECX, and the last is leaf 0x80000001 EDX. The same
// position means different things in each, so a mask must meet its own register.
constexpr DWORD kFpu = 1u << 0, kTsc = 1u << 4, kCx8 = 1u << 8, kCmov = 1u << 15, kMmx = 1u << 23,
                kFxsr = 1u << 24, kSse = 1u << 25, kSse2 = 1u << 26;
constexpr DWORD kSse3 = 1u << 0, kSsse3 = 1u << 9;
constexpr DWORD kMmxExt = 1u << 22, k3dNowExt = 1u << 30, k3dNow = 1u << 31;

struct ForcedCpu {
  const char* name;
  const char* vendor;  // 12 characters
  // Packs stepping, model and family in successive 4-bit fields from the bottom: 0x0633 is family
  // 6, model 3, stepping 3.
  DWORD signature;     // leaf 1 EAX
  DWORD ecx1, edx1;    // leaf 1 features
  DWORD edxExt;        // leaf 0x80000001 EDX
};

constexpr ForcedCpu kForced[] = {
    {"plain", "GenuineIntel", 0x0521, 0, kFpu | kTsc | kCx8, 0},
    {"mmx", "GenuineIntel", 0x0543, 0, kFpu | kTsc | kCx8 | kMmx, 0},
    {"cmov", "GenuineIntel", 0x0619, 0, kFpu | kTsc | kCx8 | kCmov, 0},
    {"mmxcmov", "GenuineIntel", 0x0633, 0, kFpu | kTsc | kCx8 | kCmov | kMmx, 0},
    {"sse", "GenuineIntel", 0x0673, 0, kFpu | kTsc | kCx8 | kCmov | kMmx | kFxsr | kSse, 0},
    {"sse2", "GenuineIntel", 0x0F24, 0, kFpu | kTsc | kCx8 | kCmov | kMmx | kFxsr | kSse | kSse2, 0},
    {"sse3", "GenuineIntel", 0x06F6, kSse3 | kSsse3, kFpu | kTsc | kCx8 | kCmov | kMmx | kFxsr | kSse | kSse2, 0},
    {"amd-mmx", "AuthenticAMD", 0x058C, 0, kFpu | kTsc | kCx8 | kMmx, kFpu | kTsc | kCx8 | kMmx | k3dNow},
    {"amd", "AuthenticAMD", 0x0612, 0, kFpu | kTsc | kCx8 | kCmov | kMmx,
     kFpu | kTsc | kCx8 | kCmov | kMmx | kMmxExt | k3dNow | k3dNowExt},
    {"amd-sse", "AuthenticAMD", 0x0662, 0, kFpu | kTsc | kCx8 | kCmov | kMmx | kFxsr | kSse,
     kFpu | kTsc | kCx8 | kCmov | kMmx | kMmxExt | k3dNow | k3dNowExt},
    {"amd-sse2", "AuthenticAMD", 0x0F48, kSse3, kFpu | kTsc | kCx8 | kCmov | kMmx | kFxsr | kSse | kSse2,
     kFpu | kTsc | kCx8 | kCmov | kMmx | kMmxExt | k3dNow | k3dNowExt},
    {"other", "CyrixInstead", 0x0524, 0, kFpu | kTsc | kCx8 | kMmx, 0},
};

std::mutex g_overrideLock;
std::string g_override;

// nullptr: the real processor; &kNone: no cpuid.
const ForcedCpu kNone{"none", "", 0, 0, 0, 0};

// The override wins over VANTOR_CPU_CLASS, and an unknown name falls back to the real processor.
// The name is copied under the lock, while the results point into constant tables and stay valid
// without it.
const ForcedCpu* Forced() {
  std::string name;
  {
    std::lock_guard lk(g_overrideLock);
    name = g_override;
  }
  if (name.empty()) {
    const char* env = std::getenv("VANTOR_CPU_CLASS");
    if (env) name = env;
  }
  // "native" as an override masks the environment variable, whereas an empty override lets it
  // through.
  if (name.empty() || strcasecmp(name.c_str(), "native") == 0) return nullptr;
  if (strcasecmp(name.c_str(), "none") == 0) return &kNone;
  for (const auto& f : kForced)
    if (strcasecmp(name.c_str(), f.name) == 0) return &f;
  return nullptr;
}

// The registers are stored as EAX, EBX, ECX, EDX, so "GenuineIntel" puts "Genu" in slot 1, "ineI"
// in slot 3 and "ntel" in slot 2. Exactly 12 characters are read.
void VendorRegs(const char* vendor, DWORD regs[4]) {
  // EBX, EDX, ECX carry the text in that order.
  std::memcpy(&regs[1], vendor, 4);
  std::memcpy(&regs[3], vendor + 4, 4);
  std::memcpy(&regs[2], vendor + 8, 4);
}

}  // namespace

// Null or an empty string removes the override.
void SetCpuClassOverride(const char* cpuClass) {
  std::lock_guard lk(g_overrideLock);
  g_override = cpuClass ? cpuClass : "";
}

bool Cpuid(DWORD leaf, DWORD subleaf, DWORD regs[4]) {
  // Cleared first, so a false return or an unlisted forced leaf leaves zeros, not stale values.
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  const ForcedCpu* f = Forced();
  // Compared by address: kNone is one particular object, not a row of kForced.
  if (f == &kNone) return false;
  if (f) {
    const bool amd = std::strcmp(f->vendor, "AuthenticAMD") == 0;
    switch (leaf) {
      case 0:
        regs[0] = 1;
        VendorRegs(f->vendor, regs);
        break;
      case 1:
        regs[0] = f->signature;
        regs[2] = f->ecx1;
        regs[3] = f->edx1;
        break;
      case 0x80000000u:
        // Only the AMD classes offer extended leaves; a maximum of 0 makes callers skip leaf
        // 0x80000001 for the others.
        regs[0] = amd ? 0x80000001u : 0;
        if (amd) VendorRegs(f->vendor, regs);
        break;
      case 0x80000001u:
        // ECX stays 0 here, so HasLzcnt is false for every forced class.
        regs[3] = f->edxExt;
        break;
      default:
        break;
    }
    return true;
  }
#ifdef VANTOR_HAVE_CPUID
  unsigned a, b, c, d;
  // The leaf isn't checked against the processor's maximum, so callers ask leaf 0 or 0x80000000
  // first.
  __cpuid_count(leaf, subleaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
  return true;
#else
  (void)subleaf;
  return false;
#endif
}

bool HasLzcnt() {
  DWORD regs[4] = {};
  // The && order matters: the maximum extended leaf is confirmed before leaf 0x80000001 is read
  // into the same registers.
  return Cpuid(0x80000000u, 0, regs) && regs[0] >= 0x80000001u && Cpuid(0x80000001u, 0, regs) &&
         (regs[2] & (1u << 5)) != 0;
}

CpuInfo ProbeCpu() {
  CpuInfo info;
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  info.processors = n > 0 ? static_cast<unsigned>(n) : 1;
  DWORD r[4];
  // Without CPUID only the processor count is filled in.
  if (!Cpuid(0, 0, r)) return info;
  info.hasCpuid = true;
  char vendor[13] = {};
  // Puts the text back together in EBX, EDX, ECX order, the reverse of VendorRegs; the 13th byte
  // stays zero as terminator.
  std::memcpy(vendor, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  info.vendor = vendor;
  const DWORD maxLeaf = r[0];
  if (maxLeaf >= 1) {
    Cpuid(1, 0, r);
    unsigned family = (r[0] >> 8) & 0xF, model = (r[0] >> 4) & 0xF;
    // The extended family counts only when the base field is 15, and the extended model only for
    // family 6 or from 15 up. Signature 0x906EA thus gives family 6, model 0x9E, stepping 10.
    if (family == 0xF) family += (r[0] >> 20) & 0xFF;
    if (family == 0x6 || family >= 0xF) model |= ((r[0] >> 16) & 0xF) << 4;
    info.family = family;
    info.model = model;
    info.stepping = r[0] & 0xF;
    const DWORD c = r[2], d = r[3];
    info.fpu = d & kFpu;
    info.tsc = d & kTsc;
    info.cx8 = d & kCx8;
    info.cmov = d & kCmov;
    info.mmx = d & kMmx;
    info.fxsr = d & kFxsr;
    info.sse = d & kSse;
    info.sse2 = d & kSse2;
    info.sse3 = c & kSse3;
    info.ssse3 = c & kSsse3;
    info.sse41 = c & (1u << 19);
    info.sse42 = c & (1u << 20);
    info.avx = c & (1u << 28);
  }
  Cpuid(0x80000000u, 0, r);
  if (r[0] >= 0x80000001u) {
    Cpuid(0x80000001u, 0, r);
    // The 3DNow! and extended MMX bits are read for this vendor only.
    if (info.vendor == "AuthenticAMD") {
      info.mmxExt = r[3] & kMmxExt;
      info.amd3dNow = r[3] & k3dNow;
      info.amd3dNowExt = r[3] & k3dNowExt;
    }
  }
  // SSE implies the integer MMX extensions on every processor that has it.
  if (info.sse) info.mmxExt = true;
  return info;
}

}  // namespace vantor::win

using vantor::win::ProbeCpu;

BOOL IsProcessorFeaturePresent(DWORD feature) {
  const auto c = ProbeCpu();
  switch (feature) {
    case PF_FLOATING_POINT_PRECISION_ERRATA:
    // Fixed answers that don't depend on the probe; features not listed are reported as absent
    // too.
    case PF_FLOATING_POINT_EMULATED: return FALSE;
    case PF_COMPARE_EXCHANGE_DOUBLE: return c.cx8;
    case PF_MMX_INSTRUCTIONS_AVAILABLE: return c.mmx;
    case PF_XMMI_INSTRUCTIONS_AVAILABLE: return c.sse;
    case PF_3DNOW_INSTRUCTIONS_AVAILABLE: return c.amd3dNow;
    case PF_RDTSC_INSTRUCTION_AVAILABLE: return c.tsc;
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE: return c.sse2;
    case PF_SSE3_INSTRUCTIONS_AVAILABLE: return c.sse3;
    case PF_SSSE3_INSTRUCTIONS_AVAILABLE: return c.ssse3;
    case PF_SSE4_1_INSTRUCTIONS_AVAILABLE: return c.sse41;
    case PF_SSE4_2_INSTRUCTIONS_AVAILABLE: return c.sse42;
    case PF_AVX_INSTRUCTIONS_AVAILABLE: return c.avx;
    case PF_NX_ENABLED: return TRUE;
    default: return FALSE;
  }
}

void GetSystemInfo(LPSYSTEM_INFO si) {
  if (!si) return;
  const auto c = ProbeCpu();
  std::memset(si, 0, sizeof *si);
  // The architecture is fixed, even when a forced class describes an older 32-bit processor.
  si->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  long page = sysconf(_SC_PAGESIZE);
  si->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  si->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x10000));
  si->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x7FFFFFFEFFFFull));
  si->dwNumberOfProcessors = c.processors;
  // Eight processors give 0xFF. At 64 or more the shift would be undefined, so all bits are set
  // instead.
  si->dwActiveProcessorMask =
      c.processors >= sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << c.processors) - 1;
  si->dwProcessorType = PROCESSOR_AMD_X8664;
  si->dwAllocationGranularity = 65536;
  si->wProcessorLevel = static_cast<WORD>(c.family);
  // Model goes in the high byte and stepping in the low: model 0x9E, stepping 10 gives 0x9E0A.
  si->wProcessorRevision = static_cast<WORD>((c.model << 8) | c.stepping);
}

void GetNativeSystemInfo(LPSYSTEM_INFO si) { GetSystemInfo(si); }

BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask) {
  // Only the current process's pudo-handle value is accepted, because the query below can describe
  // only the caller.
  if (process != GetCurrentProcess() || !processMask || !systemMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  *systemMask = si.dwActiveProcessorMask;
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the kernel query fails, the process is reported as allowed on every processor in the system
  // mask.
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    *processMask = si.dwActiveProcessorMask;
    return TRUE;
  }
  DWORD_PTR mask = 0;
  // The mask holds one bit per processor, so those numbered 64 and up are left out; processors 0
  // and 2 give 5.
  for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8 && i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) mask |= DWORD_PTR{1} << i;
  *processMask = mask;
  return TRUE;
}
