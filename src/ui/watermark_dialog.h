#pragma once
// TForm6: the watermark settings dialog. Its constructor loads the two
// watermark keys into the shared state; its destructor writes them back.
// Every change goes to the shared state at once: the default watermark (mode
// 0), none (1), or the PNG file in the path box (2).

#include <functional>

#include <QDialog>

#include "platform/profile_file.h"
#include "recording/shared_state.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvane::ui {

class MouseUpRadioButton;

class TForm6 : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 416;
  static constexpr int kClientHeight = 133;

  TForm6(recording::SharedState& state, platform::ProfileFile& ini, QWidget* parent = nullptr);
  ~TForm6() override;

  // Asks for a PNG file (the "选择" button); an empty text when the user
  // cancels. A file-open dialog unless replaced (tests).
  std::function<QString(QWidget* parent)> chooseFile;

  QRadioButton* sRadioButton1;        // 系统默认水印
  MouseUpRadioButton* sRadioButton2;  // 不使用水印
  MouseUpRadioButton* sRadioButton3;  // 自定义水印
  QLineEdit* sEdit1;                  // the custom file's path
  QPushButton* sBitBtn1;              // 选择

 private:
  void LoadWatermarkSettings();
  void SaveWatermarkSettings();
  void FormCreate();
  void sRadioButton1Click();
  void sRadioButton2MouseUp();
  void sRadioButton3MouseUp();
  void sEdit1Change(const QString& text);
  void sBitBtn1Click();

  recording::SharedState& state_;
  platform::ProfileFile& ini_;
};

}  // namespace quorvane::ui
