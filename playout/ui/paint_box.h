// The paint box the time displays draw into: a widget that keeps what was
// drawn in an image of its own size and shows it; a resize asks the display
// to lay its digits out again.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

#include "playout/engine/time/timecode_display.h"

class TPaintBox : public QWidget, public aPaintBox {
  Q_OBJECT

 public:
  explicit TPaintBox(QWidget* parent = nullptr);

  // 0x00BBGGRR
  void SetColor(std::uint32_t colour) { colour_ = colour; }
  void SetFontColor(std::uint32_t colour) { fontColour_ = colour; }
  const QImage& Picture() const { return image_; }
  // Runs after the box changed its size (the display re-fits its digits).
  std::function<void()> OnResized;

  std::int32_t Width() const override { return width(); }
  std::int32_t Height() const override { return height(); }
  std::uint32_t Color() const override { return colour_; }
  std::uint32_t FontColor() const override { return fontColour_; }
  void FillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) override;
  void FillRoundRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t radius,
                     std::uint32_t colour) override;
  void Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) override;
  void SetPaintHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QColor Qt(std::uint32_t colour) const;
  QImage image_;
  std::uint32_t colour_ = 0x202020, fontColour_ = 0x40FF40;
  std::function<void()> handler_;
};
