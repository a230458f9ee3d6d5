// The editor's command dialogs, driven as a user would: every modal dialog
// and message box is answered from a timer by pressing its buttons by
// object name. The window's commands around them: test_window_commands.cpp.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/dlg_common.h"
#include "app/dlg_convert.h"
#include "app/dlg_createdata.h"
#include "app/dlg_delimages.h"
#include "app/dlg_export.h"
#include "app/dlg_imginput.h"
#include "app/dlg_inputmany.h"
#include "app/dlg_xyeditor.h"
#include "app/document.h"
#include "app/errorbox.h"
#include "core/graphic.h"
#include "core/wmimages.h"
#include "ops/ops.h"
#include "window_support.h"

namespace {

// Creates the application object once for the whole test program, because every dialog test builds
// widgets and needs a QApplication before the first one exists.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // argc and argv are static because QApplication keeps references to them for as long as it
    // lives; locals would dangle once SetUp returns.
    static int argc = 1;
    static char arg0[] = "test_dialogs";
    static char* argv[] = {arg0, nullptr};
    // When an application object already exists, none is made and app_ stays empty, so the reset
    // in TearDown then does nothing.
    if (!QApplication::instance()) app_ = std::make_unique<TSelvaneApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
// Registering at namespace scope adds the environment before the tests run; gtest owns the object,
// and the constant exists only to give the call a place to run.
[[maybe_unused]] ::testing::Environment* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using namespace winfix;

// Turns a QString into std::string for gtest failure messages, which stream std::string but not
// QString.
std::string Str(const QString& s) { return s.toStdString(); }

// A document holding `lib`, as the window hands its library to the dialogs.
std::unique_ptr<TLibraryDocument> OnDocument(std::unique_ptr<TWMImages> lib) {
  auto doc = std::make_unique<TLibraryDocument>();
  // Adopt takes the library over, so tests reach it afterwards only through doc->Library().
  doc->Adopt(std::move(lib));
  return doc;
}

// ---------------------------------------------------------------- 图片导入 dialog

TEST(ImgInputDialog, StartsWithItsCaptionsAndAppendMode) {
  TuFrmImgInput dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("图片导入"));
  EXPECT_EQ(dlg.cxRadioGroup1->title(), QStringLiteral("导入方式"));
  // Item 2 is 添加到末尾, the append mode the test name refers to.
  EXPECT_EQ(dlg.cxRadioGroup1->ItemIndex(), 2);
  EXPECT_EQ(dlg.cxRadioGroup1->Button(0)->text(), QStringLiteral("覆盖图片"));
  EXPECT_EQ(dlg.cxRadioGroup1->Button(1)->text(), QStringLiteral("插入图片"));
  EXPECT_EQ(dlg.cxRadioGroup1->Button(2)->text(), QStringLiteral("添加到末尾"));
  EXPECT_EQ(dlg.EditX->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_TRUE(dlg.cxButton1->isDefault());
  EXPECT_EQ(dlg.cxButton1->text(), QStringLiteral("确定"));
  EXPECT_EQ(dlg.cxButton2->text(), QStringLiteral("取消"));
}

// X, Y and mode start at 5, 6 and 9, so the cancel case can show that none of them was written and
// the dialog can be checked to show the caller's 5 and 6 first.
TEST(ImgInputDialog, GetImageInputReadsFieldsOnOkOnly) {
  struct Case {
    const char* name;
    const char* button;
    QString x, y;
    int mode;
    bool ok;
    int32_t wantX, wantY;
    int wantMode;
  } cases[] = {
      {"ok", "cxButton1", "12", "-7", 1, true, 12, -7, 1},
      {"not a number reads 0", "cxButton1", "abc", "3.5", 0, true, 0, 0, 0},
      {"cancel keeps all", "cxButton2", "99", "99", 0, false, 5, 6, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t X = 5, Y = 6;
    int mode = 9;
    bool ok;
    {
      ModalScript script;
      script.Press(QStringLiteral("图片导入"), QString::fromLatin1(c.button), [&](QWidget* w) {
        EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("5"));
        EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("6"));
        SetText(w, "EditX", c.x);
        SetText(w, "EditY", c.y);
        // Only radio items 0 and 1 are picked here; in the second case "abc" and "3.5" both come
        // back as 0 while OK still returns true.
        Check(w, c.mode == 0 ? "cxRadioGroup1_0" : "cxRadioGroup1_1");
      });
      // The inner block ends the script's lifetime before the outputs are checked.
      ok = GetImageInput(nullptr, X, Y, mode);
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(X, c.wantX);
    EXPECT_EQ(Y, c.wantY);
    EXPECT_EQ(mode, c.wantMode);
  }
}

// ---------------------------------------------------------------- 偏移坐标 dialog

TEST(XYEditorDialog, RangeBoxesFollowTheMode) {
  TuFrmXYEditor dlg;
  // Both range boxes take 10 as their maximum; the start box keeps a minimum of 0.
  dlg.SetMaxImageIndex(10);
  EXPECT_EQ(dlg.se_Start->maximum(), 10);
  EXPECT_EQ(dlg.se_End->maximum(), 10);
  EXPECT_EQ(dlg.se_Start->minimum(), 0);
  EXPECT_EQ(dlg.lbl3->text(),
            QStringLiteral("PS:对于批量减少偏移，\n使用批量增加偏移 X Y 为负数即可。"));
  // Mode 2 is chosen before show so that the check below proves show resets the choice.
  dlg.rg_XYEditor->SetItemIndex(2);
  dlg.show();  // showing selects mode 0 again
  EXPECT_EQ(dlg.rg_XYEditor->ItemIndex(), 0);
  const struct {
    int mode;
    bool enabled;
  } cases[] = {{1, true}, {0, false}, {2, true}, {0, false}};
  // The order 1, 0, 2, 0 makes each mode change switch the four range widgets: enabled for modes 1
  // and 2, disabled for mode 0.
  for (const auto& c : cases) {
    ClickButton(dlg.rg_XYEditor->Button(c.mode));
    for (QWidget* w : std::initializer_list<QWidget*>{dlg.se_Start, dlg.se_End, dlg.lbl1, dlg.lbl2})
      EXPECT_EQ(w->isEnabled(), c.enabled) << "mode " << c.mode << " " << Str(w->objectName());
  }
  dlg.close();
}

// Each test gets its own temporary folder for library files; SetUp fails the test when the folder
// cannot be made.
class DialogsOnLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  std::string Path(const QString& name) const { return Str(dir.filePath(name)); }
  QTemporaryDir dir;
};

