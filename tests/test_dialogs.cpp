// The editor's command dialogs and their main-window commands, driven as a
// user would: every modal dialog and message box is answered from a timer
// by pressing its buttons by object name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "app/dlg_common.h"
#include "app/dlg_createdata.h"
#include "app/dlg_delimages.h"
#include "app/dlg_export.h"
#include "app/dlg_imginput.h"
#include "app/dlg_inputmany.h"
#include "app/dlg_xyeditor.h"
#include "app/document.h"
#include "app/dragfromshell.h"
#include "app/errorbox.h"
#include "app/imagegrid.h"
#include "app/mainwindow.h"
#include "app/viewer.h"
#include "core/graphic.h"
#include "core/picfile.h"
#include "core/wmimages.h"
#include "formats/factory.h"
#include "ops/ops.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char arg0[] = "test_dialogs";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) app_ = std::make_unique<TSelvaneApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// ---------------------------------------------------------------- driving modal windows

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
  // Presses a button of the window (queued, so that the step returns first).
  ModalScript& Press(const QString& title, const QString& button,
                     std::function<void(QWidget*)> before = {}) {
    return Then(title, [this, button, before](QWidget* w) {
      if (before) before(w);
      auto* b = w->findChild<QAbstractButton*>(button);
      ASSERT_NE(b, nullptr) << "no button " << button.toStdString();
      // Once the press has run its course the same window may be answered again.
      QTimer::singleShot(0, b, [this, b] {
        b->click();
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

template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << "no control " << name;
  return c;
}
void SetText(QWidget* w, const char* name, const QString& text) {
  if (auto* e = Child<QLineEdit>(w, name)) e->setText(text);
}
void Check(QWidget* w, const char* name) {
  if (auto* b = Child<QAbstractButton>(w, name)) b->setChecked(true);
}

// ---------------------------------------------------------------- fixtures

std::string Str(const QString& s) { return s.toStdString(); }

// A picture whose pixels depend on `seed`, 8 bits in the main palette.
std::unique_ptr<TDib> Picture(int w, int h, int seed) {
  auto dib = std::make_unique<TDib>(8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib->ScanLine(y)[x] = static_cast<uint8_t>(seed * 7 + x + 3 * y + 1);
  return dib;
}

// A library of `count` images: image i is (4 + i) x 3 with offset (i, -i).
std::unique_ptr<TWMImages> MakeLibrary(const std::string& path, int count) {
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

// A document holding `lib`, as the window hands its library to the dialogs.
std::unique_ptr<TLibraryDocument> OnDocument(std::unique_ptr<TWMImages> lib) {
  auto doc = std::make_unique<TLibraryDocument>();
  doc->Adopt(std::move(lib));
  return doc;
}

struct ImageFacts {
  int32_t w = 0, h = 0, x = 0, y = 0;
  bool operator==(const ImageFacts&) const = default;
};
ImageFacts Facts(TWMImages& lib, int i) {
  ImageFacts f;
  EXPECT_TRUE(lib.GetImgSize(i, f.w, f.h, f.x, f.y)) << "image " << i;
  return f;
}

// Saves a picture file of the given size and colour (a 24-bit BMP or a PNG by the name).
void SavePicture(const QString& path, int w, int h, QRgb colour) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(colour);
  ASSERT_TRUE(img.save(path)) << Str(path);
}

// ---------------------------------------------------------------- 图片导入 dialog

TEST(ImgInputDialog, StartsWithItsCaptionsAndAppendMode) {
  TuFrmImgInput dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("图片导入"));
  EXPECT_EQ(dlg.cxRadioGroup1->title(), QStringLiteral("导入方式"));
  EXPECT_EQ(dlg.cxRadioGroup1->ItemIndex(), 2);
  EXPECT_EQ(dlg.cxRadioGroup1->Button(0)->text(), QStringLiteral("覆盖图片"));
  EXPECT_EQ(dlg.cxRadioGroup1->Button(1)->text(), QStringLiteral("插入图片"));
  EXPECT_EQ(dlg.cxRadioGroup1->Button(2)->text(), QStringLiteral("添加到末尾"));
  EXPECT_EQ(dlg.EditX->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_TRUE(dlg.cxButton1->isDefault());
  EXPECT_EQ(dlg.cxButton1->text(), QStringLiteral("确定"));
  EXPECT_EQ(dlg.cxButton2->text(), QStringLiteral("取消"));
}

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
        Check(w, c.mode == 0 ? "cxRadioGroup1_0" : "cxRadioGroup1_1");
      });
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
  dlg.SetMaxImageIndex(10);
  EXPECT_EQ(dlg.se_Start->maximum(), 10);
  EXPECT_EQ(dlg.se_End->maximum(), 10);
  EXPECT_EQ(dlg.se_Start->minimum(), 0);
  EXPECT_EQ(dlg.lbl3->text(), QStringLiteral("PS:对于批量减少偏移，\n使用批量增加偏移 X Y 为负数即可。"));
  dlg.rg_XYEditor->SetItemIndex(2);
  dlg.show();  // showing selects mode 0 again
  EXPECT_EQ(dlg.rg_XYEditor->ItemIndex(), 0);
  const struct {
    int mode;
    bool enabled;
  } cases[] = {{1, true}, {0, false}, {2, true}, {0, false}};
  for (const auto& c : cases) {
    dlg.rg_XYEditor->Button(c.mode)->click();
    for (QWidget* w : std::initializer_list<QWidget*>{dlg.se_Start, dlg.se_End, dlg.lbl1, dlg.lbl2})
      EXPECT_EQ(w->isEnabled(), c.enabled) << "mode " << c.mode << " " << Str(w->objectName());
  }
  dlg.close();
}

class DialogsOnLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  std::string Path(const QString& name) const { return Str(dir.filePath(name)); }
  QTemporaryDir dir;
};

TEST_F(DialogsOnLibrary, OffsetModes) {
  struct Case {
    const char* name;
    int mode;
    int start, end;
    QString x, y;
    QString message;
    std::vector<ImageFacts> want;  // images 0..3 afterwards
  } cases[] = {
      {"single sets image 1", 0, 0, 0, "40", "-50", QStringLiteral("图片坐标修改成功 ！！！"),
       {{4, 3, 0, 0}, {5, 3, 40, -50}, {6, 3, 2, -2}, {7, 3, 3, -3}}},
      {"add over 0..2", 2, 0, 2, "-3", "5", QStringLiteral("图片坐标批量修改成功 ！！！"),
       {{4, 3, -3, 5}, {5, 3, -2, 4}, {6, 3, -1, 3}, {7, 3, 3, -3}}},
      {"set 1..3", 1, 1, 3, "8", "9", QStringLiteral("图片坐标批量修改成功 ！！！"),
       {{4, 3, 0, 0}, {5, 3, 8, 9}, {6, 3, 8, 9}, {7, 3, 8, 9}}},
      {"start above end changes nothing", 1, 5, 3, "8", "9",
       QStringLiteral("图片坐标批量修改成功 ！！！"),
       {{4, 3, 0, 0}, {5, 3, 1, -1}, {6, 3, 2, -2}, {7, 3, 3, -3}}},
      {"add beyond 16 bits keeps the low bits", 2, 3, 3, "32767", "0",
       QStringLiteral("图片坐标批量修改成功 ！！！"),
       {{4, 3, 0, 0}, {5, 3, 1, -1}, {6, 3, 2, -2}, {7, 3, -32766, -3}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lib = MakeLibrary(Path(QStringLiteral("off%1.wzl").arg(n++)), 4);
    {
      ModalScript script;
      script
          .Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"),
                 [&](QWidget* w) {
                   EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("1"));
                   EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("-1"));
                   EXPECT_EQ(Child<QSpinBox>(w, "se_End")->maximum(), 4);
                   Child<QAbstractButton>(w, QStringLiteral("rg_XYEditor_%1").arg(c.mode).toLatin1())
                       ->click();
                   Child<QSpinBox>(w, "se_Start")->setValue(c.start);
                   Child<QSpinBox>(w, "se_End")->setValue(c.end);
                   SetText(w, "EditX", c.x);
                   SetText(w, "EditY", c.y);
                 })
          .Message(c.message);
      EditImageOffsets(nullptr, *lib, 1);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Facts(*lib, i), c.want[i]) << "image " << i;
  }
}

