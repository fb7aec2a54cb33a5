/*
 * Draws a timecode as seven-segment digits in a paint box, with colons between the digit pairs and
 * an optional progress bar below. Attaching a box measures it once, and all later drawing takes
 * its coordinates from those metrics. An update compares the new characters with those of the
 * value on show and touches only the cells that differ, so the remembered value must match what is
 * on the box. A repaint clears that memory first, which forces a full redraw.
 */
#include "playout/engine/time/timecode_display.h"

#include <algorithm>

namespace {

// Segments of each digit: bit 0 top, 1 middle, 2 bottom, 3 upper left,
// 4 lower left, 5 upper right, 6 lower right.
constexpr std::uint8_t kTop = 1, kMid = 2, kBottom = 4, kUpLeft = 8, kLowLeft = 16, kUpRight = 32, kLowRight = 64;
constexpr std::uint8_t kDigits[10] = {
    kTop | kBottom | kUpLeft | kLowLeft | kUpRight | kLowRight,  // 0
    kUpRight | kLowRight,                                         // 1
    kTop | kMid | kBottom | kUpRight | kLowLeft,                  // 2
    kTop | kMid | kBottom | kUpRight | kLowRight,                 // 3
    kMid | kUpLeft | kUpRight | kLowRight,                        // 4
    kTop | kMid | kBottom | kUpLeft | kLowRight,                  // 5
    kTop | kMid | kBottom | kUpLeft | kLowLeft | kLowRight,       // 6
    kTop | kUpRight | kLowRight,                                  // 7
    kTop | kMid | kBottom | kUpLeft | kLowLeft | kUpRight | kLowRight,  // 8
    kTop | kMid | kBottom | kUpLeft | kUpRight | kLowRight,       // 9
};

// Higher places are dropped: 127 gives '2', then '7' from Units.
char Tens(unsigned v) { return static_cast<char>('0' + (v / 10) % 10); }
char Units(unsigned v) { return static_cast<char>('0' + v % 10); }

// Fills all eight characters as hours, minutes, seconds, frames, without a terminator. The minus
// sign takes the place of the tens of hours, so -12 hours starts with "-2".
void Characters(Timecode t, char out[8]) {
  out[0] = TimecodeNegative(t) ? '-' : Tens(TimecodeHours(t));
  out[1] = Units(TimecodeHours(t));
  out[2] = Tens(TimecodeMinutes(t));
  out[3] = Units(TimecodeMinutes(t));
  out[4] = Tens(TimecodeSeconds(t));
  out[5] = Units(TimecodeSeconds(t));
  out[6] = Tens(TimecodeFrames(t));
  out[7] = Units(TimecodeFrames(t));
}

}  // namespace

// A pair is two digits of 2t + d with the gap g between them; a colon of t with c on both sides
// parts two pairs, and c is the outer margin. Four pairs with every measure at 1 need 3 * 3 + 7 *
// 4 + 2 = 39 pixels.
std::int32_t Metrics::Width(std::int32_t groups, std::int32_t g, std::int32_t t, std::int32_t c, std::int32_t d) {
  return (groups - 1) * (t + 2 * c) + (4 * t + 2 * d + g) * groups + 2 * c;
}

std::int32_t Metrics::CellX(std::int32_t p) const {
  return x0 + (g + 2 * d + 2 * c + 5 * t) * (p / 2) + ((p & 1) ? 2 * t + d + g : 0);
}

