// The editor window's commands, driven as a user does: a click on a toolbar
// button or a grid cell, typing into the jump box, a drop on the window.
// Every modal dialog and message box is answered from a timer by pressing
// its buttons by object name. Runs offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "app/document.h"
#include "app/dragfromshell.h"
#include "app/imagegrid.h"
#include "app/mainwindow.h"
#include "app/settings.h"
#include "app/toolstrip.h"
#include "app/viewer.h"
#include "formats/factory.h"
#include "ops/newfile.h"
#include "window_support.h"

using namespace winfix;

namespace {

// Converts through toStdString, which yields UTF-8, so paths and the Chinese captions keep their
// characters when they reach the library writers or the assertion messages.
std::string Str(const QString& s) { return s.toStdString(); }

// Fixture for every test below. win, dir and helpers such as MakeLibrary, SelectCell, CellRect and
// Cols are used without being declared here, so they come from the base fixture or the winfix
// namespace. Each test therefore starts from a fresh window and test folder.
class WindowCommands : public winfix::TWindowTest<> {
 protected:
  // Path: the absolute path of a file inside the test folder, as std::string, the form that
  // MakeLibrary and the library constructors take.
  std::string Path(const QString& name) const { return Str(dir.filePath(name)); }
  // Looks the tool button up by object name anywhere under the window. A missing name records a
  // non-fatal failure naming it, but the null pointer is still returned, and callers dereference
  // it directly.
  QToolButton* Button(const char* name) const {
    auto* b = win->findChild<QToolButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  // Click: sends a real mouse click. A button that is disabled takes no click, so a command that
  // is not available cannot run through this path.
  void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }
  // Opens a file through "打开" and its file dialog.
  void OpenThroughTheButton(const QString& path) {
    // The script lives only for this call. The file dialog that the click on "打开" brings up is
    // answered with the given path.
    ModalScript script;
    script.File(path);
    Click("RzToolButton1");
  }
  // Builds a library of `count` images on disk and opens it in the window.
  void Open(const QString& name, int count) {
    // The ASSERTs below return only from this helper, not from the calling test. A caller that
    // goes on after a failed open works on a window with no library or the wrong count.
    MakeLibrary(Path(name), count);
    OpenThroughTheButton(dir.filePath(name));
    ASSERT_TRUE(win->Document->Library());
    ASSERT_EQ(win->Document->Library()->ImageCount(), count);
  }
  // Lib dereferences the document's library without a check, so it may only be used after a
  // library has been opened.
  TWMImages& Lib() { return *win->Document->Library(); }
  // One row per Cols() images, plus one more row. If Cols() were 5, then 10 images give 3 rows and
  // 0 images give 1. A full last row is therefore still followed by an empty one, which is why a
  // new empty library shows one row.
  int RowsFor(int images) const { return images / Cols() + 1; }
  // The colour the grid shows near the top-left corner of cell `index`,
  // where the pictures of MakeLibrary lie (white: nothing painted, unless
  // the cell is the selected one).
  QRgb CellColour(int index) {
    // CellRect gives the cell's rectangle in the grid's own coordinates, the same coordinates as
    // the rendered grid image.
    const QRect cell = CellRect(index);
    const QImage img = GridImage(win->DrawGrid);
    // Samples 2 px right of and 1 px below the cell's top-left corner. The mask drops the alpha
    // byte so that the result can be compared with plain 0xFFFFFF for white.
    return img.pixel(cell.left() + 2, cell.top() + 1) & 0xFFFFFFu;
  }
};

// ---------------------------------------------------------------------------
// Availability

TEST_F(WindowCommands, ToolbarFollowsTheLibraryAndARunningCommand) {
  // Expected enabled state of each toolbar button when no library is open. Buttons marked true do
  // not need a library; the others do.
  const struct {
    const char* button;
    bool withoutLibrary;
  } rows[] = {
      {"RzToolButton1", true},   {"RzToolButton2", true},   {"RzToolButton3", true},
      {"RzToolButton14", false}, {"RzToolButton11", false}, {"RzToolButton15", true},
      {"RzToolButton4", false},  {"RzToolButton5", false},  {"RzToolButton6", false},
      {"RzToolButton7", false},  {"RzToolButton8", false},  {"RzToolButton9", false},
      {"RzToolButton12", false}, {"RzToolButton13", false}, {"RzToolButton10", true},
  };
  // With nullopt, each button is checked against its withoutLibrary column. With a value, every
  // button must have that one state, e.g. all enabled with a library open, or all disabled while a
  // command runs.
  auto expectStates = [&](const char* when, std::optional<bool> all) {
    for (const auto& r : rows)
      EXPECT_EQ(Button(r.button)->isEnabled(), all.value_or(r.withoutLibrary))
          << when << ": " << r.button;
  };
  expectStates("no library", std::nullopt);
  Open(QStringLiteral("lib.Data"), 3);  // a kind that takes every command
  expectStates("library open", true);

  // While a command runs, nothing may edit, replace or release the library.
  bool seen = false;
  {
    // The callback runs while the "偏移坐标" dialog is modal, that is, while the command is still
    // running. Only then can it see the window locked. cxButton2 then closes the dialog without
    // changing any offset.
    ModalScript script;
    script.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton2"), [&](QWidget*) {
      seen = true;
      expectStates("command running", false);
      EXPECT_FALSE(win->FileListBox1->isEnabled());
      EXPECT_FALSE(win->RzDirectoryTree1->isEnabled());
      EXPECT_FALSE(win->acceptDrops());
      // close() returning false means the window refused to close while busy. The check after the
      // script shows that it stayed visible.
      EXPECT_FALSE(win->close());
    });
    Click("RzToolButton8");
  }
  // seen proves that the callback ran. Without it, a dialog that never appeared would pass every
  // check made inside the callback.
  EXPECT_TRUE(seen);
  EXPECT_TRUE(win->isVisible());
  expectStates("command done", true);
  EXPECT_TRUE(win->FileListBox1->isEnabled());
  EXPECT_TRUE(win->acceptDrops());

  // A file that fails to open leaves no library behind.
  const QString bad = dir.filePath(QStringLiteral("bad.wzl"));
  // Five junk bytes under a .wzl name give a file that exists but cannot be opened as a library.
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("xxxxx");
  f.close();
  {
    ModalScript script;
    // After the file dialog comes an error box. Ok is clicked from a zero timer, so the click
    // lands once the box has started its own event loop.
    script.File(bad).Then(QStringLiteral("Selvane"), [](QWidget* w) {
      QTimer::singleShot(0, w, [w] {
        QTest::mouseClick(static_cast<QMessageBox*>(w)->button(QMessageBox::Ok), Qt::LeftButton);
      });
    });
    Click("RzToolButton1");
  }
  EXPECT_FALSE(win->Document->IsOpen());
  // After the failed open, each button must be back to its no-library state, not left at the state
  // of a library that was half opened.
  expectStates("after a failed open", std::nullopt);
}

// What the library open allows: edits need a library that can be written,
// "优化" and "全部优化" a kind that trims; each button's tooltip is its
// caption, with the reason when it is disabled.
TEST_F(WindowCommands, ButtonsTellWhyTheyAreDisabledForEachKind) {
  // Reason texts that a disabled button appends to its tooltip.
  const QString none = QStringLiteral("未打开图片库");
  const QString readOnly = QStringLiteral("此图片库只读");
  const QString noTrim = QStringLiteral("此类图片库不能优化");
  struct Case {
    const char* what;
    const char* file;  // "": no library
    const char* password;
    // Each reason field is per button group; an empty reason means the button is expected to be
    // enabled.
    QString importWhy, exportWhy, editWhy, fitWhy;  // "": enabled
  } cases[] = {
      {"no library", "", "", none, none, none, none},
      {"compressed library", "a.wzl", "", "", "", "", noTrim},
      {"data package", "b.Data", "", "", "", "", ""},
      {"new package", "c.pak", "", "", "", "", noTrim},
      {"palette library", "d.wil", "", readOnly, "", readOnly, readOnly},
      {"palette library of the other name", "e.wis", "", readOnly, "", readOnly, readOnly},
      {"package whose password was refused", "f.Data", "pw", readOnly, "", readOnly, readOnly},
  };
  // why is a pointer to a member of Case, so each button reads its own column from whichever case
  // is running. For example, "导入" and "批量导入" share importWhy.
  const struct {
    const char* button;
    QString caption;
    QString Case::*why;
  } buttons[] = {
      {"RzToolButton4", QStringLiteral("导入"), &Case::importWhy},
      {"RzToolButton6", QStringLiteral("批量导入"), &Case::importWhy},
      {"RzToolButton5", QStringLiteral("导出"), &Case::exportWhy},
      {"RzToolButton8", QStringLiteral("坐标"), &Case::editWhy},
      {"RzToolButton9", QStringLiteral("删除"), &Case::editWhy},
      {"RzToolButton12", QStringLiteral("优化"), &Case::fitWhy},
      {"RzToolButton13", QStringLiteral("全部优化"), &Case::fitWhy},
  };
  // All cases run on one window in order, each opening its library over the one before. The first
  // case opens nothing, so it sees the empty window.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.file) {
      // WriteLibrary builds a library of three images of the kind its extension names. It is
      // protected when a password is given.
      const QString path =
          QString::fromStdString(winfix::WriteLibrary(dir.path(), c.file, 3, c.password));
      ModalScript script;
      script.File(path);
      // The wrong password is typed and confirmed. When the prompt comes again it is cancelled,
      // and the package stays open read-only, as the readOnly reasons of that case expect.
      if (*c.password)  // refused, then cancelled when asked again
        script
            .Press(QStringLiteral("素材加密"), QStringLiteral("cxButton1"),
                   [](QWidget* w) { SetText(w, "EditPwd", QStringLiteral("wrong")); })
            .Press(QStringLiteral("素材加密"), QStringLiteral("cxButton2"));
      Click("RzToolButton1");
      ASSERT_TRUE(win->Document->IsOpen());
    }
    for (const auto& b : buttons) {
      // c.*(b.why) reads, from the current case, the reason column that this button points at.
      const QString why = c.*(b.why);
      EXPECT_EQ(Button(b.button)->isEnabled(), why.isEmpty()) << b.button;
      // A disabled button's tooltip is its caption followed by the reason in full-width
      // parentheses, e.g. "导入（此图片库只读）". An enabled button shows the bare caption.
      EXPECT_EQ(Button(b.button)->toolTip(),
                why.isEmpty() ? b.caption : QStringLiteral("%1（%2）").arg(b.caption, why))
          << b.button;
    }
  }
  // The buttons that need nothing are always on, named by their captions.
  for (const char* name : {"RzToolButton1", "RzToolButton3", "RzToolButton10"}) {
    // These three do not depend on the library, so they are checked once, after the last case,
    // against their own text.
    EXPECT_TRUE(Button(name)->isEnabled()) << name;
    EXPECT_EQ(Button(name)->toolTip(), Button(name)->text()) << name;
  }
  // Every button of the toolbar says what it is.
  for (QAbstractButton* b :
       win->RzToolbar1->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
    EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
}

