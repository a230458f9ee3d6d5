/*
 * Builds the offset dialog and runs the offset command for one image or a range. EditImageOffsets
 * checks the index and pre-fills the dialog with the image's current offset and any selected
 * range. After OK it maps the mode into TOffsetOptions and passes them to EditOffsets, whose
 * message goes to the caller or to a message box. The dialog checks X, Y and the range in accept()
 * before closing, and returns to single-image mode each time it is shown.
 */
#include "app/dlg_xyeditor.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/dlg_common.h"
#include "core/wmimages.h"
#include "ops/ops.h"

TuFrmXYEditor::TuFrmXYEditor(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("uFrmXYEditor"));
  setWindowTitle(tr("偏移坐标"));

  rg_XYEditor = new TRadioGroup(QStringLiteral("rg_XYEditor"), tr("坐标编辑模式"),
                                {tr("单张编辑"), tr("批量设置"), tr("批量增加偏移")}, 1, this);
  rg_XYEditor->SetItemIndex(0);

  auto* numbers = new QGroupBox(tr("图片序号"), this);
  numbers->setObjectName(QStringLiteral("cxGroupBox1"));
  auto* ng = new QGridLayout(numbers);
  lbl1 = new QLabel(tr("起始序号:"), numbers);
  lbl1->setObjectName(QStringLiteral("lbl1"));
  se_Start = new QSpinBox(numbers);
  se_Start->setObjectName(QStringLiteral("se_Start"));
  lbl2 = new QLabel(tr("结束序号:"), numbers);
  lbl2->setObjectName(QStringLiteral("lbl2"));
  se_End = new QSpinBox(numbers);
  se_End->setObjectName(QStringLiteral("se_End"));
  for (QSpinBox* s : {se_Start, se_End}) {
    // The real upper limit comes from SetMaxImageIndex once the library is known; until then both
    // boxes hold only 0.
    s->setRange(0, 0);
    s->setValue(0);
    // A typed value outside the range comes back into it when the box loses the focus.
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    s->setMinimumWidth(90);
  }
  ng->addWidget(lbl1, 0, 0);
  ng->addWidget(se_Start, 0, 1);
  ng->addWidget(lbl2, 1, 0);
  ng->addWidget(se_End, 1, 1);

  auto* xy = new QGroupBox(tr("坐标"), this);
  xy->setObjectName(QStringLiteral("cxGroupBox2"));
  auto* form = new QFormLayout(xy);
  EditX = new QLineEdit(QStringLiteral("0"), xy);
  EditX->setObjectName(QStringLiteral("EditX"));
  EditX->setAlignment(Qt::AlignRight);
  EditY = new QLineEdit(QStringLiteral("0"), xy);
  EditY->setObjectName(QStringLiteral("EditY"));
  EditY->setAlignment(Qt::AlignRight);
  form->addRow(QStringLiteral("X:"), EditX);
  form->addRow(QStringLiteral("Y:"), EditY);

  lbl3 = new QLabel(tr("PS:对于批量减少偏移，\n使用批量增加偏移 X Y 为负数即可。"), this);
  lbl3->setObjectName(QStringLiteral("lbl3"));
  lbl3->setStyleSheet(QStringLiteral("color: red;"));

  auto* right = new QVBoxLayout;
  right->addWidget(numbers);
  right->addWidget(xy);
  auto* top = new QHBoxLayout;
  top->addWidget(rg_XYEditor);
  top->addLayout(right);
  QHBoxLayout* buttons = OkCancelRow(this, cxButton1, cxButton2, lbl3);
  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(buttons);
  main->setSizeConstraint(QLayout::SetFixedSize);

  connect(rg_XYEditor, &TRadioGroup::ItemIndexChanged, this, &TuFrmXYEditor::rg_XYEditorClick);
  // The dialog starts in single mode, so the range boxes begin disabled.
  SetImageNumberEnable(false);
}

void TuFrmXYEditor::SetImageNumberEnable(bool bo) {
  lbl1->setEnabled(bo);
  se_Start->setEnabled(bo);
  lbl2->setEnabled(bo);
  se_End->setEnabled(bo);
}

