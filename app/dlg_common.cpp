/*
 * Holds the widgets and helpers shared by the command dialogs: a radio group addressed by index,
 * message and yes/no boxes, a folder browser, and a progress callback that keeps the event loop
 * running. TBatchDialog ties its OK and Close buttons to the busy state of one document through
 * the busyChanged signal. Its Progress() callback reads a stop flag that reject() sets, so a
 * stoppable run ends between pictures while the dialog stays open. Callers must call SetDocument
 * before the dialog is shown.
 */
#include "app/dlg_common.h"

#include "app/document.h"
#include "app/errorbox.h"
#include "app/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>

#include "core/fileio.h"

TRadioGroup::TRadioGroup(const QString& name, const QString& title, const QStringList& items,
                         int columns, QWidget* parent)
    : QGroupBox(title, parent), FGroup(new QButtonGroup(this)) {
  setObjectName(name);
  auto* grid = new QGridLayout(this);
  if (columns < 1) columns = 1;
  // Items fill the columns top to bottom. For example, 5 items in 2 columns give 3 rows, and item
  // 3 lands at row 0, column 1. With no items the row count is 0, and the guard below avoids a
  // modulo by zero.
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setObjectName(name + QLatin1Char('_') + QString::number(i));
    // The button id equals the item index, so checkedId() returns the index, or -1 when nothing is
    // checked.
    FGroup->addButton(b, i);
    FButtons.push_back(b);
    // Items run down the first column, then the next, as a classic radio group.
    grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
  }
  // idToggled fires both for the button being unchecked and for the one being checked, so only the
  // checked side emits, giving one signal per change.
  connect(FGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) emit ItemIndexChanged(id);
  });
}

int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  // An out-of-range index clears the selection. An exclusive group will not let its checked button
  // be unchecked, so exclusivity is switched off around the uncheck. The -1 signal is emitted by
  // hand because the toggle handler only reports buttons turned on. When nothing is checked, no
  // signal is sent.
  if (index < 0 || index >= Count()) {
    if (auto* b = FGroup->checkedButton()) {
      FGroup->setExclusive(false);
      b->setChecked(false);
      FGroup->setExclusive(true);
      emit ItemIndexChanged(-1);
    }
    return;
  }
  // Checking a button that is already checked toggles nothing, so no ItemIndexChanged is emitted
  // in that case.
  FButtons[index]->setChecked(true);
}

QRadioButton* TRadioGroup::Button(int index) const {
  return index >= 0 && index < Count() ? FButtons[index] : nullptr;
}

QString MessageTitle() { return QCoreApplication::translate("dialogs", "提示信息"); }

void ShowInfoMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, MessageTitle(), text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setObjectName(QStringLiteral("btnOK"));
  box.exec();
}

QString FileListText(const QString& intro, const std::vector<std::string>& files) {
  QString text = intro;
  // At most 20 names are listed. With 25 files, the text is the intro, 20 names, and a final line
  // with an ellipsis.
  const size_t shown = std::min<size_t>(files.size(), 20);
  for (size_t i = 0; i < shown; ++i)
    text += QStringLiteral("\n") + QString::fromStdString(ExtractFileName(files[i]));
  if (shown < files.size()) text += QStringLiteral("\n……");
  return text;
}

bool AskYesNo(QWidget* parent, const QString& text, const char* dontAskKey) {
  // A key already stored as true answers yes without showing the box.
  if (dontAskKey && settings::Value(dontAskKey, false)) return true;
  QMessageBox box(QMessageBox::Question, MessageTitle(), text, QMessageBox::Yes | QMessageBox::No,
                  parent);
  if (dontAskKey) {
    // The box is the parent of the check box, so it is destroyed with the box.
    auto* check = new QCheckBox(QCoreApplication::translate("dialogs", "不再提示"), &box);
    check->setObjectName(QStringLiteral("DontAskAgain"));
    box.setCheckBox(check);
  }
  box.setObjectName(QStringLiteral("QuestionBox"));
  QAbstractButton* yes = box.button(QMessageBox::Yes);
  QAbstractButton* no = box.button(QMessageBox::No);
  yes->setText(QCoreApplication::translate("dialogs", "是"));
  yes->setObjectName(QStringLiteral("btnYes"));
  no->setText(QCoreApplication::translate("dialogs", "否"));
  no->setObjectName(QStringLiteral("btnNo"));
  // What loses data is never the answer to a stray Enter.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  const bool agreed = box.exec() == QMessageBox::Yes;
  // The checkBox() call is reached only when a key was given, which is the only case in which a
  // check box was set. The choice is stored only together with a yes.
  if (agreed && dontAskKey && box.checkBox()->isChecked()) settings::SetValue(dontAskKey, true);
  return agreed;
}

