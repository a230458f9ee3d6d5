/*
 * Shows the "新建" dialog, which chooses among three library kinds. It opens with the first item
 * selected.
 */
#include "app/dlg_createdata.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dlg_common.h"

TuFrmCreateData::TuFrmCreateData(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("uFrmCreateData"));
  setWindowTitle(tr("新建"));

  RadioGroup = new TRadioGroup(
      QStringLiteral("RadioGroup"), tr("类型"),
      {tr(".Data(Kolvan资源格式)"), tr(".Wzl(新格式)"), tr(".pak(Kolvan资源格式)")}, 1, this);
  RadioGroup->SetItemIndex(0);

  QHBoxLayout* buttons = OkCancelRow(this, cxButton1, cxButton2);
  auto* main = new QVBoxLayout(this);
  main->addWidget(RadioGroup);
  main->addLayout(buttons);
  main->setSizeConstraint(QLayout::SetFixedSize);
}

bool GetFileType(QWidget* parent, int& FileType) {
  TuFrmCreateData dlg(parent);
  const bool ok = dlg.exec() == QDialog::Accepted;
  // The index is read even after a cancel, so FileType always gets a value, 0 unless the user
  // changed the selection.
  FileType = dlg.RadioGroup->ItemIndex();
  return ok;
}
