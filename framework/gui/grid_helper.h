// The owner-draw base of the program's grids: binds one draw grid and one
// image list and turns the grid's events into virtual operations, and offers
// the cell painting a model needs (a picture centred, a text, a background
// with its separator lines). GUI thread only.
#pragma once

#include <QPointer>
#include <QRect>

#include <string>

#include "framework/gui/colors.h"
#include "framework/gui/draw_grid.h"
#include "framework/gui/image_list.h"

class aDrawGrid {
 public:
  aDrawGrid() = default;
  // Unhooks the grid's events when they still lead here.
  virtual ~aDrawGrid();
  aDrawGrid(const aDrawGrid&) = delete;
  aDrawGrid& operator=(const aDrawGrid&) = delete;

  virtual void DrawCell(int col, int row, const QRect& rect, TGridDrawState state);
  virtual void EditShow(int col, int row, bool& allow);
  virtual void GetEditText(int col, int row, std::string& text);
  virtual void SetEditText(int col, int row, std::string text);
  virtual void CellClick(int col, int row);
  virtual void CellDblClick(int col, int row);

  void Attach(TADrawGrid* grid, TImageList* images, bool withClicks);
  void SelectCell(int col, int row);
  void DrawImage(const QRect& rect, int index, bool disabled);
  void DrawText(const QRect& rect, const std::string& text, bool centred);
  void DrawBack(const QRect& rect, TColor colour, bool rightLine);

  TADrawGrid* Grid() const { return grid_; }
  TImageList* Images() const { return images_; }

 private:
  QPointer<TADrawGrid> grid_;
  QPointer<TImageList> images_;
};
