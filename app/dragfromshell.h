#pragma once
// Accepts files dropped on a window from the desktop shell.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class TDragFromShell : public QObject {
  Q_OBJECT
 public:
  // Aowner must be a widget; it becomes the drop target.
  explicit TDragFromShell(QObject* Aowner);
  ~TDragFromShell() override;

  void SetEnabled(bool AEnabled);

  // Full paths of the items of the last drop, in the order the shell gave them.
  QStringList Fnamelist;
  // Raised once per drop with the path of the last item.
  std::function<void(QObject* Sender, const QString& FileName)> OnShellDragDrop;
  // Decides whether a drag of these paths is taken (all are taken without it).
  std::function<bool(const QStringList& Paths)> Accepts;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* FOwner;
};