TEST_F(DialogsOnLibrary, OffsetSingleWithTextThatIsNotANumberRaisesAndWritesNothing) {
  auto lib = MakeLibrary(Path("off.wzl"), 3);
  ModalScript script;
  script.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"),
               [](QWidget* w) { SetText(w, "EditX", QStringLiteral("1x")); });
  EXPECT_THROW(EditImageOffsets(nullptr, *lib, 2), SelvaneError);
  EXPECT_EQ(Facts(*lib, 2), (ImageFacts{6, 3, 2, -2}));
}

TEST_F(DialogsOnLibrary, OffsetDialogIsNotShownOutsideTheLibrary) {
  auto lib = MakeLibrary(Path("off.wzl"), 3);
  ModalScript script;  // no window may appear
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
  for (QWidget* w : dlg.findChildren<QWidget*>())
    EXPECT_TRUE(w->isEnabled()) << Str(w->objectName());
}

TEST(InputManyDialog, ControlRules) {
  // Each row: the radio button clicked, then the expected state.
  struct Row {
    const char* click;
    bool folder, placementEnabled, placementChecked, sameChecked, emptyInsert;
  } rows[] = {
      {"RadioGroup3_1", true, true, false, true, false},   // 按编号插入: no other change
      {"RadioGroup1_3", false, false, false, true, false},  // 空图片
      {"RadioGroup3_0", false, false, false, true, true},   // 从末尾添加
      {"RadioGroup3_2", false, false, false, true, false},  // 按编号覆盖
      {"RadioGroup1_2", true, true, true, false, false},    // 坐标
      {"RadioGroup1_1", true, true, true, false, false},    // 图片
      {"RadioGroup3_0", true, true, true, false, true},
      {"RadioGroup1_0", true, true, true, false, true},     // 图片和坐标
  };
  TuFrmInputMany dlg;
  dlg.RadioButton2->setChecked(true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.click);
    Child<QAbstractButton>(&dlg, r.click)->click();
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
  for (TBatchDialog* d : std::initializer_list<TBatchDialog*>{&a, &b, &c}) {
    SCOPED_TRACE(Str(d->windowTitle()));
    d->SetDocument(&doc);
    d->show();
    {
      TLibraryDocument::TBusy running(doc);
      EXPECT_TRUE(d->Working());
      EXPECT_FALSE(d->BitBtnOK->isEnabled());
      EXPECT_FALSE(d->BitBtnClose->isEnabled());
      EXPECT_FALSE(d->close());
      d->reject();
      EXPECT_TRUE(d->isVisible());
    }
    EXPECT_FALSE(d->Working());
    EXPECT_TRUE(d->BitBtnOK->isEnabled());
    EXPECT_TRUE(d->BitBtnClose->isEnabled());
    EXPECT_TRUE(d->close());
  }
  // A dialog given a document that is already busy starts locked.
  TuFrmExport late;
  TLibraryDocument::TBusy running(doc);
  late.SetDocument(&doc);
  EXPECT_FALSE(late.BitBtnOK->isEnabled());
}

