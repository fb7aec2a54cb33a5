// The title-moving engine on the emulated board: the page choice, opening
// (ring sizes, refusals, a short grant), the windows rebuilt from the board's
// output at sub-pixel positions for a crawl and a roll, a still title and the
// state rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "VntPlayServer/titles/title_mover.h"
#include "platform/com/dispatch.h"
#include "platform/win/sync.h"
#include "title_fixture.h"

namespace vnt::titles {
namespace {

using testing::MakeImage;
using testing::Px;
using testing::TitleBoardTest;
using vantor::com::ComPtr;

std::unique_ptr<TitleMoverItem> Item(ComPtr<IVntPlayTitleImage> image, LONG start, LONG length) {
  auto item = std::make_unique<TitleMoverItem>();
  if (image) image->Lock();
  item->image = std::move(image);
  item->start = start;
  item->length = length;
  return item;
}

TEST(ChoosePagesTest, LeastWasteWithAtMostEightPages) {
  struct Case {
    int pixels, size, perPage, pages;
  };
  const Case cases[] = {
      {828, 512, 168, 5},    // a full-width crawl at 2 pixels a field
      {2728, 4096, 1364, 2},
      {720, 512, 168, 5},    // a roll's line of 720 pixels
      {1364, 4096, 1364, 1},
      {12, 64, 20, 1},
      {11000, 4096, 1364, 9},  // more than 8 pages even at 4096: kept
  };
  for (const Case& c : cases) {
    const PageChoice p = ChoosePages(c.pixels);
    EXPECT_EQ(p.pageSize, c.size) << c.pixels;
    EXPECT_EQ(p.pixelsPerPage, c.perPage) << c.pixels;
    EXPECT_EQ(p.pages, c.pages) << c.pixels;
  }
}

class TitleMoverTest : public TitleBoardTest {};

TEST_F(TitleMoverTest, OpenRefusesNoStepAndRingsBelowTwelve) {
  HorizontalTitleMover still(true, 0.0000005, 0, 0, 720, 40, 3);
  EXPECT_EQ(still.OpenOnBoard(board_, 25, 5), E_INVALIDARG);
  VerticalTitleMover tiny(true, 0.001, 0, 0, 64, 2, 0);  // 8 + 2 lines
  EXPECT_EQ(tiny.OpenOnBoard(board_, 1, 1), E_INVALIDARG);
  EXPECT_EQ(tiny.SetState(1), E_UNEXPECTED);  // never opened
  HorizontalTitleMover ok(true, 2, 0, 0, 720, 40, 3);
  EXPECT_EQ(ok.OpenOnBoard(nullptr, 25, 5), E_POINTER);
}

TEST_F(TitleMoverTest, AShortGrantOfTitleMemoryShrinksTheRing) {
  // 16 planes x 576 rows x 2 pages of 4096 bytes is more than the board's 64 MiB.
  HorizontalTitleMover mover(true, 20, 0, 0, 720, 576, 3);
  ASSERT_EQ(mover.OpenOnBoard(board_, 50, 5), S_OK);
  EXPECT_EQ(mover.Pages().pageSize, 4096);
  EXPECT_EQ(mover.Pages().pages, 1);
  EXPECT_EQ(mover.Ring(), 1364);
  EXPECT_EQ(mover.Phases(), 16);

  // A roll asking for more than the board has at its least is refused.
  VerticalTitleMover roll(true, 1000, 0, 0, 720, 576, 3);
  EXPECT_EQ(roll.OpenOnBoard(board_, 50, 40), E_OUTOFMEMORY);
}

TEST_F(TitleMoverTest, StatesNeedAQueueAndAPreparedMover) {
  HorizontalTitleMover mover(true, 2, 0, 100, 720, 40, 2);
  ASSERT_EQ(mover.OpenOnBoard(board_, 10, 5), S_OK);
  EXPECT_EQ(mover.SetState(1), E_FAIL);  // nothing queued
  EXPECT_EQ(mover.SetState(3), E_INVALIDARG);
  EXPECT_EQ(mover.SetState(4), E_INVALIDARG);
  EXPECT_EQ(mover.SetState(7), E_INVALIDARG);
  EXPECT_EQ(mover.SetState(0), S_OK);
  EXPECT_EQ(mover.GetState(), 0);
  EXPECT_EQ(mover.SetStateAtBoardTime(1, 0), E_INVALIDARG);
}

// Crawl to the left by 1.25 pixels a field at 16 phases: every field lands on
// a quarter pixel. The picture's luma rises 4 a column and its Cr 2 a row, so
// each output pixel tells which strip position and which picture row it shows.
TEST_F(TitleMoverTest, ACrawlShowsThePictureAtEachFieldsSubPixelPosition) {
  constexpr int kX0 = 0, kY0 = 100, kDy = 40;
  auto image = MakeImage(60, kDy, [](int x, int y) {
    return Px{128, static_cast<std::uint8_t>(4 * x + 2), static_cast<std::uint8_t>(40 + 2 * y), 255};
  });
  HorizontalTitleMover mover(true, 1.25, kX0, kY0, 720, kDy, 3);
  ASSERT_EQ(mover.OpenOnBoard(board_, 10, 5), S_OK);
  mover.QueueItem(Item(image, 0, 60));
  mover.QueueItem(Item(nullptr, 0, 1000));
  ASSERT_EQ(mover.SetState(2), S_OK);
  ASSERT_EQ(mover.GetState(), 2);
  ASSERT_EQ(mover.SetState(4), S_OK);

  for (int frame = 0; frame < 6; ++frame) {
    Server().Step(1);
    const auto out = Server().LastFrame();
    for (int field = 0; field < 2; ++field) {
      const double p = (2 * frame + 1 + field) * 1.25;  // the strip position of this field
      int checked = 0;
      for (int i = 0; i < 120; ++i) {
        const double column = p + i - 4;  // a slot shows the group of 4 before its label
        if (column < 1 || column > 58) continue;
        for (int row = field; row < kDy; row += 2) {
          ASSERT_EQ(out.Y(kX0 + i, kY0 + row), static_cast<int>(4 * column + 2))
              << "frame " << frame << " field " << field << " pixel " << i << " row " << row;
          ASSERT_EQ(out.Cr(kX0 + i, kY0 + row), 40 + 2 * row);  // top line first: not upside down
        }
        ++checked;
      }
      EXPECT_GT(checked, 40);
    }
  }
  EXPECT_EQ(mover.SetState(0), S_OK);
  EXPECT_EQ(mover.GetState(), 0);
  EXPECT_EQ(mover.LowestNeededColumn(), 1060);  // stopped: everything taken
}

// Roll up by 1.25 lines a field at 8 phases (eighths of a line): the picture's
// luma rises 8 a row, its Cr 4 a column (pairs average to 42 + 8 j).
TEST_F(TitleMoverTest, ARollShowsThePictureAtEachFieldsSubLinePosition) {
  constexpr int kX0 = 200, kY0 = 100, kDx = 64, kDy = 100;
  auto image = MakeImage(40, 30, [](int x, int y) {
    return Px{128, static_cast<std::uint8_t>(8 * y + 4), static_cast<std::uint8_t>(40 + 4 * x), 255};
  });
  VerticalTitleMover mover(true, 1.25, kX0, kY0, kDx, kDy, 3);
  ASSERT_EQ(mover.OpenOnBoard(board_, 10, 5), S_OK);
  EXPECT_EQ(mover.Phases(), 8);
  mover.QueueItem(Item(image, 0, 30));
  mover.QueueItem(Item(nullptr, 0, 500));
  ASSERT_EQ(mover.SetState(2), S_OK);
  ASSERT_EQ(mover.SetState(4), S_OK);

  for (int frame = 0; frame < 6; ++frame) {
    Server().Step(1);
    const auto out = Server().LastFrame();
    for (int field = 0; field < 2; ++field) {
      const double p = (2 * frame + 1 + field) * 1.25;
      int checked = 0;
      for (int line = field; line < kDy; line += 2) {
        const double row = p + line - 1;  // a slot holds the line before its label, mixed with its neighbours
        if (row < 1 || row > 28) continue;
        for (int x = 12 + 2; x < 12 + 38; ++x) {  // the picture is centred: 12 transparent columns each side
          ASSERT_EQ(out.Y(kX0 + x, kY0 + line), static_cast<int>(8 * row + 4))
              << "frame " << frame << " field " << field << " line " << line << " x " << x;
          ASSERT_EQ(out.Cr(kX0 + x, kY0 + line), 42 + 8 * ((x - 12) / 2));
        }
        ++checked;
      }
      EXPECT_GT(checked, 5);
    }
  }
}

// Until the worker has written all the ring lets it (its count stops moving).
// It only decides how far ahead the writer is when the board steps, never
// whether a correct mover passes.
void LetTheWriterRunAhead(const TitleMover& mover, DWORD pollMs = 10) {
  LONG last = -1;
  for (int quiet = 0, i = 0; quiet < 5 && i < 4000 / static_cast<int>(pollMs); ++i) {
    const LONG now = mover.Written();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
    Sleep(pollMs);
  }
}

// A ring shorter than what the FIFO could queue (the step scaled up 4 times
// past the one the ring was sized for): the writer fills the ring as far as
// the frames still to be shown allow, and no frame shows a line written for
// a later one.
TEST_F(TitleMoverTest, AWriterAheadOfTheBoardNeverReplacesALineAQueuedFrameReads) {
  constexpr int kX0 = 200, kY0 = 100, kDx = 64, kDy = 20;
  auto image = MakeImage(40, 30, [](int x, int y) {
    return Px{128, static_cast<std::uint8_t>(8 * y + 4), static_cast<std::uint8_t>(40 + 4 * x), 255};
  });
  VerticalTitleMover mover(true, 0.3125, kX0, kY0, kDx, kDy, 3);
  ASSERT_EQ(mover.OpenOnBoard(board_, 25, 5), S_OK);
  ASSERT_EQ(mover.Ring(), 44);  // 25 frames of 2.5 lines would need 82
  mover.SetStepScale(4);        // 1.25 lines a field
  mover.QueueItem(Item(image, 0, 30));
  mover.QueueItem(Item(nullptr, 0, 500));
  ASSERT_EQ(mover.SetState(2), S_OK);
  ASSERT_EQ(mover.SetState(4), S_OK);

  for (int frame = 0; frame < 10; ++frame) {
    LetTheWriterRunAhead(mover);
    Server().Step(1);
    const auto out = Server().LastFrame();
    for (int field = 0; field < 2; ++field) {
      const double p = (2 * frame + 1 + field) * 1.25;
      for (int line = field; line < kDy; line += 2) {
        const double row = p + line - 1;
        if (row < 1 || row > 28) continue;
        for (int x = 12 + 2; x < 12 + 38; x += 6)
          ASSERT_EQ(out.Y(kX0 + x, kY0 + line), static_cast<int>(8 * row + 4))
              << "frame " << frame << " field " << field << " line " << line << " x " << x;
      }
    }
  }
  EXPECT_GT(mover.Written(), 44);  // the ring went round while frames were queued
}

// The same for a crawl, whose columns are written a group of 4 at a time.
TEST_F(TitleMoverTest, AWriterAheadOfTheBoardNeverReplacesAColumnAQueuedFrameReads) {
  constexpr int kX0 = 0, kY0 = 100, kDx = 64, kDy = 20;
  auto image = MakeImage(60, kDy, [](int x, int) { return Px{128, static_cast<std::uint8_t>(4 * x + 2), 128, 255}; });
  HorizontalTitleMover mover(true, 0.3125, kX0, kY0, kDx, kDy, 3);
  ASSERT_EQ(mover.OpenOnBoard(board_, 25, 5), S_OK);
  ASSERT_EQ(mover.Ring(), 100);  // 25 frames of 2.5 columns would need 126
  mover.SetStepScale(4);
  mover.QueueItem(Item(nullptr, 0, 8));
  mover.QueueItem(Item(image, 0, 60));
  mover.QueueItem(Item(nullptr, 0, 500));
  ASSERT_EQ(mover.SetState(2), S_OK);
  ASSERT_EQ(mover.SetState(4), S_OK);

  for (int frame = 0; frame < 30; ++frame) {
    LetTheWriterRunAhead(mover);
    Server().Step(1);
    const auto out = Server().LastFrame();
    for (int field = 0; field < 2; ++field) {
      const double p = (2 * frame + 1 + field) * 1.25;
      for (int i = 0; i < kDx; ++i) {
        const double column = p + i - 4 - 8;
        if (column < 1 || column > 58) continue;
        for (int row = field; row < kDy; row += 6)
          ASSERT_EQ(out.Y(kX0 + i, kY0 + row), static_cast<int>(4 * column + 2))
              << "frame " << frame << " field " << field << " pixel " << i << " row " << row;
      }
    }
  }
  EXPECT_GT(mover.Written(), 100);
}

// A picture reference whose picture the worker only gets once the test opens
// the gate: the writer is held at the start of that stretch of the strip.
class GatedReference final : public vantor::com::DispatchWithoutTypeInfo<IVntPlayTitleImageReference> {
 public:
  explicit GatedReference(ComPtr<IVntPlayTitleImage> image) : image_(std::move(image)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, IID_IVntPlayTitleImageReference))
      return E_NOINTERFACE;
    *out = static_cast<IVntPlayTitleImageReference*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Init(BSTR, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetImageInfo(BSTR*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_TitleImage(IVntPlayTitleImage** image) override {
    std::unique_lock lock(mu_);
    entered_ = true;
    cv_.notify_all();
    // The guard only ends a test that never opens the gate.
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
    image_->AddRef();
    *image = image_.Get();
    return S_OK;
  }
  STDMETHODIMP Lock() override { return S_OK; }
  STDMETHODIMP Unlock() override { return S_OK; }

  bool Entered() {
    std::lock_guard lock(mu_);
    return entered_;
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  ~GatedReference() = default;
  std::atomic<ULONG> refs_{1};
  ComPtr<IVntPlayTitleImage> image_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false, open_ = false;
};

// A luma for every column of the strip that differs from its neighbours'
// and from the columns one ring before and after.
int StripLuma(int column) {
  return 16 + static_cast<int>((static_cast<std::uint32_t>(column) * 2654435761u) >> 24) % 220;
}

// A crawl whose strip is many times its title memory, played the way the
// unthrottled play-out plays it: the board takes a frame once the title says
// it has it. Whether the writer runs as far ahead as the ring lets it before
// every frame, or the board takes each frame the moment it may (the writer
// held at a stretch of the strip until the board waits for it), every field
// shows exactly the strip's columns of its position. Racing (the board taking
// frames as fast as it may after the writer ran ahead, composing nothing),
// the board still takes each of the title's frames on its own board frame.
// The last stretch, with nothing queued behind it, is the longest; the one
// before the held stretch fills the ring (preparing waits for that).
TEST_F(TitleMoverTest, ACrawlLongerThanItsMemoryShowsEveryFrameWhereverTheWriterIs) {
  constexpr int kY0 = 100, kDx = 64, kDy = 8, kLead = 8, kA = 120, kB = 60, kC = 260, kEnd = kLead + kA + kB + kC;
  constexpr double kStep = 1;  // whole pixels: every field's luma is a column's own
  auto part = [](int from, int width) {
    return MakeImage(width, kDy,
                     [from](int x, int) { return Px{128, static_cast<std::uint8_t>(StripLuma(from + x)), 128, 255}; });
  };
  enum Mode { kAhead, kBehind, kRacing };
  for (const Mode mode : {kAhead, kBehind, kRacing}) {
    SCOPED_TRACE(mode == kAhead ? "writer ahead" : mode == kBehind ? "writer behind" : "board racing");
    Server().Reset();
    HorizontalTitleMover mover(true, kStep / 4, 0, kY0, kDx, kDy, 3);
    ASSERT_EQ(mover.OpenOnBoard(board_, 10, 5), S_OK);
    ASSERT_LT(mover.Ring() * 4, kEnd);
    mover.SetStepScale(4);  // the ring was sized for a quarter of this step: it binds before the FIFO
    auto* gate = new GatedReference(part(kLead + kA, kB));
    ComPtr<IVntPlayTitleImageReference> gated;
    gated.Attach(gate);
    mover.QueueItem(Item(nullptr, 0, kLead));
    mover.QueueItem(Item(part(kLead, kA), 0, kA));
    auto item = std::make_unique<TitleMoverItem>();
    item->reference = gated;
    item->length = kB;
    mover.QueueItem(std::move(item));
    mover.QueueItem(Item(part(kLead + kA + kB, kC), 0, kC));
    if (mode != kBehind) gate->Open();
    ASSERT_EQ(mover.SetState(2), S_OK);
    ASSERT_EQ(mover.SetState(4), S_OK);

    int waitedAtGate = 0, frames = 0;
    for (int frame = 0; (2 * frame + 2) * kStep + kDx + 4 <= kEnd; ++frame, ++frames) {
      if (mode == kAhead || (mode == kRacing && frame % 16 == 0)) LetTheWriterRunAhead(mover, 1);
      // The board's turn: it waits while the title has not delivered the frame.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!Server().WaitReady(mode == kBehind ? 100 : 60000)) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "frame " << frame << " never came";
        if (gate->Entered() && !waitedAtGate++) gate->Open();
      }
      Server().Step(1);
      if (mode == kRacing) continue;
      const auto out = Server().LastFrame();
      for (int field = 0; field < 2; ++field) {
        const double p = (2 * frame + 1 + field) * kStep;
        for (int i = 0; i < kDx; ++i) {
          const int column = static_cast<int>(p) + i - 4;
          if (column < kLead) continue;
          for (int row = field; row < kDy; row += 2)
            ASSERT_EQ(out.Y(i, kY0 + row), StripLuma(column))
                << "frame " << frame << " field " << field << " pixel " << i << " row " << row;
        }
      }
    }
    // Every frame of the strip went on air on its own board frame, not late.
    int taken = 0;
    for (const auto& b : Server().Consumed()) {
      if (b.kind != VntKindTitleLines || b.boardFrame >= frames) continue;
      EXPECT_EQ(b.frame, b.boardFrame) << "field " << b.field;
      ++taken;
    }
    EXPECT_EQ(taken, 2 * frames);
    // Held behind, the board waited for the held writer (and went on once it came).
    if (mode == kBehind) {
      EXPECT_EQ(waitedAtGate, 1);
    }
    gate->Open();
    EXPECT_EQ(mover.SetState(0), S_OK);
  }
}

// To the right and down the ring runs backwards: the picture keeps its
// orientation and moves the other way by the same 1.25 pixels a field.
TEST_F(TitleMoverTest, CrawlsToTheRightAndRollsDownMoveTheOtherWayUnmirrored) {
  for (const bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "right" : "down");
    auto image = MakeImage(60, 60, [&](int x, int y) {
      return Px{128, static_cast<std::uint8_t>(4 * (horizontal ? x : y) + 2), 128, 255};
    });
    std::unique_ptr<TitleMover> mover;
    if (horizontal)
      mover = std::make_unique<HorizontalTitleMover>(false, 1.25, 0, 100, 720, 60, 3);
    else
      mover = std::make_unique<VerticalTitleMover>(false, 1.25, 200, 100, 60, 200, 3);
    ASSERT_EQ(mover->OpenOnBoard(board_, 10, 5), S_OK);
    mover->QueueItem(Item(nullptr, 0, horizontal ? 300 : 70));
    mover->QueueItem(Item(image, 0, 60));
    mover->QueueItem(Item(nullptr, 0, 1000));
    ASSERT_EQ(mover->SetState(2), S_OK);
    ASSERT_EQ(mover->SetState(4), S_OK);
    // Luma along the movement at field 0 (line 0 or every second line) and field 1, per frame.
    auto read = [&](const vantor::emu::ComposedFrame& out, int field, int i) {
      return horizontal ? out.Y(i, 100 + 20 + field) : out.Y(230, 100 + 2 * i + field);
    };
    const int n = horizontal ? 720 : 100, unit = horizontal ? 4 : 8;  // luma a pixel along the field's samples
    std::vector<std::vector<int>> f0, f1;
    for (int frame = 0; frame < 5; ++frame) {
      Server().Step(1);
      const auto out = Server().LastFrame();
      f0.emplace_back(), f1.emplace_back();
      for (int i = 0; i < n; ++i) f0.back().push_back(read(out, 0, i)), f1.back().push_back(read(out, 1, i));
    }
    int checked = 0;
    for (int frame = 0; frame + 1 < 5; ++frame) {
      for (int i = 1; i + 1 < n; ++i) {
        auto inside = [&](const std::vector<int>& v) {
          return v[i] - v[i - 1] == unit && v[i + 1] - v[i] == unit;  // the picture's ramp, the right way round
        };
        if (!inside(f0[frame]) || !inside(f1[frame]) || !inside(f0[frame + 1])) continue;
        // 1.25 pixels a field the other way: each field shows 5 less (a roll's field 1
        // sample is one line lower: 4 more), each frame 10 less.
        EXPECT_EQ(f0[frame][i] - f1[frame][i], horizontal ? 5 : 1) << "frame " << frame << " at " << i;
        EXPECT_EQ(f0[frame][i] - f0[frame + 1][i], 10) << "frame " << frame << " at " << i;
        ++checked;
      }
    }
    EXPECT_GT(checked, horizontal ? 100 : 40);
  }
}

TEST_F(TitleMoverTest, AStepScaleOfZeroSendsOneStillFrameThenOnlyFrameNumbers) {
  auto image = MakeImage(32, 20, [](int, int) { return Px{128, 200, 128, 255}; });
  HorizontalTitleMover mover(true, 2, 0, 100, 720, 20, 1);
  ASSERT_EQ(mover.OpenOnBoard(board_, 10, 5), S_OK);
  mover.SetStepScale(0);
  EXPECT_EQ(mover.CurrentStep(), 0);
  mover.QueueItem(Item(nullptr, 0, 100));
  mover.QueueItem(Item(image, 0, 32));
  mover.QueueItem(Item(nullptr, 0, 800));
  ASSERT_EQ(mover.SetState(2), S_OK);
  ASSERT_EQ(mover.SetState(4), S_OK);
  Server().Step(20);
  EXPECT_EQ(TitleLineBlocks(), 2);  // one frame, both fields
  EXPECT_EQ(mover.Position(), 0);

  mover.SetStepScale(1);  // moves again from a frame not yet begun
  for (int i = 0; i < 40 && TitleLineBlocks() < 10; ++i) {
    Server().WaitReady(60000);  // the frame delivered, however loaded the machine
    Server().Step(1);
  }
  EXPECT_GE(TitleLineBlocks(), 10);
  EXPECT_GT(mover.Position(), 0);
}

}  // namespace
}  // namespace vnt::titles
