/*
 * Lays out the strip's items by hand, left to right at their own widths and centred vertically,
 * and redoes this on every add and resize. When the items' total width exceeds the strip, every
 * unpinned item from the first one that no longer fits onward is hidden. Their commands are moved
 * into the overflow button's menu, and that button is shown in a slot at the right edge.
 */
#include "app/toolstrip.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QToolButton>
#include <algorithm>

namespace {
// Width of the overflow button's slot, reserved at the right edge only while something overflows;
// it is also the strip's minimum width.
constexpr int kMoreWidth = 20;
}

TToolStrip::TToolStrip(QWidget* parent) : QWidget(parent) {
  FMore = new QToolButton(this);
  FMore->setObjectName(QStringLiteral("ToolbarOverflowButton"));
  FMore->setText(QString());
  FMore->setArrowType(Qt::RightArrow);
  FMore->setAutoRaise(true);
  FMore->setToolTip(tr("更多命令"));
  FMore->setPopupMode(QToolButton::InstantPopup);
  // Removes the drop-down indicator that InstantPopup mode adds; the right arrow already marks the
  // button.
  FMore->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  FMoreMenu = new QMenu(FMore);
  FMoreMenu->setObjectName(QStringLiteral("ToolbarOverflowMenu"));
  FMore->setMenu(FMoreMenu);
  FMore->hide();
}

void TToolStrip::AddItem(QWidget* item, QAction* command, bool pinned) {
  item->setParent(this);
  FItems.push_back({item, command, pinned});
  Relayout();
}

void TToolStrip::AddSeparator() {
  auto* f = new QFrame(this);
  f->setFrameShape(QFrame::VLine);
  f->setFrameShadow(QFrame::Sunken);
  f->setFixedWidth(8);
  AddItem(f);
}

int TToolStrip::ItemWidth(const QWidget* w) {
  // Fixed-width items such as the 8-pixel separators are measured by that width; others by the
  // larger of their minimum and their hint.
  if (w->minimumWidth() == w->maximumWidth()) return w->minimumWidth();  // a fixed width
  return std::max(w->minimumWidth(), w->sizeHint().width());
}

QSize TToolStrip::sizeHint() const {
  int width = 0, height = 0;
  for (const TItem& i : FItems) {
    width += ItemWidth(i.Widget);
    height = std::max(height, i.Widget->sizeHint().height());
  }
  return {width, height};
}

// The strip may shrink down to the overflow button alone; Relayout then hides every unpinned item.
QSize TToolStrip::minimumSizeHint() const { return {kMoreWidth, sizeHint().height()}; }

void TToolStrip::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Relayout();
}

void TToolStrip::Relayout() {
  int total = 0;
  for (const TItem& i : FItems) total += ItemWidth(i.Widget);
  // Example: width 300 with items 100, 120 (pinned), 90 and 60 totals 370, so it overflows and
  // room is 300 − 20 − 120 = 160. The 100 fits (60 left), the 90 does not, so the 90 and the 60 go
  // into the menu while the pinned 120 still shows.
  const bool overflow = total > width();
  int pinned = 0;
  for (const TItem& i : FItems)
    if (i.Pinned) pinned += ItemWidth(i.Widget);
  // Room for the items that may give way, after the pinned ones.
  int room = (overflow ? width() - kMoreWidth : width()) - pinned;
  // Rebuilt on each layout, so that the menu holds only the commands hidden right now, in strip
  // order.
  FMoreMenu->clear();
  int x = 0;
  bool full = false;
  for (const TItem& i : FItems) {
    const int w = ItemWidth(i.Widget);
    // Items keep their order: once one does not fit, the rest go too.
    if (!i.Pinned) {
      full = full || w > room;
      if (!full) room -= w;
    }
    if (full && !i.Pinned) {
      i.Widget->hide();
      if (i.Command) {
        // A command carrying a submenu is added as that submenu, so its entries stay reachable
        // from the overflow menu.
        if (QMenu* sub = i.Command->menu())
          FMoreMenu->addMenu(sub);
        else
          FMoreMenu->addAction(i.Command);
      }
      continue;
    }
    // Height is the item's preferred one, capped at the strip's height, and then centred
    // vertically.
    const int h =
        std::min(height(), std::max(i.Widget->minimumHeight(), i.Widget->sizeHint().height()));
    i.Widget->setGeometry(x, (height() - h) / 2, w, h);
    i.Widget->show();
    x += w;
  }
  FMore->setVisible(overflow);
  if (overflow) {
    FMore->setGeometry(width() - kMoreWidth, 0, kMoreWidth, height());
    // Kept on top of any item laid out under its slot, such as pinned items running past the room
    // left to them.
    FMore->raise();
  }
}
