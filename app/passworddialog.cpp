/*
 * Builds the password prompt and runs it. GetDataPassword fills a TDataEncForm with the caller's
 * caption and current password, shows it modally, then copies the field's text back. The window is
 * a fixed 340 by 130: the caption, the hidden-text field, and a row holding the show-password box
 * and the two buttons.
 */
#include "app/passworddialog.h"

#include "app/dlg_common.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDataEncForm::TDataEncForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DataEncForm"));
  setWindowTitle(tr("素材加密"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  LabelCaption = new QLabel(tr("请输入密码："), this);
  LabelCaption->setObjectName(QStringLiteral("LabelCaption"));
  EditPwd = new QLineEdit(this);
  EditPwd->setObjectName(QStringLiteral("EditPwd"));
  // Hidden while typed, as any password field; the box shows it on demand.
  EditPwd->setEchoMode(QLineEdit::Password);
  ShowPassword = new QCheckBox(tr("显示密码"), this);
  ShowPassword->setObjectName(QStringLiteral("ShowPassword"));
  connect(ShowPassword, &QCheckBox::toggled, this,
          [this](bool on) { EditPwd->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
  // Enter confirms ("确定" is the default button), Escape cancels.
  QHBoxLayout* buttons = OkCancelRow(this, cxButton1, cxButton2, ShowPassword);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(16, 16, 16, 12);
  lay->addWidget(LabelCaption);
  lay->addWidget(EditPwd);
  lay->addSpacing(8);
  lay->addLayout(buttons);
  setFixedSize(340, 130);
}

bool GetDataPassword(const QString& ACaption, QString& Password, QWidget* parent) {
  // Without a given parent, the active window (if there is one) owns the modal dialog.
  if (!parent) parent = QApplication::activeWindow();
  TDataEncForm form(parent);
  form.EditPwd->setText(Password);
  // Selected, so that the first key typed replaces the pre-filled password instead of appending to
  // it.
  form.EditPwd->selectAll();
  form.LabelCaption->setText(ACaption);
  const bool ok = form.exec() == QDialog::Accepted;
  Password = form.EditPwd->text();
  return ok;
}
