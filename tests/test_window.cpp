// The editor window: opening every kind of library, the password prompt, the
// history file and its menu, the grid, the viewer's zoom and background, the
// jump box and animation playback. Runs offscreen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>
#include <climits>
#include <optional>
#include <vector>

#include "app/dlg_anim.h"
#include "app/document.h"
#include "app/dragfromshell.h"
#include "app/history.h"
#include "app/imagegrid.h"
#include "app/language.h"
#include "app/mainwindow.h"
#include "app/passworddialog.h"
#include "app/toolstrip.h"
#include "app/viewer.h"
#include "formats/factory.h"
#include "ops/ops.h"
#include "window_support.h"

using winfix::ClickButton;
using winfix::FakeImage;
using winfix::ModalDriver;
using winfix::SampleImage;
using winfix::TFakeImages;
using winfix::TypeInto;

namespace {

// Returns an empty array when the file cannot be opened, so a history file that does not exist
// reads as no lines.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// WriteOnly truncates the file, and the bytes are flushed when the QFile closes at the end of the
// scope. On failure the ASSERT leaves only this helper.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The texts of the menu's actions, in order, with separators included as empty texts.
QStringList MenuCaptions(const QMenu* m) {
  QStringList out;
  for (const QAction* a : m->actions()) out << a->text();
  return out;
}

// Answers the password prompts of one command in order, as a user does:
// the text arrives as typed input (the input method's commit, so any script
// can be typed), then Enter confirms or Escape cancels. Records the caption
// and the pre-filled text of each prompt; a prompt with no answer left is
// cancelled and counted too.
struct PromptAnswer {
  // With a value, the text is typed into the field; without one, the field keeps what it was
  // pre-filled with. When confirm is false, the prompt is answered with Escape instead of Enter.
  std::optional<QString> text;  // nullopt: keep what the field holds
  bool confirm = true;
};

// A 0 ms timer polls from whatever event loop is running, including the prompt's own modal loop.
// It must therefore exist before the call that shows a prompt, and it stops when the driver is
// destroyed.
class PromptDriver {
 public:
  explicit PromptDriver(std::vector<PromptAnswer> answers) : FAnswers(std::move(answers)) {
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
  }
  int Fired() const { return static_cast<int>(captions.size()); }

  // Both lists grow together, one entry per prompt handled, so Fired equals the number of prompts
  // seen.
  QStringList captions, prefilled;

 private:
  // Each prompt is answered once. FLast holds the form handled last, and because it is a QPointer
  // it turns null when that form is deleted, so a new form created at the same address is still
  // treated as new.
  void Poll() {
    auto* form = qobject_cast<TDataEncForm*>(QApplication::activeModalWidget());
    if (!form || !form->isVisible() || form == FLast) return;
    FLast = form;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("素材加密"));
    EXPECT_EQ(form->EditPwd->echoMode(), QLineEdit::Password);
    captions << form->LabelCaption->text();
    prefilled << form->EditPwd->text();
    // n is the index of this prompt: 0 for the first caption recorded.
    const size_t n = captions.size() - 1;
    // Prompts beyond the scripted answers are cancelled with Escape and still counted in captions.
    const PromptAnswer a = n < FAnswers.size() ? FAnswers[n] : PromptAnswer{std::nullopt, false};
    // The keys go out on a later turn of the event loop, with the form as context, so the call is
    // dropped if the form is gone; the poll itself returns at once.
    QTimer::singleShot(0, form, [form, a] {
      if (a.text) winfix::TypeInto(form->EditPwd, *a.text);
      QTest::keyClick(form->EditPwd, a.confirm ? Qt::Key_Return : Qt::Key_Escape);
    });
  }

  std::vector<PromptAnswer> FAnswers;
  QPointer<QWidget> FLast;
  QTimer FTimer;
};

// The caption of a first prompt, and the caption of a prompt after a refused password.
const QString kAskPassword = QStringLiteral("当前文件已加密，请输入密码：");
const QString kAskAgain = QStringLiteral("密码错误，请重新输入密码：");

// Every test gets a temporary folder holding the history file, cleared settings and a freshly
// shown TFMain.
class WindowTest : public ::testing::Test {
 protected:
  // The application object is created once for the whole suite.
  static void SetUpTestSuite() { winfix::EnsureApp(); }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QSettings().clear();  // every test starts from a first run
    history = dir.filePath("History.txt");
    Make();
  }
  // The window is destroyed before the folder it writes its history into.
  void TearDown() override { w.reset(); }

  // The old window is destroyed before the new one is built, so two windows never use the same
  // settings and history file at once.
  void Make() {
    w.reset();
    w = std::make_unique<TFMain>(history);
    w->show();
    QApplication::processEvents();
  }

  // The window opens fake libraries of `count` images from here on.
  void UseFake(int count, std::function<FakeImage(int)> gen = SampleImage) {
    // Replaces the document's factory. Each library it makes is owned by the document, and fake
    // points at the last one made, so fake is usable only while that library stays open. The bool
    // argument is ignored.
    w->Document->CreateImagesFn = [this, count, gen](const std::string& name, bool) {
      auto f = std::make_unique<TFakeImages>(name, count, gen);
      fake = f.get();
      return std::unique_ptr<TWMImages>(std::move(f));
    };
  }

  // A missing button records a failure naming it and returns null.
  QToolButton* Button(const char* name) const {
    auto* b = w->findChild<QToolButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  int Cols() const { return w->DrawGrid->ColCount(); }
  // Clicks the cell of image `index`, scrolled into view first.
  void ClickCell(int index) {
    // Row and column of an index: with 10 columns, image 37 sits in row 3, column 7.
    const QModelIndex cell = w->DrawGrid->model()->index(index / Cols(), index % Cols());
    w->DrawGrid->scrollTo(cell);
    QTest::mouseClick(w->DrawGrid->viewport(), Qt::LeftButton, {},
                      w->DrawGrid->visualRect(cell).center());
  }
  // Rows of the grid for a library of `images` images.
  int RowsFor(int images) const { return images / Cols() + 1; }
  QString Pane1() const { return w->RzStatusPane1->text(); }
  QString Pane2() const { return w->RzStatusPane2->text(); }
  QString Pane3() const { return w->RzStatusPane3->text(); }
  // The file is read as UTF-8, and SplitHistoryLines splits it into lines.
  QStringList HistoryLines() const {
    return SplitHistoryLines(QString::fromUtf8(ReadBytes(history)));
  }

  QTemporaryDir dir;
  QString history;
  std::unique_ptr<TFMain> w;
  // Null until a library has been made through UseFake's factory.
  TFakeImages* fake = nullptr;
};

// ---------------------------------------------------------------------------
// Opening

struct KindCase {
  const char* file;
  int count;             // images written
  int images;            // images the library reports
  const char* position;  // position pane after opening
  bool pictures;         // the images carry pictures
};

class OpenKindTest : public WindowTest, public ::testing::WithParamInterface<KindCase> {};

// Each kind of library opens through openwil, which sets the image count, the grid's rows, the
// file and position panes, and one history line. A click on image 5 then shows it when the kind
// carries pictures.
TEST_P(OpenKindTest, OpensThroughOpenwilAndShowsTheSelectedImage) {
  const KindCase& c = GetParam();
  const QString path = QString::fromStdString(winfix::WriteLibrary(dir.path(), c.file, c.count));
  w->openwil(path);
  ASSERT_NE(w->Document->Library(), nullptr);
  EXPECT_EQ(w->Document->Library()->ImageCount(), c.images);
  // RowsFor gives images / Cols() + 1: with 10 columns, 125 images take 13 rows.
  EXPECT_EQ(w->DrawGrid->RowCount(), RowsFor(c.images));
  EXPECT_EQ(Pane1(), path);
  EXPECT_EQ(Pane2(), QString::fromLatin1(c.position));
  EXPECT_EQ(HistoryLines(), QStringList{path});

  // Sixth image: row 0, column 5.
  ClickCell(5);
  // g_nIndex follows the clicked cell.
  EXPECT_EQ(g_nIndex, 5);
  EXPECT_EQ(w->Label1->text(), QStringLiteral("图片序号：5"));
  EXPECT_TRUE(w->Label1->isVisible());
  if (c.pictures) {
    const FakeImage m = SampleImage(5);
    // The position pane counts from 1, so image 5 reads as 6 of the count.
    EXPECT_EQ(Pane2(), QStringLiteral("6/%1").arg(c.count));
    EXPECT_EQ(
        Pane3(),
        QStringLiteral("序号:5 宽:%1 高:%2 偏移坐标:%3,%4").arg(m.w).arg(m.h).arg(m.px).arg(m.py));
    EXPECT_EQ(w->DstImg->Bitmap().size(), QSize(m.w, m.h));
  } else {
    // Empty images: nothing to show, the panes keep their texts.
    EXPECT_EQ(Pane2(), QString::fromLatin1(c.position));
    EXPECT_EQ(Pane3(), QString());
  }
}

// The .wis case writes no images yet reports 300000 empty ones, so its panes keep their texts
// after the click.
INSTANTIATE_TEST_SUITE_P(Kinds, OpenKindTest,
                         ::testing::Values(KindCase{"a.wil", 125, 125, "0/125", true},
                                           KindCase{"b.wzl", 125, 125, "0/125", true},
                                           KindCase{"c.Data", 125, 125, "0/125", true},
                                           KindCase{"d.pak", 125, 125, "0/125", true},
                                           KindCase{"e.wis", 0, 300000, "0/300000", false},
                                           KindCase{"f.wzl", 10, 10, "0/10", true}),
                         [](const auto& test) {
                           // The dot in a file name becomes an underscore, since test names take
                           // only letters, digits and underscores.
                           return QString(test.param.file).replace('.', '_').toStdString();
                         });

