// The title-moving engine: a strip of title pictures moved through a window
// of the output, field by field with sub-pixel precision. The strip lives as
// a ring of pre-filtered copies (one plane a sub-pixel phase) in the FIFO's
// title memory; each frame only a line list (FIFO kind 16) goes through the
// FIFO, naming for every line of each field the memory it is made from.
// A worker thread takes queued pictures, writes their columns (crawl) or
// lines (roll) into the ring just ahead of the window and sends the frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "VntBoardSrv.h"
#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/titles/fifo_runner.h"

namespace vnt::titles {

using vantor::com::ComPtr;

// One stretch of the strip: a picture or a reference (both locked while
// queued) or nothing (transparent), from `start` for `length` pixels.
struct TitleMoverItem {
  ~TitleMoverItem();
  ComPtr<IVntPlayTitleImage> image;
  ComPtr<IVntPlayTitleImageReference> reference;
  LONG start = 0, length = 0;
};

// Page size of a row (crawl) or line (roll) of `pixels` pixels: 4096 down to
// 64 bytes, at most 8 pages, the least waste (ties to the larger size).
struct PageChoice {
  int pageSize = 4096, pixelsPerPage = 1364, pages = 1;
};
PageChoice ChoosePages(int pixels);

// The pixels (4 bytes each, `width` to a row) of `image`, or when it is null
// of the picture `reference` names; one of the two is set.
HRESULT ReadTitlePixels(const ComPtr<IVntPlayTitleImage>& image, const ComPtr<IVntPlayTitleImageReference>& reference,
                        std::vector<std::uint8_t>& pixels, LONG* width, LONG* height);

class TitleMover : public FifoRunner {
 public:
  virtual HRESULT OpenOnBoard(IVntBoard* board, int maxFrames, int minFrames) = 0;

  void QueueItem(std::unique_ptr<TitleMoverItem> item);
  // Drops what is queued and not yet taken (counted as taken).
  void DiscardQueue();
  LONG LowestNeededColumn();

  bool Horizontal() const { return horizontal_; }
  LONG WindowLength() const { return horizontal_ ? dx_ : dy_; }
  double MaxStep() const { return maxStep_; }
  double CurrentStep() const { return step_.load(); }
  void SetStepScale(double scale) { step_.store(maxStep_ * scale); }
  LONG TotalQueued() const { return queued_.load(); }
  double Position() const { return position_.load(); }
  LONG Written() const { return written_.load(); }
  int Phases() const { return phases_; }
  int Ring() const { return ring_; }
  const PageChoice& Pages() const { return page_; }

 protected:
  TitleMover(bool horizontal, bool forward, double maxStep, int phases, LONG x0, LONG y0, LONG dx, LONG dy);

  // The common open steps after the ring is sized: FIFO of (frames + 1) x
  // recordBytes, region memory (wanted, least; the grant in *granted), the
  // player, the memory's address and the worker.
  HRESULT OpenFifoAndMemory(IVntBoard* board, LONG fifoBytes, LONG minFifoBytes, std::int64_t wanted,
                            std::int64_t least, LONG* granted);
  HRESULT StartMover();  // the slot table and the worker

  virtual HRESULT AppendEmpty(LONG length) = 0;
  virtual HRESULT AppendImage(const std::uint8_t* pixels, int width, int height, LONG start, LONG length) = 0;
  // The line list of one field at strip position p; null `out` only counts
  // the bytes. `first` gets the field's first column (line) of the strip.
  virtual std::size_t Records(double p, int field, std::uint8_t* out, LONG* first) = 0;
  // A new run: the ring and the strip start afresh at `origin`.
  virtual void ResetStrip(LONG origin) = 0;

  // S_OK when the next column (line) may be written, 1 when deactivated.
  HRESULT WaitSlot();
  // Sends the frames the columns (lines) available allow; 1 when deactivated.
  HRESULT SendFrames(LONG available);
  // Stores the frame number in the slots of columns (lines) first..last.
  void MarkSlots(LONG first, LONG last, LONG frame);
  void LabelSlot(int slot, LONG column) { slots_[static_cast<std::size_t>(slot)].column = column; }

  const bool horizontal_, forward_;  // forward: to the left (crawl) or up (roll)
  const double maxStep_;
  const int phases_;
  bool buffersOk_ = true;
  std::uint8_t* memory_ = nullptr;
  std::size_t memorySize_ = 0;
  PageChoice page_;
  int ring_ = 0;
  int maxFrames_ = 25;
  std::atomic<LONG> written_{0};
  std::atomic<double> position_{0};

 private:
  struct Slot {
    std::atomic<LONG> frame{0}, column{0};
  };
  // The lowest column (line) a queued frame still reads, at most `unsent`.
  LONG LowestInUse(LONG unsent);
  HRESULT Run() override;
  bool QueueEmpty() override;
  HRESULT PutFrame(LONG frame, double p0, double p1);
  HRESULT Feed(TitleMoverItem& item);
  std::unique_ptr<TitleMoverItem> TakeItem();

  std::atomic<double> step_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<bool> haveSlots_{false};
  LONG cachedFrame_ = -1;
  double cachedSteps_[2] = {0, 0};
  LONG lastStill_ = -1;
  LONG itemEnd_ = 0;  // the column (line) where the item being written ends

  std::mutex queueLock_;
  std::deque<std::unique_ptr<TitleMoverItem>> queue_;
  std::atomic<LONG> queued_{0}, taken_{0};
};

class HorizontalTitleMover final : public TitleMover {
 public:
  HorizontalTitleMover(bool left, double maxStep, LONG x0, LONG y0, LONG dx, LONG dy, int precision);
  ~HorizontalTitleMover() override;
  HRESULT OpenOnBoard(IVntBoard* board, int maxFrames, int minFrames) override;

 private:
  HRESULT AppendEmpty(LONG length) override;
  HRESULT AppendImage(const std::uint8_t* pixels, int width, int height, LONG start, LONG length) override;
  std::size_t Records(double p, int field, std::uint8_t* out, LONG* first) override;
  void ResetStrip(LONG origin) override;
  // Writes one column (null: transparent) and, after every fourth, filters the group.
  HRESULT AppendColumn(const std::uint8_t* pixels, int width, int height, int column);
  void FilterGroup();
  std::size_t RowBytes() const { return static_cast<std::size_t>(page_.pages) * page_.pageSize; }
  std::size_t PlaneBytes() const { return RowBytes() * static_cast<std::size_t>(dy_); }

  std::vector<std::uint8_t> work_[2];  // 4 columns x dy rows, 16 bytes a row
  int newer_ = 0;
};

class VerticalTitleMover final : public TitleMover {
 public:
  VerticalTitleMover(bool up, double maxStep, LONG x0, LONG y0, LONG dx, LONG dy, int precision);
  ~VerticalTitleMover() override;
  HRESULT OpenOnBoard(IVntBoard* board, int maxFrames, int minFrames) override;

 private:
  HRESULT AppendEmpty(LONG length) override;
  HRESULT AppendImage(const std::uint8_t* pixels, int width, int height, LONG start, LONG length) override;
  std::size_t Records(double p, int field, std::uint8_t* out, LONG* first) override;
  void ResetStrip(LONG origin) override;
  HRESULT AppendLine(const std::uint8_t* pixels, int width, int height, int row);
  std::size_t LineBytes() const { return static_cast<std::size_t>(page_.pages) * page_.pageSize; }
  std::size_t PlaneBytes() const { return LineBytes() * static_cast<std::size_t>(ring_); }

  std::vector<std::uint8_t> lines_[3];  // A above B above C, dx pixels each
};

}  // namespace vnt::titles