// Starts with every measure at 1 and spends the spare width in steps, from the largest to the
// smallest. With four pairs in 320 pixels, 281 are spare: two steps of 130, one of 16 and one of 4
// leave 1, giving g 8, t 5, c 10, d 14. A missing or too narrow box keeps the ones.
Metrics FitDigitMetrics(aPaintBox* box, std::int32_t groups, bool bar) {
  Metrics m;
  m.box = box;
  m.groups = groups;
  std::int32_t g = 1, t = 1, c = 1, d = 1;
  const std::int32_t width = box ? box->Width() : 0, height = box ? box->Height() : 0;
  std::int32_t free = width - Metrics::Width(groups, 1, 1, 1, 1);
  if (free > 0 && free < 200000) {
    static constexpr std::int32_t kSteps[8][4] = {{3, 2, 4, 6}, {1, 1, 2, 3}, {1, 1, 1, 3}, {1, 0, 1, 3},
                                                  {0, 0, 1, 2}, {0, 0, 1, 1}, {0, 0, 0, 1}, {1, 0, 0, 0}};
    for (const auto& s : kSteps) {
      const std::int32_t cost = Metrics::Width(groups, s[0], s[1], s[2], s[3]) - Metrics::Width(groups, 0, 0, 0, 0);
      if (cost <= 0) continue;
      while (free >= cost) {
        g += s[0];
        t += s[1];
        c += s[2];
        d += s[3];
        free -= cost;
      }
    }
  }
  m.g = g;
  m.t = t;
  m.c = c;
  m.d = d;
  // h is the length of an upright segment, at least 1 even in a box that is too low. At height 100
  // with a bar and t 5, h is 27, y0 is 10 and y1 is 79, so the bar runs from 84 to 94.
  m.h = std::max(1, (height - (bar ? 9 : 7) * t) / 2);
  m.y0 = (height - ((bar ? 5 : 3) * t + 2 * m.h)) / 2;
  m.y1 = m.y0 + 2 * m.h + 3 * t;
  m.x0 = free / 2 + c;
  m.x1 = m.x0 + Metrics::Width(groups, g, t, c, d) - 2 * c;
  return m;
}

aTimecodeDisplay::aTimecodeDisplay() { Reset(); }

// The handler captures this object, so it must be taken off the box before the object goes.
aTimecodeDisplay::~aTimecodeDisplay() {
  if (box_) box_->SetPaintHandler(nullptr);
}

// The box is borrowed: it must live until another Attach or the destructor has removed the handler
// from it. Metrics must exist before the Reset at the end, which draws nothing without them.
void aTimecodeDisplay::Attach(aPaintBox* box, std::int32_t groups, bool bar) {
  if (box_) box_->SetPaintHandler(nullptr);
  metrics_.reset();
  box_ = box;
  bar_ = bar ? 1 : 0;
  groups_ = std::clamp(groups, 1, 4);
  if (box_) {
    box_->SetPaintHandler([this] { Repaint(); });
    metrics_ = std::make_unique<Metrics>(FitDigitMetrics(box_, groups_, bar));
  }
  Reset();
}

// kNoColor stands for the box's own background colour, looked up at each drawing.
std::uint32_t aTimecodeDisplay::Resolve(std::uint32_t colour) const {
  return colour == kNoColor && box_ ? box_->Color() : colour;
}

void aTimecodeDisplay::Reset() {
  shown_ = NoTime;
  barPosition_ = 0;
  if (!metrics_) return;
  box_->FillRect(0, 0, box_->Width(), box_->Height(), box_->Color());
  DrawColons();
  if (bar_) {
    const Metrics& m = *metrics_;
    box_->FillRect(m.x0, m.y1 + m.t, m.x1, m.y1 + 3 * m.t, Resolve(barColour1_));
    barPosition_ = m.x1;
  }
}

void aTimecodeDisplay::DrawColons() {
  const Metrics& m = *metrics_;
  for (std::int32_t group = 0; group + 1 < groups_; ++group) {
    // One pair's width plus the space c past the pair's left edge; the last pair gets no colon.
    const std::int32_t x = m.CellX(group * 2) + 2 * m.d + 4 * m.t + m.g + m.c;
    const std::int32_t upper = m.y0 + m.t + m.h / 2, lower = m.y0 + 2 * m.t + m.h + m.h / 2;
    box_->FillRect(x, upper, x + m.t, upper + m.t, box_->FontColor());
    box_->FillRect(x, lower, x + m.t, lower + m.t, box_->FontColor());
  }
}

// The end coordinates are exclusive. At thickness 1 the rectangle is a single row or column of
// pixels, so taking 1 off both ends keeps the line level or upright.
void aTimecodeDisplay::Segment(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                               std::uint32_t colour) {
  const std::int32_t t = metrics_->t;
  if (t == 1)
    box_->Line(x0, y0, x1 - 1, y1 - 1, colour);
  else if (t <= 3)
    box_->FillRect(x0, y0, x1, y1, colour);
  else
    box_->FillRoundRect(x0, y0, x1, y1, t / 4, colour);
}

