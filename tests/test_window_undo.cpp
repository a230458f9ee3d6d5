// "撤销" and "重做" in the editor window: every editing command, run through
// the window with real input events on each writable kind, is undone by
// Ctrl+Z to the very bytes of the files before it and redone by Ctrl+Y (and
// Ctrl+Shift+Z) to the bytes after it. Runs offscreen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDirIterator>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>

#include "app/document.h"
#include "app/dragfromshell.h"
#include "app/imagegrid.h"
#include "app/mainwindow.h"
#include "app/settings.h"
#include "app/viewer.h"
#include "core/undo.h"
#include "formats/factory.h"
#include "ops/ops.h"
#include "window_support.h"

using namespace winfix;

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

using TFiles = std::map<QString, QByteArray>;

// Every file of a folder with its bytes.
TFiles Snapshot(const QString& folder) {
  // Keys are bare file names and subfolders are not entered, so two snapshots compare equal only
  // when the same set of files holds the same bytes; a file that fails to open still gets an
  // entry, with empty bytes.
  TFiles out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden);
  while (it.hasNext()) {
    QFile f(it.next());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    out[it.fileName()] = f.readAll();
  }
  return out;
}

// An empty Password means the kind opens without a password; any other value is typed into the
// "素材加密" dialog when the library is opened.
struct Kind {
  const char* Name;
  const char* File;
  const char* Password;
};
// Each kind is paired with every command below; two kinds share the file name lib.pak and differ
// only in the password.
const Kind kKinds[] = {
    {"wzl", "lib.wzl", ""},
    {"data", "lib.Data", ""},
    {"pak", "lib.pak", ""},
    {"pak_protected", "lib.pak", "pw"},
};

class WindowUndo;

// An empty Entry makes the test skip the caption checks for that command.
struct Command {
  const char* Name;
  QString Entry;  // the entry's name in the undo caption
  std::function<void(WindowUndo&)> Run;
};

// Fixture for one kind and one command; FirstRunSettings stores kSkipFitWarning as true in the
// settings the window reads.
class WindowUndo : public winfix::TWindowTest<::testing::TestWithParam<std::tuple<Kind, Command>>> {
 protected:
  void FirstRunSettings() override { settings::SetValue(settings::kSkipFitWarning, true); }

