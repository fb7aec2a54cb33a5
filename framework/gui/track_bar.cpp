/*
 * Builds a slider on QSlider with a proxy style that fixes the thumb's size and a paint pass that
 * lays a selection band over the groove. Setters store a value, then ask for a repaint or go
 * through ApplyTicks, which also runs when the range changes. Whether OnChange runs hangs on one
 * shared flag, userMove_: a slider action sets it, the next value change uses it up, and
 * SetPosition clears it first.
 */
#include "framework/gui/track_bar.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {
// The thumb keeps the length its track bar asks for (one style per track bar:
// the style is often asked without the widget).
class ThumbStyle : public QProxyStyle {
 public:
  explicit ThumbStyle(TATrackBar* bar) : QProxyStyle(QStyleFactory::create("Fusion")), bar_(bar) {}
  int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
    if (m == PM_SliderThickness || m == PM_SliderControlThickness) return bar_->ThumbLength();
    return QProxyStyle::pixelMetric(m, o, w);
  }

 private:
  TATrackBar* bar_;
};
}  // namespace

TATrackBar::TATrackBar(QWidget* parent, Qt::Orientation orientation) : QSlider(orientation, parent) {
  style_ = new ThumbStyle(this);
  // setStyle takes no ownership, so the destructor has to delete the style.
  setStyle(style_);
  setRange(0, 10);
  // Qt emits actionTriggered before it changes the value, so the flag is already set when
  // valueChanged arrives.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int) { userMove_ = true; });
  connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
    if (!userMove_) return;
    // Cleared before the call, so a position that OnChange itself sets does not run OnChange
    // again.
    userMove_ = false;
    if (OnChange) OnChange(this);
  });
  connect(this, &QAbstractSlider::sliderReleased, this, [this] { userMove_ = false; });
  connect(this, &QAbstractSlider::rangeChanged, this, [this](int, int) { ApplyTicks(); });
}

TATrackBar::~TATrackBar() {
  // The style is detached before it is deleted; the base destructor would otherwise run with a
  // dangling style.
  setStyle(nullptr);
  delete style_;
}

void TATrackBar::SetEnableSelRange(bool on) {
  enableSelRange_ = on;
  update();
}

void TATrackBar::SetThumbLength(int length) {
  thumbLength_ = length < 1 ? 1 : length;
  updateGeometry();
  update();
}

void TATrackBar::SetFillFromMax(bool on) {
  fillFromMax_ = on;
  update();
}

void TATrackBar::SetSelStart(int v) {
  selStart_ = v;
  update();
}

void TATrackBar::SetSelEnd(int v) {
  selEnd_ = v;
  update();
}

void TATrackBar::SetFrequency(int v) {
  // An interval of 0 would let Qt choose the tick spacing itself.
  frequency_ = v < 1 ? 1 : v;
  ApplyTicks();
}

void TATrackBar::SetTickStyle(TTickStyle style) {
  tickStyle_ = style;
  ApplyTicks();
}

void TATrackBar::SetTickMarks(TTickMark marks) {
  tickMarks_ = marks;
  ApplyTicks();
}

void TATrackBar::ApplyTicks() {
  if (tickStyle_ == tsNone) {
    setTickPosition(NoTicks);
    return;
  }
  setTickPosition(tickMarks_ == tmBoth ? TicksBothSides : tickMarks_ == tmTopLeft ? TicksAbove : TicksBelow);
  // Manual ticks stand at the ends alone: one interval spans the whole range.
  const int span = maximum() - minimum();
  setTickInterval(tickStyle_ == tsAuto ? frequency_ : span > 0 ? span : 1);
}

void TATrackBar::SetPosition(int v) {
  // An action that moved nothing, such as a key pressed at the maximum, leaves the flag set;
  // without this line setValue would then run OnChange.
  userMove_ = false;
  setValue(v);
}

QRect TATrackBar::ThumbRect() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

QRect TATrackBar::SelectionRect() const {
  if (!enableSelRange_ || selEnd_ <= selStart_) return QRect();
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const bool horizontal = orientation() == Qt::Horizontal;
  // The thumb's centre travels the control's length less one thumb. With width 210, a thumb 10
  // wide and range 0 to 10, span is 200 and half is 5, so a selection from 2 to 6 runs from x 45
  // to 125.
  int span = (horizontal ? width() : height()) - (horizontal ? ThumbRect().width() : ThumbRect().height());
  int half = (horizontal ? ThumbRect().width() : ThumbRect().height()) / 2;
  int a = QStyle::sliderPositionFromValue(minimum(), maximum(), selStart_, span, opt.upsideDown) + half;
  int b = QStyle::sliderPositionFromValue(minimum(), maximum(), selEnd_, span, opt.upsideDown) + half;
  // When upsideDown is set, the larger value has the smaller coordinate.
  if (a > b) std::swap(a, b);
  return horizontal ? QRect(a, groove.center().y() - 2, b - a, 5) : QRect(groove.center().x() - 2, a, 5, b - a);
}

void TATrackBar::paintEvent(QPaintEvent* e) {
  if (fillFromMax_) {
    // The style fills from the minimum's end: drawn mirrored, with the value
    // mirrored too, the thumb stays where it is and the fill changes ends.
    QPainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks) opt.subControls |= QStyle::SC_SliderTickmarks;
    opt.upsideDown = !opt.upsideDown;
    // In a range of 0 to 10, value 3 becomes 7, which on the flipped scale is the same spot.
    opt.sliderPosition = minimum() + maximum() - opt.sliderPosition;
    opt.sliderValue = minimum() + maximum() - opt.sliderValue;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
  } else {
    QSlider::paintEvent(e);
  }
  QRect band = SelectionRect();
  if (band.isEmpty()) return;
  QPainter p(this);
  p.fillRect(band, palette().color(QPalette::Highlight));
  // The thumb stays on top of the band.
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  opt.subControls = QStyle::SC_SliderHandle;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
}