TEST_F(DialogsOnLibrary, ExportThenImportRoundTripThroughTheDialogs) {
  auto srcDoc = OnDocument(MakeLibrary(Path("hero.wzl"), 5));
  TWMImages* src = srcDoc->Library();
  // Image 3 becomes an empty image that still carries an offset.
  src->BeginUpdate();
  ASSERT_TRUE(src->Replace(3, nullptr, 11, 12, gtDIB));
  src->EndUpdate();
  const QString out = dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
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
  const QString exportDir = out + QStringLiteral("/hero");
  for (const char* name : {"00000.BMP", "00004.BMP", "Placements/00002.BMP.txt"})
    EXPECT_TRUE(QFile::exists(exportDir + "/" + name)) << name;
  EXPECT_EQ(QFileInfo(exportDir + "/00003.BMP").size(), 0);

  auto dstDoc = OnDocument(MakeLibrary(Path("copy.wzl"), 0));
  TWMImages* dst = dstDoc->Library();
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
                 EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("0"));
                 EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("-1"));
                 SetText(w, "EditFileDir", exportDir);
               })
        .Message(QStringLiteral("图片导入成功 ！！！"));
    ImportResource(nullptr, *dstDoc, 0);  // closes itself after the message
  }
  ASSERT_EQ(dst->ImageCount(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Facts(*dst, i), Facts(*src, i));
    auto a = src->GetGraphic(i);
    auto b = dst->GetGraphic(i);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) {
      EXPECT_EQ(a->ToQImage(), b->ToQImage());
    }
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
  script.Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnClose"));
  ExportResource(nullptr, *doc, 0, 2);
  EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("lib"))).isEmpty());
}

