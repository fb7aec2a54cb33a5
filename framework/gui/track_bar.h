// The framework's slider: the platform track bar with two settings more, the
// selection range (shown as a band along the groove) and the thumb length
// (its size across the groove, fixed). OnChange runs for the operator's moves
// only; a position set by code runs nothing. Tick marks: none (the default,
// as the program's sliders show them), one every Frequency positions
// (tsAuto), or at the two ends only (tsManual), on the side(s) TickMarks names.
#pragma once

#include <QSlider>

#include <functional>

class QProxyStyle;

enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

class TATrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TATrackBar(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);
  ~TATrackBar() override;

  void SetEnableSelRange(bool on);
  bool EnableSelRange() const { return enableSelRange_; }
  void SetThumbLength(int length);
  // The groove fills from the maximum's end to the thumb instead of from the
  // minimum's: a fader whose top is its minimum then fills with what it sets.
  void SetFillFromMax(bool on);
  bool FillFromMax() const { return fillFromMax_; }
  int ThumbLength() const { return thumbLength_; }
  void SetSelStart(int v);
  void SetSelEnd(int v);
  int SelStart() const { return selStart_; }
  int SelEnd() const { return selEnd_; }
  void SetMin(int v) { setMinimum(v); }
  void SetMax(int v) { setMaximum(v); }
  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  void SetPosition(int v);
  int Position() const { return value(); }
  // Positions between two tick marks (at least 1).
  void SetFrequency(int v);
  int Frequency() const { return frequency_; }
  // The step of an arrow key, and of Page Up and Page Down.
  void SetLineSize(int v) { setSingleStep(v); }
  int LineSize() const { return singleStep(); }
  void SetPageSize(int v) { setPageStep(v); }
  int PageSize() const { return pageStep(); }
  void SetTickStyle(TTickStyle style);
  TTickStyle TickStyle() const { return tickStyle_; }
  void SetTickMarks(TTickMark marks);
  TTickMark TickMarks() const { return tickMarks_; }
  // The thumb's rectangle as the control draws it.
  QRect ThumbRect() const;
  // The selection band as the control draws it; empty when not shown.
  QRect SelectionRect() const;

  std::function<void(TATrackBar*)> OnChange;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool enableSelRange_ = true;
  bool fillFromMax_ = false;
  int thumbLength_ = 20;
  int selStart_ = 0, selEnd_ = 0;
  bool userMove_ = false;
  int frequency_ = 1;
  TTickStyle tickStyle_ = tsNone;
  TTickMark tickMarks_ = tmBottomRight;
  QProxyStyle* style_ = nullptr;

  void ApplyTicks();
};
