// The unthrottled recording equals what real time shows: the demo list
// played at the board's pace gives the same frames and samples as played
// unthrottled, up to where the real-time run says it did not keep up (a take
// whose item was not ready in time, a title passed over, a frame shown before
// it was ready); a run that says nothing of the kind gives them all the same.
// Past that point the machine's load decides what aired, and only what real
// time keeps whatever the load is held to: every item taken in the list's
// order (or a title passed over, as the run says), none sooner than due, each
// as late as the run says, the summary saying it fell behind when something
// came late, and the end of the list (from its last take) the same. Long (the
// list's 39 s): label `slow`; the default suite has a short list
// (headless_realtime_test.cpp).
#include <sstream>

#include "tests/e2e/headless_runs.h"

namespace {

using HeadlessRealTime = e2e::HeadlessRuns;

TEST_F(HeadlessRealTime, RealTimeRecordingEqualsTheUnthrottledOne) {
  const std::string fast = PlayDemo("unthrottled");
  std::string said;
  int passedOver = 0;
  const std::string real = PlayDemo("realtime", true, &said, {}, &passedOver);
  const std::string fastLog = LogBook(fast), realLog = LogBook(real);
  const long long late = FirstLateFrame(realLog, fastLog);
  const long long fastStart = StartFrame(fastLog), realStart = StartFrame(realLog);
  ExpectTakesAsLateAsSaid(fastLog, realLog, TakesAtAWaitTime(real + "/demo.ryn"));
  const auto fastTakes = Takes(fastLog), realTakes = Takes(realLog);
  // The live input shows the board's picture of the moment: a run that started a frame later (a
  // busy machine's start) shows it a frame on. Its frames, from its take to the take after the
  // next (past the fade from it), are compared only where both runs started together.
  auto sameUpTo = [&](long long frames) {
    std::size_t input = 0;
    while (input < realTakes.size() && realTakes[input].item.rfind("video1 ", 0) != 0) ++input;
    if (fastStart == realStart || input + 2 >= realTakes.size())
      return ExpectSameRecordingUpTo(fast, real, frames, fastStart, realStart);
    const long long from = realTakes[input].frame, to = realTakes[input + 2].frame;
    ExpectSameRecordingUpTo(fast, real, std::min(frames, from), fastStart, realStart);
    if (frames > to) ExpectSameFrames(fast, real, to + fastStart - realStart, to, frames - to);
  };
  if (late < 0) {
    // Frames may have gone out late on the clock, but no take came later than unthrottled: the
    // takes the list's own times make late (the roll, loaded once the crawl has ended) are the
    // unthrottled run's.
    long long fastLate = 0, fastLateFrames = 0;
    for (const auto& take : fastTakes) {
      fastLate += take.late > 0;
      fastLateFrames += take.late;
    }
    const std::string kept =
        fastLate == 0 ? "Kept to its clock"
                      : "FELL BEHIND its clock: " + std::to_string(fastLate) + (fastLate == 1 ? " take" : " takes") +
                            " came late (" + std::to_string(fastLateFrames) + " frame";
    EXPECT_TRUE(said.find(kept) != std::string::npos ||
                said.find("FELL BEHIND its clock: 0 takes came late (0 frames in all, at most 0), 0 frames were shown") !=
                    std::string::npos)
        << said;
    // From each list's start (a busy machine's may come a few frames later) to its end.
    const long long frames = FramesIn(fast);
    EXPECT_EQ(FramesIn(real) - realStart, frames - fastStart);
    sameUpTo(realStart + frames - fastStart);
  } else {
    // It did not keep up: the frames before that point are the same.
    sameUpTo(late);
    std::printf("the real-time run did not keep up from output frame %lld (%d titles passed over)\n", late,
                passedOver);
    // The summary says it fell behind when a take or a frame came late (the log book names each).
    int lateTakes = 0;
    for (const auto& take : realTakes) lateTakes += take.late > 0;
    const bool shownLate = realLog.find("was shown before it was ready") != std::string::npos;
    EXPECT_EQ(said.find("FELL BEHIND its clock") != std::string::npos,
              lateTakes > 0 || shownLate || realLog.find("went out after their time on the clock") != std::string::npos)
        << said;
    if (lateTakes > 0) {
      EXPECT_NE(said.find("FELL BEHIND its clock: " + std::to_string(lateTakes) + (lateTakes == 1 ? " take" : " takes")),
                std::string::npos)
          << said;
    }
    // The list's last take (a picture, cut in after the pause, nothing over it) is where the log
    // book says: from it to the end the recording is the unthrottled one's, unless a frame was
    // shown before it was ready there.
    const std::regex shown(R"(Late: output frame (\d+) was shown before it was ready)");
    long long lastShownLate = -1;
    for (std::sregex_iterator m(realLog.begin(), realLog.end(), shown), end; m != end; ++m)
      lastShownLate = std::max(lastShownLate, std::stoll((*m)[1]));
    ASSERT_FALSE(realTakes.empty());
    const long long fastLast = fastTakes.back().frame, realLast = realTakes.back().frame;
    if (lastShownLate < realLast) {
      EXPECT_EQ(FramesIn(real) - realLast, FramesIn(fast) - fastLast);
      ExpectSameFrames(fast, real, fastLast, realLast, FramesIn(real) - realLast);
    }
  }
  // The clip plays whole wherever the run kept to its clock through it.
  if (late < 0 || late > TakeFrame(real, "movie ") + 75) ExpectCleanClip(real);
}

// Our own title server answering every call 20 ms late, past the tick's
// 10 ms: the log book says once when it starts being late and once when it
// is in time again, and the answers that held a take; under a quarter of its
// lines are of late answers (a pair a call filled nearly half of it; on a busy
// machine the server is late again now and then, and each time is said with
// its pair of lines). The titles play their length: the list takes as long as
// unthrottled.
TEST_F(HeadlessRealTime, ATitleServerAnsweringLateFillsNoLogBook) {
  std::string said;
  const std::string real = PlayDemo("late-answers", true, &said, {{"VANTOR_TITLE_ANSWER_MS", "20"}});
  const std::string book = LogBook(real);
  std::istringstream in(book);
  int lines = 0, answers = 0;
  const std::regex answer(R"((has not answered|answered .* after it was asked|answers in time again|answers again))");
  for (std::string line; std::getline(in, line);) {
    ++lines;
    answers += std::regex_search(line, answer);
  }
  EXPECT_LT(answers * 4, lines) << book;
  // Each title is on air its length (its take's line gives it): the next take comes no sooner.
  const std::regex take(R"(10:(\d\d):(\d\d)\.(\d\d) List\.Take:\[(\w+) (\d+):(\d\d):(\d\d)\.(\d\d))");
  long long titleAt = -1, titleFrames = 0;
  int titles = 0;
  for (std::sregex_iterator m(book.begin(), book.end(), take), end; m != end; ++m) {
    const long long frame = (std::stoll((*m)[1]) * 6000 + std::stoll((*m)[2]) * 100 + std::stoll((*m)[3])) / 4;
    if (titleAt >= 0) EXPECT_GE(frame - titleAt, titleFrames) << book;
    titleAt = (*m)[4] == "title" ? frame : -1;
    titleFrames = ((std::stoll((*m)[6]) * 60 + std::stoll((*m)[7])) * 100 + std::stoll((*m)[8])) / 4;
    titles += titleAt >= 0;
  }
  EXPECT_EQ(titles, 2) << book;
  EXPECT_NE(said.find("0 errors"), std::string::npos) << said;
}

}  // namespace
