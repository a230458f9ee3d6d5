/*
 * Implements the thumbnail grid on QTableView. TImageGridModel holds only row and column counts,
 * never fewer than one, and returns no data. TCellDelegate fills each cell's background, calls the
 * owner's OnDrawCell and then frames the current cell. TImageGrid fits the column count to the
 * viewport width and maps cells to image indices in reading order (row * columns + column). It
 * stores thumbnails delivered by its TThumbLoader in its cache. FQuiet holds back CellSelected
 * while the grid moves the current cell itself.
 */
#include "app/imagegrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "ops/workers.h"

int TImageGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRowCount;
}

int TImageGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FColCount;
}

QVariant TImageGridModel::data(const QModelIndex&, int) const { return {}; }

void TImageGridModel::SetRowCount(int ARows) {
  // The count never drops below one, so index(0, 0) and the current cell stay valid.
  ARows = std::max(ARows, 1);
  if (ARows > FRowCount) {
    // Growing inserts rows FRowCount..ARows-1 at the end, and shrinking removes the tail; for
    // example, going from 3 to 5 rows inserts rows 3 and 4.
    beginInsertRows(QModelIndex(), FRowCount, ARows - 1);
    FRowCount = ARows;
    endInsertRows();
  } else if (ARows < FRowCount) {
    beginRemoveRows(QModelIndex(), ARows, FRowCount - 1);
    FRowCount = ARows;
    endRemoveRows();
  }
}

void TImageGridModel::SetColCount(int ACols) {
  ACols = std::max(ACols, 1);
  if (ACols > FColCount) {
    beginInsertColumns(QModelIndex(), FColCount, ACols - 1);
    FColCount = ACols;
    endInsertColumns();
  } else if (ACols < FColCount) {
    beginRemoveColumns(QModelIndex(), ACols, FColCount - 1);
    FColCount = ACols;
    endRemoveColumns();
  }
}

void TImageGridModel::RepaintAll() {
  emit dataChanged(index(0, 0), index(FRowCount - 1, FColCount - 1));
}

namespace {
class TCellDelegate : public QStyledItemDelegate {
 public:
  explicit TCellDelegate(TImageGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
    const bool selected = opt.state & QStyle::State_Selected;
    p->save();
    p->fillRect(opt.rect, selected ? opt.palette.color(QPalette::Active, QPalette::Highlight)
                                   : QColor(Qt::white));
    if (FGrid->OnDrawCell) FGrid->OnDrawCell(p, idx.column(), idx.row(), opt.rect, selected);
    if (idx == FGrid->currentIndex()) {
      // The current cell is framed over its thumbnail, so a picture that
      // fills the cell cannot hide it: a dark outer and a highlight inner line.
      const QColor hl = opt.palette.color(QPalette::Active, QPalette::Highlight);
      p->setBrush(Qt::NoBrush);
      p->setPen(QPen(hl.darker(220), 1));
      // adjusted(0, 0, -1, -1) keeps the one-pixel outer pen inside the cell; the two-pixel inner
      // line sits two pixels further in.
      p->drawRect(opt.rect.adjusted(0, 0, -1, -1));
      p->setPen(QPen(hl, 2));
      p->drawRect(opt.rect.adjusted(2, 2, -2, -2));
    }
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {FGrid->CellSize(), FGrid->CellSize()};
  }

 private:
  TImageGrid* FGrid;
};
}  // namespace

TImageGrid::TImageGrid(QWidget* parent)
    : QTableView(parent), FLoader(new TThumbLoader(WorkerCount(), this)) {
  connect(FLoader, &TThumbLoader::Ready, this,
          [this](int AIndex, int ACellSize, const TThumbnailCache::TThumb& AThumb) {
            // A thumbnail made for an earlier cell size can arrive late and is dropped, because
            // the cache now holds another size.
            if (ACellSize != FCellSize) return;
            FThumbnails.Insert(AIndex, ACellSize, AThumb);
            const int cols = ColCount();
            // AIndex is the linear image index; with 10 columns, index 23 is row 2, column 3.
            if (cols > 0) update(FModel->index(AIndex / cols, AIndex % cols));
          });
  FModel = new TImageGridModel(this);
  setModel(FModel);
  setItemDelegate(new TCellDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // One pixel of each section is the grid line, so cells are CellSize square.
  for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
    h->setMinimumSectionSize(1);
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setDefaultSectionSize(FCellSize + 1);
  }
  // The columns fill the width: no horizontal scrolling, and a vertical bar
  // that is always there, so its coming and going cannot change the columns.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setShowGrid(true);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  setPalette(pal);
  FQuiet = true;
  setCurrentIndex(FModel->index(0, 0));
  FQuiet = false;
}

