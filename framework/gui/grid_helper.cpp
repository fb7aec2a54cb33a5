/*
 * Links a grid's event hooks to overridable cell operations and paints cell contents on the grid's
 * current canvas. Attach has to come first; without a grid, or with no canvas for the painting
 * calls, the operations return without effect. The hooks hold a plain pointer to the helper, so
 * the helper that owns them clears them when it goes.
 */
#include "framework/gui/grid_helper.h"

#include <QPainter>

aDrawGrid::~aDrawGrid() {
  // A helper attached to the same grid later has taken eventsOwner and the hooks; clearing them
  // here would cut it off.
  if (!grid_ || grid_->eventsOwner != this) return;
  grid_->OnDrawCell = nullptr;
  grid_->OnEditShow = nullptr;
  grid_->OnGetEditText = nullptr;
  grid_->OnSetEditText = nullptr;
  grid_->OnCellClick = nullptr;
  grid_->OnCellDblClick = nullptr;
  grid_->eventsOwner = nullptr;
}

void aDrawGrid::DrawCell(int, int, const QRect&, TGridDrawState) {}
void aDrawGrid::EditShow(int, int, bool&) {}
void aDrawGrid::GetEditText(int, int, std::string&) {}
void aDrawGrid::SetEditText(int, int, std::string) {}
void aDrawGrid::CellClick(int, int) {}
void aDrawGrid::CellDblClick(int, int) {}

void aDrawGrid::Attach(TADrawGrid* grid, TImageList* images, bool withClicks) {
  grid_ = grid;
  images_ = images;
  if (!grid) return;
  grid->eventsOwner = this;
  grid->OnDrawCell = [this](TADrawGrid*, int c, int r, const QRect& rect, TGridDrawState s) { DrawCell(c, r, rect, s); };
  grid->OnEditShow = [this](TADrawGrid*, int c, int r, bool& can) { EditShow(c, r, can); };
  grid->OnGetEditText = [this](TADrawGrid*, int c, int r, std::string& t) { GetEditText(c, r, t); };
  grid->OnSetEditText = [this](TADrawGrid*, int c, int r, const std::string& t) { SetEditText(c, r, t); };
  if (withClicks) {
    grid->OnCellClick = [this](TADrawGrid*, int c, int r) { CellClick(c, r); };
    grid->OnCellDblClick = [this](TADrawGrid*, int c, int r) { CellDblClick(c, r); };
  }
}

void aDrawGrid::SelectCell(int col, int row) {
  if (!grid_) return;
  grid_->ClampScroll();
  grid_->SetCol(col);
  grid_->SetRow(row);
}

void aDrawGrid::DrawImage(const QRect& rect, int index, bool disabled) {
  if (!grid_ || !images_ || !grid_->Canvas()) return;
  QPainter& p = *grid_->Canvas();
  int right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
  // The rectangle's two edges are summed to centre the picture: x 10, width 100 and a picture 16
  // wide give (10 + 110 - 16) / 2 = 52.
  int x = (rect.x() + right - images_->Width()) / 2;
  int y = (rect.y() + bottom - images_->Height()) / 2;
  if (!disabled) {
    images_->Draw(p, x, y, index);
    return;
  }
  // The grayed copy has no transparency, so it is made on the grid's Base colour to blend with a
  // cell of that colour.
  QImage grayed;
  MakeGrayedBitmap(images_->Image(index), grayed, FromQColor(grid_->palette().color(QPalette::Base)));
  if (!grayed.isNull()) p.drawImage(x, y, grayed);
}

void aDrawGrid::DrawText(const QRect& rect, const std::string& text, bool centred) {
  if (!grid_ || !grid_->Canvas()) return;
  QPainter& p = *grid_->Canvas();
  p.setPen(Qt::black);
  QFontMetrics fm(p.font());
  QString t = QString::fromLocal8Bit(text.c_str());
  int height = fm.height();
  int width = fm.horizontalAdvance(t);
  int right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
  int x = centred ? (rect.x() + right - width) / 2 : rect.x() + 4;
  int y = (rect.y() + bottom - height) / 2;
  // drawText takes the baseline, so the ascent is added to the top of the text box.
  p.drawText(x, y + fm.ascent(), t);
}

void aDrawGrid::DrawBack(const QRect& rect, TColor colour, bool rightLine) {
  if (!grid_ || !grid_->Canvas()) return;
  QPainter& p = *grid_->Canvas();
  p.fillRect(rect, ToQColor(colour));
  p.setPen(ToQColor(clBtnFace));
  int right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
  // bottom is an exclusive edge, so the last row of pixels inside the cell is bottom - 1.
  p.drawLine(rect.x(), bottom - 1, right, bottom - 1);
  if (rightLine) p.drawLine(right - 1, rect.y(), right - 1, bottom);
}
