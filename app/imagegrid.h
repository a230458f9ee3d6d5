#pragma once
// The thumbnail grid: square owner-drawn cells, as many per row as the
// width holds. The cells hold no data; the owner paints each visible cell on
// demand, so a library of any size costs only what is on screen.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "app/thumbcache.h"
#include "app/thumbloader.h"

class QAbstractScrollArea;
class QKeyEvent;

// The keys that open a context menu from the keyboard: Menu, Shift+F10.
bool IsContextMenuKey(const QKeyEvent* e);
// Opens the context menu of a scroll area at `at` (viewport coordinates) as
// the keyboard does.
void SendKeyboardContextMenu(QAbstractScrollArea* area, const QPoint& at);

class TImageGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void SetRowCount(int ARows);
  void SetColCount(int ACols);
  int ColCount() const { return FColCount; }
  void RepaintAll();

 private:
  int FRowCount = 1;
  int FColCount = 10;
};

class TImageGrid : public QTableView {
  Q_OBJECT
 public:
  static constexpr int DefaultCellSize = 80;

  explicit TImageGrid(QWidget* parent = nullptr);

  // Side of a cell in pixels, without its grid line.
  int CellSize() const { return FCellSize; }
  void SetCellSize(int ASize);

  // Paints one cell; the background (white, or the selection colour) is
  // already filled. Rect is the cell without its grid lines.
  std::function<void(QPainter* P, int ACol, int ARow, const QRect& Rect, bool Selected)> OnDrawCell;
  // Called from the event loop once the cells were painted (once for any
  // number of paints before it runs).
  std::function<void()> OnPainted;

  int ColCount() const { return FModel->ColCount(); }
  int RowCount() const;
  // Keeps the current cell (moved into the grid when it falls out) and
  // reports no selection.
  void SetRowCount(int ARows);
  int Row() const;
  int Col() const;
  // Move the current cell; report a selection only when it changes.
  void SetRow(int ARow);
  void SetCol(int ACol);
  void RepaintCells();
  // The thumbnails the owner made for the cells; a new cell size drops them.
  TThumbnailCache& Thumbnails() { return FThumbnails; }
  // Makes thumbnails on worker threads; what it delivers goes into
  // Thumbnails() and its cell is repainted.
  TThumbLoader& Loader() { return *FLoader; }
  // Drops the thumbnails and the jobs making them (the library changed).
  void ClearThumbnails();
  // The index captions the owner draws on the cells.
  TCellCaptions& Captions() { return FCaptions; }
  // The first and last cell of the selection in reading order (left to
  // right, then down); false when no more than one cell is selected.
  bool SelectedRange(int& First, int& Last) const;

 signals:
  // The number of columns changed (the width or the cell size did); the
  // owner sets the row count for it. The current cell keeps its place in
  // reading order.
  void ColumnsChanged();
  // A new current cell (mouse, keyboard or program); a click on the current
  // cell reports it again.
  void CellSelected(int ACol, int ARow);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void mousePressEvent(QMouseEvent* e) override;
  // The Menu key and Shift+F10 open the context menu at the current cell.
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  // A range chosen with Shift (mouse or keys) runs in reading order from the
  // anchor to the current cell, not as a rectangle of cells.
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;

 private:
  void MoveCurrent(int ACol, int ARow);
  void UpdateColumns();
  TImageGridModel* FModel;
  int FCellSize = DefaultCellSize;
  bool FQuiet = false;
  TThumbnailCache FThumbnails;
  TThumbLoader* FLoader;
  bool FPaintedPosted = false;
  TCellCaptions FCaptions;
};