int TImageGrid::RowCount() const { return FModel->rowCount(); }

void TImageGrid::SetRowCount(int ARows) {
  // The current cell is remembered, with an invalid one taken as 0, before the row change can move
  // it.
  const int col = std::max(Col(), 0);
  int row = std::max(Row(), 0);
  FQuiet = true;
  FModel->SetRowCount(ARows);
  // If the current row was removed, the cell moves to the new last row in the same column; for
  // example, row 7 with 5 rows left becomes row 4.
  row = std::min(row, FModel->rowCount() - 1);
  const QModelIndex cur = FModel->index(row, col);
  // Removing the current cell's row moves the current index without
  // selecting it; the current cell is always drawn as selected.
  if (currentIndex() != cur)
    selectionModel()->setCurrentIndex(cur, QItemSelectionModel::ClearAndSelect);
  else if (!selectionModel()->isSelected(cur))
    selectionModel()->select(cur, QItemSelectionModel::ClearAndSelect);
  FQuiet = false;
  viewport()->update();
}

int TImageGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() : 0; }
int TImageGrid::Col() const { return currentIndex().isValid() ? currentIndex().column() : 0; }

void TImageGrid::MoveCurrent(int ACol, int ARow) {
  const QModelIndex idx = FModel->index(ARow, ACol);
  if (!idx.isValid()) return;
  selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
  scrollTo(idx);
}

void TImageGrid::SetRow(int ARow) {
  if (ARow != Row()) MoveCurrent(Col(), ARow);
}

void TImageGrid::SetCol(int ACol) {
  if (ACol != Col()) MoveCurrent(ACol, Row());
}

void TImageGrid::RepaintCells() { viewport()->update(); }

void TImageGrid::paintEvent(QPaintEvent* e) {
  QTableView::paintEvent(e);
  // Only one call is queued at a time: paints that come before it runs find FPaintedPosted set and
  // add nothing.
  if (!OnPainted || FPaintedPosted) return;
  FPaintedPosted = true;
  QTimer::singleShot(0, this, [this] {
    FPaintedPosted = false;
    if (OnPainted) OnPainted();
  });
}

void TImageGrid::ClearThumbnails() {
  FThumbnails.Clear();
  FLoader->Reset();
}

void TImageGrid::SetCellSize(int ASize) {
  ASize = std::clamp(ASize, 16, 512);
  if (ASize == FCellSize) return;
  FCellSize = ASize;
  // Thumbnails are made for one cell size, so a new size drops them along with the pending jobs.
  ClearThumbnails();
  for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
    h->setDefaultSectionSize(FCellSize + 1);
    // Sections that exist keep their size until told.
    for (int i = 0; i < h->count(); ++i) h->resizeSection(i, FCellSize + 1);
  }
  UpdateColumns();
  viewport()->update();
}

void TImageGrid::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  UpdateColumns();
}

void TImageGrid::UpdateColumns() {
  // Columns are the whole cells that fit in the viewport, each CellSize wide plus one grid line,
  // and never fewer than one: a 500-pixel viewport with 80-pixel cells gives 500 / 81 = 6.
  const int cols = std::max(1, viewport()->width() / (FCellSize + 1));
  if (cols == ColCount()) return;
  // The current cell's linear index is taken with the old column count so it can be placed again
  // in reading order: cell (3, 2) with 6 columns is 15, which with 4 columns becomes row 3, column
  // 3.
  const int linear = Row() * ColCount() + Col();
  FQuiet = true;
  FModel->SetColCount(cols);
  // A handler connected directly to ColumnsChanged runs before the new index is computed, so it
  // can set the row count first; the row is still clamped to the last one.
  emit ColumnsChanged();
  const QModelIndex cur =
      FModel->index(std::min(linear / cols, FModel->rowCount() - 1), linear % cols);
  selectionModel()->setCurrentIndex(cur, QItemSelectionModel::ClearAndSelect);
  scrollTo(cur);
  FQuiet = false;
}