 public:
  QString LibDir() const { return dir.filePath(QStringLiteral("lib")); }
  // A library of 8 images (image i is (4 + i) x 3, offset (i, -i), trimmable
  // margins in none) in a folder of its own, opened through "打开".
  void OpenLibrary(const Kind& k) {
    // The library lives in its own folder so that Snapshot sees only its files (the library and
    // whatever files its format writes beside it).
    QDir().mkpath(LibDir());
    path = LibDir() + QLatin1Char('/') + QString::fromLatin1(k.File);
    {
      auto lib = CreateImageFile(Str(path), k.Password);
      lib->Initialize();
      lib->BeginUpdate();
      for (int i = 0; i < 8; ++i) {
        // Each picture is 20 x 20 at 8 bits with an 8 x 8 block of value 100 + i at columns 3..10,
        // rows 5..12; the rest stays 0.
        TDib pic(8, 20, 20);
        for (int y = 5; y <= 12; ++y)
          for (int x = 3; x <= 10; ++x) pic.ScanLine(y)[x] = static_cast<uint8_t>(100 + i);
        pic.FlipVertical();
        // Image i is stored with offset (i, -i), so every image differs from the others in both
        // pixels and placement.
        ASSERT_TRUE(lib->Add(&pic, i, -i, gtDIB));
      }
      lib->EndUpdate();
    }
    // The answers to the modal dialogs are queued before the click that opens them, since the
    // dialogs block until answered.
    ModalScript script;
    script.File(path);
    if (*k.Password)
      script.Press(QStringLiteral("素材加密"), QStringLiteral("cxButton1"),
                   [&](QWidget* w) { SetText(w, "EditPwd", QString::fromLatin1(k.Password)); });
    Click("RzToolButton1");
    // All commands edit the library, so a read-only open would make every case meaningless.
    ASSERT_TRUE(win->Document->Writable());
  }
  QToolButton* Button(const char* name) const {
    auto* b = win->findChild<QToolButton*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, so the test goes on and a missing button reaches the caller as
    // null.
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }
  // Answers a message box, whatever it says, with OK.
  static void AnyMessage(ModalScript& script) {
    // The click is posted with a zero timer so it lands once the message box's own event loop is
    // running, not inside the callback that fires while the box is being shown.
    script.Then(kMessageTitle, [](QWidget* w) {
      auto* b = w->findChild<QAbstractButton*>(QStringLiteral("btnOK"));
      ASSERT_NE(b, nullptr);
      QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    });
  }
  // A picture file to import, and a folder of pictures with their placement
  // files (a batch export of another library).
  QString PictureFile() {
    // Each call rewrites the same 16 x 16 red picture in the test folder.
    const QString bmp = dir.filePath(QStringLiteral("pic.bmp"));
    SavePicture(bmp, 16, 16, qRgb(255, 0, 0));
    return bmp;
  }
  QString PictureFolder() {
    const std::string src = Str(dir.filePath(QStringLiteral("src.wzl")));
    // A separate 5-image library is exported as images 0..4 into the test folder; the batch import
    // reads the folder that ExportImages reports, not one built here.
    auto lib = MakeLibrary(src, 5);
    TExportOptions opt;
    opt.Folder = Str(dir.path());
    opt.StartIndex = 0;
    opt.EndIndex = 4;
    const TExportResult r = ExportImages(*lib, opt);
    EXPECT_FALSE(r.Refused);
    return QString::fromStdString(r.ExportDir);
  }
  void Key(Qt::Key k, Qt::KeyboardModifiers m) {
    // The window is made active first, so the key goes to the widget that has focus inside it, the
    // same path a user's key press would take.
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    // To the widget with the keyboard focus, as a key pressed by the user.
    QWidget* focus = QApplication::focusWidget();
    // With nothing focused, the key goes to the window itself.
    QTest::keyClick(focus ? focus : win.get(), k, m);
  }
  QAction* UndoAction() const { return win->findChild<QAction*>(QStringLiteral("UndoAction")); }
  QAction* RedoAction() const { return win->findChild<QAction*>(QStringLiteral("RedoAction")); }

  // Set by OpenLibrary to the library file; the kill test sets it itself.
  QString path;
};

// One picture through "导入" in each mode at image 3.
Command ImportOne(const char* name, int mode) {
  // The caption is "导入 3" whatever the mode; mode is the index of the radio button chosen, 0
  // replace, 1 insert, 2 append.
  return {name, QStringLiteral("导入 3"), [mode](WindowUndo& t) {
            const QString bmp = t.PictureFile();
            t.SelectCell(3);
            ModalScript script;
            script.File(bmp).Press(
                QStringLiteral("图片导入"), QStringLiteral("cxButton1"), [mode](QWidget* w) {
                  SetText(w, "EditX", QStringLiteral("7"));
                  Check(w, QStringLiteral("cxRadioGroup1_%1").arg(mode).toLatin1());
                });
            // Whatever message follows the import is closed so the command can finish.
            WindowUndo::AnyMessage(script);
            t.Click("RzToolButton4");
          }};
}

// "批量导入" of 5 pictures: content choice and mode; insert and replace
// work on images 2 to 6.
Command BatchImport(const char* name, int content, int mode, const QString& entry) {
  // EditX 2 and EditY 6 give the range 2..6, five images, matching the five exported pictures;
  // content picks RadioGroup1 and mode picks RadioGroup3.
  return {name, entry, [content, mode](WindowUndo& t) {
            const QString folder = t.PictureFolder();
            ModalScript script;
            // folder is captured by reference; that is sound because the dialog is answered during
            // the Click below, while folder is still in scope.
            script.Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnOK"),
                         [&](QWidget* w) {
                           SetText(w, "EditFileDir", folder);
                           Check(w, QStringLiteral("RadioGroup1_%1").arg(content).toLatin1());
                           Check(w, QStringLiteral("RadioGroup3_%1").arg(mode).toLatin1());
                           SetText(w, "EditX", QStringLiteral("2"));
                           SetText(w, "EditY", QStringLiteral("6"));
                         });
            WindowUndo::AnyMessage(script);
            t.Click("RzToolButton6");
          }};
}

