// The ".spt" reader: keys by prefix, values and their ranges, picture paths,
// the title's window on the output and the strip that passes through it.
#include <gtest/gtest.h>

#include <random>

#include "VntPlayServer/titles/spt_script.h"

namespace vnt::titles {
namespace {

TEST(SptScriptTest, KeysAreSelectedByTheirLettersAtTheStartOfTheFirstWord) {
  struct Case {
    const char* text;
    double speed;
    int del;
    double off;
  };
  const Case cases[] = {
      {"speed 2.5\n", 2.5, 15, 50},
      {"SPEED 3\r\n", 3, 15, 50},
      {"speedy 4\n", 4, 15, 50},
      {"   Speed 5\n", 5, 15, 50},           // indented by spaces
      {"\tspeed 6\n", 1, 15, 50},            // a tab is no space
      {"Delay 20\nOffset 10\n", 1, 20, 10},  // words that begin with "del" and "off"
      {"speed 2\nspeed 3\n", 3, 15, 50},     // the last line wins
      {"speed fast\n", 1, 15, 50},           // no number: as it was
      {"speed 2\nspeed x\n", 2, 15, 50},
      {"; comment speed 9\n\nspe 9\n", 1, 15, 50},
      {"del 12.7\n", 1, 12, 50},  // integer keys read the integer at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SptScript s = ParseSptScript(c.text, "t.spt");
    EXPECT_DOUBLE_EQ(s.speed, c.speed);
    EXPECT_EQ(s.del, c.del);
    EXPECT_DOUBLE_EQ(s.off, c.off);
  }
}

TEST(SptScriptTest, DefaultsAndValuesBroughtIntoRange) {
  const SptScript d = ParseSptScript("", "t.spt");
  EXPECT_TRUE(d.crawl);
  EXPECT_EQ(d.speed, 1.0);
  EXPECT_EQ(d.loop, 1);
  EXPECT_EQ(d.del, 15);
  EXPECT_EQ(d.pos, 0);
  EXPECT_EQ(d.off, 50);
  EXPECT_EQ(d.sub, 2);
  EXPECT_FALSE(d.vfilt || d.hfilt);

  const SptScript lo = ParseSptScript("speed 0\nloop 0\ndel 5\npos -3\noff -1\nedge1 -2\nedge2 -9\nsub -1\n", "");
  EXPECT_EQ(lo.speed, 0.01);
  EXPECT_EQ(lo.loop, 1);
  EXPECT_EQ(lo.del, 10);
  EXPECT_EQ(lo.pos, 0);
  EXPECT_EQ(lo.off, 0);
  EXPECT_EQ(lo.edge1, 0);
  EXPECT_EQ(lo.edge2, 0);
  EXPECT_EQ(lo.sub, 2);
  const SptScript hi = ParseSptScript("speed 500\ndel 70\noff 150\nedge1 101\nedge2 1e300\nsub 3\n", "");
  EXPECT_EQ(hi.speed, 100);
  EXPECT_EQ(hi.del, 50);
  EXPECT_EQ(hi.off, 100);
  EXPECT_EQ(hi.edge1, 100);
  EXPECT_EQ(hi.edge2, 100);
  EXPECT_EQ(hi.sub, 3);
  EXPECT_EQ(ParseSptScript("sub 4\n", "").sub, 2);
}

TEST(SptScriptTest, TypeMakesACrawlFromOneUpAndARollOtherwise) {
  const std::pair<const char*, bool> cases[] = {
      {"type 0\n", false}, {"type -2\n", false}, {"type roll\n", false}, {"type 1\n", true},
      {"type 7\n", true},  {"", true},           {"type 0\ntype 1\n", true},
  };
  for (const auto& [text, crawl] : cases) EXPECT_EQ(ParseSptScript(text, "").crawl, crawl) << text;
}

TEST(SptScriptTest, FilterSwitchesTurnOnAndStayOn) {
  const std::pair<const char*, bool> cases[] = {
      {"vfilt on\n", true}, {"vfilt off\n", true}, {"vfilt\n", true},  {"vfilt 1\n", true},
      {"vfilt no\n", false}, {"vfilt 0\n", false}, {"vfilt False\n", false},
      {"vfilt yes\nvfilt no\n", true},  // a later off line leaves it on
  };
  for (const auto& [text, on] : cases) EXPECT_EQ(ParseSptScript(text, "").vfilt, on) << text;
  const SptScript s = ParseSptScript("hfilt y\n", "");
  EXPECT_TRUE(s.hfilt);
  EXPECT_FALSE(s.vfilt);
}

TEST(SptScriptTest, PictureNamesAreJoinedToTheScriptsFolder) {
  const SptScript s = ParseSptScript(
      "targa first one.tga\r\n"
      "TARGA C:\\titles\\abs.tga\n"
      "targa \\sub\\b.tga\n"
      "targa\tnot-a-name.tga\n"  // the key word runs to the next space: no name
      "background back.tga\n"
      "targa caf\xc3\xa9.tga\tcomment\n"
      "targa /media/titles/abs.tga\n",  // from the root: as a play list takes it
      "D:\\show\\night/run.spt");
  ASSERT_EQ(s.targas.size(), 5u);
  EXPECT_EQ(s.targas[0], "D:\\show\\night/first one.tga");
  EXPECT_EQ(s.targas[1], "C:\\titles\\abs.tga");
  EXPECT_EQ(s.targas[2], "D:\\show\\night/\\sub\\b.tga");
  EXPECT_EQ(s.targas[3], "D:\\show\\night/caf\xc3\xa9.tga");
  EXPECT_EQ(s.targas[4], "/media/titles/abs.tga");
  EXPECT_EQ(s.background, "D:\\show\\night/back.tga");
  EXPECT_EQ(ParseSptScript("targa a.tga\n", "plain.spt").targas.at(0), "a.tga");

  // A joined path beyond the path buffer is a picture that cannot open.
  const std::string folder = "/" + std::string(250, 'f') + "/";
  EXPECT_TRUE(ParseSptScript("targa name.tga\n", folder + "t.spt").targas.empty());
  EXPECT_EQ(ParseSptScript("targa n.tga\n", folder + "t.spt").targas.size(), 1u);
}

TEST(SptScriptTest, LinesEndAtALineFeedOrACarriageReturn) {
  for (const char* text : {"speed 7\rloop 3\rtarga a.tga\r", "speed 7\r\nloop 3\r\ntarga a.tga", "speed 7\nloop 3\ntarga a.tga\n",
                           "speed 7\rloop 3\ntarga a.tga\r\n"}) {
    const SptScript s = ParseSptScript(text, "/t/x.spt");
    EXPECT_EQ(s.speed, 7) << text;
    EXPECT_EQ(s.loop, 3) << text;
    EXPECT_EQ(s.targas, std::vector<std::string>{"/t/a.tga"}) << text;
  }
}

TEST(SptScriptTest, LinesAreReadInPiecesOf259Bytes) {
  // The rest of a long line is read as a line of its own.
  const std::string text = "; " + std::string(257, 'x') + "speed 7\n";
  EXPECT_EQ(ParseSptScript(text, "").speed, 7);
  const std::string cut = "; " + std::string(256, 'x') + "speed 7\n";
  EXPECT_EQ(ParseSptScript(cut, "").speed, 1);
}

TEST(SptScriptTest, GeometryOfCrawlsAndRolls) {
  struct Case {
    const char* text;
    std::vector<int> widths, heights;
    TitleGeometry expected;
  };
  const Case cases[] = {
      // Full width without edges; the strip 50 -> 52 high, centred (262 -> 260).
      {"", {400}, {50}, {0, 260, 720, 52, 720}},
      {"off 0\n", {400}, {50}, {0, 0, 720, 52, 720}},
      {"off 100\n", {400}, {50}, {0, 524, 720, 52, 720}},
      {"edge1 10\nedge2 20\n", {400}, {50}, {72, 260, 504, 52, 504}},
      {"", {400}, {5}, {0, 280, 720, 16, 720}},     // at least 16 high
      {"", {400}, {1000}, {0, 0, 720, 576, 720}},  // higher than the output: the output's height
      {"edge1 99\nedge2 1\n", {400}, {50}, {696, 260, 16, 52, 16}},  // at least 16 wide
      {"type 0\noff 0\n", {300}, {50}, {0, 0, 300, 576, 576}},
      {"type 0\n", {301}, {50}, {208, 0, 304, 576, 576}},
      {"type 0\nedge1 25\n", {300}, {50}, {208, 144, 300, 432, 432}},
      {"type 0\n", {2000}, {50}, {0, 0, 720, 576, 576}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TitleGeometry g = ComputeTitleGeometry(ParseSptScript(c.text, ""), 720, 576, c.widths, c.heights);
    EXPECT_EQ(g.x0, c.expected.x0);
    EXPECT_EQ(g.y0, c.expected.y0);
    EXPECT_EQ(g.dx, c.expected.dx);
    EXPECT_EQ(g.dy, c.expected.dy);
    EXPECT_EQ(g.length, c.expected.length);
  }
}

TEST(SptScriptTest, StripStartsWithWhatPosHasNotEntered) {
  const TitleGeometry g{0, 0, 720, 52, 720};
  const std::pair<const char*, int> cases[] = {{"", 720}, {"pos 100.9\n", 620}, {"pos 720\n", 0}, {"pos 900\n", 0}};
  for (const auto& [text, leading] : cases) {
    const StripPlan p = PlanStrip(ParseSptScript(text, ""), g);
    EXPECT_EQ(p.leading, leading) << text;
    EXPECT_EQ(p.trailing, 720);
  }
  EXPECT_EQ(PlanStrip(ParseSptScript("loop 3\n", ""), g).loop, 3);
}

TEST(SptScriptTest, StripsLongerThanATitleCountsDoNotFit) {
  const std::vector<int> pages{200, 300};
  EXPECT_TRUE(StripFits({720, 3, 720}, pages));
  EXPECT_TRUE(StripFits({0, 1, 0x7FFFFFFF - 500}, pages));
  std::string why;
  EXPECT_FALSE(StripFits({1, 1, 0x7FFFFFFF - 500}, pages, &why));
  EXPECT_EQ(why, "its strip of 2147483648 pixels is longer than a title holds (2147483647)");
  EXPECT_FALSE(StripFits({720, 0x7FFFFFFF, 720}, pages));
}

// Every piece of the strip is an item the title queues: a script naming more
// pictures, or passing them more often, than a title holds makes no title.
TEST(SptScriptTest, AStripOfMorePiecesThanATitleHoldsDoesNotFit) {
  const std::vector<int> three{16, 16, 16};
  const int passes = static_cast<int>(kMaxTitlePieces / 4);  // 3 pictures and the empty stretch a pass
  EXPECT_TRUE(StripFits({0, passes, 16}, three));
  std::string why;
  EXPECT_FALSE(StripFits({16, passes, 16}, three, &why));  // one leading stretch more
  EXPECT_EQ(why, "its 65536 passes (\"loop\") of 3 pictures make 262145 pieces, more than a title holds (262144)");

  std::string names;
  for (std::size_t i = 0; i <= kMaxTitlePieces; ++i) names += "targa p.tga\n";
  SptScript s = ParseSptScript(names, "");
  EXPECT_EQ(s.namedPictures, kMaxTitlePieces + 1);
  EXPECT_EQ(s.targas.size(), kMaxTitlePieces);  // the rest only counted
  EXPECT_EQ(TooManyPictures(s), "it names 262145 pictures, more than a title holds (262144)");
  s = ParseSptScript("targa a.tga\ntarga a.tga\n", "");
  EXPECT_EQ(TooManyPictures(s), "");
}

TEST(SptScriptTest, RandomScriptsParseWithinRange) {
  std::mt19937 rng(17);
  static const char* const kWords[] = {"targa ", "background ", "type ", "speed ", "loop ", "del ", "pos ",
                                       "off ",   "edge1 ",      "edge2 ", "sub ",  "vfilt ", "hfilt ", "x"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int lines = static_cast<int>(rng() % 12);
    for (int l = 0; l < lines; ++l) {
      text += kWords[rng() % std::size(kWords)];
      const int bytes = static_cast<int>(rng() % 300);
      for (int b = 0; b < bytes; ++b) text += static_cast<char>(rng() % 4 ? "0123456789.-e+ "[rng() % 15] : rng());
      text += rng() % 8 ? "\n" : "";
    }
    const SptScript s = ParseSptScript(text, "a\\b.spt");
    ASSERT_GE(s.speed, 0.01);
    ASSERT_LE(s.speed, 100);
    ASSERT_GE(s.loop, 1);
    ASSERT_TRUE(s.del >= 10 && s.del <= 50);
    ASSERT_TRUE(s.sub >= 0 && s.sub <= 3);
    std::vector<int> sizes(s.targas.size(), static_cast<int>(rng() % 3000) + 1);
    const TitleGeometry g = ComputeTitleGeometry(s, 720, 576, sizes, sizes);
    ASSERT_TRUE(g.x0 >= 0 && g.y0 >= 0 && g.x0 + g.dx <= 720 && g.y0 + g.dy <= 576) << text;
    ASSERT_TRUE(g.dx % 4 == 0 && g.x0 % 4 == 0 && g.dy % 2 == 0 && g.y0 % 2 == 0) << text;
    ASSERT_GE(g.length, 16);
  }
}

}  // namespace
}  // namespace vnt::titles
