#include "app/passworddialog.h"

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
  cxButton1 = new QPushButton(QStringLiteral("确定"), this);
  cxButton1->setObjectName(QStringLiteral("cxButton1"));
  cxButton2 = new QPushButton(QStringLiteral("取消"), this);
  cxButton2->setObjectName(QStringLiteral("cxButton2"));
  // Neither button reacts to Enter: the user must press one.
  for (QPushButton* b : {cxButton1, cxButton2}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  connect(cxButton1, &QPushButton::clicked, this, &QDialog::accept);
  connect(cxButton2, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cxButton1);
  buttons->addWidget(cxButton2);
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
