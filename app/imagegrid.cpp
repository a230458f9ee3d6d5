#include "app/imagegrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

int TImageGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRowCount;
}

int TImageGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColCount;
}

QVariant TImageGridModel::data(const QModelIndex&, int) const { return {}; }

void TImageGridModel::SetRowCount(int ARows) {
  ARows = std::max(ARows, 1);
  if (ARows > FRowCount) {
    beginInsertRows(QModelIndex(), FRowCount, ARows - 1);
    FRowCount = ARows;
    endInsertRows();
  } else if (ARows < FRowCount) {
    beginRemoveRows(QModelIndex(), ARows, FRowCount - 1);
    FRowCount = ARows;
    endRemoveRows();
  }
}

void TImageGridModel::RepaintAll() {
  emit dataChanged(index(0, 0), index(FRowCount - 1, ColCount - 1));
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
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {TImageGrid::CellSize, TImageGrid::CellSize};
  }

 private:
  TImageGrid* FGrid;
};
}  // namespace

TImageGrid::TImageGrid(QWidget* parent) : QTableView(parent) {
  FModel = new TImageGridModel(this);
  setModel(FModel);
  setItemDelegate(new TCellDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // One pixel of each section is the grid line, so cells are 80 x 80.
  for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
    h->setMinimumSectionSize(1);
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setDefaultSectionSize(CellSize + 1);
  }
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
  const int col = std::max(Col(), 0);
  int row = std::max(Row(), 0);
  FQuiet = true;
  FModel->SetRowCount(ARows);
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

void TImageGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (!FQuiet && current.isValid()) emit CellSelected(current.column(), current.row());
}

void TImageGrid::mousePressEvent(QMouseEvent* e) {
  const QModelIndex before = currentIndex();
  QTableView::mousePressEvent(e);
  const QModelIndex hit = indexAt(e->position().toPoint());
  if (e->button() == Qt::LeftButton && hit.isValid() && hit == before && currentIndex() == hit)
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
    SendKeyboardContextMenu(this, cell.isValid() ? cell.center() : QPoint(0, 0));
    e->accept();
    return;
  }
  QTableView::keyPressEvent(e);
}
