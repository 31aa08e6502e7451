#include "ui/main_window.h"

#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <optional>

#include "app/screen_cast_permission.h"
#include "app/startup.h"
#include "platform/desktop_shortcuts.h"
#include "platform/screen_backend.h"
#include "platform/screencast_session.h"
#include "platform/sound_sources.h"
#include "platform/videos_folder.h"
#include "recording/command_builder.h"
#include "recording/device_lists.h"
#include "recording/screen_cast_start.h"
#include "ui/about_window.h"
#include "ui/app_fonts.h"
#include "ui/brand_picture.h"
#include "ui/char_icons.h"
#include "ui/click_highlight.h"
#include "ui/control_widgets.h"
#include "ui/countdown_window.h"
#include "ui/global_hotkeys.h"
#include "ui/hotkey_edit.h"
#include "ui/level_meter.h"
#include "ui/message_box.h"
#include "ui/preview_window.h"
#include "ui/recording_texts.h"
#include "ui/region_overlay.h"
#include "ui/restore_window.h"
#include "ui/theme.h"
#include "ui/title_bar.h"
#include "ui/watermark_dialog.h"
#include "ui/wayland_notes.h"

namespace quorvane::ui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Transcoder events come from its threads; a queued call brings them to the
// GUI thread, where the window runs them.
class QtMainThreadDispatcher : public transcoder::MainThreadDispatcher {
 public:
  QtMainThreadDispatcher(QObject* context, std::function<void()> run)
      : context_(context), run_(std::move(run)) {}
  void Wake() override { QMetaObject::invokeMethod(context_, run_, Qt::QueuedConnection); }

 private:
  QObject* context_;
  std::function<void()> run_;
};

template <class Widget>
Widget* Place(Widget* widget, const char* name, const QRect& geometry) {
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(geometry);
  return widget;
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* box = Place(new QGroupBox(caption, parent), name, geometry);
  box->setAlignment(Qt::AlignHCenter);
  return box;
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* radio = Place(new QRadioButton(caption, parent), name, geometry);
  return radio;
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
  return Place(new QLabel(caption, parent), name, geometry);
}

}  // namespace

// The window side of the start, pause and stop operations.
class TForm1::Host : public recording::RecordingHost {
 public:
  explicit Host(TForm1& form) : form_(form) {}

  std::string SaveFolderText() override { return form_.sEdit1->text().toStdString(); }

  void ShowMessage(const std::string& text) override { ui::ShowMessage(&form_, RecordingText(text)); }

  void PrimaryScreenRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) override {
    left = top = width = height = 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // Qt keeps a screen's top-left in device pixels and scales only its size.
    // On Wayland the picture is the portal's monitor, cropped from its own
    // top-left.
    const QRect geometry = screen->geometry();
    if (platform::ChooseScreenBackend() != platform::ScreenBackend::Wayland) {
      left = geometry.x();
      top = geometry.y();
    }
    const QSize size = geometry.size() * screen->devicePixelRatio();
    width = size.width();
    height = size.height();
  }

  void SelectRegion() override {
    if (form_.Form3 != nullptr) form_.Form3->somethingTodo();
  }

  void RunCountdown() override {
    TForm4* countdown = form_.Form4;
    if (countdown == nullptr) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 0, 0);
    countdown->SetNumber(QString::number(form_.state_.CountdownLeft));
    countdown->Timer1->start();
    countdown->ShowCentredOn(area);
    form_.showMinimized();
    // Wait inside the event loop: window events, hotkeys and the close box
    // keep working, and nothing spins while the timer runs.
    QEventLoop loop;
    QObject::connect(countdown, &TForm4::hidden, &loop, &QEventLoop::quit);
    if (countdown->isVisible() && !form_.state_.AppClosing) loop.exec();
    if (form_.state_.AppClosing && countdown->isVisible()) countdown->close();
  }

  bool StartRecording(const std::string& fileName, int32_t left, int32_t top, int32_t width,
                      int32_t height) override {
    auto start = [&] {
      return recording::StartRecording(*form_.FFEncoder, form_.state_, fileName, left, top, width, height,
                                       form_.control_->Flag(),
                                       [this](const std::string& text) { ShowMessage(text); });
    };
    if (form_.state_.CaptureMode == recording::kCaptureCamera ||
        platform::ChooseScreenBackend() != platform::ScreenBackend::Wayland) {
      return start();
    }
    // On Wayland the portal's permission comes first, with the one kept in
    // the settings file; the session is lent to the capture input.
    platform::ScreenCastRequest request;
    request.cursor = form_.state_.ShowCursor;
    request.window = form_.state_.CapturePortalWindow;
    std::string error;
    std::unique_ptr<platform::ScreenCastSession> session =
        app::OpenScreenCast(form_.ini_, request, recording::FrameRateOf(form_.state_.FrameRate), &error);
    if (!session) {
      ui::ShowMessage(&form_, TForm1::tr("无法开始录制屏幕：%1").arg(Q(error)));
      return false;
    }
    if (request.window || form_.state_.CaptureMode == recording::kCaptureFullScreen) {
      // The window the user chose, or the monitor the portal shares, whole:
      // its picture's own size.
      left = top = 0;
      width = session->width();
      height = session->height();
    }
    return recording::StartOnScreenCast(std::move(session), start);
  }

  void ClosePreview() override {
    if (form_.Form2 != nullptr) form_.Form2->close();
  }

  void ButtonsChanged(const recording::ControlButtons& buttons) override { form_.ShowButtons(buttons); }

 private:
  TForm1& form_;
};

