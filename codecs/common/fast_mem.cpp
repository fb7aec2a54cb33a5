// The copy variants move 8192-byte blocks in two passes: a touch pass that reads
// the block's cache lines ahead of the copy, then 64-byte steps of eight 64-bit
// moves; the variants for processors with non-temporal stores bypass the cache.
#include "codecs/common/fast_mem.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codecs/common/cpu_class.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#include <xmmintrin.h>
// Guards the streaming intrinsics, of which the 64-bit store exists only on x86-64. Without it the
// streaming variants still work, using ordinary stores and no fence.
#define VANTOR_X86 1
#endif

namespace fastmem {
namespace {

// A multiple of every touch stride and of the 64-byte copy step, so the loops over a block end
// exactly at its edge.
constexpr size_t kBlock = 8192;

inline std::uint64_t load64(const BYTE* p) {
  std::uint64_t v;
  // Going through memcpy allows any alignment and avoids aliasing trouble; compilers turn it into
  // a single move.
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(BYTE* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
inline void stream64(BYTE* p, std::uint64_t v) {
#ifdef VANTOR_X86
  _mm_stream_si64(reinterpret_cast<long long*>(p), static_cast<long long>(v));
#else
  store64(p, v);
#endif
}
inline void fence() {
#ifdef VANTOR_X86
  // Non-temporal stores are weakly ordered. The fence puts them ahead of any later store, such as
  // a flag telling another thread that the data is ready.
  _mm_sfence();
#endif
}

// Reads and discards a 32-bit word: the touch pass only warms the cache.
inline void touch(const BYTE* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  // The empty assembly claims to use the value, which stops the compiler from removing the read as
  // dead.
  asm volatile("" : : "r"(v));
}

// The order in which a block is read ahead: two reads in every 64 bytes, one read every 128 bytes
// going up, or one every 64 bytes from the end down.
enum class Touch { Lines64, Stretch256, Backwards };

template <bool NonTemporal, Touch T>
void blockCopy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<BYTE*>(dst);
  auto* s = static_cast<const BYTE*>(src);
  // Whole blocks come first, then 32-byte steps, then single bytes. For n = 10000 that is one
  // block, 56 steps (1792 bytes) and 16 bytes.
  for (size_t blocks = n / kBlock; blocks; --blocks) {
    if constexpr (T == Touch::Lines64) {
      for (size_t o = 0; o < kBlock; o += 64) touch(s + o), touch(s + o + 32);
    } else if constexpr (T == Touch::Stretch256) {
      for (size_t o = 0; o < kBlock; o += 256) touch(s + o), touch(s + o + 128);
    } else {
      // The first pair reads offsets 8128 and 8064, the last pair 64 and 0, so the countdown stays
      // inside the block and the unsigned offset never wraps.
      for (size_t o = kBlock; o > 0; o -= 128) touch(s + o - 64), touch(s + o - 128);
    }
    for (size_t o = 0; o < kBlock; o += 64) {
      std::uint64_t r[8];
      // All 64 bytes are loaded before any is stored.
      for (int i = 0; i < 8; ++i) r[i] = load64(s + o + 8 * i);
      for (int i = 0; i < 8; ++i) NonTemporal ? stream64(d + o + 8 * i, r[i]) : store64(d + o + 8 * i, r[i]);
    }
    d += kBlock;
    s += kBlock;
  }
  // The remainder is under 8192 bytes and is copied without a touch pass.
  size_t rest = n % kBlock;
  for (; rest >= 32; rest -= 32, d += 32, s += 32) {
    std::uint64_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = load64(s + 8 * i);
    for (int i = 0; i < 4; ++i) NonTemporal ? stream64(d + 8 * i, r[i]) : store64(d + 8 * i, r[i]);
  }
  while (rest--) *d++ = *s++;
  // One fence after the tail covers every streamed store of the call.
  if (NonTemporal) fence();
}

// The 64-bit pattern of an item repeated, stored in fast steps of `Step` bytes.
template <typename Item, size_t Step, bool NonTemporal>
void patternFill(void* dst, size_t count, Item value) {
  std::uint64_t pattern = 0;
  // Widening before the shift keeps the high copies from being lost. A 16-bit 0x1234 is placed at
  // bits 0, 16, 32 and 48, giving 0x1234123412341234.
  for (size_t i = 0; i < 8 / sizeof(Item); ++i) pattern |= static_cast<std::uint64_t>(value) << (8 * sizeof(Item) * i);
  auto* d = static_cast<BYTE*>(dst);
  // Counts are in items, not bytes. With 128-byte steps and 16-bit items a step holds 64, so a
  // count of 100 makes one step and leaves 36 items.
  const size_t perStep = Step / sizeof(Item);
  for (size_t steps = count / perStep; steps; --steps, d += Step)
    for (size_t o = 0; o < Step; o += 8) NonTemporal ? stream64(d + o, pattern) : store64(d + o, pattern);
  // Leftover items are stored singly with ordinary moves, so nothing is written past the requested
  // count.
  for (size_t rest = count % perStep; rest; --rest, d += sizeof(Item)) std::memcpy(d, &value, sizeof(Item));
  if (NonTemporal) fence();
}

}  // namespace

void CopyPlain(void* dst, const void* src, size_t n) {
  auto* d = static_cast<BYTE*>(dst);
  auto* s = static_cast<const BYTE*>(src);
  // Moves four bytes at a time, then the zero to three bytes left over.
  for (size_t i = n / 4; i; --i, d += 4, s += 4) std::memcpy(d, s, 4);
  for (size_t i = n % 4; i; --i) *d++ = *s++;
}
void CopyMmx(void* d, const void* s, size_t n) { blockCopy<false, Touch::Lines64>(d, s, n); }
void CopySse(void* d, const void* s, size_t n) { blockCopy<true, Touch::Lines64>(d, s, n); }
void CopySse2(void* d, const void* s, size_t n) { blockCopy<true, Touch::Stretch256>(d, s, n); }
void CopyAmd(void* d, const void* s, size_t n) { blockCopy<true, Touch::Backwards>(d, s, n); }

void FillPlain(void* dst, size_t n, BYTE v) {
  auto* d = static_cast<BYTE*>(dst);
  while (n--) *d++ = v;
}
void FillMmx(void* d, size_t n, BYTE v) { patternFill<BYTE, 32, false>(d, n, v); }
void FillStreaming(void* d, size_t n, BYTE v) { patternFill<BYTE, 128, true>(d, n, v); }

void Fill16Plain(void* dst, size_t n, WORD v) {
  // Puts the value in both halves, 0x1234 becoming 0x12341234; the sum cannot exceed 32 bits.
  const DWORD pair = static_cast<DWORD>(v) + static_cast<DWORD>(v) * 65536u;
  auto* d = static_cast<BYTE*>(dst);
  for (size_t i = n / 2; i; --i, d += 4) std::memcpy(d, &pair, 4);
  // An odd count leaves one item, written as two bytes.
  if (n & 1) std::memcpy(d, &v, 2);
}
void Fill16Mmx(void* d, size_t n, WORD v) { patternFill<WORD, 32, false>(d, n, v); }
void Fill16Streaming(void* d, size_t n, WORD v) { patternFill<WORD, 128, true>(d, n, v); }

void Fill32Plain(void* dst, size_t n, DWORD v) {
  auto* d = static_cast<BYTE*>(dst);
  for (; n; --n, d += 4) std::memcpy(d, &v, 4);
}
void Fill32Mmx(void* d, size_t n, DWORD v) { patternFill<DWORD, 32, false>(d, n, v); }
void Fill32Streaming(void* d, size_t n, DWORD v) { patternFill<DWORD, 128, true>(d, n, v); }

CopyFn CopyFor(DWORD c) {
  switch (c) {
    case kCpuMmx: case kCpuMmxCmov: return CopyMmx;
    case kCpuSse: return CopySse;
    case kCpuSse2: return CopySse2;
    case kCpuAmdMmxExt: case kCpuAmdSse: case kCpuAmdSse2: return CopyAmd;
    // The CMOV-only class and unknown codes use the plain copy, which every processor can run.
    default: return CopyPlain;
  }
}

namespace {
enum class FillKind { Plain, Mmx, Streaming };
// Copies differ by vendor in their touch order, but fills read nothing, so all classes from SSE or
// AMD's MMX extensions upward share one streaming kind.
FillKind fillKindFor(DWORD c) {
  switch (c) {
    case kCpuMmx: case kCpuMmxCmov: return FillKind::Mmx;
    case kCpuSse: case kCpuSse2: case kCpuAmdMmxExt: case kCpuAmdSse: case kCpuAmdSse2: return FillKind::Streaming;
    default: return FillKind::Plain;
  }
}
}  // namespace

FillFn FillFor(DWORD c) {
  switch (fillKindFor(c)) {
    case FillKind::Mmx: return FillMmx;
    case FillKind::Streaming: return FillStreaming;
    default: return FillPlain;
  }
}
Fill16Fn Fill16For(DWORD c) {
  switch (fillKindFor(c)) {
    case FillKind::Mmx: return Fill16Mmx;
    case FillKind::Streaming: return Fill16Streaming;
    default: return Fill16Plain;
  }
}
Fill32Fn Fill32For(DWORD c) {
  switch (fillKindFor(c)) {
    case FillKind::Mmx: return Fill32Mmx;
    case FillKind::Streaming: return Fill32Streaming;
    default: return Fill32Plain;
  }
}

namespace {
// Declared ahead because the table's initialisers name the resolvers, while the resolvers' bodies
// need the table.
void resolveCopy(void*, const void*, size_t);
void resolveFill(void*, size_t, BYTE);
void resolveFill16(void*, size_t, WORD);
void resolveFill32(void*, size_t, DWORD);

// The library-wide table: copy, byte fill, 16-bit fill, 32-bit fill. Racing
// resolvers store the same pointer, so relaxed order is enough.
struct FastMemTable {
  std::atomic<CopyFn> copy{resolveCopy};
  std::atomic<FillFn> fill{resolveFill};
  std::atomic<Fill16Fn> fill16{resolveFill16};
  std::atomic<Fill32Fn> fill32{resolveFill32};
};
// The initialisers are constants, so the slots hold their resolvers before any static constructor
// runs, and a copy made that early works.
FastMemTable table;

// The first call through a slot picks the variant for this processor, keeps it
// in the slot and runs it; later calls go straight to the variant.
template <class... A>
void resolveThen(std::atomic<void (*)(A...)>& slot, void (*(*pick)(DWORD))(A...), std::type_identity_t<A>... args) {
  // The class is looked up only when a slot resolves; a later change of VANTOR_CPU_CLASS has no
  // effect on that slot until the table is reset.
  const auto f = pick(GetCpuClass());
  slot.store(f, std::memory_order_relaxed);
  // The chosen variant is called directly, so the call that triggered the choice also does its
  // work.
  f(args...);
}

void resolveCopy(void* d, const void* s, size_t n) { resolveThen(table.copy, CopyFor, d, s, n); }
void resolveFill(void* d, size_t n, BYTE v) { resolveThen(table.fill, FillFor, d, n, v); }
void resolveFill16(void* d, size_t n, WORD v) { resolveThen(table.fill16, Fill16For, d, n, v); }
void resolveFill32(void* d, size_t n, DWORD v) { resolveThen(table.fill32, Fill32For, d, n, v); }
}  // namespace

CopyFn CurrentCopy() { return table.copy.load(std::memory_order_relaxed); }
// Looks at the copy slot alone: fills resolve their own slots and leave this answer false.
bool IsResolved() { return CurrentCopy() != resolveCopy; }
void ResetTable() {
  // Each slot is replaced separately, and either content is valid to call, so a call made
  // meanwhile runs a variant or resolves again.
  table.copy = resolveCopy;
  table.fill = resolveFill;
  table.fill16 = resolveFill16;
  table.fill32 = resolveFill32;
}

}  // namespace fastmem

// A null area with a non-zero count would fault; such a call does nothing.
void FastMemCopy(void* d, const void* s, size_t n) {
  // A zero count returns before the slot is read, so it does not trigger the resolver.
  if (n && d && s) fastmem::table.copy.load(std::memory_order_relaxed)(d, s, n);
}
void FastMemFill(void* d, size_t n, BYTE v) {
  if (n && d) fastmem::table.fill.load(std::memory_order_relaxed)(d, n, v);
}
void FastMemFill16(void* d, size_t n, WORD v) {
  // The count is in 16-bit items, so n = 10 writes 20 bytes.
  if (n && d) fastmem::table.fill16.load(std::memory_order_relaxed)(d, n, v);
}
void FastMemFill32(void* d, size_t n, DWORD v) {
  if (n && d) fastmem::table.fill32.load(std::memory_order_relaxed)(d, n, v);
}
// Shares the byte-fill slot, so zeroing and filling resolve together.
void FastMemZero(void* d, size_t n) { FastMemFill(d, n, 0); }
