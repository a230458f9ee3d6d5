/*
 * Reports escaped exceptions to the user. ShowErrorBox builds the modal box,
 * CurrentExceptionMessage turns the exception in flight into text, and the notify override catches
 * whatever any event handler throws.
 */
#include "app/errorbox.h"

#include <QMessageBox>
#include <exception>

#include "app/language.h"

void ShowErrorBox(const QString& AMessage) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Selvane"), AMessage, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

QString CurrentExceptionMessage() {
  try {
    // Rethrows the exception being handled so its type can be tested; with no exception active
    // this calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    return language::OpsText(std::string(e.what()));
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

TSelvaneApplication::TSelvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TSelvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // The failing handler has unwound (its clean-up ran); tell the user.
    ShowErrorBox(CurrentExceptionMessage());
  }
  return false;
}
