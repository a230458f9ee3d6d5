#pragma once
// "批量导入图片": fills the open library from a folder of numbered pictures
// (with their placement files) or with runs of empty images.
#include <cstdint>

#include "app/dlg_common.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QToolButton;

class TuFrmInputMany : public TBatchDialog {
  Q_OBJECT
 public:
  explicit TuFrmInputMany(QWidget* parent = nullptr);

  TRadioGroup* RadioGroup1;  // 导入内容: 图片和坐标, 图片, 坐标, 空图片
  QLabel* RzLabel;           // 图片位置:
  QLineEdit* EditFileDir;
  QToolButton* EditFileDirButton;
  QGroupBox* GroupBox2;        // 图片索引号
  QLineEdit* EditX;            // 起始编号:
  QLineEdit* EditY;            // 结束编号:
  TRadioGroup* RadioGroup3;    // 导入方式: 从末尾添加, 按编号插入, 按编号覆盖
  QGroupBox* GroupBox4;        // 坐标获得方式
  QRadioButton* RadioButton1;  // 同名坐标文件
  QRadioButton* RadioButton2;  // 相同坐标
  QLineEdit* EditXY;
  QCheckBox* CheckBoxEmpty1X1;
  QCheckBox* CheckBoxInputEmpty;
  QSpinBox* EditSkipNum;
  QSpinBox* EditAddNum;

  void BitBtnOKClick();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void RadioGroup1Click();
  void RadioGroup3Click();
  void PlaceSpinFields();
};

// Opens the dialog on the document's open library with the start field at
// StartIndex and the end field at the last image.
void ImportResource(QWidget* parent, TLibraryDocument& ADoc, int32_t StartIndex);
