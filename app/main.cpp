#include <QCommandLineParser>
#include <QTimer>

#include "app/errorbox.h"
#include "app/language.h"
#include "app/mainwindow.h"

#ifndef SELVANE_VERSION
#define SELVANE_VERSION "unknown"  // set by the build
#endif
namespace {
void NameTheApplication() {
  QCoreApplication::setOrganizationName(QStringLiteral("selvane"));
  QCoreApplication::setApplicationName(QStringLiteral("selvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral(SELVANE_VERSION));
}

const QCommandLineOption kSelect(
    QStringLiteral("select"),
    QStringLiteral("Select image N (counted from 0) of the first library."), QStringLiteral("N"),
    QStringLiteral("0"));

void Describe(QCommandLineParser& parser) {
  // Lines kept short: the parser prints the text as it stands, and help2man
  // makes the manual page from it.
  parser.setApplicationDescription(QStringLiteral(
      "Shows and edits the image libraries of a role-playing game client: palette\n"
      "libraries (.wil/.wis with their .wix index, read only), compressed libraries\n"
      "(.wzl with their .wzx index), Data packages (.Data) and new packages (.pak).\n"
      "Each image is shown with its size and drawing offset; images are imported,\n"
      "exported, replaced, deleted and re-placed, libraries created and converted."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(kSelect);
  parser.addPositionalArgument(
      QStringLiteral("files"),
      QStringLiteral("Libraries: the first is opened, the others go to the recent files."),
      QStringLiteral("[FILE...]"));
}
}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer without a display.
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "-h" || a == "--help" || a == "--help-all" || a == "-v" || a == "--version") {
      QCoreApplication plain(argc, argv);
      NameTheApplication();
      QCommandLineParser parser;
      Describe(parser);
      parser.process(plain);  // prints and exits
    }
  }
  TSelvaneApplication app(argc, argv);
  NameTheApplication();
  // English for an English locale or when chosen under "语言"; the choice
  // takes effect here, at the start.
  language::InstallTranslation();

  QCommandLineParser parser;
  Describe(parser);
  parser.process(app);

  TFMain window;
  FMain = &window;
  window.show();
  const QStringList files = parser.positionalArguments();
  if (!files.isEmpty()) {
    bool ok = false;
    const int index = parser.value(kSelect).toInt(&ok);
    QTimer::singleShot(0, &window, [&window, files, index, ok] {
      try {
        window.OpenFromCommandLine(files, ok ? index : 0);
      } catch (...) {
        ShowErrorBox(CurrentExceptionMessage());
      }
    });
  }
  return app.exec();
}
