// The framework's slider: the platform track bar with two settings more, the
// selection range (shown as a band along the groove) and the thumb length
// (its size across the groove, fixed). OnChange runs for the operator's moves
// only; a position set by code runs nothing.
#pragma once

#include <QSlider>

#include <functional>

class QProxyStyle;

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
  void SetPosition(int v);
  int Position() const { return value(); }
  void SetFrequency(int v) { setTickInterval(v); }
  void SetLineSize(int v) { setSingleStep(v); }
  void SetPageSize(int v) { setPageStep(v); }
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
  QProxyStyle* style_ = nullptr;
};
