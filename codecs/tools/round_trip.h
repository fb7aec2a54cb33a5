// One picture through a codec's driver and back, as digests: the bytes the
// codec writes for it and the pixels it decodes from them in each output
// layout. Run in a child process, so that the processor class the codec reads
// at load is the one given, whatever the calling process loaded before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codecs/tools/pictures.h"

namespace vantor::codecs::tools {

struct RoundTripCase {
  const char* library;   // "KVIF.DLL"
  DWORD fourCC;          // the instance's FourCC, for both directions
  Layout input;
  int width, height;
  std::vector<Layout> outputs;
};

struct RoundTripDigests {
  std::string failure;  // empty when every call answered ICERR_OK
  std::size_t bytes = 0;
  std::uint64_t compressed = 0;
  std::vector<std::uint64_t> decoded;  // one per output layout
  // One per output layout: the decoded picture against the source (Psnr: NaN
  // where the two layouts share no samples).
  std::vector<double> psnr;
};

// `work` in a child process with VANTOR_CPU_CLASS set to `cpuClass` (-1: left
// as it is) and held to `processors` of the processors this one may use (0:
// all of them); what it answers, or "child failed" when the child did not end well.
std::string RunInChild(const std::function<std::string()>& work, int cpuClass, int processors);

// In this process. With a folder `keepIn`, the coded frame ("coded") and each
// decoded picture ("decoded-uyvy", ...) are left there, for an outside decoder
// to be set beside them.
RoundTripDigests RunRoundTrip(const RoundTripCase& c, const std::string& keepIn = {});
// In a child process with VANTOR_CPU_CLASS set to `cpuClass` (-1: left as it
// is) and, with `oneProcessor`, held to one processor (the codecs then run one thread).
RoundTripDigests RunRoundTripInChild(const RoundTripCase& c, int cpuClass, bool oneProcessor = false,
                                     const std::string& keepIn = {});

}  // namespace vantor::codecs::tools
