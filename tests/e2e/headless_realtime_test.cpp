// A short list played in real time against the same list unthrottled: a
// picture, a title, a DV clip and a picture, from a slow title server (its
// every load takes 3 s of the machine's time, VANTOR_TITLE_LOAD_MS) while the
// title is due a second after it is offered. Unthrottled, the run waits for
// the load; in real time the clock goes on, the title's take comes late, and
// the log book says by how much and that the load held it. Every take of the
// real-time run comes as much later than the unthrottled run's as the run
// says it had fallen behind by then (within a frame either way), and the
// recordings agree up to the first frame it says came late, however busy
// the machine.
#include "tests/e2e/headless_runs.h"

namespace {

class HeadlessRealTimeShort : public e2e::HeadlessRuns {
 protected:
  // Plays the list in Root()/name; the program's console into `said`.
  std::string PlayList(const std::string& list, const std::string& name, bool realTime, std::string& said) {
    const std::string dir = Root() + "/" + name;
    std::filesystem::create_directories(dir);
    std::vector<std::string> args{"--quiet", "--out", dir + "/program.y4m", "--log", dir, list};
    if (realTime) args.insert(args.begin(), "--realtime");
    const auto run = e2e::RunProgram(e2e::BinDir() + "/vntryno-headless", args,
                                {{"VANTOR_ROOT", Root()}, {"VANTOR_TITLE_LOAD_MS", "3000"}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("4 items played, 0 errors"), std::string::npos) << run.output;
    said = run.output;
    return dir;
  }
};

TEST_F(HeadlessRealTimeShort, EveryTakeComesAsLateAsTheLogBookSays) {
  // The demo's media, made once (its list barely begins).
  const std::string media = Root() + "/media";
  const auto made = e2e::RunProgram(e2e::BinDir() + "/vntryno-headless", {"--quiet", "--demo", media, "--max-seconds", "0.1"},
                               {{"VANTOR_ROOT", Root()}});
  ASSERT_TRUE(std::filesystem::exists(media + "/clip.avi")) << made.output;
  const std::string list = media + "/short.ryn";
  ASSERT_TRUE(vantor::testing::WriteText(list, "picture 0:00:01.00 bars.422\r\ntitle 0:00:01.00 crawl.spt\r\n"
                                               "movie 0:00:03.00 clip.avi\r\npicture 0:00:01.00 shifted.422\r\n"));
  std::string fastSaid, realSaid;
  const std::string fast = PlayList(list, "unthrottled", false, fastSaid);
  const std::string real = PlayList(list, "realtime", true, realSaid);
  const std::string fastLog = LogBook(fast), realLog = LogBook(real);

  ExpectTakesAsLateAsSaid(fastLog, realLog);
  // The load (3 s) outlasts the picture before the title (1 s): the title's
  // take came late, held by it (on a busy machine a call about it, or the
  // next, may hold the take a frame too: the line says each, in turn).
  const std::regex titleLate(R"(Late: List\.Take:\[title [^\]]*crawl\.spt\] came (\d+) frames? late: due at output frame (\d+), (?:[^\r\n]*, then )?its item held by the title server's load of [^\r\n]*crawl\.spt)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(realLog, m, titleLate)) << realLog;
  EXPECT_NE(realSaid.find("FELL BEHIND its clock"), std::string::npos) << realSaid;
  const long long late = FirstLateFrame(realLog, fastLog);
  ASSERT_GE(late, 0);
  EXPECT_LE(late, std::stoll(m[2]));
  ExpectSameRecordingUpTo(fast, real, late, StartFrame(fastLog), StartFrame(realLog));
}

}  // namespace
