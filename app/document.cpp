#include "app/document.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <utility>

#include "app/settings.h"
#include "formats/factory.h"

namespace {
QString PasswordKey(const std::string& AFileName) {
  return QString::fromStdString(AFileName).toUpper();
}
}  // namespace

TLibraryDocument::TLibraryDocument(QObject* parent)
    : QObject(parent), CreateImagesFn(&CreateImages) {
  static bool tidied = false;
  if (!tidied) RemoveUndoLeftovers();
  tidied = true;
}

TLibraryDocument::~TLibraryDocument() {
  // The views may be half gone already.
  blockSignals(true);
  FRecorder.reset();
  ClearHistory();
  QDir().rmdir(UndoFolder());
}

void TLibraryDocument::Open(const QString& AFileName) {
  // The old library goes first, whatever happens next: the new one may be
  // the same file.
  Close();
  if (AFileName.isEmpty()) return;
  std::unique_ptr<TWMImages> lib;
  // A confirmed password that the package refuses is asked for again; only
  // a cancelled prompt opens the package without its images.
  FRetryPrompt = false;
  for (;;) {
    lib = CreateImagesFn(AFileName.toStdString(), true);
    if (!lib) return;
    lib->SetOnFileCheck(
        [this](TWMImages* Sender, std::string& Password) { OnFileCheck(Sender, Password); });
    FHasPendingPassword = false;
    // Not published before it is open: nothing paints a half-opened library
    // while the password prompt runs. A library that fails to open is
    // released here.
    lib->Initialize();
    if (!FHasPendingPassword) break;
    FHasPendingPassword = false;
    if (lib->Validated()) {
      FPasswords.insert(FPendingPasswordKey, FPendingPassword);
      break;
    }
    // A refused password is forgotten, never offered again.
    FPasswords.remove(FPendingPasswordKey);
    lib.reset();
    FRetryPrompt = true;
  }
  FLibrary = std::move(lib);
  FFileName = AFileName;
  FStamps = FileStamps();
  emit reopened();
}

void TLibraryDocument::Adopt(std::unique_ptr<TWMImages> ALibrary) {
  Close();
  if (!ALibrary) return;
  FFileName = QString::fromStdString(ALibrary->FileName());
  FLibrary = std::move(ALibrary);
  FStamps = FileStamps();
  emit reopened();
}

void TLibraryDocument::Close() {
  // Library() is already null while the old library shuts down.
  std::unique_ptr<TWMImages> old = std::move(FLibrary);
  FFileName.clear();
  old.reset();
  if (!FKeepHistory) ClearHistory();
  emit reopened();
}

QString TLibraryDocument::RememberedPassword(const QString& AFileName) const {
  return FPasswords.value(AFileName.toUpper());
}

void TLibraryDocument::RememberPassword(const QString& APassword) {
  if (FLibrary) FPasswords.insert(PasswordKey(FLibrary->FileName()), APassword);
}

void TLibraryDocument::OnFileCheck(TWMImages* Sender, std::string& Password) {
  const QString key = PasswordKey(Sender ? Sender->FileName() : std::string());
  QString typed = FPasswords.value(key);
  if (FReloading) {
    Password = typed.toStdString();
    return;
  }
  if (PasswordPrompt && PasswordPrompt(typed, FRetryPrompt)) {
    Password = typed.toStdString();
    FHasPendingPassword = true;
    FPendingPasswordKey = key;
    FPendingPassword = typed;
  }
}

void TLibraryDocument::SetBusy(bool ABusy) {
  const bool was = Busy();
  FBusyDepth += ABusy ? 1 : -1;
  if (Busy() == was) return;
  if (Busy())
    BeginRecording();
  else
    EndRecording();
  emit busyChanged(Busy());
}

// ---------------------------------------------------------------- undo

namespace {
QString UndoRoot() {
  QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty()) cache = QDir::tempPath() + QStringLiteral("/selvane-cache");
  return cache + QStringLiteral("/undo");
}
}  // namespace

QString TLibraryDocument::UndoFolder() {
  return UndoRoot() + QLatin1Char('/') + QString::number(::getpid());
}

void TLibraryDocument::RemoveUndoLeftovers() {
  // One folder per editor process, named by its process id; the undo data
  // of an editor that is gone is of no use (its library was made whole by
  // the journal when it was opened again).
  const QDir root(UndoRoot());
  for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    if (ok && pid > 0) {
      if (pid == ::getpid()) continue;
      if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    }
    QDir(root.filePath(name)).removeRecursively();
  }
}

