// Editing commands of the main window's toolbar and the drop of picture files.
// The work itself is done by the functions in ops/ (shared with selvane-cli);
// these handlers ask the user and call them. The window repaints from the
// document's signals.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/dlg_common.h"
#include "app/dlg_convert.h"
#include "app/dlg_createdata.h"
#include "app/dlg_delimages.h"
#include "app/dlg_export.h"
#include "app/dlg_imginput.h"
#include "app/dlg_inputmany.h"
#include "app/dlg_xyeditor.h"
#include "app/document.h"
#include "app/dragfromshell.h"
#include "app/imagegrid.h"
#include "app/mainwindow.h"
#include "app/passworddialog.h"
#include "app/settings.h"
#include "app/viewer.h"
#include "core/picfile.h"
#include "ops/ops.h"

namespace {

// Runs `fn` when the scope ends, however it ends (the views are refreshed
// before an error reaches the error box).
template <class Fn>
class TScopeExit {
 public:
  explicit TScopeExit(Fn fn) : FFn(std::move(fn)) {}
  ~TScopeExit() { FFn(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  Fn FFn;
};

std::vector<std::string> ToStdList(const QStringList& l) {
  std::vector<std::string> out;
  out.reserve(l.size());
  for (const QString& s : l) out.push_back(s.toStdString());
  return out;
}

// The first chosen file of a confirmed file dialog, or "" when cancelled.
QString RunFileDialog(QFileDialog& dlg) {
  if (dlg.exec() != QDialog::Accepted) return {};
  const QStringList files = dlg.selectedFiles();
  return files.isEmpty() ? QString() : files.constFirst();
}

}  // namespace

// ---------------------------------------------------------------- the table

const std::vector<TFMain::TCommandInfo>& TFMain::Commands() {
  // Caption, icon, button, handler, flags, shortcut. A new command is one
  // more row.
  static const std::vector<TCommandInfo> table = {
      {QT_TR_NOOP("打开"), QStyle::SP_DialogOpenButton, "RzToolButton1", &TFMain::OpenCommand,
       cfRecentFiles, "Ctrl+O"},
      {QT_TR_NOOP("新建"), QStyle::SP_FileIcon, "RzToolButton3", &TFMain::NewLibraryCommand, 0,
       "Ctrl+N"},
      {QT_TR_NOOP("另存为"), QStyle::SP_DialogSaveButton, "RzToolButton14", &TFMain::SaveAsCommand,
       cfNeedsLibrary, "Ctrl+Shift+S"},
      {QT_TR_NOOP("密码管理"), QStyle::SP_MessageBoxWarning, "RzToolButton11",
       &TFMain::PasswordCommand, cfNeedsLibrary | cfEdits, nullptr},
      {QT_TR_NOOP("数据转换"), QStyle::SP_BrowserReload, "RzToolButton15", &TFMain::ConvertCommand,
       0, nullptr},
      {QT_TR_NOOP("导入"), QStyle::SP_ArrowDown, "RzToolButton4", &TFMain::ImportCommand,
       cfGroupStart | cfNeedsLibrary | cfEdits, nullptr},
      {QT_TR_NOOP("导出"), QStyle::SP_ArrowUp, "RzToolButton5", &TFMain::ExportCommand,
       cfNeedsLibrary, nullptr},
      {QT_TR_NOOP("批量导入"), QStyle::SP_FileDialogNewFolder, "RzToolButton6",
       &TFMain::BatchImportCommand, cfNeedsLibrary | cfEdits, nullptr},
      {QT_TR_NOOP("批量导出"), QStyle::SP_DirOpenIcon, "RzToolButton7", &TFMain::BatchExportCommand,
       cfNeedsLibrary, nullptr},
      {QT_TR_NOOP("坐标"), QStyle::SP_FileDialogDetailedView, "RzToolButton8",
       &TFMain::OffsetsCommand, cfGroupStart | cfNeedsLibrary | cfEdits, nullptr},
      {QT_TR_NOOP("删除"), QStyle::SP_TrashIcon, "RzToolButton9", &TFMain::DeleteCommand,
       cfNeedsLibrary | cfEdits, "Del"},
      {QT_TR_NOOP("优化"), QStyle::SP_DialogApplyButton, "RzToolButton12", &TFMain::FitOneCommand,
       cfGroupStart | cfNeedsLibrary | cfEdits | cfTrims, nullptr},
      {QT_TR_NOOP("全部优化"), QStyle::SP_MediaSeekForward, "RzToolButton13",
       &TFMain::FitAllCommand, cfNeedsLibrary | cfEdits | cfTrims, nullptr},
      {QT_TR_NOOP("关闭"), QStyle::SP_DialogCloseButton, "RzToolButton10", &TFMain::CloseCommand, 0,
       "Ctrl+Q"},
  };
  return table;
}

// ---------------------------------------------------------------- running a command

void TFMain::RunCommand(bool NeedsLibrary, bool Edits, const std::function<std::string()>& Body) {
  if (Document->Busy() || (NeedsLibrary && !Document->IsOpen())) return;
  std::string message;
  {
    TScopeExit notice([this, Edits] {
      if (Edits) Document->NotifyChanged();
    });
    message = Body();
  }
  // The message comes once the command is done: the grid paints nothing
  // while the document is busy.
  if (!message.empty()) ShowInfoMessage(this, message);
}

// ---------------------------------------------------------------- "新建"

std::string TFMain::NewLibraryCommand() {
  QString APass;
  int choice = 0;
  if (!GetFileType(this, choice)) return {};
  if (choice < 0 || choice > 2) return {};
  const auto FileType = static_cast<TNewFileKind>(choice);
  const std::string ext = NewFileExt(FileType);
  const QString qext = QString::fromStdString(ext);
  QFileDialog dlg(this);
  dlg.setObjectName(QStringLiteral("SaveDialog"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter(tr("传奇图片资源文件 (*%1)").arg(qext));
  dlg.setDefaultSuffix(qext.mid(1));
  dlg.setOption(QFileDialog::DontConfirmOverwrite);
  // An empty password means none; cancelling the prompt cancels the command.
  if (NewFileTakesPassword(FileType) && !GetDataPassword(tr("请输入密码："), APass, this))
    return {};
  const QString name = RunFileDialog(dlg);
  if (name.isEmpty()) return {};  // the open library stays open
  // The file dialog does not ask (its question would come before the
  // library kind is settled); a new library replaces a file only when the
  // user says so.
  if (QFileInfo::exists(name) &&
      !AskYesNo(
          this,
          tr("文件“%1”已存在，要用新建的空文件替换它吗？").arg(QDir::toNativeSeparators(name))))
    return {};

  // From here on the old library is gone, whatever happens next (the new
  // file may replace it on disk). Unlike an opened file, a new one is not
  // named in the status bar nor recorded in the history.
  Document->Close();
  Document->Adopt(CreateLibrary(name.toStdString(), APass.toStdString()));
  return {};
}

// ---------------------------------------------------------------- "另存为"

namespace {
// The kinds a library can be saved as, with their file-dialog filters.
struct TSaveKind {
  TLibraryKind Kind;
  const char* Filter;
};
constexpr TSaveKind kSaveKinds[] = {
    {TLibraryKind::lkWzl, QT_TRANSLATE_NOOP("TFMain", "压缩图片库 (*.wzl)")},
    {TLibraryKind::lkData, QT_TRANSLATE_NOOP("TFMain", "Data 素材包 (*.Data)")},
    {TLibraryKind::lkPak, QT_TRANSLATE_NOOP("TFMain", "pak 素材包 (*.pak)")},
};
}  // namespace

std::string TFMain::SaveAsCommand() {
  TWMImages& src = *Lib();
  QFileDialog dlg(this);
  dlg.setObjectName(QStringLiteral("SaveAsDialog"));
  dlg.setWindowTitle(tr("另存为"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // Replacing a file is asked below, once the kind is settled.
  dlg.setOption(QFileDialog::DontConfirmOverwrite);
  QStringList filters;
  for (const TSaveKind& k : kSaveKinds) filters << tr(k.Filter);
  dlg.setNameFilters(filters);
  auto suffixOf = [](const QString& filter) {
    for (const TSaveKind& k : kSaveKinds)
      if (filter == tr(k.Filter)) return QString::fromUtf8(KindInfo(k.Kind).Extension).mid(1);
    return QString();
  };
  dlg.setDefaultSuffix(suffixOf(filters.first()));
  connect(&dlg, &QFileDialog::filterSelected, &dlg,
          [&dlg, suffixOf](const QString& f) { dlg.setDefaultSuffix(suffixOf(f)); });
  QString name = RunFileDialog(dlg);
  if (name.isEmpty()) return {};
  // A name typed with a writable kind's extension decides the kind; any other
  // name gets the extension of the chosen filter.
  const TKindInfo* kind = KindOfFile(ToStd(name));
  if (!kind || !kind->Writable) {
    name += QLatin1Char('.') + suffixOf(dlg.selectedNameFilter());
    kind = KindOfFile(ToStd(name));
  }
  if (!kind || !kind->Writable) return {};
  const QFileInfo target(name);
  if (target.exists() &&
      target.canonicalFilePath() == QFileInfo(Document->FileName()).canonicalFilePath())
    return ToStd(tr("不能另存为正在打开的图片库 ！！！"));
  if (!MayReplace(this, name)) return {};
  QString password;
  if (kind->Password) {
    if (!GetDataPassword(tr("请输入新文件的密码（不填则不加密）："), password, this)) return {};
    if (CheckPackagePasswordText(ToStd(password)) != pcOk)
      return ToStd(tr("密码不能超过 16 个字节，且只能用图片库能保存的字符，没有另存 ！！！"));
  }

  std::unique_ptr<TWMImages> dst;
  {
    TLibraryDocument::TBusy busy(*Document);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TScopeExit cursor([] { QApplication::restoreOverrideCursor(); });
    TScopeExit gauge([this] { Gauge1->hide(); });
    Gauge1->SetMaximum(src.ImageCount());
    Gauge1->SetProgress(0);
    Gauge1->show();
    TConvertResult r;
    dst = ConvertToNewFile(src, ToStd(name), ToStd(password), r, [this](int done, int) {
      Gauge1->SetProgress(done);
      LetMessagesRun();
      return true;
    });
    if (!dst) return ToStd(tr("另存失败 ！！！"));
  }
  // The new library is the open one now, and in the history.
  const int count = dst->ImageCount();
  Document->Adopt(std::move(dst));
  if (kind->Password) Document->RememberPassword(password);
  Addmencapin(Document->FileName(), true);
  return ToStd(
      tr("另存成功，%n 张图片 ！！！\n%1", nullptr, count).arg(QDir::toNativeSeparators(name)));
}

// ---------------------------------------------------------------- "数据转换"

std::string TFMain::ConvertCommand() {
  TuFrmConvert dlg(this);
  dlg.exec();
  return {};
}

// ---------------------------------------------------------------- "批量建pak文件（客户端目录）"

void TFMain::ClientPakCommand() {
  if (FClientPakRunning) {
    FClientPakStop = true;  // after the library in hand
    return;
  }
  const QString client = Edit1->text().trimmed();
  if (client.isEmpty() || !QFileInfo(client).isDir())
    return ShowInfoMessage(this, tr("客户端目录不存在 ！！！"));
  const QDir root(client);
  const QString pakDir = root.filePath(QStringLiteral("pak"));
  // Every library of the client, its sub-folders mirrored under pak/.
  QStringList sources, targets;
  int existing = 0;
  QDirIterator it(client,
                  {QStringLiteral("*.wil"), QStringLiteral("*.wzl"), QStringLiteral("*.data")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (QFileInfo(f).absoluteFilePath().startsWith(QFileInfo(pakDir).absoluteFilePath() + '/'))
      continue;  // what an earlier run made
    sources << f;
  }
  sources.sort(Qt::CaseInsensitive);
  for (const QString& f : sources) {
    const QString rel = root.relativeFilePath(QFileInfo(f).absolutePath());
    targets << QDir(pakDir).filePath(
        QDir(rel).filePath(QFileInfo(f).completeBaseName() + QStringLiteral(".pak")));
    if (QFileInfo::exists(targets.back())) ++existing;
  }
  Memo1->clear();
  if (sources.isEmpty()) {
    Memo1->appendPlainText(tr("没有找到图片库"));
    return;
  }
  const bool replace =
      existing == 0 ||
      AskYesNo(this, tr("pak 目录中已有 %n 个同名文件，要替换它们吗？", nullptr, existing));
  // The window waits as for any long run (closing it would end the run).
  TLibraryDocument::TBusy busy(*Document);
  FClientPakRunning = true;
  FClientPakStop = false;
  Button6->setText(tr("停止"));
  const auto total = sources.size();
  const TConvertTally t = ConvertLibraryFiles(
      sources, targets, QString(), replace, FClientPakStop,
      [&](int i) { QDir().mkpath(QFileInfo(targets[i]).absolutePath()); },
      [&](int i, const QString& why) {
        const QString name = root.relativeFilePath(sources[i]);
        Memo1->appendPlainText(
            why.isEmpty() ? tr("[%1/%2] 成功：%3 → %4")
                                .arg(i + 1)
                                .arg(total)
                                .arg(name, root.relativeFilePath(targets[i]))
                          : tr("[%1/%2] 失败：%3（%4）").arg(i + 1).arg(total).arg(name, why));
      });
  FClientPakRunning = false;
  Button6->setText(tr("建文件"));
  const QString done = tr("完成：%1 个成功，%2 个失败").arg(t.Ok).arg(t.Failed) + t.StoppedText();
  Memo1->appendPlainText(done);
}

// ---------------------------------------------------------------- "密码管理"

std::string TFMain::PasswordCommand() {
  TWMImages& lib = *Lib();
  if (!PackageFacts(lib).Package) return ToStd(tr("此类图片库没有密码 ！！！"));
  // Asked twice: a typing slip would lock the package.
  QString first, second;
  if (!GetDataPassword(tr("请输入新密码（不填则取消密码）："), first, this)) return {};
  if (!GetDataPassword(tr("请再次输入新密码："), second, this)) return {};
  if (first != second) return ToStd(tr("两次输入的密码不一致，密码没有修改 ！！！"));
  switch (CheckPackagePasswordText(ToStd(first))) {
    case pcNotGbk: return ToStd(tr("密码中有图片库不能保存的字符，密码没有修改 ！！！"));
    case pcTooLong:
      return ToStd(tr("密码不能超过 16 个字节（一个汉字占 2 个字节），密码没有修改 ！！！"));
    case pcOk: break;
  }
  {
    // Busy only while the package is rewritten: the grid stays painted
    // behind the prompts.
    TLibraryDocument::TBusy busy(*Document);
    Document->NameEdit(first.isEmpty() ? tr("取消密码") : tr("修改密码"));
    lib.ChangePassword(ToStd(first));
  }
  Document->RememberPassword(first);
  return first.isEmpty() ? ToStd(tr("密码已取消 ！！！")) : ToStd(tr("密码修改成功 ！！！"));
}

// ---------------------------------------------------------------- "空图片代替(当前图片)"

std::string TFMain::BlankImageCommand() {
  const int index = CurrentCellIndex();
  if (index < 0 || index >= Lib()->ImageCount()) return {};
  if (!AskYesNo(this, tr("用空图片代替第 %1 张图片吗？").arg(index))) return {};
  TLibraryDocument::TBusy busy(*Document);
  Document->NameEdit(tr("空图片代替 %1").arg(index));
  return DeleteImages(*Lib(), {index, index, dmFill}).Message;
}

// ---------------------------------------------------------------- "导入", drops

std::string TFMain::ImportCommand() {
  TLibraryDocument::TBusy busy(*Document);
  int32_t X = 0, Y = 0;
  QFileDialog dlg(this);
  dlg.setObjectName(QStringLiteral("OpenPictureDialog1"));
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setNameFilters({QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("Png(*.png)"),
                      QStringLiteral("Jpg(*.jpg)")});
  const QString name = RunFileDialog(dlg);
  if (name.isEmpty()) return {};
  {
    // A file that does not load is named before any question is asked.
    TGraphicType kind = gtDIB;
    if (!LoadDIBFromFile(name.toStdString(), kind))
      return ToStd(FileListText(tr("无法读取图片文件（已损坏、不完整或不是图片），没有导入 ！！！"),
                                {name.toStdString()}));
  }
  int mode = 2;
  if (!GetImageInput(this, X, Y, mode)) return {};
  Document->NameEdit(tr("导入 %1").arg(CurrentCellIndex()));
  return ImportFiles(*Lib(), {name.toStdString()}, AddTypeOfImageInput(mode), CurrentCellIndex(), X,
                     Y)
      .Message;
}

void TFMain::DropFiles(QObject* Sender, const QString& Filename) {
  (void)Sender;
  // A folder dropped last cancels the whole drop.
  if (QFileInfo(Filename).isDir()) return;
  if (!DragFromShell) return;
  const QStringList& files = DragFromShell->Fnamelist;
  // A library alone is opened, as from the file list.
  if (files.size() == 1 && KindOfFile(ToStd(files.first()))) {
    openwil(QFileInfo(files.first()).absoluteFilePath());
    return;
  }
  if (Document->Writable()) ADDFilename(files);
}

void TFMain::ADDFilename(const QStringList& str) {
  RunCommand(true, true, [&] {
    TLibraryDocument::TBusy busy(*Document);
    int32_t X = 0, Y = 0;
    int mode = 2;
    if (!GetImageInput(this, X, Y, mode)) return std::string();
    Document->NameEdit(tr("拖入 %1 张图片").arg(str.size()));
    // One answer for every file; the current cell does not move, so inserted
    // files end up in reverse order. Only files that could not be read are
    // reported.
    const TSingleImportResult r =
        ImportFiles(*Lib(), ToStdList(str), AddTypeOfImageInput(mode), CurrentCellIndex(), X, Y);
    if (r.UnreadableFiles.empty()) return std::string();
    return ToStd(FileListText(tr("以下 %n 个文件无法读取（已损坏、不完整或不是图片），没有导入：",
                                 nullptr, static_cast<int>(r.UnreadableFiles.size())),
                              r.UnreadableFiles));
  });
}

// ---------------------------------------------------------------- "导出"

std::string TFMain::ExportCommand() {
  TLibraryDocument::TBusy busy(*Document);
  TWMImages& lib = *Lib();
  const int Index = CurrentCellIndex();
  if (Index >= lib.ImageCount()) return {};
  QFileDialog dlg(this);
  dlg.setObjectName(QStringLiteral("SavePictureDialog1"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  const bool png = IsPngExport(lib, Index);
  const QString suffix = png ? QStringLiteral("PNG") : QStringLiteral("BMP");
  dlg.setDefaultSuffix(suffix);
  // Replacing a file is asked below, in the window's language.
  dlg.setOption(QFileDialog::DontConfirmOverwrite);
  if (png) {
    dlg.setNameFilter(tr("PNG 文件 (*.PNG)"));
    dlg.setWindowTitle(tr("保存为PNG 图片文件"));
  } else {
    dlg.setNameFilter(tr("BMP 文件 (*.BMP)"));
    dlg.setWindowTitle(tr("保存为BMP 图片文件"));
  }
  // The numbered name is offered; the name the user types is the one used.
  dlg.selectFile(QString::fromStdString(ExportName(Index, png)));
  QString name = RunFileDialog(dlg);
  if (name.isEmpty()) return {};
  // The file's content decides its extension: a bitmap is never saved as .png.
  const QFileInfo fi(name);
  if (fi.suffix().compare(suffix, Qt::CaseInsensitive) != 0)
    name = fi.dir().filePath(fi.completeBaseName() + QLatin1Char('.') + suffix);
  if (!MayReplace(this, name)) return {};
  std::string written;
  const std::string message = ExportOneTo(lib, Index, name.toStdString(), &written);
  if (written.empty()) return message;
  return message + "\n" + ToStd(QDir::toNativeSeparators(QString::fromStdString(written)));
}

// ---------------------------------------------------------------- "坐标"

std::string TFMain::OffsetsCommand() {
  TLibraryDocument::TBusy busy(*Document);
  std::string message;
  int first = -1, last = -1;
  SelectedImageRange(first, last);
  QString name;
  EditImageOffsets(this, *Lib(), CurrentCellIndex(), &message, first, last, &name);
  Document->NameEdit(name);
  return message;
}

bool TFMain::SelectedImageRange(int& First, int& Last) const {
  int first = 0, last = 0;
  if (!Lib() || !DrawGrid->SelectedRange(first, last)) return false;
  last = std::min(last, Lib()->ImageCount() - 1);
  if (first > last) return false;
  First = first;
  Last = last;
  return true;
}

// ---------------------------------------------------------------- batch dialogs

// The batch dialogs mark the document busy themselves while their command
// runs; they show their own messages.
std::string TFMain::BatchImportCommand() {
  ImportResource(this, *Document, g_nIndex);
  return {};
}

// A range selected in the grid fills the range of the dialogs.
std::string TFMain::BatchExportCommand() {
  int first = CurrentCellIndex(), last = Lib()->ImageCount() - 1;
  SelectedImageRange(first, last);
  ExportResource(this, *Document, first, last);
  return {};
}

std::string TFMain::DeleteCommand() {
  int first = g_nIndex, last = g_nIndex;
  SelectedImageRange(first, last);
  RunDeleteDialog(this, *Document, first, last);
  return {};
}

// ---------------------------------------------------------------- "优化", "全部优化"

namespace {
// Trimming rewrites bitmap pictures with the main palette; the user is told
// once (or every time, until "不再提示" is ticked).
bool ConfirmFit(QWidget* parent) {
  return AskYesNo(parent,
                  QCoreApplication::translate("TFMain",
                                              "优化会裁去图片四周的空白，并把位图图片减少到 256 色"
                                              "（主调色板），无法还原。是否继续？"),
                  settings::kSkipFitWarning);
}
}  // namespace

std::string TFMain::FitOneCommand() {
  TLibraryDocument::TBusy busy(*Document);
  if (g_nIndex < 0 || g_nIndex >= Lib()->ImageCount()) return {};
  if (!ConfirmFit(this)) return {};
  Document->NameEdit(tr("优化 %1").arg(g_nIndex));
  FitOne(*Lib(), g_nIndex);
  return {};
}

std::string TFMain::FitAllCommand() {
  // The run lets window messages through: every command that edits or
  // replaces the library waits for it, and so does closing the window.
  TLibraryDocument::TBusy busy(*Document);
  if (!ConfirmFit(this)) return {};
  Document->NameEdit(tr("优化 全部"));
  // "停止" (or Escape) ends the run after the image in hand; what was
  // trimmed stays, in one closed edit.
  bool stop = false;
  QPushButton stopButton(tr("停止"), DstImg->viewport());
  stopButton.setObjectName(QStringLiteral("FitStopButton"));
  stopButton.setShortcut(QKeySequence(Qt::Key_Escape));
  stopButton.setGeometry(Gauge1->geometry().center().x() - 40, Gauge1->geometry().bottom() + 8, 80,
                         28);
  connect(&stopButton, &QPushButton::clicked, this, [&stop] { stop = true; });
  stopButton.show();
  TScopeExit done([this] { Gauge1->hide(); });
  TWMImages& lib = *Lib();
  Gauge1->SetMaximum(lib.ImageCount());
  Gauge1->SetProgress(0);
  Gauge1->show();
  Label1->show();
  const TFitResult r = FitAll(lib, [this, &stop](int Value, int Count) {
    Gauge1->SetProgress(Value);
    Label1->setText(language::OpsText(FitProgressLabel(Value, Count)));
    Label1->adjustSize();
    LetMessagesRun();
    return !stop;
  });
  if (r.Stopped) {
    Label1->hide();
    return opsmsg::FitStopped(r.Processed);
  }
  Label1->setText(language::OpsText(FitElapsedLabel(r.ElapsedMs)));
  Label1->adjustSize();
  return {};
}
