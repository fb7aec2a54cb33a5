// The engine's title-script probe against the play server's own title made
// from the same script on the emulated board, as the title server makes it
// and takes its length: the title ends when the last page has left the
// window, its rest playback length at its pixels a second. Both read the
// script's keys with the same defaults and bounds, the same window and strip,
// and the pages measured by the same picture class: a title's length in the
// list is its length on air.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VntPlayServer/pictures/image_file_converter.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/pictures/picture_files.h"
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

// The play server reads pages through its picture classes and its
// image-file converter, and the probe measures them through the play
// server's picture reference class; this program serves those classes itself
// instead of registering the whole server.
template <HRESULT (*Create)(IUnknown*, REFIID, void**)>
struct ClassFactory final : IClassFactory {
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override { return Create(outer, riid, ppv); }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

class TitleProbeAgreementTest : public vnt::titles::testing::TitleBoardTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TitleBoardTest::SetUp());
    ASSERT_EQ(CoRegisterClassObject(CLSID_ImageFileConverter, &converter_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookies_[0]),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_VntPlayTitleImageReference, &reference_, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookies_[1]),
              S_OK);
    ASSERT_TRUE(vantor::testing::WriteBytes(File("page.tga"), Targa(200, 100, 32, 8)));
    ASSERT_TRUE(vantor::testing::WriteBytes(File("strip.tga"), Targa(101, 37, 24, 0)));
    ASSERT_TRUE(vantor::testing::WriteBytes(File("noalpha.tga"), Targa(64, 50, 32, 0)));
    // A ".422" page with alpha, as the demo's titles have.
    std::vector<std::uint8_t> native = vnt::pictures::NativeHeaderBytes(vnt::pictures::NativeKind::kYCrCbAlpha, 360, 48);
    native.resize(native.size() + 360 * 48 * 3, 0x80);
    ASSERT_TRUE(vantor::testing::WriteBytes(File("crawl.422"), native));
    ASSERT_EQ(vnt::titles::ReadOutputFormat(board_, &width_, &height_, &frameRate_), S_OK);
  }
  void TearDown() override {
    for (DWORD cookie : cookies_)
      if (cookie) CoRevokeClassObject(cookie);
    TitleBoardTest::TearDown();
  }
  // What the play server makes of a script: the title's length, its most
  // pixels a frame, the way it moves and its window.
  struct Title {
    LONG full = 0, rest = 0, x0 = 0, y0 = 0, dx = 0, dy = 0;
    double maxStep = 0;
    TitleMoveType type{};
  };
  void PlayServerTitle(const std::string& script, Title& t) {
    ASSERT_TRUE(vantor::testing::WriteText(File("t.spt"), script));
    ComPtr<IVntPlayTitleMove> move;
    ASSERT_EQ(vnt::titles::CreateTitleFromSpt(board_, Bstr(File("t.spt")), move.Out()), S_OK);
    ASSERT_EQ(move->get_FullLength(&t.full), S_OK);
    ASSERT_EQ(move->get_RestPlaybackLength(&t.rest), S_OK);
    ASSERT_EQ(move->get_MaxStep(&t.maxStep), S_OK);
    ASSERT_EQ(move->get_MovingType(&t.type), S_OK);
    ASSERT_EQ(move->GetRegionArea(&t.x0, &t.y0, &t.dx, &t.dy), S_OK);
  }
  ClassFactory<vnt::pictures::CreateImageFileConverter> converter_;
  ClassFactory<vnt::pictures::CreateTitleImageReference> reference_;
  DWORD cookies_[2] = {};
  LONG width_ = 0, height_ = 0;
  double frameRate_ = 0;
};

