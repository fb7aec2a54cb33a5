// Alpha fades against a recording FIFO: frame counts, the tables of each
// field, what a cut and a fade queue, and a FIFO with no room.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/output/alpha_fades.h"
#include "emu/board/board_server.h"
#include "platform/com/com.h"
#include "playout/engine/tests/board_test_support.h"

namespace {

using engine::testing::BoardTest;

// Runs VantorAlphaLut's fills, cuts and fades against a fake board and checks the look-up tables
// they queue. Open asks FakeBoard for IVntPlay and gets the one FakeFifo from it; a fill then
// takes ring space through Allocate, sends tables with AddData and switches states with SetState,
// and the fake keeps copies as Blocks. A reset empties that list, so after several fills only the
// last one can be inspected. The tests build a VantorInterface beside the fader, and the recipes
// leave their key and mixer modes in it. The last test plays a recipe on the emulated board server
// instead.
struct Block {
  LONG frame, field, kind, size;
  std::vector<BYTE> data;
};

// A board whose IVntPlay hands out one FIFO that records what it is given.
class FakeFifo : public IVntFifo {
 public:
  std::vector<Block> blocks;
  std::vector<LONG> states;
  LONG state = VntFifoPause;
  // Cleared by a test to play a full ring: Allocate then reports zero bytes and hands out no write
  // pointer.
  bool room = true;
  // Starts at -1 so that a 0 seen after Open proves that SetMode was called.
  LONG mode = -1;
  BYTE ring[0x50000];

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IVntFifo) {
      *ppv = static_cast<IVntFifo*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The FIFO is a member of the fake board, so the count is only kept: it starts at 1, and a
  // Release down to zero deletes nothing.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP GetState(LONG* s) override {
    *s = state;
    return S_OK;
  }
  STDMETHODIMP SetState(LONG s) override {
    states.push_back(s);
    // A reset leaves the FIFO paused and drops what was queued. The tests lean on this: `blocks`
    // holds the last fill, while `states` keeps the whole history.
    state = s == VntFifoReset ? VntFifoPause : s;
    if (s == VntFifoReset) blocks.clear();
    return S_OK;
  }
  STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
  STDMETHODIMP WaitPaused() override { return S_OK; }
  STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
  STDMETHODIMP SetSpeed(LONG, LONG) override { return S_OK; }
  STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
  STDMETHODIMP SetMode(LONG m, LONG) override {
    mode = m;
    return S_OK;
  }
  STDMETHODIMP AddData(LONG frame, LONG field, LONG kind, LONG size, BYTE* data) override {
    Block b{frame, field, kind, size, {}};
    // The bytes are copied because Allocate hands out the start of the same ring each time, so a
    // later table would overwrite an earlier one that was kept by pointer.
    if (data && size > 0) b.data.assign(data, data + size);
    blocks.push_back(std::move(b));
    return S_OK;
  }
  // Answers S_OK even when nothing fits; the caller learns of it from the null write pointer and
  // the zero sizes. The ring counts as empty on each call, so only `room` or a request above
  // 0x50000 bytes makes it fail.
  STDMETHODIMP Allocate(LONG size, LONG, LONG* contiguous, LONG* total, BYTE** write, LONG* used) override {
    const bool fits = room && size <= static_cast<LONG>(sizeof ring);
    if (contiguous) *contiguous = room ? static_cast<LONG>(sizeof ring) : 0;
    if (total) *total = room ? static_cast<LONG>(sizeof ring) : 0;
    if (used) *used = 0;
    if (write) *write = fits ? ring : nullptr;
    return S_OK;
  }
  STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
  STDMETHODIMP SetWindow(LONG, LONG, LONG, LONG) override { return S_OK; }
  ULONG refs = 1;
};

// One object plays both interfaces. It lives on the test's stack, so AddRef and Release count
// nothing, and with `hasPlay` off the query for IVntPlay fails as on a board that has no such
// interface.
class FakeBoard : public IVntBoard, public IVntPlay {
 public:
  FakeFifo fifo;
  bool hasPlay = true;
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IVntPlay && hasPlay) {
      *ppv = static_cast<IVntPlay*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP get_Index(LONG* i) override {
    *i = 0;
    return S_OK;
  }
  STDMETHODIMP LockResources(LONG, LONG*, IVntResourceCallBack*) override { return S_OK; }
  STDMETHODIMP UnlockResources(LONG, IVntResourceCallBack*) override { return S_OK; }
  STDMETHODIMP CreateFifo(LONG size, LONG minimum, LONG* actual, IVntFifo** out) override {
    created = {size, minimum};
    *actual = size;
    // The caller gets its own reference, as COM asks of an out parameter.
    fifo.AddRef();
    *out = &fifo;
    return S_OK;
  }
  std::pair<LONG, LONG> created{0, 0};
};

