#include "app/dlg_common.h"

#include "app/errorbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString& name, const QString& title, const QStringList& items,
                         int columns, QWidget* parent)
    : QGroupBox(title, parent), FGroup(new QButtonGroup(this)) {
  setObjectName(name);
  auto* grid = new QGridLayout(this);
  if (columns < 1) columns = 1;
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setObjectName(name + QLatin1Char('_') + QString::number(i));
    FGroup->addButton(b, i);
    FButtons.push_back(b);
    // Items run down the first column, then the next, as a classic radio group.
    grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
  }
  connect(FGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) emit ItemIndexChanged(id);
  });
}

int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= Count()) {
    if (auto* b = FGroup->checkedButton()) {
      FGroup->setExclusive(false);
      b->setChecked(false);
      FGroup->setExclusive(true);
      emit ItemIndexChanged(-1);
    }
    return;
  }
  FButtons[index]->setChecked(true);
}

QRadioButton* TRadioGroup::Button(int index) const {
  return index >= 0 && index < Count() ? FButtons[index] : nullptr;
}

void ShowInfoMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, kMessageTitle, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setObjectName(QStringLiteral("btnOK"));
  box.exec();
}

bool BrowseFolderInto(QWidget* parent, QLineEdit* target) {
  const QString dir = QFileDialog::getExistingDirectory(
      parent, QStringLiteral("浏览文件夹"), target ? target->text().trimmed() : QString());
  if (dir.isEmpty()) return false;
  if (target) target->setText(QDir::toNativeSeparators(dir));
  return true;
}

void LetMessagesRun() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

std::function<bool(int, int)> GuiProgress(QProgressBar* bar) {
  return [bar](int done, int total) {
    if (bar) {
      if (bar->maximum() != total) bar->setMaximum(total > 0 ? total : 0);
      bar->setValue(done < 0 ? 0 : (done > total ? total : done));
    }
    LetMessagesRun();
    return true;
  };
}

void ReportCommandError(QWidget* parent, const std::exception& e) {
  (void)parent;
  ShowErrorBox(QString::fromUtf8(e.what()));
}

TBatchDialog::TBatchDialog(QWidget* parent) : QDialog(parent) {
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  BitBtnOK = new QPushButton(QStringLiteral("确定"), this);
  BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
  BitBtnOK->setDefault(true);
  BitBtnOK->setAutoDefault(true);
  BitBtnClose = new QPushButton(QStringLiteral("取消"), this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  BitBtnClose->setAutoDefault(false);
  connect(BitBtnClose, &QPushButton::clicked, this, &TBatchDialog::reject);
}

void TBatchDialog::reject() {
  if (FWorking) return;
  QDialog::reject();
}

void TBatchDialog::closeEvent(QCloseEvent* e) {
  if (FWorking) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TBatchDialog::SetWorking(bool on) {
  FWorking = on;
  BitBtnOK->setEnabled(!on);
  BitBtnClose->setEnabled(!on);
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
  button->setToolTip(QStringLiteral("浏览文件夹"));
  QLineEdit* target = edit;
  connect(button, &QToolButton::clicked, this, [this, target] { BrowseFolderInto(this, target); });
  row->addWidget(edit, 1);
  row->addWidget(button);
  return row;
}
