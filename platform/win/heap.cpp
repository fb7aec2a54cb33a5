/*
 * Implements the Win32 heap, Local/Global and virtual memory calls on top of posix_memalign and
 * mmap. Each heap block follows a BlockHeader that links it into its heap's list, and its address
 * is also kept in the heap's live set. Calls on a block look the heap handle up among the known
 * heaps, take that heap's lock and find the header before touching the block. Local and Global
 * handles are addresses of blocks in the process heap. Virtual regions are separate, recorded by
 * base address under their own lock.
 */
#include "platform/win/heap.h"

#include <sys/mman.h>

#include <cstdlib>
#include <map>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/win/error.h"

namespace {

// Marks a live block. It is overwritten just before the block is freed, and HeaderOf and
// HeapValidate accept no other value.
constexpr std::uint64_t kLiveMagic = 0x5641'4E54'4845'4150ull;  // "VANTHEAP"
constexpr std::uint64_t kFreedMagic = 0x4445'4144'4845'4150ull;

struct Heap;

// Sits right before every block; 32 bytes keep the block 16-byte aligned.
struct alignas(16) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  Heap* heap;
  std::uint32_t size;       // low 32 bits of the size (see sizeHigh)
  std::uint32_t sizeHigh;
  std::uint64_t magic;
  std::uint64_t pad;
};
static_assert(sizeof(BlockHeader) % 16 == 0, "blocks stay 16-byte aligned");

struct Heap {
  std::mutex lock;
  BlockHeader* blocks = nullptr;
  std::unordered_set<const void*> live;  // lets a foreign pointer be refused without touching it
  SIZE_T maximum = 0;  // 0: growable
  SIZE_T inUse = 0;
  bool process = false;
};

std::mutex g_heapsLock;
std::unordered_set<Heap*>& Heaps() {
  static auto* heaps = new std::unordered_set<Heap*>;
  return *heaps;
}

SIZE_T SizeOf(const BlockHeader* h) { return static_cast<SIZE_T>(h->size) | (static_cast<SIZE_T>(h->sizeHigh) << 32); }
void SetSize(BlockHeader* h, SIZE_T n) {
  h->size = static_cast<std::uint32_t>(n);
  h->sizeHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) >> 32);
}

// Compares the handle as a plain address with the known heaps, so an unknown value is refused
// without being dereferenced.
Heap* HeapOf(HANDLE h) {
  Heap* heap = static_cast<Heap*>(h);
  std::lock_guard lk(g_heapsLock);
  return Heaps().count(heap) ? heap : nullptr;
}

// The caller holds heap->lock. Membership in live is tested first, because only then are the bytes
// before mem known to be a header; an address inside a block is refused too.
BlockHeader* HeaderOf(Heap* heap, LPCVOID mem) {
  if (!mem || !heap->live.count(mem)) return nullptr;
  auto* h = reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(mem)) - sizeof(BlockHeader));
  return h->magic == kLiveMagic && h->heap == heap ? h : nullptr;
}

void Link(Heap* heap, BlockHeader* h) {
  heap->live.insert(h + 1);
  h->prev = nullptr;
  h->next = heap->blocks;
  if (heap->blocks) heap->blocks->prev = h;
  heap->blocks = h;
}

void Unlink(Heap* heap, BlockHeader* h) {
  heap->live.erase(h + 1);
  if (h->prev) h->prev->next = h->next;
  else heap->blocks = h->next;
  if (h->next) h->next->prev = h->prev;
}

bool Fits(Heap* heap, SIZE_T more) {
  // Subtracting avoids the overflow that inUse + more could have, and the first comparison keeps
  // the subtraction from wrapping. With maximum 100 and inUse 60, 40 more fits (60 <= 60) but 50
  // does not (60 > 50).
  return heap->maximum == 0 || (more <= heap->maximum && heap->inUse <= heap->maximum - more);
}

