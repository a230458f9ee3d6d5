/*
 * Converts many library files into one writable kind, each source becoming a file in the output
 * folder. The dialog gathers sources in a list and checks the folder and password. It asks once
 * about replacing existing targets, then runs ConvertLibraryFiles, which calls ConvertLibraryFile
 * once per file and lets window messages run between files so that Close can request a stop. A
 * failure is logged per file and does not end the run. FRunning and FStop are shared between Run()
 * and reject().
 */
#include "app/dlg_convert.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dlg_common.h"
#include "formats/kinds.h"
#include "ops/ops.h"

TuFrmConvert::TuFrmConvert(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("uFrmConvert"));
  setWindowTitle(tr("数据转换"));
  SourceList = new QListWidget(this);
  SourceList->setObjectName(QStringLiteral("SourceList"));
  SourceList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  AddFilesButton = new QPushButton(tr("添加文件..."), this);
  AddFilesButton->setObjectName(QStringLiteral("AddFilesButton"));
  AddFolderButton = new QPushButton(tr("添加文件夹..."), this);
  AddFolderButton->setObjectName(QStringLiteral("AddFolderButton"));
  RemoveButton = new QPushButton(tr("移除"), this);
  RemoveButton->setObjectName(QStringLiteral("RemoveButton"));
  TargetKind = new QComboBox(this);
  TargetKind->setObjectName(QStringLiteral("TargetKind"));
  for (const TKindInfo& k : LibraryKinds())  // the kinds that can be written
    if (k.Writable) TargetKind->addItem(QString::fromUtf8(k.Extension), static_cast<int>(k.Kind));
  OutputDir = new QLineEdit(this);
  OutputDir->setObjectName(QStringLiteral("OutputDir"));
  OutputDirButton = new QPushButton(QStringLiteral("..."), this);
  OutputDirButton->setObjectName(QStringLiteral("OutputDirButton"));
  OutputDirButton->setToolTip(tr("浏览文件夹"));
  Password = new QLineEdit(this);
  Password->setObjectName(QStringLiteral("Password"));
  Password->setEchoMode(QLineEdit::Password);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setValue(0);
  CurrentFile = new QLabel(this);
  CurrentFile->setObjectName(QStringLiteral("CurrentFile"));
  Log = new QPlainTextEdit(this);
  Log->setObjectName(QStringLiteral("Log"));
  Log->setReadOnly(true);
  ConvertButton = new QPushButton(tr("转换"), this);
  ConvertButton->setObjectName(QStringLiteral("ConvertButton"));
  ConvertButton->setDefault(true);
  CloseButton = new QPushButton(tr("关闭"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));

  auto* sourceButtons = new QVBoxLayout;
  sourceButtons->addWidget(AddFilesButton);
  sourceButtons->addWidget(AddFolderButton);
  sourceButtons->addWidget(RemoveButton);
  sourceButtons->addStretch(1);
  auto* sources = new QHBoxLayout;
  sources->addWidget(SourceList, 1);
  sources->addLayout(sourceButtons);
  auto* form = new QGridLayout;
  form->addWidget(new QLabel(tr("转换为:"), this), 0, 0);
  form->addWidget(TargetKind, 0, 1, 1, 2);
  form->addWidget(new QLabel(tr("输出文件夹:"), this), 1, 0);
  form->addWidget(OutputDir, 1, 1);
  form->addWidget(OutputDirButton, 1, 2);
  form->addWidget(new QLabel(tr("密码:"), this), 2, 0);
  form->addWidget(Password, 2, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CurrentFile, 1);
  buttons->addWidget(ConvertButton);
  buttons->addWidget(CloseButton);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(sources, 1);
  lay->addLayout(form);
  lay->addWidget(ProgressBar);
  lay->addWidget(Log, 1);
  lay->addLayout(buttons);
  resize(560, 460);

  // A password only for package targets.
  auto kindChanged = [this] {
    const auto k = static_cast<TLibraryKind>(TargetKind->currentData().toInt());
    Password->setEnabled(KindInfo(k).Password);
  };
  connect(TargetKind, &QComboBox::currentIndexChanged, this, kindChanged);
  // Called once here so that the password field's enabled state matches the first item before any
  // change signal arrives.
  kindChanged();
  connect(AddFilesButton, &QPushButton::clicked, this, [this] {
    QStringList patterns;
    // The filter joins the dialog patterns of every kind, including kinds that cannot be written.
    for (const TKindInfo& k : LibraryKinds()) patterns << QString::fromUtf8(k.DialogFilter);
    AddSources(QFileDialog::getOpenFileNames(
        this, tr("添加文件"), QString(),
        tr("传奇图片资源文件 (%1)").arg(patterns.join(QLatin1Char(' ')))));
  });
  connect(AddFolderButton, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(this, tr("浏览文件夹"));
    if (dir.isEmpty()) return;
    QStringList found;
    // Only files directly inside the folder are taken, in case-insensitive name order. AddSources
    // then drops those of no library kind.
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
      found << fi.absoluteFilePath();
    AddSources(found);
  });
  connect(RemoveButton, &QPushButton::clicked, this,
          [this] { qDeleteAll(SourceList->selectedItems()); });
  connect(OutputDirButton, &QPushButton::clicked, this,
          [this] { BrowseFolderInto(this, OutputDir); });
  connect(ConvertButton, &QPushButton::clicked, this, [this] { Run(); });
  connect(CloseButton, &QPushButton::clicked, this, &TuFrmConvert::reject);
}

