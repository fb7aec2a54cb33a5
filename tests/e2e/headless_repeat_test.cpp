// The headless play-out's recording is the truth whatever the machine does:
// the demo list played twice unthrottled, once with every core kept busy by
// other processes, gives the same Y4M and WAV byte for byte, and its DV clip
// is on air whole.
#include "tests/e2e/headless_runs.h"
#include "vantor/testing/busy_cores.h"

namespace {

using HeadlessRepeat = e2e::HeadlessRuns;

TEST_F(HeadlessRepeat, UnthrottledRunsGiveTheSameRecordingIdleAndUnderLoad) {
  const std::string idle = PlayDemo("idle");
  std::string busy;
  {
    vantor::testing::BusyCores load;
    ASSERT_GT(load.Count(), 0u);
    busy = PlayDemo("busy");
  }
  ExpectSameBytes(idle + "/program.y4m", busy + "/program.y4m");
  ExpectSameBytes(idle + "/program.wav", busy + "/program.wav");
  ExpectCleanClip(idle);
}

}  // namespace
