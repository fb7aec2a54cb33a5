// A frame's segments handed out from both ends to the two threads of a frame
// engine: the calling thread takes them from the front, the helper from the
// end, until the two meet, so each keeps to the same part of the frame frame
// after frame. One atomic word, no lock: a thread that sleeps on a lock on a
// busy machine can wait longer than a frame for a processor. The word has a
// cache line of its own, as both threads write it: padding rather than
// alignment, since the engines live on the codec heap, which aligns to 16.
#pragma once

#include <atomic>
#include <cstdint>

namespace kvdv {

class SegmentEnds {
 public:
  // `count` segments to hand out, in DIF sequences of `perSequence`. Set
  // before the helper is handed the frame, which orders it for the helper.
  void Reset(std::uint32_t count, std::uint32_t perSequence) {
    perSequence_ = perSequence;
    ends_.store(count, std::memory_order_relaxed);
  }
  // Nothing more is handed out until the next Reset.
  void Close() { ends_.store(0, std::memory_order_relaxed); }

  // Takes a run of neighbouring segments of one sequence from the front or
  // the end of what is left: as many as `want(left, rest)` asks (`left`: the
  // segments not taken, `rest`: those to the sequence's end at this end), at
  // least one and never past the sequence's end. The number taken (0 when
  // none is left); `first` is the run's lowest segment (sequence x perSequence
  // + number).
  template <class Want>
  std::uint32_t Take(bool fromEnd, Want want, std::uint32_t& first) {
    std::uint64_t ends = ends_.load(std::memory_order_relaxed);
    for (;;) {
      const auto front = static_cast<std::uint32_t>(ends >> 32), back = static_cast<std::uint32_t>(ends);
      if (front >= back) return 0;
      const std::uint32_t left = back - front;
      const std::uint32_t rest = fromEnd ? (back - 1) % perSequence_ + 1 : perSequence_ - front % perSequence_;
      std::uint32_t n = want(left, rest);
      if (n > rest) n = rest;
      if (n > left) n = left;
      if (n < 1) n = 1;
      const std::uint64_t taken = fromEnd ? ends - n : ends + (std::uint64_t{n} << 32);
      if (ends_.compare_exchange_weak(ends, taken, std::memory_order_relaxed)) {
        first = fromEnd ? back - n : front;
        return n;
      }
    }
  }

 private:
  char before_[64] = {};
  // The first segment not taken from the front (high half) and one past the
  // last not taken from the end (low half).
  std::atomic<std::uint64_t> ends_{0};
  std::uint32_t perSequence_ = 27;
  char after_[64] = {};
};

}  // namespace kvdv