// One table of scripts through the probe and the play server's title: the
// length the list shows is the length the title server plays, whatever the
// script leaves out (the keys' defaults) or overdoes (their bounds).
TEST_F(TitleProbeAgreementTest, TheProbesLengthIsTheTitlesLengthOnAir) {
  // The cases' pixel figures are for the board's PAL output.
  ASSERT_EQ(width_, 720);
  ASSERT_EQ(height_, 576);
  ASSERT_EQ(frameRate_, 25.0);
  const struct {
    const char* name;
    std::string script;
    double seconds;  // on air
  } rows[] = {
      // The demo's crawl: one 360-pixel page entering a 720 window 360 in, at 8 pixels a field.
      {"the demo's crawl", "type 1\nspeed 8\noff 90\npos 360\ntarga crawl.422\n", (360.0 + 360 + 720 - 720) / 400},
      // Without a type, or with a type of 1 or more, a script crawls: 200 + 720 pixels at 50 a second.
      {"no type line", "speed 1\ntarga page.tga\n", (720.0 + 200 + 720 - 720) / 50},
      {"type 2", "type 2\nspeed 1\ntarga page.tga\n", (720.0 + 200 + 720 - 720) / 50},
      {"type 0 rolls", "type 0\nspeed 1\ntarga page.tga\n", (576.0 + 100) / 50},
      // Without a speed a title moves a pixel a field; the speed is held to 0.01 to 100.
      {"no speed line", "type 1\ntarga page.tga\n", 920.0 / 50},
      {"speed 1000", "type 1\nspeed 1000\ntarga page.tga\n", 920.0 / 5000},
      {"speed 0.001", "type 1\nspeed 0.001\ntarga page.tga\n", 920.0 / 0.5},
      {"roll of one page, loop 0 is once", "type 0\nspeed 2\nloop 0\ntarga page.tga\n", 676.0 / 100},
      {"crawl of two pages twice, 100 px in",
       "type 1\nspeed 1.5\ntarga page.tga\ntarga strip.tga\nloop 2\npos 100\n", ((200.0 + 101 + 720) * 2 - 100) / 75},
      // Edges narrow the window: 576 of a crawl's 720, 288 of a roll's 576, 696 where the window is cut to 4.
      {"crawl, edges leave a 576 window", "type 1\nspeed 3\nedge1 10\nedge2 10\ntarga strip.tga\n", (101.0 + 576) / 150},
      {"roll, 288 window, three passes, 40 px in",
       "type 0\nspeed 1\nedge1 25\nedge2 25\nloop 3\npos 40\ntarga page.tga\ntarga strip.tga\n",
       ((100.0 + 37 + 288) * 3 - 40) / 50},
      {"crawl window cut to 4 pixels", "type 1\nspeed 2\nedge1 3\ntarga page.tga\n", (200.0 + 696) / 100},
      {"pos 10.6 is 10 pixels in", "type 1\nspeed 1\npos 10.6\ntarga page.tga\n", (920.0 - 10) / 50},
      // With pos at or past the window the first page starts fully entered: a window less to go.
      {"pos past the window", "type 1\nspeed 1\npos 800\ntarga page.tga\n", 200.0 / 50},
      {"a page of 32 bits without alpha bits", "type 1\nspeed 1\ntarga page.tga\ntarga noalpha.tga\n",
       (200.0 + 64 + 720) / 50},
      {"keys by their first letters", "  TARGA page.tga\r\nSpeedy 4\r\nTyped 0\r\nedge1 -5\r\nsub 1\r\n", 676.0 / 200},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Title t;
    ASSERT_NO_FATAL_FAILURE(PlayServerTitle(r.script, t));
    // What the title server takes for the title's length.
    const double onAir = t.rest / t.maxStep;
    EXPECT_NEAR(onAir, r.seconds, 1e-9);
    double seconds = -1;
    ASSERT_TRUE(ProbeTitleScriptDuration(aStrd(File("t.spt")), seconds, width_, height_, frameRate_));
    EXPECT_NEAR(seconds, onAir, 1e-9);
  }

  // A script whose page does not load: the play server makes no title (the
  // converter's failure), the probe gives the empty window's passage.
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
    // Two passes of the page and the 576 window, at 75 pixels a second.
    EXPECT_NEAR(seconds, (200.0 + 576) * 2 / 75, 1e-9);
    EXPECT_NEAR(seconds, t.rest / t.maxStep, 1e-9);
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