bool TImageGrid::SelectedRange(int& First, int& Last) const {
  const QModelIndexList cells = selectionModel()->selectedIndexes();
  if (cells.size() < 2) return false;
  First = INT_MAX;
  Last = -1;
  for (const QModelIndex& i : cells) {
    // The selected cells are reduced to linear indices and the lowest and highest are kept; with 6
    // columns, cells (4, 1) and (1, 2) give 10 and 13.
    const int linear = i.row() * ColCount() + i.column();
    First = std::min(First, linear);
    Last = std::max(Last, linear);
  }
  return true;
}

void TImageGrid::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  // The view passes the anchor as the rectangle's first corner and the
  // pointer (or the new current cell) as its second, before normalising.
  auto clampedAt = [this](QPoint p) {
    // The x is clamped to the total width of the columns, so a pointer dragged past the last
    // column still hits a cell in that row.
    p.setX(std::clamp(p.x(), 0, std::max(0, ColCount() * (FCellSize + 1) - 1)));
    const QModelIndex i = indexAt(p);
    return i.isValid() ? i : QModelIndex();
  };
  const QModelIndex a = clampedAt(rect.topLeft()), b = clampedAt(rect.bottomRight());
  if (!a.isValid() || !b.isValid()) {
    // When a corner falls outside every cell, for example below the last row, the table's own
    // rectangular selection is used instead.
    QTableView::setSelection(rect, command);
    return;
  }
  const int cols = ColCount();
  int from = a.row() * cols + a.column(), to = b.row() * cols + b.column();
  if (from > to) std::swap(from, to);
  QItemSelection sel;
  for (int r = from / cols; r <= to / cols; ++r) {
    // The first row starts at the lower endpoint's column, the last row ends at the higher one's,
    // and rows in between are taken whole; with 6 columns, 4 to 14 selects columns 4..5 of row 0,
    // all of row 1, and 0..2 of row 2.
    const int c0 = r == from / cols ? from % cols : 0;
    const int c1 = r == to / cols ? to % cols : cols - 1;
    sel.select(FModel->index(r, c0), FModel->index(r, c1));
  }
  selectionModel()->select(sel, command);
}

void TImageGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (!FQuiet && current.isValid()) emit CellSelected(current.column(), current.row());
}

void TImageGrid::mousePressEvent(QMouseEvent* e) {
  // The current cell before the press tells a click on the cell that was already current from one
  // that moves it; a click that moves it is reported through currentChanged.
  const QModelIndex before = currentIndex();
  QTableView::mousePressEvent(e);
  const QModelIndex hit = indexAt(e->position().toPoint());
  // Any button: a right-click on the current cell shows the image its menu acts on.
  if (hit.isValid() && hit == before && currentIndex() == hit)
    emit CellSelected(hit.column(), hit.row());
}

bool IsContextMenuKey(const QKeyEvent* e) {
  return e->key() == Qt::Key_Menu ||
         (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier);
}

void SendKeyboardContextMenu(QAbstractScrollArea* area, const QPoint& at) {
  // Through the viewport, where a right-click arrives, so both take one route.
  QContextMenuEvent ce(QContextMenuEvent::Keyboard, at, area->viewport()->mapToGlobal(at));
  QApplication::sendEvent(area->viewport(), &ce);
}

void TImageGrid::keyPressEvent(QKeyEvent* e) {
  if (IsContextMenuKey(e)) {
    const QRect cell = visualRect(currentIndex());
    // When the current index has no rectangle, the menu opens at the viewport's top-left corner.
    SendKeyboardContextMenu(this, cell.isValid() ? cell.center() : QPoint(0, 0));
    e->accept();
    return;
  }
  QTableView::keyPressEvent(e);
}
