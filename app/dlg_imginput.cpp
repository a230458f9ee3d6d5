/*
 * Provides the small dialog that asks for an X/Y offset and an import mode. GetImageInput
 * pre-fills it from the caller's values and copies the edited values back only when the dialog is
 * accepted.
 */
#include "app/dlg_imginput.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dlg_common.h"

TuFrmImgInput::TuFrmImgInput(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("uFrmImgInput"));
  setWindowTitle(tr("图片导入"));

  auto* box = new QGroupBox(tr("坐标"), this);
  box->setObjectName(QStringLiteral("cxGroupBox1"));
  auto* form = new QFormLayout(box);
  EditX = new QLineEdit(QStringLiteral("0"), box);
  EditX->setObjectName(QStringLiteral("EditX"));
  EditX->setAlignment(Qt::AlignRight);
  EditY = new QLineEdit(QStringLiteral("0"), box);
  EditY->setObjectName(QStringLiteral("EditY"));
  EditY->setAlignment(Qt::AlignRight);
  form->addRow(QStringLiteral("X:"), EditX);
  form->addRow(QStringLiteral("Y:"), EditY);

  cxRadioGroup1 = new TRadioGroup(QStringLiteral("cxRadioGroup1"), tr("导入方式"),
                                  {tr("覆盖图片"), tr("插入图片"), tr("添加到末尾")}, 1, this);
  // Append at the end is the preselected mode.
  cxRadioGroup1->SetItemIndex(2);

  auto* top = new QHBoxLayout;
  top->addWidget(box);
  top->addWidget(cxRadioGroup1);
  QHBoxLayout* buttons = OkCancelRow(this, cxButton1, cxButton2);
  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(buttons);
  main->setSizeConstraint(QLayout::SetFixedSize);
}

// Parses base-10 text with QString::toInt. Any failure, such as empty text, "12a" or a value
// outside int, yields 0.
static int32_t DecimalOrZero(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  return ok ? v : 0;
}

bool GetImageInput(QWidget* parent, int32_t& X, int32_t& Y, int& _Type) {
  TuFrmImgInput dlg(parent);
  dlg.EditX->setText(QString::number(X));
  dlg.EditY->setText(QString::number(Y));
  if (dlg.exec() != QDialog::Accepted) return false;
  X = DecimalOrZero(dlg.EditX->text());
  Y = DecimalOrZero(dlg.EditY->text());
  // The mode index is returned unchanged: 0 overwrite, 1 insert, 2 append.
  _Type = dlg.cxRadioGroup1->ItemIndex();
  return true;
}
