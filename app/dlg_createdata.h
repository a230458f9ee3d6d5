#pragma once
// "新建": the kind of a new library.
#include <QDialog>

class QPushButton;
class TRadioGroup;

class TuFrmCreateData : public QDialog {
  Q_OBJECT
 public:
  explicit TuFrmCreateData(QWidget* parent = nullptr);

  TRadioGroup* RadioGroup;  // 0 .Data, 1 .Wzl, 2 .pak
  QPushButton* cxButton1;   // 确定
  QPushButton* cxButton2;   // 取消
};

// Shows the dialog; FileType gets the chosen item whether or not the dialog
// was confirmed. True when it closed with OK.
bool GetFileType(QWidget* parent, int& FileType);