// The window's keys, pressed wherever the focus is in it (the grid, here).
TEST_F(WindowCommands, KeyboardShortcutsRunTheirCommands) {
  // Shortcuts reach only the active window, so activation is awaited before the first key.
  win->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
  // Each press re-activates the window, because a dialog from the step before took activation. The
  // ASSERT inside the lambda returns only from the lambda, not from the test.
  auto press = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // The window is active again once a dialog of the step before has gone.
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    QTest::keyClick(win->DrawGrid, k, m);
  };
  // A dialog the key opened, closed again without doing anything.
  auto dismiss = [](bool* seen) {
    return [seen](QWidget* w) {
      *seen = true;
      QTimer::singleShot(0, w, [w] { w->close(); });
    };
  };

  const QString path = dir.filePath(QStringLiteral("keys.wzl"));
  // 25 images give one full grid plus a tail, so Ctrl+End has somewhere to go.
  MakeLibrary(Str(path), 25);
  {
    SCOPED_TRACE("Ctrl+O opens a file");
    ModalScript script;
    script.File(path);
    press(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(win->Document->IsOpen());
    EXPECT_EQ(win->Document->FileName(), path);
  }
  {
    SCOPED_TRACE("Ctrl+End goes to the last image");
    win->DrawGrid->setFocus();
    press(Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End makes the last index current. The status pane counts from one, so index 24 reads as
    // "25/25".
    EXPECT_EQ(win->CurrentCellIndex(), 24);
    EXPECT_EQ(win->RzStatusPane2->text(), QStringLiteral("25/25"));
  }
  {
    SCOPED_TRACE("Ctrl+C copies the picture the viewer shows");
    SelectCell(3);
    ASSERT_FALSE(win->Src.isNull());
    QGuiApplication::clipboard()->clear();
    press(Qt::Key_C, Qt::ControlModifier);
    QImage copied = QGuiApplication::clipboard()->image();
    // The clipboard may hand the image back in another format; converting to ARGB32 makes the
    // comparison with Src a comparison of pixels.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_ARGB32), win->Src);
    // So does the button "复制".
    SelectCell(4);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(win->Button3, Qt::LeftButton);
    copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.convertToFormat(QImage::Format_ARGB32), win->Src);
    // Image i of MakeLibrary is (4+i) x 3, as the batch round trip below checks, so image 4 is 8 x
    // 3.
    EXPECT_EQ(copied.size(), QSize(8, 3));
  }
  {
    SCOPED_TRACE("Ctrl+Plus, Ctrl+Minus and Ctrl+0 zoom the viewer by the drop-down's steps");
    // Ctrl+Plus and Ctrl+= both zoom in by one step of the drop-down and Ctrl+Minus zooms out by
    // one step. Ctrl+0 goes back to 100% from anywhere, here from 75%.
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      const char* zoom;
    } steps[] = {
        {Qt::Key_Plus, Qt::ControlModifier, "200%"},  {Qt::Key_Equal, Qt::ControlModifier, "300%"},
        {Qt::Key_Minus, Qt::ControlModifier, "200%"}, {Qt::Key_Minus, Qt::ControlModifier, "100%"},
        {Qt::Key_Minus, Qt::ControlModifier, "75%"},  {Qt::Key_0, Qt::ControlModifier, "100%"},
    };
    for (const auto& st : steps) {
      press(st.key, st.mods);
      EXPECT_EQ(win->ScaleCombo->currentText().trimmed(), QString::fromLatin1(st.zoom));
      // The viewer's scale is the drop-down percent divided by 100. For example, "75%" loses its
      // last character to give "75", which becomes 0.75.
      EXPECT_FLOAT_EQ(win->DstImg->Scale(),
                      QString::fromLatin1(st.zoom).chopped(1).toFloat() / 100);
    }
  }
  {
    SCOPED_TRACE("Delete opens the delete dialog");
    SelectCell(2);
    bool seen = false;
    {
      ModalScript script;
      // The delete dialog is only closed. The unchanged count of 25 proves that the key opened the
      // dialog without deleting anything.
      script.Then(QStringLiteral("删除图片"), dismiss(&seen));
      press(Qt::Key_Delete);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(Lib().ImageCount(), 25);
  }
  {
    SCOPED_TRACE("Ctrl+Shift+S saves as");
    bool seen = false;
    {
      ModalScript script;
      // No title is given to the script. The callback compares the title itself and rejects the
      // dialog, so the unchanged file name proves that nothing was saved.
      script.Then(QString(), [&](QWidget* w) {
        seen = w->windowTitle() == QStringLiteral("另存为");
        QTimer::singleShot(0, w, [w] { qobject_cast<QDialog*>(w)->reject(); });
      });
      press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(win->Document->FileName(), path);
  }
  {
    SCOPED_TRACE("Ctrl+N starts a new library");
    bool seen = false;
    {
      ModalScript script;
      script.Then(QStringLiteral("新建"), dismiss(&seen));
      press(Qt::Key_N, Qt::ControlModifier);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(win->Document->FileName(), path);  // nothing chosen: the library stays
  }
  {
    SCOPED_TRACE("F5 reads the file list again");
    // Choosing a folder in the tree fills the file list from that folder.
    win->RzDirectoryTree1->setCurrentIndex(win->FDirModel->index(dir.path()));
    QApplication::processEvents();
    // The folder change released the library; open it again.
    ModalScript script;
    script.File(path);
    press(Qt::Key_O, Qt::ControlModifier);
    TWMImages* open = win->Document->Library();
    ASSERT_TRUE(open);
    // F5 must add the file made after the list was read, while keeping the same library object
    // open.
    const int before = win->FileListBox1->count();
    MakeLibrary(Path(QStringLiteral("later.wzl")), 1);
    win->DrawGrid->setFocus();
    press(Qt::Key_F5);
    EXPECT_EQ(win->FileListBox1->count(), before + 1);
    EXPECT_FALSE(
        win->FileListBox1->findItems(QStringLiteral("later.wzl"), Qt::MatchExactly).isEmpty());
    EXPECT_EQ(win->Document->Library(), open);  // not released nor opened again
  }
  {
    SCOPED_TRACE("Ctrl+Q ends the program");
    // Ctrl+Q hides the main window; the test checks visibility only.
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(win->isVisible());
  }
}

TEST_F(WindowCommands, CommandsWithoutALibraryDoNothing) {
  ASSERT_FALSE(win->Document->Library());
  // The script has nothing queued. With no library the buttons are disabled, so none of these
  // clicks may bring up any dialog.
  ModalScript script;  // nothing may be shown
  for (const char* name : {"RzToolButton4", "RzToolButton5", "RzToolButton6", "RzToolButton7",
                           "RzToolButton8", "RzToolButton9", "RzToolButton12", "RzToolButton13"})
    Click(name);
}

TEST_F(WindowCommands, TheFileListKeepsTheKeyboardAcrossACommand) {
  // A running command locks the file list, which sends the focus elsewhere;
  // once it is done the arrow keys must go on walking the list.
  MakeLibrary(Path(QStringLiteral("a.wzl")), 3);
  MakeLibrary(Path(QStringLiteral("b.wzl")), 4);
  // Listing the test folder gives exactly a.wzl and b.wzl. Clicking the first item opens a.wzl
  // with 3 images.
  win->RzDirectoryTree1->setCurrentIndex(win->FDirModel->index(dir.path()));
  QApplication::processEvents();
  ASSERT_EQ(win->FileListBox1->count(), 2);
  const QRect first = win->FileListBox1->visualItemRect(win->FileListBox1->item(0));
  QTest::mouseClick(win->FileListBox1->viewport(), Qt::LeftButton, {}, first.center());
  ASSERT_TRUE(win->Document->IsOpen());
  win->FileListBox1->setFocus();
  ASSERT_EQ(win->focusWidget(), win->FileListBox1);
  {
    ModalScript script;
    script.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton2"));
    Click("RzToolButton8");
  }
  // The focus must come back to the list. The Down key then opens the next item, b.wzl, and its 4
  // images prove that the key went to the list.
  EXPECT_EQ(win->focusWidget(), win->FileListBox1);
  QTest::keyClick(win->FileListBox1, Qt::Key_Down);
  ASSERT_TRUE(win->Document->IsOpen());
  EXPECT_EQ(win->Document->Library()->ImageCount(), 4);
}

TEST_F(WindowCommands, ABatchDialogLocksTheWindowWhileItsCommandRuns) {
  // MakeLibrary's hero.wzl has 12 images. Before the command, cell 1 shows its picture, so a white
  // sample taken during the command means the grid stopped reading the library.
  Open(QStringLiteral("hero.wzl"), 12);
  SelectCell(0);
  ASSERT_NE(CellColour(1), 0xFFFFFFu);  // the second picture shows
  bool sampled = false, locked = false, listLocked = false;
  QRgb cellWhileRunning = 0;
  // busyAtMessage starts true, so a success message that never appears fails the final check
  // instead of passing it.
  bool busyAtMessage = true;
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
                 SetText(w, "EditFileDir", dir.path());
                 // The bar moves while the export runs and lets messages through.
                 QObject::connect(Child<QProgressBar>(w, "ProgressBar"),
                                  &QProgressBar::valueChanged, w, [&] {
                                    if (sampled) return;
                                    sampled = true;
                                    locked = !Button("RzToolButton5")->isEnabled() &&
                                             !Button("RzToolButton1")->isEnabled();
                                    listLocked = !win->FileListBox1->isEnabled();
                                    cellWhileRunning = CellColour(1);
                                  });
               })
        .Then(kMessageTitle,
              [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), QStringLiteral("图片导出成功 ！！！"));
                busyAtMessage = !Button("RzToolButton5")->isEnabled();
                QTimer::singleShot(0, box, [box] {
                  QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                });
              })
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnClose"));
    Click("RzToolButton7");
  }
  ASSERT_TRUE(sampled);
  EXPECT_TRUE(locked);
  EXPECT_TRUE(listLocked);
  EXPECT_EQ(cellWhileRunning, 0xFFFFFFu);  // a library under a command is not read
  EXPECT_FALSE(busyAtMessage);
  EXPECT_TRUE(Button("RzToolButton5")->isEnabled());
  EXPECT_NE(CellColour(1), 0xFFFFFFu);
}

