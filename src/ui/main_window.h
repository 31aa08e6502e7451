#pragma once
// TForm1: the main window. Every recording choice, the settings file's
// eleven main-window keys, the recording buttons, the transcoder and its
// events, and the settings menu live here. The window has its own title bar
// above a client area of 663 x 465 pixels, in which every control sits at
// its fixed place.

#include <cstdint>
#include <memory>

#include <QWidget>

#include "platform/profile_file.h"
#include "recording/recording_control.h"
#include "recording/settings.h"
#include "recording/shared_state.h"
#include "transcoder/ff_encoder.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;

namespace quorvane::ui {

class CenteredComboBox;
class GlobalHotKeys;
class HotKeyEdit;
class HueTrackBar;
class LevelMeter;
class MouseUpRadioButton;
class TitleBar;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 663;
  static constexpr int kClientHeight = 465;

  // Creates the window and runs FormCreate: the library check, the capture
  // format's registration, the click highlighting, the settings, the device
  // boxes and the hotkeys. The other windows do not exist yet.
  TForm1(recording::SharedState& state, platform::ProfileFile& ini, QWidget* parent = nullptr);
  ~TForm1() override;

  // The windows created after this one, handed over once they exist.
  void SetOtherWindows(TForm2* preview, TForm3* region, TForm4* countdown, TForm5* about, TForm6* watermark);

  // The area below the title bar, where the controls are placed.
  QWidget* client() const { return client_; }
  transcoder::TFFEncoder& encoder() { return *FFEncoder; }
  const recording::ControlButtons& buttons() const { return control_->Buttons(); }
  int32_t pauseFlag() const;

  // The recording buttons' operations; the hotkeys call them too. Each does
  // nothing while its button is disabled.
  void sBitBtn1Click();
  void sBitBtn2Click();
  void sBitBtn3Click();

  // Controls, named as in the layout table (tests find them by objectName
  // as well).
  QGroupBox* sGroupBox1;
  QRadioButton* sRadioButton1;
  QRadioButton* sRadioButton2;
  QRadioButton* sRadioButton3;
  QGroupBox* sGroupBox2;
  QRadioButton* sRadioButton4;
  QRadioButton* sRadioButton5;
  QRadioButton* sRadioButton6;
  QGroupBox* sGroupBox3;
  QLabel* sLabel5;
  CenteredComboBox* sComboBox2;
  // Beside the device box: its live peak level.
  LevelMeter* sLevelMeter;
  // Also what the computer plays, mixed into the same track.
  QCheckBox* sCheckBoxSystemSound;
  QGroupBox* sGroupBox7;
  QLabel* sLabel6;
  CenteredComboBox* sComboBox1;
  QGroupBox* sGroupBox4;
  QRadioButton* sRadioButton11;
  QRadioButton* sRadioButton12;
  MouseUpRadioButton* sRadioButton13;
  QGroupBox* sGroupBox8;
  CenteredComboBox* sComboBox3;
  QLabel* sLabel7;
  QGroupBox* sGroupBox6;
  QLabel* sLabel3;
  HotKeyEdit* HotKey1;
  QLabel* sLabel4;
  HotKeyEdit* HotKey2;
  QGroupBox* sGroupBox5;
  QLineEdit* sEdit1;
  QPushButton* sButton1;
  QPushButton* sButton2;
  QLabel* sLabel1;
  QLabel* sLabel2;
  // Next to the elapsed time: why the sound went silent, shown from the
  // moment it did until the next recording starts.
  QLabel* sLabelNotice;
  HueTrackBar* sTrackBar1;
  QCheckBox* sCheckBox1;
  QPushButton* sBitBtn3;
  QPushButton* sBitBtn1;
  QPushButton* sBitBtn2;
  QLabel* sFloatButtons1;
  QMenu* PopupMenu1;
  QAction* N5;
  QAction* N2;
  QAction* N4;

 signals:
  // The main window has closed: the application ends.
  void applicationEnding();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Host;

  void BuildTitleBarAndMenu();
  void BuildControls();
  void ConnectHandlers();
  void FormCreate();
  // On Wayland: greys out what the desktop does not allow and says why.
  void ApplyWaylandLimits();
  // Greys out the hot-key boxes with `why` as their tooltip; says it once,
  // over the main window once that is on screen.
  void DisableHotKeys(const QString& why);
  void ShowHotKeyNoticeIfVisible();
  void LoadSettings();
  void SaveSettings();
  void FormClose();
  void sTrackBar1UserChange();
  // The level meter follows the device chosen in the sound box.
  void FollowSoundDevice();
  void sButton1Click();
  void sButton2Click();
  void ShowButtons(const recording::ControlButtons& buttons);
  void FFEncoderStart(int taskIndex);
  void FFEncoderProgress(const transcoder::TProgressInfo& info);
  void FFEncoderPreviewBitmap(const transcoder::TPreviewInfo& info);
  void FFEncoderTerminate(const transcoder::TTerminateInfo& info);

  recording::SharedState& state_;
  platform::ProfileFile& ini_;
  bool closed_ = false;
  // The once-only hotkey message, waiting for the window to be on screen.
  QString hotKeyNotice_;

  QWidget* client_ = nullptr;
  TitleBar* titleBar_ = nullptr;
  TForm2* Form2 = nullptr;
  TForm3* Form3 = nullptr;
  TForm4* Form4 = nullptr;
  TForm5* Form5 = nullptr;
  TForm6* Form6 = nullptr;

  std::unique_ptr<transcoder::MainThreadDispatcher> dispatcher_;
  std::unique_ptr<transcoder::TFFEncoder> FFEncoder;
  std::unique_ptr<recording::FFEncoderControl> encoderControl_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<recording::RecordingControl> control_;
  std::unique_ptr<GlobalHotKeys> hotKeys_;
};

}  // namespace quorvane::ui