// MakeLibrary gives image i the facts {4+i, 3, i, -i}, and the last two fields are the offsets the
// dialog edits. Mode 0 sets only the image passed in (1), mode 1 sets every image in start..end,
// mode 2 adds to them. Example: "add over 0..2" moves image 1 from (1, -1) by (-3, 5) to (-2, 4).
// In the last case image 3 has x 3 + 32767 = 32770, which kept to 16 bits reads 32770 - 65536 =
// -32766.
TEST_F(DialogsOnLibrary, OffsetModes) {
  struct Case {
    const char* name;
    int mode;
    int start, end;
    QString x, y;
    QString message;
    std::vector<ImageFacts> want;  // images 0..3 afterwards
  } cases[] = {
      {"single sets image 1",
       0,
       0,
       0,
       "40",
       "-50",
       QStringLiteral("图片坐标修改成功 ！！！"),
       {{4, 3, 0, 0}, {5, 3, 40, -50}, {6, 3, 2, -2}, {7, 3, 3, -3}}},
      {"add over 0..2",
       2,
       0,
       2,
       "-3",
       "5",
       QStringLiteral("图片坐标批量修改成功 ！！！"),
       {{4, 3, -3, 5}, {5, 3, -2, 4}, {6, 3, -1, 3}, {7, 3, 3, -3}}},
      {"set 1..3",
       1,
       1,
       3,
       "8",
       "9",
       QStringLiteral("图片坐标批量修改成功 ！！！"),
       {{4, 3, 0, 0}, {5, 3, 8, 9}, {6, 3, 8, 9}, {7, 3, 8, 9}}},
      {"add beyond 16 bits keeps the low bits",
       2,
       3,
       3,
       "32767",
       "0",
       QStringLiteral("图片坐标批量修改成功 ！！！"),
       {{4, 3, 0, 0}, {5, 3, 1, -1}, {6, 3, 2, -2}, {7, 3, -32766, -3}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file for each case, so no case sees another's edits.
    auto lib = MakeLibrary(Path(QStringLiteral("off%1.wzl").arg(n++)), 4);
    {
      ModalScript script;
      script
          .Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"),
                 [&](QWidget* w) {
                   // The dialog opens with image 1's own offsets, 1 and -1, and the end box lets
                   // the user reach 4 in a four-image library.
                   EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("1"));
                   EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("-1"));
                   EXPECT_EQ(Child<QSpinBox>(w, "se_End")->maximum(), 4);
                   QTest::mouseClick(
                       Child<QAbstractButton>(
                           w, QStringLiteral("rg_XYEditor_%1").arg(c.mode).toLatin1()),
                       Qt::LeftButton);
                   Child<QSpinBox>(w, "se_Start")->setValue(c.start);
                   Child<QSpinBox>(w, "se_End")->setValue(c.end);
                   SetText(w, "EditX", c.x);
                   SetText(w, "EditY", c.y);
                 })
          .Message(c.message);
      // Index 1 is the image that mode 0 edits.
      EditImageOffsets(nullptr, *lib, 1);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Facts(*lib, i), c.want[i]) << "image " << i;
  }
}