// A library whose offsets cannot be written: the disk went away.
class TFailingOffsets : public TFakeImages {
 public:
  using TFakeImages::TFakeImages;
  // Every offset write throws, so any offset command on this library fails with this exact text.
  void SetPos(int32_t, int32_t, int32_t) override { throw SelvaneError("the disk went away"); }
};

TEST_F(WindowCommands, AnErrorIsShownOnceTheCommandHasLetGo) {
  // The document builds its libraries through this factory. Every open then gives three sample
  // images whatever the file holds, so the file on disk only has to exist; one zero byte is
  // written.
  win->Document->CreateImagesFn = [](const std::string& name, bool) {
    return std::unique_ptr<TWMImages>(std::make_unique<TFailingOffsets>(name, 3, SampleImage));
  };
  const QString path = dir.filePath(QStringLiteral("lib.wzl"));
  testsupport::WriteFile(Str(path), {0});
  OpenThroughTheButton(path);
  ASSERT_TRUE(win->Document->IsOpen());
  SelectCell(2);
  bool busyAtBox = true;
  QString text;
  {
    ModalScript script;
    // cxButton1 confirms the offsets, so SetPos is called, throws, and its text is shown in a
    // message box.
    script.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"))
        .Then(QStringLiteral("Selvane"), [&](QWidget* w) {
          auto* box = qobject_cast<QMessageBox*>(w);
          ASSERT_NE(box, nullptr);
          text = box->text();
          // The box may only be shown once the document is no longer busy and the buttons are
          // enabled again. Either condition still set counts as busy.
          busyAtBox = win->Document->Busy() || !Button("RzToolButton8")->isEnabled();
          QTimer::singleShot(
              0, box, [box] { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
        });
    Click("RzToolButton8");
  }
  EXPECT_EQ(text, QStringLiteral("the disk went away"));
  EXPECT_FALSE(busyAtBox);
}

// ---------------------------------------------------------------------------
// "导入", drops, "导出", "坐标"

TEST_F(WindowCommands, ImportOnePicture) {
  // mode picks radio button cxRadioGroup1_<mode>. Going by the case names, 0 replaces, 1 inserts
  // before the current cell and 2 appends.
  struct Case {
    const char* name;
    int mode;
    int cell;         // -1: the last cell of the grid
    QString message;  // empty: none may appear
    int count;
    int at;  // where the 16 x 16 picture must be (-1: nowhere)
  } cases[] = {
      {"append to 10 images", 2, 0, QStringLiteral("图片导入成功 ！！！"), 11, 10},
      {"replace image 3", 0, 3, QStringLiteral("图片导入成功 ！！！"), 10, 3},
      {"insert before image 3", 1, 3, QStringLiteral("图片导入成功 ！！！"), 11, 3},
      {"replace on the empty part of the last row", 0, -1, QString(), 10, -1},
  };
  const QString bmp = dir.filePath(QStringLiteral("pic.bmp"));
  SavePicture(bmp, 16, 16, qRgb(255, 0, 0));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens a fresh library (imp0.wzl, imp1.wzl and so on), so edits of earlier cases do
    // not carry over.
    Open(QStringLiteral("imp%1.wzl").arg(n++), 10);
    // The last cell of the grid lies past the 10 images. If Cols() were 8, it would be 2 × 8 − 1 =
    // 15, an empty cell, where a replace must do nothing and show no message.
    SelectCell(c.cell >= 0 ? c.cell : RowsFor(10) * Cols() - 1);
    {
      ModalScript script;
      script.File(bmp).Press(QStringLiteral("图片导入"), QStringLiteral("cxButton1"),
                             [&](QWidget* w) {
                               // The offsets typed here reappear in the checks as the picture's
                               // facts {16, 16, 7, -8}.
                               SetText(w, "EditX", QStringLiteral("7"));
                               SetText(w, "EditY", QStringLiteral("-8"));
                               Check(w, QStringLiteral("cxRadioGroup1_%1").arg(c.mode).toLatin1());
                             });
      if (!c.message.isEmpty()) script.Message(c.message);
      Click("RzToolButton4");
    }
    EXPECT_EQ(Lib().ImageCount(), c.count);
    EXPECT_EQ(win->DrawGrid->RowCount(), RowsFor(c.count));
    if (c.at >= 0) {
      EXPECT_EQ(Facts(Lib(), c.at), (ImageFacts{16, 16, 7, -8}));
    }
    // After an insert at 3, the old image 3 (7 x 3 at 3,-3, since image i is (4+i) x 3 at i,-i) is
    // found one place further on.
    if (c.mode == 1) {
      EXPECT_EQ(Facts(Lib(), c.at + 1), (ImageFacts{7, 3, 3, -3}));
    }
  }
}

// A picture file that cannot be read is named, by the import button before
// any question and by a drop after the readable files went in.
TEST_F(WindowCommands, PicturesThatCannotBeReadAreNamed) {
  Open(QStringLiteral("lib.wzl"), 3);
  const QString bad = dir.filePath(QStringLiteral("bad.bmp"));
  testsupport::WriteFile(Str(bad), {'n', 'o', 't'});
  const QString good = dir.filePath(QStringLiteral("good.bmp"));
  SavePicture(good, 5, 5, qRgb(1, 2, 3));
  {
    ModalScript script;
    // For the import button, the unreadable file is named in a message before the import dialog is
    // ever shown, and nothing is added.
    script.File(bad).Message(
        QStringLiteral("无法读取图片文件（已损坏、不完整或不是图片），没有导入 ！！！\nbad.bmp"));
    Click("RzToolButton4");
  }
  EXPECT_EQ(Lib().ImageCount(), 3);
  {
    ModalScript script;
    // For a drop, the import dialog comes first. The summary naming the unreadable file follows,
    // and the readable file is still imported, giving 4 images.
    script.Press(QStringLiteral("图片导入"), QStringLiteral("cxButton1"))
        .Message(QStringLiteral(
            "以下 1 个文件无法读取（已损坏、不完整或不是图片），没有导入：\nbad.bmp"));
    Drop({bad, good});
  }
  EXPECT_EQ(Lib().ImageCount(), 4);
}

TEST_F(WindowCommands, DroppedPicturesInsertedAtTheCurrentCellEndUpReversed) {
  // Each dropped file is inserted at cell 4 in turn, so each one pushes the one before it down.
  Open(QStringLiteral("lib.wzl"), 10);
  SelectCell(4);
  QStringList files;
  for (int i = 0; i < 3; ++i) {
    files << dir.filePath(QStringLiteral("drop%1.bmp").arg(i + 1));
    SavePicture(files.back(), 10 + i, 20, qRgb(0, 40 * i, 0));
  }
  {
    ModalScript script;  // no message may appear
    script.Press(QStringLiteral("图片导入"), QStringLiteral("cxButton1"),
                 [](QWidget* w) { Check(w, "cxRadioGroup1_1"); });
    Drop(files);
  }
  // Fnamelist keeps the files in the order they were dropped; only the library order is reversed.
  EXPECT_EQ(win->DragFromShell->Fnamelist, files);
  ASSERT_EQ(Lib().ImageCount(), 13);
  // The last file dropped ends up first: widths 12, 11 and 10 at indexes 4, 5 and 6. The old image
  // 4 (8 x 3 at 4,-4) moves to index 7.
  EXPECT_EQ(Facts(Lib(), 4).w, 12);
  EXPECT_EQ(Facts(Lib(), 5).w, 11);
  EXPECT_EQ(Facts(Lib(), 6).w, 10);
  EXPECT_EQ(Facts(Lib(), 7), (ImageFacts{8, 3, 4, -4}));
  EXPECT_EQ(win->DrawGrid->RowCount(), RowsFor(13));
}

// Pictures are not taken by a window without a library, or with one that
// cannot be written: the drag is refused, nothing asks a question.
TEST_F(WindowCommands, DropsAreRefusedWhereNothingCanBeImported) {
  const QString pic = dir.filePath(QStringLiteral("p.bmp"));
  SavePicture(pic, 4, 4, qRgb(1, 2, 3));
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(pic)});
  // The drag-enter event is sent directly, and whether the window accepted it is read back. No
  // drop follows, so no question can be shown.
  auto accepted = [&] {
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win.get(), &enter);
    return enter.isAccepted();
  };
  EXPECT_FALSE(accepted());
  // A .wil library opens read-only, so drops onto it are refused as well.
  OpenThroughTheButton(QString::fromStdString(winfix::WriteLibrary(dir.path(), "old.wil", 3)));
  ASSERT_TRUE(win->Document->IsOpen());
  EXPECT_FALSE(accepted());
  Open(QStringLiteral("new.wzl"), 3);
  EXPECT_TRUE(accepted());
}

