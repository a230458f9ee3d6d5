#include "app/dlg_export.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/wmimages.h"
#include "ops/ops.h"

TuFrmExport::TuFrmExport(QWidget* parent) : TBatchDialog(parent) {
  setObjectName(QStringLiteral("uFrmExport"));
  setWindowTitle(QStringLiteral("批量导出图片"));

  RzLabel = new QLabel(QStringLiteral("图片文件夹:"), this);
  RzLabel->setObjectName(QStringLiteral("RzLabel"));
  QHBoxLayout* folder = FolderField(EditFileDir, EditFileDirButton);

  cxGroupBox1 = new QGroupBox(QStringLiteral("图片编号"), this);
  cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
  auto* g = new QGridLayout(cxGroupBox1);
  EditX = new QLineEdit(cxGroupBox1);
  EditX->setObjectName(QStringLiteral("EditX"));
  EditX->setAlignment(Qt::AlignRight);
  EditY = new QLineEdit(cxGroupBox1);
  EditY->setObjectName(QStringLiteral("EditY"));
  EditY->setAlignment(Qt::AlignRight);
  g->addWidget(new QLabel(QStringLiteral("起始编号:"), cxGroupBox1), 0, 0);
  g->addWidget(EditX, 0, 1);
  g->addWidget(new QLabel(QStringLiteral("结束编号:"), cxGroupBox1), 0, 2);
  g->addWidget(EditY, 0, 3);

  chk_skipEmpty = new QCheckBox(QStringLiteral("不导出空图片"), this);
  chk_skipEmpty->setObjectName(QStringLiteral("chk_skipEmpty"));

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(RzLabel);
  folderRow->addLayout(folder, 1);
  auto* main = new QVBoxLayout(this);
  main->addLayout(folderRow);
  main->addWidget(cxGroupBox1);
  main->addWidget(chk_skipEmpty);
  main->addLayout(ButtonRow());
  main->addWidget(ProgressBar);
  setMinimumWidth(460);

  connect(BitBtnOK, &QPushButton::clicked, this, &TuFrmExport::BitBtnOKClick);
}

void TuFrmExport::BitBtnOKClick() {
  if (FWorking || !FImageFile) return;
  SetWorking(true);
  TExportOptions opt;
  opt.Folder = ToStd(EditFileDir->text());
  opt.StartIndex = StrToIntDef(ToStd(EditX->text()), 0);
  opt.EndIndex = StrToIntDef(ToStd(EditY->text()), 0);
  opt.SkipEmpty = chk_skipEmpty->isChecked();
  TExportResult r;
  try {
    r = ExportImages(*FImageFile, opt, GuiProgress(ProgressBar));
  } catch (const std::exception& e) {
    SetWorking(false);
    ReportCommandError(this, e);
    return;
  }
  SetWorking(false);
  // An empty or out-of-range span exports nothing and says nothing.
  if (!r.Message.empty()) ShowInfoMessage(this, r.Message);
}

void ExportResource(QWidget* parent, TWMImages* AImageFile, int32_t StartIndex,
                    int32_t EndIndex) {
  if (!AImageFile) return;
  TuFrmExport dlg(parent);
  dlg.FImageFile = AImageFile;
  dlg.EditX->setText(QString::number(StartIndex));
  dlg.EditY->setText(QString::number(EndIndex));
  dlg.ProgressBar->setRange(0, 100);
  dlg.ProgressBar->setValue(0);
  dlg.exec();
}
