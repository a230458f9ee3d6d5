// Editing commands of the main window's toolbar and the drop of picture files.
// The work itself is done by the functions in ops/ (shared with selvane-cli);
// these handlers ask the user, call them and refresh the window.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <string>
#include <utility>
#include <vector>

#include "app/dlg_common.h"
#include "app/dlg_createdata.h"
#include "app/dlg_delimages.h"
#include "app/dlg_export.h"
#include "app/dlg_imginput.h"
#include "app/dlg_inputmany.h"
#include "app/dlg_xyeditor.h"
#include "app/dragfromshell.h"
#include "app/imagegrid.h"
#include "app/mainwindow.h"
#include "app/passworddialog.h"
#include "app/viewer.h"
#include "core/picfile.h"
#include "ops/ops.h"

namespace {

// Runs `fn` when the scope ends, however it ends (the busy flag of a command
// is cleared and the grid refreshed before an error reaches the error box).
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

// ---------------------------------------------------------------- "新建"

void TFMain::RzToolButton3Click() {
  QString APass;
  int choice = 0;
  if (!GetFileType(this, choice)) return;
  if (choice < 0 || choice > 2) return;
  const auto FileType = static_cast<TNewFileKind>(choice);
  const std::string ext = NewFileExt(FileType);
  const QString qext = QString::fromStdString(ext);
  QFileDialog dlg(this);
  dlg.setObjectName(QStringLiteral("SaveDialog"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter(QStringLiteral("传奇图片资源文件 (*%1)").arg(qext));
  dlg.setDefaultSuffix(qext.mid(1));
  dlg.setOption(QFileDialog::DontConfirmOverwrite);
  // The prompt's answer is not examined: a typed text is the password even
  // when the prompt was cancelled; an empty text means none.
  if (NewFileTakesPassword(FileType)) GetDataPassword(QStringLiteral("请输入密码："), APass, this);
  const QString name = RunFileDialog(dlg);
  if (name.isEmpty()) return;  // the open library stays open

  // From here on the old library is gone, whatever happens next.
  FImageFile.reset();
  RefreshGrid();
  FImageFile = CreateLibrary(name.toStdString(), APass.toStdString());
  if (FImageFile) RefreshGrid();
}

void TFMain::RzToolButton14Click() {}

// ---------------------------------------------------------------- "导入", drops

void TFMain::RzToolButton4Click() {
  if (!FImageFile || FWorking) return;
  // The message comes once the command is done: the grid paints nothing
  // while the busy flag is set.
  const std::string message = SingleImport();
  if (!message.empty()) ShowInfoMessage(this, message);
}

std::string TFMain::SingleImport() {
  TBusyScope busy(*this, TBusyScope::aRefresh);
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
    // A file that does not load is dropped before any question is asked.
    TGraphicType kind = gtDIB;
    if (!LoadDIBFromFile(name.toStdString(), kind)) return {};
  }
  int mode = 2;
  if (!GetImageInput(this, X, Y, mode)) return {};
  return ImportFiles(*FImageFile, {name.toStdString()}, mode, CurrentCellIndex(), X, Y).Message;
}

void TFMain::DropFiles(QObject* Sender, const QString& Filename) {
  (void)Sender;
  // A folder dropped last cancels the whole drop.
  if (QFileInfo(Filename).isDir()) return;
  if (DragFromShell) ADDFilename(DragFromShell->Fnamelist);
}

void TFMain::ADDFilename(const QStringList& str) {
  if (!FImageFile || FWorking) return;
  TBusyScope busy(*this, TBusyScope::aRefresh);
  int32_t X = 0, Y = 0;
  int mode = 2;
  if (!GetImageInput(this, X, Y, mode)) return;
  // One answer for every file; the current cell does not move, so inserted
  // files end up in reverse order. No message either way.
  ImportFiles(*FImageFile, ToStdList(str), mode, CurrentCellIndex(), X, Y);
}

// ---------------------------------------------------------------- "导出"

void TFMain::RzToolButton5Click() {
  if (!FImageFile || FWorking) return;
  const std::string message = SingleExport();
  if (!message.empty()) ShowInfoMessage(this, message);
}

std::string TFMain::SingleExport() {
  TBusyScope busy(*this, TBusyScope::aRepaint);
  const int Index = CurrentCellIndex();
  if (Index >= FImageFile->ImageCount()) return {};
  QFileDialog dlg(this);
  dlg.setObjectName(QStringLiteral("SavePictureDialog1"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix(QStringLiteral("BMP"));
  // Only the folder of the chosen name is used, so nothing is overwritten
  // under the name the user typed.
  dlg.setOption(QFileDialog::DontConfirmOverwrite);
  if (FImageFile->GetGraphicType(Index) == gtRealPng) {
    dlg.setNameFilter(QStringLiteral("PNG 文件 (*.PNG)"));
    dlg.setWindowTitle(QStringLiteral("保存为PNG 图片文件"));
  } else {
    dlg.setNameFilter(QStringLiteral("BMP 文件 (*.BMP)"));
    dlg.setWindowTitle(QStringLiteral("保存为BMP 图片文件"));
  }
  const QString name = RunFileDialog(dlg);
  if (name.isEmpty()) return {};
  return ExportOne(*FImageFile, Index, QFileInfo(name).absolutePath().toStdString());
}

// ---------------------------------------------------------------- "坐标"

void TFMain::RzToolButton8Click() {
  if (!FImageFile || FWorking) return;
  std::string message;
  {
    TBusyScope busy(*this, TBusyScope::aRepaint);
    EditImageOffsets(this, *FImageFile, CurrentCellIndex(), &message);
  }
  if (!message.empty()) ShowInfoMessage(this, message);
}

// ---------------------------------------------------------------- batch dialogs

void TFMain::RzToolButton6Click() {
  if (!FImageFile) return;
  ImportResource(this, FImageFile.get(), g_nIndex);
  RefreshGrid();
}

void TFMain::RzToolButton7Click() {
  if (!FImageFile) return;
  ExportResource(this, FImageFile.get(), CurrentCellIndex(), FImageFile->ImageCount() - 1);
}

void TFMain::RzToolButton9Click() {
  if (!FImageFile) return;
  DeleteImages(this, FImageFile.get(), g_nIndex, g_nIndex);
  RefreshGrid();
}

// ---------------------------------------------------------------- "优化", "全部优化"

void TFMain::RzToolButton12Click() {
  if (!FImageFile) return;
  FitOne(*FImageFile, g_nIndex);  // nothing for an index outside the library
  RefreshGrid();  // the library was re-opened: show the trimmed pictures
}

void TFMain::RzToolButton13Click() {
  if (!FImageFile) return;
  // Every command that edits or replaces the library waits for the run.
  SetCommandsLocked(true);
  TScopeExit done([this] {
    Gauge1->hide();
    SetCommandsLocked(false);
  });
  Gauge1->SetMaximum(FImageFile->ImageCount());
  Gauge1->SetProgress(0);
  Gauge1->show();
  Label1->show();
  const TFitResult r = FitAll(*FImageFile, [this](int Value, int Count) {
    Gauge1->SetProgress(Value);
    Label1->setText(QString::fromStdString(FitProgressLabel(Value, Count)));
    Label1->adjustSize();
    LetMessagesRun();
    return true;
  });
  Label1->setText(QString::fromStdString(FitElapsedLabel(r.ElapsedMs)));
  Label1->adjustSize();
  RefreshGrid();  // the library was re-opened: show the trimmed pictures
}