// A library whose edits fail with an error, as a damaged or read-only file would.
class FailingLibrary : public TWMImages {
 public:
  explicit FailingLibrary(int count) { FImageCount = count; m_IndexList.assign(count, 0); }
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
      {QStringLiteral("批量导入图片"), [](TLibraryDocument& doc) { ImportResource(nullptr, doc, 0); }},
      {QStringLiteral("删除图片"), [](TLibraryDocument& doc) { DeleteImages(nullptr, doc, 1, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.title));
    const auto doc = OnDocument(std::make_unique<FailingLibrary>(5));
    ModalScript script;
    script
        .Press(c.title, QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
                 if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("EditFileDir"))) e->setText(pics);
               })
        .Then(QStringLiteral("Selvane"),
              [](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), QStringLiteral("disk full"));
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
              })
        .Press(c.title, QStringLiteral("BitBtnClose"), [](QWidget* w) {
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
      {"mini client 2..4", 2, "2", "4", QStringLiteral("图片微端标记成功 ！！！"), 10, {2, 3, 4}, -1},
      {"start -5 clamps to 0", 0, "-5", "3", QStringLiteral("图片删除成功 ！！！"), 6, {}, -1},
      {"end beyond the last clamps", 0, "8", "99", QStringLiteral("图片删除成功 ！！！"), 8, {}, -1},
      {"start above end acts on the end", 0, "7", "2", QStringLiteral("图片删除成功 ！！！"), 9, {},
       3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = OnDocument(MakeLibrary(Path(QStringLiteral("del%1.wzl").arg(n++)), 10));
    TWMImages* lib = doc->Library();
    const ImageFacts moved = c.movedFrom >= 0 ? Facts(*lib, c.movedFrom) : ImageFacts{};
    {
      ModalScript script;
      script.Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"), [&](QWidget* w) {
        EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("6"));
        EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("6"));
        SetText(w, "EditX", c.start);
        SetText(w, "EditY", c.end);
        Check(w, QStringLiteral("RadioGroup_%1").arg(c.mode).toLatin1());
      });
      if (!c.message.isEmpty()) script.Message(c.message);
      DeleteImages(nullptr, *doc, 6, 6);  // returns: the dialog closed itself
    }
    EXPECT_EQ(lib->ImageCount(), c.count);
    for (int i : c.entries) {
      int32_t w = -1, h = -1;
      EXPECT_TRUE(lib->GetImgSize(i, w, h));
      EXPECT_EQ(w, 0);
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
  script.Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"));
  DeleteImages(nullptr, *doc, 0, 0);
  EXPECT_EQ(lib->ImageCount(), 0);
}

// ---------------------------------------------------------------- main-window commands