// Mode 0 changes only the selected image 2; modes 1 and 2 also set the range 2..5 in the spin
// boxes, and the captions name that range.
Command Offsets(const char* name, int mode, const QString& entry) {
  return {name, entry, [mode](WindowUndo& t) {
            t.SelectCell(2);
            ModalScript script;
            script.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"),
                         [mode](QWidget* w) {
                           Check(w, QStringLiteral("rg_XYEditor_%1").arg(mode).toLatin1());
                           if (mode > 0) {
                             TypeInto(Child<QSpinBox>(w, "se_Start"), 2);
                             TypeInto(Child<QSpinBox>(w, "se_End"), 5);
                           }
                           SetText(w, "EditX", QStringLiteral("-3"));
                           SetText(w, "EditY", QStringLiteral("5"));
                         });
            WindowUndo::AnyMessage(script);
            t.Click("RzToolButton8");
          }};
}

// Image 2 is selected and EditY is set to 4, so every mode works on 2..4; mode 1 has the caption
// "空图片代替" and the other modes "删除".
Command Delete(const char* name, int mode, const QString& entry) {
  return {name, entry, [mode](WindowUndo& t) {
            t.SelectCell(2);
            ModalScript script;
            script.Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"),
                         [mode](QWidget* w) {
                           SetText(w, "EditY", QStringLiteral("4"));
                           Check(w, QStringLiteral("RadioGroup_%1").arg(mode).toLatin1());
                         });
            WindowUndo::AnyMessage(script);
            t.Click("RzToolButton9");
          }};
}

// Order matters beyond this table: the rules test takes kCommands[2] as import_append.
const Command kCommands[] = {
    ImportOne("import_replace", 0),
    ImportOne("import_insert", 1),
    ImportOne("import_append", 2),
    {"drop", QStringLiteral("拖入 2 张图片"),
     [](WindowUndo& t) {
       const QString a = t.PictureFile();
       // The second picture, 6 x 9 and blue, differs in size and colour from the first, so both
       // drops leave their own bytes.
       const QString b = t.dir.filePath(QStringLiteral("b.bmp"));
       SavePicture(b, 6, 9, qRgb(0, 0, 255));
       t.SelectCell(1);
       ModalScript script;
       // Only one import dialog is answered, with the insert button, even though two files are
       // dropped; the caption counts two pictures.
       script.Press(QStringLiteral("图片导入"), QStringLiteral("cxButton1"),
                    [](QWidget* w) { Check(w, "cxRadioGroup1_1"); });
       t.Drop({a, b});
     }},
    BatchImport("batch_append", 0, 0, QStringLiteral("批量导入 5 张图片")),
    BatchImport("batch_insert", 0, 1, QStringLiteral("批量导入 5 张图片")),
    BatchImport("batch_replace", 0, 2, QStringLiteral("批量导入 5 张图片")),
    BatchImport("batch_pictures_only", 1, 2, QStringLiteral("批量导入 5 张图片")),
    BatchImport("batch_offsets_only", 2, 2, QStringLiteral("批量导入 5 张图片")),
    BatchImport("batch_empties", 3, 1, QString()),
    Offsets("offset_one", 0, QStringLiteral("修改坐标 2")),
    Offsets("offsets_set_range", 1, QStringLiteral("修改坐标 2-5")),
    Offsets("offsets_add_range", 2, QStringLiteral("修改坐标 2-5")),
    Delete("delete", 0, QStringLiteral("删除 2-4")),
    Delete("delete_fill", 1, QStringLiteral("空图片代替 2-4")),
    Delete("delete_mini_client", 2, QStringLiteral("删除 2-4")),
    {"blank_replacement", QStringLiteral("空图片代替 5"),
     [](WindowUndo& t) {
       // The confirmation question is answered yes, then the item is picked from the grid's
       // context menu at cell 5.
       t.SelectCell(5);
       ModalScript script;
       script.Question(QStringLiteral("用空图片代替第 5 张图片吗？"), true);
       WindowUndo::AnyMessage(script);
       RightClick(t.win->DrawGrid->viewport(), t.CellRect(5).center());
       ClickMenuItem(t.win->PopupMenu3, t.win->N2);
       // Pending events are handled so the command is done before the test checks Busy.
       QApplication::processEvents();
     }},
    {"fit_one", QStringLiteral("优化 4"),
     [](WindowUndo& t) {
       t.SelectCell(4);
       t.Click("RzToolButton12");
     }},
    {"fit_all", QStringLiteral("优化 全部"), [](WindowUndo& t) { t.Click("RzToolButton13"); }},
    // A run stopped midway is one entry for what it did.
    {"fit_all_stopped", QStringLiteral("优化 全部"),
     [](WindowUndo& t) {
       // An interval of 0 makes the timer fire on every event-loop pass while the fit run is
       // going; it clicks only once the stop button is shown and the gauge reads at least 2, so
       // the run has done some work, and it stops itself so that it clicks only once.
       QTimer stopper;
       stopper.setInterval(0);
       QObject::connect(&stopper, &QTimer::timeout, [&] {
         auto* stop = t.win->findChild<QPushButton*>(QStringLiteral("FitStopButton"));
         if (!stop || !stop->isVisible() || t.win->Gauge1->Progress() < 2) return;
         stopper.stop();
         QTest::mouseClick(stop, Qt::LeftButton);
       });
       stopper.start();
       ModalScript script;
       WindowUndo::AnyMessage(script);
       t.Click("RzToolButton13");
     }},
    {"password", QStringLiteral("修改密码"),
     [](WindowUndo& t) {
       ModalScript script;
       // Two "素材加密" dialogs in a row are each answered with the new password.
       for (int i = 0; i < 2; ++i)
         script.Press(QStringLiteral("素材加密"), QStringLiteral("cxButton1"),
                      [](QWidget* w) { SetText(w, "EditPwd", QStringLiteral("new")); });
       WindowUndo::AnyMessage(script);
       t.Click("RzToolButton11");
     }},
};

