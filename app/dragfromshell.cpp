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
  if (!w) throw SelvaneError("The DragFromShell's Owner must be a TWinControl");
  return w;
}
bool HasLocalFiles(const QMimeData* m) {
  if (!m || !m->hasUrls()) return false;
  for (const QUrl& u : m->urls())
    if (u.isLocalFile()) return true;
  return false;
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
      if (HasLocalFiles(e->mimeData())) {
        e->acceptProposedAction();
        return true;
      }
      return false;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      if (!HasLocalFiles(e->mimeData())) return false;
      Fnamelist.clear();
      for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) Fnamelist.append(u.toLocalFile());
      e->acceptProposedAction();
      if (OnShellDragDrop && !Fnamelist.isEmpty()) OnShellDragDrop(this, Fnamelist.last());
      return true;
    }
    default: return false;
  }
}
