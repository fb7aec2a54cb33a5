/*
 * Runs a Qt table view whose cell contents stay with the owner. Painting goes from the view
 * through the delegate to DrawCellAt, which lends the painter as the canvas while OnDrawCell runs.
 * Editing asks CanEditShow before a line edit is made, fills it through OnGetEditText and hands
 * the result to StoreEdit. The editCancelled_ flag ties these steps together: a cancel sets it,
 * StoreEdit then drops the text, and the next permitted editor clears it.
 */
#include "framework/gui/draw_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

// Holds only the two counts and the editable flag. data() is empty and setData() stores nothing,
// because the delegate exchanges text with the grid's handlers instead.
class TADrawGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(QObject* parent) : QAbstractTableModel(parent) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : cols; }
  QVariant data(const QModelIndex&, int) const override { return QVariant(); }
  bool setData(const QModelIndex&, const QVariant&, int) override { return true; }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable && index.isValid()) f |= Qt::ItemIsEditable;
    return f;
  }
  void Resize(int newRows, int newCols) {
    // A reset makes the view lose its current index, so callers read Col() and Row() beforehand
    // and set the position again.
    beginResetModel();
    rows = newRows < 0 ? 0 : newRows;
    cols = newCols < 0 ? 0 : newCols;
    endResetModel();
  }
  int rows = 0, cols = 0;
  bool editable = false;
};

// Paints through the grid's owner and runs the in-place editor by the grid's rules.
class TADrawGridDelegate : public QStyledItemDelegate {
 public:
  explicit TADrawGridDelegate(TADrawGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TGridDrawState state = 0;
    const QModelIndex current = grid_->currentIndex();
    // The current cell gets both bits (1 | 2 = 3); with row select on, the other cells of its row
    // get gdSelected alone.
    if (index == current) state = gdSelected | gdFocused;
    else if (grid_->RowSelect() && current.isValid() && index.row() == current.row()) state = gdSelected;
    grid_->DrawCellAt(painter, index.column(), index.row(), option.rect, state);
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    // Without an editor widget Qt opens nothing, which is how the owner's veto takes effect.
    if (!grid_->CanEditShow()) return nullptr;
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    std::string text;
    if (grid_->OnGetEditText) grid_->OnGetEditText(grid_, index.column(), index.row(), text);
    static_cast<QLineEdit*>(editor)->setText(QString::fromLocal8Bit(text.c_str()));
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    grid_->StoreEdit(index.column(), index.row(), static_cast<QLineEdit*>(editor)->text().toLocal8Bit().toStdString());
  }

  bool eventFilter(QObject* editor, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
      // Closed without storing; the typed text is dropped.
      grid_->CancelEdit();
      // Consumed here, so the base filter does not handle the same Escape again.
      return true;
    }
    return QStyledItemDelegate::eventFilter(editor, e);
  }

 private:
  TADrawGrid* grid_;
};

TADrawGrid::TADrawGrid(QWidget* parent) : QTableView(parent), model_(new Model(this)) {
  setModel(model_);
  setItemDelegate(new TADrawGridDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Scrolling per item makes the scroll bar values row and column numbers, which TopRow, LeftCol
  // and their setters rely on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  SetDefaultColWidth(64);
  SetDefaultRowHeight(24);
}

TADrawGrid::~TADrawGrid() = default;

void TADrawGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (rowSelect_) viewport()->update();  // the whole old and new rows change
}

void TADrawGrid::SetRowSelect(bool on) {
  rowSelect_ = on;
  viewport()->update();
}

int TADrawGrid::ColCount() const { return model_->cols; }
int TADrawGrid::RowCount() const { return model_->rows; }

void TADrawGrid::SetColCount(int n) {
  int c = Col(), r = Row();
  model_->Resize(model_->rows, n);
  // Keeps the position as far as the new size allows: from column 9, a change to 5 columns leads
  // to column 4. With no rows or columns the index is invalid and no cell is current.
  setCurrentIndex(model_->index(std::min(r, model_->rows - 1), std::min(c, model_->cols - 1)));
}

void TADrawGrid::SetRowCount(int n) {
  int c = Col(), r = Row();
  model_->Resize(n, model_->cols);
  setCurrentIndex(model_->index(std::min(r, model_->rows - 1), std::min(c, model_->cols - 1)));
}

void TADrawGrid::SetDefaultRowHeight(int h) {
  verticalHeader()->setMinimumSectionSize(1);
  // Qt applies a new default to the existing rows too, so heights set one by one must be set again
  // afterwards.
  verticalHeader()->setDefaultSectionSize(h);
}

void TADrawGrid::SetDefaultColWidth(int w) {
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setDefaultSectionSize(w);
}

void TADrawGrid::SetEditing(bool on) {
  editing_ = on;
  // Qt needs the item flag as well as a trigger before it starts an edit, so both change together
  // with editing_.
  model_->editable = on;
  setEditTriggers(on ? (QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                        QAbstractItemView::DoubleClicked)
                     : QAbstractItemView::NoEditTriggers);
}

