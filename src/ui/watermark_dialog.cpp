/*
 * Lets the user choose the watermark mode and the file of a custom watermark. The dialog works on
 * the shared state directly: construction loads the settings file into the state and the state
 * into the controls, each later change of a control is written to the state at once, and
 * destruction saves the state to the settings file. There is no separate accept or cancel step.
 * The state and the settings file are held by reference and must outlive the dialog.
 */
#include "ui/watermark_dialog.h"

#include <exception>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>

#include "recording/choices.h"
#include "recording/settings.h"
#include "ui/char_icons.h"
#include "ui/control_widgets.h"
#include "ui/message_box.h"
#include "ui/theme.h"

namespace quorvane::ui {

namespace {

// The application's style, less the dotted focus rectangle.
class NoFocusRectStyle : public QProxyStyle {
 public:
  // Swallows just the focus frame and passes every other element on. Built without a base style,
  // the proxy draws with the application's.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

}  // namespace

TForm6::TForm6(recording::SharedState& state, platform::ProfileFile& ini, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_(state),
      ini_(ini) {
  setObjectName(QStringLiteral("Form6"));
  setWindowTitle(tr("水印设置"));
  setFixedSize(kClientWidth, kClientHeight);

  // The three radio buttons share this window as their parent, so they form
  // one exclusive group; tab order follows creation order.
  sRadioButton1 = new QRadioButton(tr("系统默认水印"), this);
  sRadioButton1->setObjectName(QStringLiteral("sRadioButton1"));
  sRadioButton1->setGeometry(24, 16, 95, 17);
  sRadioButton1->setChecked(true);
  sRadioButton2 = new MouseUpRadioButton(tr("不使用水印"), this);
  sRadioButton2->setObjectName(QStringLiteral("sRadioButton2"));
  sRadioButton2->setGeometry(24, 39, 83, 17);
  sRadioButton3 = new MouseUpRadioButton(tr("自定义水印"), this);
  sRadioButton3->setObjectName(QStringLiteral("sRadioButton3"));
  sRadioButton3->setGeometry(24, 62, 83, 17);
  sEdit1 = new QLineEdit(this);
  sEdit1->setObjectName(QStringLiteral("sEdit1"));
  sEdit1->setGeometry(29, 88, 241, 21);
  sBitBtn1 = new QPushButton(tr("选择"), this);
  sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
  sBitBtn1->setGeometry(286, 85, 75, 25);
  sBitBtn1->setIcon(CharIcon(5, ThemeColorsForHue(CurrentThemeHue()).accentDark));
  // One style object serves all three buttons. setStyle does not take ownership, so the dialog is
  // made its parent and deletes it.
  auto* no_focus_rect = new NoFocusRectStyle;
  no_focus_rect->setParent(this);
  for (QWidget* w : {static_cast<QWidget*>(sRadioButton1), static_cast<QWidget*>(sRadioButton2),
                     static_cast<QWidget*>(sRadioButton3)}) {
    w->setFocusPolicy(Qt::TabFocus);  // no focus rectangle from clicks
    w->setStyle(no_focus_rect);       // nor from the keyboard
  }

  // The chooser is a replaceable callable that returns the path, or an empty string when the user
  // cancels.
  chooseFile = [](QWidget* owner) {
    return QFileDialog::getOpenFileName(owner, QString(), QString(), tr("Png水印 (*.png)"));
  };

  // Runs before the signals are connected, so filling in the controls does not write back to the
  // state being shown.
  FormCreate();

  connect(sRadioButton1, &QRadioButton::clicked, this, [this] { sRadioButton1Click(); });
  connect(sRadioButton2, &MouseUpRadioButton::mouseReleased, this, [this] { sRadioButton2MouseUp(); });
  connect(sRadioButton3, &MouseUpRadioButton::mouseReleased, this, [this] { sRadioButton3MouseUp(); });
  connect(sEdit1, &QLineEdit::textChanged, this, [this](const QString& text) { sEdit1Change(text); });
  connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
}

// An exception must not leave a destructor, as that would end the program, so a failed save is
// caught and reported. The message has no owner, since this window is already going away, and is
// skipped when there is no application object to show it.
TForm6::~TForm6() {
  try {
    SaveWatermarkSettings();
  } catch (const std::exception& error) {
    // The settings file cannot be written: say so, as any write failure is.
    if (QApplication::instance()) ShowMessage(nullptr, QString::fromStdString(error.what()));
  }
}

// Overwrites the mode and file in the shared state with the stored ones, so whatever was there
// before is lost.
void TForm6::LoadWatermarkSettings() {
  const recording::WatermarkSettings loaded = recording::LoadWatermarkSettings(ini_);
  state_.WatermarkMode = loaded.WatermarkMode;
  state_.WatermarkFile = loaded.WatermarkFile;
}

void TForm6::SaveWatermarkSettings() {
  recording::WatermarkSettings settings;
  settings.WatermarkMode = state_.WatermarkMode;
  settings.WatermarkFile = state_.WatermarkFile;
  recording::SaveWatermarkSettings(ini_, settings);
}

// Brings the controls in line with the stored settings. The file name is shown in every mode, so a
// custom path stays visible while another mode is selected.
void TForm6::FormCreate() {
  LoadWatermarkSettings();
  switch (state_.WatermarkMode) {
    case recording::kWatermarkDefault:
      sRadioButton1->setChecked(true);
      break;
    case recording::kWatermarkNone:
      sRadioButton2->setChecked(true);
      break;
    case recording::kWatermarkCustom:
      sRadioButton3->setChecked(true);
      break;
    default:
      // A mode that matches none of the three choices is normalised in the state as well, so the
      // unknown number is not carried on, and the first button is shown.
      state_.WatermarkMode = recording::NormalizeWatermarkMode(state_.WatermarkMode);
      sRadioButton1->setChecked(true);
      break;
  }
  sEdit1->setText(QString::fromStdString(state_.WatermarkFile));
}

void TForm6::sRadioButton1Click() { state_.WatermarkMode = recording::kWatermarkDefault; }

// Driven by the mouse release, not by a change of the check mark, so the button's state is tested
// before the mode is taken over.
void TForm6::sRadioButton2MouseUp() {
  if (sRadioButton2->isChecked()) state_.WatermarkMode = recording::kWatermarkNone;
}

void TForm6::sRadioButton3MouseUp() {
  if (sRadioButton3->isChecked()) state_.WatermarkMode = recording::kWatermarkCustom;
}

// Receives typed text and text set by the program alike, because textChanged fires for both. The
// path is kept as UTF-8.
void TForm6::sEdit1Change(const QString& text) { state_.WatermarkFile = text.toStdString(); }

void TForm6::sBitBtn1Click() {
  const QString file = chooseFile ? chooseFile(this) : QString();
  // Setting the edit is enough: its change signal carries the path into the state. A cancelled
  // choice leaves the earlier path in place.
  if (!file.isEmpty()) sEdit1->setText(file);
}

}  // namespace quorvane::ui
