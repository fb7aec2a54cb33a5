// The engine's title-script probe against the play server's own title made
// from the same script on the emulated board. The play server's title ends
// when the last page has left the window: it moves FullLength - window
// pixels at MaxStep pixels a second. The probe's formula has the same shape
// (leading stretch, passes of pages and window, less what "pos" has already
// entered) but counts each page padded for the board's title engine, so the
// two differ by the padding in every case, and by a known amount where the
// probe reads the script differently (its speed default, type, rounding).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VntPlayServer/pictures/image_file_converter.h"
#include "VntPlayServer/titles/tests/title_fixture.h"
#include "VntPlayServer/titles/title_objects.h"
#include "playout/engine/items/play_item.h"
#include "playout/engine/probes/media_probes.h"
#include "vantor/testing/files.h"

namespace {

using vantor::com::ComPtr;
using vnt::titles::testing::Bstr;

std::vector<std::uint8_t> Targa(int width, int height, int bpp, int descriptor) {
  std::vector<std::uint8_t> t(18, 0);
  t[2] = 2;
  t[12] = static_cast<std::uint8_t>(width), t[13] = static_cast<std::uint8_t>(width >> 8);
  t[14] = static_cast<std::uint8_t>(height), t[15] = static_cast<std::uint8_t>(height >> 8);
  t[16] = static_cast<std::uint8_t>(bpp), t[17] = static_cast<std::uint8_t>(descriptor);
  t.resize(18 + static_cast<std::size_t>(width) * height * (bpp / 8), 0x80);
  return t;
}

// The play server reads Targa pages through its image-file converter; this
// program serves that class itself instead of registering the whole server.
struct ConverterFactory final : IClassFactory {
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return vnt::pictures::CreateImageFileConverter(outer, riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

class TitleProbeAgreementTest : public vnt::titles::testing::TitleBoardTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TitleBoardTest::SetUp());
    ASSERT_EQ(CoRegisterClassObject(CLSID_ImageFileConverter, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
    // Page sizes as the probe pads them: crawl (w + 13) & ~3, roll (h + 7) & ~1.
    ASSERT_TRUE(vantor::testing::WriteBytes(File("page.tga"), Targa(200, 100, 32, 8)));  // 212 / 106
    ASSERT_TRUE(vantor::testing::WriteBytes(File("strip.tga"), Targa(101, 37, 24, 0)));  // 112 / 44
    // 32 bits without alpha bits in the descriptor: the probe refuses the header.
    ASSERT_TRUE(vantor::testing::WriteBytes(File("noalpha.tga"), Targa(64, 50, 32, 0)));
    ASSERT_EQ(vnt::titles::ReadOutputFormat(board_, &width_, &height_, &frameRate_), S_OK);
  }
  void TearDown() override {
    if (cookie_) CoRevokeClassObject(cookie_);
    TitleBoardTest::TearDown();
  }
  // What the play server makes of a script: the title's length, its most
  // pixels a frame, the way it moves and its window.
  struct Title {
    LONG full = 0, x0 = 0, y0 = 0, dx = 0, dy = 0;
    double maxStep = 0;
    TitleMoveType type{};
  };
  void PlayServerTitle(const std::string& script, Title& t) {
    ASSERT_TRUE(vantor::testing::WriteText(File("t.spt"), script));
    ComPtr<IVntPlayTitleMove> move;
    ASSERT_EQ(vnt::titles::CreateTitleFromSpt(board_, Bstr(File("t.spt")), move.Out()), S_OK);
    ASSERT_EQ(move->get_FullLength(&t.full), S_OK);
    ASSERT_EQ(move->get_MaxStep(&t.maxStep), S_OK);
    ASSERT_EQ(move->get_MovingType(&t.type), S_OK);
    ASSERT_EQ(move->GetRegionArea(&t.x0, &t.y0, &t.dx, &t.dy), S_OK);
  }
  ConverterFactory factory_;
  DWORD cookie_ = 0;
  LONG width_ = 0, height_ = 0;
  double frameRate_ = 0;
};

TEST_F(TitleProbeAgreementTest, ProbeAndPlayServerTitlesDifferOnlyAsDocumented) {
  // The cases' pixel figures are for the board's PAL output.
  ASSERT_EQ(width_, 720);
  ASSERT_EQ(height_, 576);
  ASSERT_EQ(frameRate_, 25.0);
  const struct {
    const char* name;
    std::string script;
    double probeSpeed, serverSpeed;  // pixels per field
    long long extra;                 // probe's pixels - play server's pixels
  } rows[] = {
      // Both read the script alike: only the padding differs, once per page and pass.
      {"roll of one page, loop 0 is once", "type 0\nspeed 2\nloop 0\ntarga page.tga\n", 2, 2, 6},
      {"crawl of two pages twice, 100 px in", "type 1\nspeed 1.5\ntarga page.tga\ntarga strip.tga\nloop 2\npos 100\n",
       1.5, 1.5, 2 * (12 + 11)},
      {"crawl, edges leave a 576 window", "type 1\nspeed 3\nedge1 10\nedge2 10\ntarga strip.tga\n", 3, 3, 11},
      {"roll, 288 window, three passes, 40 px in",
       "type 0\nspeed 1\nedge1 25\nedge2 25\nloop 3\npos 40\ntarga page.tga\ntarga strip.tga\n", 1, 1, 3 * (6 + 7)},
      // Where the probe reads the script its own way.
      {"crawl window: the play server rounds to 4 (696), the probe to 2 (698)",
       "type 1\nspeed 2\nedge1 3\ntarga page.tga\n", 2, 2, 12 + 2},
      {"no speed line: the probe takes 2.125, the play server 1", "type 1\ntarga page.tga\n", 2.125, 1, 12},
      {"speed 150: the play server holds 100", "type 0\nspeed 150\ntarga page.tga\n", 150, 100, 6},
      {"pos 10.6: the probe rounds to 11, the play server cuts to 10", "type 1\nspeed 1\npos 10.6\ntarga page.tga\n", 1,
       1, 12 - 1},
      // With pos at or past the window the play server's first page starts fully
      // entered (a window less to go); the probe then starts from 0.
      {"pos past the window", "type 1\nspeed 1\npos 800\ntarga page.tga\n", 1, 1, 12 + 720},
      // The probe rolls unless the type is 1; the play server crawls from 1 up and without a type.
      {"no type line", "speed 1\ntarga page.tga\n", 1, 1, (106 + 576) - (200 + 720)},
      {"type 7", "type 7\nspeed 1\ntarga page.tga\n", 1, 1, (106 + 576) - (200 + 720)},
      {"a page only the play server loads", "type 1\nspeed 1\ntarga page.tga\ntarga noalpha.tga\n", 1, 1, 12 - 64},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Title t;
    ASSERT_NO_FATAL_FAILURE(PlayServerTitle(r.script, t));
    const double maxStep = t.maxStep;
    const long long serverPixels = t.full - (t.type == MoveToLeft ? t.dx : t.dy);
    EXPECT_NEAR(maxStep, r.serverSpeed * 2 * frameRate_, 1e-9);

    double seconds = -1;
    ASSERT_TRUE(ProbeTitleScriptDuration(aStrd(File("t.spt")), seconds, width_, height_, frameRate_));
    EXPECT_NEAR(seconds * r.probeSpeed * 2 * frameRate_, static_cast<double>(serverPixels + r.extra), 1e-6);
    if (r.probeSpeed == r.serverSpeed) {
      EXPECT_NEAR(seconds - serverPixels / maxStep, r.extra / maxStep, 1e-9);
    }
  }

  // A script whose page does not load: the play server makes no title (the
  // converter's failure), the probe still gives the empty window's passage.
  ASSERT_TRUE(vantor::testing::WriteText(File("t.spt"), "type 1\nspeed 1\ntarga none.tga\n"));
  ComPtr<IVntPlayTitleMove> none;
  EXPECT_EQ(vnt::titles::CreateTitleFromSpt(board_, Bstr(File("t.spt")), none.Out()), E_FAIL);
  EXPECT_FALSE(none);
  double seconds = -1;
  ASSERT_TRUE(ProbeTitleScriptDuration(aStrd(File("t.spt")), seconds, width_, height_, frameRate_));
  EXPECT_NEAR(seconds, 720.0 / 50, 1e-9);
}

// One table of script files through both readers: whatever their line ends
// (LF, CR LF, CR alone, mixed) and wherever their keys stand (past the first
// MiB too), the play server's title and the probe read the same lines; past
// the size no script has, both refuse, in the same words.
TEST_F(TitleProbeAgreementTest, ScriptFilesOfEveryLineEndAndSizeReadAlike) {
  const std::string lines[] = {"type 1", "speed 1.5", "edge1 10", "edge2 10", "targa page.tga", "loop 2"};
  auto joined = [&](const std::string& end, const std::string& before = {}) {
    std::string text = before;
    for (const std::string& line : lines) text += line + end;
    return text;
  };
  std::string filler;  // comment lines past the first MiB
  while (filler.size() < (std::size_t{3} << 19)) filler += "; a comment line that selects no key\r\n";
  const struct {
    const char* what;
    std::string script;
  } rows[] = {
      {"LF", joined("\n")},
      {"CR LF", joined("\r\n")},
      {"CR alone", joined("\r")},
      {"mixed", "type 1\rspeed 1.5\r\nedge1 10\nedge2 10\rtarga page.tga\r\nloop 2"},
      {"keys after 1.5 MiB", joined("\r\n", filler)},
  };
  double expected = -1;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Title t;
    ASSERT_NO_FATAL_FAILURE(PlayServerTitle(r.script, t));
    EXPECT_NEAR(t.maxStep, 1.5 * 2 * frameRate_, 1e-9) << "the play server read the speed";
    EXPECT_EQ(t.dx, 576) << "the play server read both edges";
    double seconds = -1;
    ASSERT_TRUE(ProbeTitleScriptDuration(aStrd(File("t.spt")), seconds, width_, height_, frameRate_));
    // Two passes of the page (212 padded) and the 576 window, at 75 pixels a second.
    EXPECT_NEAR(seconds, (212.0 + 576) * 2 / 75, 1e-9);
    EXPECT_NEAR(seconds - (t.full - t.dx) / t.maxStep, 2 * 12 / 75.0, 1e-9) << "the padding alone differs";
    if (expected < 0) expected = seconds;
    EXPECT_EQ(seconds, expected);
  }

  // Past 16 MiB: no script, for either reader.
  std::string huge = joined("\n");
  huge.resize((std::size_t{16} << 20) + 1, ' ');
  ASSERT_TRUE(vantor::testing::WriteText(File("t.spt"), huge));
  ComPtr<IVntPlayTitleMove> none;
  EXPECT_EQ(vnt::titles::CreateTitleFromSpt(board_, Bstr(File("t.spt")), none.Out()), E_INVALIDARG);
  double seconds = -1;
  std::string why;
  EXPECT_FALSE(ProbeTitleScriptDuration(aStrd(File("t.spt")), seconds, width_, height_, frameRate_, &why));
  EXPECT_EQ(why, "it is too large for a title script");
  ChnItem item;
  item.Init(ikTitle, 0, aStrd(File("t.spt")));
  EXPECT_EQ(ProbeFailureReason(item), "it is too large for a title script");
}

}  // namespace
