#pragma once
// Small pieces the command dialogs share: a radio group with an item index,
// the "提示信息" message box, the folder browser, the progress callback that
// keeps the window alive during long commands, and text conversion.
#include <QDialog>
#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "app/language.h"

class QButtonGroup;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class TLibraryDocument;
class TWMImages;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QWidget;

// A titled group of radio buttons addressed by item index (-1: none), laid
// out in `columns` columns. The group is named `name`, its buttons name_0,
// name_1 and so on. ItemIndexChanged fires on every change of the
// selection, by the user or by SetItemIndex.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& name, const QString& title, const QStringList& items, int columns,
              QWidget* parent);
  int ItemIndex() const;
  void SetItemIndex(int index);
  int Count() const { return static_cast<int>(FButtons.size()); }
  QRadioButton* Button(int index) const;

 signals:
  void ItemIndexChanged(int index);

 private:
  QButtonGroup* FGroup;
  std::vector<QRadioButton*> FButtons;
};

// Base of the batch dialogs (import, export, delete): the document they work
// on for one modal run (not owned), the progress bar and the two buttons.
// While a command runs on the document "确定" is disabled and the dialog
// refuses to close; in a dialog whose run can stop, "取消" reads "停止" and
// it (or Escape) asks the run to stop after the picture in hand, otherwise
// it is disabled.
class TBatchDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TBatchDialog(QWidget* parent);
  void SetDocument(TLibraryDocument* ADoc);
  TLibraryDocument* Document() const { return FDocument; }
  // The document's library, or null.
  TWMImages* Library() const;
  // A command runs on the document.
  bool Working() const;
  // The progress callback of this dialog's run: moves the bar, lets window
  // messages run, and says stop once the user asked for it.
  std::function<bool(int, int)> Progress();

  QProgressBar* ProgressBar;
  QPushButton* BitBtnOK;     // 确定
  QPushButton* BitBtnClose;  // 取消

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;  // FormCloseQuery
  // The dialog's run takes Progress() and stops when asked.
  void SetStoppable(bool AStoppable) { FStoppable = AStoppable; }
  // "确定" and "取消" right-aligned, for the bottom of the dialog.
  QHBoxLayout* ButtonRow();
  // A text field with a browse button ("浏览文件夹") beside it.
  QHBoxLayout* FolderField(QLineEdit*& edit, QToolButton*& button);

 private:
  TLibraryDocument* FDocument = nullptr;
  QMetaObject::Connection FBusyLink;
  bool FStopRequested = false;
  bool FStoppable = false;
};

// "确定" (cxButton1, accepts) and "取消" (cxButton2, rejects) of a simple
// dialog, right-aligned in the returned row after `leading` (or a stretch).
// The OK button is the default one (Enter), Escape rejects.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& cxButton1, QPushButton*& cxButton2,
                         QWidget* leading = nullptr);

// The group "图片编号" (cxGroupBox1) with the start and end fields EditX and
// EditY, as the export and delete dialogs show it.
QGroupBox* ImageRangeGroup(QWidget* parent, QLineEdit*& EditX, QLineEdit*& EditY);

// The title of every message box of the commands (MessageTitle() as shown).
inline const QString kMessageTitle = QStringLiteral("提示信息");
QString MessageTitle();

// A modal message box titled "提示信息" with the question-mark icon and one
// OK button (objectName "btnOK"). The box itself is named "MessageBox".
void ShowInfoMessage(QWidget* parent, const QString& text);
// A message of the commands in ops/, translated.
inline void ShowInfoMessage(QWidget* parent, const std::string& text) {
  ShowInfoMessage(parent, language::OpsText(text));
}

// `intro` followed by the names (without folders) of picture files that
// could not be read, one a line, the first twenty of them.
QString FileListText(const QString& intro, const std::vector<std::string>& files);

// A "提示信息" question with "是" (btnYes) and "否" (btnNo, the default and
// Escape); true for "是". The box is named "QuestionBox". With a settings key
// the box carries "不再提示" (DontAskAgain): once ticked with "是", the key
// is set and the question answers "是" by itself from then on.
bool AskYesNo(QWidget* parent, const QString& text, const char* dontAskKey = nullptr);

// True when `path` does not exist, or the user agrees to replace it.
bool MayReplace(QWidget* parent, const QString& path);

// The folder browser "浏览文件夹"; puts the chosen folder into `target`.
// Returns false when cancelled.
bool BrowseFolderInto(QWidget* parent, QLineEdit* target);

// Progress callback for the commands in ops/: moves the bar (maximum = total,
// position = done) and lets pending window messages run. Asks to stop once
// `*stop` is true (never without it).
std::function<bool(int, int)> GuiProgress(QProgressBar* bar, const bool* stop = nullptr);

// Lets pending window messages run (long commands call it between images).
void LetMessagesRun();

// Shows an error that escaped a command in the application's error box.
void ReportCommandError(QWidget* parent, const std::exception& e);

inline std::string ToStd(const QString& s) { return s.toStdString(); }
inline QString ToQ(const std::string& s) { return QString::fromStdString(s); }
