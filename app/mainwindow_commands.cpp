// Editing commands of the main window's toolbar and the drop of picture files.
#include "app/mainwindow.h"

void TFMain::RzToolButton3Click() {}
void TFMain::RzToolButton14Click() {}
void TFMain::RzToolButton4Click() {}
void TFMain::RzToolButton5Click() {}
void TFMain::RzToolButton6Click() {}
void TFMain::RzToolButton7Click() {}
void TFMain::RzToolButton8Click() {}
void TFMain::RzToolButton9Click() {}
void TFMain::RzToolButton12Click() {}
void TFMain::RzToolButton13Click() {}
void TFMain::ChangePassword() {}
void TFMain::DropFiles(QObject* Sender, const QString& Filename) {
  (void)Sender;
  (void)Filename;
}
void TFMain::ADDFilename(const QStringList& str) { (void)str; }