class WindowCommands : public DialogsOnLibrary {
 protected:
  void SetUp() override {
    DialogsOnLibrary::SetUp();
    win = std::make_unique<TFMain>(dir.filePath(QStringLiteral("History.txt")));
  }
  void TearDown() override {
    EXPECT_FALSE(win->Document->Busy());
    win.reset();
  }
  // Builds a library of `count` images on disk and opens it in the window.
  void Open(const QString& name, int count) {
    MakeLibrary(Path(name), count);
    win->openwil(dir.filePath(name));
    ASSERT_TRUE(win->Document->Library());
    ASSERT_EQ(win->Document->Library()->ImageCount(), count);
  }
  void SelectCell(int index) {
    win->DrawGrid->SetRow(index / 10);
    win->DrawGrid->SetCol(index % 10);
    ASSERT_EQ(win->CurrentCellIndex(), index);
  }
  TWMImages& Lib() { return *win->Document->Library(); }
  QToolButton* Button(const char* name) {
    auto* b = win->findChild<QToolButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  // Drops files on the window as the desktop shell would.
  void Drop(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    QMimeData mime;
    mime.setUrls(urls);
    // The toolkit delivers a drop only to the widget that accepted the drag.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent ev(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win.get(), &ev);
  }

  std::unique_ptr<TFMain> win;
};

TEST_F(WindowCommands, ImportOnePicture) {
  struct Case {
    const char* name;
    int mode;
    int cell;
    QString message;  // empty: none may appear
    int count;
    int at;  // where the 16 x 16 picture must be (-1: nowhere)
  } cases[] = {
      {"append to 10 images", 2, 0, QStringLiteral("图片导入成功 ！！！"), 11, 10},
      {"replace image 3", 0, 3, QStringLiteral("图片导入成功 ！！！"), 10, 3},
      {"insert before image 3", 1, 3, QStringLiteral("图片导入成功 ！！！"), 11, 3},
      {"replace on the empty part of the last row", 0, 15, QString(), 10, -1},
  };
  const QString bmp = dir.filePath(QStringLiteral("pic.bmp"));
  SavePicture(bmp, 16, 16, qRgb(255, 0, 0));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(QStringLiteral("imp%1.wzl").arg(n++), 10);
    SelectCell(c.cell);
    {
      ModalScript script;
      script.File(bmp).Press(QStringLiteral("图片导入"), QStringLiteral("cxButton1"),
                             [&](QWidget* w) {
                               SetText(w, "EditX", QStringLiteral("7"));
                               SetText(w, "EditY", QStringLiteral("-8"));
                               Check(w, QStringLiteral("cxRadioGroup1_%1").arg(c.mode).toLatin1());
                             });
      if (!c.message.isEmpty()) script.Message(c.message);
      Button("RzToolButton4")->click();
    }
    EXPECT_EQ(Lib().ImageCount(), c.count);
    EXPECT_EQ(win->DrawGrid->RowCount(), c.count / 10 + 1);
    if (c.at >= 0) {
      EXPECT_EQ(Facts(Lib(), c.at), (ImageFacts{16, 16, 7, -8}));
    }
    if (c.mode == 1) {
      EXPECT_EQ(Facts(Lib(), c.at + 1), (ImageFacts{7, 3, 3, -3}));
    }
  }
}

TEST_F(WindowCommands, ImportOfAFileThatDoesNotLoadAsksNothing) {
  Open(QStringLiteral("lib.wzl"), 3);
  const QString bad = dir.filePath(QStringLiteral("bad.bmp"));
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();
  {
    ModalScript script;
    script.File(bad);  // then no dialog and no message
    Button("RzToolButton4")->click();
  }
  EXPECT_EQ(Lib().ImageCount(), 3);
}

TEST_F(WindowCommands, DroppedPicturesInsertedAtTheCurrentCellEndUpReversed) {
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
  EXPECT_EQ(win->DragFromShell->Fnamelist, files);
  ASSERT_EQ(Lib().ImageCount(), 13);
  EXPECT_EQ(Facts(Lib(), 4).w, 12);
  EXPECT_EQ(Facts(Lib(), 5).w, 11);
  EXPECT_EQ(Facts(Lib(), 6).w, 10);
  EXPECT_EQ(Facts(Lib(), 7), (ImageFacts{8, 3, 4, -4}));
  EXPECT_EQ(win->DrawGrid->RowCount(), 2);
}