// A library dropped alone on the window is opened, whatever is open.
TEST_F(WindowCommands, ALibraryDroppedAloneIsOpened) {
  const QString wil = QString::fromStdString(winfix::WriteLibrary(dir.path(), "drop.wil", 4));
  ModalScript script;  // nothing is asked
  Drop({wil});
  ASSERT_TRUE(win->Document->IsOpen());
  EXPECT_EQ(win->Document->FileName(), wil);
  // Right after opening, the position before the slash is 0; the count 4 shows which library was
  // opened.
  EXPECT_EQ(win->RzStatusPane2->text(), QStringLiteral("0/4"));
}

TEST_F(WindowCommands, DropWithAFolderLastImportsNothing) {
  Open(QStringLiteral("lib.wzl"), 10);
  const QString a = dir.filePath(QStringLiteral("a.bmp"));
  const QString b = dir.filePath(QStringLiteral("b.bmp"));
  SavePicture(a, 4, 4, qRgb(1, 2, 3));
  SavePicture(b, 4, 4, qRgb(1, 2, 3));
  {
    ModalScript script;  // nothing may be asked
    // A folder among the dropped items, here the last one, makes the whole drop import nothing and
    // ask nothing.
    Drop({a, b, dir.path()});
  }
  // All three dropped names are still recorded, the folder included.
  EXPECT_EQ(win->DragFromShell->Fnamelist.size(), 3);
  EXPECT_EQ(Lib().ImageCount(), 10);
}

// "导出" offers the numbered name, writes under the name the user typed
// (with the extension of the picture's format) and says where the file went;
// an existing file is replaced only when the user says so.
TEST_F(WindowCommands, ExportOneImageUnderTheTypedName) {
  Open(QStringLiteral("big.wzl"), 50);
  // The name offered is the current index padded to five digits plus the format's extension: index
  // 42 gives "00042.BMP".
  SelectCell(42);
  const QString out = dir.filePath(QStringLiteral("D"));
  ASSERT_TRUE(QDir().mkpath(out));
  const QImage want = Lib().GetGraphic(42)->ToQImage();
  struct Case {
    const char* what;
    const char* typed;
    const char* file;      // written
    // nullptr means no file of that name exists beforehand. "yes" or "no" is the answer given to
    // the question about replacing it.
    const char* existing;  // "yes"/"no": the file exists, answered so
  } cases[] = {
      {"typed name", "hero", "hero.BMP", nullptr},
      {"a bitmap typed as .png", "foo.png", "foo.BMP", nullptr},
      {"kept", "hero.BMP", "hero.BMP", "no"},
      {"replaced", "hero.BMP", "hero.BMP", "yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file that the command must write, or keep, in the output folder.
    const QString file = out + QLatin1Char('/') + QString::fromLatin1(c.file);
    if (c.existing) testsupport::WriteFile(Str(file), {'o', 'l', 'd'});
    QString offered;
    {
      ModalScript script;
      // The save dialog is answered by hand. The offered name is read, the typed name is put in,
      // and accept is invoked from a zero timer, once the dialog is running.
      script.Then(QString(), [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("保存为BMP 图片文件"));
        auto* fd = qobject_cast<QFileDialog*>(w);
        offered = QFileInfo(fd->selectedFiles().value(0)).fileName();
        fd->selectFile(out + QLatin1Char('/') + QString::fromLatin1(c.typed));
        QTimer::singleShot(0, fd, [fd] { QMetaObject::invokeMethod(fd, "accept"); });
      });
      // The success message is only expected when there was nothing to replace or when replacing
      // was agreed.
      const bool replace = c.existing && QByteArray(c.existing) == "yes";
      if (c.existing)
        script.Question(
            QStringLiteral("文件“%1”已存在，要替换它吗？").arg(QDir::toNativeSeparators(file)),
            replace);
      if (!c.existing || replace)
        script.Message(QStringLiteral("图片导出成功 ！！！\n") + QDir::toNativeSeparators(file));
      Click("RzToolButton5");
    }
    EXPECT_EQ(offered, QStringLiteral("00042.BMP"));
    // Replacing was declined, so the three bytes written before must still be the whole file.
    if (c.existing && QByteArray(c.existing) == "no") {
      EXPECT_EQ(testsupport::ReadFile(Str(file)), (std::vector<uint8_t>{'o', 'l', 'd'}));
      continue;
    }
    const QImage written(file, "BMP");
    ASSERT_FALSE(written.isNull());
    // The written bitmap read back in RGB32 must match the library's picture.
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), want);
  }
  // A typed ".png" does not change the format: the file is written as foo.BMP and no foo.png
  // exists.
  EXPECT_FALSE(QFile::exists(out + QStringLiteral("/foo.png")));
}

TEST_F(WindowCommands, OffsetsAddedOverARange) {
  Open(QStringLiteral("lib.wzl"), 4);
  SelectCell(0);
  {
    ModalScript script;
    script
        .Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"),
               [](QWidget* w) {
                 // rg_XYEditor_2 picks the range mode. With se_End at 2, the values entered are
                 // added to images 0 to 2.
                 Check(w, "rg_XYEditor_2");
                 TypeInto(Child<QSpinBox>(w, "se_End"), 2);
                 SetText(w, "EditX", QStringLiteral("-3"));
                 SetText(w, "EditY", QStringLiteral("5"));
               })
        .Message(QStringLiteral("图片坐标批量修改成功 ！！！"));
    Click("RzToolButton8");
  }
  // Image i starts at offsets (i, -i), and adding (-3, 5) gives (i-3, 5-i). Image 3, outside the
  // range, keeps (3, -3).
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Facts(Lib(), i), (ImageFacts{4 + i, 3, i - 3, 5 - i}));
  EXPECT_EQ(Facts(Lib(), 3), (ImageFacts{7, 3, 3, -3}));
}

// After each edit the status bar and the viewer show what is at the current
// cell now.
TEST_F(WindowCommands, StatusBarTellsTheTruthAfterEachEdit) {
  Open(QStringLiteral("lib.wzl"), 10);
  SelectCell(3);
  const QString bmp = dir.filePath(QStringLiteral("pic.bmp"));
  SavePicture(bmp, 16, 16, qRgb(255, 0, 0));
  // Each step edits through a button, then checks the two status panes and the viewer size for
  // current cell 3.
  struct Step {
    const char* what;
    const char* button;
    std::function<void(ModalScript&)> answer;
    QString position, info;
  } steps[] = {
      {"offsets of the current image", "RzToolButton8",
       [](ModalScript& s) {
         s.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"), [](QWidget* w) {
            SetText(w, "EditX", QStringLiteral("40"));
            SetText(w, "EditY", QStringLiteral("-50"));
          }).Message(QStringLiteral("图片坐标修改成功 ！！！"));
       },
       QStringLiteral("4/10"), QStringLiteral("序号:3 宽:7 高:3 偏移坐标:40,-50")},
      {"delete of the current image: the next one moves up", "RzToolButton9",
       [](ModalScript& s) {
         s.Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"))
             .Message(QStringLiteral("图片删除成功 ！！！"));
       },
       QStringLiteral("4/9"), QStringLiteral("序号:3 宽:8 高:3 偏移坐标:4,-4")},
      {"a picture appended: the count grows", "RzToolButton4",
       [&](ModalScript& s) {
         s.File(bmp)
             .Press(QStringLiteral("图片导入"), QStringLiteral("cxButton1"))
             .Message(QStringLiteral("图片导入成功 ！！！"));
       },
       QStringLiteral("4/10"), QStringLiteral("序号:3 宽:8 高:3 偏移坐标:4,-4")},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    {
      ModalScript script;
      st.answer(script);
      Click(st.button);
    }
    EXPECT_EQ(win->RzStatusPane2->text(), st.position);
    EXPECT_EQ(win->RzStatusPane3->text(), st.info);
    // The viewer must show the image that is at cell 3 now: its width comes from the library and
    // its height is 3.
    EXPECT_EQ(win->DstImg->Bitmap().size(), QSize(Facts(Lib(), 3).w, 3));
  }
}

