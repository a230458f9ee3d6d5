/*
 * Deletes or blanks a range of images in a document's library from a TBatchDialog. RunDeleteDialog
 * fills the range fields and runs the dialog modally. OK reads the range and mode, names the edit,
 * and calls DeleteImages while a TBusy guard is held.
 */
#include "app/dlg_delimages.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/document.h"
#include "core/wmimages.h"
#include "ops/ops.h"

TuFrmDelImages::TuFrmDelImages(QWidget* parent) : TBatchDialog(parent) {
  setObjectName(QStringLiteral("uFrmDelImages"));
  setWindowTitle(tr("删除图片"));

  cxGroupBox1 = ImageRangeGroup(this, EditX, EditY);

  RadioGroup =
      new TRadioGroup(QStringLiteral("RadioGroup"), tr("删除方式"),
                      {tr("彻地删除"), tr("空图片替换"), tr("空图片标记微端下载")}, 3, this);
  RadioGroup->SetItemIndex(0);

  auto* main = new QVBoxLayout(this);
  main->addWidget(cxGroupBox1);
  main->addWidget(RadioGroup);
  main->addLayout(ButtonRow());
  main->addWidget(ProgressBar);
  setMinimumWidth(420);

  connect(BitBtnOK, &QPushButton::clicked, this, &TuFrmDelImages::BitBtnOKClick);
}

void TuFrmDelImages::BitBtnOKClick() {
  // The click is ignored while a command runs or when the document has no library.
  if (Working() || !Library()) return;
  TDeleteOptions opt;
  // Text that does not parse becomes 0, the default passed to StrToIntDef.
  opt.StartIndex = StrToIntDef(ToStd(EditX->text()), 0);
  opt.EndIndex = StrToIntDef(ToStd(EditY->text()), 0);
  switch (RadioGroup->ItemIndex()) {
    case 1: opt.Mode = dmFill; break;
    case 2: opt.Mode = dmMiniClient; break;
    // Item 0, and -1 when nothing is selected, both delete.
    default: opt.Mode = dmDelete; break;
  }
  TDeleteResult r;
  try {
    TLibraryDocument::TBusy busy(*Document());
    const QString range = QStringLiteral("%1-%2").arg(opt.StartIndex).arg(opt.EndIndex);
    // The edit is named before DeleteImages runs. Every mode except fill gets the delete label.
    Document()->NameEdit(opt.Mode == dmFill ? tr("空图片代替 %1").arg(range)
                                            : tr("删除 %1").arg(range));
    r = DeleteImages(*Library(), opt);
  } catch (const std::exception& e) {
    // The dialog stays open after an error of the library.
    ReportCommandError(this, e);
    // After an exception the dialog is not accepted, so the user can change the range and retry.
    return;
  }
  // A message appears only when DeleteImages reports it was called and has text to show. The
  // dialog then closes as accepted.
  if (r.Called && !r.Message.empty()) ShowInfoMessage(this, r.Message);
  accept();
}

void RunDeleteDialog(QWidget* parent, TLibraryDocument& ADoc, int32_t StartIndex,
                     int32_t EndIndex) {
  if (!ADoc.IsOpen()) return;
  TuFrmDelImages dlg(parent);
  // SetStoppable is not called, so during a run Close is disabled rather than turned into 停止.
  dlg.SetDocument(&ADoc);
  dlg.ProgressBar->setRange(0, 100);
  dlg.ProgressBar->setValue(0);
  dlg.EditX->setText(QString::number(StartIndex));
  dlg.EditY->setText(QString::number(EndIndex));
  dlg.exec();
}
