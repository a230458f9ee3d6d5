#pragma once
// Helpers of the editor window and dialog tests: the application object,
// drivers for modal dialogs, a fake library whose pictures are made in
// memory, and libraries of every kind written through the engine.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include "support.h"

#include "app/dlg_common.h"
#include "app/document.h"
#include "app/errorbox.h"
#include "app/imagegrid.h"
#include "app/mainwindow.h"
#include "core/graphic.h"
#include "core/wmimages.h"
#include "formats/factory.h"

namespace winfix {

// One application object for the whole test program.
inline void EnsureApp() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_window";
  static char* argv[] = {arg0, nullptr};
  new TSelvaneApplication(argc, argv);
  // Settings go to a folder of this test program's own, never to the
  // user's, and test programs running side by side do not share them.
  QStandardPaths::setTestModeEnabled(true);
  static QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("selvane-tests"));
  QCoreApplication::setApplicationName(QStringLiteral("selvane-tests"));
}

// Acts on the next modal dialog: a zero-delay timer polls for the active
// modal widget and hands it to `action` once. The driver stops when it goes
// out of scope.
class ModalDriver {
 public:
  explicit ModalDriver(std::function<void(QWidget*)> action) : FAction(std::move(action)) {
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      FTimer.stop();
      ++FFired;
      FAction(w);
    });
    FTimer.start();
  }
  int Fired() const { return FFired; }

 private:
  std::function<void(QWidget*)> FAction;
  QTimer FTimer;
  int FFired = 0;
};

// Answers the modal windows that appear while a command runs, in order. Each
// step names the window title it expects and what to do with the window.
// Message boxes that no step expects are recorded and answered with OK, so a
// wrong message fails the test instead of hanging it.
class ModalScript {
 public:
  using Action = std::function<void(QWidget*)>;

  ModalScript() {
    poll_.setInterval(0);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    poll_.start();
    // Safety net: a window nobody answers is closed after a while.
    guard_.setSingleShot(true);
    guard_.setInterval(20000);
    QObject::connect(&guard_, &QTimer::timeout, [this] {
      timedOut = true;
      while (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guard_.start();
  }
  ~ModalScript() {
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " modal window(s) never appeared, next: "
                                << steps_.front().title.toStdString();
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(" | ").toStdString();
    EXPECT_FALSE(timedOut);
  }

  ModalScript& Then(const QString& title, Action act) {
    steps_.push_back({title, std::move(act)});
    return *this;
  }
  // Clicks a button of the window with the mouse (queued, so that the step
  // returns first).
  ModalScript& Press(const QString& title, const QString& button,
                     std::function<void(QWidget*)> before = {}) {
    return Then(title, [this, button, before](QWidget* w) {
      if (before) before(w);
      auto* b = w->findChild<QAbstractButton*>(button);
      ASSERT_NE(b, nullptr) << "no button " << button.toStdString();
      // Once the press has run its course the same window may be answered again.
      QTimer::singleShot(0, b, [this, b] {
        QTest::mouseClick(b, Qt::LeftButton);
        last_ = nullptr;
      });
    });
  }
  // A "提示信息" box with the question icon and exactly this text, answered with OK.
  ModalScript& Message(const QString& text) {
    return Then(kMessageTitle, [this, text](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), text);
      EXPECT_EQ(box->icon(), QMessageBox::Question);
      messages << box->text();
      PressOk(box);
    });
  }
  // A "提示信息" question with exactly this text, answered "是" or "否" with the mouse.
  ModalScript& Question(const QString& text, bool yes) {
    return Then(kMessageTitle, [this, text, yes](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), text);
      messages << box->text();
      auto* b = box->findChild<QAbstractButton*>(yes ? "btnYes" : "btnNo");
      ASSERT_NE(b, nullptr);
      QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    });
  }
  // A file dialog answered with a path.
  ModalScript& File(const QString& path) {
    return Then(QString(), [path](QWidget* w) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(fd, nullptr) << "expected a file dialog, got " << w->windowTitle().toStdString();
      fd->selectFile(path);
      QTimer::singleShot(0, fd, [fd] { QMetaObject::invokeMethod(fd, "accept"); });
    });
  }
  ModalScript& CancelFile() {
    return Then(QString(), [](QWidget* w) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(fd, nullptr);
      QTimer::singleShot(0, fd, [fd] { fd->reject(); });
    });
  }

  QStringList messages;
  QStringList unexpected;
  bool timedOut = false;

 private:
  struct Step {
    QString title;  // empty: any file dialog
    Action act;
  };
  static void PressOk(QMessageBox* box) {
    auto* b = box->findChild<QAbstractButton*>(QStringLiteral("btnOK"));
    if (!b) b = box->button(QMessageBox::Ok);
    if (!b) b = box->escapeButton();  // a question: the safe answer
    QTimer::singleShot(0, box, [b] { b->click(); });
  }
  bool Matches(QWidget* w, const Step& s) const {
    if (s.title.isEmpty()) return qobject_cast<QFileDialog*>(w) != nullptr;
    return w->windowTitle() == s.title && !qobject_cast<QFileDialog*>(w);
  }
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w == last_) return;
    if (!steps_.empty() && Matches(w, steps_.front())) {
      Step s = std::move(steps_.front());
      steps_.pop_front();
      last_ = w;
      s.act(w);
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      unexpected << (box->windowTitle() + ": " + box->text());
      last_ = w;
      PressOk(box);
    }
  }

  std::deque<Step> steps_;
  QPointer<QWidget> last_;
  QTimer poll_;
  QTimer guard_;
};

