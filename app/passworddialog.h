#pragma once
// The password prompt shown when a protected package is opened or created.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TDataEncForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDataEncForm(QWidget* parent = nullptr);

  QLabel* LabelCaption;
  QLineEdit* EditPwd;
  QPushButton* cxButton1;   // "确定"
  QPushButton* cxButton2;   // "取消"
  QCheckBox* ShowPassword;  // "显示密码"
};

// Shows the prompt modally with ACaption as its label and Password pre-filled.
// Password receives the field's text when the dialog closes, confirmed or not;
// returns true when confirmed with "确定".
bool GetDataPassword(const QString& ACaption, QString& Password, QWidget* parent = nullptr);