TEST_F(WindowCommands, DropWithAFolderLastImportsNothing) {
  Open(QStringLiteral("lib.wzl"), 10);
  const QString a = dir.filePath(QStringLiteral("a.bmp"));
  const QString b = dir.filePath(QStringLiteral("b.bmp"));
  SavePicture(a, 4, 4, qRgb(1, 2, 3));
  SavePicture(b, 4, 4, qRgb(1, 2, 3));
  {
    ModalScript script;  // nothing may be asked
    Drop({a, b, dir.path()});
  }
  EXPECT_EQ(win->DragFromShell->Fnamelist.size(), 3);
  EXPECT_EQ(Lib().ImageCount(), 10);
}

TEST_F(WindowCommands, ExportOneImageNamesItByItsIndex) {
  Open(QStringLiteral("big.wzl"), 50);
  SelectCell(42);
  const QString out = dir.filePath(QStringLiteral("D"));
  ASSERT_TRUE(QDir().mkpath(out));
  {
    ModalScript script;
    script
        .Then(QString(),
              [&](QWidget* w) {
                EXPECT_EQ(w->windowTitle(), QStringLiteral("保存为BMP 图片文件"));
                auto* fd = qobject_cast<QFileDialog*>(w);
                fd->selectFile(out + QStringLiteral("/foo.png"));
                QTimer::singleShot(0, fd, [fd] { QMetaObject::invokeMethod(fd, "accept"); });
              })
        .Message(QStringLiteral("图片导出成功 ！！！"));
    Button("RzToolButton5")->click();
  }
  EXPECT_FALSE(QFile::exists(out + QStringLiteral("/foo.png")));
  const QImage written(out + QStringLiteral("/00042.BMP"), "BMP");
  ASSERT_FALSE(written.isNull());
  EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), Lib().GetGraphic(42)->ToQImage());
}

TEST_F(WindowCommands, OffsetsAddedOverARange) {
  Open(QStringLiteral("lib.wzl"), 4);
  SelectCell(0);
  {
    ModalScript script;
    script
        .Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1"),
               [](QWidget* w) {
                 Check(w, "rg_XYEditor_2");
                 Child<QSpinBox>(w, "se_End")->setValue(2);
                 SetText(w, "EditX", QStringLiteral("-3"));
                 SetText(w, "EditY", QStringLiteral("5"));
               })
        .Message(QStringLiteral("图片坐标批量修改成功 ！！！"));
    Button("RzToolButton8")->click();
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Facts(Lib(), i), (ImageFacts{4 + i, 3, i - 3, 5 - i}));
  EXPECT_EQ(Facts(Lib(), 3), (ImageFacts{7, 3, 3, -3}));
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
       [&](ModalScript& s) { s.File(bmp).Press(QStringLiteral("图片导入"), QStringLiteral("cxButton1")); },
       "RzToolButton4", QStringLiteral("图片导入成功 ！！！")},
      {"导出", [&](ModalScript& s) { s.File(out + QStringLiteral("/x.bmp")); },
       "RzToolButton5", QStringLiteral("图片导出成功 ！！！")},
      {"坐标",
       [&](ModalScript& s) { s.Press(QStringLiteral("偏移坐标"), QStringLiteral("cxButton1")); },
       "RzToolButton8", QStringLiteral("图片坐标修改成功 ！！！")},
  };
  Open(QStringLiteral("lib.wzl"), 10);
  win->show();
  SelectCell(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = Lib().ImageCount();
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
        rows = win->DrawGrid->RowCount();
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
      });
      Button(c.button)->click();
    }
    EXPECT_FALSE(busy);
    EXPECT_EQ(rows, Lib().ImageCount() / 10 + 1);
    EXPECT_GE(Lib().ImageCount(), count);
  }
  EXPECT_EQ(Lib().ImageCount(), 11);
}