// A right-click as the window system delivers it: the press, the context
// menu event on the widget under the mouse, the release.
// Drops files on `target` as the desktop shell would. The toolkit delivers a
// drop only to the widget that accepted the drag.
// What the grid shows once the thumbnails of its cells in view are made: a
// first paint asks for them, the workers make them, a second paint shows them.
inline QImage GridImage(TImageGrid* grid) {
  grid->viewport()->grab();
  EXPECT_TRUE(QTest::qWaitFor([grid] { return grid->Loader().PendingInView() == 0; }, 10000));
  return grid->viewport()->grab().toImage();
}

inline void DropFiles(QWidget* target, const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent ev(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &ev);
}

// A test of the editor's main window: a first run's settings (and what
// FirstRunSettings adds), the window shown, its history file in the test's
// own folder; no command may still run when the test ends.
template <class Base = ::testing::Test>
class TWindowTest : public Base {
 public:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QSettings().clear();
    FirstRunSettings();
    win = std::make_unique<TFMain>(dir.filePath(QStringLiteral("History.txt")));
    win->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    EXPECT_FALSE(win->Document->Busy());
    win.reset();
  }
  virtual void FirstRunSettings() {}

  int Cols() const { return win->DrawGrid->ColCount(); }
  QRect CellRect(int index) const {
    TImageGrid* grid = win->DrawGrid;
    return grid->visualRect(grid->model()->index(index / Cols(), index % Cols()));
  }
  // Types the index into the jump box, which brings the cell into view, then
  // clicks it: the click selects it even when it is the current cell already.
  void SelectCell(int index) {
    QLineEdit* jump = win->RzButtonEdit1;
    QTest::keyClick(jump, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(jump, QString::number(index));
    QTest::mouseClick(win->DrawGrid->viewport(), Qt::LeftButton, {}, CellRect(index).center());
    ASSERT_EQ(win->CurrentCellIndex(), index);
    ASSERT_EQ(g_nIndex, index);
  }
  // Drops files on the window as the desktop shell would.
  void Drop(const QStringList& paths) { DropFiles(win.get(), paths); }

  QTemporaryDir dir;
  std::unique_ptr<TFMain> win;
};

inline void RightClick(QWidget* target, const QPoint& at) {
  QTest::mousePress(target, Qt::RightButton, {}, at);
  QContextMenuEvent ev(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &ev);
  QTest::mouseRelease(target, Qt::RightButton, {}, at);
}

// Clicks a button with the mouse where it reacts: a check box or a radio
// button on its mark (its box may be wider than mark and text), any other
// button in its middle.
inline void ClickButton(QAbstractButton* b) {
  if (b->isCheckable() && !qobject_cast<QPushButton*>(b))
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
  else
    QTest::mouseClick(b, Qt::LeftButton);
}

// Clicks an item of an open menu with the mouse.
inline void ClickMenuItem(QMenu* menu, QAction* item) {
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << "no control " << name;
  return c;
}
// Types into a field as a user does: select all, delete, then the text as
// key presses (or as an input method's commit, for text beyond Latin-1).
inline void TypeInto(QLineEdit* e, const QString& text) {
  e->setFocus();
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(e, Qt::Key_Delete);
  bool latin1 = true;
  for (QChar c : text) latin1 = latin1 && c.unicode() < 0x80;
  if (latin1) {
    QTest::keyClicks(e, text);
  } else {
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QApplication::sendEvent(e, &typed);
  }
}
// Types a number into a spin box's field (the box follows each key press).
inline void TypeInto(QAbstractSpinBox* box, int value) {
  auto* field = box->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  TypeInto(field, QString::number(value));
  ASSERT_EQ(box->text().toInt(), value);
}
// Opens a drop-down with a click on its arrow and clicks one of its items.
inline void ChooseFromDropDown(QComboBox* box, int row) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
  QAbstractItemView* list = box->view();
  ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 2000));
  // A fresh list ignores a release as quick as the end of the opening click.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  const QRect item = list->visualRect(box->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
  ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }, 2000));
}
inline void SetText(QWidget* w, const char* name, const QString& text) {
  if (auto* e = Child<QLineEdit>(w, name)) TypeInto(e, text);
}
// Pastes a text over a field's whole content (Ctrl+A, Ctrl+V): one change
// of the text, as a user who pastes makes it.
inline void PasteInto(QLineEdit* e, const QString& text) {
  e->setFocus();
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) {  // nothing to paste: the selection is deleted
    QTest::keyClick(e, Qt::Key_Delete);
    return;
  }
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
}
// Sets a check box to `on` with the mouse.
inline void SetChecked(QAbstractButton* b, bool on) {
  if (b->isChecked() != on) ClickButton(b);
}
// Ticks a check box or chooses a radio button with the mouse.
inline void Check(QWidget* w, const char* name) {
  if (auto* b = Child<QAbstractButton>(w, name); b && !b->isChecked()) ClickButton(b);
}