// The grid keeps the thumbnails it drew; an edit or another library drops
// them, so that no cell goes on showing a picture its image no longer has.
TEST_F(WindowCommands, GridCellsShowTheLibraryAsItIsNow) {
  // Another library whose pictures differ from lib.wzl's at every index.
  {
    auto other = CreateImageFile(Path(QStringLiteral("other.wzl")), "");
    ASSERT_TRUE(other);
    other->Initialize();
    other->BeginUpdate();
    // Widths 5, 6 and 7 repeat through the 12 images.
    for (int i = 0; i < 12; ++i) other->Add(Picture(5 + i % 3, 3, 40 + i).get(), 0, 0, gtDIB);
    other->EndUpdate();
  }
  // Every cell but the last image's (framed as the current one) shows its
  // picture at its top-left, unscaled.
  auto expectCellsShowTheirPictures = [&] {
    const int n = Lib().ImageCount();
    SelectCell(n - 1);
    const QImage grid = GridImage(win->DrawGrid);
    for (int i = 0; i + 1 < n; ++i) {
      const QImage pic = Lib().GetImageBitmap(i)->ToQImage();
      const QPoint at = CellRect(i).topLeft();
      int wrong = 0;
      for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
          wrong += grid.pixel(at.x() + x, at.y() + y) != pic.pixel(x, y) ? 1 : 0;
      EXPECT_EQ(wrong, 0) << "cell " << i;
    }
  };
  const struct {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"image 3 deleted: the pictures after it move up",
       [&] {
         SelectCell(3);
         ModalScript script;
         script.Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"))
             .Message(QStringLiteral("图片删除成功 ！！！"));
         Click("RzToolButton9");
       }},
      {"another library opened",
       [&] { OpenThroughTheButton(dir.filePath(QStringLiteral("other.wzl"))); }},
  };
  // The steps run in order on one window: first a delete in lib.wzl, then other.wzl opened over
  // it.
  Open(QStringLiteral("lib.wzl"), 10);
  expectCellsShowTheirPictures();
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    st.act();
    expectCellsShowTheirPictures();
  }
  // Confirms that the last check ran against other.wzl and not against the first library.
  EXPECT_EQ(Lib().FileName(), Path(QStringLiteral("other.wzl")));
}

TEST_F(WindowCommands, SingleCommandsShowTheirMessageOverARepaintedGrid) {
  // The grid paints nothing while a command is busy: a message shown before
  // the command is done would stand over an empty grid.
  const QString bmp = dir.filePath(QStringLiteral("pic.bmp"));
  SavePicture(bmp, 16, 16, qRgb(255, 0, 0));
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  struct Case {
    const char* name;
    std::function<void(ModalScript&)> answer;
    const char* button;
    QString message;
  } cases[] = {
      {"导入",
       [&](ModalScript& s) {
         s.File(bmp).Press(QStringLiteral("图片导入"), QStringLiteral("cxButton1"));
       },
       "RzToolButton4", QStringLiteral("图片导入成功 ！！！")},
      {"导出", [&](ModalScript& s) { s.File(out + QStringLiteral("/x.bmp")); }, "RzToolButton5",
       QStringLiteral("图片导出成功 ！！！\n") + QDir::toNativeSeparators(out + "/x.bmp")},
      {"坐标",
       [&](ModalScript& s) { s.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1")); },
       "RzToolButton8", QStringLiteral("图片坐标修改成功 ！！！")},
  };
  Open(QStringLiteral("lib.wzl"), 10);
  SelectCell(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = Lib().ImageCount();
    // busy starts true and rows starts at 0, so a message that never appears fails the checks.
    bool busy = true;
    int rows = 0;
    {
      ModalScript script;
      c.answer(script);
      script.Then(kMessageTitle, [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.message);
        busy = win->Document->Busy();
        // The row count, read while the message is shown, must already fit the library's new
        // count.
        rows = win->DrawGrid->RowCount();
        QTimer::singleShot(
            0, box, [box] { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
      });
      Click(c.button);
    }
    EXPECT_FALSE(busy);
    EXPECT_EQ(rows, RowsFor(Lib().ImageCount()));
    EXPECT_GE(Lib().ImageCount(), count);
  }
  // Only the import adds an image; export and offsets do not. So 10 + 1 = 11 at the end.
  EXPECT_EQ(Lib().ImageCount(), 11);
}

// ---------------------------------------------------------------------------
// Batch dialogs, "删除"

TEST_F(WindowCommands, BatchExportAndImportThroughTheToolbar) {
  Open(QStringLiteral("hero.wzl"), 12);
  SelectCell(0);
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
                 // EditY is prefilled with the last index, 11 of 12 images.
                 EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("11"));
                 SetText(w, "EditFileDir", dir.path());
               })
        .Message(QStringLiteral("图片导出成功 ！！！"))
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnClose"));
    Click("RzToolButton7");
  }
  // An empty library is the target of the round trip.
  Open(QStringLiteral("copy.wzl"), 0);
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) { SetText(w, "EditFileDir", dir.filePath(QStringLiteral("hero"))); })
        .Message(QStringLiteral("图片导入成功 ！！！"));
    Click("RzToolButton6");
  }
  ASSERT_EQ(Lib().ImageCount(), 12);
  EXPECT_EQ(win->DrawGrid->RowCount(), RowsFor(12));
  // Sizes and offsets survive the export and the import: image i is again (4+i) x 3 at i,-i.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Facts(Lib(), i), (ImageFacts{4 + i, 3, i, -i}));
}

TEST_F(WindowCommands, DeleteFromTheLastSelection) {
  Open(QStringLiteral("lib.wzl"), 10);
  SelectCell(2);
  {
    ModalScript script;
    script
        .Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"),
               [](QWidget* w) {
                 // EditX is prefilled from the current cell. With EditY set to 4, images 2 to 4
                 // inclusive go, and 10 − 3 leaves 7.
                 EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("2"));
                 SetText(w, "EditY", QStringLiteral("4"));
               })
        .Message(QStringLiteral("图片删除成功 ！！！"));
    Click("RzToolButton9");
  }
  EXPECT_EQ(Lib().ImageCount(), 7);
  // The old image 5 (9 x 3 at 5,-5) moves up to index 2.
  EXPECT_EQ(Facts(Lib(), 2), (ImageFacts{9, 3, 5, -5}));
  EXPECT_EQ(win->DrawGrid->RowCount(), RowsFor(7));
}

// ---------------------------------------------------------------------------
// "新建"

TEST_F(WindowCommands, NewLibraryOfEachKind) {
  // kind picks RadioGroup_<kind>, and the cases give 0 for Data, 1 for wzl and 2 for pak. The
  // order is: new dialog, password prompt (Data and pak only), save dialog, then the replace
  // question.
  struct Case {
    const char* name;
    int kind;
    QString file;
    QString password;          // typed into the prompt ("" and no prompt for .wzl)
    const char* promptButton;  // null: no prompt; cxButton2 cancels the command
    bool saveConfirmed;
    const char* existing;  // the file exists already; "yes"/"no" to the question
  } cases[] = {
      {"Data with a password", 0, "new.Data", "secret", "cxButton1", true, nullptr},
      {"wzl", 1, "new.wzl", QString(), nullptr, true, nullptr},
      {"pak, prompt cancelled after typing", 2, "new.Pak", "typed", "cxButton2", false, nullptr},
      {"Data without a password", 0, "open.Data", QString(), "cxButton1", true, nullptr},
      {"save dialog cancelled", 1, "never.wzl", QString(), nullptr, false, nullptr},
      {"existing file kept", 1, "kept.wzl", QString(), nullptr, true, "no"},
      {"existing file replaced", 2, "replaced.Pak", QString(), "cxButton1", true, "yes"},
  };
  Open(QStringLiteral("before.wzl"), 3);
  // The status pane text while before.wzl is open; it must be unchanged whenever the command ends
  // without creating anything.
  const QString pane = win->RzStatusPane1->text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWMImages* before = win->Document->Library();
    const QString path = dir.filePath(c.file);
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    if (c.existing) testsupport::WriteFile(Str(path), old);
    const bool prompted = c.promptButton != nullptr;
    // A cancelled prompt means no save dialog is answered at all: neither File nor CancelFile is
    // queued.
    const bool cancelled = prompted && QByteArray(c.promptButton) == "cxButton2";
    {
      ModalScript script;
      script.Press(QStringLiteral("新建"), QStringLiteral("cxButton1"), [&](QWidget* w) {
        Check(w, QStringLiteral("RadioGroup_%1").arg(c.kind).toLatin1());
      });
      if (prompted)
        script.Press(
            QStringLiteral("素材加密"), QString::fromLatin1(c.promptButton), [&](QWidget* w) {
              EXPECT_EQ(Child<QLabel>(w, "LabelCaption")->text(), QStringLiteral("请输入密码："));
              SetText(w, "EditPwd", c.password);
            });
      if (c.saveConfirmed)
        script.File(path);
      else if (!cancelled)
        script.CancelFile();
      if (c.existing)
        script.Question(QStringLiteral("文件“%1”已存在，要用新建的空文件替换它吗？")
                            .arg(QDir::toNativeSeparators(path)),
                        QByteArray(c.existing) == "yes");
      Click("RzToolButton3");
    }
    // Nothing happens when the save is not confirmed, or when replacing an existing file is
    // declined.
    if (!c.saveConfirmed || (c.existing && QByteArray(c.existing) == "no")) {
      // Nothing happened: the old library is open, the file as it was.
      EXPECT_EQ(win->Document->Library(), before);
      EXPECT_EQ(win->RzStatusPane1->text(), pane);
      if (c.existing)
        EXPECT_EQ(testsupport::ReadFile(Str(path)), old);
      else
        EXPECT_FALSE(QFile::exists(path));
      continue;
    }
    ASSERT_TRUE(win->Document->Library());
    EXPECT_EQ(win->Document->Library()->ImageCount(), 0);
    EXPECT_EQ(QFileInfo(QString::fromStdString(win->Document->Library()->FileName())).fileName(),
              c.file);
    EXPECT_EQ(win->DrawGrid->RowCount(), 1);
    // Named as the library now open, though not recorded in the history.
    EXPECT_EQ(win->RzStatusPane1->text(), win->Document->FileName());
    EXPECT_NE(win->RzStatusPane1->text(), pane);
    EXPECT_EQ(win->RzStatusPane2->text(), QStringLiteral("0/0"));
    // The title starts with the new file's name.
    EXPECT_EQ(win->windowTitle(), c.file + QStringLiteral(" - Selvane  [2021-08-18]"));
    // Re-opened with a wrong password, a protected package refuses; with
    // the right one (or none when none was set) it opens validated.
    for (const QString& tried : {QStringLiteral("wrong"), c.password}) {
      auto lib = CreateImages(Str(path), true);
      ASSERT_TRUE(lib);
      bool asked = false;
      lib->SetOnFileCheck([&](TWMImages*, std::string& pw) {
        asked = true;
        pw = Str(tried);
      });
      lib->Initialize();
      EXPECT_EQ(asked, !c.password.isEmpty());
      EXPECT_EQ(lib->Validated(), c.password.isEmpty() || tried == c.password) << Str(tried);
    }
    // before.wzl is reopened, so the next case compares against that library and not against the
    // one just made.
    OpenThroughTheButton(dir.filePath(QStringLiteral("before.wzl")));
  }
}