TForm1::TForm1(recording::SharedState& state, platform::ProfileFile& ini, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      state_(state),
      ini_(ini) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowTitle(QStringLiteral("Quorvane"));

  dispatcher_ = std::make_unique<QtMainThreadDispatcher>(this, [this] {
    if (FFEncoder) FFEncoder->ProcessPendingEvents();
  });
  FFEncoder = std::make_unique<transcoder::TFFEncoder>(dispatcher_.get());
  FFEncoder->OnStart = [this](int task) { FFEncoderStart(task); };
  FFEncoder->OnProgress = [this](const transcoder::TProgressInfo& i) { FFEncoderProgress(i); };
  FFEncoder->OnPreviewBitmap = [this](const transcoder::TPreviewInfo& i) { FFEncoderPreviewBitmap(i); };
  FFEncoder->OnTerminate = [this](const transcoder::TTerminateInfo& i) { FFEncoderTerminate(i); };
  encoderControl_ = std::make_unique<recording::FFEncoderControl>(*FFEncoder);
  host_ = std::make_unique<Host>(*this);
  control_ = app::MakeRecordingControl(state_, *encoderControl_, *host_);

  BuildTitleBarAndMenu();
  BuildControls();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(titleBar_);
  layout->addWidget(client_);
  setFixedSize(kClientWidth, TitleBar::kHeight + kClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  }

  hotKeys_ = std::make_unique<GlobalHotKeys>(this);
  hotKeys_->onStartPause = [this] { sBitBtn1Click(); };
  hotKeys_->onStop = [this] { sBitBtn2Click(); };
  ConnectHandlers();
  ShowButtons(control_->Buttons());
  FormCreate();
}

TForm1::~TForm1() {
  // The transcoder goes first: it joins its threads, which may still hand
  // events to this window.
  FFEncoder.reset();
}

void TForm1::SetOtherWindows(TForm2* preview, TForm3* region, TForm4* countdown, TForm5* about,
                             TForm6* watermark) {
  Form2 = preview;
  Form3 = region;
  Form4 = countdown;
  Form5 = about;
  Form6 = watermark;
}

int32_t TForm1::pauseFlag() const { return control_->PauseFlagValue(); }

void TForm1::BuildTitleBarAndMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N5 = PopupMenu1->addAction(tr("水印设置"));
  N5->setObjectName(QStringLiteral("N5"));
  PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
  N2 = PopupMenu1->addAction(tr("关于我们"));
  N2->setObjectName(QStringLiteral("N2"));
  PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N3"));
  N4 = PopupMenu1->addAction(tr("退出程序"));
  N4->setObjectName(QStringLiteral("N4"));
  titleBar_ = new TitleBar(this, PopupMenu1);
}