class AlphaFadeTest : public BoardTest {
 protected:
  void SetUp() override {
    // The override hides the base version, so it has to be called by hand, and before the library
    // folder is changed.
    BoardTest::SetUp();
    UseLibraryFolder(TestLibFolder("none"));  // the board object keeps caches only
  }

  // Each field's table level (tables here are constant: a == b), and checks
  // every frame is closed by its end record.
  static std::vector<int> FieldLevels(const FakeFifo& f) {
    std::vector<int> levels;
    for (std::size_t i = 0; i < f.blocks.size(); ++i) {
      const Block& b = f.blocks[i];
      // End records carry no table; skipping them leaves two entries a frame, one for each field.
      if (b.kind == VntKindEndOfFrame) continue;
      EXPECT_EQ(b.kind, VntKindAlphaLut);
      EXPECT_EQ(b.size, 256);
      EXPECT_EQ(b.data.size(), 256u);
      // EXPECT does not stop the test, so the size is tested again before the first byte is read.
      if (b.data.size() == 256u) levels.push_back(b.data[0]);
    }
    return levels;
  }
};

TEST_F(AlphaFadeTest, RoundingHelpers) {
  // 255 / 52 is 4.9, which rounds up to 5; the PAL fade below starts with this very step.
  EXPECT_EQ(VantorAlphaLut::ScaleRound(1, 52, 255), 5);
  EXPECT_EQ(VantorAlphaLut::ScaleRound(32768, 65535, 100), 50);
  EXPECT_EQ(VantorAlphaLut::ScaleRound(100, 100, 65535), 65535);
  EXPECT_EQ(VantorAlphaLut::ScaleRound(0, 0, 7), 0);  // an empty range never divides by zero
  std::uint8_t table[256];
  VantorAlphaLut::BuildRamp(table, 0, 255);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
  VantorAlphaLut::BuildRamp(table, 255, 0);
  EXPECT_EQ(table[0], 255);
  EXPECT_EQ(table[255], 0);
  const struct {
    int ms;
    bool ntsc;
    int frames;
  } rows[] = {{0, false, 0}, {1000, false, 26}, {20000, false, 251}, {10000, true, 300}, {-5, false, 0}};
  // At 25 frames a second 1000 ms is 25 frames, plus one: 26. 20000 ms expects 251 and not 501,
  // the count for ten seconds, so long fades are capped. Zero and negative times give no fading
  // frames.
  for (const auto& r : rows) EXPECT_EQ(VantorAlphaLut::FadeFrames(r.ms, r.ntsc), r.frames) << r.ms;
}

TEST_F(AlphaFadeTest, OpenCreatesTheLookUpFifo) {
  VantorInterface board;
  FakeBoard fake;
  VantorAlphaLut lut;
  ASSERT_TRUE(lut.Open(&fake));
  EXPECT_EQ(fake.created, std::make_pair(LONG{0x50000}, LONG{0x50000}));
  EXPECT_EQ(fake.fifo.mode, 0);
  EXPECT_TRUE(lut.Open(&fake));  // already open
  lut.Close();
  EXPECT_FALSE(lut.IsOpen());

  FakeBoard noPlay;
  noPlay.hasPlay = false;
  VantorAlphaLut other;
  EXPECT_FALSE(other.Open(&noPlay));
  other.FillKey(0);  // closed: nothing happens
  EXPECT_TRUE(noPlay.fifo.blocks.empty());
}