QString ConvertLibraryFile(const QString& source, const QString& target, const QString& password,
                           bool replace) {
  try {
    // The checks run in this order: same file, target exists, not a library, library not validated
    // (reported as encrypted), write failed. The first match is returned, and comparing absolute
    // paths catches the same file under a relative name.
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
      return QCoreApplication::translate("TuFrmConvert", "源文件与目标文件相同");
    if (QFileInfo::exists(target) && !replace)
      return QCoreApplication::translate("TuFrmConvert", "目标文件已存在");
    // The source is opened with an empty password string.
    auto src = OpenLibrary(ToStd(source), std::string());
    if (!src) return QCoreApplication::translate("TuFrmConvert", "不是图片库");
    if (!src->Validated())
      return QCoreApplication::translate("TuFrmConvert", "文件已加密，不能读取");
    TConvertResult r;
    // A progress callback without a bar or stop flag only lets window messages run during the one
    // conversion.
    if (!ConvertToNewFile(*src, ToStd(target), ToStd(password), r, GuiProgress(nullptr)))
      return QCoreApplication::translate("TuFrmConvert", "不能创建目标文件");
  } catch (const std::exception& e) {
    return language::OpsText(std::string(e.what()));
  }
  return {};
}

QString TConvertTally::StoppedText() const {
  return NotDone > 0
             ? QCoreApplication::translate("TuFrmConvert", "，%1 个未转换（已停止）").arg(NotDone)
             : QString();
}

TConvertTally ConvertLibraryFiles(const QStringList& sources, const QStringList& targets,
                                  const QString& password, bool replace, const bool& stop,
                                  const std::function<void(int)>& before,
                                  const std::function<void(int, const QString&)>& after) {
  TConvertTally t;
  for (int i = 0; i < sources.size(); ++i) {
    if (before) before(i);
    LetMessagesRun();  // the user's "停止" arrives here
    if (stop) {
      // The stop is checked after LetMessagesRun, so a click handled there stops the run before
      // the next file. For example, with 5 sources and the stop seen at i = 2, NotDone = 3 and Ok
      // + Failed = 2.
      t.NotDone = static_cast<int>(sources.size()) - i;
      break;
    }
    // targets must hold at least as many entries as sources, since it is indexed with the same i.
    const QString why = ConvertLibraryFile(sources[i], targets[i], password, replace);
    // The conditional yields an lvalue, so exactly one of the two counters is incremented.
    ++(why.isEmpty() ? t.Ok : t.Failed);
    if (after) after(i, why);
  }
  return t;
}

