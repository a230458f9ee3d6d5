#include "app/mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "app/dlg_anim.h"
#include "app/dlg_common.h"
#include "app/document.h"
#include "app/dragfromshell.h"
#include "app/errorbox.h"
#include "app/history.h"
#include "app/imagegrid.h"
#include "app/language.h"
#include "app/passworddialog.h"
#include "app/settings.h"
#include "app/toolstrip.h"
#include "app/viewer.h"
#include "formats/kinds.h"
#include "ops/ops.h"
#include "ops/rgba.h"

TFMain* FMain = nullptr;
int32_t g_nIndex = 0;
int32_t 当前桢 = 0;

namespace {
const QString kWindowCaption = QStringLiteral("Selvane  [2021-08-18]");
constexpr float kMaxWheelZoom = 20.0f;
constexpr float kMinWheelZoom = 0.2f;

// Rounds to the nearest integer, halves to even.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// "Text that is not a whole number" -> nullopt-like flag.
bool ReadInt(const QString& s, int& out) {
  bool ok = false;
  const int v = s.trimmed().toInt(&ok, 10);
  if (ok) out = v;
  return ok;
}

QString InfoText(int Index, int w, int h, int px, int py) {
  return QCoreApplication::translate("TFMain", "序号:%1 宽:%2 高:%3 偏移坐标:%4,%5")
      .arg(Index)
      .arg(w)
      .arg(h)
      .arg(px)
      .arg(py);
}

QString PositionText(int Index, int Count) {
  return QStringLiteral("%1/%2").arg(Index + 1).arg(Count);
}
}  // namespace

void TStatusPane::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  if (e->button() == Qt::LeftButton) emit Clicked();
}

// ---------------------------------------------------------------------------
// Fit rule of the grid cells

QRect FitRect(int W, int H, const QRect& ARect) {
  const int RW = ARect.width();
  const int RH = ARect.height();
  if (W <= RW && H <= RH) return {ARect.left(), ARect.top(), std::max(W, 0), std::max(H, 0)};
  if (W <= 0 || H <= 0) return {ARect.left(), ARect.top(), 0, 0};
  const double AScaleW = static_cast<double>(RW) / W;
  const double AScaleH = static_cast<double>(RH) / H;
  const double scale = AScaleW <= AScaleH ? AScaleW : AScaleH;
  return {ARect.left(), ARect.top(), RoundEven(W * scale), RoundEven(H * scale)};
}

void StretchBlt(const TGraphic& ABmp, QPainter* Canvas, const QRect& ARect) {
  if (ABmp.Empty()) return;
  const QRect target = FitRect(ABmp.Width(), ABmp.Height(), ARect);
  if (target.isEmpty()) return;
  Canvas->save();
  Canvas->setRenderHint(QPainter::SmoothPixmapTransform, false);
  Canvas->setCompositionMode(QPainter::CompositionMode_SourceOver);
  Canvas->drawImage(target, ABmp.ToQImage());
  Canvas->restore();
}

namespace {
// The thumbnail of a picture (null for none) for a cell of the given size:
// the picture shrunk by the fit rule, top-left in the cell. Safe on any
// thread.
TThumbnailCache::TThumb ThumbnailOf(const TGraphic* g, const QSize& ACell) {
  TThumbnailCache::TThumb t;
  if (g && !g->Empty()) {
    const QRect cell(QPoint(0, 0), ACell);
    const QRect fit = FitRect(g->Width(), g->Height(), cell);
    if (const auto* dib = dynamic_cast<const TDib*>(g)) {
      t.Image = dib->ToQImageScaled(fit.width(), fit.height());
    } else if (!fit.isEmpty()) {
      t.Image = QImage(fit.size(), QImage::Format_ARGB32_Premultiplied);
      t.Image.fill(Qt::transparent);
      QPainter tp(&t.Image);
      StretchBlt(*g, &tp, cell);
    }
  }
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TFMain::TFMain(const QString& AHistoryFile, QWidget* parent)
    : QMainWindow(parent), Document(new TLibraryDocument(this)) {
  if (!FMain) FMain = this;
  setObjectName(QStringLiteral("FMain"));
  setWindowTitle(kWindowCaption);

  auto* central = new QWidget(this);
  auto* lay = new QHBoxLayout(central);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(2);
  auto* left = new QWidget(central);
  left->setObjectName(QStringLiteral("RzPanel1"));
  left->setFixedWidth(240);
  BuildLeftPanel(left);
  auto* right = new QWidget(central);
  right->setObjectName(QStringLiteral("RzPanel2"));
  auto* rlay = new QVBoxLayout(right);
  rlay->setContentsMargins(0, 0, 0, 0);
  rlay->setSpacing(0);
  BuildToolbar(right);
  BuildViewerAndGrid(right);
  lay->addWidget(left);
  lay->addWidget(right, 1);
  setCentralWidget(central);
  BuildStatusBar();
  ConnectCommands();
  UpdateCommandStates();
  resize(1456, 731);

  GFileName = AHistoryFile.isEmpty() ? DefaultHistoryFile() : AHistoryFile;
  FormCreate();
  RestoreWindowState();
}

TFMain::~TFMain() {
  // FormDestroy
  Timer1->stop();
  delete DragFromShell;
  DragFromShell = nullptr;
  if (FMain == this) FMain = nullptr;
}

void TFMain::FormCreate() {
  Src = QImage();
  DragFromShell = new TDragFromShell(this);
  DragFromShell->OnShellDragDrop = [this](QObject* Sender, const QString& FileName) {
    Guarded([&] { DropFiles(Sender, FileName); });
  };
  // A library dropped alone is opened; pictures go into a library that takes them.
  DragFromShell->Accepts = [this](const QStringList& paths) {
    if (paths.size() == 1 && KindOfFile(paths.first().toStdString())) return true;
    return Document->Writable();
  };
  UpdateCommandStates();
  DstImg->OnPaintStage = [this](QPainter* p, const QRect& area) { DstImgPaintStage(p, area); };
  try {
    EnsureHistoryFile(GFileName);
    Addmencapin(QString(), false);
  } catch (...) {
    // Reported once the window is up, like any other command's error.
    QTimer::singleShot(0, this, [msg = CurrentExceptionMessage()] { ShowErrorBox(msg); });
  }
}

void TFMain::BuildLeftPanel(QWidget* host) {
  auto* lay = new QVBoxLayout(host);
  lay->setContentsMargins(0, 0, 0, 0);
  PageControl1 = new QTabWidget(host);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  lay->addWidget(PageControl1);

  // Tab "目录文件": folder tree over the file list.
  auto* tab1 = new QWidget;
  tab1->setObjectName(QStringLiteral("TabSheet1"));
  auto* t1 = new QVBoxLayout(tab1);
  t1->setContentsMargins(2, 2, 2, 2);
  t1->setSpacing(2);
  FDirModel = new QFileSystemModel(this);
  FDirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FDirModel->setRootPath(QDir::rootPath());
  RzDirectoryTree1 = new QTreeView(tab1);
  RzDirectoryTree1->setObjectName(QStringLiteral("RzDirectoryTree1"));
  RzDirectoryTree1->setModel(FDirModel);
  for (int c = 1; c < FDirModel->columnCount(); ++c) RzDirectoryTree1->hideColumn(c);
  RzDirectoryTree1->header()->hide();
  RzDirectoryTree1->setFixedHeight(308);
  t1->addWidget(RzDirectoryTree1);

  auto* row = new QHBoxLayout;
  ComboBox1 = new QComboBox(tab1);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->addItems({QStringLiteral("*.wil"), QStringLiteral("*.wzl"), QStringLiteral("*.pak"),
                       QStringLiteral("*.npak"), QStringLiteral("*.wis")});
  // One more item, the default: every kind of library.
  ComboBox1->addItem(tr("所有图片库"));
  ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
  Button4 = new QPushButton(QStringLiteral("Button4"), tab1);
  Button4->setObjectName(QStringLiteral("Button4"));
  row->addWidget(ComboBox1, 1);
  row->addWidget(Button4);
  t1->addLayout(row);

  FileListBox1 = new QListWidget(tab1);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  FileListBox1->setMinimumHeight(120);
  t1->addWidget(FileListBox1, 1);
  PageControl1->addTab(tab1, tr("目录文件"));

  // Tab "功能设置".
  auto* tab2 = new QWidget;
  tab2->setObjectName(QStringLiteral("TabSheet2"));
  auto* t2 = new QVBoxLayout(tab2);
  t2->setContentsMargins(4, 4, 4, 4);
  auto* show = new QGroupBox(tab2);
  show->setObjectName(QStringLiteral("GroupBox1"));
  auto* sl = new QVBoxLayout(show);
  CheckBox1 = new QCheckBox(tr("显示辅助线"), show);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox2 = new QCheckBox(tr("显示偏移"), show);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  sl->addWidget(CheckBox1);
  sl->addWidget(CheckBox2);
  t2->addWidget(show);

  GroupBox2 = new QGroupBox(tr("播放动画"), tab2);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  auto* al = new QGridLayout(GroupBox2);
  auto spin = [&](const char* name, int value) {
    auto* s = new QSpinBox(GroupBox2);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(INT_MIN, INT_MAX);
    s->setValue(value);
    return s;
  };
  se_Start = spin("se_Start", 0);
  SpinEdit1 = spin("SpinEdit1", 5);
  SpinEdit2 = spin("SpinEdit2", 100);
  al->addWidget(new QLabel(tr("开始图片："), GroupBox2), 0, 0);
  al->addWidget(se_Start, 0, 1);
  al->addWidget(new QLabel(tr("帧数："), GroupBox2), 1, 0);
  al->addWidget(SpinEdit1, 1, 1);
  al->addWidget(new QLabel(tr("播放速度："), GroupBox2), 2, 0);
  al->addWidget(SpinEdit2, 2, 1);
  CheckBox3 = new QCheckBox(tr("循环播放"), GroupBox2);
  CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
  al->addWidget(CheckBox3, 3, 0, 1, 2);
  Button1 = new QPushButton(tr("播放"), GroupBox2);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(tr("停止"), GroupBox2);
  Button2->setObjectName(QStringLiteral("Button2"));
  al->addWidget(Button1, 4, 0);
  al->addWidget(Button2, 4, 1);
  btnExportAnim = new QPushButton(tr("导出动画..."), GroupBox2);
  btnExportAnim->setObjectName(QStringLiteral("btnExportAnim"));
  al->addWidget(btnExportAnim, 5, 0, 1, 2);
  t2->addWidget(GroupBox2);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));