// Input the command cannot use is refused with a message; the dialog stays
// open with what was typed, and nothing is written.
TEST_F(DialogsOnLibrary, OffsetDialogRefusesInputItCannotUse) {
  // Each case breaks one rule: "1x" is not an integer, an empty Y is refused, 32768 and -32769 are
  // one past each end of the 16-bit range, and start 3 exceeds end 1.
  struct Case {
    const char* name;
    int mode;
    const char* start;  // typed into the range boxes (range modes)
    const char* end;
    const char* x;
    const char* y;
    QString message;
  } cases[] = {
      {"X not a number", 0, "", "", "1x", "0",
       QStringLiteral("X 坐标必须是 -32768 到 32767 之间的整数 ！！！")},
      {"Y empty", 2, "0", "1", "5", "",
       QStringLiteral("Y 坐标必须是 -32768 到 32767 之间的整数 ！！！")},
      {"X too large", 1, "0", "1", "32768", "0",
       QStringLiteral("X 坐标必须是 -32768 到 32767 之间的整数 ！！！")},
      {"Y too small", 0, "", "", "0", "-32769",
       QStringLiteral("Y 坐标必须是 -32768 到 32767 之间的整数 ！！！")},
      {"start past the end", 1, "3", "1", "8", "9",
       QStringLiteral("起始序号不能大于结束序号 ！！！")},
  };
  // Replaces a field's whole content with keystrokes (select all, delete, type), so spin boxes and
  // line edits receive it as typed input; an empty string leaves the field empty.
  auto type = [](QWidget* field, const char* text) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, QString::fromLatin1(text));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lib = MakeLibrary(Path(QStringLiteral("off-%1.wzl").arg(c.name)), 4);
    QString keptX;
    {
      ModalScript script;
      script
          .Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"),
                 [&](QWidget* w) {
                   auto* radio = Child<QAbstractButton>(
                       w, QStringLiteral("rg_XYEditor_%1").arg(c.mode).toLatin1());
                   // The click lands 4 pixels from the radio button's left edge at half its
                   // height, a point inside the button.
                   QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
                   // Mode 0 ignores the range, so its boxes are left as they are.
                   if (c.mode != 0) {
                     type(Child<QSpinBox>(w, "se_Start"), c.start);
                     type(Child<QSpinBox>(w, "se_End"), c.end);
                   }
                   type(Child<QLineEdit>(w, "EditX"), c.x);
                   type(Child<QLineEdit>(w, "EditY"), c.y);
                 })
          .Message(c.message)
          .Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton2"),
                 [&](QWidget* w) { keptX = Child<QLineEdit>(w, "EditX")->text(); });
      // After the refusal message, the second step cancels the same dialog; keptX is read at that
      // moment to show that the typed text survived.
      EditImageOffsets(nullptr, *lib, 2);
    }
    EXPECT_EQ(keptX, QString::fromLatin1(c.x));
    // Every image still has the facts MakeLibrary gave it, so the refused input wrote nothing.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(Facts(*lib, i), (ImageFacts{4 + i, 3, i, -i})) << "image " << i;
  }
}

TEST_F(DialogsOnLibrary, OffsetDialogIsNotShownOutsideTheLibrary) {
  auto lib = MakeLibrary(Path("off.wzl"), 3);
  ModalScript script;  // no window may appear
  // Index 3 equals the image count and -1 is below zero; both lie outside 0..2, so neither call
  // opens the dialog.
  EditImageOffsets(nullptr, *lib, 3);
  EditImageOffsets(nullptr, *lib, -1);
}

// ---------------------------------------------------------------- 新建 dialog

TEST(CreateDataDialog, FileTypeIsSetConfirmedOrNot) {
  TuFrmCreateData probe;
  EXPECT_EQ(probe.windowTitle(), QStringLiteral("新建"));
  EXPECT_EQ(probe.RadioGroup->title(), QStringLiteral("类型"));
  EXPECT_EQ(probe.RadioGroup->ItemIndex(), 0);
  EXPECT_EQ(probe.RadioGroup->Button(0)->text(), QStringLiteral(".Data(Kolvan资源格式)"));
  EXPECT_EQ(probe.RadioGroup->Button(1)->text(), QStringLiteral(".Wzl(新格式)"));
  EXPECT_EQ(probe.RadioGroup->Button(2)->text(), QStringLiteral(".pak(Kolvan资源格式)"));
  // Three rounds: OK with item 1, cancel with item 2, OK with item 0. type starts at -5, and the
  // cancel round still expects 2, so the chosen item is written even though the result is false.
  for (const auto& [button, item, ok] :
       {std::tuple{"cxButton1", 1, true}, {"cxButton2", 2, false}, {"cxButton1", 0, true}}) {
    int type = -5;
    bool result;
    {
      ModalScript script;
      script.Press(QStringLiteral("新建"), QString::fromLatin1(button), [item](QWidget* w) {
        Check(w, QStringLiteral("RadioGroup_%1").arg(item).toLatin1());
      });
      result = GetFileType(nullptr, type);
    }
    EXPECT_EQ(result, ok);
    EXPECT_EQ(type, item);
  }
}

// ---------------------------------------------------------------- 批量导入图片 dialog

TEST(InputManyDialog, InitialState) {
  TuFrmInputMany dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("批量导入图片"));
  EXPECT_EQ(dlg.RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(dlg.RadioGroup3->ItemIndex(), 0);
  EXPECT_TRUE(dlg.RadioButton1->isChecked());
  EXPECT_EQ(dlg.EditXY->text(), QStringLiteral("0,0"));
  EXPECT_EQ(dlg.EditFileDir->text(), QString());
  EXPECT_FALSE(dlg.CheckBoxEmpty1X1->isChecked());
  EXPECT_FALSE(dlg.CheckBoxInputEmpty->isChecked());
  EXPECT_EQ(dlg.CheckBoxInputEmpty->text(),
            QStringLiteral("每隔            张图插入            张空图"));
  EXPECT_EQ(dlg.EditSkipNum->value(), 0);
  EXPECT_EQ(dlg.EditAddNum->value(), 0);
  EXPECT_EQ(dlg.ProgressBar->value(), 0);
  EXPECT_EQ(dlg.ProgressBar->maximum(), 100);
  // Before any rule has run, every child widget starts enabled.
  for (QWidget* w : dlg.findChildren<QWidget*>())
    EXPECT_TRUE(w->isEnabled()) << Str(w->objectName());
}