void TForm1::BuildControls() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  client_->setFixedSize(kClientWidth, kClientHeight);
  QWidget* c = client_;

  // The decoration sits behind every control and never takes the mouse.
  sFloatButtons1 = Place(new QLabel(c), "sFloatButtons1",
                         QRect(kClientWidth - kBrandPictureWidth - 250, kClientHeight - kBrandPictureHeight,
                               kBrandPictureWidth, kBrandPictureHeight));
  sFloatButtons1->setPixmap(DrawBrandPicture());
  sFloatButtons1->setAttribute(Qt::WA_TransparentForMouseEvents);

  sGroupBox1 = Group(c, "sGroupBox1", tr("视频选项", "what to record"), QRect(8, 8, 321, 73));
  sRadioButton1 = Radio(sGroupBox1, "sRadioButton1", tr("全屏"), QRect(16, 40, 47, 17));
  sRadioButton1->setChecked(true);
  sRadioButton2 = Radio(sGroupBox1, "sRadioButton2", tr("区域"), QRect(129, 40, 47, 17));
  sRadioButton3 = Radio(sGroupBox1, "sRadioButton3", tr("摄像头"), QRect(242, 40, 59, 17));

  sGroupBox2 = Group(c, "sGroupBox2", tr("输出格式"), QRect(334, 8, 321, 73));
  sRadioButton4 = Radio(sGroupBox2, "sRadioButton4", QStringLiteral("MP4"), QRect(16, 40, 43, 17));
  sRadioButton4->setChecked(true);
  sRadioButton5 = Radio(sGroupBox2, "sRadioButton5", QStringLiteral("AVI"), QRect(132, 40, 40, 17));
  sRadioButton6 = Radio(sGroupBox2, "sRadioButton6", QStringLiteral("WMV"), QRect(248, 40, 47, 17));

  sGroupBox3 = Group(c, "sGroupBox3", tr("音频选项"), QRect(8, 87, 648, 73));
  sLabel5 = Label(sGroupBox3, "sLabel5", tr("设备选择"), QRect(16, 38, 48, 13));
  sComboBox2 = Place(new CenteredComboBox(sGroupBox3), "sComboBox2", QRect(93, 34, 540, 21));
  sLevelMeter = Place(new LevelMeter(sGroupBox3), "sLevelMeter", QRect(637, 34, 6, 21));
  sCheckBoxSystemSound = Place(new QCheckBox(tr("同时录制电脑播放的声音"), sGroupBox3),
                               "sCheckBoxSystemSound", QRect(93, 56, 300, 16));
  if (const std::string why = platform::SystemSoundUnavailableReason(); !why.empty()) {
    sCheckBoxSystemSound->setEnabled(false);
    // The system's own reason on a second line, in the command line's words.
    sCheckBoxSystemSound->setToolTip(tr("这台电脑不能录制电脑播放的声音") + u'\n' + Q(why));
  }

  sGroupBox7 = Group(c, "sGroupBox7", tr("视频选项", "the camera device"), QRect(8, 166, 648, 73));
  sLabel6 = Label(sGroupBox7, "sLabel6", tr("设备选择"), QRect(16, 38, 48, 13));
  sComboBox1 = Place(new CenteredComboBox(sGroupBox7), "sComboBox1", QRect(93, 35, 540, 21));

  sGroupBox4 = Group(c, "sGroupBox4", tr("画质设置"), QRect(8, 253, 233, 73));
  sRadioButton11 = Radio(sGroupBox4, "sRadioButton11", tr("标清"), QRect(13, 40, 47, 17));
  sRadioButton12 = Radio(sGroupBox4, "sRadioButton12", tr("高清"), QRect(88, 40, 47, 17));
  sRadioButton12->setChecked(true);
  sRadioButton13 =
      Place(new MouseUpRadioButton(tr("原画"), sGroupBox4), "sRadioButton13", QRect(160, 40, 47, 17));

  sGroupBox8 = Group(c, "sGroupBox8", tr("帧率设置"), QRect(247, 253, 167, 73));
  sComboBox3 = Place(new CenteredComboBox(sGroupBox8), "sComboBox3", QRect(26, 37, 71, 21));
  for (std::string_view item : recording::kFrameRateItems) {
    sComboBox3->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
  }
  sComboBox3->setCurrentIndex(recording::kDefaultFrameRateItem);
  // "FPS" and the clock are a few pixels wider than their texts at 100 %:
  // fonts hinted at twice the size draw wider, and would be cut at 200 %.
  sLabel7 = Label(sGroupBox8, "sLabel7", QStringLiteral("FPS"), QRect(104, 40, 26, 13));

  sGroupBox6 = Group(c, "sGroupBox6", tr("热键设置"), QRect(420, 253, 235, 73));
  sLabel3 = Label(sGroupBox6, "sLabel3", tr("开始/暂停"), QRect(24, 24, 52, 13));
  HotKey1 = Place(new HotKeyEdit(sGroupBox6), "HotKey1", QRect(24, 42, 89, 19));
  HotKey1->setValue(recording::kDefaultStartPauseHotKey);
  sLabel4 = Label(sGroupBox6, "sLabel4", tr("结束"), QRect(136, 24, 24, 13));
  HotKey2 = Place(new HotKeyEdit(sGroupBox6), "HotKey2", QRect(136, 42, 89, 19));
  HotKey2->setValue(recording::kDefaultStopHotKey);

  sGroupBox5 = Group(c, "sGroupBox5", tr("保存到文件夹"), QRect(8, 332, 647, 73));
  sEdit1 = Place(new QLineEdit(sGroupBox5), "sEdit1", QRect(16, 40, 401, 21));
  sButton1 = Place(new QPushButton(tr("更改目录"), sGroupBox5), "sButton1", QRect(432, 38, 75, 25));
  sButton2 = Place(new QPushButton(tr("打开文件夹"), sGroupBox5), "sButton2", QRect(528, 38, 86, 25));

  sLabel1 = Label(c, "sLabel1", tr("录制时长:"), QRect(16, 431, 52, 13));
  sLabel2 = Label(c, "sLabel2", QStringLiteral("00:00:00"), QRect(71, 428, 79, 19));
  sLabel2->setFont(TahomaFont(16, true));
  sLabelNotice = Label(c, "sLabelNotice", QString(), QRect(150, 422, 96, 33));
  sLabelNotice->setWordWrap(true);
  sLabelNotice->setStyleSheet(QStringLiteral("color: #c00000;"));
  sLabelNotice->hide();

  sTrackBar1 = Place(new HueTrackBar(c), "sTrackBar1", QRect(250, 427, 79, 28));
  sTrackBar1->setRange(0, 360);
  sTrackBar1->setPageStep(24);

  sCheckBox1 = Place(new QCheckBox(tr("录制鼠标"), c), "sCheckBox1", QRect(347, 431, 73, 17));
  sCheckBox1->setChecked(true);

  sBitBtn3 = Place(new QPushButton(tr("预览"), c), "sBitBtn3", QRect(436, 422, 66, 31));
  sBitBtn1 = Place(new QPushButton(tr("录制"), c), "sBitBtn1", QRect(512, 422, 66, 31));
  sBitBtn2 = Place(new QPushButton(tr("结束"), c), "sBitBtn2", QRect(587, 422, 66, 31));
  sFloatButtons1->lower();
}