// A digit paints only its lit segments and erases nothing, so a cell that held another character
// must be drawn as a blank first. Cells beyond the attached groups are skipped: with two groups
// only hours and minutes appear.
void aTimecodeDisplay::DrawCell(std::int32_t p, char ch, std::uint32_t colour) {
  Metrics& m = *metrics_;
  if (p / 2 >= groups_) return;
  const std::int32_t x = m.CellX(p), t = m.t, h = m.h, d = m.d, y = m.y0;
  m.x = x;
  if (ch == ' ') {
    box_->FillRect(x, y, x + d + 2 * t, y + 2 * h + 3 * t, box_->Color());
    return;
  }
  const std::uint8_t segs = ch == '-' ? kMid : (ch >= '0' && ch <= '9' ? kDigits[ch - '0'] : 0);
  if (segs & kTop) Segment(x + t, y, x + t + d, y + t, colour);
  if (segs & kMid) Segment(x + t, y + t + h, x + t + d, y + 2 * t + h, colour);
  if (segs & kBottom) Segment(x + t, y + 2 * (t + h), x + t + d, y + 3 * t + 2 * h, colour);
  if (segs & kUpLeft) Segment(x, y + t, x + t, y + t + h, colour);
  if (segs & kLowLeft) Segment(x, y + 2 * t + h, x + t, y + 2 * t + 2 * h, colour);
  if (segs & kUpRight) Segment(x + t + d, y + t, x + 2 * t + d, y + t + h, colour);
  if (segs & kLowRight) Segment(x + t + d, y + 2 * t + h, x + 2 * t + d, y + 2 * t + 2 * h, colour);
}

void aTimecodeDisplay::UpdateTimecodeDigits(Timecode t) {
  if (!metrics_ || t == shown_) return;
  if (t == NoTime) {
    Reset();
    return;
  }
  char now[8], before[8];
  Characters(t, now);
  // Without a previous time, before stays unfilled and must not be read; all cells are then drawn
  // on the background Reset left.
  const bool hadTime = shown_ != NoTime;
  if (hadTime) Characters(shown_, before);
  for (std::int32_t p = 0; p < 8; ++p)
    if (hadTime && now[p] != before[p]) DrawCell(p, ' ', box_->Color());
  for (std::int32_t p = 0; p < 8; ++p)
    if (!hadTime || now[p] != before[p]) DrawCell(p, now[p], box_->FontColor());
  shown_ = t;
  // Both counts use rate 30, since only their ratio matters to the bar.
  if (bar_ && total_ != NoTime) SetBarProgress(TimecodeToFrames(t, 30), TimecodeToFrames(total_, 30));
}

// At rate 100 the frames field holds hundredths of a second: 3723450 ms shows as 01:02:03:45.
void aTimecodeDisplay::SetMs(std::int32_t ms) { UpdateTimecodeDigits(FramesToTimecode(ms / 10, 100)); }

// The colours are kept even without a bar or box, for a later Attach to use.
void aTimecodeDisplay::SetBarColors(std::uint32_t colour1, std::uint32_t colour2) {
  barColour1_ = colour1;
  barColour2_ = colour2;
  if (!bar_ || !metrics_) return;
  const Metrics& m = *metrics_;
  box_->FillRect(barPosition_, m.y1 + m.t, m.x1, m.y1 + 3 * m.t, Resolve(colour1));
  box_->FillRect(m.x0, m.y1 + m.t, barPosition_, m.y1 + 3 * m.t, Resolve(colour2));
}

// Values outside 0 to total are clamped, and a total of 0 or less puts the position at the far
// end. The 64-bit product keeps large counts from overflowing: 45 of 90 between x 10 and 309 gives
// 159.
void aTimecodeDisplay::SetBarProgress(std::int32_t value, std::int32_t total) {
  if (!bar_ || !metrics_) return;
  const Metrics& m = *metrics_;
  if (total <= 0) {
    value = 1;
    total = 1;
  }
  value = std::clamp(value, 0, total);
  const std::int32_t x =
      m.x0 + static_cast<std::int32_t>(static_cast<std::int64_t>(value) * (m.x1 - m.x0) / total);
  if (x < barPosition_)
    box_->FillRect(x, m.y1 + m.t, m.x1, m.y1 + 3 * m.t, Resolve(barColour1_));
  else
    box_->FillRect(m.x0, m.y1 + m.t, x, m.y1 + 3 * m.t, Resolve(barColour2_));
  barPosition_ = x;
}

// Reset overwrites both the shown time and the bar position, so they are saved first. With the
// shown time cleared, the update draws every cell instead of returning early; the position goes
// back before the two bar parts are repainted around it.
void aTimecodeDisplay::Repaint() {
  const Timecode shown = shown_;
  const std::int32_t position = barPosition_;
  Reset();
  UpdateTimecodeDigits(shown);
  barPosition_ = position;
  SetBarColors(barColour1_, barColour2_);
}
