/*
 * Translates the interface and the messages of the ops/ commands. The language choice lives in the
 * settings. InstallTranslation reads it, first removes any translator it installed earlier, and
 * loads the English catalogue only when English applies. OpsText translates a message line by
 * line. Each line is tried first as an exact source text in the "opsmsg" context, then against
 * patterns built once from the texts that hold %1 or %n marks; the captured numbers are put back
 * with arg, and the %n capture picks the plural form. A line that matches nothing is returned
 * unchanged.
 */
#include "app/language.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>
#include <vector>

#include "app/settings.h"
#include "ops/common.h"

namespace language {

namespace {
// The context of the texts in ops/ (see the markers in ops/common.h).
constexpr const char* kOpsContext = "opsmsg";

// Holds the one translator this file installed, across calls, so that a later install can remove
// and delete it first.
QTranslator*& Installed() {
  static QTranslator* translator = nullptr;
  return translator;
}

// A text with counts (%1, %2, or %n with plural forms) and the pattern that
// recognises it filled in.
struct TTemplate {
  const char* Source;
  QRegularExpression Filled;
  int CountAt;  // the group of the %n count, or 0
};

const std::vector<TTemplate>& Templates() {
  static const std::vector<TTemplate> table = [] {
    std::vector<TTemplate> t;
    for (const char* source :
         {opsmsg::kExportPartial, opsmsg::kImportStopped, opsmsg::kExportStopped,
          opsmsg::kFitStopped, opsmsg::kFitProgress, opsmsg::kFitElapsed}) {
      // The text around the marks (%1, %n) is matched as it is, each mark as a number.
      const QString text = QString::fromUtf8(source);
      const QRegularExpression mark(QStringLiteral("%(\\d|n)"));
      const QStringList pieces = text.split(mark);
      QStringList escaped;
      for (const QString& piece : pieces) escaped << QRegularExpression::escape(piece);
      // For example, "stopped at %1 of %2" becomes ^stopped at (-?\d+) of (-?\d+)$; the escaped
      // pieces match punctuation literally.
      const QString pattern = escaped.join(QStringLiteral("(-?\\d+)"));
      int countAt = 0, group = 0;
      for (auto it = mark.globalMatch(text); it.hasNext();) {
        ++group;
        // Groups are counted in the order of the marks, so CountAt is the capture index of the %n
        // number; if a text had two %n marks, the later one would win.
        if (it.next().captured(1) == QLatin1String("n")) countAt = group;
      }
      t.push_back(
          {source, QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')), countAt});
    }
    return t;
  }();
  return table;
}

QString TranslateLine(const QString& line) {
  if (line.isEmpty()) return line;
  const QByteArray utf8 = line.toUtf8();
  const QString plain = QCoreApplication::translate(kOpsContext, utf8.constData());
  // A changed text means the line was a plain source text; an unchanged one may still be a filled
  // template or have no translation.
  if (plain != line) return plain;
  for (const TTemplate& t : Templates()) {
    const QRegularExpressionMatch m = t.Filled.match(line);
    if (!m.hasMatch()) continue;
    // The count is -1 when the text has no %n.
    const int count = t.CountAt ? m.captured(t.CountAt).toInt() : -1;
    QString out = QCoreApplication::translate(kOpsContext, t.Source, nullptr, count);
    for (int i = 1; i <= m.lastCapturedIndex(); ++i)
      if (i != t.CountAt) out = out.arg(m.captured(i));
    return out;
  }
  return line;
}
}  // namespace

TChoice Chosen() {
  const QString v = settings::Value(settings::kLanguage, QString());
  if (v == QLatin1String("zh")) return TChoice::Chinese;
  if (v == QLatin1String("en")) return TChoice::English;
  // Any other stored value, the empty one included, means following the system.
  return TChoice::System;
}

void Choose(TChoice choice) {
  settings::SetValue(settings::kLanguage, QString::fromLatin1(choice == TChoice::Chinese   ? "zh"
                                                              : choice == TChoice::English ? "en"
                                                                                           : ""));
}

bool UsesEnglish(TChoice choice, const QLocale& system) {
  if (choice == TChoice::System) return system.language() == QLocale::English;
  return choice == TChoice::English;
}

void InstallTranslation() {
  QTranslator*& current = Installed();
  if (current) {
    QCoreApplication::removeTranslator(current);
    delete current;
    current = nullptr;
  }
  // When English is not in effect nothing is installed, so the Chinese source texts show.
  if (!UsesEnglish(Chosen(), QLocale::system())) return;
  auto* t = new QTranslator(QCoreApplication::instance());
  // A failed load leaves no translator installed and current null.
  if (!t->load(QStringLiteral(":/i18n/selvane_en.qm"))) {
    delete t;
    return;
  }
  QCoreApplication::installTranslator(t);
  current = t;
}

QString OpsText(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  // Each line is translated on its own, and the line breaks are kept.
  for (QString& line : lines) line = TranslateLine(line);
  return lines.join(QLatin1Char('\n'));
}

QString OpsText(const std::string& text) { return OpsText(QString::fromStdString(text)); }

}  // namespace language
