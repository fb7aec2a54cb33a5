// The threads each codec codes a frame with through its driver: one where the
// process may run on one processor only (a second would only take turns with
// the first), two where it may run on more.
#include <gtest/gtest.h>

#include <sched.h>

#include <string>
#include <thread>

#include "codecs/tools/driver_client.h"
#include "codecs/tools/frame_paths.h"
#include "codecs/tools/round_trip.h"
#include "vantor/testing/temp_root.h"

namespace {

using namespace vantor::codecs::tools;

// "<threads begun by compress begin> <threads begun by decompress begin>", or why not.
std::string ThreadsBegun(Codec codec) {
  DriverClient coder, decoder;
  std::string why;
  if (!coder.Open(LibraryOf(codec), FourCCOf(codec), ICMODE_COMPRESS, &why) ||
      !decoder.Open(LibraryOf(codec), FourCCOf(codec), ICMODE_DECOMPRESS, &why))
    return why;
  // Threads the library starts as it loads (the board's) are left out, and so
  // are those a runtime starts with the process's first thread (a thread
  // sanitizer's own), started here by a thread of the test's.
  std::thread([] {}).join();
  int before = ThreadsNow();
  if (coder.BeginCompress(HeaderFor(Layout::Bgr24, 720, 576)) != ICERR_OK) return "compress begin failed";
  const int compressing = ThreadsNow() - before;
  before = ThreadsNow();
  if (decoder.BeginDecompress(coder.OutputFormat(), HeaderFor(Layout::Bgr32, 720, 576)) != ICERR_OK)
    return "decompress begin failed";
  return std::to_string(compressing) + " " + std::to_string(ThreadsNow() - before);
}

TEST(CodingThreads, OneOnOneProcessorTwoOnMore) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  for (Codec codec : {Codec::Kvif, Codec::Kvdv, Codec::Vntd, Codec::Kvmj}) {
    vantor::testing::TempRoot root("coding-threads");
    EXPECT_EQ(RunInChild([codec] { return ThreadsBegun(codec); }, -1, 1), "0 0") << CodecName(codec);
    if (CPU_COUNT(&allowed) >= 2) {
      EXPECT_EQ(RunInChild([codec] { return ThreadsBegun(codec); }, -1, 2), "1 1") << CodecName(codec);
    }
  }
}

}  // namespace