  GroupBox3 = new QGroupBox(tr("批量建pak文件（客户端目录）"), tab2);
  GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
  auto* pl = new QGridLayout(GroupBox3);
  Edit1 = new QLineEdit(GroupBox3);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Button5 = new QPushButton(QStringLiteral("..."), GroupBox3);
  Button5->setObjectName(QStringLiteral("Button5"));
  Button5->setFixedWidth(28);
  Button6 = new QPushButton(tr("建文件"), GroupBox3);
  Button6->setObjectName(QStringLiteral("Button6"));
  Memo1 = new QPlainTextEdit(GroupBox3);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  pl->addWidget(Edit1, 0, 0);
  pl->addWidget(Button5, 0, 1);
  pl->addWidget(Button6, 1, 0, 1, 2);
  pl->addWidget(Memo1, 2, 0, 1, 2);
  t2->addWidget(GroupBox3, 1);
  // "语言": the interface language, used from the next start on.
  auto* languageButton = new QPushButton(tr("语言"), tab2);
  languageButton->setObjectName(QStringLiteral("LanguageButton"));
  auto* languageMenu = new QMenu(languageButton);
  languageMenu->setObjectName(QStringLiteral("LanguageMenu"));
  auto* languageGroup = new QActionGroup(languageMenu);
  const std::pair<QString, language::TChoice> languages[] = {
      {tr("跟随系统"), language::TChoice::System},
      // Each language is named in its own words.
      {QStringLiteral("中文"), language::TChoice::Chinese},
      {QStringLiteral("English"), language::TChoice::English}};
  const char* const languageNames[] = {"LanguageSystem", "LanguageChinese", "LanguageEnglish"};
  for (size_t i = 0; i < std::size(languages); ++i) {
    const language::TChoice choice = languages[i].second;
    QAction* a = languageMenu->addAction(languages[i].first);
    a->setObjectName(QString::fromLatin1(languageNames[i]));
    a->setCheckable(true);
    a->setChecked(choice == language::Chosen());
    languageGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, choice] {
      if (choice == language::Chosen()) return;
      language::Choose(choice);
      ShowInfoMessage(this, tr("语言将在下次启动时生效 ！！！"));
    });
  }
  languageButton->setMenu(languageMenu);
  t2->addWidget(languageButton);
  PageControl1->addTab(tab2, tr("功能设置"));
  PageControl1->setCurrentIndex(0);

  // Start in the current folder; the list shows its libraries. The tree
  // fills its folders in the background: keep the current one in view as the
  // listings of its ancestors arrive, until the user picks another folder.
  // The folder left last time when it is still there, else the current one.
  QString start = settings::Value(settings::kLastFolder, QString());
  if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::currentPath();
  const QModelIndex cwd = FDirModel->index(start);
  if (cwd.isValid()) {
    RzDirectoryTree1->setCurrentIndex(cwd);
    FillFileList(start);
    auto* follow = new QObject(this);
    connect(FDirModel, &QFileSystemModel::directoryLoaded, follow,
            [this, start](const QString& path) {
              if (start == path || start.startsWith(QDir(path).absolutePath() + QLatin1Char('/')) ||
                  path == QDir::rootPath())
                RzDirectoryTree1->scrollTo(RzDirectoryTree1->currentIndex(),
                                           QAbstractItemView::PositionAtCenter);
            });
    connect(RzDirectoryTree1->selectionModel(), &QItemSelectionModel::currentChanged, follow,
            [follow] { follow->deleteLater(); });
  }
}