TEST_P(WindowUndo, UndoAndRedoGiveBackTheBytesOfBeforeAndAfter) {
  const auto& [k, c] = GetParam();
  OpenLibrary(k);
  const TFiles before = Snapshot(LibDir());
  // rfind with position 0 is a prefix test: every "fit…" command needs RzToolButton12 and
  // "password" needs RzToolButton11; a disabled button means the kind lacks the command and the
  // case is skipped.
  const char* needs = std::string(c.Name).rfind("fit", 0) == 0 ? "RzToolButton12"
                      : std::string(c.Name) == "password"      ? "RzToolButton11"
                                                               : nullptr;
  if (needs && !Button(needs)->isEnabled()) GTEST_SKIP() << "not a command of this kind";
  if (std::string(c.Name) == "password" && !PackageFacts(*win->Document->Library()).Package)
    GTEST_SKIP() << "no password in this kind";
  // Opening a library starts with an empty history.
  EXPECT_FALSE(UndoAction()->isEnabled());
  c.Run(*this);
  // Snapshots taken while a command is still running would catch half-written files.
  ASSERT_FALSE(win->Document->Busy());
  const TFiles after = Snapshot(LibDir());
  // Without a change, the later byte checks would pass even if undo did nothing.
  ASSERT_NE(before, after) << "the command changed nothing";
  ASSERT_TRUE(UndoAction()->isEnabled());
  if (!c.Entry.isEmpty()) {
    EXPECT_EQ(UndoAction()->text(), QStringLiteral("撤销 ") + c.Entry);
    EXPECT_EQ(Button("UndoButton")->toolTip(), QStringLiteral("撤销 ") + c.Entry);
  }
  EXPECT_FALSE(RedoAction()->isEnabled());
  // Kept so the redo can be checked against the count after the command; the undo is checked
  // against the 8 images written at setup.
  const int count = win->Document->Library()->ImageCount();

  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Snapshot(LibDir()), before);
  EXPECT_FALSE(UndoAction()->isEnabled());
  EXPECT_EQ(Button("UndoButton")->toolTip(), QStringLiteral("撤销（没有可撤销的操作）"));
  EXPECT_TRUE(RedoAction()->isEnabled());
  EXPECT_EQ(win->Document->Library()->ImageCount(), 8);
  // For the protected pak this shows the undo reopened the library with the password it already
  // had.
  EXPECT_TRUE(win->Document->Writable());  // reopened without asking for the password

  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Snapshot(LibDir()), after);
  EXPECT_EQ(win->Document->Library()->ImageCount(), count);
  // Ctrl+Shift+Z is a second redo key; after redoing the only entry there is nothing left to redo.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Snapshot(LibDir()), before);
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Snapshot(LibDir()), after);
  EXPECT_FALSE(RedoAction()->isEnabled());
}