void TForm1::ConnectHandlers() {
  // Choices: each one assignment to the shared state.
  using namespace recording;  // the choices table
  connect(sRadioButton1, &QRadioButton::clicked, this, [this] { state_.CaptureMode = kCaptureFullScreen; });
  connect(sRadioButton2, &QRadioButton::clicked, this, [this] { state_.CaptureMode = kCaptureRegion; });
  connect(sRadioButton3, &QRadioButton::clicked, this, [this] { state_.CaptureMode = kCaptureCamera; });
  connect(sRadioButton4, &QRadioButton::clicked, this, [this] { state_.OutputExt = kContainers[0].ext; });
  connect(sRadioButton5, &QRadioButton::clicked, this, [this] { state_.OutputExt = kContainers[1].ext; });
  connect(sRadioButton6, &QRadioButton::clicked, this, [this] { state_.OutputExt = kContainers[2].ext; });
  connect(sRadioButton11, &QRadioButton::clicked, this, [this] { state_.VideoBitrate = kQualities[0]; });
  connect(sRadioButton12, &QRadioButton::clicked, this, [this] { state_.VideoBitrate = kQualities[1]; });
  // The top quality follows the mouse only: a release over the button that
  // leaves it selected.
  connect(sRadioButton13, &MouseUpRadioButton::mouseReleased, this, [this] {
    if (sRadioButton13->isChecked()) state_.VideoBitrate = recording::kQualities[2];
  });
  // activated: the user's choice only, not the filling of the boxes.
  connect(sComboBox1, &QComboBox::activated, this, [this](int index) { state_.VideoDeviceIndex = index; });
  connect(sComboBox2, &QComboBox::activated, this, [this](int index) {
    state_.AudioDeviceIndex = index;
    FollowSoundDevice();
  });
  connect(sCheckBoxSystemSound, &QCheckBox::toggled, this, [this](bool on) { state_.SystemSound = on; });
  connect(sComboBox3, &QComboBox::activated, this,
          [this](int) { state_.FrameRate = sComboBox3->currentText().trimmed().toStdString(); });
  connect(sCheckBox1, &QCheckBox::toggled, this, [this](bool on) { state_.ShowCursor = on; });
  connect(sTrackBar1, &HueTrackBar::userChanged, this, [this] { sTrackBar1UserChange(); });
  connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
  connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });

  connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
  connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
  connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });

  connect(HotKey1, &HotKeyEdit::valueChanged, this, [this](uint16_t v) { hotKeys_->Change(0, v); });
  connect(HotKey2, &HotKeyEdit::valueChanged, this, [this](uint16_t v) { hotKeys_->Change(1, v); });

  connect(N5, &QAction::triggered, this, [this] {
    if (Form6 != nullptr) Form6->exec();
  });
  connect(N2, &QAction::triggered, this, [this] {
    if (Form5 != nullptr) Form5->exec();
  });
  connect(N4, &QAction::triggered, this, &QWidget::close);
}

