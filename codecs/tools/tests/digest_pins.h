// The digest tests' table: for each input layout and processor class, the
// bytes a codec writes through its driver and the pixels it decodes from them,
// as recorded before the interface path was last changed. A mismatch prints
// the row as it now stands. A digest only says the bytes did not change; each
// decoded picture is also held near its source, which says they are right.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <cinttypes>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "codecs/tools/round_trip.h"
#include "vantor/testing/temp_root.h"

namespace vantor::codecs::tools {

struct DigestPin {
  Layout input;
  int cpuClass;
  int threads;  // the coding threads the row holds for: 1, 2, or 0 for either
  std::size_t bytes;
  std::uint64_t compressed;
  std::vector<std::uint64_t> decoded;
};

// Rows that would only repeat one another, said once: every input layout and
// processor class named gives these bytes and pixels.
struct EqualPins {
  std::vector<Layout> inputs;
  std::vector<int> classes;
  int threads;
  std::size_t bytes;
  std::uint64_t compressed;
  std::vector<std::uint64_t> decoded;
};

// How near its source a decoded picture stays, in dB of PSNR: a picture
// decoded in a BGR layout from a BGR one, and one decoded in a 4:2:2 layout
// from a 4:2:2 one (a wrong channel, sample order, field or line falls far below).
struct LeastPsnr {
  double bgr;
  double yuv;
};

inline std::vector<DigestPin> Rows(const std::vector<EqualPins>& table) {
  std::vector<DigestPin> rows;
  for (const EqualPins& e : table)
    for (Layout in : e.inputs)
      for (int cpuClass : e.classes) rows.push_back({in, cpuClass, e.threads, e.bytes, e.compressed, e.decoded});
  return rows;
}

inline std::string PinRow(Layout input, int cpuClass, int threads, const RoundTripDigests& d) {
  std::string row = "{Layout::";
  row += input == Layout::Bgr24 ? "Bgr24" : input == Layout::Bgr32 ? "Bgr32" : input == Layout::Uyvy ? "Uyvy" : "Yuy2";
  char text[80];
  std::snprintf(text, sizeof text, ", %d, %d, %zu, 0x%016" PRIx64 "ull, {", cpuClass, threads, d.bytes, d.compressed);
  row += text;
  for (std::size_t i = 0; i < d.decoded.size(); ++i) {
    std::snprintf(text, sizeof text, "%s0x%016" PRIx64 "ull", i ? ", " : "", d.decoded[i]);
    row += text;
  }
  return row + "}},";
}

// Runs every pinned layout and class in a child process of that class, on
// the processors the test may use and held to one (one coding thread), each
// on a fresh machine (the codec's first load writes its settings), and
// compares with the row for that thread count. Every picture decoded in a
// layout holding the input's samples stays within `least` of the source.
inline void ExpectPinned(RoundTripCase base, const std::vector<DigestPin>& pins, LeastPsnr least) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  std::vector<std::pair<Layout, int>> done;
  for (const DigestPin& key : pins) {
    if (std::find(done.begin(), done.end(), std::make_pair(key.input, key.cpuClass)) != done.end()) continue;
    done.emplace_back(key.input, key.cpuClass);
    for (bool oneProcessor : {false, true}) {
      const int threads = oneProcessor || processors < 2 ? 1 : 2;
      const DigestPin* pin = nullptr;
      for (const DigestPin& p : pins)
        if (p.input == key.input && p.cpuClass == key.cpuClass && (p.threads == threads || (!pin && p.threads == 0)))
          pin = &p;
      base.input = key.input;
      vantor::testing::TempRoot root("codec-digests");
      const RoundTripDigests d = RunRoundTripInChild(base, key.cpuClass, oneProcessor);
      const std::string where = std::string(LayoutName(key.input)) + " at class " + std::to_string(key.cpuClass) +
                                " on " + std::to_string(threads) + " thread(s), " + std::to_string(base.height) + " lines";
      ASSERT_EQ(d.failure, "") << where;
      EXPECT_TRUE(pin && d.bytes == pin->bytes && d.compressed == pin->compressed && d.decoded == pin->decoded)
          << where << " now gives\n  " << PinRow(key.input, key.cpuClass, threads, d);
      ASSERT_EQ(d.psnr.size(), base.outputs.size()) << where;
      int compared = 0;
      for (std::size_t i = 0; i < base.outputs.size(); ++i) {
        if (std::isnan(d.psnr[i])) continue;
        ++compared;
        const bool bgr = base.outputs[i] == Layout::Bgr24 || base.outputs[i] == Layout::Bgr32;
        EXPECT_GE(d.psnr[i], bgr ? least.bgr : least.yuv) << where << ", decoded to " << LayoutName(base.outputs[i]);
      }
      EXPECT_GT(compared, 0) << where << ": no output layout holds the input's samples";
    }
  }
}

// Rows to record: every layout at every class, for either thread count (a
// table of these fails with each row as it stands, ready to paste).
inline std::vector<DigestPin> RowsToRecord(const std::vector<Layout>& inputs, const std::vector<int>& classes) {
  std::vector<DigestPin> rows;
  for (Layout in : inputs)
    for (int cpuClass : classes) rows.push_back({in, cpuClass, 0, 0, 0, {}});
  return rows;
}

}  // namespace vantor::codecs::tools
