/*
 * Checks the Windows-style memory calls on three levels: heaps with their blocks, the Local and
 * Global wrappers, and page-based virtual regions. The heap tests create heaps of their own and
 * destroy them before they end, so blocks do not carry over from one test to the next. Calls
 * expected to fail sit between valid ones, and the later calls on the same block or region show
 * that the refusal left it usable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/heap.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::SubfolderRootTest;
class WinHeapTest : public SubfolderRootTest {};

// The mask keeps the low four bits, so only multiples of 16 pass: 0x1010 does, 0x1018 does not.
bool Aligned(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0; }

TEST_F(WinHeapTest, BlocksAreAlignedZeroedAndSized) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  // A request for 0 bytes must still give a real block, of size 0. 15 and 17 lie either side of
  // the alignment step, so a size rounded up to 16 or 32 would show.
  for (SIZE_T n : {SIZE_T{0}, SIZE_T{1}, SIZE_T{15}, SIZE_T{17}, SIZE_T{4096}, SIZE_T{1} << 20}) {
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, n));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned(p)) << n;
    EXPECT_EQ(HeapSize(heap, 0, p), n);
    for (SIZE_T i = 0; i < n; ++i) ASSERT_EQ(p[i], 0) << n;
    EXPECT_TRUE(HeapFree(heap, 0, p));
  }
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST_F(WinHeapTest, ReAllocKeepsContentAndZeroesTheGrowth) {
  HANDLE heap = HeapCreate(0, 0, 0);
  auto* p = static_cast<unsigned char*>(HeapAlloc(heap, 0, 8));
  // A non-zero fill tells the 8 kept bytes from the 56 that the growth must zero.
  std::memset(p, 0xAB, 8);
  p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 64));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned(p));
  EXPECT_EQ(HeapSize(heap, 0, p), 64u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xAB);
  for (int i = 8; i < 64; ++i) EXPECT_EQ(p[i], 0);
  // A refused growth leaves the block valid at 64 bytes, which the shrink that follows relies on.
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 128), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 16), p) << "shrinking stays in place";
  EXPECT_EQ(HeapSize(heap, 0, p), 16u);
  HeapDestroy(heap);
}

TEST_F(WinHeapTest, ForeignBlocksAndHandlesAreRefused) {
  HANDLE a = HeapCreate(0, 0, 0), b = HeapCreate(0, 0, 0);
  void* p = HeapAlloc(a, 0, 32);
  EXPECT_FALSE(HeapFree(b, 0, p)) << "a block of another heap";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(HeapSize(b, 0, p), static_cast<SIZE_T>(-1));
  int local = 0;
  EXPECT_FALSE(HeapFree(a, 0, &local));
  // The owner can still free the block, so the refusal by the other heap did not touch it.
  EXPECT_TRUE(HeapFree(a, 0, p));
  EXPECT_FALSE(HeapFree(a, 0, p)) << "double free is caught";
  EXPECT_TRUE(HeapFree(a, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(a));
  EXPECT_FALSE(HeapDestroy(a));
  EXPECT_EQ(HeapAlloc(a, 0, 8), nullptr) << "a destroyed heap";
  EXPECT_FALSE(HeapDestroy(GetProcessHeap())) << "the process heap stays";
  HeapDestroy(b);
}

TEST_F(WinHeapTest, DestroyFreesEverythingAndFixedHeapsStopAtTheirSize) {
  // Run under the leak checker: blocks left in a destroyed heap must be freed.
  HANDLE heap = HeapCreate(0, 0, 0);
  for (int i = 0; i < 100; ++i) ASSERT_NE(HeapAlloc(heap, 0, 1000), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));

  HANDLE fixed = HeapCreate(0, 0, 1000);
  void* x = HeapAlloc(fixed, 0, 600);
  ASSERT_NE(x, nullptr);
  // 600 bytes are already in use, and 600 more would make 1200, over the limit of 1000.
  EXPECT_EQ(HeapAlloc(fixed, 0, 600), nullptr);
  EXPECT_EQ(HeapReAlloc(fixed, 0, x, 1200), nullptr);
  // The failed reallocation did not free x, so it is still the caller's to free, and doing so
  // makes room for the next 600.
  HeapFree(fixed, 0, x);
  EXPECT_NE(HeapAlloc(fixed, 0, 600), nullptr);
  HeapDestroy(fixed);
}

TEST_F(WinHeapTest, ThreadsShareAHeapSafely) {
  HANDLE heap = HeapCreate(0, 0, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([heap, t] {
      std::vector<void*> mine;
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 16 to 79, so the 16-byte fill fits the smallest block.
        void* p = HeapAlloc(heap, 0, 16 + (i % 64));
        std::memset(p, t, 16);
        mine.push_back(p);
        if (i % 3 == 0) {
          // Every third round frees the oldest block, mixing frees with other threads'
          // allocations; at i = 0 that is the block just made.
          HeapFree(heap, 0, mine.front());
          mine.erase(mine.begin());
        }
      }
      for (void* p : mine) HeapFree(heap, 0, p);
    });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  HeapDestroy(heap);
}

TEST_F(WinHeapTest, LocalAndGlobalBlocksRoundTrip) {
  auto* p = static_cast<char*>(LocalAlloc(LPTR, 10));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[9], 0);
  EXPECT_EQ(LocalFree(p), nullptr);
  HGLOBAL g = GlobalAlloc(GHND, 20);
  EXPECT_EQ(GlobalSize(g), 20u);
  // The handle of a movable block is its address here, so locking returns the same value.
  EXPECT_EQ(GlobalLock(g), g);
  GlobalUnlock(g);
  EXPECT_EQ(GlobalFree(g), nullptr);
}

TEST_F(WinHeapTest, VirtualRegionsArePageAlignedAndZeroed) {
  // 12293 bytes, five more than three pages, so the size is not a page multiple.
  const SIZE_T size = 3 * 4096 + 5;
  auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
  for (SIZE_T i = 0; i < size; i += 511) EXPECT_EQ(p[i], 0);
  std::memset(p, 0x5A, size);
  EXPECT_TRUE(VirtualLock(p, size));
  EXPECT_TRUE(VirtualUnlock(p, size));
  // Size 0 with the base address decommits the whole region but keeps it reserved, so it must
  // still be released.
  EXPECT_TRUE(VirtualFree(p, 0, MEM_DECOMMIT));
  EXPECT_EQ(p[100], 0) << "decommitted pages read back as zero";
  EXPECT_FALSE(VirtualFree(p, size, MEM_RELEASE)) << "release takes size 0";
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

}  // namespace