void TForm1::FormCreate() {
  if (!app::StartRecorder(*FFEncoder, state_, &DrawClickHighlightPictures)) {
    ShowMessage(this, Q(FFEncoder->LastErrMsg()));
    ShowMessage(this, tr("核心组件安装失败"));
  }
  LoadSettings();
  sRadioButton3->setEnabled(state_.VideoDeviceIndex != -1);
  // The no-sound entry in the windows' language, the devices by their names.
  for (const std::string& entry : state_.AudioDevices) {
    sComboBox2->addItem(entry == recording::kNoSoundEntry ? RecordingText(entry) : Q(entry));
  }
  sComboBox2->setCurrentIndex(state_.AudioDeviceIndex);
  FollowSoundDevice();
  for (const std::string& entry : state_.VideoDevices) sComboBox1->addItem(Q(entry));
  sComboBox1->setCurrentIndex(state_.VideoDeviceIndex);
  if (OnWaylandPlatform()) {
    ApplyWaylandLimits();
  } else {
    hotKeys_->RegisterAtStartup(HotKey1->value(), HotKey2->value());
  }
}

void TForm1::ApplyWaylandLimits() {
  // The pointer itself is drawn into the picture, but the button state that
  // click highlighting needs is not given to programs.
  sCheckBox1->setToolTip(ClickHighlightUnavailableText());
  // Key grabs of an X server never see the keys pressed in Wayland windows:
  // the hotkeys go through the desktop's GlobalShortcuts portal when it has
  // one; otherwise the boxes are greyed out rather than registering nothing
  // silently.
  if (platform::DesktopShortcuts::Offered()) {
    for (QWidget* box : {static_cast<QWidget*>(HotKey1), static_cast<QWidget*>(HotKey2)}) {
      box->setToolTip(HotKeysThroughPortalText());
    }
    hotKeys_->BindThroughPortal(HotKey1->value(), HotKey2->value(),
                                [this](const QString&) { DisableHotKeys(HotKeysUnavailableText(true)); });
    return;
  }
  DisableHotKeys(HotKeysUnavailableText(false));
}

