#pragma once
// A row of toolbar items that never overlaps or clips: the items that do not
// fit the width are hidden and reached through a "»" button at the end,
// whose menu lists their commands.
#include <QWidget>
#include <vector>

class QAction;
class QMenu;
class QToolButton;

class TToolStrip : public QWidget {
  Q_OBJECT
 public:
  explicit TToolStrip(QWidget* parent = nullptr);

  // Appends an item (a child of the strip). `command` stands for it in the
  // overflow menu when it is hidden; null for items with no command of
  // their own (separators). A pinned item is always shown: the others give
  // way to it.
  void AddItem(QWidget* item, QAction* command = nullptr, bool pinned = false);
  // Appends a separator line.
  void AddSeparator();
  // The "»" button; shown only while some items are hidden.
  QToolButton* OverflowButton() const { return FMore; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct TItem {
    QWidget* Widget;
    QAction* Command;
    bool Pinned;
  };
  static int ItemWidth(const QWidget* w);
  void Relayout();

  std::vector<TItem> FItems;
  QToolButton* FMore;
  QMenu* FMoreMenu;
};
