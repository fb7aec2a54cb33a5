// Large seven-segment time displays drawn into a paint box: two-digit groups
// with colons, an optional progress bar below, and only the cells that change
// redrawn on each update.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "playout/engine/time/timecode.h"

// What a display draws into: a box of the operator interface. Colours are
// 0x00BBGGRR; 0x1FFFFFFF means the box's own colour. Rectangles are given by
// their corners, the right and bottom edges excluded.
class aPaintBox {
 public:
  virtual ~aPaintBox() = default;
  virtual std::int32_t Width() const = 0;
  virtual std::int32_t Height() const = 0;
  virtual std::uint32_t Color() const = 0;
  virtual std::uint32_t FontColor() const = 0;
  virtual void FillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) = 0;
  virtual void FillRoundRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t radius,
                             std::uint32_t colour) = 0;
  virtual void Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) = 0;
  // The box calls the handler when it must be painted again; an empty one unhooks.
  virtual void SetPaintHandler(std::function<void()> handler) = 0;
};

inline constexpr std::uint32_t kNoColor = 0x1FFFFFFF;

// The geometry of a display in its box.
struct Metrics {
  aPaintBox* box = nullptr;
  std::int32_t groups = 4;
  std::int32_t t = 1, h = 1, d = 1, g = 1, c = 1;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int32_t x = 0;

  static std::int32_t Width(std::int32_t groups, std::int32_t g, std::int32_t t, std::int32_t c, std::int32_t d);
  std::int32_t CellX(std::int32_t position) const;
};

Metrics FitDigitMetrics(aPaintBox* box, std::int32_t groups, bool bar);

class aTimecodeDisplay {
 public:
  aTimecodeDisplay();
  ~aTimecodeDisplay();
  aTimecodeDisplay(const aTimecodeDisplay&) = delete;
  aTimecodeDisplay& operator=(const aTimecodeDisplay&) = delete;

  void Attach(aPaintBox* box, std::int32_t groups = 4, bool bar = false);
  void Reset();
  void UpdateTimecodeDigits(Timecode timecode);
  void SetMs(std::int32_t ms);
  void SetTotal(Timecode total) { total_ = total; }
  void SetBarColors(std::uint32_t colour1, std::uint32_t colour2);
  void SetBarProgress(std::int32_t value, std::int32_t total);
  void Repaint();

  Timecode Shown() const { return shown_; }
  std::int32_t BarPosition() const { return barPosition_; }
  const Metrics* GetMetrics() const { return metrics_.get(); }

 private:
  std::uint32_t Resolve(std::uint32_t colour) const;
  void DrawCell(std::int32_t position, char ch, std::uint32_t colour);
  void Segment(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour);
  void DrawColons();

  aPaintBox* box_ = nullptr;
  std::unique_ptr<Metrics> metrics_;
  std::uint8_t bar_ = 0;
  std::int32_t groups_ = 4;
  Timecode shown_ = NoTime;
  Timecode total_ = NoTime;
  std::int32_t barPosition_ = 0;
  std::uint32_t barColour1_ = kNoColor;
  std::uint32_t barColour2_ = kNoColor;
};