TEST(InputManyDialog, ControlRules) {
  // Each row: the radio button clicked, then the expected state.
  struct Row {
    const char* click;
    bool folder, placementEnabled, placementChecked, sameChecked, emptyInsert;
  } rows[] = {
      {"RadioGroup3_1", true, true, false, true, false},    // 按编号插入: no other change
      {"RadioGroup1_3", false, false, false, true, false},  // 空图片
      {"RadioGroup3_0", false, false, false, true, true},   // 从末尾添加
      {"RadioGroup3_2", false, false, false, true, false},  // 按编号覆盖
      {"RadioGroup1_2", true, true, true, false, false},    // 坐标
      {"RadioGroup1_1", true, true, true, false, false},    // 图片
      {"RadioGroup3_0", true, true, true, false, true},
      {"RadioGroup1_0", true, true, true, false, true},  // 图片和坐标
  };
  TuFrmInputMany dlg;
  dlg.show();  // clicked with the mouse: laid out on screen
  // RadioButton2 is checked first, so the rows can show which clicks keep that check and which
  // move it to RadioButton1.
  dlg.RadioButton2->setChecked(true);
  // As the rows show, the folder box and RadioButton1 are disabled only while RadioGroup1 is item
  // 3 (空图片). The three empty-insert controls follow RadioGroup3 alone and are enabled only at item
  // 0. Choosing RadioGroup1 item 1 or 2 moves the check to RadioButton1.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.click);
    ClickButton(Child<QAbstractButton>(&dlg, r.click));
    EXPECT_EQ(dlg.EditFileDir->isEnabled(), r.folder);
    EXPECT_EQ(dlg.RadioButton1->isEnabled(), r.placementEnabled);
    EXPECT_TRUE(dlg.RadioButton2->isEnabled());
    EXPECT_EQ(dlg.RadioButton1->isChecked(), r.placementChecked);
    EXPECT_EQ(dlg.RadioButton2->isChecked(), r.sameChecked);
    EXPECT_EQ(dlg.CheckBoxInputEmpty->isEnabled(), r.emptyInsert);
    EXPECT_EQ(dlg.EditSkipNum->isEnabled(), r.emptyInsert);
    EXPECT_EQ(dlg.EditAddNum->isEnabled(), r.emptyInsert);
    // Never touched by the rules.
    EXPECT_TRUE(dlg.EditX->isEnabled());
    EXPECT_TRUE(dlg.EditY->isEnabled());
    EXPECT_TRUE(dlg.EditXY->isEnabled());
    EXPECT_TRUE(dlg.RzLabel->isEnabled());
  }
}

TEST(BatchDialogs, RefuseToCloseWhileACommandRunsOnTheirDocument) {
  TuFrmInputMany a;
  TuFrmExport b;
  TuFrmDelImages c;
  TLibraryDocument doc;
  // Import and export can stop: their "取消" reads "停止" meanwhile.
  for (auto [d, stoppable] : {std::pair<TBatchDialog*, bool>{&a, true}, {&b, true}, {&c, false}}) {
    SCOPED_TRACE(Str(d->windowTitle()));
    d->SetDocument(&doc);
    d->show();
    {
      // While this TBusy lives, the document counts as running a command. Every dialog attached to
      // it locks, and unlocks again when the block ends.
      TLibraryDocument::TBusy running(doc);
      EXPECT_TRUE(d->Working());
      EXPECT_FALSE(d->BitBtnOK->isEnabled());
      EXPECT_EQ(d->BitBtnClose->isEnabled(), stoppable);
      EXPECT_EQ(d->BitBtnClose->text(),
                stoppable ? QStringLiteral("停止") : QStringLiteral("取消"));
      // close() returns false when the dialog refuses to close; Escape is refused in the same way,
      // and the dialog stays visible.
      EXPECT_FALSE(d->close());
      QTest::keyClick(d, Qt::Key_Escape);
      EXPECT_TRUE(d->isVisible());
    }
    EXPECT_FALSE(d->Working());
    EXPECT_TRUE(d->BitBtnOK->isEnabled());
    EXPECT_TRUE(d->BitBtnClose->isEnabled());
    EXPECT_EQ(d->BitBtnClose->text(), QStringLiteral("取消"));
    EXPECT_TRUE(d->close());
  }
  // A dialog given a document that is already busy starts locked.
  TuFrmExport late;
  // The document is marked busy before SetDocument, so the lock must come from reading the
  // document's state when it is attached.
  TLibraryDocument::TBusy running(doc);
  late.SetDocument(&doc);
  EXPECT_FALSE(late.BitBtnOK->isEnabled());
}

