#include <QLineEdit>
#include <QTimer>

#include "app/errorbox.h"
#include "app/mainwindow.h"

int main(int argc, char** argv) {
  TSelvaneApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("selvane"));
  QApplication::setApplicationName(QStringLiteral("selvane"));
  TFMain window;
  FMain = &window;
  window.show();
  // Used by scripts/screenshot.sh only: open a library at start and select
  // one of its images.
  const QString open = qEnvironmentVariable("SELVANE_OPEN");
  if (!open.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, open] {
      try {
        window.openwil(open);
        const QString select = qEnvironmentVariable("SELVANE_SELECT");
        if (!select.isEmpty()) window.RzButtonEdit1->setText(select);
      } catch (...) {
        ShowErrorBox(CurrentExceptionMessage());
      }
    });
  }
  return app.exec();
}
