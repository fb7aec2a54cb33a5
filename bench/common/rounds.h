// Interleaved rounds of two sides of a comparison and the line that reports
// them. A round runs both sides next to each other in time (the side that goes
// first alternates), so a change of the machine's load falls on both; the
// line's figures are all the median round's, so that ours / peer is the ratio
// printed, and the range of the rounds' ratios says how much the machine moved.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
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

// The processor time of the whole process, every thread of it.
inline double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename F>
double ThreadSecondsOf(F&& run) {
  const double start = ThreadSeconds();
  run();
  return ThreadSeconds() - start;
}

// Wall-clock rounds long enough that a preemption does not decide one: how
// many calls of `code()` (each coding some frames) a round of about `seconds`
// takes, from one call timed after another that warms it.
template <typename Code>
int CallsForSeconds(double seconds, Code&& code) {
  code();
  const auto start = std::chrono::steady_clock::now();
  code();
  const double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return std::max(1, static_cast<int>(std::ceil(seconds / std::max(once, 1e-6))));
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

// One side of a comparison: its timed loop, and whether threads other than
// the calling one work for it (a codec behind its driver interface may start
// its own). Such a side is charged the processor time every other thread of
// the process spent over the whole round, so that what its threads do after
// its loop returned (a helper polling before it sleeps) is its own cost and
// not that of the side timed next; the sides without are charged the calling
// thread's time alone.
struct Side {
  std::function<void()> run;
  bool ownThreads = false;
};

// A side's turn in a round of processor time lasts at least about this long
// (RoundPasses), so that a round is not decided by the timer's grain, a cache
// flushed by a preemption or a page fault.
inline constexpr double kRoundSeconds = 0.2;

// How many calls of `pass` (one pass over a side's items) take about
// kRoundSeconds of the calling thread's processor time, from one call timed
// after another that warms it.
template <typename Pass>
int RoundPasses(Pass&& pass) {
  pass();
  const double once = ThreadSecondsOf(pass);
  return std::max(1, static_cast<int>(std::ceil(kRoundSeconds / std::max(once, 1e-6))));
}

// `rounds` rounds of every side, each side coding `items` items in one call,
// `passes` calls a turn, the side that goes first moving on by one each round;
// rates in items per second of processor time, rates[side][round].
inline std::vector<std::vector<double>> InterleaveSides(int rounds, int items, const std::vector<Side>& sides,
                                                        int passes = 1) {
  const std::size_t n = sides.size();
  std::vector<std::vector<double>> rates(n);
  std::vector<double> seconds(n);
  for (int r = 0; r < rounds; ++r) {
    const double othersBefore = ProcessSeconds() - ThreadSeconds();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t s = (static_cast<std::size_t>(r) + k) % n;
      seconds[s] = ThreadSecondsOf([&] {
        for (int p = 0; p < passes; ++p) sides[s].run();
      });
    }
    const double others = std::max(0.0, ProcessSeconds() - ThreadSeconds() - othersBefore);
    for (std::size_t s = 0; s < n; ++s)
      rates[s].push_back(double(items) * passes / (seconds[s] + (sides[s].ownThreads ? others : 0)));
  }
  return rates;
}

// `rounds` rounds of both sides, each side coding `items` items in one call,
// `passes` calls a turn; rates in items per second of this thread's processor
// time.
template <typename Ours, typename Theirs>
Summary Interleave(int rounds, int items, Ours&& ours, Theirs&& theirs, int passes = 1) {
  const auto rates = InterleaveSides(rounds, items, {{ours}, {theirs}}, passes);
  return Summarise(rates[0], rates[1]);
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

// The line of an encoder's quality at equal bytes that scripts/bench gathers
// into its second table: each side's PSNR of Y, Cb and Cr in dB against one
// reference, and each side's bytes per frame.
inline void PrintQuality(const std::string& name, const double ours[3], const double peer[3], double ourBytes,
                         double peerBytes) {
  std::printf("QUALITY %s ours=%.2f/%.2f/%.2f peer=%.2f/%.2f/%.2f bytes=%.0f/%.0f\n", name.c_str(), ours[0], ours[1],
              ours[2], peer[0], peer[1], peer[2], ourBytes, peerBytes);
  std::fflush(stdout);
}

// The two lines of a codec's engine and interface against one peer, from
// their rates in the same rounds: "<what>/<peer>" and "<what>-interface/<peer>".
inline void PrintPeerRatios(const std::string& what, const std::string& peer, const std::vector<double>& engine,
                            const std::vector<double>& interface, const std::vector<double>& theirs) {
  PrintRatio(what + "/" + peer, Summarise(engine, theirs));
  PrintRatio(what + "-interface/" + peer, Summarise(interface, theirs));
}

// The three lines of a codec's comparison with its interface beside its
// engine, from rounds of (engine, interface, peer): the two against the peer,
// and the interface against the engine, "<what>-interface/engine", whose
// target is at least 1 / 1.1 (the interface costs no more than 10 % over the
// engine).
inline void PrintInterfaceRatios(const std::string& what, const std::string& peer,
                                 const std::vector<std::vector<double>>& rates) {
  PrintPeerRatios(what, peer, rates[0], rates[1], rates[2]);
  PrintRatio(what + "-interface/engine", Summarise(rates[1], rates[0]));
}

}  // namespace vantor::bench
