#pragma once
// The application's standard error box: every exception that escapes an event
// handler ends up here and is shown to the user in one modal box.
#include <QApplication>
#include <QString>

class QWidget;

// Shows the standard error box (title "Selvane", the message, one OK button)
// modally over the active window.
void ShowErrorBox(const QString& AMessage);

// Message of an exception caught with catch (...) inside a handler; call it
// from the catch block only.
QString CurrentExceptionMessage();

// Runs a handler and shows what it throws in the standard error box, so a
// failing command never unwinds through the toolkit.
template <class Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    ShowErrorBox(CurrentExceptionMessage());
  }
}

// The application object: catches what event handlers throw, so that a
// failing command reports its error instead of ending the program.
class TSelvaneApplication : public QApplication {
 public:
  TSelvaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
