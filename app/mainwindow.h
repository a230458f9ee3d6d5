#pragma once
// The editor's main window: browsing and opening libraries, the thumbnail
// grid, the viewer, animation playback and the toolbar of editing commands.
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/thumbcache.h"
#include "core/wmimages.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;
class TDragFromShell;
class TImageGrid;
class TToolStrip;
class TImageViewer;
class TLibraryDocument;
class TPieGauge;

class TFMain;

// The program's main window, created by main().
extern TFMain* FMain;
// Image index of the grid cell selected last.
extern int32_t g_nIndex;
// Frame counter of the animation.
extern int32_t 当前桢;

// A status-bar pane that reports clicks.
class TStatusPane : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

// A status pane whose text changes with every image browsed: a sunken panel
// that the status bar sizes, holding the label, which fills the panel by
// hand. A new text then repaints the label alone; a label placed by the bar's
// layout would have the whole bar laid out again and repainted.
class TStatusPanel : public QFrame {
 public:
  TStatusPanel(QLabel* ALabel, QWidget* parent);
  QSize sizeHint() const override { return minimumSizeHint(); }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QLabel* FLabel;
};

// The fit rule of the grid cells: the rectangle a W x H picture is drawn into
// within ARect (right and bottom exclusive). Pictures that fit keep their size;
// larger ones shrink to fit, keeping their aspect ratio; always top-left.
QRect FitRect(int W, int H, const QRect& ARect);
// Draws a picture into ARect by that rule (nearest-neighbour stretching; a
// PNG blends over what is there, a bitmap is opaque).
void StretchBlt(const TGraphic& ABmp, QPainter* Canvas, const QRect& ARect);

class TFMain : public QMainWindow {
  Q_OBJECT
 public:
  // AHistoryFile: the history file to use; empty for the usual place beside
  // the executable.
  explicit TFMain(const QString& AHistoryFile = QString(), QWidget* parent = nullptr);
  ~TFMain() override;

  // ---- state ----
  TLibraryDocument* Document;  // the open library and the session's state of it
  QImage Src;                  // working copy of the viewer picture
  int FViewerIndex = -1;       // the image Src shows
  QPoint FViewerOffset;        // and its drawing offset
  TDragFromShell* DragFromShell = nullptr;
  QString GFileName;  // full path of the history file

  // ---- controls (objectName = field name) ----
  QTabWidget* PageControl1;
  QTreeView* RzDirectoryTree1;
  QFileSystemModel* FDirModel;
  QComboBox* ComboBox1;
  QPushButton* Button4;
  QListWidget* FileListBox1;
  QCheckBox* CheckBox1;  // "显示辅助线"
  QCheckBox* CheckBox2;  // "显示偏移"
  QGroupBox* GroupBox2;  // "播放动画"
  QSpinBox* se_Start;
  QSpinBox* SpinEdit1;
  QSpinBox* SpinEdit2;
  QCheckBox* CheckBox3;  // "循环播放"
  QPushButton* Button1;  // "播放"
  QPushButton* Button2;  // "停止"
  // "导出动画...": writes the run as an animated GIF or WebP (app/dlg_anim.cpp).
  QPushButton* btnExportAnim;
  QTimer* Timer1;
  QGroupBox* GroupBox3;  // "批量建pak文件（客户端目录）"
  QLineEdit* Edit1;
  QPushButton* Button5;  // "..."
  QPushButton* Button6;  // "建文件"
  QPlainTextEdit* Memo1;

  TToolStrip* RzToolbar1;
  // The command buttons come from Commands(), named by its ButtonName.
  QToolButton* RzToolButton2;  // drops down the recent-files menu
  QLineEdit* RzButtonEdit1;    // jump to number
  QComboBox* ScaleCombo;
  QPushButton* Button3;  // "复制"

  TImageViewer* DstImg;
  QLabel* Label1;     // overlay in the viewer's top-left corner
  TPieGauge* Gauge1;  // progress of the whole-library optimisation
  TImageGrid* DrawGrid;

  TStatusPane* RzStatusPane1;  // file name (click copies it)
  QLabel* RzStatusPane3;       // image information
  QLabel* RzStatusPane2;       // position