TEST_F(WindowCommands, BatchExportAndImportThroughTheToolbar) {
  Open(QStringLiteral("hero.wzl"), 12);
  SelectCell(0);
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) {
                 EXPECT_EQ(Child<QLineEdit>(w, "EditY")->text(), QStringLiteral("11"));
                 SetText(w, "EditFileDir", dir.path());
               })
        .Message(QStringLiteral("图片导出成功 ！！！"))
        .Press(QStringLiteral("批量导出图片"), QStringLiteral("BitBtnClose"));
    Button("RzToolButton7")->click();
  }
  Open(QStringLiteral("copy.wzl"), 0);
  {
    ModalScript script;
    script
        .Press(QStringLiteral("批量导入图片"), QStringLiteral("BitBtnOK"),
               [&](QWidget* w) { SetText(w, "EditFileDir", dir.filePath(QStringLiteral("hero"))); })
        .Message(QStringLiteral("图片导入成功 ！！！"));
    Button("RzToolButton6")->click();
  }
  ASSERT_EQ(Lib().ImageCount(), 12);
  EXPECT_EQ(win->DrawGrid->RowCount(), 2);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Facts(Lib(), i), (ImageFacts{4 + i, 3, i, -i}));
}

TEST_F(WindowCommands, DeleteFromTheLastSelection) {
  Open(QStringLiteral("lib.wzl"), 10);
  g_nIndex = 2;
  {
    ModalScript script;
    script
        .Press(QStringLiteral("删除图片"), QStringLiteral("BitBtnOK"),
               [](QWidget* w) {
                 EXPECT_EQ(Child<QLineEdit>(w, "EditX")->text(), QStringLiteral("2"));
                 SetText(w, "EditY", QStringLiteral("4"));
               })
        .Message(QStringLiteral("图片删除成功 ！！！"));
    Button("RzToolButton9")->click();
  }
  EXPECT_EQ(Lib().ImageCount(), 7);
  EXPECT_EQ(Facts(Lib(), 2), (ImageFacts{9, 3, 5, -5}));
  EXPECT_EQ(win->DrawGrid->RowCount(), 1);
}

TEST_F(WindowCommands, CommandsWithoutALibraryDoNothing) {
  ASSERT_FALSE(win->Document->Library());
  ModalScript script;  // nothing may be shown
  Button("RzToolButton4")->click();
  Button("RzToolButton5")->click();
  Button("RzToolButton6")->click();
  Button("RzToolButton7")->click();
  Button("RzToolButton8")->click();
  Button("RzToolButton9")->click();
  Button("RzToolButton12")->click();
  Button("RzToolButton13")->click();
  const QString bmp = dir.filePath(QStringLiteral("pic.bmp"));
  SavePicture(bmp, 4, 4, qRgb(1, 2, 3));
  Drop({bmp});
}

TEST_F(WindowCommands, NewLibraryOfEachKind) {
  struct Case {
    const char* name;
    int kind;
    QString file;
    QString password;     // typed into the prompt ("" and no prompt for .wzl)
    const char* promptButton;
    bool saveConfirmed;
  } cases[] = {
      {"Data with a password", 0, "new.Data", "secret", "cxButton1", true},
      {"wzl", 1, "new.wzl", QString(), nullptr, true},
      {"pak, prompt cancelled after typing", 2, "new.Pak", "typed", "cxButton2", true},
      {"Data without a password", 0, "open.Data", QString(), "cxButton1", true},
      {"save dialog cancelled", 1, "never.wzl", QString(), nullptr, false},
  };
  Open(QStringLiteral("before.wzl"), 3);
  const QString pane = win->RzStatusPane1->text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWMImages* before = win->Document->Library();
    {
      ModalScript script;
      script.Press(QStringLiteral("新建"), QStringLiteral("cxButton1"), [&](QWidget* w) {
        Check(w, QStringLiteral("RadioGroup_%1").arg(c.kind).toLatin1());
      });
      if (c.promptButton)
        script.Press(QStringLiteral("素材加密"), QString::fromLatin1(c.promptButton),
                     [&](QWidget* w) {
                       EXPECT_EQ(Child<QLabel>(w, "LabelCaption")->text(),
                                 QStringLiteral("请输入密码："));
                       SetText(w, "EditPwd", c.password);
                     });
      if (c.saveConfirmed)
        script.File(dir.filePath(c.file));
      else
        script.CancelFile();
      Button("RzToolButton3")->click();
    }
    if (!c.saveConfirmed) {
      EXPECT_EQ(win->Document->Library(), before);
      EXPECT_FALSE(QFile::exists(dir.filePath(c.file)));
      continue;
    }
    ASSERT_TRUE(win->Document->Library());
    EXPECT_EQ(win->Document->Library()->ImageCount(), 0);
    EXPECT_EQ(QFileInfo(QString::fromStdString(win->Document->Library()->FileName())).fileName(), c.file);
    EXPECT_EQ(win->DrawGrid->RowCount(), 1);
    EXPECT_EQ(win->RzStatusPane1->text(), pane);  // not announced like an opened file
    // Re-opened with a wrong password, a protected package refuses; with
    // the right one (or none when none was set) it opens validated.
    for (const QString& tried : {QStringLiteral("wrong"), c.password}) {
      auto lib = CreateImages(Str(dir.filePath(c.file)), true);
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
  }
}

