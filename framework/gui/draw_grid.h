// The editing draw grid: cells drawn by the owner (OnDrawCell with the
// grid's canvas), an in-place editor that the owner may veto (OnEditShow),
// edits committed only when the editor closes and dropped with Escape, cell
// click and double-click events, an always-visible current cell, and
// ClampScroll, which keeps the grid from being scrolled past its end.
#pragma once

#include <QTableView>

#include <functional>
#include <string>

class QPainter;

enum TGridDrawStateBits { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = unsigned;

class TADrawGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TADrawGrid(QWidget* parent = nullptr);
  ~TADrawGrid() override;

  int ColCount() const;
  int RowCount() const;
  void SetColCount(int n);
  void SetRowCount(int n);
  int ColWidth(int c) const { return columnWidth(c); }
  int RowHeight(int r) const { return rowHeight(r); }
  void SetColWidth(int c, int w) { setColumnWidth(c, w); }
  void SetRowHeight(int r, int h) { setRowHeight(r, h); }
  void SetDefaultRowHeight(int h);
  void SetDefaultColWidth(int w);
  // goEditing: the in-place editor may open.
  void SetEditing(bool on);
  // goRowSelect: every cell of the current row is drawn selected (the current cell also focused).
  void SetRowSelect(bool on);
  bool RowSelect() const { return rowSelect_; }
  bool Editing() const { return editing_; }
  int Col() const;
  int Row() const;
  void SetCol(int c);
  void SetRow(int r);
  int TopRow() const;
  int LeftCol() const;
  void SetTopRow(int r);
  void SetLeftCol(int c);
  bool EditorOpen() const { return state() == QAbstractItemView::EditingState; }
  bool EditCancelled() const { return editCancelled_; }

  // The painter of the cell being drawn; null outside drawing. Owners may
  // lend one to draw into an image.
  QPainter* Canvas() const { return canvas_; }
  void SetCanvas(QPainter* painter) { canvas_ = painter; }

  bool CanEditShow();
  void CancelEdit();
  void InvalidateCell(int col, int row);
  void InvalidateRow(int row);
  void ClampScroll();

  std::function<void(TADrawGrid*, int col, int row, const QRect& rect, TGridDrawState state)> OnDrawCell;
  // Asked before the in-place editor opens; `can` false keeps it closed.
  using TACanEvent = std::function<void(TADrawGrid*, int col, int row, bool& can)>;
  using TACellClickEvent = std::function<void(TADrawGrid*, int col, int row)>;
  TACanEvent OnEditShow;
  std::function<void(TADrawGrid*, int col, int row, std::string& text)> OnGetEditText;
  std::function<void(TADrawGrid*, int col, int row, const std::string& text)> OnSetEditText;
  TACellClickEvent OnCellClick;
  TACellClickEvent OnCellDblClick;
  // Whoever set the handlers above; cleared with them when it goes.
  const void* eventsOwner = nullptr;

 protected:
  virtual void CellClick();
  virtual void CellDblClick();
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  friend class TADrawGridDelegate;
  void DrawCellAt(QPainter* painter, int col, int row, const QRect& rect, TGridDrawState state);
  void StoreEdit(int col, int row, const std::string& text);

  class Model;
  Model* model_;
  QPainter* canvas_ = nullptr;
  bool editing_ = false;
  bool editCancelled_ = false;
  bool rowSelect_ = false;
};