  QMenu* PopupMenu1;  // recent files
  QMenu* PopupMenu2;  // viewer
  QAction* N1221;     // "透明显示"
  QMenu* PopupMenu3;  // grid
  QAction* N2;        // "空图片代替(当前图片)"

  // ---- operations ----
  // Closes the open library and opens the file Str; an opened file is named
  // in the status bar and recorded in the history.
  void openwil(const QString& Str);
  // The files named on the command line: the others go to the recent files
  // (oldest first, so the order on the line is kept), then the first is
  // opened and image `select` selected.
  void OpenFromCommandLine(const QStringList& files, int select);
  // Makes image `index` the current cell and shows it.
  void SelectImage(int index);
  // The window state kept between runs (geometry, folder, zoom, viewer and
  // animation settings): saved when the window closes, restored when made.
  void SaveWindowState();
  void RestoreWindowState();
  // YN: record Str at the top of the history; always rebuilds the menu.
  void Addmencapin(const QString& Str, bool YN);

  // Grid rows from the image count, grid and viewer repainted (the
  // document's library changed, or another one is open).
  void RefreshGrid();
  void SetGridRowCount(int ARows);
  void RepaintGrid();

  // Image index of the grid's current cell (row x 10 + column).
  int CurrentCellIndex() const;
  // The images of a range selected in the grid (more than one cell), cut
  // at the last image; false when there is none.
  bool SelectedImageRange(int& First, int& Last) const;
  // Loads image Index into Src and the viewer; false when no picture is had.
  bool LoadViewerPicture(int Index);
  // Places the viewer's picture by its offset while a guide is ticked.
  void UpdateViewerAnchor();

  // ---- handlers ----
  void RzDirectoryTree1Change();
  void FileListBox1Change();
  // A click on the selected file, or Enter on it: opens it unless it is open
  // already and its password (if any) was accepted.
  void FileListItemAgain(QListWidgetItem* item);
  void N11111Click(QAction* Sender);
  void RzStatusPane1Click();

  void DrawGridDrawCell(QPainter* Canvas, int ACol, int ARow, const QRect& Rect);
  // The thumbnail of image Index for cells of ACell: kept, made here when
  // the library decodes on this thread anyway (into AMade), else queued for
  // a worker and null until it comes. AAhead: for a cell out of view.
  const TThumbnailCache::TThumb* GridThumbnail(int Index, const QSize& ACell, bool AAhead,
                                               TThumbnailCache::TThumb& AMade);
  // Queues the thumbnails of the pages below and above the view.
  void PrefetchThumbnails();
  void DrawGridSelectCell(int ACol, int ARow);
  void RzButtonEdit1Change();
  void DstImgPaintStage(QPainter* Buffer, const QRect& Area);
  void DstImgMouseWheelDown();
  void DstImgMouseWheelUp();
  void ScaleComboChange();
  void N1221Click();

  // "复制": the viewer's picture to the clipboard.
  void Button3Click();
  // F5: the file list read again from the folder; the open library stays.
  void RefreshFileList();
  // Ctrl+End: the grid's current cell on the last image.
  void GoToLastImage();

  void Button1Click();
  void Button2Click();
  void SpinEdit2Change();
  void Timer1Timer();

  // ---- commands (bodies in mainwindow_commands.cpp) ----
  // A command of the toolbar. Each is listed once, in Commands(): its
  // button, its action and when it is available all come from that entry.
  enum TCommandFlag : unsigned {
    cfNeedsLibrary = 1,  // disabled while no library is open
    cfEdits = 2,         // changes the open library: the views refresh after it
    cfGroupStart = 4,    // a separator goes before its button
    cfRecentFiles = 8,   // the recent-files drop-down goes after its button
    cfTrims = 16,        // disabled for kinds that do not trim their images
  };
  struct TCommandInfo {
    const char* Caption;  // UTF-8, marked for tr()
    QStyle::StandardPixmap Icon;
    const char* ButtonName;            // objectName of its toolbar button
    std::string (TFMain::*Handler)();  // null: not available yet
    unsigned Flags;
    const char* Shortcut;  // portable key text ("Ctrl+O"), or null
    bool NeedsLibrary() const { return Flags & cfNeedsLibrary; }
    bool Edits() const { return Flags & cfEdits; }
    bool Trims() const { return Flags & cfTrims; }
  };
  // The toolbar's commands, in the order of their buttons.
  static const std::vector<TCommandInfo>& Commands();