void TFMain::BuildToolbar(QWidget* host) {
  RzToolbar1 = new TToolStrip(host);
  RzToolbar1->setObjectName(QStringLiteral("RzToolbar1"));
  RzToolbar1->setFixedHeight(60);
  const QSize iconSize(24, 24);
  // Some standard icons come smaller than the others; centred on a full-size
  // canvas they keep every caption on the same line.
  auto fullSizeIcon = [&](QStyle::StandardPixmap sp) {
    const QIcon src = style()->standardIcon(sp);
    const QPixmap pm = src.pixmap(iconSize);
    const QSize s = pm.deviceIndependentSize().toSize();
    if (pm.isNull() || s == iconSize) return src;
    QPixmap canvas(iconSize * pm.devicePixelRatio());
    canvas.setDevicePixelRatio(pm.devicePixelRatio());
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.drawPixmap((iconSize.width() - s.width()) / 2, (iconSize.height() - s.height()) / 2, pm);
    p.end();
    return QIcon(canvas);
  };
  auto separator = [&] { RzToolbar1->AddSeparator(); };
  // A toolbar button for `a`: it triggers the action and follows its enabled
  // state; at least `minWidth` wide, wider when a translated caption needs it.
  auto addButton = [&](QAction* a, const QString& name, int minWidth) {
    auto* b = new QToolButton(RzToolbar1);
    b->setObjectName(name);
    b->setText(a->text());
    b->setIcon(a->icon());
    b->setIconSize(iconSize);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(std::max(minWidth, b->sizeHint().width()), 60);
    connect(b, &QToolButton::clicked, a, &QAction::trigger);
    connect(a, &QAction::enabledChanged, b, &QWidget::setEnabled);
    RzToolbar1->AddItem(b, a);
    return b;
  };
  // One button and one action per command. The button triggers the action
  // and follows its enabled state; its tooltip comes from
  // UpdateCommandStates, which knows why a command is disabled.
  for (const TCommandInfo& c : Commands()) {
    if (c.Flags & cfGroupStart) separator();
    const QString caption = tr(c.Caption);
    const QIcon icon = fullSizeIcon(c.Icon);
    auto* a = new QAction(icon, caption, this);
    a->setObjectName(QString::fromLatin1(c.ButtonName) + QStringLiteral("Action"));
    if (c.Shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(c.Shortcut)));
    // Added to the window, so its shortcut works wherever the focus is in it.
    addAction(a);
    FCommandActions.push_back(a);
    if (c.Handler)
      connect(a, &QAction::triggered, this, [this, &c] {
        Guarded(
            [&] { RunCommand(c.NeedsLibrary(), c.Edits(), [&] { return (this->*c.Handler)(); }); });
      });
    FCommandButtons.push_back(addButton(a, QString::fromLatin1(c.ButtonName), 60));
    if (c.Flags & cfRecentFiles) {
      RzToolButton2 = new QToolButton(RzToolbar1);
      RzToolButton2->setObjectName(QStringLiteral("RzToolButton2"));
      RzToolButton2->setArrowType(Qt::DownArrow);
      RzToolButton2->setAutoRaise(true);
      RzToolButton2->setFixedSize(14, 60);
      RzToolButton2->setToolTip(tr("最近打开的文件"));
      RzToolButton2->setPopupMode(QToolButton::InstantPopup);
      RzToolButton2->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
      PopupMenu1 = new QMenu(tr("最近打开的文件"), this);
      PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
      PopupMenu1->setToolTipsVisible(true);
      RzToolButton2->setMenu(PopupMenu1);
      RzToolbar1->AddItem(RzToolButton2, PopupMenu1->menuAction());
    }
  }

  // "撤销" and "重做" after the commands; their captions name the entry.
  separator();
  auto undoButton = [&](bool undo) {
    const QString caption = undo ? tr("撤销") : tr("重做");
    const QIcon icon = fullSizeIcon(undo ? QStyle::SP_ArrowBack : QStyle::SP_ArrowForward);
    auto* a = new QAction(icon, caption, this);
    a->setObjectName(undo ? QStringLiteral("UndoAction") : QStringLiteral("RedoAction"));
    a->setShortcuts(undo ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Z)}
                         : QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                               QKeySequence(Qt::CTRL | Qt::Key_Y)});
    addAction(a);
    connect(a, &QAction::triggered, this, [this, undo] { UndoRedoCommand(undo); });
    // Two-character captions: narrower than the commands, so that the
    // default window still shows the whole toolbar.
    (undo ? FUndoButton : FRedoButton) =
        addButton(a, undo ? QStringLiteral("UndoButton") : QStringLiteral("RedoButton"), 48);
    (undo ? FUndoAction : FRedoAction) = a;
  };
  undoButton(true);
  undoButton(false);

  // Jump box over the zoom drop-down, then "复制".
  auto* panel = new QWidget(RzToolbar1);
  panel->setObjectName(QStringLiteral("RzPanel3"));
  panel->setFixedWidth(110);
  auto* pl = new QVBoxLayout(panel);
  pl->setContentsMargins(4, 4, 4, 4);
  pl->setSpacing(2);
  RzButtonEdit1 = new QLineEdit(panel);
  RzButtonEdit1->setObjectName(QStringLiteral("RzButtonEdit1"));
  QAction* find = RzButtonEdit1->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                           QLineEdit::TrailingPosition);
  find->setObjectName(QStringLiteral("RzButtonEdit1Button"));
  ScaleCombo = new QComboBox(panel);
  ScaleCombo->setObjectName(QStringLiteral("ScaleCombo"));
  ScaleCombo->setEditable(true);
  ScaleCombo->setInsertPolicy(QComboBox::NoInsert);
  ScaleCombo->setCompleter(nullptr);  // "1" must not complete to "1600%"
  ScaleCombo->addItems(
      {QStringLiteral("    25%"), QStringLiteral("    50%"), QStringLiteral("    75%"),
       QStringLiteral("  100%"), QStringLiteral("  200%"), QStringLiteral("  300%"),
       QStringLiteral("  400%"), QStringLiteral("  800%"), QStringLiteral("1600%")});
  ScaleCombo->setMaxVisibleItems(9);
  ScaleCombo->setCurrentIndex(-1);
  ScaleCombo->setEditText(QStringLiteral("100%"));
  pl->addWidget(RzButtonEdit1);
  pl->addWidget(ScaleCombo);
  // The jump box, the zoom and "复制" stay in view at any width.
  RzToolbar1->AddItem(panel, nullptr, true);
  Button3 = new QPushButton(tr("复制"), RzToolbar1);
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setToolTip(Button3->text());
  RzToolbar1->AddItem(Button3, nullptr, true);
  host->layout()->addWidget(RzToolbar1);
}

