// One picture through a codec's driver and back, as digests: the bytes the
// codec writes for it and the pixels it decodes from them in each output
// layout. Run in a child process, so that the processor class the codec reads
// at load is the one given, whatever the calling process loaded before.
#pragma once

#include <cstdint>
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
};

// In this process.
RoundTripDigests RunRoundTrip(const RoundTripCase& c);
// In a child process with VANTOR_CPU_CLASS set to `cpuClass` (-1: left as it
// is) and, with `oneProcessor`, held to one processor (the codecs then run one thread).
RoundTripDigests RunRoundTripInChild(const RoundTripCase& c, int cpuClass, bool oneProcessor = false);

}  // namespace vantor::codecs::tools