// Without a current cell this gives 0, the same as for the first column; code that must tell them
// apart checks currentIndex().isValid().
int TADrawGrid::Col() const { return currentIndex().isValid() ? currentIndex().column() : 0; }
int TADrawGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() : 0; }
void TADrawGrid::SetCol(int c) { setCurrentIndex(model_->index(Row(), c)); }
void TADrawGrid::SetRow(int r) { setCurrentIndex(model_->index(r, Col())); }
int TADrawGrid::TopRow() const { return verticalScrollBar()->value(); }
int TADrawGrid::LeftCol() const { return horizontalScrollBar()->value(); }
void TADrawGrid::SetTopRow(int r) { verticalScrollBar()->setValue(r); }
void TADrawGrid::SetLeftCol(int c) { horizontalScrollBar()->setValue(c); }

bool TADrawGrid::CanEditShow() {
  bool can = editing_;
  // The handler receives the grid's own setting as the starting answer and has the last word.
  if (OnEditShow) OnEditShow(this, Col(), Row(), can);
  if (!can && EditorOpen()) CancelEdit();
  // Permission also clears the mark of an earlier Escape; otherwise StoreEdit would drop the new
  // editor's text.
  editCancelled_ = !can;
  return can;
}

void TADrawGrid::CancelEdit() {
  // Set before the editor closes, so that a commit arriving meanwhile is ignored by StoreEdit.
  editCancelled_ = true;
  if (QWidget* editor = indexWidget(currentIndex()); editor || EditorOpen()) {
    QWidget* w = editor ? editor : focusWidget();
    if (w && w != this) closeEditor(w, QAbstractItemDelegate::RevertModelCache);
  }
}

void TADrawGrid::StoreEdit(int col, int row, const std::string& text) {
  if (editCancelled_) return;
  if (OnSetEditText) OnSetEditText(this, col, row, text);
}

void TADrawGrid::InvalidateCell(int col, int row) { viewport()->update(visualRect(model_->index(row, col))); }

void TADrawGrid::InvalidateRow(int row) {
  QRect r = visualRect(model_->index(row, 0));
  // Spans the whole viewport width, including any space right of the last column. A row out of
  // range yields an empty rectangle and repaints nothing.
  viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
}

void TADrawGrid::ClampScroll() {
  // Qt's section sizes already hold the grid lines: no extra line widths.
  int firstCol = ColCount(), sum = 0;
  // Walks back from the last column to find the leftmost one from which all the rest fit. With 10
  // columns of 64 in a viewport of 200, 64, 128 and 192 fit but 256 does not, so firstCol is 7.
  for (int c = ColCount() - 1; c >= 0; --c) {
    sum += columnWidth(c);
    if (sum > viewport()->width()) break;
    firstCol = c;
  }
  int firstRow = RowCount();
  sum = 0;
  for (int r = RowCount() - 1; r >= 0; --r) {
    sum += rowHeight(r);
    if (sum >= viewport()->height()) break;
    firstRow = r;
  }
  if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) firstRow = 0;
  if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) firstCol = 0;
  // Only ever scrolls back towards the start; a position before the limit is left alone.
  if (TopRow() > firstRow) SetTopRow(firstRow);
  if (LeftCol() > firstCol) SetLeftCol(firstCol);
}

void TADrawGrid::CellClick() {
  int c = Col(), r = Row();
  if (currentIndex().isValid() && c >= 0 && c < ColCount() && r >= 0 && r < RowCount() && OnCellClick)
    OnCellClick(this, c, r);
}

void TADrawGrid::CellDblClick() {
  int c = Col(), r = Row();
  if (currentIndex().isValid() && c >= 0 && c < ColCount() && r >= 0 && r < RowCount() && OnCellDblClick)
    OnCellDblClick(this, c, r);
}

void TADrawGrid::mousePressEvent(QMouseEvent* e) {
  // The base class runs first because it makes the pressed cell current, and CellClick reads its
  // column and row from there.
  QTableView::mousePressEvent(e);
  if (e->button() == Qt::LeftButton) CellClick();
}

void TADrawGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  QTableView::mouseDoubleClickEvent(e);
  CellDblClick();
}

void TADrawGrid::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !EditorOpen()) {
    QAbstractItemView::EditTriggers triggers = editTriggers();
    setEditTriggers(triggers & ~QAbstractItemView::AnyKeyPressed);  // a space clicks, it does not edit
    QTableView::keyPressEvent(e);
    // Put back at once, so that typing other characters still opens the editor.
    setEditTriggers(triggers);
    CellClick();
    return;
  }
  QTableView::keyPressEvent(e);
}

void TADrawGrid::DrawCellAt(QPainter* painter, int col, int row, const QRect& rect, TGridDrawState state) {
  // The previous canvas is restored rather than cleared, so a painter lent through SetCanvas
  // survives a repaint.
  QPainter* saved = canvas_;
  canvas_ = painter;
  // Keeps pens, brushes or clipping set by the handler from reaching the next cell.
  painter->save();
  if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
  painter->restore();
  canvas_ = saved;
}

void TADrawGrid::paintEvent(QPaintEvent* e) {
  QTableView::paintEvent(e);
  // The current cell stays marked whether or not the grid has the focus.
  QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  QRect r = visualRect(current);
  if (!r.isValid()) return;
  QPainter painter(viewport());
  // Draws the cell a second time, over what the base class painted, so that the dotted frame lies
  // on top.
  DrawCellAt(&painter, current.column(), current.row(), r, gdSelected | gdFocused);
  QPen pen(Qt::black, 1, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // An outline with a one-pixel pen reaches one pixel past the rectangle's size, so a 64 by 24
  // cell is framed with 63 by 23.
  painter.drawRect(r.adjusted(0, 0, -1, -1));
}
