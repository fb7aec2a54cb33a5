// Interleaved rounds of two sides of a comparison and the line that reports
// them. A round runs both sides next to each other in time (the side that goes
// first alternates), so a change of the machine's load falls on both; the
// line's figures are all the median round's, so that ours / peer is the ratio
// printed, and the range of the rounds' ratios says how much the machine moved.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vantor::bench {

// The calling thread's processor time: a shared machine's other work counts
// for neither side.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename F>
double ThreadSecondsOf(F&& run) {
  const double start = ThreadSeconds();
  run();
  return ThreadSeconds() - start;
}

struct Summary {
  double ours = 0, peer = 0, ratio = 0;  // the median round's rates and their quotient
  double low = 0, high = 0;              // the lowest and highest round's ratio
  int rounds = 0;
};

// Rates (higher is faster) of both sides, one pair per round. The median
// round is the one whose ratio is the median (the lower middle one of an even
// count), so the three figures of the line belong together.
inline Summary Summarise(const std::vector<double>& ours, const std::vector<double>& peer) {
  Summary s;
  s.rounds = static_cast<int>(std::min(ours.size(), peer.size()));
  if (s.rounds == 0) return s;
  std::vector<int> order(static_cast<std::size_t>(s.rounds));
  for (int i = 0; i < s.rounds; ++i) order[i] = i;
  auto ratio = [&](int i) { return ours[i] / peer[i]; };
  std::sort(order.begin(), order.end(), [&](int a, int b) { return ratio(a) < ratio(b); });
  const int median = order[(s.rounds - 1) / 2];
  s.ours = ours[median], s.peer = peer[median], s.ratio = ratio(median);
  s.low = ratio(order.front()), s.high = ratio(order.back());
  return s;
}

// `rounds` rounds of both sides, each side coding `items` items in one call;
// rates in items per second of this thread's processor time.
template <typename Ours, typename Theirs>
Summary Interleave(int rounds, int items, Ours&& ours, Theirs&& theirs) {
  std::vector<double> a, b;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      a.push_back(items / ThreadSecondsOf(ours));
      b.push_back(items / ThreadSecondsOf(theirs));
    } else {
      b.push_back(items / ThreadSecondsOf(theirs));
      a.push_back(items / ThreadSecondsOf(ours));
    }
  }
  return Summarise(a, b);
}

// The line scripts/bench gathers into its closing table.
inline std::string RatioLine(const std::string& name, const Summary& s) {
  char line[512];
  std::snprintf(line, sizeof line, "RATIO %s ours=%.1f peer=%.1f ratio=%.3f range=%.2f-%.2f rounds=%d", name.c_str(),
                s.ours, s.peer, s.ratio, s.low, s.high, s.rounds);
  return line;
}

inline void PrintRatio(const std::string& name, const Summary& s) {
  std::printf("%s\n", RatioLine(name, s).c_str());
  std::fflush(stdout);
}

}  // namespace vantor::bench