// A range chosen in the grid with Shift (mouse or keys) runs in reading
// order and fills the range of "删除", "批量导出" and "坐标".
TEST_F(WindowCommands, AShiftRangeFillsTheRangeOfTheDialogs) {
  Open(QStringLiteral("lib.wzl"), 40);
  QWidget* vp = win->DrawGrid->viewport();
  SelectCell(3);
  // Index Cols()+1 is the second cell of the second row. Going from 3 to it in reading order takes
  // end−3+1 cells; with 8 columns that is 3..9, 7 cells, whereas a rectangle would hold fewer.
  const int end = Cols() + 1;  // second row: a rectangle would differ
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, CellRect(end).center());
  EXPECT_EQ(win->CurrentCellIndex(), end);
  EXPECT_EQ(win->DrawGrid->selectionModel()->selectedIndexes().size(), end - 3 + 1);
  using Range = std::pair<QString, QString>;
  // The delete and batch-export dialogs hold the range in two line edits; the offsets dialog holds
  // it in spin boxes.
  auto fields = [](QWidget* w) {
    return Range(Child<QLineEdit>(w, "EditX")->text(), Child<QLineEdit>(w, "EditY")->text());
  };
  auto spins = [](QWidget* w) {
    return Range(QString::number(Child<QSpinBox>(w, "se_Start")->value()),
                 QString::number(Child<QSpinBox>(w, "se_End")->value()));
  };
  struct Case {
    const char* button;
    const char* title;
    std::function<Range(QWidget*)> read;
    const char* cancel;
  } dialogs[] = {
      {"RzToolButton9", "删除图片", fields, "BitBtnClose"},
      {"RzToolButton7", "批量导出图片", fields, "BitBtnClose"},
      {"RzToolButton8", "偏移坐标", spins, "cxButton2"},
  };
  // Each dialog is read as it opens and closed with its cancel button, so nothing is changed.
  for (const Case& c : dialogs) {
    SCOPED_TRACE(c.title);
    Range got;
    {
      ModalScript script;
      script.Press(QString::fromUtf8(c.title), QString::fromLatin1(c.cancel),
                   [&](QWidget* w) { got = c.read(w); });
      Click(c.button);
    }
    EXPECT_EQ(got, Range(QStringLiteral("3"), QString::number(end)));
  }
  // Shift+Left takes one off the end; a plain click leaves one cell.
  win->DrawGrid->setFocus();
  QTest::keyClick(win->DrawGrid, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(win->DrawGrid->selectionModel()->selectedIndexes().size(), end - 3);
  int first = -1, last = -1;
  // SelectedImageRange gives the first and last index of the selection. For a single cell it
  // returns false.
  EXPECT_TRUE(win->SelectedImageRange(first, last));
  EXPECT_EQ(std::pair(first, last), std::pair(3, end - 1));
  QTest::mouseClick(vp, Qt::LeftButton, {}, CellRect(5).center());
  EXPECT_FALSE(win->SelectedImageRange(first, last));
}

// At 900 x 600 nothing of the toolbar overlaps or is cut; the commands that
// do not fit are in the "»" menu.
TEST_F(WindowCommands, ToolbarFitsANarrowWindow) {
  Open(QStringLiteral("lib.wzl"), 3);
  win->resize(900, 600);
  QApplication::processEvents();
  EXPECT_EQ(win->size(), QSize(900, 600));
  QList<QWidget*> shown;
  // Only the widgets shown in the toolbar are checked: each one lies inside it, none overlap, and
  // each caption's text fits its button's width.
  for (QWidget* c : win->RzToolbar1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (c->isVisible()) shown << c;
  for (QWidget* c : shown) {
    EXPECT_TRUE(win->RzToolbar1->rect().contains(c->geometry())) << Str(c->objectName());
    for (QWidget* d : shown)
      if (c != d) {
        EXPECT_FALSE(c->geometry().intersects(d->geometry())) << Str(c->objectName());
      }
    if (auto* b = qobject_cast<QToolButton*>(c); b && !b->text().isEmpty()) {
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width()) << Str(b->text());
    }
  }
  // At this width the overflow button must be shown, since some commands do not fit.
  QToolButton* more = win->RzToolbar1->OverflowButton();
  ASSERT_TRUE(more->isVisible());
  // Every hidden command is in the menu, and runs from there. The button
  // runs its menu modally: it is answered from a timer.
  QStringList hidden, inMenu;
  for (QToolButton* b : win->RzToolbar1->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (!b->isVisible() && !b->text().isEmpty()) hidden << b->text();
  EXPECT_FALSE(hidden.isEmpty());
  QTimer answer;
  answer.setInterval(0);
  // The menu runs modally inside mouseClick, so a zero-interval timer polls for the popup. It
  // records every item and clicks "关闭", which closes the window.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    answer.stop();
    QAction* close = nullptr;
    for (QAction* a : menu->actions()) {
      inMenu << a->text();
      if (a->text() == QStringLiteral("关闭")) close = a;
    }
    if (close)
      ClickMenuItem(menu, close);
    else
      menu->close();
  });
  answer.start();
  QTest::mouseClick(more, Qt::LeftButton);
  // Every command hidden from the toolbar must appear among the menu's items.
  for (const QString& h : hidden) EXPECT_TRUE(inMenu.contains(h)) << Str(h);
  QApplication::processEvents();
  EXPECT_FALSE(win->isVisible());
  // Wide again: no menu.
  win->show();
  // Widened again, every command fits and the overflow button goes.
  win->resize(1456, 731);
  QApplication::processEvents();
  EXPECT_FALSE(more->isVisible());
}

// "密码管理": a package's password set, changed and removed, each asked twice;
// a mismatch or a password the package cannot keep changes nothing; the new
// password is the one remembered for the file.
TEST_F(WindowCommands, PasswordManagementSetsChangesAndRemovesAPackagePassword) {
  const QString path = dir.filePath(QStringLiteral("pw.Data"));
  MakeLibrary(Str(path), 3);
  OpenThroughTheButton(path);
  // The steps run in order on the same file. opensWith is the password that must open the file
  // afterwards; nullopt means it must open without being asked.
  struct Step {
    const char* what;
    QString first, second;
    QString message;
    std::optional<QString> opensWith;  // the password that opens the file now
  } steps[] = {
      {"set", "abc", "abc", QStringLiteral("密码修改成功 ！！！"), QStringLiteral("abc")},
      {"mismatch", "xyz", "xy", QStringLiteral("两次输入的密码不一致，密码没有修改 ！！！"),
       QStringLiteral("abc")},
      {"too long", "12345678901234567", "12345678901234567",
       QStringLiteral("密码不能超过 16 个字节（一个汉字占 2 个字节），密码没有修改 ！！！"),
       QStringLiteral("abc")},
      {"changed", "新密码", "新密码", QStringLiteral("密码修改成功 ！！！"),
       QStringLiteral("新密码")},
      {"removed", "", "", QStringLiteral("密码已取消 ！！！"), std::nullopt},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    {
      ModalScript script;
      script
          .Press(QStringLiteral("素材加密"), QStringLiteral("cxButton1"),
                 [&](QWidget* w) {
                   EXPECT_EQ(Child<QLabel>(w, "LabelCaption")->text(),
                             QStringLiteral("请输入新密码（不填则取消密码）："));
                   SetText(w, "EditPwd", st.first);
                 })
          .Press(QStringLiteral("素材加密"), QStringLiteral("cxButton1"),
                 [&](QWidget* w) {
                   EXPECT_EQ(Child<QLabel>(w, "LabelCaption")->text(),
                             QStringLiteral("请再次输入新密码："));
                   SetText(w, "EditPwd", st.second);
                 })
          .Message(st.message);
      Click("RzToolButton11");
    }
    auto lib = CreateImages(Str(path), true);
    bool asked = false;
    // The callback is called only when the file asks for a password. It supplies the password
    // expected, and the file must always validate with its 3 images.
    lib->SetOnFileCheck([&](TWMImages*, std::string& pw) {
      asked = true;
      pw = Str(st.opensWith.value_or(QString()));
    });
    lib->Initialize();
    EXPECT_EQ(asked, st.opensWith.has_value());
    EXPECT_TRUE(lib->Validated());
    EXPECT_EQ(lib->ImageCount(), 3);
  }
  // After the password is removed, the remembered password for the file is empty.
  EXPECT_EQ(win->Document->RememberedPassword(path), QString());
  // A kind without a password says so.
  Open(QStringLiteral("plain.wzl"), 2);
  {
    ModalScript script;
    // A wzl library has no password, so only a message comes and no prompt.
    script.Message(QStringLiteral("此类图片库没有密码 ！！！"));
    Click("RzToolButton11");
  }
}

