#pragma once
// "History.txt": the names of the libraries opened so far, one full path per
// line, newest first, lines ended by CR LF. Written as UTF-8 without a byte
// order mark; a file that starts with a mark is read and rewritten in the
// encoding the mark names.
#include <QString>
#include <QStringConverter>
#include <QStringList>

struct THistoryList {
  QStringList Lines;
  QStringConverter::Encoding Encoding = QStringConverter::Utf8;
  bool Bom = false;
};

// The history file beside the executable; when that folder cannot be written,
// the same file in the user's configuration folder.
QString DefaultHistoryFile();

// Creates the file empty (0 bytes) when it does not exist.
void EnsureHistoryFile(const QString& APath);
// Throws SelvaneError when the file cannot be read or written.
THistoryList LoadHistory(const QString& APath);
void SaveHistory(const QString& APath, const THistoryList& AList);
// Splits text into lines at CR LF, CR or LF; a final line needs no break.
QStringList SplitHistoryLines(const QString& AText);

// Maximum number of lines kept for the recent-files menu; the last kept line
// is never shown, so the menu holds at most 19 names.
constexpr int HistoryMenuLines = 20;
// The captions of the recent-files menu for a history (newest first).
QStringList RecentFilesEntries(QStringList ALines);
