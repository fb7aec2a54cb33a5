// The unthrottled recording equals what real time shows: the demo list
// played at the board's pace gives the same frames and samples as played
// unthrottled, up to where the real-time run says it fell behind its clock (a
// take whose item was not ready in time, a frame shown before it was ready);
// a run that says nothing came late gives them all the same, and no take
// comes later than the run says. Long (the list's 39 s): label `slow`; the
// default suite has a short list (headless_realtime_test.cpp).
#include "tests/e2e/headless_runs.h"

namespace {

using HeadlessRealTime = e2e::HeadlessRuns;

TEST_F(HeadlessRealTime, RealTimeRecordingEqualsTheUnthrottledOne) {
  const std::string fast = PlayDemo("unthrottled");
  std::string said;
  const std::string real = PlayDemo("realtime", true, &said);
  const long long late = FirstLateFrame(LogBook(real));
  ExpectTakesNoLaterThanSaid(LogBook(fast), LogBook(real));
  if (late < 0) {
    // Frames may have gone out late on the clock, but none other than unthrottled.
    EXPECT_TRUE(said.find("Kept to its clock") != std::string::npos ||
                said.find("FELL BEHIND its clock: 0 takes came late (0 frames in all, at most 0), 0 frames were shown") !=
                    std::string::npos)
        << said;
    ExpectSameBytes(fast + "/program.y4m", real + "/program.y4m");
    ExpectSameBytes(fast + "/program.wav", real + "/program.wav");
  } else {
    // Behind its clock: the summary says so, and the frames before it are the same.
    EXPECT_NE(said.find("FELL BEHIND its clock"), std::string::npos) << said;
    ExpectSameRecordingUpTo(fast, real, late);
    std::printf("the real-time run fell behind from output frame %lld\n", late);
  }
  // The clip plays whole wherever the run kept to its clock through it.
  if (late < 0 || late > TakeFrame(real, "movie ") + 75) ExpectCleanClip(real);
}

}  // namespace
