#pragma once
// "数据转换": many libraries converted at once into one kind, each source
// becoming OUTPUT/NAME.ext; a failure on one file is listed and the others
// go on.
#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// Converts one library file into a new one (replaced when `replace`, else a
// file already there is a failure). Returns why it failed, or "" on success.
QString ConvertLibraryFile(const QString& source, const QString& target, const QString& password,
                           bool replace);

// Converts sources[i] into targets[i] in turn until `stop` is set, letting
// window messages run before each file. `before` hears of each file before
// it is converted, `after` with why it failed ("" when it was converted).
struct TConvertTally {
  int Ok = 0;
  int Failed = 0;
  int NotDone = 0;  // left over by a stop
  // ", n 个未转换（已停止）" after a stop, else nothing.
  QString StoppedText() const;
};
TConvertTally ConvertLibraryFiles(const QStringList& sources, const QStringList& targets,
                                  const QString& password, bool replace, const bool& stop,
                                  const std::function<void(int)>& before,
                                  const std::function<void(int, const QString&)>& after);

class TuFrmConvert : public QDialog {
  Q_OBJECT
 public:
  explicit TuFrmConvert(QWidget* parent = nullptr);

  // Adds library files to the list (names of no library kind are left out,
  // as are names already listed).
  void AddSources(const QStringList& files);

  QListWidget* SourceList;
  QPushButton* AddFilesButton;   // 添加文件...
  QPushButton* AddFolderButton;  // 添加文件夹...
  QPushButton* RemoveButton;     // 移除
  QComboBox* TargetKind;         // .wzl / .Data / .pak
  QLineEdit* OutputDir;
  QPushButton* OutputDirButton;  // ...
  QLineEdit* Password;           // for package targets; empty: none
  QProgressBar* ProgressBar;
  QLabel* CurrentFile;
  QPlainTextEdit* Log;
  QPushButton* ConvertButton;  // 转换
  QPushButton* CloseButton;    // 关闭; 停止 while converting

 public slots:
  void reject() override;

 private:
  void Run();
  bool FRunning = false;
  bool FStop = false;
};
