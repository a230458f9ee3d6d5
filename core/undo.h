#pragma once
// Undo images of committed edits.
//
// A committed edit destroyed exactly what its journal recorded: each tracked
// file's old length, the old bytes of the ranges it overwrote, and the files
// it replaced by rebuilt ones. An undo image keeps the same facts after the
// commit (a replaced file is moved into a keep folder instead of being
// removed), so that applying it puts the files back byte for byte without
// copying a library for a small edit. Applying an image is itself one
// journalled edit, and it yields the image of what it overwrote: undo and redo
// are the same operation.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TUndoFile {
  std::string Path;  // a file of the library
  // Either the file as a whole: this file (in the keep folder) takes its
  // place...
  std::string Kept;
  // ...or its length, and the bytes to write back, all below that length.
  int64_t Length = 0;
  std::map<int64_t, std::vector<uint8_t>> Bytes;
};

struct TUndoImage {
  std::string Library;  // the library file the edit's journal belongs to
  std::vector<TUndoFile> Files;
  // Set when part of the old state could not be kept: the image cannot be
  // applied.
  bool Incomplete = false;

  // Bytes held: in memory, and by the kept files.
  uint64_t Cost() const;
  // Removes the kept files; the image is empty afterwards.
  void Discard();
};

// Applies `image` to its library's files as one atomic edit (a crash rolls it
// back through the journal) and returns the image that applies back, its kept
// files in `keepFolder`. The library must not be open for editing meanwhile.
// The kept files of `image` are spent: `image` is discarded on success.
// Throws SelvaneError with the files unchanged on failure.
TUndoImage ApplyUndoImage(TUndoImage& image, const std::string& keepFolder);

// Makes `older` the image of both edits, `newer` having been committed after
// it: applied, it puts the files back as they were before `older`'s edit.
void MergeUndoImages(TUndoImage& older, TUndoImage newer);

// While a recorder lives, every edit of `library` committed in this process
// hands it its undo image; the images of several commits are merged into
// one.
class TUndoRecorder {
 public:
  TUndoRecorder(std::string library, std::string keepFolder);
  ~TUndoRecorder();
  TUndoRecorder(const TUndoRecorder&) = delete;
  TUndoRecorder& operator=(const TUndoRecorder&) = delete;

  // The image recorded so far (none or one); the recorder is empty after.
  std::vector<TUndoImage> Take();
  bool Empty() const { return FImages.empty(); }

  // The live recorder of `library`, or null.
  static TUndoRecorder* For(const std::string& library);
  const std::string& KeepFolder() const { return FKeepFolder; }
  // Called by the commit; merges into the image recorded before.
  void Add(TUndoImage image);

 private:
  std::string FLibrary, FKeepFolder;
  std::vector<TUndoImage> FImages;
};

// Moves `file` into `folder` (made when missing) under a new name and returns
// that name; a file on another file system is copied. Throws on failure.
std::string KeepFileIn(const std::string& file, const std::string& folder);
