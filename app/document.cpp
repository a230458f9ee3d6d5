#include "app/document.h"

#include <utility>

#include "formats/factory.h"

namespace {
QString PasswordKey(const std::string& AFileName) {
  return QString::fromStdString(AFileName).toUpper();
}
}  // namespace

TLibraryDocument::TLibraryDocument(QObject* parent)
    : QObject(parent), CreateImagesFn(&CreateImages) {}

TLibraryDocument::~TLibraryDocument() = default;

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
  emit reopened();
}

void TLibraryDocument::Adopt(std::unique_ptr<TWMImages> ALibrary) {
  Close();
  if (!ALibrary) return;
  FFileName = QString::fromStdString(ALibrary->FileName());
  FLibrary = std::move(ALibrary);
  emit reopened();
}

void TLibraryDocument::Close() {
  // Library() is already null while the old library shuts down.
  std::unique_ptr<TWMImages> old = std::move(FLibrary);
  FFileName.clear();
  old.reset();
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
  if (Busy() != was) emit busyChanged(Busy());
}

TLibraryDocument::TBusy::TBusy(TLibraryDocument& ADoc) : FDoc(ADoc) { FDoc.SetBusy(true); }

TLibraryDocument::TBusy::~TBusy() { FDoc.SetBusy(false); }
