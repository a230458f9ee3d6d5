#include "app/passworddialog.h"

#include "app/dlg_common.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDataEncForm::TDataEncForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DataEncForm"));
  setWindowTitle(QStringLiteral("素材加密"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  LabelCaption = new QLabel(QStringLiteral("请输入密码："), this);
  LabelCaption->setObjectName(QStringLiteral("LabelCaption"));
  EditPwd = new QLineEdit(this);
  EditPwd->setObjectName(QStringLiteral("EditPwd"));
  // Neither button reacts to Enter: the user must press one.
  QHBoxLayout* buttons = OkCancelRow(this, cxButton1, cxButton2, false);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(16, 16, 16, 12);
  lay->addWidget(LabelCaption);
  lay->addWidget(EditPwd);
  lay->addSpacing(8);
  lay->addLayout(buttons);
  setFixedSize(320, 130);
}

void TDataEncForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

bool GetDataPassword(const QString& ACaption, QString& Password, QWidget* parent) {
  if (!parent) parent = QApplication::activeWindow();
  TDataEncForm form(parent);
  form.EditPwd->setText(Password);
  form.LabelCaption->setText(ACaption);
  const bool ok = form.exec() == QDialog::Accepted;
  Password = form.EditPwd->text();
  return ok;
}
