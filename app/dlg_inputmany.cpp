/*
 * Builds the batch import dialog and runs its import on the attached document's library. The
 * content group (pictures and offsets, pictures, offsets, empty images) and the mode group
 * (append, insert by number, overwrite by number) enable and disable the other fields through
 * RadioGroup1Click and RadioGroup3Click. Two spin boxes sit over blanks inside the checkbox
 * caption and are placed again whenever the dialog is shown or resized. OK either imports a sprite
 * sheet named by a .json path, or collects every field into TImportOptions for ImportImages. It
 * then names the edit and reports the result.
 */
#include "app/dlg_inputmany.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "app/document.h"
#include "core/wmimages.h"
#include "ops/ops.h"

namespace {
// The spin fields sit inside the blanks of this caption.
QString Prefix() { return QCoreApplication::translate("TuFrmInputMany", "每隔"); }
// This run of spaces reserves room in the caption for each spin box, and PlaceSpinFields measures
// the same string to size them. Changing it therefore moves and resizes both fields.
const QString kBlank = QStringLiteral("            ");
QString Middle() { return QCoreApplication::translate("TuFrmInputMany", "张图插入"); }
}  // namespace

TuFrmInputMany::TuFrmInputMany(QWidget* parent) : TBatchDialog(parent) {
  setObjectName(QStringLiteral("uFrmInputMany"));
  setWindowTitle(tr("批量导入图片"));

  RadioGroup1 = new TRadioGroup(QStringLiteral("RadioGroup1"), tr("导入内容"),
                                {tr("图片和坐标"), tr("图片"), tr("坐标"), tr("空图片")}, 4, this);
  RadioGroup1->SetItemIndex(0);

  RzLabel = new QLabel(tr("图片位置:"), this);
  RzLabel->setObjectName(QStringLiteral("RzLabel"));
  QHBoxLayout* folder = FolderField(EditFileDir, EditFileDirButton);

  GroupBox2 = new QGroupBox(tr("图片索引号"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  auto* g2 = new QGridLayout(GroupBox2);
  EditX = new QLineEdit(GroupBox2);
  EditX->setObjectName(QStringLiteral("EditX"));
  EditY = new QLineEdit(GroupBox2);
  EditY->setObjectName(QStringLiteral("EditY"));
  g2->addWidget(new QLabel(tr("起始编号:"), GroupBox2), 0, 0);
  g2->addWidget(EditX, 0, 1);
  g2->addWidget(new QLabel(tr("结束编号:"), GroupBox2), 1, 0);
  g2->addWidget(EditY, 1, 1);

  RadioGroup3 = new TRadioGroup(QStringLiteral("RadioGroup3"), tr("导入方式"),
                                {tr("从末尾添加"), tr("按编号插入"), tr("按编号覆盖")}, 1, this);
  RadioGroup3->SetItemIndex(0);

  GroupBox4 = new QGroupBox(tr("坐标获得方式"), this);
  GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
  auto* g4 = new QGridLayout(GroupBox4);
  RadioButton1 = new QRadioButton(tr("同名坐标文件"), GroupBox4);
  RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton2 = new QRadioButton(tr("相同坐标"), GroupBox4);
  RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
  RadioButton1->setChecked(true);
  EditXY = new QLineEdit(QStringLiteral("0,0"), GroupBox4);
  EditXY->setObjectName(QStringLiteral("EditXY"));
  g4->addWidget(RadioButton1, 0, 0, 1, 2);
  g4->addWidget(RadioButton2, 1, 0);
  g4->addWidget(EditXY, 1, 1);

  CheckBoxEmpty1X1 = new QCheckBox(
      tr("1X1尺寸黑底图片以空图片处理（其他工具可能会将空图导出为1X1尺寸的黑底图片）"), this);
  CheckBoxEmpty1X1->setObjectName(QStringLiteral("CheckBoxEmpty1X1"));

  // The caption reads prefix, blank, middle, blank, suffix. The spin boxes are children of the
  // checkbox, so they move with it and cover the two blanks.
  CheckBoxInputEmpty = new QCheckBox(Prefix() + kBlank + Middle() + kBlank + tr("张空图"), this);
  CheckBoxInputEmpty->setObjectName(QStringLiteral("CheckBoxInputEmpty"));
  EditSkipNum = new QSpinBox(CheckBoxInputEmpty);
  EditSkipNum->setObjectName(QStringLiteral("EditSkipNum"));
  EditAddNum = new QSpinBox(CheckBoxInputEmpty);
  EditAddNum->setObjectName(QStringLiteral("EditAddNum"));
  for (QSpinBox* s : {EditSkipNum, EditAddNum}) {
    s->setRange(INT_MIN, INT_MAX);  // no limits
    s->setValue(0);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    s->setAlignment(Qt::AlignRight);
  }

  auto* left = new QVBoxLayout;
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(RzLabel);
  folderRow->addLayout(folder, 1);
  left->addWidget(RadioGroup1);
  left->addLayout(folderRow);
  auto* mid = new QHBoxLayout;
  mid->addWidget(GroupBox2);
  mid->addWidget(RadioGroup3);
  mid->addWidget(GroupBox4);
  left->addLayout(mid);
  left->addWidget(CheckBoxEmpty1X1);
  left->addWidget(CheckBoxInputEmpty);

  auto* main = new QVBoxLayout(this);
  main->addLayout(left);
  main->addLayout(ButtonRow());
  main->addWidget(ProgressBar);

  // These handlers are connected after the initial SetItemIndex calls, so those presets do not
  // trigger them.
  connect(RadioGroup1, &TRadioGroup::ItemIndexChanged, this, &TuFrmInputMany::RadioGroup1Click);
  connect(RadioGroup3, &TRadioGroup::ItemIndexChanged, this, &TuFrmInputMany::RadioGroup3Click);
  SetStoppable(true);
  connect(BitBtnOK, &QPushButton::clicked, this, &TuFrmInputMany::BitBtnOKClick);
}

// Resets every dependent field to its default first, then applies the choice. For t_SM the folder
// and the placement-file option are disabled and the common offset is forced. Ends with
// RadioGroup3Click, which turns the empty-run fields back on only in append mode.
void TuFrmInputMany::RadioGroup1Click() {
  RadioButton1->setEnabled(true);
  RadioButton2->setEnabled(true);
  RadioButton1->setChecked(true);
  EditFileDir->setEnabled(true);
  EditFileDirButton->setEnabled(true);
  CheckBoxInputEmpty->setEnabled(false);
  EditSkipNum->setEnabled(false);
  EditAddNum->setEnabled(false);
  if (RadioGroup1->ItemIndex() == t_SM) {
    EditFileDir->setEnabled(false);
    EditFileDirButton->setEnabled(false);
    RadioButton1->setEnabled(false);
    RadioButton2->setChecked(true);
  }
  RadioGroup3Click();
}

void TuFrmInputMany::RadioGroup3Click() {
  const bool add = RadioGroup3->ItemIndex() == t_Add;
  CheckBoxInputEmpty->setEnabled(add);
  EditSkipNum->setEnabled(add);
  EditAddNum->setEnabled(add);
}

// Finds where the checkbox draws its caption text and puts each spin box over one blank. For
// example, with the text starting at x=20, a prefix 24 px wide and a blank 48 px wide: x1 is 44,
// and EditSkipNum gets x=46 and width 44. EditAddNum starts after that blank and the middle text.
void TuFrmInputMany::PlaceSpinFields() {
  QStyleOptionButton opt;
  opt.initFrom(CheckBoxInputEmpty);
  opt.text = CheckBoxInputEmpty->text();
  const QRect text = CheckBoxInputEmpty->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt,
                                                                 CheckBoxInputEmpty);
  const QFontMetrics fm(CheckBoxInputEmpty->font());
  const int blank = fm.horizontalAdvance(kBlank);
  const int h = CheckBoxInputEmpty->height();
  const int x1 = text.left() + fm.horizontalAdvance(Prefix());
  const int x2 = x1 + blank + fm.horizontalAdvance(Middle());
  // Two pixels of margin on each side keep each box inside its blank.
  EditSkipNum->setGeometry(x1 + 2, 0, blank - 4, h);
  EditAddNum->setGeometry(x2 + 2, 0, blank - 4, h);
}

void TuFrmInputMany::resizeEvent(QResizeEvent* e) {
  TBatchDialog::resizeEvent(e);
  // The caption's position depends on the checkbox's current geometry, so the boxes are placed
  // again after every resize.
  PlaceSpinFields();
}

void TuFrmInputMany::showEvent(QShowEvent* e) {
  TBatchDialog::showEvent(e);
  PlaceSpinFields();
}

void TuFrmInputMany::BitBtnOKClick() {
  // Ignored while a run is in progress or when no library is attached.
  if (Working() || !Library()) return;
  TImportOptions opt;
  // The group indices are cast straight to the option enums. The order of the radio captions must
  // therefore match the order of TLoadBitmapType and TAddBitmapType.
  opt.LoadType = static_cast<TLoadBitmapType>(RadioGroup1->ItemIndex());
  opt.AddType = static_cast<TAddBitmapType>(RadioGroup3->ItemIndex());
  opt.Folder = ToStd(EditFileDir->text());
  opt.StartIndex = StrToIntDef(ToStd(EditX->text()), 0);
  opt.EndIndex = StrToIntDef(ToStd(EditY->text()), 0);
  // Unchecked means the offset text in EditXY is used for every image.
  opt.PlacementFiles = RadioButton1->isChecked();
  opt.CommonOffset = ToStd(EditXY->text());
  opt.Empty1x1 = CheckBoxEmpty1X1->isChecked();
  opt.InsertEmpty = CheckBoxInputEmpty->isChecked();
  opt.SkipNum = EditSkipNum->value();
  opt.AddNum = EditAddNum->value();
  // A sprite sheet's description in place of a folder: its images are
  // appended in order with their offsets; the other choices do not apply.
  const std::string sheet = TrimText(opt.Folder);
  // The trimmed path must end in .json, in any letter case, and the file must exist. Any other
  // text falls through to the folder import below.
  if (UpperCase(ExtractFileExt(sheet)) == ".JSON" && FileExists(sheet)) {
    TSheetImportResult sr;
    try {
      TLibraryDocument::TBusy busy(*Document());
      sr = ImportSheet(*Library(), sheet, GuiProgress(ProgressBar));
      // The edit is named with pictures plus empty images; for example, 5 pictures and 2 empties
      // give a count of 7.
      Document()->NameEdit(tr("批量导入 %1 张图片").arg(sr.Pictures + sr.Empties));
    } catch (const std::exception& e) {
      ReportCommandError(this, e);
      return;
    }
    // A locked library's message is shown alone. Any other refusal gets the general failure text
    // in front of its own message.
    const bool locked = sr.Message == opsmsg::kLocked;
    ShowInfoMessage(this, sr.Refused && !locked
                              ? std::string(opsmsg::kImportFailed) + "\n\n" + sr.Message
                              : sr.Message);
    // Only a sheet import that was not refused closes the dialog.
    if (!sr.Refused) accept();
    return;
  }
  TImportResult r;
  try {
    TLibraryDocument::TBusy busy(*Document());
    r = ImportImages(*Library(), opt, Progress());
    // The edit is named after r.Handed, the number of images given to the library.
    Document()->NameEdit(tr("批量导入 %1 张图片").arg(r.Handed));
  } catch (const std::exception& e) {
    // The dialog stays open; what was handed to the library stays in it.
    ReportCommandError(this, e);
    return;
  }
  // The result message goes through OpsText before any list of unreadable files is appended.
  QString text = language::OpsText(r.Message);
  if (!r.UnreadableFiles.empty())
    // Name the files that could not be read; they were stored as empty images.
    text += FileListText(tr("\n\n以下 %n 个文件无法读取（已损坏或不完整），已作为空图片导入：",
                            nullptr, static_cast<int>(r.UnreadableFiles.size())),
                         r.UnreadableFiles);
  ShowInfoMessage(this, text);
  // A refused import (no folder, missing folder) leaves the dialog open so
  // the user can correct the folder.
  if (!r.Refused) accept();
}

void ImportResource(QWidget* parent, TLibraryDocument& ADoc, int32_t StartIndex) {
  if (!ADoc.IsOpen()) return;
  TuFrmInputMany dlg(parent);
  dlg.SetDocument(&ADoc);
  dlg.ProgressBar->setRange(0, 100);
  dlg.ProgressBar->setValue(0);
  dlg.EditX->setText(QString::number(StartIndex));
  // The end field starts at the last index; with an empty library that is -1.
  dlg.EditY->setText(QString::number(ADoc.Library()->ImageCount() - 1));
  dlg.exec();
}