void TFMain::BuildViewerAndGrid(QWidget* host) {
  DstImg = new TImageViewer(host);
  DstImg->setObjectName(QStringLiteral("DstImg"));
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  N1221 = PopupMenu2->addAction(tr("透明显示"));
  N1221->setObjectName(QStringLiteral("N1221"));
  N1221->setCheckable(true);
  N1221->setChecked(false);
  // The viewport hands its context-menu events to the scroll area, so the
  // policy goes there; the position comes in viewport coordinates.
  DstImg->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DstImg, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu2->popup(DstImg->viewport()->mapToGlobal(pos)); });

  Label1 = new QLabel(QStringLiteral("Label1"), DstImg->viewport());
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont lf(QStringLiteral("Tahoma"));
  lf.setPixelSize(27);
  Label1->setFont(lf);
  Label1->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Label1->move(16, 16);
  Label1->adjustSize();
  Label1->hide();

  Gauge1 = new TPieGauge(DstImg->viewport());
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setGeometry(146, 129, 116, 113);
  Gauge1->hide();

  DrawGrid = new TImageGrid(host);
  DrawGrid->setObjectName(QStringLiteral("DrawGrid"));
  DrawGrid->setFixedHeight(362);
  QFont gf;
  gf.setFamilies(
      {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
  gf.setPixelSize(12);
  DrawGrid->setFont(gf);
  DrawGrid->setToolTip(tr("可以从外面拖拽图片进行导入(支持多张)"));
  DrawGrid->OnDrawCell = [this](QPainter* p, int c, int r, const QRect& rect, bool) {
    DrawGridDrawCell(p, c, r, rect);
  };
  DrawGrid->OnPainted = [this] { PrefetchThumbnails(); };
  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
  N2 = PopupMenu3->addAction(tr("空图片代替(当前图片)"));
  N2->setObjectName(QStringLiteral("N2"));
  // The thumbnail size, kept between runs.
  QMenu* sizes = PopupMenu3->addMenu(tr("缩略图大小"));
  sizes->setObjectName(QStringLiteral("CellSizeMenu"));
  auto* sizeGroup = new QActionGroup(sizes);
  const int cellSize = settings::Value(settings::kGridCellSize, int{TImageGrid::DefaultCellSize});
  const std::pair<const char*, int> choices[] = {{QT_TR_NOOP("小"), 64},
                                                 {QT_TR_NOOP("中"), 80},
                                                 {QT_TR_NOOP("大"), 120},
                                                 {QT_TR_NOOP("特大"), 160}};
  for (const auto& [caption, size] : choices) {
    QAction* a = sizes->addAction(tr("%1（%2）").arg(tr(caption)).arg(size));
    a->setObjectName(QStringLiteral("CellSize%1").arg(size));
    a->setCheckable(true);
    a->setChecked(size == cellSize);
    sizeGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, size = size] {
      settings::SetValue(settings::kGridCellSize, size);
      DrawGrid->SetCellSize(size);
    });
  }
  DrawGrid->SetCellSize(cellSize);
  connect(DrawGrid, &TImageGrid::ColumnsChanged, this, [this] {
    DrawGrid->SetRowCount(Lib() ? Lib()->ImageCount() / DrawGrid->ColCount() + 1 : 1);
  });
  DrawGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DrawGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu3->popup(DrawGrid->viewport()->mapToGlobal(pos)); });

  host->layout()->addWidget(DstImg);
  qobject_cast<QVBoxLayout*>(host->layout())->setStretchFactor(DstImg, 1);
  host->layout()->addWidget(DrawGrid);
}

namespace {
// The look of a status pane: a sunken panel of some least width.
void MakeSunkenPane(QFrame* APane) {
  APane->setFrameShape(QFrame::Panel);
  APane->setFrameShadow(QFrame::Sunken);
  APane->setMinimumWidth(60);
}
}  // namespace

TStatusPanel::TStatusPanel(QLabel* ALabel, QWidget* parent) : QFrame(parent), FLabel(ALabel) {
  MakeSunkenPane(this);
  FLabel->setParent(this);
  // The indent a framed label gives its text, and a background of its own, so
  // that its repaint stops at it.
  FLabel->setIndent(FLabel->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2);
  FLabel->setAutoFillBackground(true);
}

QSize TStatusPanel::minimumSizeHint() const {
  return {minimumWidth(), FLabel->fontMetrics().height() + 2 * frameWidth()};
}

void TStatusPanel::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  FLabel->setGeometry(contentsRect());
}

void TFMain::BuildStatusBar() {
  auto* sb = new QStatusBar(this);
  sb->setObjectName(QStringLiteral("RzStatusBar1"));
  sb->setFixedHeight(19);
  sb->setSizeGripEnabled(false);
  RzStatusPane1 = new TStatusPane(sb);
  RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
  RzStatusPane1->setToolTip(tr("点击可复制文件名"));
  MakeSunkenPane(RzStatusPane1);
  RzStatusPane3 = new QLabel;
  RzStatusPane3->setObjectName(QStringLiteral("RzStatusPane3"));
  RzStatusPane2 = new QLabel;
  RzStatusPane2->setObjectName(QStringLiteral("RzStatusPane2"));
  sb->addWidget(RzStatusPane1, 5);
  sb->addWidget(new TStatusPanel(RzStatusPane3, sb), 3);
  sb->addWidget(new TStatusPanel(RzStatusPane2, sb), 1);
  setStatusBar(sb);
}

void TFMain::ConnectCommands() {
  Document->PasswordPrompt = [this](QString& Password, bool Retry) {
    return GetDataPassword(
        Retry ? tr("密码错误，请重新输入密码：") : tr("当前文件已加密，请输入密码："), Password,
        this);
  };
  connect(Document, &TLibraryDocument::changed, this, [this] {
    RefreshGrid();
    ShowCurrentImage();
  });
  connect(Document, &TLibraryDocument::reopened, this, [this] {
    ShowOpenState();
    RefreshGrid();
    UpdateCommandStates();
  });
  connect(Document, &TLibraryDocument::busyChanged, this,
          [this](bool busy) { DocumentBusyChanged(busy); });
  connect(Document, &TLibraryDocument::historyChanged, this, [this] { UpdateCommandStates(); });

  auto click = [this](QAbstractButton* b, void (TFMain::*fn)()) {
    connect(b, &QAbstractButton::clicked, this, [this, fn] { Guarded([&] { (this->*fn)(); }); });
  };
  click(Button1, &TFMain::Button1Click);
  click(Button3, &TFMain::Button3Click);
  // Keys of the window that have no toolbar button of their own.
  auto key = [this](const char* name, const QList<QKeySequence>& seqs, void (TFMain::*fn)()) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcuts(seqs);
    addAction(a);
    connect(a, &QAction::triggered, this, [this, fn] { Guarded([&] { (this->*fn)(); }); });
  };
  key("CopyPictureAction", {QKeySequence(Qt::CTRL | Qt::Key_C)}, &TFMain::Button3Click);
  key("RefreshFileListAction", {QKeySequence(Qt::Key_F5)}, &TFMain::RefreshFileList);
  key("LastImageAction", {QKeySequence(Qt::CTRL | Qt::Key_End)}, &TFMain::GoToLastImage);
  // Ctrl+= as well: the plus sign needs Shift on most keyboards.
  key("ZoomInAction",
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
      &TFMain::ZoomIn);
  key("ZoomOutAction", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &TFMain::ZoomOut);
  key("ZoomResetAction", {QKeySequence(Qt::CTRL | Qt::Key_0)}, &TFMain::ZoomReset);
  click(Button2, &TFMain::Button2Click);
  connect(btnExportAnim, &QPushButton::clicked, this, [this] {
    Guarded([&] {
      ExportAnimation(this, *Document, se_Start->value(), SpinEdit1->value(), SpinEdit2->value(),
                      CheckBox3->isChecked());
    });
  });

  connect(RzDirectoryTree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { Guarded([&] { RzDirectoryTree1Change(); }); });
  // The selection, not the current item: a click makes the item current
  // before it selects it. A click on the item already selected, and Enter,
  // open it again (see eventFilter).
  connect(FileListBox1, &QListWidget::itemSelectionChanged, this, [this] {
    if (FListPressed) FListOpenedByPress = true;
    Guarded([&] { FileListBox1Change(); });
  });
  connect(FileListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (!FListOpenedByPress) Guarded([&] { FileListItemAgain(item); });
  });
  FileListBox1->installEventFilter(this);
  FileListBox1->viewport()->installEventFilter(this);
  connect(RzStatusPane1, &TStatusPane::Clicked, this, [this] { RzStatusPane1Click(); });
  connect(DrawGrid, &TImageGrid::CellSelected, this,
          [this](int c, int r) { Guarded([&] { DrawGridSelectCell(c, r); }); });
  // The find button and Enter jump as typing does.
  if (auto* find = RzButtonEdit1->findChild<QAction*>(QStringLiteral("RzButtonEdit1Button")))
    connect(find, &QAction::triggered, this, [this] { Guarded([&] { RzButtonEdit1Change(); }); });
  connect(RzButtonEdit1, &QLineEdit::returnPressed, this,
          [this] { Guarded([&] { RzButtonEdit1Change(); }); });
  // The grid's "空图片代替(当前图片)".
  connect(N2, &QAction::triggered, this, [this] {
    Guarded([&] { RunCommand(true, true, [&] { return BlankImageCommand(); }); });
  });
  // The viewer's guides, kept between runs.
  CheckBox1->setChecked(settings::Value(settings::kShowGuides, false));
  CheckBox2->setChecked(settings::Value(settings::kShowOffset, false));
  UpdateViewerAnchor();
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
    settings::SetValue(settings::kShowGuides, on);
    UpdateViewerAnchor();
  });
  connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) {
    settings::SetValue(settings::kShowOffset, on);
    UpdateViewerAnchor();
  });
  // "批量建pak文件（客户端目录）": "..." browses, "建文件" converts.
  connect(Button5, &QPushButton::clicked, this, [this] { BrowseFolderInto(this, Edit1); });
  connect(Button6, &QPushButton::clicked, this, [this] { Guarded([&] { ClientPakCommand(); }); });
  // The file list's mask, and "Button4" reads the list again.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { RefreshFileList(); });
  connect(Button4, &QPushButton::clicked, this, [this] { RefreshFileList(); });
  connect(RzButtonEdit1, &QLineEdit::textChanged, this,
          [this] { Guarded([&] { RzButtonEdit1Change(); }); });
  connect(ScaleCombo, &QComboBox::editTextChanged, this,
          [this] { Guarded([&] { ScaleComboChange(); }); });
  connect(DstImg, &TImageViewer::WheelDown, this, [this] { DstImgMouseWheelDown(); });
  connect(DstImg, &TImageViewer::WheelUp, this, [this] { DstImgMouseWheelUp(); });
  // "透明显示" is a checkable item: choosing it inverts its mark (N1221Click).
  connect(SpinEdit2, &QSpinBox::valueChanged, this, [this] { SpinEdit2Change(); });
  connect(Timer1, &QTimer::timeout, this, [this] {
    try {
      Timer1Timer();
    } catch (...) {
      // Stop first: ticks keep coming while the error box is open and would
      // stack up one box per frame.
      Button2Click();
      ShowErrorBox(CurrentExceptionMessage());
    }
  });
}