TEST_F(DialogsOnLibrary, ExportThenImportRoundTripThroughTheDialogs) {
  auto srcDoc = OnDocument(MakeLibrary(Path("hero.wzl"), 5));
  TWMImages* src = srcDoc->Library();
  // Image 3 becomes an empty image that still carries an offset.
  src->BeginUpdate();
  // Image 3 gets a null graphic with offsets 11 and 12, inside a BeginUpdate/EndUpdate pair.
  ASSERT_TRUE(src->Replace(3, nullptr, 11, 12, gtDIB));
  src->EndUpdate();
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
                 // The export dialog opens with the range passed to ExportResource, 0 and 4.
                 EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("0"));
                 EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("4"));
                 EXPECT_FALSE(Child<QCheckBox>(w, "chk_skipEmpty")->isChecked());
                 SetText(w, "EditFileDir", out);
               })
        .Message(QStringLiteral("图片导出成功 ！！！"))
        // The dialog stays open after an export; its bar stands at the end.
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnClose"), [](QWidget* w) {
          auto* bar = Child<QProgressBar>(w, "ProgressBar");
          EXPECT_EQ(bar->value(), bar->maximum());
          EXPECT_TRUE(Child<QAbstractButton>(w, "BitBtnOK")->isEnabled());
        });
    ExportResource(nullptr, *srcDoc, 0, 4);
  }
  // Exports go into a subfolder named after the library file's base name: "hero" from hero.wzl.
  const QString exportDir = out + QStringLiteral("/hero");
  // Pictures get five-digit numbered names, and each picture's offsets go to Placements/<picture
  // name>.txt.
  for (const char* name : {"00000.BMP", "00004.BMP", "Placements/00002.BMP.txt"})
    EXPECT_TRUE(QFile::exists(exportDir + "/" + name)) << name;
  // The empty image is exported as a zero-byte picture file.
  EXPECT_EQ(QFileInfo(exportDir + "/00003.BMP").size(), 0);

  auto dstDoc = OnDocument(MakeLibrary(Path("copy.wzl"), 0));
  TWMImages* dst = dstDoc->Library();
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
                 // On an empty target library the import dialog shows 0 and -1.
                 EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("0"));
                 EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("-1"));
                 SetText(w, "EditFileDir", exportDir);
               })
        .Message(QStringLiteral("图片导入成功 ！！！"));
    ImportResource(nullptr, *dstDoc, 0);  // closes itself after the message
  }
  // All five images come back, and Facts shows that image 3 is empty again and still carries its
  // offsets 11 and 12.
  ASSERT_EQ(dst->ImageCount(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Facts(*dst, i), Facts(*src, i));
    auto a = src->GetGraphic(i);
    auto b = dst->GetGraphic(i);
    // Only image 3 has no graphic, and it must be missing on both sides.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) {
      EXPECT_EQ(a->ToQImage(), b->ToQImage());
    }
  }
}

// "停止" during a batch import or export ends the run between pictures: what
// was done stays (the library opens whole) and the message counts it.
TEST_F(DialogsOnLibrary, BatchRunsStopWhenAskedAndSayHowManyWereDone) {
  // 400 images make the run long enough for the stopper to click partway through.
  const int n = 400;
  auto srcDoc = OnDocument(MakeLibrary(Path("many.wzl"), n));
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  // Clicks "停止" once the bar has reached `at`.
  auto stopAt = [](QTimer& t, int at) {
    t.setInterval(0);
    QObject::connect(&t, &QTimer::timeout, [&t, at] {
      auto* d = qobject_cast<TBatchDialog*>(QApplication::activeModalWidget());
      if (!d || !d->Working() || d->ProgressBar->value() < at) return;
      t.stop();
      QTest::mouseClick(d->BitBtnClose, Qt::LeftButton);
    });
    t.start();
  };
  // Returns the number captured by the pattern's first group; a message that does not match fails
  // the test and yields -1.
  auto count = [](const QString& message, const char* pattern) {
    const QRegularExpressionMatch m = QRegularExpression(QString::fromUtf8(pattern)).match(message);
    EXPECT_TRUE(m.hasMatch()) << Str(message);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  QString said;
  {
    QTimer stopper;
    // Stops once the bar reaches 200 of 400.
    stopAt(stopper, n / 2);
    ModalScript script;
    script
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) { SetText(w, "EditFileDir", out); })
        .Then(kMessageTitle,
              [&](QWidget* w) {
                said = qobject_cast<QMessageBox*>(w)->text();
                QTimer::singleShot(0, w, [w] { w->close(); });
              })
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnClose"));
    ExportResource(nullptr, *srcDoc, 0, n - 1);
  }
  const int exported = count(said, "^图片导出已停止，已导出 (\\d+) 个文件 ！！！$");
  // At least 200, since the bar had reached 200 before the click, and fewer than 400, since the
  // run stopped.
  EXPECT_GE(exported, n / 2);
  EXPECT_LT(exported, n);
  const QString exportDir = out + QStringLiteral("/many");
  // Files are numbered from 0, so exactly the first `exported` pictures exist: with 250, 00249.BMP
  // is present and 00250.BMP is not.
  EXPECT_TRUE(QFile::exists(exportDir +
                            QStringLiteral("/%1.BMP").arg(exported - 1, 5, 10, QLatin1Char('0'))));
  EXPECT_FALSE(
      QFile::exists(exportDir + QStringLiteral("/%1.BMP").arg(exported, 5, 10, QLatin1Char('0'))));

  auto dstDoc = OnDocument(MakeLibrary(Path("copy.Data"), 0));
  {
    QTimer stopper;
    // The import is stopped once its bar reaches 5.
    stopAt(stopper, 5);
    ModalScript script;
    script
        .Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) { SetText(w, "EditFileDir", exportDir); })
        .Then(kMessageTitle, [&](QWidget* w) {
          said = qobject_cast<QMessageBox*>(w)->text();
          QTimer::singleShot(0, w, [w] { w->close(); });
        });
    // No close step follows: the import dialog closes itself after its message.
    ImportResource(nullptr, *dstDoc, 0);
  }
  const int imported = count(said, "^图片导入已停止，已导入 (\\d+) 张图片 ！！！$");
  EXPECT_GT(imported, 0);
  EXPECT_LT(imported, exported);
  // Closing the document and opening the .Data file again from disk shows that the stopped import
  // left a readable library holding exactly the imported images, in source order.
  dstDoc.reset();
  auto again = CreateImages(Path("copy.Data"), true);
  again->Initialize();
  EXPECT_EQ(again->ImageCount(), imported);
  for (int i = 0; i < imported; ++i)
    ASSERT_EQ(Facts(*again, i), (ImageFacts{4 + i, 3, i, -i})) << i;
}