 private:
  // Each returns the message to show once the command is done, or "".
  std::string OpenCommand();         // "打开"
  std::string NewLibraryCommand();   // "新建"
  std::string ImportCommand();       // "导入"
  std::string ExportCommand();       // "导出"
  std::string BatchImportCommand();  // "批量导入"
  std::string BatchExportCommand();  // "批量导出"
  std::string OffsetsCommand();      // "坐标"
  std::string DeleteCommand();       // "删除"
  std::string FitOneCommand();       // "优化"
  std::string FitAllCommand();       // "全部优化"
  std::string CloseCommand();        // "关闭"
  std::string PasswordCommand();     // "密码管理"
  std::string SaveAsCommand();       // "另存为"
  std::string ConvertCommand();      // "数据转换"
  // "建文件" of "批量建pak文件（客户端目录）"; "停止" while it runs.
  void ClientPakCommand();
  bool FClientPakRunning = false;
  bool FClientPakStop = false;
  std::string BlankImageCommand();  // "空图片代替(当前图片)"
  // Runs a command on the document: refused while another one runs, or
  // without a library when it needs one. A command that edits the library
  // ends by telling the document it changed (also when it fails); its
  // message comes after that, over the refreshed views.
  void RunCommand(bool NeedsLibrary, bool Edits, const std::function<std::string()>& Body);
  // Files dropped on the window; Filename is the last of DragFromShell->Fnamelist.
  void DropFiles(QObject* Sender, const QString& Filename);
  void ADDFilename(const QStringList& str);
  void FormCreate();
  void BuildLeftPanel(QWidget* host);
  void BuildToolbar(QWidget* host);
  void BuildViewerAndGrid(QWidget* host);
  void BuildStatusBar();
  void ConnectCommands();
  void FillFileList(const QString& ADir);
  void SetScaleText(int APercent);
  // The zoom keys: the next step of the drop-down's list up or down, 100%.
  void ZoomTo(int APercent);
  void ZoomIn();
  void ZoomOut();
  void ZoomReset();
  void StartTimer1();
  void StopTimer1();
  // Shows image Index in the viewer and the status bar. An image without a
  // picture leaves both as they are, unless EvenWithoutPicture (after an
  // edit: the viewer is cleared, the panes describe it).
  void ShowFrame(int Index, bool EvenWithoutPicture = false);
  // Nothing in the viewer.
  void ClearViewer();
  // Shows the image at the current cell again (after an edit).
  void ShowCurrentImage();
  // Locks or frees the controls as a command starts or ends on the document.
  void DocumentBusyChanged(bool ABusy);
  // Enabled commands from the document's state, each button's tooltip
  // naming why its command is disabled.
  void UpdateCommandStates();
  // "撤销" (AUndo) or "重做" of the document's newest or next entry.
  void UndoRedoCommand(bool AUndo);
  // The document's library, or null.
  TWMImages* Lib() const;
  // Status panes and viewer from the library open now (none: cleared).
  void ShowOpenState();

 protected:
  // Refused while a command runs on the document: ending the program would
  // release the library under it.
  void closeEvent(QCloseEvent* e) override;
  // The file list's presses and Enter key.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FTimer1Enabled = false;  // "running" even when the interval never fires
  bool FScaleUpdating = false;
  // A mouse button is down on the file list, and that press opened a file.
  bool FListPressed = false, FListOpenedByPress = false;
  QElapsedTimer FListOpenTime;  // since the file list last opened a file
  // Where the keyboard focus was before a command locked the controls, and
  // where the toolkit moved it then; it goes back unless the user moved it.
  QPointer<QWidget> FFocusBeforeBusy, FFocusDuringBusy;
  // One action per entry of Commands(), in its order.
  std::vector<QAction*> FCommandActions;
  std::vector<QToolButton*> FCommandButtons;  // and its toolbar button
  // "撤销" and "重做", each with its toolbar button.
  QAction* FUndoAction = nullptr;
  QAction* FRedoAction = nullptr;
  QToolButton* FUndoButton = nullptr;
  QToolButton* FRedoButton = nullptr;
};