// For example "pak_protected_import_insert"; gtest test names need these to be unique.
std::string ParamName(const ::testing::TestParamInfo<WindowUndo::ParamType>& p) {
  return std::string(std::get<0>(p.param).Name) + "_" + std::get<1>(p.param).Name;
}

// 4 kinds times 21 commands gives 84 cases.
INSTANTIATE_TEST_SUITE_P(Kinds, WindowUndo,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kCommands)),
                         ParamName);

}  // namespace

// ---------------------------------------------------------------------------
// When the entries go

namespace {

using WindowUndoRules = WindowUndo;

const Kind kWzl{"wzl", "lib.wzl", ""};

// "坐标" of image `index` set to (x, 0).
void SetOffset(WindowUndo& t, int index, int x) {
  t.SelectCell(index);
  ModalScript script;
  script.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"), [x](QWidget* w) {
    Check(w, "rg_XYEditor_0");
    SetText(w, "EditX", QString::number(x));
    SetText(w, "EditY", QStringLiteral("0"));
  });
  WindowUndo::AnyMessage(script);
  t.Click("RzToolButton8");
}

// Counts only the files directly in the undo folder; a missing folder counts as 0.
int KeptFiles() {
  const QDir d(TLibraryDocument::UndoFolder());
  return d.exists() ? int(d.entryList(QDir::Files).size()) : 0;
}

TEST_F(WindowUndoRules, FilesChangedByAnotherProgramEndTheHistory) {
  OpenLibrary(kWzl);
  SetOffset(*this, 1, 11);
  ASSERT_TRUE(UndoAction()->isEnabled());
  // Another program rewrites the index: same size, a later time.
  const QString index = LibDir() + QStringLiteral("/lib.wzx");
  // The snapshot holds the bytes after the edit; the index bytes are left alone and only its
  // modification time moves 5 seconds later, so only the time can signal the change.
  const TFiles changed = Snapshot(LibDir());
  {
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(5),
                              QFileDevice::FileModificationTime));
  }
  ModalScript script;
  script.Message(QStringLiteral("图片库已被其他程序修改，撤销记录已清空 ！！！"));
  Key(Qt::Key_Z, Qt::ControlModifier);
  // The undo is refused: the files keep the edited bytes and the history is emptied.
  EXPECT_EQ(Snapshot(LibDir()), changed);
  EXPECT_FALSE(UndoAction()->isEnabled());
  EXPECT_EQ(KeptFiles(), 0);
}

TEST_F(WindowUndoRules, OpeningAnotherLibraryOrEndingTheEditorDropsTheKeptFiles) {
  // An import into a .wzl rewrites its index whole: the old one is kept.
  const Command& importAppend = kCommands[2];
  // Each pass opens a fresh library: the first opens another one, the second ends the editor, and
  // both must leave no kept files.
  for (const bool reopen : {true, false}) {
    SCOPED_TRACE(reopen ? "another library opened" : "the editor ended");
    // The second pass resets win, so SetUp after the loop gives the fixture a window again for
    // teardown.
    if (!win) SetUp();
    OpenLibrary(kWzl);
    importAppend.Run(*this);
    ASSERT_TRUE(UndoAction()->isEnabled());
    EXPECT_GT(KeptFiles(), 0);
    if (reopen) {
      const QString other = dir.filePath(QStringLiteral("other.wzl"));
      MakeLibrary(Str(other), 2);
      ModalScript script;
      script.File(other);
      Click("RzToolButton1");
      EXPECT_FALSE(UndoAction()->isEnabled());
    } else {
      Click("RzToolButton10");
      win.reset();
      EXPECT_FALSE(QDir(TLibraryDocument::UndoFolder()).exists());
    }
    EXPECT_EQ(KeptFiles(), 0);
    // Removing the folder lets the next pass write the library anew.
    QDir(LibDir()).removeRecursively();
  }
  SetUp();
}