void TuFrmXYEditor::SetMaxImageIndex(int nCount) {
  se_Start->setMaximum(nCount);
  se_End->setMaximum(nCount);
}

void TuFrmXYEditor::showEvent(QShowEvent* e) {
  // Every showing starts in single mode. The handler is called directly so the range boxes are
  // disabled whether or not SetItemIndex emits a change.
  rg_XYEditor->SetItemIndex(0);
  rg_XYEditorClick(0);
  QDialog::showEvent(e);
}

void TuFrmXYEditor::accept() {
  // Offsets are stored in 16 bits.
  for (QLineEdit* e : {EditX, EditY}) {
    int32_t v = 0;
    // A value passes only when it parses and fits in 16 bits; 40000, for example, is rejected. X
    // is checked first, and the first bad field gets focus with its text selected.
    if (TryStrToInt(ToStd(e->text()), v) && v >= -32768 && v <= 32767) continue;
    ShowInfoMessage(this, tr("%1 坐标必须是 -32768 到 32767 之间的整数 ！！！")
                              .arg(e == EditX ? QStringLiteral("X") : QStringLiteral("Y")));
    e->setFocus();
    e->selectAll();
    return;
  }
  // Single mode ignores the range boxes, so only modes 1 and 2 require start <= end.
  if (rg_XYEditor->ItemIndex() != 0 && se_Start->value() > se_End->value()) {
    ShowInfoMessage(this, tr("起始序号不能大于结束序号 ！！！"));
    se_Start->setFocus();
    se_Start->selectAll();
    return;
  }
  QDialog::accept();
}

void TuFrmXYEditor::rg_XYEditorClick(int index) { SetImageNumberEnable(index == 1 || index == 2); }

void EditImageOffsets(QWidget* parent, TWMImages& lib, int32_t Index, std::string* AMessage,
                      int32_t RangeStart, int32_t RangeEnd, QString* AEditName) {
  int32_t nW = 0, nH = 0, nX = 0, nY = 0;
  // Returns without showing anything for an index outside the library or for one whose size and
  // offset cannot be read.
  if (Index < 0 || Index >= lib.ImageCount() || !lib.GetImgSize(Index, nW, nH, nX, nY)) return;
  TuFrmXYEditor dlg(parent);
  dlg.SetMaxImageIndex(lib.ImageCount());
  dlg.EditX->setText(QString::number(nX));
  dlg.EditY->setText(QString::number(nY));
  // A range replaces the zero defaults only when it is well formed. Values above the maximum are
  // clamped by the spin boxes.
  if (RangeStart >= 0 && RangeStart <= RangeEnd) {
    dlg.se_Start->setValue(RangeStart);
    dlg.se_End->setValue(RangeEnd);
  }
  if (dlg.exec() != QDialog::Accepted) return;

  TOffsetOptions opt;
  // Any index other than 1 or 2 falls back to single mode.
  switch (dlg.rg_XYEditor->ItemIndex()) {
    case 1: opt.Mode = omSetRange; break;
    case 2: opt.Mode = omAddRange; break;
    default: opt.Mode = omSingle; break;
  }
  opt.Index = Index;
  opt.StartIndex = dlg.se_Start->value();
  opt.EndIndex = dlg.se_End->value();
  opt.XText = ToStd(dlg.EditX->text());
  opt.YText = ToStd(dlg.EditY->text());
  // The name is written before EditOffsets runs, so it is already set if that call throws.
  if (AEditName)
    *AEditName = opt.Mode == omSingle
                     ? TuFrmXYEditor::tr("修改坐标 %1").arg(Index)
                     : TuFrmXYEditor::tr("修改坐标 %1-%2").arg(opt.StartIndex).arg(opt.EndIndex);
  const TOffsetResult r = EditOffsets(lib, opt);
  if (AMessage)
    *AMessage = r.Message;
  else
    ShowInfoMessage(parent, r.Message);
}