QVector<qint64> TLibraryDocument::FileStamps() const {
  QVector<qint64> out;
  if (!FLibrary) return out;
  for (const std::string& f : FLibrary->LibraryFiles()) {
    struct stat st;
    if (::stat(f.c_str(), &st) != 0) {
      out << -1 << -1;
      continue;
    }
    out << qint64(st.st_size) << qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return out;
}

void TLibraryDocument::BeginRecording() {
  FRecorder.reset();
  if (!FLibrary) return;
  // Files changed by another program since our last edit: the entries would
  // put back states that no longer fit them.
  if (FileStamps() != FStamps) ClearHistory();
  FEditName = tr("编辑");
  FPasswordBefore = FPasswords.value(PasswordKey(FLibrary->FileName()));
  FRecorder = std::make_unique<TUndoRecorder>(FLibrary->FileName(), UndoFolder().toStdString());
}

void TLibraryDocument::EndRecording() {
  if (!FRecorder) return;
  std::vector<TUndoImage> images = FRecorder->Take();
  FRecorder.reset();
  if (images.empty()) return;
  bool usable = FLibrary && images.front().Library == FLibrary->FileName();
  for (const TUndoImage& i : images) usable = usable && !i.Incomplete;
  if (!usable) {
    for (TUndoImage& i : images) i.Discard();
    ClearHistory();
    return;
  }
  FStamps = FileStamps();
  // A new edit ends what could be redone.
  for (size_t i = size_t(FDone); i < FEntries.size(); ++i)
    for (TUndoImage& img : FEntries[i].Images) img.Discard();
  FEntries.resize(size_t(FDone));
  TEntry e;
  e.Text = FEditName;
  e.Images = std::move(images);
  for (const TUndoImage& i : e.Images) e.Cost += i.Cost();
  e.OtherPassword = FPasswordBefore;
  FEntries.push_back(std::move(e));
  ++FDone;
  TrimHistory();
  emit historyChanged();
}

uint64_t TLibraryDocument::UndoCost() const {
  uint64_t n = 0;
  for (const TEntry& e : FEntries) n += e.Cost;
  return n;
}

void TLibraryDocument::TrimHistory() {
  const auto budget =
      static_cast<uint64_t>(settings::Value<qint64>(settings::kUndoBudget, qint64{1} << 30));
  while (!FEntries.empty() && UndoCost() > budget) {
    // The oldest edit goes first; with nothing left to undo, the redo
    // furthest away.
    const size_t drop = FDone > 0 ? 0 : FEntries.size() - 1;
    for (TUndoImage& img : FEntries[drop].Images) img.Discard();
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(drop));
    if (drop == 0 && FDone > 0) --FDone;
  }
}

void TLibraryDocument::ClearHistory() {
  const bool had = !FEntries.empty();
  for (TEntry& e : FEntries)
    for (TUndoImage& img : e.Images) img.Discard();
  FEntries.clear();
  FDone = 0;
  if (had) emit historyChanged();
}

bool TLibraryDocument::Step(bool AUndo) {
  if (Busy() || !FLibrary || (AUndo ? !CanUndo() : !CanRedo())) return false;
  if (FileStamps() != FStamps) {
    ClearHistory();
    return false;
  }
  TEntry& e = FEntries[size_t(AUndo ? FDone - 1 : FDone)];
  std::vector<TUndoImage> back;
  try {
    for (auto it = e.Images.rbegin(); it != e.Images.rend(); ++it)
      back.push_back(ApplyUndoImage(*it, UndoFolder().toStdString()));
  } catch (...) {
    for (TUndoImage& b : back) b.Discard();
    ClearHistory();
    Reload();
    throw;
  }
  e.Images = std::move(back);
  e.Cost = 0;
  for (const TUndoImage& i : e.Images) e.Cost += i.Cost();
  // The password the files have now is the one remembered on the other side.
  const QString key = PasswordKey(FLibrary->FileName());
  const QString now = FPasswords.value(key);
  FPasswords.insert(key, e.OtherPassword);
  e.OtherPassword = now;
  FDone += AUndo ? -1 : 1;
  Reload();
  TrimHistory();
  emit historyChanged();
  return true;
}

void TLibraryDocument::Reload() {
  if (!FLibrary) return;
  const QString name = FFileName;
  FLibrary.reset();
  std::unique_ptr<TWMImages> lib;
  try {
    lib = CreateImagesFn(name.toStdString(), true);
    if (lib) {
      lib->SetOnFileCheck(
          [this](TWMImages* Sender, std::string& Password) { OnFileCheck(Sender, Password); });
      FReloading = true;
      lib->Initialize();
      FReloading = false;
    }
  } catch (...) {
    FReloading = false;
    Close();
    throw;
  }
  if (!lib || (lib->PasswordProtected() && !lib->Validated())) {
    // The remembered password no longer opens it: asked as at any open.
    FKeepHistory = true;
    Open(name);
    FKeepHistory = false;
    return;
  }
  FLibrary = std::move(lib);
  FStamps = FileStamps();
  emit changed();
}

TLibraryDocument::TBusy::TBusy(TLibraryDocument& ADoc) : FDoc(ADoc) { FDoc.SetBusy(true); }

TLibraryDocument::TBusy::~TBusy() { FDoc.SetBusy(false); }
