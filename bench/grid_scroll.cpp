// Scrolls the editor's thumbnail grid through a library page by page, the
// way a user holding PageDown does, and prints one line:
//   seconds=<wall time of the scroll> peak_kb=<peak RSS> max_block_ms=<longest stall>
//
//   grid_scroll <library>
//
// The real main window opens the library at its default size (offscreen
// unless QT_QPA_PLATFORM says otherwise; settings and history in a folder of
// their own). Each PageDown goes to the grid as a key event from a zero-time
// timer, and the next one waits until the grid's viewport has painted with
// every thumbnail of the page in it (they are made on worker threads), so
// every page is drawn. That timer fires once per pass of the event loop, so
// the longest gap between two of its ticks is the longest time the loop could
// not answer (a timer of its own beside the scroll would cost the scroll the
// wake-ups it measures). With GRID_SCROLL_VERBOSE set it also says on stderr
// how many pages it drew, the longest pass in the GUI thread's CPU time and
// that thread's whole CPU time.
#include <sys/resource.h>
#include <time.h>

#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "app/document.h"
#include "app/errorbox.h"
#include "app/imagegrid.h"
#include "app/mainwindow.h"

namespace {

// CPU time of the calling thread, in nanoseconds.
qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Notes each paint of the grid's viewport, and calls OnPaint after it.
class TPaintWatch : public QObject {
 public:
  bool Painted = false;
  int Paints = 0;
  std::function<void()> OnPaint;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      Painted = true;
      ++Paints;
      if (OnPaint) QTimer::singleShot(0, OnPaint);
    }
    return QObject::eventFilter(o, e);
  }
};

// The editor's application, timing each event it hands out: the longest is
// the longest time the event loop could not answer.
class TTimedApplication : public TSelvaneApplication {
 public:
  using TSelvaneApplication::TSelvaneApplication;
  qint64 MaxEventNs = 0, MaxEventCpuNs = 0;
  bool notify(QObject* receiver, QEvent* event) override {
    if (FDepth > 0) return TSelvaneApplication::notify(receiver, event);
    ++FDepth;
    const qint64 cpu = ThreadCpuNs();
    FClock.start();
    const bool done = TSelvaneApplication::notify(receiver, event);
    MaxEventNs = std::max(MaxEventNs, FClock.nsecsElapsed());
    MaxEventCpuNs = std::max(MaxEventCpuNs, ThreadCpuNs() - cpu);
    --FDepth;
    return done;
  }

 private:
  int FDepth = 0;
  QElapsedTimer FClock;
};

// Counts the paints of every widget and the area they covered.
class TPaintCensus : public QObject {
 public:
  std::map<QString, std::pair<int, qint64>> ByWidget;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      const QRect r = static_cast<QPaintEvent*>(e)->rect();
      QString name = o->objectName();
      if (name.isEmpty() && o->parent()) name = o->parent()->objectName() + "/";
      auto& [count, area] =
          ByWidget[QString::fromLatin1(o->metaObject()->className()) + " " + name];
      ++count;
      area += qint64{r.width()} * r.height();
    }
    return QObject::eventFilter(o, e);
  }
};

void SendKey(QWidget* to, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(to, &release);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A first run's settings (default cell size and window size), kept away
  // from the user's own.
  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "grid_scroll: no temporary folder\n");
    return 1;
  }
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
  TTimedApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("selvane-bench"));
  QCoreApplication::setApplicationName(QStringLiteral("grid_scroll"));

  TFMain window(QDir(home.path()).filePath(QStringLiteral("History.txt")));
  window.show();
  const QString file = QString::fromLocal8Bit(argv[1]);
  try {
    window.Document->Open(file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "grid_scroll: %s\n", e.what());
    return 1;
  }
  if (!window.Document->IsOpen() || window.Document->Library()->ImageCount() == 0) {
    std::fprintf(stderr, "grid_scroll: %s holds no images\n", argv[1]);
    return 1;
  }
  auto* grid = window.findChild<TImageGrid*>(QStringLiteral("DrawGrid"));
  if (!grid) {
    std::fprintf(stderr, "grid_scroll: the window has no grid\n");
    return 1;
  }
  grid->setFocus();
  // Let the window settle on its first page before the clock starts.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  TPaintWatch watch;
  grid->viewport()->installEventFilter(&watch);

  QElapsedTimer clock;
  const qint64 startCpu = ThreadCpuNs();
  qint64 endNs = 0;
  int pages = 0;
  bool failed = false;
  // One step per paint of the grid, and a watchdog in case none comes.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  watchdog.setInterval(1000);
  auto step = [&] {
    watchdog.start();
    if (grid->Loader().PendingInView() > 0) {
      // Thumbnails still on their way: the page is done once they are in and
      // painted.
      watch.Painted = false;
    }
    if (!watch.Painted) {
      if (clock.elapsed() > 30 * 60 * 1000) {  // something is stuck
        failed = true;
        app.quit();
      }
      return;
    }
    const int row = grid->Row();
    if (row >= grid->RowCount() - 1) {
      endNs = clock.nsecsElapsed();
      app.quit();
      return;
    }
    watch.Painted = false;
    ++pages;
    SendKey(grid, Qt::Key_PageDown);
    if (grid->Row() == row) {  // the grid would not move on
      failed = true;
      app.quit();
    }
  };
  watch.OnPaint = step;
  QObject::connect(&watchdog, &QTimer::timeout, step);

  TPaintCensus census;
  const bool verbose = !qEnvironmentVariableIsEmpty("GRID_SCROLL_VERBOSE");
  if (verbose) app.installEventFilter(&census);

  watch.Painted = true;
  clock.start();
  app.MaxEventNs = app.MaxEventCpuNs = 0;
  QTimer::singleShot(0, step);
  app.exec();
  watchdog.stop();
  watch.OnPaint = nullptr;
  if (failed) {
    std::fprintf(stderr, "grid_scroll: the scroll stopped at row %d of %d\n", grid->Row(),
                 grid->RowCount());
    return 1;
  }

  if (verbose) {
    for (const auto& [name, what] : census.ByWidget)
      std::fprintf(stderr, "grid_scroll: %6d paints, %8.1f Mpixels: %s\n", what.first,
                   static_cast<double>(what.second) / 1e6, qPrintable(name));
  }
  if (verbose)
    std::fprintf(stderr,
                 "grid_scroll: %d columns, %d rows, %d pages, %d paints of the grid; longest "
                 "event %.1f ms on the CPU; the GUI thread's CPU time %.2f s\n",
                 grid->ColCount(), grid->RowCount(), pages, watch.Paints,
                 static_cast<double>(app.MaxEventCpuNs) / 1e6,
                 static_cast<double>(ThreadCpuNs() - startCpu) / 1e9);
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("seconds=%.3f peak_kb=%ld max_block_ms=%.1f\n", static_cast<double>(endNs) / 1e9,
              static_cast<long>(ru.ru_maxrss), static_cast<double>(app.MaxEventNs) / 1e6);
  std::fflush(stdout);
  return 0;
}
