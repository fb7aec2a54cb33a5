// Containers: the growable array against std::vector, growth policy, the case
// matcher and the bit set.
#include "framework/containers.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "framework/strings.h"

namespace {

// The vector serves as the model: each step does the same to both. The fixed seed makes a failure
// repeatable.
TEST(FwArray, MatchesVectorUnderRandomInsertsAndDeletes) {
  std::mt19937 rng(42);
  tArray<int> a(7);
  std::vector<int> v;
  for (int step = 0; step < 20000; ++step) {
    int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      int x = static_cast<int>(rng());
      a.Add(x);
      v.push_back(x);
    } else if (op < 7) {
      // The position runs from -1 to size + 1. With 10 elements, -1 and 11 are out of range and
      // both must append at 10.
      int pos = static_cast<int>(rng() % (v.size() + 3)) - 1;
      int n = static_cast<int>(rng() % 5);
      int got = a.Insert(pos, n);
      ASSERT_EQ(got, n);
      std::size_t at = (pos < 0 || pos > static_cast<int>(v.size())) ? v.size() : static_cast<std::size_t>(pos);
      for (int k = 0; k < n; ++k) a[static_cast<int>(at) + k] = step * 10 + k;
      for (int k = 0; k < n; ++k) v.insert(v.begin() + static_cast<long>(at) + k, step * 10 + k);
    } else if (!v.empty()) {
      int pos = static_cast<int>(rng() % v.size());
      // The range may pass the end: with 5 elements, deleting 3 from position 4 removes just one.
      int n = 1 + static_cast<int>(rng() % 3);
      a.Delete(pos, n);
      v.erase(v.begin() + pos, v.begin() + std::min<long>(pos + n, static_cast<long>(v.size())));
    }
    ASSERT_EQ(a.Count(), static_cast<int>(v.size()));
    ASSERT_EQ(a.Capacity() % 7, 0);
  }
  for (int i = 0; i < a.Count(); ++i) ASSERT_EQ(a[i], v[static_cast<std::size_t>(i)]);
}

TEST(FwArray, GrowthPolicy) {
  tArray<int> a(20);
  a.Add(1);
  EXPECT_EQ(a.Capacity(), 20);
  // These 20 make 21 elements with the first, so capacity goes from 20 to 40.
  for (int i = 0; i < 20; ++i) a.Add(i);
  EXPECT_EQ(a.Capacity(), 40);
  tArray<int> b(20);
  b.Insert(0, 25);
  EXPECT_EQ(b.Capacity(), 40);

  tArray<int> huge(1000);
  // Rounding 2147483637 up to a multiple of 1000 gives 2147484000, beyond a 32-bit int. The insert
  // must refuse and leave the array unchanged.
  EXPECT_EQ(huge.Insert(0, 2147483647 - 10), 0);
  EXPECT_EQ(huge.Count(), 0);

  // Growth step 0 fixes the capacity at 5. With 4 elements in place only 1 of the next 3 fits, and
  // after that nothing does.
  tArray<int> fixed(5, 0);
  fixed.Insert(0, 4);
  EXPECT_EQ(fixed.Insert(0, 3), 1);
  EXPECT_EQ(fixed.Count(), 5);
  EXPECT_EQ(fixed.Insert(2, 3), 0);
  EXPECT_FALSE(fixed.Add(9));
  EXPECT_EQ(fixed.Count(), 5);
}

TEST(FwArray, PointersAreNotDeleted) {
  int* owned = new int(5);
  {
    tArray<int*> a(5, 5);
    a.Add(owned);
  }
  EXPECT_EQ(*owned, 5);  // still alive (the sanitizer build would flag a use after free)
  delete owned;
}

TEST(FwCaseMatcher, FirstMatchingCaseWins) {
  auto pick = [](aStrd key) {
    return tMap<aStrd, int>(key).Case("Ok|Cancel", 1).Case("Yes|No", 4).Case("Yes|No", 5).Result(-1);
  };
  EXPECT_EQ(pick("Yes|No"), 4);
  EXPECT_EQ(pick("Retry"), -1);
  // A matching Match makes the following Case count as matched, although its own key 7 differs
  // from 3.
  EXPECT_EQ((tMap<int, int>(3).Match(3).Case(7, 70).Result(0)), 70);  // a Match falls through
  EXPECT_EQ((tMap<int, int>(3).Match(4).Case(7, 70).Result(0)), 0);
}

TEST(FwFlags, BitsWrapModulo32) {
  aFlags f;
  // Bit 35 wraps to 35 - 32 = 3, whose value is 8.
  f.Set(35);
  EXPECT_TRUE(f.Test(3));
  EXPECT_EQ(f.Word(), 8u);
  f.SetTo(3, false).Set(31);
  EXPECT_EQ(f.Word(), 0x80000000u);
}

}  // namespace