// ---------------------------------------------------------------------------
// Browsing and opening

void TFMain::FillFileList(const QString& ADir) {
  const QSignalBlocker block(FileListBox1);
  FileListBox1->clear();
  // Name filters of QDir match without regard to case.
  const QDir dir(ADir);
  QStringList mask;
  if (ComboBox1->currentIndex() == ComboBox1->count() - 1) {
    for (const TKindInfo& k : LibraryKinds()) mask << QString::fromUtf8(k.DialogFilter);
  } else {
    mask << ComboBox1->currentText();
  }
  const QFileInfoList files =
      dir.entryInfoList(mask, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& fi : files) {
    auto* item = new QListWidgetItem(fi.fileName(), FileListBox1);
    item->setData(Qt::UserRole, fi.absoluteFilePath());
  }
  FileListBox1->setCurrentItem(nullptr);
}

void TFMain::RefreshFileList() {
  // While a command runs the list is locked; its selection would open files.
  if (Document->Busy()) return;
  const QModelIndex cur = RzDirectoryTree1->currentIndex();
  FillFileList(cur.isValid() ? FDirModel->filePath(cur) : QString());
  // The open file stays selected, without being opened again.
  const QSignalBlocker block(FileListBox1);
  for (int i = 0; i < FileListBox1->count(); ++i) {
    QListWidgetItem* item = FileListBox1->item(i);
    if (Document->IsOpen() && item->data(Qt::UserRole).toString() == Document->FileName()) {
      FileListBox1->setCurrentItem(item);
      break;
    }
  }
}

void TFMain::RzDirectoryTree1Change() {
  const QModelIndex cur = RzDirectoryTree1->currentIndex();
  FillFileList(cur.isValid() ? FDirModel->filePath(cur) : QString());
  // The refilled list reports a change with no file selected.
  FileListBox1Change();
}

void TFMain::FileListBox1Change() {
  const QList<QListWidgetItem*> selected = FileListBox1->selectedItems();
  const QString name =
      selected.isEmpty() ? QString() : selected.constFirst()->data(Qt::UserRole).toString();
  FListOpenTime.start();
  DrawGrid->SetRowCount(1);
  openwil(name);
}