TEST_F(AlphaFadeTest, CutQueuesOneFrameOfTheIdentityRamp) {
  VantorInterface board;
  FakeBoard fake;
  VantorAlphaLut lut;
  ASSERT_TRUE(lut.Open(&fake));
  // Goes first so that the key fill starts from a known level and has an earlier frame to replace.
  lut.FillNone(0);
  lut.FillKey(0);
  const auto& blocks = fake.fifo.blocks;
  // Two field tables and one end record. Without the reset in the second fill the first one's
  // three blocks would still be here, making six.
  ASSERT_EQ(blocks.size(), 3u);
  for (int field = 0; field < 2; ++field) {
    EXPECT_EQ(blocks[field].frame, 1);
    EXPECT_EQ(blocks[field].field, field);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(blocks[field].data[i], i);
  }
  EXPECT_EQ(blocks[2].kind, VntKindEndOfFrame);
  EXPECT_EQ(blocks[2].frame, 1);
  // Each fill sends the same four states, so the list shows the sequence twice.
  EXPECT_THAT(fake.fifo.states, ::testing::ElementsAre(1, 0, 1, 2, 1, 0, 1, 2));
  // A cut still queues one frame, but that frame holds the final table and does not count as a
  // fading one.
  EXPECT_EQ(lut.Frames(), 0);
}

TEST_F(AlphaFadeTest, FadeFromFullToNoneAtPalRate) {
  VantorInterface board;
  FakeBoard fake;
  VantorAlphaLut lut;
  ASSERT_TRUE(lut.Open(&fake));
  lut.FillFull(0);
  lut.FillNone(1000);
  EXPECT_EQ(lut.Frames(), 26);
  const auto levels = FieldLevels(fake.fifo);
  // 26 fading frames and the final one make 27, with two fields each: 54 tables. Field p of the 52
  // fading ones has the level 255 - round(255 * p / 52), so the first is 255 - 5 = 250 and the
  // last is 0.
  ASSERT_EQ(levels.size(), 54u);
  EXPECT_EQ(levels[0], 250);  // p = 1 of 52
  EXPECT_EQ(levels[51], 0);
  EXPECT_EQ(levels[52], 0);  // frame 27 holds the final table
  EXPECT_EQ(fake.fifo.blocks.back().frame, 27);
}

TEST_F(AlphaFadeTest, RecipesQueueTheirGoldenStreams) {
  // Each recipe from a fresh object (levels start at none), 80 ms = 3 frames.
  using Recipe = void (VantorAlphaLut::*)(std::int32_t);
  const struct {
    const char* name;
    Recipe recipe;
    // Eight entries: 80 ms is 2 frames plus one, so 6 fading fields, and the final frame adds two
    // more.
    std::vector<int> lastFill;  // field levels of the recipe's last fill (first entry of each table)
    int lastEntry;              // entry 255 of the final table
  } rows[] = {
      {"FadeFullToNone", &VantorAlphaLut::FadeFullToNone, {212, 170, 127, 85, 42, 0, 0, 0}, 0},
      {"FadeFullToNoneBlend", &VantorAlphaLut::FadeFullToNoneBlend, {212, 170, 127, 85, 42, 0, 0, 0}, 0},
      {"FadeNoneToKey", &VantorAlphaLut::FadeNoneToKey, {0, 0, 0, 0, 0, 0, 0, 0}, 255},
      {"FadeKeyToNone", &VantorAlphaLut::FadeKeyToNone, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const auto& r : rows) {
    VantorInterface board;
    FakeBoard fake;
    VantorAlphaLut lut;
    ASSERT_TRUE(lut.Open(&fake));
    (lut.*r.recipe)(80);
    // With 6 fields the steps are round(255 * p / 6) = 43, 85, 128, 170, 213, 255; taken from 255
    // they give 212, 170, 127, 85, 42, 0. The object starts at none, so a first level of 212 also
    // shows that the recipe itself begins at full. The key rows stay at 0 because entry 0 of a key
    // ramp is 0.
    EXPECT_EQ(FieldLevels(fake.fifo), r.lastFill) << r.name;
    // The last block is the end record, so the one before it is the second field's table of the
    // final frame.
    EXPECT_EQ(fake.fifo.blocks[fake.fifo.blocks.size() - 2].data[255], r.lastEntry) << r.name;
    // Keyed through the look-up table at the end.
    EXPECT_EQ(board.KeyMode(), 8) << r.name;
    EXPECT_EQ(board.MixerMode(), 2) << r.name;
  }
  // The key end of a fade to key moves up field by field.
  VantorInterface board;
  FakeBoard fake;
  VantorAlphaLut lut;
  ASSERT_TRUE(lut.Open(&fake));
  lut.FadeNoneToKey(80);
  std::vector<int> keyEnds;
  for (const auto& b : fake.fifo.blocks)
    if (b.kind == VntKindAlphaLut) keyEnds.push_back(b.data[255]);
  // The same six steps seen from entry 255, rising this time, then the final frame's two tables at
  // 255. Halves round up: 42.5 becomes 43 and 127.5 becomes 128.
  EXPECT_THAT(keyEnds, ::testing::ElementsAre(43, 85, 128, 170, 213, 255, 255, 255));
}

TEST_F(AlphaFadeTest, FadeOfZeroIsTheCut) {
  VantorInterface board;
  // Each fader gets its own fake, so the two recorded streams can be compared block by block.
  FakeBoard a, b;
  VantorAlphaLut fade, cut;
  ASSERT_TRUE(fade.Open(&a));
  ASSERT_TRUE(cut.Open(&b));
  fade.FadeNoneToKeyBlend(0);
  cut.CutKeyBlend();
  ASSERT_EQ(a.fifo.blocks.size(), b.fifo.blocks.size());
  for (std::size_t i = 0; i < a.fifo.blocks.size(); ++i) EXPECT_EQ(a.fifo.blocks[i].data, b.fifo.blocks[i].data);
  EXPECT_TRUE(board.BlendFlag());
}

TEST_F(AlphaFadeTest, NoRoomShowsTheByteCountAndKeepsTheLevels) {
  VantorInterface board;
  FakeBoard fake;
  VantorAlphaLut lut;
  ASSERT_TRUE(lut.Open(&fake));
  lut.FillFull(0);
  fake.fifo.room = false;
  // Drops any notice shown so far, so that the count below covers the failing fill alone.
  boxes.clear();
  lut.FillNone(1000);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "13824");  // 27 frames of 512 bytes
  EXPECT_EQ(boxes[0].caption, "no mem");
  EXPECT_EQ(lut.CurrentA(), 255);  // the next fade starts where the board is
  fake.fifo.room = true;
  lut.FillNone(1000);
  // The repeated fade starts at 250, one step below full. Had the failed fill moved the level to
  // none, this would be 0.
  EXPECT_EQ(FieldLevels(fake.fifo)[0], 250);
}

}  // namespace