void TForm1::DisableHotKeys(const QString& why) {
  for (QWidget* box : {static_cast<QWidget*>(HotKey1), static_cast<QWidget*>(HotKey2)}) {
    box->setEnabled(false);
    box->setToolTip(why);
  }
  sGroupBox6->setToolTip(why);
  // Said once, on the first start on such a desktop; the boxes keep saying it.
  // A box shown before the window would stand alone on an empty desktop, so
  // it waits until the window is on screen and then shows over it.
  if (!ini_.ReadBool(recording::kSettingsSection, kHotKeyNoticeKey, false)) {
    hotKeyNotice_ = why;
    ShowHotKeyNoticeIfVisible();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The native window exists from here on; its exposure says it is mapped.
  if (QWindow* window = windowHandle()) window->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle() && !hotKeyNotice_.isEmpty()) {
    // Not from inside the exposure: the message box runs an event loop.
    QTimer::singleShot(0, this, [this] { ShowHotKeyNoticeIfVisible(); });
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::ShowHotKeyNoticeIfVisible() {
  const QWindow* window = windowHandle();
  if (hotKeyNotice_.isEmpty() || closed_ || !isVisible() || isMinimized() || window == nullptr ||
      !window->isExposed()) {
    return;
  }
  const QString text = std::exchange(hotKeyNotice_, QString());
  try {
    ini_.WriteBool(recording::kSettingsSection, kHotKeyNoticeKey, true);
  } catch (const platform::ProfileWriteError&) {
    // Reported when the settings are saved at close.
  }
  ShowMessage(this, text);
}

void TForm1::LoadSettings() {
  const recording::MainWindowSettings s =
      recording::LoadMainWindowSettings(ini_, state_.VideoDevices.size(), state_.AudioDevices.size(),
                                        platform::GetSpecialFolderPath(platform::CSIDL_MYVIDEO));
  recording::ApplyToSharedState(s, state_);

  QRadioButton* const modeButtons[] = {sRadioButton1, sRadioButton2, sRadioButton3};
  modeButtons[state_.CaptureMode]->setChecked(true);
  QRadioButton* const containerButtons[] = {sRadioButton4, sRadioButton5, sRadioButton6};
  containerButtons[recording::ContainerIndex(state_.OutputExt)]->setChecked(true);
  QRadioButton* const qualityButtons[] = {sRadioButton11, sRadioButton12, sRadioButton13};
  qualityButtons[recording::QualityIndex(state_.VideoBitrate)]->setChecked(true);
  HotKey1->setValue(s.HotKey1);
  HotKey2->setValue(s.HotKey2);
  sEdit1->setText(Q(s.SaveDir));
  sCheckBox1->setChecked(s.ShowCursor);
  state_.ShowCursor = s.ShowCursor;
  // Kept as saved where the system does not offer it, for when it does.
  sCheckBoxSystemSound->setChecked(s.SystemSound && sCheckBoxSystemSound->isEnabled());
  state_.SystemSound = sCheckBoxSystemSound->isChecked();
  {
    const QSignalBlocker quiet(sTrackBar1);
    sTrackBar1->setValue(s.Hue);
  }
  if (s.Hue != 0) sTrackBar1UserChange();
  // The first item equal to the stored rate is selected; the box's text is
  // then the rate, so a stored value that is no item leaves "15".
  for (int i = 0; i < sComboBox3->count(); ++i) {
    if (sComboBox3->itemText(i).toStdString() == s.FrameRate) {
      sComboBox3->setCurrentIndex(i);
      break;
    }
  }
  state_.FrameRate = sComboBox3->currentText().toStdString();
}

void TForm1::SaveSettings() {
  recording::MainWindowSettings s;
  recording::TakeFromSharedState(state_, s);
  s.HotKey1 = HotKey1->value();
  s.HotKey2 = HotKey2->value();
  s.SaveDir = sEdit1->text().toStdString();
  s.ShowCursor = sCheckBox1->isChecked();
  if (sCheckBoxSystemSound->isEnabled()) s.SystemSound = sCheckBoxSystemSound->isChecked();
  s.Hue = sTrackBar1->value();
  recording::SaveMainWindowSettings(ini_, s);
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  // A settings file that cannot be written is reported, and the window still
  // closes: the hotkeys are released and a recording is finished properly.
  try {
    SaveSettings();
  } catch (const platform::ProfileWriteError& error) {
    ShowMessage(this, QString::fromUtf8(error.what()));
  }
  state_.AppClosing = true;
  if (Form4 != nullptr && Form4->isVisible()) Form4->close();
  hotKeys_->ReleaseAll();
  // A recording still running is stopped, so its file is complete.
  if (FFEncoder->Working()) {
    FFEncoder->Stop(true);
    FFEncoder->ClearTasks();
  }
  if (Form2 != nullptr) Form2->close();
  emit applicationEnding();
}

void TForm1::FollowSoundDevice() {
  // Entry k >= 1 of the box is wave-in device k - 1; entry 0 records no sound.
  const int32_t index = state_.AudioDeviceIndex;
  sLevelMeter->SetDevice(index > 0 ? std::optional<uint32_t>(static_cast<uint32_t>(index - 1))
                                   : std::nullopt);
}

void TForm1::sTrackBar1UserChange() {
  if (CurrentThemeHue() == sTrackBar1->value()) return;
  ApplyTheme(sTrackBar1->value());
}

void TForm1::sButton1Click() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString folder =
      QFileDialog::getExistingDirectory(this, tr("更改目录", "the folder dialog's title"), desktop);
  if (!folder.isEmpty()) sEdit1->setText(QDir::toNativeSeparators(folder));
}

void TForm1::sButton2Click() {
  const QString folder = sEdit1->text();
  if (folder.isEmpty() || !QDir(folder).exists()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TForm1::sBitBtn1Click() { control_->StartClicked(); }

void TForm1::sBitBtn2Click() { control_->StopClicked(); }

void TForm1::sBitBtn3Click() {
  if (Form2 != nullptr) Form2->ShowCentredOver(this);
}

void TForm1::ShowButtons(const recording::ControlButtons& buttons) {
  struct Pair {
    QPushButton* button;
    const recording::ButtonState& state;
  };
  for (const Pair& p :
       {Pair{sBitBtn1, buttons.Start}, Pair{sBitBtn2, buttons.Stop}, Pair{sBitBtn3, buttons.Preview}}) {
    p.button->setEnabled(p.state.Enabled);
    p.button->setText(RecordingText(p.state.Caption));
    p.button->setIcon(CharIcon(p.state.ImageIndex, Qt::white, 14));
    p.button->setProperty("imageIndex", p.state.ImageIndex);
  }
}

void TForm1::FFEncoderStart(int) {
  sLabelNotice->hide();
  sLabelNotice->clear();
  control_->EncoderStarted();
}

void TForm1::FFEncoderProgress(const transcoder::TProgressInfo& info) {
  sLabel2->setText(Q(recording::ElapsedTimeText(info.CurrentDuration)));
  if (!info.Notice.empty() && sLabelNotice->isHidden()) {
    sLabelNotice->setText(RecordingText(recording::kSoundLostNotice) + Q(info.Notice));
    sLabelNotice->setToolTip(sLabelNotice->text());
    sLabelNotice->show();
  }
}

void TForm1::FFEncoderPreviewBitmap(const transcoder::TPreviewInfo& info) {
  if (Form2 == nullptr || info.Bitmap == nullptr) return;
  Form2->PaintPreview(*info.Bitmap);
}

void TForm1::FFEncoderTerminate(const transcoder::TTerminateInfo& info) {
  if (control_->EncoderTerminated(info)) {
    // A recording that ended by itself, taken up once the event has returned
    // (the transcoder's thread is waiting for this handler, and neither the
    // stop nor a modal box may hold it): the file is finished and the window
    // comes back as after the stop hotkey, then the cause is shown.
    const QString message =
        RecordingText(recording::kRecordingEndedMessage) + RecordingText(recording::EndCause(info));
    QTimer::singleShot(0, this, [this, message] {
      sBitBtn2Click();
      RestoreMinimised(this);
      ShowMessage(this, message);
    });
  }
}

}  // namespace quorvane::ui