void TuFrmConvert::AddSources(const QStringList& files) {
  for (const QString& f : files) {
    // The path is stored in absolute form so that the same file reached by two routes is listed
    // once.
    if (!KindOfFile(ToStd(f))) continue;
    const QString path = QFileInfo(f).absoluteFilePath();
    if (!SourceList->findItems(path, Qt::MatchExactly).isEmpty()) continue;
    SourceList->addItem(path);
  }
}

void TuFrmConvert::reject() {
  if (FRunning) {
    // The flag is read by ConvertLibraryFiles before the next file, so the dialog stays open until
    // the run returns.
    FStop = true;  // after the file in hand
    return;
  }
  QDialog::reject();
}

void TuFrmConvert::Run() {
  // Run may be reached again from events processed inside the loop, so a running conversion
  // ignores it.
  if (FRunning) return;
  const QString out = OutputDir->text().trimmed();
  if (SourceList->count() == 0) return ShowInfoMessage(this, tr("请添加要转换的文件 ！！！"));
  if (out.isEmpty() || !QFileInfo(out).isDir())
    return ShowInfoMessage(this, tr("输出文件夹不存在 ！！！"));
  const TKindInfo& kind = KindInfo(static_cast<TLibraryKind>(TargetKind->currentData().toInt()));
  // A kind without a password always passes an empty password, whatever the field holds.
  const QString password = kind.Password ? Password->text() : QString();
  if (CheckPackagePasswordText(ToStd(password)) != pcOk)
    return ShowInfoMessage(this, tr("密码不能超过 16 个字节，且只能用图片库能保存的字符 ！！！"));
  // Each source and its target; replacing files is asked once for all.
  QStringList sources, targets;
  int existing = 0;
  for (int i = 0; i < SourceList->count(); ++i) {
    sources << SourceList->item(i)->text();
    // The target name is the source's complete base name with kind.Extension appended as is. For
    // example, "a.b.wzl" becomes "a.b" plus the extension.
    targets << QDir(out).filePath(QFileInfo(sources.back()).completeBaseName() +
                                  QString::fromUtf8(kind.Extension));
    if (QFileInfo::exists(targets.back())) ++existing;
  }
  const bool replace =
      existing == 0 ||
      AskYesNo(this, tr("输出文件夹中已有 %n 个同名文件，要替换它们吗？", nullptr, existing));

  FRunning = true;
  FStop = false;
  ConvertButton->setEnabled(false);
  CloseButton->setText(tr("停止"));
  Log->clear();
  ProgressBar->setRange(0, static_cast<int>(sources.size()));
  const TConvertTally t = ConvertLibraryFiles(
      sources, targets, password, replace, FStop,
      [&](int i) {
        CurrentFile->setText(QFileInfo(sources[i]).fileName());
        // The bar is set to i before file i is converted, so it shows the files finished so far.
        // After the run it is set to Ok + Failed, which stays short of the maximum after a stop.
        ProgressBar->setValue(i);
      },
      [&](int i, const QString& why) {
        const QString name = QFileInfo(sources[i]).fileName();
        Log->appendPlainText(why.isEmpty()
                                 ? tr("成功：%1 → %2").arg(name, QFileInfo(targets[i]).fileName())
                                 : tr("失败：%1（%2）").arg(name, why));
      });
  ProgressBar->setValue(t.Ok + t.Failed);
  CurrentFile->clear();
  // The buttons are restored only after the loop returns, so Close reads 停止 for the whole run.
  FRunning = false;
  ConvertButton->setEnabled(true);
  CloseButton->setText(tr("关闭"));
  const QString summary =
      tr("%n 个文件转换成功，%1 个失败", nullptr, t.Ok).arg(t.Failed) + t.StoppedText();
  ShowInfoMessage(this, summary + tr(" ！！！"));
}