// An image of the fake library.
struct FakeImage {
  int w = 0, h = 0, px = 0, py = 0;
  uint32_t rgb = 0;  // 0xRRGGBB fill
  bool png = false;  // stored as a true PNG: left half opaque rgb, right half transparent
};

// A library held in memory: image i is gen(i). Counts its decodes.
class TFakeImages : public TWMImages {
 public:
  TFakeImages(const std::string& name, int count, std::function<FakeImage(int)> gen)
      : FCount(count), FGen(std::move(gen)) {
    SetFileName(name);
  }
  void Initialize() override {
    FImageCount = FCount;
    m_IndexList.resize(FCount);
    for (int i = 0; i < FCount; ++i) m_IndexList[i] = i + 1;
    AllocateCache();
  }
  TGraphicType GetGraphicType(int32_t Index) override {
    return Index >= 0 && Index < FCount && FGen(Index).png ? gtRealPng : gtDIB;
  }
  void LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) override {
    ++Decodes;
    if (position - 1 == FailAt) throw SelvaneError("damaged image");
    const FakeImage m = FGen(position - 1);
    auto d = std::make_shared<TDib>(32, m.w, m.h);
    d->Fill(m.rgb);
    out = d;
  }
  void LoadGraphicImage(int32_t position, std::shared_ptr<TGraphic>& out) override {
    ++Decodes;
    const FakeImage m = FGen(position - 1);
    QImage q(m.w, m.h, QImage::Format_ARGB32);
    q.fill(Qt::transparent);
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w / 2; ++x) q.setPixel(x, y, 0xFF000000u | m.rgb);
    out = std::make_shared<TPngPicture>(q);
  }
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight) override {
    const FakeImage m = FGen(position - 1);
    AWidth = m.w;
    AHeight = m.h;
  }
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                    int32_t& py) override {
    const FakeImage m = FGen(position - 1);
    AWidth = m.w;
    AHeight = m.h;
    px = m.px;
    py = m.py;
  }
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px, int32_t& py,
                    TGraphicType& AGraphicType) override {
    DoGetImgSize(position, AWidth, AHeight, px, py);
    AGraphicType = FGen(position - 1).png ? gtRealPng : gtDIB;
  }

  int Decodes = 0;
  int FailAt = -1;  // this image's decoder fails

 private:
  int FCount;
  std::function<FakeImage(int)> FGen;
};

// Size and offset of image i in the libraries written by WriteLibrary.
inline FakeImage SampleImage(int i) {
  FakeImage m;
  m.w = 8 + i % 7;
  m.h = 4 + i % 5;
  m.px = i - 60;
  m.py = -i;
  m.rgb = 0x102030u + static_cast<uint32_t>(i) * 0x010305u;
  return m;
}

// Writes a library of `count` SampleImage pictures through the engine
// (.wzl, .Data, .pak) or the palette-library fixture (.wil); a .wis file is
// any file, its image count is fixed by its kind.
std::string WriteLibrary(const QString& dir, const std::string& name, int count,
                         const std::string& password = std::string());

// A picture whose pixels depend on `seed`, 8 bits in the main palette.
inline std::unique_ptr<TDib> Picture(int w, int h, int seed) {
  auto dib = std::make_unique<TDib>(8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      dib->ScanLine(y)[x] = static_cast<uint8_t>(seed * 7 + x + 3 * y + 1);
  return dib;
}

// A library of `count` images: image i is (4 + i) x 3 with offset (i, -i).
inline std::unique_ptr<TWMImages> MakeLibrary(const std::string& path, int count) {
  auto lib = CreateImageFile(path, "");
  EXPECT_TRUE(lib);
  if (!lib) return nullptr;
  lib->Initialize();
  lib->BeginUpdate();
  for (int i = 0; i < count; ++i) {
    auto pic = Picture(4 + i, 3, i);
    EXPECT_TRUE(lib->Add(pic.get(), i, -i, gtDIB));
  }
  lib->EndUpdate();
  EXPECT_EQ(lib->ImageCount(), count);
  return lib;
}

using testsupport::Facts;
using testsupport::ImageFacts;

// Saves a picture file of the given size and colour (a 24-bit BMP or a PNG by the name).
inline void SavePicture(const QString& path, int w, int h, QRgb colour) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(colour);
  ASSERT_TRUE(img.save(path)) << path.toStdString();
}

}  // namespace winfix
