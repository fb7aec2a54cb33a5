// The unthrottled recording equals what real time shows: the demo list
// played at the board's pace on an idle machine gives the same frames and
// samples as played unthrottled. Long (the list's 39 s): label `slow`.
#include "tests/e2e/headless_runs.h"

namespace {

using HeadlessRealTime = e2e::HeadlessRuns;

TEST_F(HeadlessRealTime, RealTimeRecordingEqualsTheUnthrottledOne) {
  const std::string fast = PlayDemo("unthrottled");
  const std::string real = PlayDemo("realtime", true);
  ExpectSameBytes(fast + "/program.y4m", real + "/program.y4m");
  ExpectSameBytes(fast + "/program.wav", real + "/program.wav");
  ExpectCleanClip(real);
}

}  // namespace