bool MayReplace(QWidget* parent, const QString& path) {
  // For a path that does not exist, the function returns true without asking.
  return !QFileInfo::exists(path) ||
         AskYesNo(parent, QCoreApplication::translate("dialogs", "文件“%1”已存在，要替换它吗？")
                              .arg(QDir::toNativeSeparators(path)));
}

bool BrowseFolderInto(QWidget* parent, QLineEdit* target) {
  // The browser starts in the folder typed in `target`. A cancel returns an empty string, which
  // leaves `target` unchanged.
  const QString dir = QFileDialog::getExistingDirectory(
      parent, QCoreApplication::translate("dialogs", "浏览文件夹"),
      target ? target->text().trimmed() : QString());
  if (dir.isEmpty()) return false;
  if (target) target->setText(QDir::toNativeSeparators(dir));
  return true;
}

void LetMessagesRun() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

std::function<bool(int, int)> GuiProgress(QProgressBar* bar, const bool* stop) {
  // The bar pointer and stop pointer are captured by value, so the flag `stop` points to must
  // outlive every use of the callback.
  return [bar, stop](int done, int total) {
    if (bar) {
      // The maximum is reset only when total changes, and a negative total becomes 0.
      if (bar->maximum() != total) bar->setMaximum(total > 0 ? total : 0);
      // done is clamped into 0..total. For example, -3 becomes 0, and 150 with a total of 100
      // becomes 100.
      bar->setValue(done < 0 ? 0 : (done > total ? total : done));
    }
    LetMessagesRun();
    // The callback returns true to go on and false once the stop flag is set. Without a flag it
    // never asks to stop.
    return !(stop && *stop);
  };
}

void ReportCommandError(QWidget* parent, const std::exception& e) {
  (void)parent;
  // The exception text is passed through language::OpsText before it is shown. `parent` plays no
  // part.
  ShowErrorBox(language::OpsText(std::string(e.what())));
}