// The grid's "空图片代替(当前图片)" empties the current image after asking;
// the find button of the jump box jumps as Enter does; "复制" puts the
// picture on the clipboard with black transparent.
TEST_F(WindowCommands, BlankReplacementFindButtonAndCopyWithAlpha) {
  const QString path = dir.filePath(QStringLiteral("lib.wzl"));
  {
    auto lib = CreateImageFile(Str(path), "");
    lib->Initialize();
    lib->BeginUpdate();
    for (int i = 0; i < 20; ++i) {
      // A 24-bit 4 x 2 picture. Column 0 stays zero, which is black; columns 1 to 3 get the bytes
      // 10, 20 and 30+i.
      TDib pic(24, 4, 2);  // left column black, the rest a colour
      for (int y = 0; y < 2; ++y)
        for (int x = 1; x < 4; ++x) {
          uint8_t* p = pic.ScanLine(y) + 3 * x;
          p[0] = 10, p[1] = 20, p[2] = static_cast<uint8_t>(30 + i);
        }
      ASSERT_TRUE(lib->Add(&pic, i, -i, gtDIB));
    }
    lib->EndUpdate();
  }
  OpenThroughTheButton(path);
  // The find button.
  TypeInto(win->RzButtonEdit1, QStringLiteral("13"));
  QTest::mouseClick(win->DrawGrid->viewport(), Qt::LeftButton, {}, CellRect(0).center());
  ASSERT_EQ(win->CurrentCellIndex(), 0);
  auto* find = win->RzButtonEdit1->findChild<QAction*>(QStringLiteral("RzButtonEdit1Button"));
  ASSERT_NE(find, nullptr);
  QWidget* findButton = nullptr;
  // The widget shown for a line edit's action is found by its Qt class name, as that widget has no
  // object name.
  for (QWidget* c : win->RzButtonEdit1->findChildren<QWidget*>())
    if (c->isVisible() && c->inherits("QLineEditIconButton")) findButton = c;
  ASSERT_NE(findButton, nullptr);
  QTest::mouseClick(findButton, Qt::LeftButton);
  EXPECT_EQ(win->CurrentCellIndex(), 13);

  // "复制": black is transparent, the colour opaque.
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(win->Button3, Qt::LeftButton);
  const QImage copied =
      QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(copied.size(), QSize(4, 2));
  EXPECT_EQ(qAlpha(copied.pixel(0, 0)), 0);
  // Image 13 is at (2,1) with its bytes 10, 20 and 43 read back as red 43, green 20 and blue 10,
  // so the scan line holds blue first. The black column 0 must be fully transparent.
  EXPECT_EQ(copied.pixel(2, 1), qRgba(43, 20, 10, 255));

  // "空图片代替(当前图片)": declined, then agreed.
  const QRect cell = CellRect(13);
  // The first round declines and must change nothing. The second agrees and is followed by the
  // success message.
  for (bool yes : {false, true}) {
    ModalScript script;
    script.Question(QStringLiteral("用空图片代替第 13 张图片吗？"), yes);
    if (yes) script.Message(QStringLiteral("图片删除成功 ！！！"));
    RightClick(win->DrawGrid->viewport(), cell.center());
    ASSERT_EQ(QApplication::activePopupWidget(), win->PopupMenu3);
    ClickMenuItem(win->PopupMenu3, win->N2);
    QApplication::processEvents();
  }
  // The image is emptied in place: the count stays 20, image 13 has width 0 and its neighbours
  // keep width 4.
  EXPECT_EQ(Lib().ImageCount(), 20);
  EXPECT_EQ(Facts(Lib(), 13).w, 0);
  EXPECT_EQ(Facts(Lib(), 12).w, 4);
  EXPECT_EQ(Facts(Lib(), 14).w, 4);
}

// "另存为": a read-only palette library saved as a protected package, which
// is then the open, writable library and the first line of the history; the
// open library itself is never written over.
TEST_F(WindowCommands, SaveAsMakesAReadOnlyLibraryEditable) {
  const QString wil = QString::fromStdString(winfix::WriteLibrary(dir.path(), "old.wil", 5));
  OpenThroughTheButton(wil);
  // The .wil library opened read-only, yet "另存为" is enabled for it.
  ASSERT_FALSE(win->Document->Writable());
  EXPECT_TRUE(Button("RzToolButton14")->isEnabled());
  const QString pak = dir.filePath(QStringLiteral("new.pak"));
  {
    ModalScript script;
    // Saving to a .pak asks for the package password, then says how many images were written and
    // where.
    script.File(pak)
        .Press(QStringLiteral("素材加密"), QStringLiteral("cxButton1"),
               [](QWidget* w) { SetText(w, "EditPwd", QStringLiteral("秘密")); })
        .Message(QStringLiteral("另存成功，5 张图片 ！！！\n") + QDir::toNativeSeparators(pak));
    Click("RzToolButton14");
  }
  EXPECT_EQ(win->Document->FileName(), pak);
  EXPECT_TRUE(win->Document->Writable());
  EXPECT_EQ(win->windowTitle(), QStringLiteral("new.pak - Selvane  [2021-08-18]"));
  EXPECT_EQ(win->RzStatusPane2->text(), QStringLiteral("0/5"));
  EXPECT_EQ(win->Document->RememberedPassword(pak), QStringLiteral("秘密"));
  // The new package opens with the typed password, and each of its images has the facts of the
  // same image in the .wil.
  auto lib = OpenLibrary(Str(pak), "秘密");
  ASSERT_TRUE(lib && lib->Validated());
  auto old = CreateImages(Str(wil), true);
  old->Initialize();
  ASSERT_EQ(lib->ImageCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Facts(*lib, i), Facts(*old, i)) << i;
  // Over the open library itself: refused, nothing written.
  const std::vector<uint8_t> before = testsupport::ReadFile(Str(pak));
  {
    ModalScript script;
    // Saving over the open library is refused with a message, and the file's bytes stay as they
    // were.
    script.File(pak).Message(QStringLiteral("不能另存为正在打开的图片库 ！！！"));
    Click("RzToolButton14");
  }
  EXPECT_EQ(testsupport::ReadFile(Str(pak)), before);
}

// "批量建pak文件（客户端目录）": every library of a client folder, sub-folders
// mirrored under pak/, one log line each, a damaged one listed as failed.
TEST_F(WindowCommands, ClientFolderPackedIntoPakFiles) {
  const QString client = dir.filePath(QStringLiteral("client"));
  // Three libraries in nested folders, one file of 30 junk bytes with a library extension, and a
  // text file that is not counted. That gives 4 sources.
  ASSERT_TRUE(QDir().mkpath(client + "/data/sub") && QDir().mkpath(client + "/map"));
  winfix::WriteLibrary(client + "/data", "Hum.wil", 3);
  MakeLibrary(Str(client + "/data/sub/Items.WZL"), 2);
  MakeLibrary(Str(client + "/map/Tiles.Data"), 4);
  testsupport::WriteFile(Str(client + "/map/Broken.data"), std::vector<uint8_t>(30, 'x'));
  testsupport::WriteFile(Str(client + "/readme.txt"), {'r'});
  QTabBar* tabs = win->PageControl1->tabBar();
  // The packing controls are on the second tab, which has to be shown before Button6 can be
  // clicked.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  ASSERT_TRUE(win->Button6->isVisible());
  TypeInto(win->Edit1, client);
  QTest::mouseClick(win->Button6, Qt::LeftButton);
  const QStringList log = win->Memo1->toPlainText().split(QLatin1Char('\n'));
  EXPECT_EQ(log, (QStringList{
                     "[1/4] 成功：data/Hum.wil → pak/data/Hum.pak",
                     "[2/4] 成功：data/sub/Items.WZL → pak/data/sub/Items.pak",
                     log.value(2).startsWith(QStringLiteral("[3/4] 失败：map/Broken.data（"))
                         ? log.value(2)
                         : QStringLiteral("[3/4] 失败：map/Broken.data（…）"),
                     "[4/4] 成功：map/Tiles.Data → pak/map/Tiles.pak",
                     "完成：3 个成功，1 个失败",
                 }));
  for (const auto& [name, count] :
       {std::pair{"data/Hum.pak", 3}, {"data/sub/Items.pak", 2}, {"map/Tiles.pak", 4}}) {
    auto lib = OpenLibrary(Str(client + "/pak/" + name), "");
    ASSERT_TRUE(lib) << name;
    EXPECT_EQ(lib->ImageCount(), count) << name;
  }
  // Again: asked once about the three files there, and pak/ itself is not a source.
  {
    ModalScript script;
    // The second run asks once about the three existing files. Since pak/ is not read as a source,
    // the totals stay at 3 and 1.
    script.Question(QStringLiteral("pak 目录中已有 3 个同名文件，要替换它们吗？"), true);
    QTest::mouseClick(win->Button6, Qt::LeftButton);
  }
  EXPECT_EQ(win->Memo1->toPlainText().split(QLatin1Char('\n')).constLast(),
            QStringLiteral("完成：3 个成功，1 个失败"));
}

