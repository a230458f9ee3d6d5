/*
 * Turns a widget into a drop target for local files dragged from the desktop shell. The
 * constructor enables drops on the owner and installs this object as its event filter. The filter
 * then takes drag-enter, drag-move and drop events that carry at least one local file path
 * approved by Accepts, when it is set. A drop stores every path in Fnamelist and passes only the
 * last one to OnShellDragDrop.
 */
#include "app/dragfromshell.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "core/types.h"

namespace {
QWidget* OwnerWidget(QObject* o) {
  auto* w = qobject_cast<QWidget*>(o);
  // A non-widget owner fails construction here, before drops are enabled or the filter is
  // installed.
  if (!w) throw SelvaneError("The DragFromShell's Owner must be a TWinControl");
  return w;
}
QStringList LocalFiles(const QMimeData* m) {
  QStringList out;
  if (!m || !m->hasUrls()) return out;
  // URLs that are not local files, such as web links, are skipped, so a drag made only of them
  // yields an empty list and is refused.
  for (const QUrl& u : m->urls())
    if (u.isLocalFile()) out << u.toLocalFile();
  return out;
}
}  // namespace

TDragFromShell::TDragFromShell(QObject* Aowner) : QObject(Aowner), FOwner(OwnerWidget(Aowner)) {
  FOwner->setAcceptDrops(true);
  FOwner->installEventFilter(this);
}

TDragFromShell::~TDragFromShell() {
  FOwner->removeEventFilter(this);
  FOwner->setAcceptDrops(false);
}

void TDragFromShell::SetEnabled(bool AEnabled) { FOwner->setAcceptDrops(AEnabled); }

bool TDragFromShell::eventFilter(QObject* watched, QEvent* event) {
  // A disabled drop target takes nothing, however the event arrived.
  if (watched != FOwner || !FOwner->acceptDrops()) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* e = static_cast<QDropEvent*>(event);
      const QStringList files = LocalFiles(e->mimeData());
      if (!files.isEmpty() && (!Accepts || Accepts(files))) {
        e->acceptProposedAction();
        return true;
      }
      return false;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      const QStringList files = LocalFiles(e->mimeData());
      if (files.isEmpty() || (Accepts && !Accepts(files))) return false;
      Fnamelist = files;
      e->acceptProposedAction();
      if (OnShellDragDrop && !Fnamelist.isEmpty()) OnShellDragDrop(this, Fnamelist.last());
      return true;
    }
    default: return false;
  }
}
