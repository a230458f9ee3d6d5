#pragma once
// "批量导出图片": writes a range of images as numbered picture files, each
// with its placement file, into a folder named after the library.
#include <cstdint>

#include "app/dlg_common.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

class TuFrmExport : public TBatchDialog {
  Q_OBJECT
 public:
  explicit TuFrmExport(QWidget* parent = nullptr);

  QLabel* RzLabel;  // 图片文件夹:
  QLineEdit* EditFileDir;
  QToolButton* EditFileDirButton;
  QGroupBox* cxGroupBox1;  // 图片编号
  QLineEdit* EditX;        // 起始编号:
  QLineEdit* EditY;        // 结束编号:
  QCheckBox* chk_skipEmpty;
  QComboBox* FormatCombo;  // "图片格式:" BMP (default) or PNG with transparency

  void BitBtnOKClick();
};

// Opens the dialog on the document's open library with the given range.
void ExportResource(QWidget* parent, TLibraryDocument& ADoc, int32_t StartIndex, int32_t EndIndex);