TBatchDialog::TBatchDialog(QWidget* parent) : QDialog(parent) {
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  BitBtnOK = new QPushButton(QCoreApplication::translate("dialogs", "确定"), this);
  BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
  BitBtnOK->setDefault(true);
  // OK is the default button, so Enter presses it. Close is not auto-default, so focus on it does
  // not take Enter away from OK.
  BitBtnOK->setAutoDefault(true);
  BitBtnClose = new QPushButton(QCoreApplication::translate("dialogs", "取消"), this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  BitBtnClose->setAutoDefault(false);
  // Close goes through the overridden reject(), which decides between stopping a run and closing
  // the dialog.
  connect(BitBtnClose, &QPushButton::clicked, this, &TBatchDialog::reject);
}

std::function<bool(int, int)> TBatchDialog::Progress() {
  // The stop flag is cleared for each run so that a stop asked for in an earlier run does not end
  // this one. The callback points at the flag member, so it must not outlive the dialog.
  FStopRequested = false;
  return GuiProgress(ProgressBar, &FStopRequested);
}

void TBatchDialog::SetDocument(TLibraryDocument* ADoc) {
  // Dropping the old connection keeps a previously set document from driving these buttons.
  disconnect(FBusyLink);
  FDocument = ADoc;
  const auto follow = [this](bool busy) {
    BitBtnOK->setEnabled(!busy);
    // While busy, Close stays enabled only in a stoppable dialog, where it reads 停止.
    BitBtnClose->setEnabled(!busy || FStoppable);
    BitBtnClose->setText(busy && FStoppable ? QCoreApplication::translate("dialogs", "停止")
                                            : QCoreApplication::translate("dialogs", "取消"));
  };
  if (FDocument) FBusyLink = connect(FDocument, &TLibraryDocument::busyChanged, this, follow);
  // follow is applied once at once, so the buttons match a document that is already busy.
  follow(Working());
}

TWMImages* TBatchDialog::Library() const { return FDocument ? FDocument->Library() : nullptr; }

bool TBatchDialog::Working() const { return FDocument && FDocument->Busy(); }

void TBatchDialog::reject() {
  // While a command runs, Close and Escape never close the dialog. In a stoppable dialog they set
  // the flag that Progress() reports, and disabling the button keeps a second press from repeating
  // the request.
  if (Working()) {
    // The run stops after the picture in hand; the dialog stays.
    if (FStoppable) {
      FStopRequested = true;
      BitBtnClose->setEnabled(false);
    }
    return;
  }
  QDialog::reject();
}

void TBatchDialog::closeEvent(QCloseEvent* e) {
  if (Working()) {
    // Closing from the title bar is refused during a run, the same as reject().
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& cxButton1, QPushButton*& cxButton2,
                         QWidget* leading) {
  cxButton1 = new QPushButton(QCoreApplication::translate("dialogs", "确定"), dialog);
  cxButton1->setObjectName(QStringLiteral("cxButton1"));
  cxButton2 = new QPushButton(QCoreApplication::translate("dialogs", "取消"), dialog);
  cxButton2->setObjectName(QStringLiteral("cxButton2"));
  cxButton1->setDefault(true);
  QObject::connect(cxButton1, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cxButton2, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  // A leading widget takes the spare width with stretch 1. Without one, a stretch pushes the
  // buttons to the right.
  if (leading)
    row->addWidget(leading, 1);
  else
    row->addStretch(1);
  row->addWidget(cxButton1);
  row->addWidget(cxButton2);
  // The row has no parent. Whoever adds it to a layout takes ownership of it.
  return row;
}

QGroupBox* ImageRangeGroup(QWidget* parent, QLineEdit*& EditX, QLineEdit*& EditY) {
  auto* box = new QGroupBox(QCoreApplication::translate("dialogs", "图片编号"), parent);
  box->setObjectName(QStringLiteral("cxGroupBox1"));
  // One grid row holds start label, start field, end label, end field.
  auto* g = new QGridLayout(box);
  EditX = new QLineEdit(box);
  EditX->setObjectName(QStringLiteral("EditX"));
  EditX->setAlignment(Qt::AlignRight);
  EditY = new QLineEdit(box);
  EditY->setObjectName(QStringLiteral("EditY"));
  EditY->setAlignment(Qt::AlignRight);
  g->addWidget(new QLabel(QCoreApplication::translate("dialogs", "起始编号:"), box), 0, 0);
  g->addWidget(EditX, 0, 1);
  g->addWidget(new QLabel(QCoreApplication::translate("dialogs", "结束编号:"), box), 0, 2);
  g->addWidget(EditY, 0, 3);
  return box;
}

QHBoxLayout* TBatchDialog::ButtonRow() {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(BitBtnOK);
  row->addWidget(BitBtnClose);
  return row;
}

QHBoxLayout* TBatchDialog::FolderField(QLineEdit*& edit, QToolButton*& button) {
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  edit = new QLineEdit(this);
  edit->setObjectName(QStringLiteral("EditFileDir"));
  button = new QToolButton(this);
  button->setObjectName(QStringLiteral("EditFileDirButton"));
  button->setText(QStringLiteral("..."));
  button->setToolTip(QCoreApplication::translate("dialogs", "浏览文件夹"));
  // The edit is captured by value, so each browse button fills its own field.
  QLineEdit* target = edit;
  connect(button, &QToolButton::clicked, this, [this, target] { BrowseFolderInto(this, target); });
  row->addWidget(edit, 1);
  row->addWidget(button);
  return row;
}
