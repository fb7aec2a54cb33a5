// The unthrottled recording equals what real time shows: the demo list
// played at the board's pace gives the same frames and samples as played
// unthrottled, up to where the real-time run says it fell behind its clock (a
// take whose item was not ready in time, a frame shown before it was ready);
// a run that says nothing came late gives them all the same. Long (the list's
// 39 s): label `slow`.
#include <algorithm>
#include <regex>
#include <vector>

#include "tests/e2e/headless_runs.h"

namespace {

using HeadlessRealTime = e2e::HeadlessRuns;

// Where a run's log book says it first fell behind: the output frame a late
// take was due at, a frame shown before it was ready, or the frame at which
// the title server had not loaded a title it was due to have ready; -1 when
// nothing came late.
long long FirstLateFrame(const std::string& log) {
  long long first = -1;
  const std::regex late(R"(Late: (?:List\.Take:\[.*\] came \d+ frames? late: due at output frame (\d+)|output frame (\d+)(?: was shown before it was ready|: the title server was still loading)))");
  for (std::sregex_iterator m(log.begin(), log.end(), late), end; m != end; ++m) {
    const long long frame = std::stoll((*m)[1].matched ? (*m)[1].str() : (*m)[2].str());
    first = first < 0 ? frame : std::min(first, frame);
  }
  return first;
}

// The output frame of each take, in order, and how late the run says it was
// behind by then (its late takes and frames up to that take).
struct Take {
  long long frame, saidLate;
};
std::vector<Take> Takes(const std::string& log) {
  std::vector<Take> takes;
  long long said = 0;
  const std::regex line(R"(10:(\d\d):(\d\d)\.(\d\d) (List\.Take:\[|Late: List\.Take:\[.*\] came (\d+) frames? late|Late: output frame))");
  for (std::sregex_iterator m(log.begin(), log.end(), line), end; m != end; ++m) {
    const long long frame = (std::stoll((*m)[1]) * 6000 + std::stoll((*m)[2]) * 100 + std::stoll((*m)[3])) / 4;
    const std::string what = (*m)[4];
    if (what == "List.Take:[") takes.push_back({frame, said});
    else if ((*m)[5].matched) takes.back().saidLate = said += std::stoll((*m)[5]);  // said right after its take
    else ++said;
  }
  return takes;
}

// The first `bytes` bytes from `offset` on of two files, compared a block at a time.
void ExpectSamePrefix(const std::string& a, const std::string& b, std::size_t offset, std::size_t bytes) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  x.seekg(static_cast<std::streamoff>(offset));
  y.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> p(1 << 20), q(1 << 20);
  for (std::size_t done = 0; done < bytes;) {
    const std::size_t n = std::min(p.size(), bytes - done);
    ASSERT_TRUE(x.read(p.data(), static_cast<std::streamsize>(n))) << a << " ends before byte " << offset + done + n;
    ASSERT_TRUE(y.read(q.data(), static_cast<std::streamsize>(n))) << b << " ends before byte " << offset + done + n;
    ASSERT_TRUE(std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), q.begin()))
        << a << " and " << b << " differ within bytes " << offset + done << "-" << offset + done + n;
    done += n;
  }
}

TEST_F(HeadlessRealTime, RealTimeRecordingEqualsTheUnthrottledOne) {
  const std::string fast = PlayDemo("unthrottled");
  std::string said;
  const std::string real = PlayDemo("realtime", true, &said);
  const long long late = FirstLateFrame(LogBook(real));
  if (late < 0) {
    EXPECT_NE(said.find("Kept to its clock: no take and no frame came late."), std::string::npos) << said;
    ExpectSameBytes(fast + "/program.y4m", real + "/program.y4m");
    ExpectSameBytes(fast + "/program.wav", real + "/program.wav");
  } else {
    // Behind its clock: the summary says so, and the frames before it are the same.
    EXPECT_NE(said.find("FELL BEHIND its clock"), std::string::npos) << said;
    std::ifstream header(fast + "/program.y4m");
    std::string line;
    ASSERT_TRUE(std::getline(header, line));
    constexpr std::size_t kFrameBytes = 6 + 720 * 576 * 2, kWavHeader = 44, kSampleBytes = 1920 * 4;
    ExpectSamePrefix(fast + "/program.y4m", real + "/program.y4m", 0,
                     line.size() + 1 + static_cast<std::size_t>(late) * kFrameBytes);
    ExpectSamePrefix(fast + "/program.wav", real + "/program.wav", kWavHeader,
                     static_cast<std::size_t>(late) * kSampleBytes);
    // Past that point no take comes later than the run says it had fallen behind by then.
    const auto fastTakes = Takes(LogBook(fast)), realTakes = Takes(LogBook(real));
    ASSERT_EQ(realTakes.size(), fastTakes.size());
    for (std::size_t i = 0; i < realTakes.size(); ++i) {
      EXPECT_GE(realTakes[i].frame, fastTakes[i].frame) << "take " << i;
      EXPECT_LE(realTakes[i].frame - fastTakes[i].frame, realTakes[i].saidLate) << "take " << i << " later than said";
    }
    std::printf("the real-time run fell behind from output frame %lld\n", late);
  }
  // The clip plays whole wherever the run kept to its clock through it.
  if (late < 0 || late > TakeFrame(real, "movie ") + 75) ExpectCleanClip(real);
}

}  // namespace
