#pragma once
// "图片导入": offset and mode of a single import (and of a drop import).
#include <QDialog>
#include <cstdint>

class QLineEdit;
class QPushButton;
class TRadioGroup;

class TuFrmImgInput : public QDialog {
  Q_OBJECT
 public:
  explicit TuFrmImgInput(QWidget* parent = nullptr);

  QLineEdit* EditX;
  QLineEdit* EditY;
  TRadioGroup* cxRadioGroup1;  // 0 覆盖图片, 1 插入图片, 2 添加到末尾
  QPushButton* cxButton1;      // 确定
  QPushButton* cxButton2;      // 取消
};

// Shows the dialog with X and Y pre-filled. On OK sets X and Y to the fields
// read as decimal integers (0 when a field is not one) and _Type to the mode,
// and returns true; on Cancel returns false and changes nothing.
bool GetImageInput(QWidget* parent, int32_t& X, int32_t& Y, int& _Type);
