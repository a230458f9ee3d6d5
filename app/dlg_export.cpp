/*
 * Builds the batch export dialog and runs an export of the range typed into it. ExportResource
 * opens the dialog on a document with the start and end fields filled in. OK reads the folder,
 * range, skip-empty choice and format into TExportOptions and hands them to ExportImages on the
 * document's library while the document is marked busy. A thrown error is reported and the dialog
 * stays open; otherwise any non-empty result message is shown.
 */
#include "app/dlg_export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/document.h"
#include "core/wmimages.h"
#include "ops/ops.h"

TuFrmExport::TuFrmExport(QWidget* parent) : TBatchDialog(parent) {
  setObjectName(QStringLiteral("uFrmExport"));
  setWindowTitle(tr("批量导出图片"));

  RzLabel = new QLabel(tr("图片文件夹:"), this);
  RzLabel->setObjectName(QStringLiteral("RzLabel"));
  QHBoxLayout* folder = FolderField(EditFileDir, EditFileDirButton);

  cxGroupBox1 = ImageRangeGroup(this, EditX, EditY);

  chk_skipEmpty = new QCheckBox(tr("不导出空图片"), this);
  chk_skipEmpty->setObjectName(QStringLiteral("chk_skipEmpty"));

  FormatCombo = new QComboBox(this);
  FormatCombo->setObjectName(QStringLiteral("FormatCombo"));
  FormatCombo->addItem(QStringLiteral("BMP"));
  FormatCombo->addItem(QStringLiteral("PNG"));
  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(new QLabel(tr("图片格式:"), this));
  formatRow->addWidget(FormatCombo);
  formatRow->addStretch(1);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(RzLabel);
  folderRow->addLayout(folder, 1);
  auto* main = new QVBoxLayout(this);
  main->addLayout(folderRow);
  main->addWidget(cxGroupBox1);
  main->addWidget(chk_skipEmpty);
  main->addLayout(formatRow);
  main->addLayout(ButtonRow());
  main->addWidget(ProgressBar);
  setMinimumWidth(460);

  SetStoppable(true);
  connect(BitBtnOK, &QPushButton::clicked, this, &TuFrmExport::BitBtnOKClick);
}

void TuFrmExport::BitBtnOKClick() {
  // Returns at once while a run is already in progress or when no library is attached.
  if (Working() || !Library()) return;
  TExportOptions opt;
  opt.Folder = ToStd(EditFileDir->text());
  opt.StartIndex = StrToIntDef(ToStd(EditX->text()), 0);
  opt.EndIndex = StrToIntDef(ToStd(EditY->text()), 0);
  opt.SkipEmpty = chk_skipEmpty->isChecked();
  // Index 1 is the PNG entry, added second; any other index, including -1 for no selection, picks
  // BMP.
  opt.Format = FormatCombo->currentIndex() == 1 ? efPng : efBmp;
  TExportResult r;
  try {
    // TBusy marks the document busy only for the export call, and its destructor clears the mark
    // even when ExportImages throws.
    TLibraryDocument::TBusy busy(*Document());
    r = ExportImages(*Library(), opt, Progress());
  } catch (const std::exception& e) {
    ReportCommandError(this, e);
    return;
  }
  // An empty or out-of-range span exports nothing and says nothing.
  if (!r.Message.empty()) ShowInfoMessage(this, r.Message);
}

void ExportResource(QWidget* parent, TLibraryDocument& ADoc, int32_t StartIndex, int32_t EndIndex) {
  if (!ADoc.IsOpen()) return;
  TuFrmExport dlg(parent);
  dlg.SetDocument(&ADoc);
  dlg.EditX->setText(QString::number(StartIndex));
  dlg.EditY->setText(QString::number(EndIndex));
  // Progress starts at 0 of 100 each time the dialog opens.
  dlg.ProgressBar->setRange(0, 100);
  dlg.ProgressBar->setValue(0);
  dlg.exec();
}
