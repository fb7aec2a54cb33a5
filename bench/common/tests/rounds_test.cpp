// Interleaved rounds of several sides: the side that goes first moves on each
// round, and the processor time of threads other than the caller's is charged
// to the side that owns threads (a codec's helpers, which may still be working
// when its loop returns) and to no other.
#include <time.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bench/common/rounds.h"

namespace {

using vantor::bench::InterleaveSides;

TEST(InterleaveSides, TheSideThatGoesFirstMovesOnEachRound) {
  std::string order;
  const auto rates = InterleaveSides(4, 1, {{[&] { order += 'a'; }}, {[&] { order += 'b'; }}, {[&] { order += 'c'; }}});
  EXPECT_EQ(order, "abcbcacababc");
  ASSERT_EQ(rates.size(), 3u);
  for (const auto& side : rates) EXPECT_EQ(side.size(), 4u);
}

TEST(InterleaveSides, PassesRunEachSideAsOftenInItsTurn) {
  std::string order;
  const auto rates = InterleaveSides(2, 3, {{[&] { order += 'a'; }}, {[&] { order += 'b'; }}}, 2);
  EXPECT_EQ(order, "aabbbbaa");
  ASSERT_EQ(rates[0].size(), 2u);
}

// A thread that works until it has spent `seconds` of its own processor time.
void Work(double seconds) {
  timespec t{};
  do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  while (static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec) < seconds);
}

TEST(InterleaveSides, ChargesTheOtherThreadsWorkToTheSideThatOwnsThreads) {
  constexpr double kWork = 0.05;
  std::thread helper;
  // The helper starts in the owner's loop and works on after it returns; it
  // is joined in the next side's loop, so its work spans both.
  const auto rates = InterleaveSides(
      1, 1,
      {{[&] { helper = std::thread(Work, kWork); }, /*ownThreads=*/true}, {[&] { helper.join(); }}, {[] {}}});
  EXPECT_LE(rates[0][0], 1 / kWork) << "the owner is charged its helper's work";
  EXPECT_GT(rates[1][0], 1 / kWork) << "the side that waited for it is charged only its own thread's time";
  EXPECT_GT(rates[2][0], 1 / kWork);
}

}  // namespace