void TFMain::FileListItemAgain(QListWidgetItem* item) {
  if (!item || !item->isSelected()) return;
  const QString name = item->data(Qt::UserRole).toString();
  // The file open as asked stays open; one whose password was refused, or
  // that failed to open, is tried again.
  const TWMImages* lib = Lib();
  if (lib && lib->Validated() && Document->FileName() == name) return;
  FListOpenTime.start();
  DrawGrid->SetRowCount(1);
  openwil(name);
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FileListBox1->viewport()) {
    // A press that selects another file opens it; the click that ends the
    // press must not open it a second time.
    if (event->type() == QEvent::MouseButtonPress) {
      FListPressed = true;
      FListOpenedByPress = false;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      FListPressed = false;
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      // The first click of a double click opened the file already (a
      // refused password is not asked twice for one gesture).
      const auto* me = static_cast<QMouseEvent*>(event);
      QListWidgetItem* item = FileListBox1->itemAt(me->position().toPoint());
      const bool justOpened = item && FListOpenTime.isValid() &&
                              FListOpenTime.elapsed() < QApplication::doubleClickInterval() &&
                              Document->FileName() == item->data(Qt::UserRole).toString();
      if (me->button() == Qt::LeftButton && !justOpened) Guarded([&] { FileListItemAgain(item); });
    }
  } else if (watched == FileListBox1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Guarded([&] { FileListItemAgain(FileListBox1->currentItem()); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

std::string TFMain::OpenCommand() {
  QString name;
  try {
    QFileDialog dlg(this);
    dlg.setObjectName(QStringLiteral("OpenPictureDialog"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setNameFilter(QCoreApplication::translate("kinds", kOpenDialogFilter));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
      name = dlg.selectedFiles().constFirst();
  } catch (...) {
    // A failing file dialog opens nothing.
  }
  // A library that fails to open is released and its error shown, as from
  // the file list or the recent-files menu.
  if (!name.isEmpty()) {
    DrawGrid->SetRowCount(1);
    openwil(name);
  }
  return {};
}

void TFMain::N11111Click(QAction* Sender) {
  if (!Sender) return;
  const QString name = Sender->statusTip();  // the hint holds the full name
  DrawGrid->SetRowCount(1);
  openwil(name);
}

void TFMain::openwil(const QString& Str) {
  // The old library is released first (the new one may be the same file), so
  // a failed open leaves none; the document's reopened() clears the views.
  Document->Open(Str);
  TWMImages* lib = Lib();
  if (!lib) return;
  Addmencapin(Document->FileName(), true);
  if (lib->InterruptedEdit()) ShowInfoMessage(this, std::string(opsmsg::kInterruptedEdit));
}

void TFMain::OpenFromCommandLine(const QStringList& files, int select) {
  if (files.isEmpty()) return;
  for (qsizetype i = files.size() - 1; i > 0; --i)
    Addmencapin(QFileInfo(files[i]).absoluteFilePath(), true);
  openwil(QFileInfo(files.first()).absoluteFilePath());
  SelectImage(select);
}

void TFMain::SelectImage(int index) {
  TWMImages* lib = Lib();
  if (!lib || index < 0 || index >= lib->ImageCount()) return;
  const int cols = DrawGrid->ColCount();
  if (DrawGrid->Row() == index / cols && DrawGrid->Col() == index % cols)
    DrawGridSelectCell(index % cols, index / cols);  // current already: no signal comes
  DrawGrid->SetRow(index / cols);
  DrawGrid->SetCol(index % cols);
}

void TFMain::Addmencapin(const QString& Str, bool YN) {
  THistoryList list = LoadHistory(GFileName);
  if (YN) {
    list.Lines.prepend(Str);
    SaveHistory(GFileName, list);
  }
  PopupMenu1->clear();
  for (const QString& line : RecentFilesEntries(list.Lines)) {
    QAction* a = PopupMenu1->addAction(line);
    a->setStatusTip(line);
    a->setToolTip(line);
    connect(a, &QAction::triggered, this, [this, a] { Guarded([&] { N11111Click(a); }); });
  }
}

void TFMain::ShowOpenState() {
  // The title, the status bar and the viewer tell what is open now, never
  // what was.
  const TWMImages* lib = Lib();
  if (lib)
    setWindowTitle(QStringLiteral("%1%2 - %3")
                       .arg(QFileInfo(Document->FileName()).fileName(),
                            Document->Writable() ? QString() : tr(" [只读]"), kWindowCaption));
  else
    setWindowTitle(kWindowCaption);
  RzStatusPane1->setText(lib ? Document->FileName() : QString());
  RzStatusPane2->setText(lib ? QStringLiteral("0/%1").arg(lib->ImageCount()) : QString());
  RzStatusPane3->clear();
  ClearViewer();
}

void TFMain::ClearViewer() {
  Src = QImage();
  FViewerIndex = -1;
  DstImg->SetBitmap(Src);
}

void TFMain::ShowCurrentImage() {
  // After an edit the viewer and the status bar show what is at the current
  // cell now: the new offset, the image that moved up after a delete, the
  // new count.
  TWMImages* lib = Lib();
  if (!lib) return;
  const int index = CurrentCellIndex();
  if (index >= 0 && index < lib->ImageCount()) {
    try {
      // An image without a picture shows nothing; the panes still describe it.
      ShowFrame(index, true);
    } catch (const SelvaneError&) {
      // ShowFrame has said the image is damaged.
    }
    return;
  }
  RzStatusPane2->setText(QStringLiteral("0/%1").arg(lib->ImageCount()));
  RzStatusPane3->clear();
  ClearViewer();
}

void TFMain::RzStatusPane1Click() { QGuiApplication::clipboard()->setText(RzStatusPane1->text()); }

std::string TFMain::CloseCommand() {
  close();
  return {};
}

void TFMain::closeEvent(QCloseEvent* e) {
  if (Document->Busy()) {
    e->ignore();
    return;
  }
  SaveWindowState();
  QMainWindow::closeEvent(e);
}

void TFMain::SaveWindowState() {
  using namespace settings;
  SetValue(kWindowGeometry, saveGeometry());
  const QModelIndex folder = RzDirectoryTree1->currentIndex();
  if (folder.isValid()) SetValue(kLastFolder, FDirModel->filePath(folder));
  SetValue(kZoom, RoundEven(static_cast<double>(DstImg->Scale()) * 100));
  SetValue(kTransparent, N1221->isChecked());
  SetValue(kAnimStart, se_Start->value());
  SetValue(kAnimFrames, SpinEdit1->value());
  SetValue(kAnimSpeed, SpinEdit2->value());
  SetValue(kAnimLoop, CheckBox3->isChecked());
}

void TFMain::RestoreWindowState() {
  using namespace settings;
  const QByteArray geometry = Value(kWindowGeometry, QByteArray());
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const int zoom = Value(kZoom, 100);
  if (zoom >= 1 && zoom <= 2000 && zoom != 100) ZoomTo(zoom);
  N1221->setChecked(Value(kTransparent, false));
  se_Start->setValue(Value(kAnimStart, se_Start->value()));
  SpinEdit1->setValue(Value(kAnimFrames, SpinEdit1->value()));
  SpinEdit2->setValue(Value(kAnimSpeed, SpinEdit2->value()));
  CheckBox3->setChecked(Value(kAnimLoop, CheckBox3->isChecked()));
}

// ---------------------------------------------------------------------------
// Grid

void TFMain::SetGridRowCount(int ARows) { DrawGrid->SetRowCount(ARows); }

void TFMain::RepaintGrid() { DrawGrid->RepaintCells(); }

void TFMain::RefreshGrid() {
  // Called for every change and reopening: no thumbnail may outlive the
  // picture it shows.
  DrawGrid->ClearThumbnails();
  DrawGrid->SetRowCount(Lib() ? Lib()->ImageCount() / DrawGrid->ColCount() + 1 : 1);
  RepaintGrid();
  DstImg->viewport()->update();
}

int TFMain::CurrentCellIndex() const {
  return DrawGrid->Row() * DrawGrid->ColCount() + DrawGrid->Col();
}

TWMImages* TFMain::Lib() const { return Document->Library(); }

void TFMain::UndoRedoCommand(bool AUndo) {
  if (Document->Busy() || !Document->Writable()) return;
  if (AUndo ? !Document->CanUndo() : !Document->CanRedo()) return;
  bool done = false;
  Guarded([&] { done = AUndo ? Document->Undo() : Document->Redo(); });
  if (!done && !Document->CanUndo() && !Document->CanRedo())
    ShowInfoMessage(this, tr("图片库已被其他程序修改，撤销记录已清空 ！！！"));
}

void TFMain::DocumentBusyChanged(bool ABusy) {
  if (ABusy) FFocusBeforeBusy = focusWidget();
  UpdateCommandStates();
  if (ABusy) {
    FFocusDuringBusy = focusWidget();
    return;
  }
  // Locking the file list moved the focus away from it; give it back so the
  // keyboard goes on where it was, unless the user has put it elsewhere.
  if (FFocusBeforeBusy && FFocusBeforeBusy->isEnabled() && focusWidget() != FFocusBeforeBusy &&
      focusWidget() == FFocusDuringBusy)
    FFocusBeforeBusy->setFocus();
  FFocusBeforeBusy = nullptr;
  FFocusDuringBusy = nullptr;
  // The grid painted nothing while the command ran.
  RepaintGrid();
}

void TFMain::UpdateCommandStates() {
  // While a command runs on the library nothing may edit, replace or release
  // it: every command, the recent files, the file browser, drops and
  // closing wait.
  const bool idle = !Document->Busy();
  const bool open = Document->IsOpen();
  const bool writable = Document->Writable();
  const TKindInfo* kind = open ? KindOfFile(Document->FileName().toStdString()) : nullptr;
  const bool trims = kind && kind->Trimming;
  const std::vector<TCommandInfo>& commands = Commands();
  for (size_t i = 0; i < commands.size(); ++i) {
    const TCommandInfo& c = commands[i];
    // What the library lacks for this command, if anything.
    const char* why = nullptr;
    if (c.NeedsLibrary() && !open)
      why = QT_TR_NOOP("未打开图片库");
    else if (open && c.Edits() && !writable)
      why = QT_TR_NOOP("此图片库只读");
    else if (open && c.Trims() && !trims)
      why = QT_TR_NOOP("此类图片库不能优化");
    FCommandActions[i]->setEnabled(idle && !why);
    const QString caption = tr(c.Caption);
    const QString tip = why ? tr("%1（%2）").arg(caption, tr(why)) : caption;
    FCommandActions[i]->setToolTip(tip);
    FCommandButtons[i]->setToolTip(tip);
  }
  for (const bool undo : {true, false}) {
    const bool can = undo ? Document->CanUndo() : Document->CanRedo();
    const QString entry = undo ? Document->UndoText() : Document->RedoText();
    const QString caption = undo ? tr("撤销") : tr("重做");
    QAction* a = undo ? FUndoAction : FRedoAction;
    a->setEnabled(idle && can && writable);
    a->setText(can ? caption + QLatin1Char(' ') + entry : caption);
    const QString tip = can    ? a->text()
                        : undo ? tr("撤销（没有可撤销的操作）")
                               : tr("重做（没有可重做的操作）");
    a->setToolTip(tip);
    (undo ? FUndoButton : FRedoButton)->setToolTip(tip);
  }
  RzToolButton2->setEnabled(idle);
  N2->setEnabled(idle && Document->Writable());
  RzDirectoryTree1->setEnabled(idle);
  FileListBox1->setEnabled(idle);
  if (DragFromShell) DragFromShell->SetEnabled(idle);
}

void TFMain::DrawGridDrawCell(QPainter* Canvas, int ACol, int ARow, const QRect& Rect) {
  TWMImages* lib = Lib();
  // A library under a running command is not read.
  if (!lib || Document->Busy()) return;
  const int Index = ARow * DrawGrid->ColCount() + ACol;
  if (Index < 0 || Index >= lib->ImageCount()) return;
  TThumbnailCache::TThumb made;
  const TThumbnailCache::TThumb* thumb = GridThumbnail(Index, Rect.size(), false, made);
  // A thumbnail on its way leaves the caption alone in its cell for now.
  if (thumb && thumb->Damaged) {
    // A damaged image paints as an empty cell with a mark; selecting it
    // reports the error.
    Canvas->save();
    Canvas->setPen(QPen(QColor(200, 30, 30), 2));
    const QRect m =
        Rect.adjusted(Rect.width() / 3, Rect.height() / 4, -Rect.width() / 3, -Rect.height() / 2);
    Canvas->drawLine(m.topLeft(), m.bottomRight());
    Canvas->drawLine(m.topRight(), m.bottomLeft());
    Canvas->restore();
  }
  if (thumb && !thumb->Image.isNull()) Canvas->drawImage(Rect.topLeft(), thumb->Image);
  DrawGrid->Captions().Draw(
      Canvas, QPoint(Rect.left(), Rect.bottom() + 1 - QFontMetrics(DrawGrid->font()).height()),
      Index, DrawGrid->font());
}

const TThumbnailCache::TThumb* TFMain::GridThumbnail(int Index, const QSize& ACell, bool AAhead,
                                                     TThumbnailCache::TThumb& AMade) {
  TWMImages* lib = Lib();
  TThumbnailCache& thumbs = DrawGrid->Thumbnails();
  const int cellSize = DrawGrid->CellSize();
  if (const TThumbnailCache::TThumb* kept = thumbs.Find(Index, cellSize)) return kept;
  TThumbLoader& loader = DrawGrid->Loader();
  if (loader.Queued(Index, cellSize)) {
    if (!AAhead) loader.Request(Index, cellSize, nullptr);  // now in view: sooner
    return nullptr;
  }
  // The record is read here; a picture still to be decoded is decoded and
  // scaled on a worker and its cell painted when it comes. A picture decoded
  // only for its thumbnail is not kept by the library: the thumbnail is all
  // the grid keeps. One the viewer or the player holds stays.
  const bool held = lib->HoldsPicture(Index);
  const TThumbnailCache::TThumb* thumb = nullptr;
  try {
    std::shared_ptr<const TRawPicture> raw = lib->ReadRawGraphic(Index);
    if (raw && !raw->Decoded()) {
      loader.Request(
          Index, cellSize, [raw, ACell] { return ThumbnailOf(raw->Decode().get(), ACell); },
          AAhead);
    } else {
      AMade = ThumbnailOf(raw ? raw->Decode().get() : nullptr, ACell);
      thumb = &AMade;
    }
  } catch (...) {
    AMade = {};
    AMade.Damaged = true;
    thumb = &AMade;
  }
  if (thumb) thumbs.Insert(Index, cellSize, AMade);
  if (!held) lib->FreeBitmap(Index);
  return thumb;
}

void TFMain::PrefetchThumbnails() {
  TWMImages* lib = Lib();
  if (!lib || Document->Busy() || !lib->HasRawRecords()) return;
  QWidget* vp = DrawGrid->viewport();
  const int first = DrawGrid->rowAt(0);
  int last = DrawGrid->rowAt(vp->height() - 1);
  if (first < 0) return;
  if (last < 0) last = DrawGrid->RowCount() - 1;
  // The page below, then the page above: where a scroll goes next.
  const int rows = last - first + 1, cols = DrawGrid->ColCount();
  const QSize cell(DrawGrid->CellSize(), DrawGrid->CellSize());
  TThumbnailCache::TThumb made;
  for (const auto& [from, to] :
       {std::pair{last + 1, last + rows}, std::pair{first - rows, first - 1}})
    for (int r = std::max(from, 0); r <= to; ++r)
      for (int c = 0; c < cols; ++c) {
        const int index = r * cols + c;
        if (index >= lib->ImageCount()) break;
        GridThumbnail(index, cell, true, made);
      }
}

void TFMain::DrawGridSelectCell(int ACol, int ARow) {
  Label1->show();
  if (!Lib()) return;
  const int Index = ARow * DrawGrid->ColCount() + ACol;
  g_nIndex = Index;
  Label1->setText(tr("图片序号：%1").arg(Index));
  Label1->adjustSize();
  if (Index < 0 || Index >= Lib()->ImageCount()) return;
  try {
    ShowFrame(Index);
  } catch (const SelvaneError&) {
    // Browsing over a damaged image: the status bar says it, no box each time.
  }
}

void TFMain::ShowFrame(int Index, bool EvenWithoutPicture) {
  int32_t w = 0, h = 0, px = 0, py = 0;
  try {
    Lib()->GetImgSize(Index, w, h, px, py);
    FViewerOffset = QPoint(px, py);
    if (!LoadViewerPicture(Index)) {
      if (!EvenWithoutPicture) return;
      ClearViewer();
    }
  } catch (const SelvaneError&) {
    // Nothing of the picture shown before may pass for this one.
    ClearViewer();
    RzStatusPane2->setText(PositionText(Index, Lib()->ImageCount()));
    RzStatusPane3->setText(tr("序号:%1 图片已损坏").arg(Index));
    throw;
  }
  RzStatusPane2->setText(PositionText(Index, Lib()->ImageCount()));
  RzStatusPane3->setText(InfoText(Index, w, h, px, py));
}

bool TFMain::LoadViewerPicture(int Index) {
  TWMImages* lib = Lib();
  FViewerIndex = -1;
  if (!lib) return false;
  QImage pic;
  bool transparentBlack = false;
  if (lib->GetGraphicType(Index) == gtRealPng) {
    const std::shared_ptr<const TGraphic> G = lib->GetGraphic(Index);
    const auto* png = dynamic_cast<const TPngPicture*>(G.get());
    if (!png) return false;
    pic = png->ToQImage();
  } else {
    const std::shared_ptr<const TDib> B = lib->GetImageBitmap(Index);
    if (!B) return false;
    pic = B->ToQImage();
    transparentBlack = N1221->isChecked();
  }
  // Opaque white under the picture: a PNG shows white where it is transparent.
  // Drawing over opaque white leaves every pixel opaque.
  Src = QImage(pic.size(), QImage::Format_ARGB32);
  Src.fill(0xFFFFFFFFu);
  {
    QPainter p(&Src);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, pic);
  }
  if (transparentBlack) {
    for (int y = 0; y < Src.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(Src.scanLine(y));
      for (int x = 0; x < Src.width(); ++x)
        if (line[x] == 0xFF000000u) line[x] = 0x00FFFFFFu;
    }
  }
  DstImg->SetBitmap(Src);
  FViewerIndex = Index;
  UpdateViewerAnchor();
  return true;
}

void TFMain::UpdateViewerAnchor() {
  const bool lines = CheckBox1->isChecked(), marker = CheckBox2->isChecked();
  DstImg->SetAnchor(lines || marker, FViewerOffset);
  DstImg->SetGuides(lines, marker);
}

void TFMain::GoToLastImage() {
  if (Lib()) SelectImage(Lib()->ImageCount() - 1);
}

void TFMain::Button3Click() {
  // The picture itself, not the viewer's copy over white: a bitmap's black is
  // transparent, a PNG picture keeps its alpha.
  TWMImages* lib = Lib();
  if (Src.isNull() || !lib || FViewerIndex < 0 || FViewerIndex >= lib->ImageCount()) return;
  const std::shared_ptr<const TGraphic> pic = lib->GetGraphic(FViewerIndex);
  if (!pic) return;
  const QImage rgba = TransparentRgba(*pic);
  if (!rgba.isNull()) QGuiApplication::clipboard()->setImage(rgba);
}

void TFMain::RzButtonEdit1Change() {
  int n = 0;
  if (!ReadInt(RzButtonEdit1->text(), n)) return;  // not a whole number: ignored
  const int row = n / DrawGrid->ColCount();
  const int col = n % DrawGrid->ColCount();
  if (n < 0 || row >= DrawGrid->RowCount()) return;  // outside the grid: ignored
  DrawGrid->SetRow(row);
  DrawGrid->SetCol(col);
}

// ---------------------------------------------------------------------------
// Viewer

void TFMain::DstImgPaintStage(QPainter* Buffer, const QRect& Area) {
  // 8 x 8 tiles counted from the view's top-left corner: grey where the
  // column and row parities agree, white where they differ.
  static const QBrush tiles = [] {
    QImage tile(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        tile.setPixel(x, y, ((x / 8) % 2 == (y / 8) % 2) ? 0xFFB0B0B0u : 0xFFFFFFFFu);
    return QBrush(tile);
  }();
  Buffer->save();
  Buffer->setBrushOrigin(0, 0);
  Buffer->fillRect(Area, tiles);
  Buffer->restore();
}

void TFMain::SetScaleText(int APercent) {
  FScaleUpdating = true;
  const QString text = QStringLiteral("%1%").arg(APercent);
  ScaleCombo->setEditText(text);
  if (ScaleCombo->lineEdit()) ScaleCombo->lineEdit()->setCursorPosition(text.size() - 1);
  FScaleUpdating = false;
}

void TFMain::DstImgMouseWheelDown() {
  float Value = static_cast<float>(DstImg->Scale() * 1.1);
  if (Value > kMaxWheelZoom) Value = kMaxWheelZoom;
  DstImg->SetScale(Value);
  SetScaleText(RoundEven(static_cast<double>(Value) * 100));
}

void TFMain::DstImgMouseWheelUp() {
  float Value = static_cast<float>(DstImg->Scale() / 1.1);
  if (Value < kMinWheelZoom) Value = kMinWheelZoom;
  DstImg->SetScale(Value);
  SetScaleText(RoundEven(static_cast<double>(Value) * 100));
}

namespace {
// The steps of the zoom keys: the drop-down's list.
constexpr int kZoomSteps[] = {25, 50, 75, 100, 200, 300, 400, 800, 1600};
}  // namespace

void TFMain::ZoomTo(int APercent) {
  DstImg->SetScale(static_cast<float>(APercent * 0.01));
  SetScaleText(APercent);
}

void TFMain::ZoomIn() {
  const int now = RoundEven(static_cast<double>(DstImg->Scale()) * 100);
  for (int step : kZoomSteps)
    if (step > now) return ZoomTo(step);
}

void TFMain::ZoomOut() {
  const int now = RoundEven(static_cast<double>(DstImg->Scale()) * 100);
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < now) return ZoomTo(*it);
}

void TFMain::ZoomReset() { ZoomTo(100); }

void TFMain::ScaleComboChange() {
  if (FScaleUpdating) return;
  QString S = ScaleCombo->currentText();
  S.remove(QLatin1Char('%'));
  S.remove(QLatin1Char(' '));
  if (S.isEmpty()) return;
  bool ok = false;
  int V = S.toInt(&ok, 10);
  if (!ok) V = -1;
  if (V >= 1 && V <= 2000)
    DstImg->SetScale(static_cast<float>(V * 0.01));
  else
    V = RoundEven(static_cast<double>(DstImg->Scale()) * 100);
  SetScaleText(V);
}

void TFMain::N1221Click() { N1221->toggle(); }

// ---------------------------------------------------------------------------
// Animation

void TFMain::StartTimer1() {
  FTimer1Enabled = true;
  // The interval is an unsigned millisecond count: 0, or a negative box value
  // read as a huge number, never fires.
  const uint32_t ms = static_cast<uint32_t>(SpinEdit2->value());
  if (ms == 0 || ms > static_cast<uint32_t>(INT_MAX)) {
    Timer1->stop();
    return;
  }
  Timer1->start(static_cast<int>(ms));
}

void TFMain::StopTimer1() {
  FTimer1Enabled = false;
  Timer1->stop();
}

void TFMain::Button1Click() {
  当前桢 = 0;
  StartTimer1();
}

void TFMain::Button2Click() {
  StopTimer1();
  当前桢 = 0;
}

void TFMain::SpinEdit2Change() {
  if (FTimer1Enabled)
    StartTimer1();
  else if (SpinEdit2->value() > 0)
    Timer1->setInterval(SpinEdit2->value());
}

void TFMain::Timer1Timer() {
  Label1->hide();
  if (!Lib()) return;
  当前桢 += 1;
  const bool looping = CheckBox3->isChecked();
  bool lastFrame = false;
  // Frames S+1 ... S+N, then S: one period of the run.
  if (SpinEdit1->value() < 当前桢) {
    当前桢 = 0;
    lastFrame = !looping;  // without looping the run plays once
  }
  // The boxes have no limits: the sum may leave the 32-bit range.
  const int64_t Index = int64_t{se_Start->value()} + 当前桢;
  if (lastFrame) Button2Click();
  if (Index < 0 || Index >= Lib()->ImageCount()) return;
  ShowFrame(static_cast<int>(Index));
}
