#pragma once
// The library open in the editor, with what the session keeps about it: its
// file name, the passwords confirmed so far, and whether a command is running
// on it. Views listen to its signals instead of being refreshed by hand.
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/undo.h"
#include "core/wmimages.h"

class TLibraryDocument : public QObject {
  Q_OBJECT
 public:
  explicit TLibraryDocument(QObject* parent = nullptr);
  ~TLibraryDocument() override;

  // The open library, or null.
  TWMImages* Library() const { return FLibrary.get(); }
  bool IsOpen() const { return FLibrary != nullptr; }
  // The open library takes edits: its kind can be written, its password (if
  // any) was accepted and its file was opened for writing.
  bool Writable() const {
    return FLibrary && FLibrary->Editing() && FLibrary->Validated() && !FLibrary->OpenedReadOnly();
  }
  // The name the open library was opened or created under; empty with none.
  const QString& FileName() const { return FFileName; }

  // Releases the open library, then opens AFileName (nothing for an empty
  // name, a missing file or an unknown kind). A library whose opening fails
  // is released before the error propagates. A protected one asks for its
  // password until the package accepts it or the user cancels (then it opens
  // without images and cannot be written). reopened() follows in every case.
  void Open(const QString& AFileName);
  // Makes ALibrary (already opened, or null) the open library in place of the
  // current one; reopened() follows.
  void Adopt(std::unique_ptr<TWMImages> ALibrary);
  // Releases the open library; reopened() follows.
  void Close();

  // A command that changed the open library says so; the views repaint.
  void NotifyChanged() { emit changed(); }

  bool Busy() const { return FBusyDepth > 0; }
  // Marks the document busy while a command runs on its library. Leaving the
  // scope, also by an error, clears the mark.
  class TBusy {
   public:
    explicit TBusy(TLibraryDocument& ADoc);
    ~TBusy();
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

   private:
    TLibraryDocument& FDoc;
  };

  // Undo and redo. Every busy scope whose commands changed the open library
  // becomes one entry, named by NameEdit (called inside the scope). The
  // entries go when another library is opened or the open one is closed,
  // when another program changed its files, and the oldest ones when the
  // undo data outgrows its budget (settings::kUndoBudget).
  void NameEdit(const QString& AText) { FEditName = AText; }
  bool CanUndo() const { return FDone > 0; }
  bool CanRedo() const { return FDone < static_cast<int>(FEntries.size()); }
  QString UndoText() const { return CanUndo() ? FEntries[FDone - 1].Text : QString(); }
  QString RedoText() const { return CanRedo() ? FEntries[FDone].Text : QString(); }
  // Puts the library back as it was before (Undo) or after (Redo) the entry
  // and reopens it. False when there was nothing to do or the files had been
  // changed by another program (the entries are gone then); throws when the
  // files could not be written (they stay whole; the entries are gone).
  bool Undo() { return Step(true); }
  bool Redo() { return Step(false); }
  void ClearHistory();
  // The undo data held now, in bytes.
  uint64_t UndoCost() const;
  // The folder keeping the undo data of this process; at start the folders
  // of editors that are gone are removed.
  static QString UndoFolder();
  static void RemoveUndoLeftovers();

  // The password confirmed this session for a library file (empty when none).
  QString RememberedPassword(const QString& AFileName) const;
  // The open library's password changed: the new one pre-fills its prompt.
  void RememberPassword(const QString& APassword);

  // Creates the library object for a file name (the library factory; tests
  // may substitute their own).
  std::function<std::unique_ptr<TWMImages>(const std::string& AFileName, bool ISFixedFile)>
      CreateImagesFn;
  // Asks the user for the password of a protected library; Password comes
  // pre-filled with the remembered one and receives the typed text. Retry
  // says the password confirmed before was wrong. True when the user
  // confirmed the text.
  std::function<bool(QString& Password, bool Retry)> PasswordPrompt;

 signals:
  // The content of the open library changed.
  void changed();
  // Another library, or none, is open now.
  void reopened();
  void busyChanged(bool busy);
  // The undo entries or their state changed.
  void historyChanged();

 private:
  void SetBusy(bool ABusy);
  void BeginRecording();
  void EndRecording();
  bool Step(bool AUndo);
  // Reopens the open library from its files, with its remembered password.
  void Reload();
  // Size and modification time of each library file.
  QVector<qint64> FileStamps() const;
  void TrimHistory();
  void OnFileCheck(TWMImages* Sender, std::string& Password);

  std::unique_ptr<TWMImages> FLibrary;
  QString FFileName;
  int FBusyDepth = 0;
  // Passwords confirmed this session, keyed by the upper-cased file name;
  // one pre-fills the next prompt for the same file.
  QHash<QString, QString> FPasswords;
  // The password confirmed during the open in progress.
  bool FHasPendingPassword = false;
  // The open in progress asks again after a refused password.
  bool FRetryPrompt = false;
  QString FPendingPasswordKey, FPendingPassword;
  // A reload opens with the remembered password, asking nothing.
  bool FReloading = false;
  bool FKeepHistory = false;  // a reload that asks for the password again

  struct TEntry {
    QString Text;
    // The images that apply this entry's step, in the order they were made
    // (applied newest first).
    std::vector<TUndoImage> Images;
    uint64_t Cost = 0;
    // The password of the library on the other side of the step.
    QString OtherPassword;
  };
  std::vector<TEntry> FEntries;
  int FDone = 0;  // entries applied; the next undo is FEntries[FDone - 1]
  std::unique_ptr<TUndoRecorder> FRecorder;
  QString FEditName, FPasswordBefore;
  QVector<qint64> FStamps;  // after our last edit or open
};
