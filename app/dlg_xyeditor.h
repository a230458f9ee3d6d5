#pragma once
// "偏移坐标": drawing offsets of one image, or of a range set or shifted.
#include <QDialog>
#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TRadioGroup;
class TWMImages;

class TuFrmXYEditor : public QDialog {
  Q_OBJECT
 public:
  explicit TuFrmXYEditor(QWidget* parent = nullptr);

  // Enables the range spin boxes and their labels (modes 1 and 2).
  void SetImageNumberEnable(bool bo);
  // Upper limit of both spin boxes: the image count, one above the last index.
  void SetMaxImageIndex(int nCount);

  TRadioGroup* rg_XYEditor;  // 0 单张编辑, 1 批量设置, 2 批量增加偏移
  QLabel* lbl1;              // 起始序号:
  QSpinBox* se_Start;
  QLabel* lbl2;  // 结束序号:
  QSpinBox* se_End;
  QLineEdit* EditX;
  QLineEdit* EditY;
  QLabel* lbl3;
  QPushButton* cxButton1;  // 确定
  QPushButton* cxButton2;  // 取消

 public slots:
  // Closes only on input the command can use: X and Y whole numbers that a
  // stored offset holds, and in the range modes a start not past the end.
  // Otherwise says what is wrong and keeps the dialog and its input.
  void accept() override;

 protected:
  void showEvent(QShowEvent* e) override;  // FormShow: mode 0

 private:
  void rg_XYEditorClick(int index);
};

// The "坐标" command on image Index of an open library: reads its offset,
// shows the dialog and applies the chosen mode, with the success message.
// Does nothing for an index outside the library. Errors of the library and
// of a non-numeric X or Y in modes 0 and 1 propagate to the caller. With
// AMessage given, the message is put there for the caller to show instead.
// A selected range (RangeStart <= RangeEnd, both >= 0) pre-fills the range
// boxes. AEditName receives the name of the edit for the undo history.
void EditImageOffsets(QWidget* parent, TWMImages& lib, int32_t Index,
                      std::string* AMessage = nullptr, int32_t RangeStart = -1,
                      int32_t RangeEnd = -1, QString* AEditName = nullptr);