// Write-protects a file: mode 0444 and, where the process may set it, the
// immutable flag (root ignores mode bits). False when it still opens for
// writing here.
bool ProtectFile(const QString& path) {
  // Failures of chmod and of either ioctl are ignored. The final read-write open decides the
  // result, which is true only when that open fails.
  const QByteArray p = QFile::encodeName(path);
  ::chmod(p.constData(), 0444);
  // A read-only descriptor is enough for the flag ioctls.
  if (int fd = ::open(p.constData(), O_RDONLY); fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  const int fd = ::open(p.constData(), O_RDWR);
  if (fd >= 0) ::close(fd);
  return fd < 0;
}

// The immutable flag is cleared before the mode, because an immutable file refuses chmod. The file
// ends at 0644, so the temporary folder can be removed.
void UnprotectFile(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  if (int fd = ::open(p.constData(), O_RDONLY); fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  ::chmod(p.constData(), 0644);
}

// The title names the open file, marked when the library cannot be written,
// and goes back to the caption alone once none is open.
TEST_F(WindowTest, TitleNamesTheOpenFileAndMarksOneThatCannotBeWritten) {
  // The window's caption alone; the title ends with it whenever a file is open.
  const QString caption = QStringLiteral("Selvane  [2021-08-18]");
  struct Case {
    const char* what;
    const char* file;
    const char* password;  // set on the file; typed answer below
    const char* typed;
    bool protect;
    bool readOnly;
  } cases[] = {
      {"compressed library", "a.wzl", "", "", false, false},
      {"palette library (a read-only kind)", "b.wil", "", "", false, true},
      {"package, right password", "c.Data", "pw", "pw", false, false},
      {"package, password refused, then cancelled", "d.pak", "pw", "nope", false, true},
      {"write-protected file", "e.wzl", "", "", true, true},
  };
  // Each case writes a four-image library, with a password where one is set, and opens it with the
  // prompt answered by the typed text. The title must then read: the file name, the read-only mark
  // when the library cannot be written, and the caption.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path =
        QString::fromStdString(winfix::WriteLibrary(dir.path(), c.file, 4, c.password));
    // Where protection does not take, the file is made writable again and the case is skipped.
    if (c.protect && !ProtectFile(path)) {
      UnprotectFile(path);
      continue;  // this system cannot write-protect a file
    }
    // There is one answer only. A refused password brings a second prompt, which the driver
    // cancels, so d.pak opens read-only without images. Files without a password show no prompt,
    // and the driver does nothing.
    PromptDriver prompt({{QString::fromUtf8(c.typed)}});
    w->openwil(path);
    // The file is made writable again right after the open, before an assertion can end the test
    // with it still protected.
    if (c.protect) UnprotectFile(path);
    ASSERT_NE(w->Document->Library(), nullptr);
    EXPECT_EQ(w->windowTitle(),
              QStringLiteral("%1%2 - %3")
                  .arg(QString::fromLatin1(c.file),
                       c.readOnly ? QStringLiteral(" [只读]") : QString(), caption));
  }
  // A failed open leaves none open, and the title says so.
  WriteBytes(dir.filePath("bad.Data"), QByteArray(10, 'x'));
  // Ten bytes of x cannot be a library, so openwil throws.
  EXPECT_THROW(w->openwil(dir.filePath("bad.Data")), std::exception);
  EXPECT_EQ(w->windowTitle(), caption);
}

// `selvane A B C --select 7`: A opened with image 7 shown, B and C in the
// recent files after it, in the order given.
TEST_F(WindowTest, FilesOnTheCommandLine) {
  // UseFake lets these names open without any file on disk.
  UseFake(30);
  const QString a = dir.filePath("a.wzl"), b = dir.filePath("b.wzl"), c = dir.filePath("c.wzl");
  // The first name opens with image 7 current, so its pane reads 8/30. All three names enter the
  // history in the order given.
  w->OpenFromCommandLine({a, b, c}, 7);
  EXPECT_EQ(w->Document->FileName(), a);
  EXPECT_EQ(w->CurrentCellIndex(), 7);
  EXPECT_EQ(Pane2(), QStringLiteral("8/30"));
  EXPECT_EQ(HistoryLines(), (QStringList{a, b, c}));
  // Image 0 is shown too, though its cell is current already.
  w->OpenFromCommandLine({b}, 0);
  EXPECT_EQ(Pane2(), QStringLiteral("1/30"));
  EXPECT_FALSE(w->DstImg->Bitmap().isNull());
}

// The window as it was left comes back in the next run: size, folder,
// zoom, "透明显示" and the animation boxes.
TEST_F(WindowTest, WindowStateIsKeptBetweenRuns) {
  // The state is set through the controls and the window is closed by its button. A second TFMain
  // on the same history file must then read that state back.
  UseFake(30);
  w->openwil(dir.filePath("state.wzl"));
  w->resize(1100, 650);
  w->RzDirectoryTree1->setCurrentIndex(w->FDirModel->index(dir.path()));
  QApplication::processEvents();
  // Typing 300 sets a zoom of 3.0, shown as 300%.
  TypeInto(qobject_cast<QLineEdit*>(w->ScaleCombo->lineEdit()), QStringLiteral("300"));
  winfix::RightClick(w->DstImg->viewport(), QPoint(10, 10));
  winfix::ClickMenuItem(w->PopupMenu2, w->N1221);
  // Ctrl+A selects the box's text, so the typed value replaces it.
  for (auto [box, value] : {std::pair{w->se_Start, 4}, {w->SpinEdit1, 9}, {w->SpinEdit2, 250}}) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::number(value));
  }
  ClickButton(w->CheckBox3);
  QTest::mouseClick(Button("RzToolButton10"), Qt::LeftButton);  // "关闭"
  ASSERT_FALSE(w->isVisible());

  TFMain next(history);
  next.show();
  QApplication::processEvents();
  EXPECT_EQ(next.size(), QSize(1100, 650));
  EXPECT_EQ(next.FDirModel->filePath(next.RzDirectoryTree1->currentIndex()), dir.path());
  EXPECT_FLOAT_EQ(next.DstImg->Scale(), 3.0f);
  EXPECT_EQ(next.ScaleCombo->currentText().trimmed(), QStringLiteral("300%"));
  EXPECT_TRUE(next.N1221->isChecked());
  EXPECT_EQ(next.se_Start->value(), 4);
  EXPECT_EQ(next.SpinEdit1->value(), 9);
  EXPECT_EQ(next.SpinEdit2->value(), 250);
  EXPECT_TRUE(next.CheckBox3->isChecked());
}

// The row count is set to 7 first, so opening must reset it: 0 images give 0 / Cols() + 1 = 1 row.
TEST_F(WindowTest, EmptyLibraryShowsOneEmptyRow) {
  const QString path = QString::fromStdString(winfix::WriteLibrary(dir.path(), "empty.wzl", 0));
  w->DrawGrid->SetRowCount(7);
  w->openwil(path);
  ASSERT_NE(w->Document->Library(), nullptr);
  EXPECT_EQ(w->DrawGrid->RowCount(), 1);
  EXPECT_EQ(Pane2(), QStringLiteral("0/0"));
}

// The first library comes from UseFake. The factory is then put back to CreateImages, so the next
// two opens really fail: one on a missing file, one on an unknown kind.
TEST_F(WindowTest, MissingFileOrUnknownKindLeavesNoLibraryAndClearsTheStatus) {
  UseFake(125);
  w->openwil(dir.filePath("first.wzl"));
  ASSERT_NE(w->Document->Library(), nullptr);
  w->Document->CreateImagesFn = &CreateImages;
  for (const char* name : {"missing.wzl", "notes.txt"}) {
    // The text file exists, so its open fails on its kind and not on a missing file.
    if (QString(name).endsWith(".txt")) WriteBytes(dir.filePath(name), "hello");
    w->openwil(dir.filePath(name));
    EXPECT_EQ(w->Document->Library(), nullptr) << name;
    // The old library was released: nothing may still name it.
    EXPECT_EQ(Pane1(), QString());
    EXPECT_EQ(Pane2(), QString());
    EXPECT_EQ(w->DrawGrid->RowCount(), 1);
  }
  // Failed opens add no history line.
  EXPECT_EQ(HistoryLines().size(), 1);
}