// The heap an allocation names, or null with the last error set: an unknown
// handle, or a size no heap serves.
Heap* HeapForAllocation(HANDLE hHeap, SIZE_T bytes) {
  Heap* heap = HeapOf(hHeap);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The cap of 2^48 bytes also keeps the later addition of the header size from wrapping round to
  // a small allocation.
  if (bytes > (SIZE_T(1) << 48)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return heap;
}

// Makes fresh memory a live block of the heap, holding `size` bytes.
void Adopt(Heap* heap, BlockHeader* h, SIZE_T size) {
  h->heap = heap;
  h->magic = kLiveMagic;
  h->pad = 0;
  SetSize(h, size);
  Link(heap, h);
}

Heap* MakeHeap(SIZE_T maximum, bool process) {
  auto* heap = new (std::nothrow) Heap;
  if (!heap) return nullptr;
  heap->maximum = maximum;
  heap->process = process;
  std::lock_guard lk(g_heapsLock);
  Heaps().insert(heap);
  return heap;
}

}  // namespace

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T dwMaximumSize) {
  Heap* heap = MakeHeap(dwMaximumSize, false);
  if (!heap) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return heap;
}

// The static creates the heap once, even if threads race for the first call. Maximum 0 lets it
// grow, and the process flag makes HeapDestroy refuse it.
HANDLE GetProcessHeap() {
  static Heap* heap = MakeHeap(0, true);
  return heap;
}

BOOL HeapDestroy(HANDLE hHeap) {
  Heap* heap = HeapOf(hHeap);
  if (!heap || heap->process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    // Take the heap out of the set first, so that new lookups of the handle fail before its memory
    // goes.
    std::lock_guard lk(g_heapsLock);
    Heaps().erase(heap);
  }
  for (BlockHeader* h = heap->blocks; h;) {
    BlockHeader* next = h->next;
    h->magic = kFreedMagic;
    std::free(h);
    h = next;
  }
  delete heap;
  return TRUE;
}

LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  Heap* heap = HeapForAllocation(hHeap, dwBytes);
  if (!heap) return nullptr;
  std::lock_guard lk(heap->lock);
  if (!Fits(heap, dwBytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = nullptr;
  try {
    // Make room in the set before the block exists, so that failing here leaves no block to free.
    heap->live.reserve(heap->live.size() + 1);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // An empty request still gets one byte, so its pointer lies within its own allocation; the
  // recorded size stays 0, which is what HeapSize returns.
  if (posix_memalign(&raw, 16, sizeof(BlockHeader) + (dwBytes ? dwBytes : 1)) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* h = static_cast<BlockHeader*>(raw);
  Adopt(heap, h, dwBytes);
  heap->inUse += dwBytes;
  void* mem = h + 1;
  if (dwFlags & HEAP_ZERO_MEMORY) std::memset(mem, 0, dwBytes);
  return mem;
}

LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  Heap* heap = HeapForAllocation(hHeap, dwBytes);
  if (!heap) return nullptr;
  std::lock_guard lk(heap->lock);
  BlockHeader* h = HeaderOf(heap, lpMem);
  if (!h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const SIZE_T old = SizeOf(h);
  if (dwBytes > old && !Fits(heap, dwBytes - old)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Only the recorded size changes and no memory is given back. A block cut from 100 to 40 bytes
  // counts as 40, so growing it to 80 later takes the copying path below.
  if (dwBytes <= old) {
    // Shrinking keeps the block where it is.
    heap->inUse -= old - dwBytes;
    SetSize(h, dwBytes);
    return lpMem;
  }
  if (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = nullptr;
  // The old block stays linked and untouched until the new one is allocated, so a failure here
  // leaves the caller's pointer valid.
  if (posix_memalign(&raw, 16, sizeof(BlockHeader) + dwBytes) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* n = static_cast<BlockHeader*>(raw);
  std::memcpy(n + 1, h + 1, old);
  // Clear just the added tail: growing from 40 to 100 bytes zeroes 60 bytes from offset 40.
  if (dwFlags & HEAP_ZERO_MEMORY) std::memset(reinterpret_cast<char*>(n + 1) + old, 0, dwBytes - old);
  Unlink(heap, h);
  h->magic = kFreedMagic;
  std::free(h);
  Adopt(heap, n, dwBytes);
  heap->inUse += dwBytes - old;
  return n + 1;
}

BOOL HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  if (!lpMem) return TRUE;  // freeing nothing succeeds, as on Windows
  Heap* heap = HeapOf(hHeap);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lk(heap->lock);
  BlockHeader* h = HeaderOf(heap, lpMem);
  if (!h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Unlink(heap, h);
  heap->inUse -= SizeOf(h);
  h->magic = kFreedMagic;
  std::free(h);
  return TRUE;
}

// Failure is (SIZE_T)-1, since 0 is the proper size of an empty block. The last error is not set
// here.
SIZE_T HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  Heap* heap = HeapOf(hHeap);
  if (!heap) return static_cast<SIZE_T>(-1);
  std::lock_guard lk(heap->lock);
  BlockHeader* h = HeaderOf(heap, lpMem);
  return h ? SizeOf(h) : static_cast<SIZE_T>(-1);
}

BOOL HeapValidate(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  Heap* heap = HeapOf(hHeap);
  if (!heap) return FALSE;
  std::lock_guard lk(heap->lock);
  if (lpMem) return HeaderOf(heap, lpMem) != nullptr;
  for (BlockHeader* h = heap->blocks; h; h = h->next)
    if (h->magic != kLiveMagic || h->heap != heap) return FALSE;
  return TRUE;
}

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  return HeapAlloc(GetProcessHeap(), (uFlags & LMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, uBytes);
}

HLOCAL LocalFree(HLOCAL hMem) {
  if (!hMem) return nullptr;
  return HeapFree(GetProcessHeap(), 0, hMem) ? nullptr : hMem;
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  return HeapAlloc(GetProcessHeap(), (uFlags & GMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, dwBytes);
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  return HeapReAlloc(GetProcessHeap(), (uFlags & GMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, hMem, dwBytes);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  return HeapFree(GetProcessHeap(), 0, hMem) ? nullptr : hMem;
}

// The handle is already the block's address, so locking only checks, through HeapSize, that it
// names a live block.
LPVOID GlobalLock(HGLOBAL hMem) {
  if (HeapSize(GetProcessHeap(), 0, hMem) == static_cast<SIZE_T>(-1)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return hMem;
}

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }  // FALSE: no lock count left, as for fixed blocks

SIZE_T GlobalSize(HGLOBAL hMem) {
  SIZE_T n = HeapSize(GetProcessHeap(), 0, hMem);
  return n == static_cast<SIZE_T>(-1) ? 0 : n;
}

// ---- virtual memory regions -------------------------------------------------

namespace {
std::mutex g_regionsLock;
std::map<void*, SIZE_T>& Regions() {
  static auto* r = new std::map<void*, SIZE_T>;
  return *r;
}
}  // namespace

// The system chooses the place, so only a null address is accepted. Reserving and committing both
// map the pages at once, and protections other than no access and read-only become read and write.
LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
  if (lpAddress != nullptr || dwSize == 0 || !(flAllocationType & (MEM_COMMIT | MEM_RESERVE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int prot = PROT_READ | PROT_WRITE;
  if (flProtect == PAGE_NOACCESS) prot = PROT_NONE;
  else if (flProtect == PAGE_READONLY) prot = PROT_READ;
  void* p = mmap(nullptr, dwSize, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lk(g_regionsLock);
  Regions()[p] = dwSize;
  return p;
}

BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
  std::lock_guard lk(g_regionsLock);
  auto it = Regions().find(lpAddress);
  if (it == Regions().end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  if (dwFreeType == MEM_RELEASE) {
    if (dwSize != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Unmap and erase under one lock: if a parallel VirtualAlloc gets the same address back, it
    // can record it only after this entry is gone.
    munmap(it->first, it->second);
    Regions().erase(it);
    return TRUE;
  }
  if (dwFreeType == MEM_DECOMMIT) {
    // Zero or too large a size means the whole region: for 8192 bytes, 0 and 20000 both give 8192,
    // while 4096 stays 4096. The entry remains, so the region can still be released.
    SIZE_T n = dwSize == 0 || dwSize > it->second ? it->second : dwSize;
    madvise(it->first, n, MADV_DONTNEED);  // anonymous pages read back as zero
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL VirtualLock(LPVOID lpAddress, SIZE_T dwSize) {
  if (!lpAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  mlock(lpAddress, dwSize);
  return TRUE;
}

BOOL VirtualUnlock(LPVOID lpAddress, SIZE_T dwSize) {
  if (!lpAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  munlock(lpAddress, dwSize);
  return TRUE;
}