TEST_F(DialogsOnLibrary, ExportAsPngWritesPicturesWithAlpha) {
  auto doc = OnDocument(MakeLibrary(Path("hero.wzl"), 3));
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  ModalScript script;
  script
      .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnOK"),
             [&](QWidget* w) {
               auto* combo = Child<QComboBox>(w, "FormatCombo");
               EXPECT_EQ(combo->currentText(), QStringLiteral("BMP"));  // the default
               combo->setFocus();
               // Down moves the combo from BMP to PNG, the next entry.
               QTest::keyClick(combo, Qt::Key_Down);
               EXPECT_EQ(combo->currentText(), QStringLiteral("PNG"));
               SetText(w, "EditFileDir", out);
             })
      .Message(QStringLiteral("图片导出成功 ！！！"))
      .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnClose"));
  ExportResource(nullptr, *doc, 0, 2);
  for (int i = 0; i < 3; ++i) {
    // The fixed "0000" prefix gives five-digit names only for single-digit indexes, which covers
    // the three images here.
    const QString name = out + QStringLiteral("/hero/0000%1").arg(i);
    EXPECT_FALSE(QFile::exists(name + ".BMP"));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/hero/Placements/0000%1.png.txt").arg(i)));
    const QImage png(name + ".png");
    ASSERT_FALSE(png.isNull()) << i;
    EXPECT_TRUE(png.hasAlphaChannel());
    // Converted to ARGB32, the saved pixels must equal what TransparentRgba gives for the
    // library's graphic.
    EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32),
              TransparentRgba(*doc->Library()->GetGraphic(i)));
  }
}

TEST_F(DialogsOnLibrary, BatchImportTakesASpriteSheet) {
  auto src = MakeLibrary(Path("hero.wzl"), 4);
  TSheetOptions o;
  o.ImageFile = Path("sheet.png");
  o.EndIndex = 3;
  // Images 0..3 of src go into the sheet; Refused false means WriteSheet accepted the options. The
  // import below is pointed at sheet.json in the same folder.
  ASSERT_FALSE(WriteSheet(*src, o).Refused);
  // The target already holds one image, so the sheet's four are appended after it: target 1+i must
  // equal source i.
  auto doc = OnDocument(MakeLibrary(Path("copy.wzl"), 1));
  TWMImages* dst = doc->Library();
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) { SetText(w, "EditFileDir", dir.filePath("sheet.json")); })
        .Message(QStringLiteral("图片导入成功 ！！！"));
    ImportResource(nullptr, *doc, 0);
  }
  ASSERT_EQ(dst->ImageCount(), 5);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Facts(*dst, 1 + i), Facts(*src, i)) << i;
    EXPECT_EQ(dst->GetGraphic(1 + i)->ToQImage(), src->GetGraphic(i)->ToQImage()) << i;
  }
  // A sheet whose atlas is gone: refused with the reason, the dialog stays.
  ASSERT_TRUE(QFile::remove(dir.filePath("sheet.png")));
  ModalScript script;
  script
      .Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnOK"),
             [&](QWidget* w) { SetText(w, "EditFileDir", dir.filePath("sheet.json")); })
      .Then(QStringLiteral("提示信息"),
            [](QWidget* w) {
              auto* box = qobject_cast<QMessageBox*>(w);
              ASSERT_NE(box, nullptr);
              EXPECT_TRUE(box->text().startsWith(QStringLiteral("图片导入失败 ！！！")));
              EXPECT_TRUE(box->text().contains(QStringLiteral("cannot be read")));
              // The box is accepted from a zero-delay timer, after this callback returns.
              QTimer::singleShot(0, box, [box] { box->accept(); });
            })
      .Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnClose"));
  ImportResource(nullptr, *doc, 0);
  // The refused import added nothing, so the count stays at 5.
  EXPECT_EQ(dst->ImageCount(), 5);
}