// A Data package whose images carry empty margins: image i is 20 x 20 with
// columns 3..10 and rows 5..12 filled.
void MakeMarginLibrary(const std::string& path, int count) {
  auto lib = CreateImageFile(path, "");
  ASSERT_TRUE(lib);
  lib->Initialize();
  lib->BeginUpdate();
  for (int i = 0; i < count; ++i) {
    TDib pic(8, 20, 20);
    for (int y = 5; y <= 12; ++y)
      for (int x = 3; x <= 10; ++x) pic.ScanLine(y)[x] = static_cast<uint8_t>(100 + i);
    pic.FlipVertical();
    ASSERT_TRUE(lib->Add(&pic, 0, 0, gtDIB));
  }
  lib->EndUpdate();
}

TEST_F(WindowCommands, OptimiseEveryImageShowsProgressThenTheTime) {
  for (int count : {5, 0}) {
    SCOPED_TRACE(count);
    const QString name = QStringLiteral("fit%1.Data").arg(count);
    MakeMarginLibrary(Path(name), count);
    win->openwil(dir.filePath(name));
    ASSERT_TRUE(win->Document->Library());
    // What the window looks like while the run lets its messages run.
    bool seen = false, locked = false, pie = false;
    QString label;
    QTimer::singleShot(0, [&] {
      seen = true;
      locked = !Button("RzToolButton4")->isEnabled() && !Button("RzToolButton3")->isEnabled() &&
               !Button("RzToolButton13")->isEnabled();
      pie = win->Gauge1->isVisible() || !win->Gauge1->isHidden();
      label = win->Label1->text();
    });
    win->show();
    Button("RzToolButton13")->click();
    if (count > 0) {
      EXPECT_TRUE(seen);
      EXPECT_TRUE(locked);
      EXPECT_TRUE(pie);
      EXPECT_EQ(label, QStringLiteral("进度：0/5"));
      EXPECT_EQ(win->Gauge1->Maximum(), 5);
      EXPECT_EQ(win->Gauge1->Progress(), 4);  // never reaches the maximum
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^用时: \\d+$")).match(win->Label1->text()).hasMatch())
        << Str(win->Label1->text());
    EXPECT_FALSE(win->Label1->isHidden());
    EXPECT_TRUE(win->Gauge1->isHidden());
    EXPECT_TRUE(Button("RzToolButton4")->isEnabled());
    EXPECT_TRUE(Button("RzToolButton13")->isEnabled());
    ASSERT_EQ(Lib().ImageCount(), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(Facts(Lib(), i), (ImageFacts{8, 8, 2, 4})) << i;
    QCoreApplication::processEvents();  // let the pending timer go before the next round
  }
}

TEST_F(WindowCommands, OptimiseOneImageUsesTheLastSelection) {
  MakeMarginLibrary(Path("fit.Data"), 3);
  win->openwil(dir.filePath(QStringLiteral("fit.Data")));
  ASSERT_TRUE(win->Document->Library());
  for (const auto& [index, changed] : {std::pair{5, false}, {-1, false}, {1, true}}) {
    g_nIndex = index;
    Button("RzToolButton12")->click();
    EXPECT_EQ(Facts(Lib(), 1).w, changed ? 8 : 20) << index;
  }
  EXPECT_EQ(Facts(Lib(), 0).w, 20);
  EXPECT_EQ(Facts(Lib(), 2).w, 20);
}

}  // namespace