// ---------------------------------------------------------------------------
// "优化", "全部优化"

// A Data package whose images carry empty margins: image i is 20 x 20 with
// columns 3..10 and rows 5..12 filled.
void MakeMarginLibrary(const std::string& path, int count) {
  auto lib = CreateImageFile(path, "");
  ASSERT_TRUE(lib);
  lib->Initialize();
  lib->BeginUpdate();
  for (int i = 0; i < count; ++i) {
    // An 8-bit 20 x 20 picture. Rows 5 to 12 and columns 3 to 10, an 8 x 8 square, get palette
    // index 100+i; everything else stays 0.
    TDib pic(8, 20, 20);
    for (int y = 5; y <= 12; ++y)
      for (int x = 3; x <= 10; ++x) pic.ScanLine(y)[x] = static_cast<uint8_t>(100 + i);
    pic.FlipVertical();
    ASSERT_TRUE(lib->Add(&pic, 0, 0, gtDIB));
  }
  lib->EndUpdate();
}

TEST_F(WindowCommands, OptimiseEveryImageShowsProgressThenTheTime) {
  // The warning is skipped, so no question stands before the run.
  settings::SetValue(settings::kSkipFitWarning, true);
  // The run is tried with 5 images and then with none.
  for (int count : {5, 0}) {
    SCOPED_TRACE(count);
    const QString name = QStringLiteral("fit%1.Data").arg(count);
    MakeMarginLibrary(Path(name), count);
    OpenThroughTheButton(dir.filePath(name));
    ASSERT_TRUE(win->Document->Library());
    // What the window looks like while the run lets its messages run.
    bool seen = false, locked = false, pie = false;
    QString label;
    // The single-shot timer fires during the run, when the run lets messages through, and samples
    // the window then.
    QTimer::singleShot(0, [&] {
      seen = true;
      locked = !Button("RzToolButton4")->isEnabled() && !Button("RzToolButton3")->isEnabled() &&
               !Button("RzToolButton13")->isEnabled();
      pie = win->Gauge1->isVisible() || !win->Gauge1->isHidden();
      label = win->Label1->text();
    });
    Click("RzToolButton13");
    // With no images the timer may not fire during the run, so the sampled state is only checked
    // for 5.
    if (count > 0) {
      EXPECT_TRUE(seen);
      EXPECT_TRUE(locked);
      EXPECT_TRUE(pie);
      EXPECT_EQ(label, QStringLiteral("进度：0/5"));
      EXPECT_EQ(win->Gauge1->Maximum(), 5);
      EXPECT_EQ(win->Gauge1->Progress(), 4);  // never reaches the maximum
    }
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^用时: \\d+$")).match(win->Label1->text()).hasMatch())
        << Str(win->Label1->text());
    EXPECT_FALSE(win->Label1->isHidden());
    EXPECT_TRUE(win->Gauge1->isHidden());
    EXPECT_TRUE(Button("RzToolButton4")->isEnabled());
    EXPECT_TRUE(Button("RzToolButton13")->isEnabled());
    ASSERT_EQ(Lib().ImageCount(), count);
    // Each image is trimmed to its filled 8 x 8 square, with the offsets 2,4 the test expects.
    for (int i = 0; i < count; ++i) EXPECT_EQ(Facts(Lib(), i), (ImageFacts{8, 8, 2, 4})) << i;
    QCoreApplication::processEvents();  // let the pending timer go before the next round
  }
}

TEST_F(WindowCommands, OptimiseOneImageUsesTheLastSelection) {
  settings::SetValue(settings::kSkipFitWarning, true);
  MakeMarginLibrary(Path("fit.Data"), 3);
  OpenThroughTheButton(dir.filePath(QStringLiteral("fit.Data")));
  ASSERT_TRUE(win->Document->Library());
  // Index 5 lies past the 3 images and changes nothing. -1 is set directly and changes nothing
  // either. Only index 1 is trimmed.
  for (const auto& [index, changed] : {std::pair{5, false}, {-1, false}, {1, true}}) {
    if (index >= 0)
      SelectCell(index);
    else
      g_nIndex = index;  // no cell gives it; the command must still do nothing
    Click("RzToolButton12");
    EXPECT_EQ(Facts(Lib(), 1).w, changed ? 8 : 20) << index;
  }
  // Images 0 and 2 keep their 20-pixel width, so only the selected image was trimmed.
  EXPECT_EQ(Facts(Lib(), 0).w, 20);
  EXPECT_EQ(Facts(Lib(), 2).w, 20);
  // Clears the stored settings, the skipped warning among them.
  QSettings().clear();
}

// Trimming reduces bitmaps to the main palette: the user is asked until
// "不再提示" is ticked.
TEST_F(WindowCommands, OptimiseWarnsUntilTheUserSaysNotToAsk) {
  // Cleared settings make the warning appear again.
  QSettings().clear();
  MakeMarginLibrary(Path("fit.Data"), 3);
  OpenThroughTheButton(dir.filePath(QStringLiteral("fit.Data")));
  SelectCell(1);
  const QString text = QStringLiteral(
      "优化会裁去图片四周的空白，并把位图图片减少到 256 色（主调色板），无法还原。是否继续？");
  struct Step {
    const char* what;
    bool asked;
    bool tick;
    bool yes;
    int width;  // of image 1 afterwards
  } steps[] = {
      {"declined", true, false, false, 20},
      {"declined with the box ticked: asked again", true, true, false, 20},
      {"agreed, box ticked", true, true, true, 8},
      {"not asked any more", false, false, false, 8},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    {
      ModalScript script;
      if (st.asked)
        script.Then(kMessageTitle, [&](QWidget* w) {
          auto* box = qobject_cast<QMessageBox*>(w);
          ASSERT_NE(box, nullptr);
          EXPECT_EQ(box->text(), text);
          auto* dontAsk = box->findChild<QCheckBox*>(QStringLiteral("DontAskAgain"));
          ASSERT_NE(dontAsk, nullptr);
          EXPECT_EQ(dontAsk->text(), QStringLiteral("不再提示"));
          if (st.tick)
            QTest::mouseClick(dontAsk, Qt::LeftButton, {}, QPoint(4, dontAsk->height() / 2));
          auto* b = box->findChild<QAbstractButton*>(st.yes ? "btnYes" : "btnNo");
          // Yes or No is found by object name and clicked from a zero timer, once the box is
          // running.
          QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
        });
      Click("RzToolButton12");
    }
    EXPECT_EQ(Facts(Lib(), 1).w, st.width);
  }
  QSettings().clear();
}

// "停止" (or Escape) ends "全部优化" between images: the trimmed images stay,
// the rest are untouched, the library opens whole and the count is said.
TEST_F(WindowCommands, OptimiseEveryImageStopsWhenAsked) {
  settings::SetValue(settings::kSkipFitWarning, true);
  // 300 images give the run enough time to be stopped in the middle.
  MakeMarginLibrary(Path("fit.Data"), 300);
  OpenThroughTheButton(dir.filePath(QStringLiteral("fit.Data")));
  QString message;
  {
    QTimer stopper;
    stopper.setInterval(0);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      auto* stop = win->findChild<QPushButton*>(QStringLiteral("FitStopButton"));
      // The stop button is only pressed once it is shown and at least 5 images are done, so some
      // are trimmed and others are not.
      if (!stop || !stop->isVisible() || win->Gauge1->Progress() < 5) return;
      stopper.stop();
      QTest::mouseClick(stop, Qt::LeftButton);
    });
    stopper.start();
    ModalScript script;
    script.Then(kMessageTitle, [&](QWidget* w) {
      message = qobject_cast<QMessageBox*>(w)->text();
      QTimer::singleShot(0, w, [w] { w->close(); });
    });
    Click("RzToolButton13");
  }
  const QRegularExpression said(QStringLiteral("^全部优化已停止，已优化 (\\d+) 张图片 ！！！$"));
  const QRegularExpressionMatch m = said.match(message);
  ASSERT_TRUE(m.hasMatch()) << Str(message);
  // The count of trimmed images is read from the message and must lie strictly between 0 and 300.
  const int done = m.captured(1).toInt();
  EXPECT_GT(done, 0);
  EXPECT_LT(done, 300);
  // The stop button is removed once the run has ended.
  EXPECT_EQ(win->findChild<QPushButton*>(QStringLiteral("FitStopButton")), nullptr);
  // Opened again from the file: whole, the first images trimmed.
  auto lib = CreateImages(Path("fit.Data"), true);
  lib->Initialize();
  ASSERT_EQ(lib->ImageCount(), 300);
  // Reopened from disk, the first done images are 8 wide and every later one is still 20.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Facts(*lib, i).w, i < done ? 8 : 20) << i;
  QSettings().clear();
}

}  // namespace
