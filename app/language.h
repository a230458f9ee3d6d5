#pragma once
// The interface language. The Chinese texts in the sources are the
// interface's own; English comes from a translation compiled into the
// program. The choice is read once, when the program starts.
#include <QLocale>
#include <QString>
#include <string>

namespace language {

enum class TChoice { System, Chinese, English };

// The user's choice under "语言", kept in the settings.
TChoice Chosen();
void Choose(TChoice choice);

// Whether a choice gives the English interface on a system with this locale:
// the system's choice is English for an English locale, Chinese otherwise.
bool UsesEnglish(TChoice choice, const QLocale& system);

// Installs the translation of the chosen language into the application (or
// removes it for Chinese). Windows made afterwards show that language.
void InstallTranslation();

// A message of the commands in ops/ as the interface shows it: each line
// that is one of their texts (a count in it included) is translated, other
// lines (file names, the engine's own errors) stay as they are.
QString OpsText(const std::string& text);
QString OpsText(const QString& text);

}  // namespace language