// Opened directly, a damaged file throws. Chosen from the file list, the same failure appears in
// the error box titled Selvane and naming the file, and afterwards the document is no longer busy
// and holds no library.
TEST_F(WindowTest, DamagedLibraryIsReleasedAndItsErrorReachesTheErrorBox) {
  const QString bad = dir.filePath("bad.Data");
  WriteBytes(bad, QByteArray(10, 'x'));  // shorter than its header
  EXPECT_THROW(w->openwil(bad), std::exception);
  EXPECT_EQ(w->Document->Library(), nullptr);
  EXPECT_TRUE(HistoryLines().isEmpty());

  // From the file list, the error is shown in the standard error box.
  w->RzDirectoryTree1->setCurrentIndex(w->FDirModel->index(dir.path()));
  QApplication::processEvents();
  QList<QListWidgetItem*> items = w->FileListBox1->findItems("bad.Data", Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  QString title, text;
  // Closes each modal box as it appears, keeping its title and text.
  ModalDriver box([&](QWidget* m) {
    title = m->windowTitle();
    if (auto* mb = qobject_cast<QMessageBox*>(m)) text = mb->text();
    m->close();
  });
  // Making the item current opens its file.
  w->FileListBox1->setCurrentItem(items.first());
  EXPECT_EQ(box.Fired(), 1);
  EXPECT_EQ(title, QStringLiteral("Selvane"));
  EXPECT_TRUE(text.contains("bad.Data")) << text.toStdString();
  EXPECT_FALSE(w->Document->Busy());
  EXPECT_EQ(w->Document->Library(), nullptr);
  EXPECT_EQ(w->DrawGrid->RowCount(), 1);
}

// An exception thrown from an object's event handler must reach the error box, with the
// exception's message as the box's text.
TEST_F(WindowTest, ErrorsOfEventHandlersReachTheErrorBox) {
  struct Thrower : QObject {
    bool event(QEvent* e) override {
      if (e->type() == QEvent::User) throw SelvaneError("broken picture");
      return QObject::event(e);
    }
  } thrower;
  QString title, text;
  ModalDriver box([&](QWidget* m) {
    title = m->windowTitle();
    if (auto* mb = qobject_cast<QMessageBox*>(m)) text = mb->text();
    m->close();
  });
  // The posted event is delivered inside processEvents, where the handler throws.
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QApplication::processEvents();
  EXPECT_EQ(box.Fired(), 1);
  EXPECT_EQ(title, QStringLiteral("Selvane"));
  EXPECT_EQ(text, QStringLiteral("broken picture"));
}

// The folder tree lists only library files, in name order and regardless of letter case, and
// choosing a folder releases the open library. The mask box filters the list, and Button4 reads
// the folder again.
TEST_F(WindowTest, FolderTreeFillsTheFileListAndReleasesTheLibrary) {
  for (const char* name : {"b.WZL", "a.wil", "c.data", "d.Wis", "e.pak", "f.txt", "g.wix"})
    WriteBytes(dir.filePath(name), "x");
  UseFake(30);
  w->openwil(dir.filePath("open.wzl"));
  ASSERT_NE(w->Document->Library(), nullptr);

  w->RzDirectoryTree1->setCurrentIndex(w->FDirModel->index(dir.path()));
  QApplication::processEvents();
  QStringList names;
  for (int i = 0; i < w->FileListBox1->count(); ++i) names << w->FileListBox1->item(i)->text();
  // f.txt and g.wix are left out.
  EXPECT_EQ(names, (QStringList{"a.wil", "b.WZL", "c.data", "d.Wis", "e.pak"}));
  EXPECT_EQ(w->Document->Library(), nullptr);
  EXPECT_EQ(w->DrawGrid->RowCount(), 1);
  EXPECT_EQ(Pane1(), QString());  // the released library is no longer named

  // The mask chosen with the keys; "Button4" reads the folder again.
  auto listed = [&] {
    QStringList n;
    for (int i = 0; i < w->FileListBox1->count(); ++i) n << w->FileListBox1->item(i)->text();
    return n;
  };
  // Home then Down chooses the second entry of the mask box.
  w->ComboBox1->setFocus();
  QTest::keyClick(w->ComboBox1, Qt::Key_Home);
  QTest::keyClick(w->ComboBox1, Qt::Key_Down);  // "*.wzl"
  EXPECT_EQ(listed(), QStringList{"b.WZL"});
  // The new file is not listed until the folder is read again.
  WriteBytes(dir.filePath("h.wzl"), "x");
  QTest::mouseClick(w->Button4, Qt::LeftButton);
  EXPECT_EQ(listed(), (QStringList{"b.WZL", "h.wzl"}));
  QTest::keyClick(w->ComboBox1, Qt::Key_End);  // every kind again
  QFile::remove(dir.filePath("h.wzl"));
  QTest::mouseClick(w->Button4, Qt::LeftButton);
  EXPECT_EQ(listed().size(), 5);

  // Picking a file with the keys opens it; the busy flag is clear afterwards.
  w->FileListBox1->setFocus();
  QTest::keyClick(w->FileListBox1, Qt::Key_Home);
  QTest::keyClick(w->FileListBox1, Qt::Key_Down);
  // UseFake is still in force, so any one-byte file opens as a 30-image library.
  ASSERT_NE(w->Document->Library(), nullptr);
  EXPECT_EQ(Pane1(), dir.filePath("b.WZL"));
  EXPECT_EQ(w->DrawGrid->RowCount(), RowsFor(30));
  EXPECT_FALSE(w->Document->Busy());

  // So does a click, which makes the item current before it selects it.
  const QRect third = w->FileListBox1->visualItemRect(w->FileListBox1->item(2));
  // The third item is c.data.
  QTest::mouseClick(w->FileListBox1->viewport(), Qt::LeftButton, {}, third.center());
  ASSERT_NE(w->Document->Library(), nullptr);
  EXPECT_EQ(Pane1(), dir.filePath("c.data"));
}

// The file list opens a file by a click, a double click or Enter, on an item
// selected or not; a file already open as asked is not opened twice (each
// open adds one history line).
TEST_F(WindowTest, FileListOpensByClickDoubleClickAndEnter) {
  // The list shows a.wzl, then b.wzl. Each case checks which file is open and how many history
  // lines the gesture added.
  const QString a = QString::fromStdString(winfix::WriteLibrary(dir.path(), "a.wzl", 12));
  const QString b = QString::fromStdString(winfix::WriteLibrary(dir.path(), "b.wzl", 5));
  w->RzDirectoryTree1->setCurrentIndex(w->FDirModel->index(dir.path()));
  QApplication::processEvents();
  ASSERT_EQ(w->FileListBox1->count(), 2);
  enum Gesture { Click, DoubleClick, Enter };
  struct Case {
    const char* what;
    Gesture gesture;
    int row;
    bool closeFirst;  // released before, so the gesture must open it again
    // Refers to a or b, which outlive the loop.
    const QString& file;
    int opens;  // history lines added
  } cases[] = {
      {"click on an unselected item", Click, 0, true, a, 1},
      {"click on the selected item", Click, 0, true, a, 1},
      {"click on the file open already", Click, 0, false, a, 0},
      {"double click on an unselected item", DoubleClick, 1, true, b, 1},
      {"double click on the selected item", DoubleClick, 1, true, b, 1},
      {"double click on the file open already", DoubleClick, 1, false, b, 0},
      {"Enter on the current item", Enter, 1, true, b, 1},
      {"Enter on the file open already", Enter, 1, false, b, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Releasing the library first forces the gesture to open the file again.
    if (c.closeFirst) w->Document->Close();
    const qsizetype linesBefore = HistoryLines().size();
    QListWidgetItem* item = w->FileListBox1->item(c.row);
    const QPoint at = w->FileListBox1->visualItemRect(item).center();
    switch (c.gesture) {
      case Click: QTest::mouseClick(w->FileListBox1->viewport(), Qt::LeftButton, {}, at); break;
      case DoubleClick:
        QTest::mouseDClick(w->FileListBox1->viewport(), Qt::LeftButton, {}, at);
        break;
      case Enter:
        w->FileListBox1->setFocus();
        QTest::keyClick(w->FileListBox1, Qt::Key_Return);
        break;
    }
    ASSERT_NE(w->Document->Library(), nullptr);
    EXPECT_EQ(w->Document->FileName(), c.file);
    EXPECT_EQ(Pane1(), c.file);
    EXPECT_EQ(HistoryLines().size() - linesBefore, c.opens);
  }
}

// A refused and then cancelled password leaves the file open with no images. Clicking the same
// item again asks again, because the file is not open as asked, and the right answer brings its
// three images. One more click then asks nothing.
TEST_F(WindowTest, FileListAsksAgainAfterAWrongPassword) {
  const QString path =
      QString::fromStdString(winfix::WriteLibrary(dir.path(), "locked.Data", 3, "pw"));
  w->RzDirectoryTree1->setCurrentIndex(w->FDirModel->index(dir.path()));
  QApplication::processEvents();
  ASSERT_EQ(w->FileListBox1->count(), 1);
  const QPoint at = w->FileListBox1->visualItemRect(w->FileListBox1->item(0)).center();
  {
    // Refused, asked again, cancelled: open without images.
    PromptDriver prompt({{QStringLiteral("wrong")}, {std::nullopt, false}});
    QTest::mouseClick(w->FileListBox1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(prompt.captions, (QStringList{kAskPassword, kAskAgain}));
  }
  ASSERT_NE(w->Document->Library(), nullptr);
  EXPECT_EQ(w->Document->Library()->ImageCount(), 0);
  {
    PromptDriver prompt({{QStringLiteral("pw")}});
    QTest::mouseClick(w->FileListBox1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(prompt.Fired(), 1);
  }
  ASSERT_NE(w->Document->Library(), nullptr);
  EXPECT_EQ(w->Document->Library()->ImageCount(), 3);
  EXPECT_EQ(Pane2(), QStringLiteral("0/3"));
  // Open as asked now: another click asks nothing.
  {
    PromptDriver prompt({});
    QTest::mouseClick(w->FileListBox1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(prompt.Fired(), 0);
  }
  EXPECT_EQ(w->Document->Library()->ImageCount(), 3);
}

// A user's double click is a click, then a press that the toolkit reports as
// a double click: the file is opened by the first click, and a refused
// password is asked for once per double click, not twice.
TEST_F(WindowTest, DoubleClickAsksForARefusedPasswordOnce) {
  // The events arrive as the toolkit delivers a real double click: press, release, press, double
  // click, release. The first release opens the file, and the double click must not start another
  // prompt.
  winfix::WriteLibrary(dir.path(), "locked.Data", 3, "pw");
  w->RzDirectoryTree1->setCurrentIndex(w->FDirModel->index(dir.path()));
  QApplication::processEvents();
  ASSERT_EQ(w->FileListBox1->count(), 1);
  QWidget* vp = w->FileListBox1->viewport();
  const QPoint at = w->FileListBox1->visualItemRect(w->FileListBox1->item(0)).center();
  // The second round starts with the item already selected and its password refused in the first
  // round.
  for (const char* what : {"the file not selected yet", "the file selected, refused before"}) {
    SCOPED_TRACE(what);
    // A wrong password, then Cancel when asked again.
    PromptDriver prompt({{QStringLiteral("wrong")}, {std::nullopt, false}});
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    EXPECT_EQ(prompt.captions, (QStringList{kAskPassword, kAskAgain}));
    ASSERT_NE(w->Document->Library(), nullptr);
    EXPECT_EQ(w->Document->Library()->ImageCount(), 0);
  }
}

// A failed open from the list releases the library that was open, and the
// status bar, the grid and the viewer no longer show it.
TEST_F(WindowTest, FailedOpenFromTheListClearsWhatShowedTheOldLibrary) {
  // The good library is opened and image 3 shown, then the damaged file is clicked twice. Each
  // attempt shows one box and clears the panes, the grid and the viewer, and only the good library
  // enters the history.
  const QString good = QString::fromStdString(winfix::WriteLibrary(dir.path(), "a.wzl", 25));
  WriteBytes(dir.filePath("bad.Data"), QByteArray(10, 'x'));
  w->RzDirectoryTree1->setCurrentIndex(w->FDirModel->index(dir.path()));
  QApplication::processEvents();
  ASSERT_EQ(w->FileListBox1->count(), 2);
  // Clicks the centre of a file-list row; a.wzl sorts before bad.Data.
  auto click = [&](int row) {
    QTest::mouseClick(w->FileListBox1->viewport(), Qt::LeftButton, {},
                      w->FileListBox1->visualItemRect(w->FileListBox1->item(row)).center());
  };
  click(0);
  ASSERT_NE(w->Document->Library(), nullptr);
  ClickCell(3);
  ASSERT_FALSE(Pane3().isEmpty());
  ASSERT_FALSE(w->DstImg->Bitmap().isNull());
  for (int attempt = 0; attempt < 2; ++attempt) {  // the selected item clicked again fails again
    SCOPED_TRACE(attempt);
    ModalDriver box([](QWidget* m) { m->close(); });
    click(1);
    EXPECT_EQ(box.Fired(), 1);
    EXPECT_EQ(w->Document->Library(), nullptr);
    EXPECT_EQ(Pane1(), QString());
    EXPECT_EQ(Pane2(), QString());
    EXPECT_EQ(Pane3(), QString());
    EXPECT_EQ(w->DrawGrid->RowCount(), 1);
    EXPECT_TRUE(w->DstImg->Bitmap().isNull());
  }
  EXPECT_EQ(HistoryLines(), QStringList{good});
}

// The open button's dialog is scripted: its object name and filter are checked, then the file is
// chosen and the dialog accepted.
TEST_F(WindowTest, OpenButtonOpensTheChosenFileAndReportsADamagedOne) {
  const QString path = QString::fromStdString(winfix::WriteLibrary(dir.path(), "pick.wzl", 12));
  {
    ModalDriver dlg([&](QWidget* m) {
      auto* fd = qobject_cast<QFileDialog*>(m);
      ASSERT_NE(fd, nullptr);
      EXPECT_EQ(fd->objectName(), QStringLiteral("OpenPictureDialog"));
      EXPECT_EQ(fd->nameFilters(), QStringList{"传奇图片资源文件 (*.Data *.Wil *.Wis *.wzl *Pak)"});
      fd->selectFile(path);
      // Called through QDialog, where accept is public; virtual dispatch still runs the file
      // dialog's own accept.
      static_cast<QDialog*>(fd)->accept();
    });
    QTest::mouseClick(Button("RzToolButton1"), Qt::LeftButton);
    EXPECT_EQ(dlg.Fired(), 1);
  }
  ASSERT_NE(w->Document->Library(), nullptr);
  EXPECT_EQ(Pane2(), QStringLiteral("0/12"));
  EXPECT_FALSE(w->Document->Busy());

  // A damaged file chosen here is released and its error shown, once the
  // busy flag is clear again.
  const QString bad = dir.filePath("bad.wzl");
  WriteBytes(bad, QByteArray(5, 'x'));
  QString title, text;
  bool busyDuringBox = true;
  {
    // The box driver starts only once the file dialog is accepted, so it waits for the error box
    // alone. It records whether the document was still busy while the box was up.
    std::optional<ModalDriver> box;
    ModalDriver dlg([&](QWidget* m) {
      auto* fd = qobject_cast<QFileDialog*>(m);
      ASSERT_NE(fd, nullptr);
      fd->selectFile(bad);
      static_cast<QDialog*>(fd)->accept();
      box.emplace([&](QWidget* b) {
        title = b->windowTitle();
        if (auto* mb = qobject_cast<QMessageBox*>(b)) text = mb->text();
        busyDuringBox = w->Document->Busy();
        b->close();
      });
    });
    QTest::mouseClick(Button("RzToolButton1"), Qt::LeftButton);
    EXPECT_EQ(dlg.Fired(), 1);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Fired(), 1);
  }
  EXPECT_EQ(title, QStringLiteral("Selvane"));
  EXPECT_TRUE(text.contains("bad.wzl")) << text.toStdString();
  // The box appears only after the busy state has ended.
  EXPECT_FALSE(busyDuringBox);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(w->Document->Library(), nullptr);
  EXPECT_FALSE(w->Document->Busy());
  EXPECT_EQ(HistoryLines(), QStringList{path});

  // Busy: the button does nothing.
  {
    // TBusy marks the document busy for its scope, and while it lasts the button opens no dialog.
    TLibraryDocument::TBusy busy(*w->Document);
    QTest::mouseClick(Button("RzToolButton1"), Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// ---------------------------------------------------------------------------
// Password prompt

struct PasswordCase {
  const char* kind;
  std::vector<PromptAnswer> answers;
  QStringList captions;  // of the prompts shown
  int images;            // images after opening
};

class PasswordTest : public WindowTest, public ::testing::WithParamInterface<PasswordCase> {};

// The password mixes Chinese and Latin characters, typed through the input method. Only the right
// one gives a writable library with all 12 images; any cancel leaves the file open with none.
TEST_P(PasswordTest, PromptDecidesWhatOpens) {
  const PasswordCase& c = GetParam();
  const std::string secret = "秘密pw";
  const QString path = QString::fromStdString(
      winfix::WriteLibrary(dir.path(), std::string("locked") + c.kind, 12, secret));
  PromptDriver prompt(c.answers);
  w->openwil(path);
  EXPECT_EQ(prompt.captions, c.captions);
  ASSERT_NE(w->Document->Library(), nullptr);
  EXPECT_EQ(w->Document->Library()->ImageCount(), c.images);
  // The library is writable exactly when its images were read.
  EXPECT_EQ(w->Document->Writable(), c.images > 0);
  EXPECT_EQ(w->DrawGrid->RowCount(), RowsFor(c.images));
  EXPECT_EQ(Pane2(), QStringLiteral("0/%1").arg(c.images));
  // The name goes into the history whatever the answer.
  EXPECT_EQ(HistoryLines(), QStringList{path});
}

// kCancelTyped types the right password and then presses Escape, which must still cancel.
const PromptAnswer kRight{QStringLiteral("秘密pw")}, kWrong{QStringLiteral("wrong")},
    kCancel{std::nullopt, false}, kCancelTyped{QStringLiteral("秘密pw"), false};

INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordTest,
    ::testing::Values(
        PasswordCase{".Data", {kRight}, {kAskPassword}, 12},
        PasswordCase{".pak", {kRight}, {kAskPassword}, 12},
        // A wrong password says so and asks again.
        PasswordCase{".Data", {kWrong, kRight}, {kAskPassword, kAskAgain}, 12},
        PasswordCase{".pak", {kWrong, kWrong, kCancel}, {kAskPassword, kAskAgain, kAskAgain}, 0},
        // Escape cancels, also over the right text.
        PasswordCase{".Data", {kCancelTyped}, {kAskPassword}, 0},
        PasswordCase{".pak", {kCancel}, {kAskPassword}, 0}),
    [](const auto& test) {
      // Kinds repeat across cases, so the name adds the case's index. kind + 1 skips the dot,
      // giving names such as Data_0 and pak_1.
      return std::string(test.param.kind + 1) + "_" + std::to_string(test.index);
    });

// A confirmed password is remembered for its file and pre-fills the next prompt. Typing a wrong
// one over it and then cancelling leaves no images and forgets the remembered one, so the second
// prompt of that open starts empty.
TEST_F(WindowTest, ConfirmedPasswordPrefillsTheNextPromptAndARefusedOneIsForgotten) {
  const QString path =
      QString::fromStdString(winfix::WriteLibrary(dir.path(), "locked.Data", 3, "abc"));
  {
    PromptDriver prompt({{QStringLiteral("abc")}});
    w->openwil(path);
    // The first open of the file prompts with an empty field.
    EXPECT_EQ(prompt.prefilled, QStringList{QString()});
  }
  EXPECT_EQ(w->Document->RememberedPassword(path), QStringLiteral("abc"));
  {
    // No text: the pre-filled password is confirmed as it stands.
    PromptDriver prompt({{std::nullopt}});
    w->openwil(path);
    EXPECT_EQ(prompt.prefilled, QStringList{QStringLiteral("abc")});
  }
  EXPECT_EQ(w->Document->Library()->ImageCount(), 3);
  {
    PromptDriver prompt({{QStringLiteral("nope")}, {std::nullopt, false}});
    w->openwil(path);
    EXPECT_EQ(prompt.prefilled, (QStringList{QStringLiteral("abc"), QString()}));
  }
  EXPECT_EQ(w->Document->Library()->ImageCount(), 0);
  EXPECT_EQ(w->Document->RememberedPassword(path), QString());
}

// GetDataPassword is called directly with a pre-filled text, and every way of closing the prompt
// is tried. The typed text is handed back whether the answer is yes or no.
TEST_F(WindowTest, PasswordPromptHidesTheTextAndAnswersEnterEscapeAndItsButtons) {
  struct Case {
    const char* what;
    std::function<void(TDataEncForm*)> answer;
    bool result;
  } cases[] = {
      {"Enter", [](TDataEncForm* f) { QTest::keyClick(f->EditPwd, Qt::Key_Return); }, true},
      {"keypad Enter", [](TDataEncForm* f) { QTest::keyClick(f->EditPwd, Qt::Key_Enter); }, true},
      {"Escape", [](TDataEncForm* f) { QTest::keyClick(f->EditPwd, Qt::Key_Escape); }, false},
      {"确定", [](TDataEncForm* f) { QTest::mouseClick(f->cxButton1, Qt::LeftButton); }, true},
      {"取消", [](TDataEncForm* f) { QTest::mouseClick(f->cxButton2, Qt::LeftButton); }, false},
      {"closing the frame", [](TDataEncForm* f) { f->close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString pw = QStringLiteral("start");
    std::vector<QLineEdit::EchoMode> echo;
    ModalDriver drive([&](QWidget* m) {
      auto* form = qobject_cast<TDataEncForm*>(m);
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->LabelCaption->text(), QStringLiteral("请输入密码："));
      EXPECT_EQ(form->EditPwd->text(), QStringLiteral("start"));
      // Typing replaces the pre-filled text, which starts selected.
      QTest::keyClicks(form->EditPwd, QStringLiteral("typed"));
      // The show-password box is clicked twice near its left edge, so the text goes hidden, shown,
      // then hidden again.
      echo.push_back(form->EditPwd->echoMode());
      QTest::mouseClick(form->ShowPassword, Qt::LeftButton, {},
                        QPoint(4, form->ShowPassword->height() / 2));
      echo.push_back(form->EditPwd->echoMode());
      QTest::mouseClick(form->ShowPassword, Qt::LeftButton, {},
                        QPoint(4, form->ShowPassword->height() / 2));
      echo.push_back(form->EditPwd->echoMode());
      c.answer(form);
    });
    EXPECT_EQ(GetDataPassword(QStringLiteral("请输入密码："), pw, w.get()), c.result);
    // pw receives the typed text even when the prompt was cancelled.
    EXPECT_EQ(pw, QStringLiteral("typed"));
    EXPECT_EQ(echo, (std::vector<QLineEdit::EchoMode>{QLineEdit::Password, QLineEdit::Normal,
                                                      QLineEdit::Password}));
  }
}

// ---------------------------------------------------------------------------
// History file and recent-files menu

struct HistoryCase {
  const char* name;
  std::optional<int> lines;  // lines in the file at start; nullopt: no file
  int menuAtStart;
  int menuAfterOpen;
};

// The history file must exist before the window is made, since the window reads it at
// construction. Its lines are /lib/0.wzl onwards, each ending in CR LF.
class HistoryTest : public WindowTest, public ::testing::WithParamInterface<HistoryCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QSettings().clear();
    history = dir.filePath("History.txt");
    const HistoryCase& c = GetParam();
    if (c.lines) {
      QByteArray text;
      for (int i = 0; i < *c.lines; ++i) text += QStringLiteral("/lib/%1.wzl\r\n").arg(i).toUtf8();
      WriteBytes(history, text);
    }
    Make();
  }
};

// The menu shows the history's first lines but never the last of the first twenty: 1 line gives no
// entry, and 20 or 25 lines give 19. After an open, the new name heads both file and menu, and the
// file keeps every line.
TEST_P(HistoryTest, MenuShowsAllButTheLastOfTwentyLines) {
  const HistoryCase& c = GetParam();
  ASSERT_TRUE(QFileInfo::exists(history));
  if (!c.lines) {
    // A missing history file is created empty when the window starts.
    EXPECT_EQ(QFileInfo(history).size(), 0);
  }
  QStringList expected;
  for (int i = 0; i < c.menuAtStart; ++i) expected << QStringLiteral("/lib/%1.wzl").arg(i);
  EXPECT_EQ(MenuCaptions(w->PopupMenu1), expected);

  UseFake(1);
  const QString opened = dir.filePath("new.wzl");
  w->openwil(opened);
  const QStringList lines = HistoryLines();
  EXPECT_EQ(lines.size(), c.lines.value_or(0) + 1);  // never trimmed
  EXPECT_EQ(lines.value(0), opened);
  const QStringList menu = MenuCaptions(w->PopupMenu1);
  ASSERT_EQ(menu.size(), c.menuAfterOpen);
  if (!menu.isEmpty()) {
    EXPECT_EQ(menu.first(), opened);
  }
  // Every line ends with CR LF.
  const QByteArray raw = ReadBytes(history);
  EXPECT_TRUE(raw.endsWith("\r\n"));
  // A CR LF count equal to the line count means there is no bare LF and no line left without its
  // end.
  EXPECT_EQ(raw.count("\r\n"), lines.size());
}

INSTANTIATE_TEST_SUITE_P(Histories, HistoryTest,
                         ::testing::Values(HistoryCase{"missing", std::nullopt, 0, 0},
                                           HistoryCase{"empty", 0, 0, 0},
                                           HistoryCase{"one", 1, 0, 1},
                                           HistoryCase{"twenty", 20, 19, 19},
                                           HistoryCase{"twentyfive", 25, 19, 19}),
                         [](const auto& test) { return std::string(test.param.name); });

// Opening the same name twice gives two lines. With the lines b, b, a, the menu holds two entries,
// since the last line is not shown. The second entry, with its caption changed, must still open
// the name its status tip holds.
TEST_F(WindowTest, SameLibraryTwiceGivesTwoLinesAndTheMenuOpensByHint) {
  UseFake(40);
  const QString a = dir.filePath("a.wzl");
  const QString b = dir.filePath("b & c.wzl");
  w->openwil(a);
  EXPECT_TRUE(MenuCaptions(w->PopupMenu1).isEmpty());
  w->openwil(b);
  w->openwil(b);
  EXPECT_EQ(HistoryLines(), (QStringList{b, b, a}));
  ASSERT_EQ(w->PopupMenu1->actions().size(), 2);

  // The entry opens the name its hint holds, not its caption.
  QAction* entry = w->PopupMenu1->actions().at(1);
  EXPECT_EQ(entry->statusTip(), b);
  entry->setText(QStringLiteral("something else"));
  // Nine rows are set first, so the reopen must set them back to the library's count.
  w->DrawGrid->SetRowCount(9);
  // The arrow beside "打开" runs the menu modally: the entry is clicked from a timer.
  QTimer choose;
  choose.setInterval(0);
  // Polls until the menu is the active popup, then stops itself and clicks the entry inside the
  // menu's modal loop.
  QObject::connect(&choose, &QTimer::timeout, [&] {
    if (QApplication::activePopupWidget() != w->PopupMenu1) return;
    choose.stop();
    winfix::ClickMenuItem(w->PopupMenu1, entry);
  });
  choose.start();
  QTest::mouseClick(w->RzToolButton2, Qt::LeftButton);
  EXPECT_EQ(Pane1(), b);
  EXPECT_EQ(HistoryLines().first(), b);
  // Reopening from the menu adds a fourth line.
  EXPECT_EQ(HistoryLines().size(), 4);
  EXPECT_EQ(w->DrawGrid->RowCount(), RowsFor(40));
}

// For each UTF encoding with a byte order mark, loading reports the mark, and saving writes the
// same encoding with the mark and CR LF after every line. A file without a mark takes LF, CR or CR
// LF as breaks, so \r\r gives an empty line, and it is saved as UTF-8 without a mark.
TEST(HistoryFile, ByteOrderMarkIsKeptOnRewrite) {
  struct Case {
    const char* name;
    QStringConverter::Encoding enc;
  } cases[] = {{"utf8", QStringConverter::Utf8},
               {"utf16le", QStringConverter::Utf16LE},
               {"utf16be", QStringConverter::Utf16BE}};
  QTemporaryDir dir;
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    QStringEncoder enc(c.enc, QStringConverter::Flag::WriteBom);
    WriteBytes(path, enc(QStringLiteral("/库/旧.wzl\r\n")));
    THistoryList list = LoadHistory(path);
    EXPECT_TRUE(list.Bom) << c.name;
    EXPECT_EQ(list.Lines, QStringList{"/库/旧.wzl"}) << c.name;
    list.Lines.prepend(QStringLiteral("/库/新.wzl"));
    SaveHistory(path, list);
    QStringEncoder again(c.enc, QStringConverter::Flag::WriteBom);
    // The expected bytes come from a fresh encoder, mark included.
    EXPECT_EQ(ReadBytes(path), QByteArray(again(QStringLiteral("/库/新.wzl\r\n/库/旧.wzl\r\n"))))
        << c.name;
  }
  // Without a mark: UTF-8 without a mark, any line break read.
  const QString plain = dir.filePath("plain");
  WriteBytes(plain, "a\nb\r\rc");
  THistoryList list = LoadHistory(plain);
  EXPECT_FALSE(list.Bom);
  EXPECT_EQ(list.Lines, (QStringList{"a", "b", "", "c"}));
  SaveHistory(plain, list);
  EXPECT_EQ(ReadBytes(plain), QByteArray("a\r\nb\r\n\r\nc\r\n"));
}

// Clicking the pane that holds the file name copies the name to the clipboard.
TEST_F(WindowTest, FileNamePaneCopiesTheNameToTheClipboard) {
  UseFake(1);
  const QString name = dir.filePath("名字.wzl");
  w->openwil(name);
  EXPECT_EQ(w->RzStatusPane1->toolTip(), QStringLiteral("点击可复制文件名"));
  QTest::mouseClick(w->RzStatusPane1, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), name);
}

// ---------------------------------------------------------------------------
// Grid

TEST(FitRectRule, NeverEnlargesKeepsAspectAndRoundsHalvesToEven) {
  // Fits the picture into the 80 x 80 cell at (3, 5): keeps the aspect, never enlarges, anchors at
  // the top left. 200 x 40 scales by 80 / 200 = 0.4 to 80 x 16; 160 x 5 scales by 0.5 to a height
  // of 2.5, rounded to the even 2.
  struct Case {
    int w, h;
    QRect expected;
  } cases[] = {
      {200, 40, QRect(3, 5, 80, 16)},  // wider than the cell
      {50, 70, QRect(3, 5, 50, 70)},   // fits: own size, top-left
      {80, 80, QRect(3, 5, 80, 80)},
      {40, 200, QRect(3, 5, 16, 80)},  // taller
      {160, 5, QRect(3, 5, 80, 2)},    // 2.5 -> 2
      {160, 7, QRect(3, 5, 80, 4)},    // 3.5 -> 4
      {160, 160, QRect(3, 5, 80, 80)},
      {0, 200, QRect(3, 5, 0, 0)},  // degenerate picture: nothing drawn
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitRect(c.w, c.h, QRect(3, 5, 80, 80)), c.expected) << c.w << "x" << c.h;
}

// Image 0 is 200 x 40 and the others 30 x 30, all red. With no selection and no current cell, only
// pictures and captions colour the cells.
TEST_F(WindowTest, CellsShowTheirPictureShrunkTopLeftWithTheIndexCaption) {
  UseFake(12, [](int i) {
    FakeImage m;
    m.w = i == 0 ? 200 : 30;
    m.h = i == 0 ? 40 : 30;
    m.rgb = 0xFF0000;
    return m;
  });
  w->openwil(dir.filePath("cells.wzl"));
  w->DrawGrid->SetRowCount(2);
  w->DrawGrid->clearSelection();
  w->DrawGrid->setCurrentIndex(QModelIndex());
  const QImage img = w->DrawGrid->viewport()->grab().toImage();
  const QRect cell0 = w->DrawGrid->visualRect(w->DrawGrid->model()->index(0, 0));
  ASSERT_EQ(cell0.size(), QSize(80, 80));
  // One pixel of grid line between cells.
  EXPECT_EQ(w->DrawGrid->visualRect(w->DrawGrid->model()->index(0, 1)).left(), cell0.left() + 81);
  // The colour at (x, y) inside cell 0, with alpha dropped.
  auto at = [&](int x, int y) {
    return img.pixelColor(cell0.left() + x, cell0.top() + y).rgb() & 0xFFFFFF;
  };
  EXPECT_EQ(at(0, 0), 0xFF0000u);
  EXPECT_EQ(at(79, 15), 0xFF0000u);  // 200 x 40 drawn as 80 x 16
  // Just under the 16 rows the picture fills, the cell is white.
  EXPECT_EQ(at(40, 16), 0xFFFFFFu);
  EXPECT_EQ(at(40, 30), 0xFFFFFFu);
  // The caption "00000" is black with a white outline at the bottom left.
  int black = 0;
  // Counts dark pixels in the cell's bottom-left 40 x 20 corner; more than 10 means the caption
  // was drawn.
  for (int y = 60; y < 80; ++y)
    for (int x = 0; x < 40; ++x) black += qGray(at(x, y)) < 0x60 ? 1 : 0;
  EXPECT_GT(black, 10);
  // A cell beyond the last image stays empty.
  const QRect empty = w->DrawGrid->visualRect(w->DrawGrid->model()->index(1, 5));
  // Cell (1, 5) holds index Cols() + 5, which is past image 11 at the default width of 10 or more
  // columns.
  EXPECT_EQ(img.pixelColor(empty.left() + 40, empty.top() + 70).rgb() & 0xFFFFFF, 0xFFFFFFu);

  // Nothing is painted while a command is busy.
  QImage busy;
  {
    // While the document is busy, the grid paints no picture.
    TLibraryDocument::TBusy running(*w->Document);
    busy = w->DrawGrid->viewport()->grab().toImage();
  }
  EXPECT_EQ(busy.pixelColor(cell0.left() + 5, cell0.top() + 5).rgb() & 0xFFFFFF, 0xFFFFFFu);
}

// A click past the last image moves the index and the label. The position and info panes keep what
// the last real image put there.
TEST_F(WindowTest, SelectionBeyondTheLastImageOnlyMovesTheLabel) {
  UseFake(125);
  w->openwil(dir.filePath("lib.wzl"));
  // The last column of the first row, then the last cell of the grid,
  // beyond the last image.
  ClickCell(Cols() - 1);
  EXPECT_EQ(Pane2(), QStringLiteral("%1/125").arg(Cols()));
  const QString info = Pane3();
  // The last cell of the grid: with 10 columns, 13 rows give index 129. RowsFor always leaves at
  // least one cell past image 124, which the ASSERT relies on.
  const int last = w->DrawGrid->RowCount() * Cols() - 1;
  ASSERT_GE(last, 125);
  ClickCell(last);
  EXPECT_EQ(g_nIndex, last);
  EXPECT_EQ(w->Label1->text(), QStringLiteral("图片序号：%1").arg(last));
  EXPECT_EQ(Pane2(), QStringLiteral("%1/125").arg(Cols()));
  EXPECT_EQ(Pane3(), info);
}

// Columns follow the viewport's width, and image 37 stays current when the width or the cell size
// changes. The cell size chosen from the grid's menu is stored for the next window.
TEST_F(WindowTest, GridColumnsFollowTheWidthAndTheCellSizeSetting) {
  UseFake(200);
  w->openwil(dir.filePath("grid.wzl"));
  EXPECT_GE(Cols(), 10);  // at the default size
  const int wide = Cols();
  // Typed into the jump box, this moves the current cell to 37.
  QTest::keyClicks(w->RzButtonEdit1, QStringLiteral("37"));
  ASSERT_EQ(w->CurrentCellIndex(), 37);
  // A narrower window: fewer columns, the same image current.
  w->resize(900, 600);
  QApplication::processEvents();
  EXPECT_LT(Cols(), wide);
  EXPECT_EQ(w->CurrentCellIndex(), 37);
  EXPECT_EQ(w->DrawGrid->RowCount(), RowsFor(200));
  EXPECT_EQ(Pane2(), QStringLiteral("38/200"));

  // Larger cells, chosen from the grid's menu.
  QWidget* vp = w->DrawGrid->viewport();
  // The right-click must open the grid's menu. The cell-size submenu is opened through its action,
  // then 120 is chosen.
  winfix::RightClick(vp, w->DrawGrid->visualRect(w->DrawGrid->currentIndex()).center());
  ASSERT_EQ(QApplication::activePopupWidget(), w->PopupMenu3);
  auto* sizes = w->findChild<QMenu*>(QStringLiteral("CellSizeMenu"));
  ASSERT_NE(sizes, nullptr);
  winfix::ClickMenuItem(w->PopupMenu3, sizes->menuAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sizes->isVisible(); }, 2000));
  winfix::ClickMenuItem(sizes, w->findChild<QAction*>(QStringLiteral("CellSize120")));
  QApplication::processEvents();
  EXPECT_EQ(w->DrawGrid->CellSize(), 120);
  // Each cell also takes one pixel of grid line, so a viewport 850 pixels wide gives 850 / 121 = 7
  // columns, and never fewer than 1.
  EXPECT_EQ(Cols(), std::max(1, vp->width() / 121));
  EXPECT_EQ(w->CurrentCellIndex(), 37);
  EXPECT_EQ(w->DrawGrid->visualRect(w->DrawGrid->currentIndex()).width(), 120);
  // Kept for the next window.
  {
    TFMain next(history);
    EXPECT_EQ(next.DrawGrid->CellSize(), 120);
  }
  // The stored size is cleared so it does not outlive the test.
  QSettings().clear();
}

// The current cell is framed over its picture, so a picture that fills the
// cell cannot hide it.
TEST_F(WindowTest, CurrentCellIsFramedOverItsPicture) {
  // Every picture is 200 x 200 and green, shrunk to fill its cell. With the selection cleared,
  // only the frame drawn over the current cell can make its edge differ from another cell's edge.
  UseFake(30, [](int) { return FakeImage{200, 200, 0, 0, 0x00FF00u}; });
  w->openwil(dir.filePath("full.wzl"));
  w->DrawGrid->clearSelection();  // a frame, not the selection colour, must show it
  const QRect cur = w->DrawGrid->visualRect(w->DrawGrid->currentIndex());
  const QImage img = w->DrawGrid->viewport()->grab().toImage();
  const QColor edge = img.pixelColor(cur.left() + 2, cur.center().y());
  const QColor inside = img.pixelColor(cur.center());
  EXPECT_EQ(inside, QColor(0, 255, 0));
  EXPECT_NE(edge, QColor(0, 255, 0));
  const QRect other = w->DrawGrid->visualRect(w->DrawGrid->model()->index(0, 1));
  EXPECT_EQ(img.pixelColor(other.left() + 2, other.center().y()), QColor(0, 255, 0));
}

// "显示辅助线" and "显示偏移": the picture is placed at the fixed origin plus
// its offset, scaled; the guides cross at the origin, which stays put from
// image to image and at every zoom; both boxes are remembered.
TEST_F(WindowTest, GuidesAndOffsetMarkerStayAtTheDrawingOrigin) {
  // Image i is 10 x 6 at offset (-5 - 3i, -12 + 2i); at 200%, image 2 sits at the origin plus
  // (-22, -16) with size 20 x 12. Every picture ends above the origin's row and less than 10
  // pixels right of it, so the guide pixels checked below fall outside all of them.
  UseFake(3, [](int i) { return FakeImage{10, 6, -5 - 3 * i, -12 + 2 * i, 0x00FF00u}; });
  w->openwil(dir.filePath("guides.wzl"));
  ClickButton(w->CheckBox1);
  ClickButton(w->CheckBox2);
  ASSERT_TRUE(w->CheckBox1->isChecked() && w->CheckBox2->isChecked());
  const QPoint origin = w->DstImg->Origin();
  struct Step {
    int image;
    int zoom;  // percent
  } steps[] = {{0, 100}, {1, 100}, {2, 100}, {2, 200}, {0, 200}};
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << "image " << st.image << " at " << st.zoom << "%");
    QTest::mouseClick(w->DrawGrid->viewport(), Qt::LeftButton, {},
                      w->DrawGrid->visualRect(w->DrawGrid->model()->index(0, st.image)).center());
    TypeInto(qobject_cast<QLineEdit*>(w->ScaleCombo->lineEdit()), QString::number(st.zoom));
    QApplication::processEvents();
    const FakeImage m = FakeImage{10, 6, -5 - 3 * st.image, -12 + 2 * st.image, 0x00FF00u};
    const double k = st.zoom / 100.0;
    EXPECT_EQ(w->DstImg->Origin(), origin);
    // Offsets and size are scaled and truncated to whole pixels.
    EXPECT_EQ(w->DstImg->BitmapRect().topLeft(),
              origin + QPoint(static_cast<int>(m.px * k), static_cast<int>(m.py * k)));
    EXPECT_EQ(w->DstImg->BitmapRect().size(),
              QSize(static_cast<int>(10 * k), static_cast<int>(6 * k)));
    const QImage shown = w->DstImg->viewport()->grab().toImage();
    // The guide lines through the origin, away from the picture.
    EXPECT_EQ(shown.pixelColor(origin.x(), origin.y() + 40), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(origin.x() + 60, origin.y()), QColor(255, 0, 0));
    // The picture's inside, at its offset.
    const QRect r = w->DstImg->BitmapRect();
    // A pixel just inside the picture's bottom-left corner.
    EXPECT_EQ(shown.pixelColor(r.left() + 1, r.bottom() - 1), QColor(0, 255, 0));
  }
  // Unticked: centred again; the boxes are kept for the next window.
  {
    // A window built while both boxes are ticked reads them back from the settings.
    TFMain next(history);
    EXPECT_TRUE(next.CheckBox1->isChecked());
    EXPECT_TRUE(next.CheckBox2->isChecked());
  }
  ClickButton(w->CheckBox1);
  ClickButton(w->CheckBox2);
  // With the boxes unticked, the picture is centred in the viewport again.
  const QRect r = w->DstImg->BitmapRect();
  EXPECT_EQ(r.center(), w->DstImg->viewport()->rect().center());
  QSettings().clear();
}