// "数据转换": a folder of three libraries (one damaged) into protected
// packages; the damaged one is listed and the others converted.
TEST_F(DialogsOnLibrary, ConvertManyLibrariesListsTheFailures) {
  const QString src = dir.filePath(QStringLiteral("src"));
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(out));
  MakeLibrary(Str(src + "/a.wzl"), 4);
  MakeLibrary(Str(src + "/b.Data"), 2);
  // Forty 'x' bytes named c.Data are not a valid library; notes.txt does not have a library
  // extension.
  testsupport::WriteFile(Str(src + "/c.Data"), std::vector<uint8_t>(40, 'x'));
  testsupport::WriteFile(Str(src + "/notes.txt"), {'n'});
  TuFrmConvert dlg;
  dlg.show();
  {
    ModalScript script;
    // The File step answers the folder chooser that AddFolderButton opens.
    script.File(src);
    QTest::mouseClick(dlg.AddFolderButton, Qt::LeftButton);
  }
  // Three sources: the two libraries and the damaged c.Data, while notes.txt is left out.
  ASSERT_EQ(dlg.SourceList->count(), 3);
  dlg.TargetKind->setFocus();
  // End selects the last entry, .pak.
  QTest::keyClick(dlg.TargetKind, Qt::Key_End);  // .pak
  ASSERT_EQ(dlg.TargetKind->currentText(), QStringLiteral(".pak"));
  TypeInto(dlg.OutputDir, out);
  TypeInto(dlg.Password, QStringLiteral("pw"));
  {
    ModalScript script;
    script.Message(QStringLiteral("2 个文件转换成功，1 个失败 ！！！"));
    QTest::mouseClick(dlg.ConvertButton, Qt::LeftButton);
  }
  // The log has one line per source in list order, and a failure line carries its reason in
  // parentheses after the name.
  const QStringList log = dlg.Log->toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(log.size(), 3);
  EXPECT_EQ(log[0], QStringLiteral("成功：a.wzl → a.pak"));
  EXPECT_EQ(log[1], QStringLiteral("成功：b.Data → b.pak"));
  EXPECT_TRUE(log[2].startsWith(QStringLiteral("失败：c.Data（"))) << Str(log[2]);
  EXPECT_FALSE(QFile::exists(out + "/c.pak"));
  for (const auto& [name, count] : {std::pair{"a.pak", 4}, {"b.pak", 2}}) {
    // Each package opens only with the password it was written with, and Validated confirms it.
    auto lib = OpenLibrary(Str(out + "/" + name), "pw");
    ASSERT_TRUE(lib && lib->Validated()) << name;
    EXPECT_EQ(lib->ImageCount(), count) << name;
    for (int i = 0; i < count; ++i) EXPECT_EQ(Facts(*lib, i), (ImageFacts{4 + i, 3, i, -i}));
  }
  // Again: the two files exist; declining to replace lists them.
  {
    ModalScript script;
    // On the second run both outputs exist, so the question counts 2 files; answering no makes
    // those two fail, and c.Data fails again, giving 0 converted and 3 failed.
    script.Question(QStringLiteral("输出文件夹中已有 2 个同名文件，要替换它们吗？"), false)
        .Message(QStringLiteral("0 个文件转换成功，3 个失败 ！！！"));
    QTest::mouseClick(dlg.ConvertButton, Qt::LeftButton);
  }
}

TEST_F(DialogsOnLibrary, BatchCommandsRefuseAMissingFolderAndStayOpen) {
  auto doc = OnDocument(MakeLibrary(Path("lib.wzl"), 3));
  TWMImages* lib = doc->Library();
  const struct {
    QString folder;
    const char* message;
  } cases[] = {
      {QString(), opsmsg::kNoFolder},
      {QStringLiteral("   "), opsmsg::kNoFolder},
      {dir.filePath(QStringLiteral("nowhere")), opsmsg::kFolderMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Str(c.folder));
    // Both dialogs are tried for each case; each stays open after its message, so BitBtnClose must
    // be pressed.
    for (const QString& title : {QStringLiteral("批量导入图片"), QStringLiteral("批量导出图片")}) {
      ModalScript script;
      script
          .Press(title, QStringLiteral("BitBtnOK"),
                 [&](QWidget* w) { SetText(w, "EditFileDir", c.folder); })
          .Message(QString::fromUtf8(c.message))
          .Press(title, QStringLiteral("BitBtnClose"));
      if (title == QStringLiteral("批量导入图片"))
        ImportResource(nullptr, *doc, 0);
      else
        ExportResource(nullptr, *doc, 0, 2);
    }
    // A refused import added nothing to the three images.
    EXPECT_EQ(lib->ImageCount(), 3);
  }
}

TEST_F(DialogsOnLibrary, ExportOfAnInvalidRangeSaysNothing) {
  auto doc = OnDocument(MakeLibrary(Path("lib.wzl"), 3));
  ModalScript script;
  script.Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnOK"), [&](QWidget* w) {
    SetText(w, "EditFileDir", dir.path());
    SetText(w, "EditY", QStringLiteral("3"));  // the image count: out of range
  });
  // No Message step comes between the two presses, so the out-of-range export must show no message
  // box.
  script.Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnClose"));
  ExportResource(nullptr, *doc, 0, 2);
  // Nothing was written under the folder the export would use, named after lib.wzl.
  EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("lib"))).isEmpty());
}

// A library whose edits fail with an error, as a damaged or read-only file would.
class FailingLibrary : public TWMImages {
 public:
  // Setting the protected count and index list directly makes the library report `count` images
  // without any file behind it.
  explicit FailingLibrary(int count) {
    FImageCount = count;
    m_IndexList.assign(count, 0);
  }
  // Add and Delete throw, so both an import and a delete reach the error path.
  bool Add(TGraphic*, int32_t, int32_t, TGraphicType) override { throw SelvaneError("disk full"); }
  bool Delete(int32_t, int32_t) override { throw SelvaneError("disk full"); }
};

TEST_F(DialogsOnLibrary, AnErrorOfTheLibraryIsShownAndTheDialogStaysOpen) {
  const QString pics = dir.filePath(QStringLiteral("pics"));
  ASSERT_TRUE(QDir().mkpath(pics));
  SavePicture(pics + QStringLiteral("/1.bmp"), 4, 4, qRgb(9, 9, 9));
  struct Case {
    QString title;
    std::function<void(TLibraryDocument&)> open;
  } cases[] = {
      {QStringLiteral("批量导入图片"),
       [](TLibraryDocument& doc) { ImportResource(nullptr, doc, 0); }},
      {QStringLiteral("删除图片"),
       [](TLibraryDocument& doc) { RunDeleteDialog(nullptr, doc, 1, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.title));
    // A fresh five-image FailingLibrary for each case.
    const auto doc = OnDocument(std::make_unique<FailingLibrary>(5));
    ModalScript script;
    script
        .Press(c.title, QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
                 // Only the import dialog has a folder box; the delete dialog is confirmed as it
                 // opens.
                 if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("EditFileDir")))
                   e->setText(pics);
               })
        .Then(QStringLiteral("Selvane"),
              [](QWidget* w) {
                // The error box has the title Selvane, and its text is the exception's message.
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), QStringLiteral("disk full"));
                QTimer::singleShot(0, box, [box] {
                  // Ok is clicked from a zero-delay timer, after this callback returns.
                  QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                });
              })
        .Press(c.title, QStringLiteral("BitBtnClose"), [](QWidget* w) {
          // After the error the dialog is usable again: OK enabled and no command running.
          EXPECT_TRUE(Child<QAbstractButton>(w, "BitBtnOK")->isEnabled());
          EXPECT_FALSE(static_cast<TBatchDialog*>(w)->Working());
        });
    c.open(*doc);
  }
}