namespace {

// The same recipe on the emulated board server: the board takes every table
// on its frame, field by field, and then holds the last one.
TEST_F(AlphaFadeTest, BoardTakesTheTablesFrameByFrame) {
  auto& server = vantor::emu::BoardServer::Instance();
  // In stepped mode the test moves the board on with Step, so the frames taken do not depend on
  // real time.
  server.SetClockMode(vantor::emu::ClockMode::Stepped);
  server.Reset();
  vantor::com::ComPtr<IVntDriver> driver;
  ASSERT_EQ(CoCreateInstance(CLSID_VntDriver, nullptr, CLSCTX_INPROC_SERVER, IID_IVntDriver, driver.OutVoid()), S_OK);
  vantor::com::ComPtr<IVntBoard> board;
  ASSERT_EQ(driver->GetBoard(0, board.Out()), S_OK);
  VantorInterface object;  // without the board library: only the server's FIFO is used
  boxes.clear();
  VantorAlphaLut lut;
  ASSERT_TRUE(lut.Open(board.Get()));
  // Forgets what opening the FIFO may have made the board take, so the list below belongs to the
  // fade.
  server.ClearConsumed();
  lut.FadeFullToNone(80);  // 3 fading frames and the final one
  EXPECT_TRUE(boxes.empty());  // no "no mem", no "no running"
  // Twice the four frames queued: the exact list below thus also shows that no table is taken a
  // second time once the queue has run out.
  server.Step(8);
  std::vector<std::pair<LONG, LONG>> tables;
  for (const auto& b : server.Consumed())
    if (b.kind == VntKindAlphaLut) tables.emplace_back(b.frame, b.field);
  EXPECT_THAT(tables, ::testing::ElementsAre(std::make_pair(1, 0), std::make_pair(1, 1), std::make_pair(2, 0),
                                             std::make_pair(2, 1), std::make_pair(3, 0), std::make_pair(3, 1),
                                             std::make_pair(4, 0), std::make_pair(4, 1)));
  // The server is a shared instance, so the fader lets go of its FIFO before the server is reset
  // for the next test.
  lut.Close();
  server.Reset();
}

}  // namespace
