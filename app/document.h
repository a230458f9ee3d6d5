#pragma once
// The library open in the editor, with what the session keeps about it: its
// file name, the passwords confirmed so far, and whether a command is running
// on it. Views listen to its signals instead of being refreshed by hand.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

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

 private:
  void SetBusy(bool ABusy);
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
};