// The oldest entries go when the undo data outgrows its budget; a new edit
// ends what could be redone.
TEST_F(WindowUndoRules, TheBudgetDropsTheOldestEntries) {
  OpenLibrary(kWzl);
  SetOffset(*this, 1, 11);
  const qint64 one = qint64(win->Document->UndoCost());
  ASSERT_GT(one, 0);
  // A budget of 1.5 entries: with one entry costing 100, the limit is 150, so a second entry of
  // similar cost pushes the total over and the first entry is dropped.
  settings::SetValue(settings::kUndoBudget, one + one / 2);
  const TFiles first = Snapshot(LibDir());
  SetOffset(*this, 2, 12);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Snapshot(LibDir()), first);
  EXPECT_FALSE(UndoAction()->isEnabled());  // the first edit's entry is gone
  EXPECT_TRUE(RedoAction()->isEnabled());
  SetOffset(*this, 3, 13);
  // A new edit made after an undo clears the redo.
  EXPECT_FALSE(RedoAction()->isEnabled());
  EXPECT_EQ(UndoAction()->text(), QStringLiteral("撤销 修改坐标 3"));
}

// An editor killed in the middle of an undo: its kept files are removed by
// the next editor, the library opens whole (the journal rolled it back or
// the undo had committed), and the new editor has nothing to undo.
TEST_F(WindowUndoRules, AfterAKillInTheMiddleOfAnUndoTheLibraryIsWholeAndTheStackEmpty) {
  QDir().mkpath(LibDir());
  path = LibDir() + QStringLiteral("/lib.wzl");
  MakeLibrary(Str(path), 6);
  const TFiles before = Snapshot(LibDir());
  std::vector<TUndoImage> images;
  const QString root =
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/undo/");
  {
    // The recorder captures the SetPos on image 2 as one undo image; the kept files go under the
    // "recording" folder of the cache's undo root.
    TUndoRecorder recorder(Str(path), Str(root + QStringLiteral("recording")));
    auto lib = CreateImages(Str(path), true);
    lib->Initialize();
    lib->SetPos(2, 50, 60);
    images = recorder.Take();
  }
  const TFiles after = Snapshot(LibDir());
  ASSERT_EQ(images.size(), 1u);
  ASSERT_NE(before, after);
  int steps = 0;
  {
    // The steps of the undo, counted on a copy.
    const QString copy = dir.filePath(QStringLiteral("count"));
    QDir().mkpath(copy);
    for (const auto& [name, bytes] : after) {
      QFile f(copy + QLatin1Char('/') + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    TUndoImage image = images.front();
    image.Library = Str(copy + QStringLiteral("/lib.wzl"));
    for (TUndoFile& f : image.Files) {
      // Each file keeps its name but moves into the copy folder.
      f.Path = Str(copy) + f.Path.substr(f.Path.rfind('/'));
      if (!f.Kept.empty()) {
        const std::string kept = f.Kept + ".copy";
        QFile::copy(QString::fromStdString(f.Kept), QString::fromStdString(kept));
        f.Kept = kept;
      }
    }
    // Every I/O step of the undo increments steps through the hook.
    SetIoStepHook([&](const char*) { ++steps; });
    TUndoImage back = ApplyUndoImage(image, Str(dir.filePath(QStringLiteral("countkeep"))));
    SetIoStepHook(nullptr);
    // The redo image produced by the counting run is not needed.
    back.Discard();
  }
  // More than two steps keeps steps / 2 strictly between the first and the last step.
  ASSERT_GT(steps, 2);
  // Buffered output is flushed so the child does not write it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int step = 0;
    const std::string keep = Str(root) + std::to_string(::getpid());
    SetIoStepHook([&](const char*) {
      // For example, with 7 steps the child kills itself when step reaches 3, that is at the
      // fourth step, partway through the undo.
      if (step++ == steps / 2) ::kill(::getpid(), SIGKILL);
    });
    try {
      ApplyUndoImage(images.front(), keep);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  images.front().Discard();
  // The child's keep folder is named after its pid, so this is where its leftovers would remain.
  const QString dead = root + QString::number(pid);

  // A new editor starts, and opens the library.
  TLibraryDocument::RemoveUndoLeftovers();
  EXPECT_FALSE(QDir(dead).exists());
  ModalScript script;
  script.File(path);
  Click("RzToolButton1");
  ASSERT_TRUE(win->Document->IsOpen());
  const TFiles seen = Snapshot(LibDir());
  // Either state is whole; a mix of the two, or a library that fails to open, fails the test.
  EXPECT_TRUE(seen == before || seen == after);
  EXPECT_FALSE(UndoAction()->isEnabled());
  EXPECT_FALSE(RedoAction()->isEnabled());
}

}  // namespace
