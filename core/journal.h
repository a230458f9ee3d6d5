#pragma once
// Atomic edits of library files through a rollback journal.
//
// An edit changes a library in three ways: it appends beyond a file's end,
// it overwrites bytes inside a file (headers, offsets, an index), and it
// replaces a whole file by a rebuilt one. Before the first byte of an existing
// file is overwritten, the journal "<library>.journal" beside the library
// records what the edit will destroy: each file's old length, the old bytes of
// every overwritten range, and for every replaced file the name under which
// the old file is kept until the end. The journal is synced first, then the
// edit is applied; removing the journal is the commit point. An open that
// finds a whole journal rolls the files back to their old state; a torn one
// (its checksum fails) means nothing was touched yet and is dropped.
//
// The editing process holds a lock on its journal, so that another program
// opening the library meanwhile does not mistake it for an interrupted edit.
#include <string>
#include <utility>
#include <vector>

#include "core/fileio.h"

struct TUndoImage;

std::string JournalPathOf(const std::string& library);

class TAtomicEdit {
 public:
  explicit TAtomicEdit(const std::string& library);
  // An edit neither committed nor rolled back is rolled back.
  ~TAtomicEdit();
  TAtomicEdit(const TAtomicEdit&) = delete;
  TAtomicEdit& operator=(const TAtomicEdit&) = delete;

  // Puts an open stream of the library into the edit: from now on its writes
  // below its current size wait for the commit, and a crash before the commit
  // cuts it back to that size.
  void Track(TFileStream& s);
  bool Tracks(const TFileStream& s) const;
  // At the commit `newFile` (complete, beside `target`) takes the place of
  // `target`.
  void ReplaceFile(const std::string& target, const std::string& newFile);
  // At the commit the tracked `s` is cut back to `length` (its cut bytes are
  // journalled, so a crash puts them back).
  void Cut(TFileStream& s, int64_t length);
  // The commit hands the undo image of the edit to `out`, its kept files in
  // `keepFolder`, instead of to a recorder (core/undo.h).
  void KeepUndoImage(TUndoImage* out, const std::string& keepFolder);
  // Makes the edit durable, or throws with every file as it was.
  void Commit();
  // Undoes the edit in this process: waiting writes are dropped, appended
  // bytes cut off, files prepared for replacement removed.
  void Rollback();

 private:
  struct TReplacement {
    std::string Target, Backup, NewFile;
  };
  void WriteJournal(bool full);
  void CloseJournal();
  void Forget();
  TUndoImage CaptureUndoImage() const;
  void KeepReplacedFiles(TUndoImage& image, const std::string& keepFolder) const;

  std::string FLibrary;
  std::string FJournal;
  std::vector<TFileStream*> FStreams;
  std::vector<TReplacement> FReplacements;
  std::vector<std::pair<TFileStream*, int64_t>> FCuts;
  TUndoImage* FUndoOut = nullptr;
  std::string FKeepFolder;
  int FJournalFd = -1;  // the locked journal while the edit runs
  bool FDone = false;
};

enum class TRecovery {
  None,        // no journal: the library is whole
  RolledBack,  // an interrupted edit was undone
  Discarded,   // a torn journal was dropped; the edit had not touched the files
  Busy,        // another process is editing the library right now
  Blocked,     // an interrupted edit could not be undone (read-only file or folder)
};

// Looks for the journal of `library` and rolls an interrupted edit back.
// `files` are the library's files (data and index), whose leftovers of a
// finished edit are removed. Throws only when a rollback started and failed.
TRecovery RecoverInterruptedEdit(const std::string& library, const std::vector<std::string>& files);
