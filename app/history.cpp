/*
 * Reads and writes the history file as a list of lines. LoadHistory uses a byte order mark, when
 * present, to choose the encoding, falling back to UTF-8, then decodes and splits the text.
 * SaveHistory ends each line with CR LF and encodes the text in the same encoding, adding the mark
 * only when one was read. It replaces the file through QSaveFile, so a write that fails leaves the
 * old file in place. Every failure throws SelvaneError carrying the action, the path and the
 * system's reason.
 */
#include "app/history.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>

#include "core/types.h"

namespace {
[[noreturn]] void Fail(const QString& what, const QString& path, const QString& why) {
  throw SelvaneError(QStringLiteral("%1 \"%2\". %3").arg(what, path, why).toStdString());
}
}  // namespace

QString DefaultHistoryFile() {
  const QString exeDir = QCoreApplication::applicationDirPath();
  const QString beside = QDir(exeDir).filePath(QStringLiteral("History.txt"));
  const QFileInfo fi(beside);
  // An existing file is judged by its own write permission; a missing one by whether the
  // executable's folder accepts a new file.
  if (fi.exists() ? fi.isWritable() : QFileInfo(exeDir).isWritable()) return beside;
  QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  // With no configuration folder known, the path beside the executable is returned even though it
  // may not be writable.
  if (dir.isEmpty()) return beside;
  QDir().mkpath(dir);
  return QDir(dir).filePath(QStringLiteral("History.txt"));
}

void EnsureHistoryFile(const QString& APath) {
  if (QFileInfo::exists(APath)) return;
  QFile f(APath);
  if (!f.open(QIODevice::WriteOnly))
    Fail(QStringLiteral("Cannot create file"), APath, f.errorString());
}

QStringList SplitHistoryLines(const QString& AText) {
  QStringList lines;
  const qsizetype n = AText.size();
  qsizetype i = 0;
  while (i < n) {
    const qsizetype start = i;
    while (i < n && AText[i] != u'\r' && AText[i] != u'\n') ++i;
    lines.append(AText.mid(start, i - start));
    // CR LF counts as one break: the CR is skipped first, then an LF right after it. For example,
    // "a\r\nb\n" gives "a" and "b"; the final break adds no empty line.
    if (i < n && AText[i] == u'\r') ++i;
    if (i < n && AText[i] == u'\n') ++i;
  }
  return lines;
}

THistoryList LoadHistory(const QString& APath) {
  QFile f(APath);
  if (!f.open(QIODevice::ReadOnly))
    Fail(QStringLiteral("Cannot open file"), APath, f.errorString());
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError)
    Fail(QStringLiteral("Cannot read file"), APath, f.errorString());
  THistoryList list;
  if (auto enc = QStringConverter::encodingForData(bytes)) {
    list.Encoding = *enc;
    list.Bom = true;
  }
  // The decoder drops the byte order mark itself.
  QStringDecoder dec(list.Encoding, QStringConverter::Flag::Default);
  list.Lines = SplitHistoryLines(dec(bytes));
  return list;
}

void SaveHistory(const QString& APath, const THistoryList& AList) {
  QString text;
  for (const QString& line : AList.Lines) {
    text += line;
    text += QStringLiteral("\r\n");
  }
  QStringEncoder enc(AList.Encoding, AList.Bom ? QStringConverter::Flag::WriteBom
                                               : QStringConverter::Flag::Default);
  const QByteArray bytes = enc(text);
  QSaveFile f(APath);
  if (!f.open(QIODevice::WriteOnly))
    Fail(QStringLiteral("Cannot create file"), APath, f.errorString());
  if (f.write(bytes) != bytes.size() || !f.commit())
    Fail(QStringLiteral("Cannot write file"), APath, f.errorString());
}

QStringList RecentFilesEntries(QStringList ALines) {
  while (ALines.size() > HistoryMenuLines) ALines.removeLast();
  // The last kept line is left out: 20 kept lines show 19, one line shows none.
  if (!ALines.isEmpty()) ALines.removeLast();
  return ALines;
}