// The first cell is current after opening, yet a click on it must still show image 0. Clearing the
// pane and clicking again shows that a repeated click shows the image again.
TEST_F(WindowTest, ClickOnTheCurrentCellSelectsItAgain) {
  UseFake(25);
  w->openwil(dir.filePath("lib.wzl"));
  EXPECT_EQ(Pane3(), QString());
  const QRect r = w->DrawGrid->visualRect(w->DrawGrid->model()->index(0, 0));
  QTest::mouseClick(w->DrawGrid->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(Pane2(), QStringLiteral("1/25"));
  w->RzStatusPane2->clear();
  QTest::mouseClick(w->DrawGrid->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(Pane2(), QStringLiteral("1/25"));
}

// The jump box moves the row first, keeping the column, then the column. Traced with 10 columns:
// "3" selects 3, and "37" selects 33, then 37. Text that is not a number, negative or beyond the
// grid moves nothing and shows no box.
TEST_F(WindowTest, JumpBoxMovesRowThenColumnAndIgnoresWhatItCannotUse) {
  UseFake(125);
  w->openwil(dir.filePath("lib.wzl"));
  std::vector<int> shown;
  QObject::connect(w->DrawGrid, &TImageGrid::CellSelected,
                   [&](int c, int r) { shown.push_back(r * Cols() + c); });
  winfix::PasteInto(w->RzButtonEdit1, "3");
  winfix::PasteInto(w->RzButtonEdit1, "37");
  // The row first (same column), then the column.
  EXPECT_EQ(shown, (std::vector<int>{3, 37 / Cols() * Cols() + 3, 37}));
  EXPECT_EQ(g_nIndex, 37);
  EXPECT_EQ(Pane2(), QStringLiteral("38/125"));

  // Not a number, negative, beyond the grid: nothing moves, no error box.
  const QString pastTheGrid = QString::number(RowsFor(125) * Cols());
  for (const QString& text : {QString(), QStringLiteral("abc"), QStringLiteral("3x"),
                              QStringLiteral("-5"), pastTheGrid, QStringLiteral("99999")}) {
    SCOPED_TRACE(text.toStdString());
    shown.clear();
    winfix::PasteInto(w->RzButtonEdit1, text);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(w->CurrentCellIndex(), 37);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  // The last cell of the grid: its row exists, beyond the last image.
  winfix::PasteInto(w->RzButtonEdit1, QString::number(RowsFor(125) * Cols() - 1));
  EXPECT_EQ(g_nIndex, RowsFor(125) * Cols() - 1);
}

// RefreshGrid sets the row count from the library, whatever it was before: 125 images give
// RowsFor(125), and no library gives 1.
TEST_F(WindowTest, RowCountFollowsTheLibraryAfterRefresh) {
  UseFake(125);
  w->openwil(dir.filePath("lib.wzl"));
  w->DrawGrid->SetRowCount(1);
  w->RefreshGrid();
  EXPECT_EQ(w->DrawGrid->RowCount(), RowsFor(125));
  w->Document->Close();
  w->DrawGrid->SetRowCount(5);
  w->RefreshGrid();
  EXPECT_EQ(w->DrawGrid->RowCount(), 1);
}

// Image 64 is current; with 10 columns it is in row 6. 12, 14 and 13 rows leave it in place, 7
// rows keep it on the last row, and 1 row moves it up. Each time the current cell must stay valid
// and selected.
TEST_F(WindowTest, CurrentCellStaysSelectedWhenTheRowsChange) {
  UseFake(125);
  w->openwil(dir.filePath("lib.wzl"));
  winfix::PasteInto(w->RzButtonEdit1, "64");
  ASSERT_EQ(w->CurrentCellIndex(), 64);
  // Rows removed below the current cell, and rows cut so that it moves up.
  for (int rows : {12, 14, 7, 13, 1}) {
    w->DrawGrid->SetRowCount(rows);
    const QModelIndex cur = w->DrawGrid->currentIndex();
    ASSERT_TRUE(cur.isValid()) << rows;
    EXPECT_TRUE(w->DrawGrid->selectionModel()->isSelected(cur)) << rows;
  }
}

// Only cells on screen are decoded. The first paint stays within visible rows times columns, and a
// repaint adds nothing. Scrolling to the bottom adds at most one more screen, and the jump one
// screen plus the viewer's picture. Times are recorded and printed but not checked.
TEST_F(WindowTest, LargeLibraryDecodesOnlyVisibleCells) {
  UseFake(100000);
  w->openwil(dir.filePath("big.wzl"));
  EXPECT_EQ(w->DrawGrid->RowCount(), RowsFor(100000));
  // Rows on screen plus two for rows cut at the top and bottom: a viewport 600 high with 80-pixel
  // cells gives 600 / 81 + 2 = 9.
  const int visibleRows = w->DrawGrid->viewport()->height() / (w->DrawGrid->CellSize() + 1) + 2;
  QElapsedTimer t;
  t.start();
  w->DrawGrid->viewport()->grab();
  const qint64 first = t.restart();
  EXPECT_GT(fake->Decodes, 0);
  EXPECT_LE(fake->Decodes, visibleRows * Cols());
  // The repaint is served from the grid's thumbnails.
  w->DrawGrid->viewport()->grab();  // a repaint decodes nothing new
  EXPECT_LE(fake->Decodes, visibleRows * Cols());
  const qint64 again = t.restart();
  w->DrawGrid->scrollToBottom();
  w->DrawGrid->viewport()->grab();
  const qint64 bottom = t.restart();
  EXPECT_LE(fake->Decodes, 2 * visibleRows * Cols());
  winfix::PasteInto(w->RzButtonEdit1, "54321");
  EXPECT_EQ(Pane2(), QStringLiteral("54322/100000"));
  // The extra 1 is the picture the viewer shows for image 54321.
  EXPECT_LE(fake->Decodes, 3 * visibleRows * Cols() + 1);
  RecordProperty("first_paint_ms", static_cast<int>(first));
  RecordProperty("repaint_ms", static_cast<int>(again));
  RecordProperty("bottom_paint_ms", static_cast<int>(bottom));
  std::printf("grid of 100000: first paint %lld ms, repaint %lld ms, after scrolling %lld ms\n",
              static_cast<long long>(first), static_cast<long long>(again),
              static_cast<long long>(bottom));
}

// ---------------------------------------------------------------------------
// Viewer

TEST_F(WindowTest, CheckerboardTilesAreEightPixelsFromTheTopLeft) {
  // Tiles of 8 alternate, starting grey at (0, 0): (23, 9) lies in tile column 2 and tile row 1,
  // an odd sum, so it is white.
  const QImage img = w->DstImg->viewport()->grab().toImage();
  ASSERT_GT(img.width(), 32);
  struct Case {
    int x, y;
    QRgb rgb;
  } cases[] = {{0, 0, 0xFFB0B0B0}, {7, 7, 0xFFB0B0B0}, {8, 0, 0xFFFFFFFF},
               {0, 8, 0xFFFFFFFF}, {8, 8, 0xFFB0B0B0}, {23, 9, 0xFFFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(img.pixel(c.x, c.y), c.rgb) << c.x << "," << c.y;
}

struct ZoomCase {
  const char* name;
  const char* start;       // text typed first (sets the zoom)
  std::vector<int> wheel;  // wheel steps: -1 down (towards the user), +1 up
  const char* typed;       // then typed or chosen text; null: none
  const char* text;        // resulting text
  float scale;
};

class ZoomTest : public WindowTest, public ::testing::WithParamInterface<ZoomCase> {};

// The zoom text is set first; each wheel step is then sent as a vertical angle delta of 120.
TEST_P(ZoomTest, WheelAndDropDownFollowTheZoomRules) {
  const ZoomCase& c = GetParam();
  w->ScaleCombo->setEditText(QString::fromLatin1(c.start));
  for (int step : c.wheel) {
    const QPoint pos = w->DstImg->viewport()->rect().center();
    QWheelEvent e(pos, w->DstImg->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, step * 120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->DstImg->viewport(), &e);
  }
  if (c.typed) w->ScaleCombo->setEditText(QString::fromUtf8(c.typed));
  EXPECT_EQ(w->ScaleCombo->currentText(), QString::fromLatin1(c.text));
  EXPECT_FLOAT_EQ(w->DstImg->Scale(), c.scale);
}

// Wheel down multiplies the zoom by 1.1 up to 2000%; wheel up divides it by 1.1 down to 20%. Typed
// text may go below 20%, down to 1%. Traced: 100% wheeled up gives 1 / 1.1, shown as 91%, and 5%
// wheeled up rises to 20%. Letters, 0% and 2001 restore the previous zoom, and blanks around a
// number are dropped.
INSTANTIATE_TEST_SUITE_P(
    Rules, ZoomTest,
    ::testing::Values(ZoomCase{"wheel_down_caps", "1900%", {-1}, nullptr, "2000%", 20.0f},
                      ZoomCase{"wheel_up_floors", "21%", {1}, nullptr, "20%", 0.2f},
                      ZoomCase{"wheel_down_step", "100%", {-1}, nullptr, "110%", 1.1f},
                      ZoomCase{"wheel_up_step", "100%", {1}, nullptr, "91%", 1.0f / 1.1f},
                      ZoomCase{"typed_small_then_up", "5", {1}, nullptr, "20%", 0.2f},
                      ZoomCase{"typed_small", "100%", {}, "5", "5%", 0.05f},
                      ZoomCase{"letters_restore", "300%", {}, "abc", "300%", 3.0f},
                      ZoomCase{"item_with_blanks", "100%", {}, "  200%", "200%", 2.0f},
                      ZoomCase{"above_range", "100%", {}, "2001", "100%", 1.0f},
                      ZoomCase{"zero", "150%", {}, "0%", "150%", 1.5f},
                      ZoomCase{"top_of_range", "100%", {}, "2000%", "2000%", 20.0f},
                      ZoomCase{"bottom_of_range", "100%", {}, "1 %", "1%", 0.01f}),
    [](const auto& test) { return std::string(test.param.name); });

// Item 4 of the drop-down holds leading blanks. Choosing it shows the trimmed 200%, with the
// cursor before the per cent sign.
TEST_F(WindowTest, ChoosingAnItemOfTheDropDownSetsItsZoom) {
  winfix::ChooseFromDropDown(w->ScaleCombo, 4);  // "  200%"
  EXPECT_EQ(w->ScaleCombo->currentText(), QStringLiteral("200%"));
  EXPECT_FLOAT_EQ(w->DstImg->Scale(), 2.0f);
  EXPECT_EQ(w->ScaleCombo->lineEdit()->cursorPosition(), 3);  // just before "%"
}

// Image 0 is all black and image 1 a green PNG. With transparent display on, black turns into
// transparent white and the checkerboard shows through. A PNG's transparent parts show as opaque
// white whether the option is on or off.
TEST_F(WindowTest, TransparentDisplayAndPngPicturesInTheViewer) {
  UseFake(3, [](int i) {
    FakeImage m;
    m.w = 20;
    m.h = 10;
    m.rgb = i == 1 ? 0x00FF00 : 0x000000;  // image 0: all black
    m.png = i == 1;
    return m;
  });
  w->openwil(dir.filePath("view.wzl"));
  w->LoadViewerPicture(0);
  EXPECT_EQ(w->Src.pixel(3, 3), 0xFF000000u);  // opaque black without the option

  // "透明显示" from the viewer's menu.
  winfix::RightClick(w->DstImg->viewport(), QPoint(10, 10));
  ASSERT_EQ(QApplication::activePopupWidget(), w->PopupMenu2);
  winfix::ClickMenuItem(w->PopupMenu2, w->N1221);
  EXPECT_TRUE(w->N1221->isChecked());
  // Moving away and back reloads image 0 under the new setting.
  ClickCell(2);
  ClickCell(0);
  EXPECT_EQ(w->Src.pixel(3, 3), 0x00FFFFFFu);
  const QImage shown = w->DstImg->viewport()->grab().toImage();
  const QRect r = w->DstImg->BitmapRect();
  // The black picture lets the checkerboard through.
  const QRgb a = shown.pixel(r.left() + 1, r.top() + 1);
  EXPECT_TRUE(a == 0xFFB0B0B0 || a == 0xFFFFFFFF) << std::hex << a;

  // A PNG shows white where it is transparent, whatever the option.
  ClickCell(1);
  EXPECT_EQ(w->Src.pixel(2, 5), 0xFF00FF00u);
  EXPECT_EQ(w->Src.pixel(15, 5), 0xFFFFFFFFu);
  EXPECT_EQ(Pane3(), QStringLiteral("序号:1 宽:20 高:10 偏移坐标:0,0"));
}

// Every control is found by its object name, and each captioned button or check box carries its
// caption. The toolbar's captioned buttons keep their order, and the starting texts of boxes, tabs
// and panes are checked too.
TEST_F(WindowTest, EveryControlCarriesItsName) {
  struct Named {
    const char* name;
    const char* caption;  // button or group caption, null when none
  } controls[] = {
      {"RzDirectoryTree1", nullptr}, {"FileListBox1", nullptr},      {"ComboBox1", nullptr},
      {"Button4", "Button4"},        {"se_Start", nullptr},          {"SpinEdit1", nullptr},
      {"SpinEdit2", nullptr},        {"CheckBox3", "循环播放"},      {"Button1", "播放"},
      {"Button2", "停止"},           {"RzToolButton1", "打开"},      {"RzToolButton3", "新建"},
      {"RzToolButton14", "另存为"},  {"RzToolButton11", "密码管理"}, {"RzToolButton15", "数据转换"},
      {"RzToolButton4", "导入"},     {"RzToolButton5", "导出"},      {"RzToolButton6", "批量导入"},
      {"RzToolButton7", "批量导出"}, {"RzToolButton8", "坐标"},      {"RzToolButton9", "删除"},
      {"RzToolButton12", "优化"},    {"RzToolButton13", "全部优化"}, {"RzToolButton10", "关闭"},
      {"RzButtonEdit1", nullptr},    {"ScaleCombo", nullptr},        {"Button3", "复制"},
      {"DstImg", nullptr},           {"DrawGrid", nullptr},          {"RzStatusPane1", nullptr},
      {"RzStatusPane2", nullptr},    {"RzStatusPane3", nullptr},     {"Label1", nullptr},
      {"Gauge1", nullptr},           {"CheckBox1", "显示辅助线"},    {"CheckBox2", "显示偏移"},
      {"GroupBox2", nullptr},        {"GroupBox3", nullptr},         {"UndoButton", "撤销"},
      {"RedoButton", "重做"},
  };
  for (const Named& n : controls) {
    QWidget* c = w->findChild<QWidget*>(QString::fromLatin1(n.name));
    ASSERT_NE(c, nullptr) << n.name;
    if (n.caption) {
      auto* b = qobject_cast<QAbstractButton*>(c);
      ASSERT_NE(b, nullptr) << n.name;
      EXPECT_EQ(b->text(), QString::fromUtf8(n.caption)) << n.name;
    }
  }
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Selvane  [2021-08-18]"));
  // The central widget is 1456 pixels wide.
  EXPECT_EQ(w->centralWidget()->size().width(), 1456);
  EXPECT_EQ(w->GroupBox2->title(), QStringLiteral("播放动画"));
  EXPECT_EQ(w->GroupBox3->title(), QStringLiteral("批量建pak文件（客户端目录）"));
  EXPECT_EQ(w->ComboBox1->currentText(), QStringLiteral("所有图片库"));
  EXPECT_EQ(w->ScaleCombo->currentText(), QStringLiteral("100%"));
  EXPECT_EQ(w->ScaleCombo->count(), 9);
  EXPECT_EQ(w->ScaleCombo->itemText(0), QStringLiteral("    25%"));
  EXPECT_EQ(w->DrawGrid->toolTip(), QStringLiteral("可以从外面拖拽图片进行导入(支持多张)"));
  EXPECT_EQ(w->N1221->text(), QStringLiteral("透明显示"));
  EXPECT_FALSE(w->Label1->isVisible());
  EXPECT_EQ(w->PageControl1->tabText(0), QStringLiteral("目录文件"));
  EXPECT_EQ(w->PageControl1->tabText(1), QStringLiteral("功能设置"));
  // Toolbar order.
  QStringList order;
  // Direct children only; buttons without text are skipped.
  for (QToolButton* b : w->RzToolbar1->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (!b->text().isEmpty()) order << b->text();
  EXPECT_EQ(order, (QStringList{"打开", "新建", "另存为", "密码管理", "数据转换", "导入", "导出",
                                "批量导入", "批量导出", "坐标", "删除", "优化", "全部优化", "关闭",
                                "撤销", "重做"}));
}

// A right-click on the grid or the viewer, the Menu key and Shift+F10 open
// that view's menu.
TEST_F(WindowTest, ContextMenusOpenFromTheMouseAndTheKeyboard) {
  // The grid and the viewer each open their own menu by right-click, by the Menu key and by
  // Shift+F10. A menu opened with the mouse appears within 2 pixels of the click, and Shift with
  // another key opens nothing.
  UseFake(30);
  w->openwil(dir.filePath("menu.wzl"));
  enum How { RightClick, MenuKey, ShiftF10 };
  struct Case {
    const char* what;
    QAbstractScrollArea* view;
    QMenu* menu;
    QString item;
    How how;
  } cases[] = {
      {"grid, right-click", w->DrawGrid, w->PopupMenu3, QStringLiteral("空图片代替(当前图片)"),
       RightClick},
      {"grid, Menu key", w->DrawGrid, w->PopupMenu3, QStringLiteral("空图片代替(当前图片)"),
       MenuKey},
      {"grid, Shift+F10", w->DrawGrid, w->PopupMenu3, QStringLiteral("空图片代替(当前图片)"),
       ShiftF10},
      {"viewer, right-click", w->DstImg, w->PopupMenu2, QStringLiteral("透明显示"), RightClick},
      {"viewer, Menu key", w->DstImg, w->PopupMenu2, QStringLiteral("透明显示"), MenuKey},
      {"viewer, Shift+F10", w->DstImg, w->PopupMenu2, QStringLiteral("透明显示"), ShiftF10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no popup open, because the previous menu was closed at the end of its
    // case.
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    QWidget* vp = c.view->viewport();
    const QPoint at(40, 30);
    switch (c.how) {
      case RightClick: winfix::RightClick(vp, at); break;
      case MenuKey:
        c.view->setFocus();
        QTest::keyClick(c.view, Qt::Key_Menu);
        break;
      case ShiftF10:
        c.view->setFocus();
        QTest::keyClick(c.view, Qt::Key_F10, Qt::ShiftModifier);
        break;
    }
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, c.menu);
    EXPECT_TRUE(MenuCaptions(shown).contains(c.item));
    if (c.how == RightClick) {  // where the mouse was
      // The distance is measured in global coordinates as a Manhattan length.
      EXPECT_LE((shown->pos() - vp->mapToGlobal(at)).manhattanLength(), 2);
    }
    shown->close();
    QApplication::processEvents();
  }
  // Shift with another key opens nothing.
  QTest::keyClick(w->DrawGrid, Qt::Key_F9, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// Compares each captioned button's icon, drawn at the button's icon size, with that size.
TEST_F(WindowTest, ToolbarCaptionsLineUp) {
  // The caption sits under the icon, so an icon drawn smaller than the
  // others lifts its caption out of line.
  for (QToolButton* b : w->RzToolbar1->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    if (b->text().isEmpty()) continue;
    EXPECT_EQ(b->icon().actualSize(b->iconSize()), b->iconSize()) << b->text().toStdString();
  }
}

// The names arrive in drop order, a folder included, and the handler is told the last one. A
// TDragFromShell built on an object that is not a widget throws.
TEST_F(WindowTest, DroppedFilesArriveInOrderWithTheLastNamed) {
  UseFake(3);
  w->openwil(dir.filePath("drop.wzl"));  // a library that takes them
  QStringList got;
  QString last;
  w->DragFromShell->OnShellDragDrop = [&](QObject*, const QString& name) {
    // Fnamelist is read inside the handler, where it holds the whole drop.
    got = w->DragFromShell->Fnamelist;
    last = name;
  };
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/p/b.png"), QUrl::fromLocalFile("/p/a.bmp"),
                QUrl::fromLocalFile("/p/folder")});
  const QPoint pos(300, 300);
  QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &drop);
  EXPECT_EQ(got, (QStringList{"/p/b.png", "/p/a.bmp", "/p/folder"}));
  EXPECT_EQ(last, QStringLiteral("/p/folder"));

  QObject notAWidget;
  try {
    TDragFromShell hook(&notAWidget);
    ADD_FAILURE() << "a hook without a window";
  } catch (const SelvaneError& e) {
    EXPECT_STREQ(e.what(), "The DragFromShell's Owner must be a TWinControl");
  }
}

// While a command runs, every button that could replace the library is disabled, and the file list
// and drops are shut off. The grid stays usable and the window refuses to close. Everything comes
// back when the command ends.
TEST_F(WindowTest, LockedCommandsCannotReplaceTheLibrary) {
  UseFake(3);
  w->openwil(dir.filePath("locked.wzl"));
  // Held in a unique_ptr so the busy state can end in the middle of the test.
  auto running = std::make_unique<TLibraryDocument::TBusy>(*w->Document);
  for (QToolButton* b :
       {Button("RzToolButton1"), w->RzToolButton2, Button("RzToolButton3"), Button("RzToolButton4"),
        Button("RzToolButton6"), Button("RzToolButton9"), Button("RzToolButton13")})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_FALSE(w->FileListBox1->isEnabled());
  EXPECT_FALSE(w->acceptDrops());
  EXPECT_TRUE(w->DrawGrid->isEnabled());
  // Ending the program would release the library under the running command.
  EXPECT_FALSE(Button("RzToolButton10")->isEnabled());
  // close returns false while the command runs, and the window stays visible.
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  running.reset();
  EXPECT_TRUE(Button("RzToolButton1")->isEnabled());
  EXPECT_TRUE(Button("RzToolButton10")->isEnabled());
  EXPECT_TRUE(w->FileListBox1->isEnabled());
  EXPECT_TRUE(w->acceptDrops());
  EXPECT_TRUE(w->close());
}

TEST_F(WindowTest, CloseButtonClosesTheWindow) {
  ASSERT_TRUE(w->isVisible());
  QTest::mouseClick(Button("RzToolButton10"), Qt::LeftButton);
  EXPECT_FALSE(w->isVisible());
}

// ---------------------------------------------------------------------------
// Animation

struct AnimCase {
  const char* name;
  int start, frames;
  bool looping;
  int ticks;
  std::vector<int> shown;  // image shown after each tick, -1: unchanged
  bool runningAfter;
};

class AnimationTest : public WindowTest, public ::testing::WithParamInterface<AnimCase> {};

// The timer's interval is too long for it to fire on its own, so Timer1Timer is called by hand.
// Each tick's image is read from the position pane, which counts from 1; it is -1 when the pane
// did not change or the timer was off.
TEST_P(AnimationTest, TicksFollowTheSteppingRule) {
  const AnimCase& c = GetParam();
  UseFake(100);
  w->openwil(dir.filePath("anim.wzl"));
  winfix::TypeInto(w->se_Start, c.start);
  winfix::TypeInto(w->SpinEdit1, c.frames);
  winfix::SetChecked(w->CheckBox3, c.looping);
  winfix::TypeInto(w->SpinEdit2, 100000);  // the test ticks by hand
  // Label1 is shown so the test can see playback hide it.
  w->Label1->show();
  QTest::mouseClick(w->Button1, Qt::LeftButton);
  EXPECT_TRUE(w->Timer1->isActive());
  const int selectedBefore = g_nIndex;
  std::vector<int> shown;
  for (int i = 0; i < c.ticks; ++i) {
    const QString before = Pane2();
    if (!w->Timer1->isActive()) {  // a stopped timer does not tick
      shown.push_back(-1);
      continue;
    }
    w->Timer1Timer();
    // A pane reading k/N means image k - 1.
    shown.push_back(Pane2() == before ? -1 : Pane2().section('/', 0, 0).toInt() - 1);
  }
  EXPECT_EQ(shown, c.shown);
  EXPECT_FALSE(w->Label1->isVisible());
  // Playback leaves the selected index where it was.
  EXPECT_EQ(g_nIndex, selectedBefore);
  EXPECT_EQ(w->Timer1->isActive(), c.runningAfter);
}

// A run shows S + 1 to S + N, then S, and starts over when looping. Traced: S 98 with 100 images
// shows 99, skips 100 to 103 without changing the pane, then shows 98. With N 0 only S is shown;
// playing once stops the timer after S; a start at INT_MAX shows nothing.
INSTANTIATE_TEST_SUITE_P(
    Runs, AnimationTest,
    ::testing::Values(
        AnimCase{"loop", 0, 5, true, 8, {1, 2, 3, 4, 5, 0, 1, 2}, true},
        AnimCase{"loop_past_the_end", 98, 5, true, 8, {99, -1, -1, -1, -1, 98, 99, -1}, true},
        AnimCase{"single_frame", 7, 0, true, 3, {7, -1, -1}, true},
        AnimCase{"once", 10, 3, false, 6, {11, 12, 13, 10, -1, -1}, false},
        AnimCase{"start_at_the_top_of_the_box", INT_MAX, 5, true, 3, {-1, -1, -1}, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The default interval is 100 ms. A new speed applies while playing, 0 and -1 stop the timer, and
// a valid speed starts it again. 当前桢 counts ticks, and Stop resets it to 0.
TEST_F(WindowTest, SpeedChangesApplyAtOnceAndStopResets) {
  UseFake(100);
  w->openwil(dir.filePath("anim.wzl"));
  QTest::mouseClick(w->Button1, Qt::LeftButton);
  EXPECT_TRUE(w->Timer1->isActive());
  EXPECT_EQ(w->Timer1->interval(), 100);
  winfix::TypeInto(w->SpinEdit2, 500);
  EXPECT_TRUE(w->Timer1->isActive());
  EXPECT_EQ(w->Timer1->interval(), 500);
  // 0 and negative intervals never fire.
  for (int v : {0, -1}) {
    winfix::TypeInto(w->SpinEdit2, v);
    EXPECT_FALSE(w->Timer1->isActive()) << v;
  }
  winfix::TypeInto(w->SpinEdit2, 40);
  EXPECT_TRUE(w->Timer1->isActive());
  w->Timer1Timer();
  EXPECT_EQ(当前桢, 1);
  QTest::mouseClick(w->Button2, Qt::LeftButton);
  EXPECT_FALSE(w->Timer1->isActive());
  EXPECT_EQ(当前桢, 0);
}

// Page by page through the grid with the keyboard: each picture is decoded
// once, for its thumbnail, and not kept by the library afterwards; scrolling
// back over the cells seen reads nothing but what the viewer shows.
TEST_F(WindowTest, ScrollingBackOverSeenCellsDecodesNothingAgain) {
  // Going down, at least one row per page is decoded for the thumbnails, and the library keeps no
  // more pictures than the viewer showed. Going back up decodes at most one picture per page, for
  // the viewer, while the grid draws from a thumbnail cache that stays within its budget.
  UseFake(5000);
  w->openwil(dir.filePath("scroll.wzl"));
  QWidget* vp = w->DrawGrid->viewport();
  // The first paint, before any key is pressed.
  vp->grab();
  constexpr int kPages = 6;
  for (int i = 0; i < kPages; ++i) {
    QTest::keyClick(w->DrawGrid, Qt::Key_PageDown);
    vp->grab();
  }
  ASSERT_GE(w->DrawGrid->Row(), kPages);
  const int down = fake->Decodes;
  EXPECT_GE(down, kPages * Cols());
  // What stays in the library's cache is what the viewer showed.
  EXPECT_LE(fake->CachedCount(), size_t{kPages + 1});
  for (int i = 0; i < kPages; ++i) {
    QTest::keyClick(w->DrawGrid, Qt::Key_PageUp);
    vp->grab();
  }
  EXPECT_EQ(w->DrawGrid->Row(), 0);
  EXPECT_LE(fake->Decodes - down, kPages);
  const TThumbnailCache& thumbs = w->DrawGrid->Thumbnails();
  EXPECT_GT(thumbs.Count(), size_t(kPages * Cols()));
  EXPECT_LE(thumbs.Bytes(), thumbs.Budget());
}

// FailAt 2 makes decoding image 2 fail. The grid draws it without a box. Looping playback at 1 ms
// shows one box and stops the timer. Clicked in the grid, the image clears the viewer, the status
// bar names the damage, and its cell gets a red mark.
TEST_F(WindowTest, DamagedImageShowsOneErrorBoxAndStopsPlayback) {
  UseFake(100);
  w->openwil(dir.filePath("anim.wzl"));
  fake->FailAt = 2;
  // The grid paints it as an empty cell, without an error.
  w->DrawGrid->viewport()->grab();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  QStringList texts;
  // Waits 50 ms before closing each box, so further ticks would have time to raise a second one.
  auto closeBoxes = [&](QWidget* m) {
    if (auto* mb = qobject_cast<QMessageBox*>(m)) texts << mb->text();
    QTest::qWait(50);  // ticks would keep coming meanwhile
    m->close();
  };
  {
    ModalDriver box(closeBoxes);
    winfix::SetChecked(w->CheckBox3, true);
    winfix::TypeInto(w->SpinEdit2, 1);
    QTest::mouseClick(w->Button1, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return box.Fired() > 0 && !QApplication::activeModalWidget(); }, 5000));
    QTest::qWait(50);
  }
  EXPECT_EQ(texts, QStringList{"damaged image"});
  EXPECT_FALSE(w->Timer1->isActive());

  // Clicking it in the grid: no box, but the viewer no longer shows the
  // image before and the status bar says what is wrong.
  texts.clear();
  ModalDriver box(closeBoxes);
  const QRect cell = w->DrawGrid->visualRect(w->DrawGrid->model()->index(0, 1));
  QTest::mouseClick(w->DrawGrid->viewport(), Qt::LeftButton, {}, cell.center());
  // Image 1 is shown first, so an empty viewer afterwards comes from image 2.
  ASSERT_FALSE(w->DstImg->Bitmap().isNull());
  const QRect damaged = w->DrawGrid->visualRect(w->DrawGrid->model()->index(0, 2));
  QTest::mouseClick(w->DrawGrid->viewport(), Qt::LeftButton, {}, damaged.center());
  EXPECT_TRUE(texts.isEmpty());
  EXPECT_TRUE(w->DstImg->Bitmap().isNull());
  EXPECT_EQ(w->RzStatusPane3->text(), QStringLiteral("序号:2 图片已损坏"));
  EXPECT_EQ(Pane2(), QStringLiteral("3/100"));
  // Its cell carries a red mark.
  const QImage grid = w->DrawGrid->viewport()->grab().toImage();
  bool marked = false;
  // Looks for any strongly red pixel inside the damaged cell.
  for (int y = damaged.top(); y <= damaged.bottom() && !marked; ++y)
    for (int x = damaged.left(); x <= damaged.right() && !marked; ++x) {
      const QColor c = grid.pixelColor(x, y);
      marked = c.red() > 150 && c.green() < 80 && c.blue() < 80;
    }
  EXPECT_TRUE(marked);
}

// "导出动画..." writes the frames the player shows, in its order (S + 1 ...
// S + N, then S), each at its offset on one canvas, played once unless
// "循环播放" is checked.
TEST_F(WindowTest, ExportAnimationWritesThePlayedRun) {
  // Image i is (4 + i) x 3 at offset (i, -i).
  ASSERT_NE(winfix::MakeLibrary(dir.filePath("run.wzl").toStdString(), 6), nullptr);
  w->openwil(dir.filePath("run.wzl"));
  // The settings tab, chosen with the mouse, then the run typed in.
  QTabBar* tabs = w->PageControl1->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  ASSERT_EQ(w->PageControl1->currentIndex(), 1);
  // The run is start 1, three frames, 50 ms per frame.
  winfix::TypeInto(w->se_Start, 1);
  winfix::TypeInto(w->SpinEdit1, 3);
  winfix::TypeInto(w->SpinEdit2, 50);
  auto* button = w->findChild<QPushButton*>(QStringLiteral("btnExportAnim"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("导出动画..."));
  EXPECT_EQ(button->parentWidget(), w->GroupBox2);
  for (const char* name : {"run.gif", "run.webp"}) {
    SCOPED_TRACE(name);
    const QString file = dir.filePath(QString::fromLatin1(name));
    // The script answers the save dialog with the file and expects the success message; anything
    // else it meets is listed in unexpected.
    winfix::ModalScript script;
    script.File(file).Message(QStringLiteral("图片导出成功 ！！！"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("; ").toStdString();
    ASSERT_TRUE(QFile::exists(file));
  }
  // A WebP file is a RIFF container, so it starts with those four bytes.
  EXPECT_TRUE(ReadBytes(dir.filePath("run.webp")).startsWith("RIFF"));

  // Images 2, 3, 4, 1: x from 1 to 12, y from -4 to 2.
  QImageReader gif(dir.filePath("run.gif"));
  // The canvas runs in x from 1 (image 1's offset) to 12 (image 4's 4 + 8) and in y from -4 to 2,
  // so it is 11 x 6. Image 2 at (2, -2) lands at (1, 2), and its pixel (5, 2) at (6, 4). Pixel (0,
  // 0) lies outside image 2 and is transparent.
  EXPECT_EQ(gif.imageCount(), 4);
  const QImage first = gif.read().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(first.size(), QSize(11, 6));
  EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
  const QImage two = w->Document->Library()->GetGraphic(2)->ToQImage();
  EXPECT_EQ(first.pixel(1, 2), two.pixel(0, 0));
  EXPECT_EQ(first.pixel(6, 4), two.pixel(5, 2));
}

// PlayedFrames lists S + 1 to S + N, then S, dropping any index outside the library. Traced: S -2,
// N 3 and count 5 give -1, 0, 1 and -2; dropping -1 and -2 leaves 0 and 1.
TEST(ExportAnimation, FramesAreThoseThePlayerShows) {
  const struct {
    int32_t S, N, count;
    std::vector<int32_t> frames;
  } cases[] = {
      {1, 3, 6, {2, 3, 4, 1}},
      {98, 5, 100, {99, 98}},      // steps past the end are skipped
      {7, 0, 10, {7}},             // N <= 0: only S
      {-2, 3, 5, {0, 1}},          // S itself outside the library
      {0, INT_MAX, 3, {1, 2, 0}},  // boxes without limits
      {5, 2, 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlayedFrames(c.S, c.N, c.count), c.frames) << c.S << " " << c.N << " " << c.count;
}

// With a 5 ms interval and looping on, the real timer must reach image 3, pane 4/100, within five
// seconds.
TEST_F(WindowTest, TimerPlaysOnItsOwn) {
  UseFake(100);
  w->openwil(dir.filePath("anim.wzl"));
  winfix::SetChecked(w->CheckBox3, true);
  winfix::TypeInto(w->SpinEdit2, 5);
  QTest::mouseClick(w->Button1, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Pane2() == QStringLiteral("4/100"); }, 5000));
  QTest::mouseClick(w->Button2, Qt::LeftButton);
}

// ---------------------------------------------------------------------------
// Language

// Puts the Chinese interface back for the tests that follow, whatever the
// machine's locale.
struct ChineseAfterwards {
  // The choice is made first, then the translation for it is installed, the order the language
  // tests use.
  ~ChineseAfterwards() {
    language::Choose(language::TChoice::Chinese);
    language::InstallTranslation();
  }
};

// The System choice gives English only for English locales; the C locale and German give Chinese.
// An explicit choice overrides the locale.
TEST(Language, SystemChoiceFollowsTheLocale) {
  using language::TChoice;
  const struct {
    TChoice choice;
    const char* locale;
    bool english;
  } cases[] = {
      {TChoice::System, "en_US", true},  {TChoice::System, "en_GB", true},
      {TChoice::System, "zh_CN", false}, {TChoice::System, "C", false},
      {TChoice::System, "de_DE", false}, {TChoice::Chinese, "en_US", false},
      {TChoice::English, "zh_CN", true}, {TChoice::English, "C", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(language::UsesEnglish(c.choice, QLocale(QString::fromLatin1(c.locale))), c.english)
        << static_cast<int>(c.choice) << " " << c.locale;
}

// OpsText maps each Chinese message of the commands to the chosen language, carrying the count
// across, with the English singular for 1. A reason after a blank line is kept, and text that only
// resembles a counted message passes unchanged.
TEST(Language, MessagesOfTheCommandsAreTranslatedLineByLineWithTheirCounts) {
  winfix::EnsureApp();
  ChineseAfterwards restore;
  const struct {
    std::string shown;
    QString chinese;
    QString english;
  } cases[] = {
      {opsmsg::kImportOk, "图片导入成功 ！！！", "Images imported."},
      {opsmsg::ExportStopped(12), "图片导出已停止，已导出 12 个文件 ！！！",
       "Export stopped after 12 files."},
      {opsmsg::ExportStopped(1), "图片导出已停止，已导出 1 个文件 ！！！",
       "Export stopped after 1 file."},
      {opsmsg::ExportPartial(3), "图片导出完成，3 个文件写入失败 ！！！",
       "Export finished; 3 files could not be written."},
      {opsmsg::FitStopped(0), "全部优化已停止，已优化 0 张图片 ！！！",
       "Optimizing stopped after 0 images."},
      {FitProgressLabel(7, 250), "进度：7/250", "Progress: 7/250"},
      {FitElapsedLabel(1234), "用时: 1234", "Time: 1234 ms"},
      // A refusal with the engine's reason under it: the reason stays.
      {std::string(opsmsg::kImportFailed) + "\n\nsheet.json: no frames",
       "图片导入失败 ！！！\n\nsheet.json: no frames", "Import failed.\n\nsheet.json: no frames"},
      // Near misses of a counted text are not taken for it.
      {"图片导出已停止，已导出 x 个文件 ！！！", "图片导出已停止，已导出 x 个文件 ！！！",
       "图片导出已停止，已导出 x 个文件 ！！！"},
      {"a.bmp", "a.bmp", "a.bmp"},
  };
  // Each language is chosen and installed before the cases run under it.
  for (const bool english : {false, true}) {
    language::Choose(english ? language::TChoice::English : language::TChoice::Chinese);
    language::InstallTranslation();
    for (const auto& c : cases)
      EXPECT_EQ(language::OpsText(c.shown), english ? c.english : c.chinese) << c.shown;
  }
}

// Choosing English from the language menu stores the choice and shows a note, while the open
// window keeps its Chinese captions. After the translation is installed, a new window must show
// English captions that fit their buttons, and a command's message must come in English.
TEST_F(WindowTest, LanguageMenuSwitchesTheNextWindowToEnglish) {
  ChineseAfterwards restore;
  // "语言" sits on the "功能设置" page; its choice is kept and comes with a note.
  QTabBar* tabs = w->PageControl1->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  auto* button = winfix::Child<QPushButton>(w.get(), "LanguageButton");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), QStringLiteral("语言"));
  QAction* english = winfix::Child<QAction>(w.get(), "LanguageEnglish");
  ASSERT_NE(english, nullptr);
  {
    winfix::ModalScript script;
    script.Message(QStringLiteral("语言将在下次启动时生效 ！！！"));
    // The menu runs modally once the button is clicked, so the click on its English item is queued
    // beforehand.
    QTimer::singleShot(0, w.get(), [english] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      winfix::ClickMenuItem(menu, english);
    });
    QTest::mouseClick(button, Qt::LeftButton);
  }
  EXPECT_EQ(language::Chosen(), language::TChoice::English);
  EXPECT_TRUE(english->isChecked());
  // The open window keeps its language.
  EXPECT_EQ(Button("RzToolButton1")->text(), QStringLiteral("打开"));

  // The next start: English captions, each fitting its button.
  language::InstallTranslation();
  // Make builds the window anew under the installed translation.
  Make();
  const std::pair<const char*, const char*> captions[] = {
      {"RzToolButton1", "Open"},          {"RzToolButton14", "Save As"},
      {"RzToolButton6", "Import All"},    {"RzToolButton8", "Offsets"},
      {"RzToolButton13", "Optimize All"}, {"RzToolButton10", "Close"},
  };
  for (const auto& [name, caption] : captions)
    EXPECT_EQ(Button(name)->text(), QString::fromLatin1(caption)) << name;
  for (QToolButton* b : w->RzToolbar1->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (b->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
      // Each button with its text under its icon is at least as wide as it asks to be.
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    }
  EXPECT_EQ(w->PageControl1->tabText(1), QStringLiteral("Settings"));

  // A command's message comes in English too.
  const QString path = QString::fromStdString(winfix::WriteLibrary(dir.path(), "a.wzl", 5));
  w->openwil(path);
  ASSERT_TRUE(w->Document->IsOpen());
  ClickCell(2);
  QString text;
  {
    winfix::ModalScript script;
    // Presses cxButton1 in the Offsets dialog, then reads the Information box's text and clicks
    // its OK on a later turn of the loop.
    script.Press(QStringLiteral("Offsets"), QStringLiteral("cxButton1"))
        .Then(QStringLiteral("Information"), [&](QWidget* box) {
          text = qobject_cast<QMessageBox*>(box)->text();
          QTimer::singleShot(0, box, [box] {
            QTest::mouseClick(qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok),
                              Qt::LeftButton);
          });
        });
    QTest::mouseClick(Button("RzToolButton8"), Qt::LeftButton);
  }
  EXPECT_EQ(text, QStringLiteral("Offset changed."));
}

}  // namespace
