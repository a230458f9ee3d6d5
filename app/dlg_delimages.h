#pragma once
// "删除图片": removes a range of images, or blanks it (optionally marked for
// download on demand), in one library call.
#include <cstdint>

#include "app/dlg_common.h"

class QLineEdit;

class TuFrmDelImages : public TBatchDialog {
  Q_OBJECT
 public:
  explicit TuFrmDelImages(QWidget* parent = nullptr);

  QGroupBox* cxGroupBox1;  // 图片编号
  QLineEdit* EditX;        // 起始编号:
  QLineEdit* EditY;        // 结束编号:
  TRadioGroup* RadioGroup;  // 删除方式: 彻地删除, 空图片替换, 空图片标记微端下载

  void BitBtnOKClick();
};

// Opens the dialog on the document's open library with the given range.
void RunDeleteDialog(QWidget* parent, TLibraryDocument& ADoc, int32_t StartIndex, int32_t EndIndex);