// ---------------------------------------------------------------- 删除图片 dialog

TEST(DelImagesDialog, InitialState) {
  TuFrmDelImages dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("删除图片"));
  EXPECT_EQ(dlg.RadioGroup->title(), QStringLiteral("删除方式"));
  EXPECT_EQ(dlg.RadioGroup->ItemIndex(), 0);
  EXPECT_EQ(dlg.RadioGroup->Button(0)->text(), QStringLiteral("彻地删除"));
  EXPECT_EQ(dlg.RadioGroup->Button(1)->text(), QStringLiteral("空图片替换"));
  EXPECT_EQ(dlg.RadioGroup->Button(2)->text(), QStringLiteral("空图片标记微端下载"));
  EXPECT_EQ(dlg.cxGroupBox1->title(), QStringLiteral("图片编号"));
  EXPECT_TRUE(dlg.BitBtnOK->isDefault());
}

// Each case starts from ten images. Deleting 2..4 removes three, so 7 remain and old image 5
// slides to index 2. Start -5 clamps to 0, so 0..3 go and 6 remain. End 99 clamps to 9, so 8..9 go
// and 8 remain. Start 7 above end 2 removes only image 2, so 9 remain and old image 3 sits at
// index 2. Modes 1 and 2 keep all ten and empty 2..4.
TEST_F(DialogsOnLibrary, DeleteModes) {
  struct Case {
    const char* name;
    int mode;
    QString start, end;
    QString message;  // empty: no message
    int count;
    std::vector<int> entries;  // index entries that must be empty (<1): -1 marks the mini client
    int movedFrom;             // the image now at index 2 was this one (-1: not checked)
  } cases[] = {
      {"delete 2..4 of 10", 0, "2", "4", QStringLiteral("图片删除成功 ！！！"), 7, {}, 5},
      {"blank 2..4", 1, "2", "4", QStringLiteral("图片删除成功 ！！！"), 10, {2, 3, 4}, -1},
      {"mini client 2..4",
       2,
       "2",
       "4",
       QStringLiteral("图片微端标记成功 ！！！"),
       10,
       {2, 3, 4},
       -1},
      {"start -5 clamps to 0", 0, "-5", "3", QStringLiteral("图片删除成功 ！！！"), 6, {}, -1},
      {"end beyond the last clamps",
       0,
       "8",
       "99",
       QStringLiteral("图片删除成功 ！！！"),
       8,
       {},
       -1},
      {"start above end acts on the end",
       0,
       "7",
       "2",
       QStringLiteral("图片删除成功 ！！！"),
       9,
       {},
       3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = OnDocument(MakeLibrary(Path(QStringLiteral("del%1.wzl").arg(n++)), 10));
    TWMImages* lib = doc->Library();
    // The expected image is read before the run, since deleting changes which index it has.
    const ImageFacts moved = c.movedFrom >= 0 ? Facts(*lib, c.movedFrom) : ImageFacts{};
    {
      ModalScript script;
      script.Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"), [&](QWidget* w) {
        // Both boxes start with the 6 and 6 passed to RunDeleteDialog.
        EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("6"));
        EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("6"));
        SetText(w, "EditX", c.start);
        SetText(w, "EditY", c.end);
        Check(w, QStringLiteral("RadioGroup_%1").arg(c.mode).toLatin1());
      });
      if (!c.message.isEmpty()) script.Message(c.message);
      RunDeleteDialog(nullptr, *doc, 6, 6);  // returns: the dialog closed itself
    }
    EXPECT_EQ(lib->ImageCount(), c.count);
    for (int i : c.entries) {
      int32_t w = -1, h = -1;
      EXPECT_TRUE(lib->GetImgSize(i, w, h));
      EXPECT_EQ(w, 0);
      // An emptied image reports width 0, and its index entry is 0 when blanked or -1 when marked
      // for the mini client.
      EXPECT_EQ(lib->IndexList()[i], c.mode == 2 ? -1 : 0) << i;
    }
    if (c.movedFrom >= 0) {
      EXPECT_EQ(Facts(*lib, 2), moved);
    }
  }
}

TEST_F(DialogsOnLibrary, DeleteOnAnEmptyLibraryClosesWithoutMessage) {
  auto doc = OnDocument(MakeLibrary(Path("empty.wzl"), 0));
  TWMImages* lib = doc->Library();
  ModalScript script;
  // With no Message step, pressing OK on an empty library must end the dialog without a message
  // box.
  script.Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"));
  RunDeleteDialog(nullptr, *doc, 0, 0);
  // The empty library stays empty.
  EXPECT_EQ(lib->ImageCount(), 0);
}

}  // namespace
