/*
 * Turns one hue offset into the look of the whole application. The offset is added to a base hue,
 * a fixed set of saturations and brightnesses gives the colours, and these go both into a palette,
 * for what the style draws itself, and into a style sheet, for the widgets it names. The offset
 * applied last is kept in file-level state, so that a repeated call costs nothing and other code
 * can derive matching colours from it.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace quorvane::ui {
namespace {

constexpr int kBaseHue = 340;  // the pink everything is derived from

// The offset alone cannot tell "never applied" from "applied with 0": without g_applied, a first
// ApplyTheme(0) would match this initial value and return with no look set.
int g_appliedHue = 0;
bool g_applied = false;

// Brings the hue into 0..359, the range QColor accepts. 340 + 30 = 370 becomes 10; the second step
// is for negative sums, where C++ keeps the sign of the remainder: -60 % 360 is -60, and adding
// 360 gives 300.
QColor Hsv(int hue, int saturation, int value, int alpha = 255) {
  return QColor::fromHsv(((hue % 360) + 360) % 360, saturation, value, alpha);
}

// Writes #AARRGGBB, alpha first, so that the translucent card colour keeps its alpha of 200 (c8)
// in the style sheet.
QString Css(const QColor& c) { return c.name(QColor::HexArgb); }

// Fills the %names of a template with the colours. Object names after # must match those given
// with setObjectName, or the rule silently stops applying. Order counts between rules of equal
// weight: the later SettingButton rule takes away the gradient and border that the first button
// rule gave it, so the title bar shows through.
QString StyleSheet(const ThemeColors& c) {
  QString css = QStringLiteral(R"(
QGroupBox {
  background: %card;
  border: 1px solid %border;
  border-radius: 6px;
  margin-top: 0px;
}
QGroupBox::title {
  subcontrol-origin: border;
  subcontrol-position: top center;
  top: 4px;
  padding: 0px 8px 2px 8px;
  color: %dark;
  border-bottom: 2px solid %accent;
}
QPushButton, QToolButton#SettingButton {
  color: white;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %light, stop:1 %accent);
  border: 1px solid %dark;
  border-radius: 4px;
  padding: 2px 3px;
}
QPushButton:hover { background: %light; }
QPushButton:pressed { background: %dark; }
QPushButton:disabled { color: #f4f4f4; background: #d8cdd1; border-color: #c3b5ba; }
QRadioButton, QCheckBox { outline: none; spacing: 4px; background: transparent; }
QLineEdit, QComboBox {
  background: white;
  border: 1px solid %border;
  border-radius: 3px;
  padding: 0px 3px;
  selection-background-color: %accent;
}
QLineEdit:focus, QComboBox:focus { border-color: %dark; }
QLineEdit:disabled, QComboBox:disabled { color: #a0969a; background: #efe9eb; border-color: #c3b5ba; }
QComboBox::drop-down { border: none; width: 16px; }
QComboBox::down-arrow { image: none; width: 0px; height: 0px; }
QRadioButton::indicator, QCheckBox::indicator {
  width: 11px; height: 11px; border: 1px solid %dark; background: white;
}
QRadioButton::indicator { border-radius: 6px; }
QCheckBox::indicator { border-radius: 2px; }
QRadioButton::indicator:checked {
  background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
                              stop:0 %dark, stop:0.45 %dark, stop:0.55 white, stop:1 white);
}
QCheckBox::indicator:checked { background: %dark; }
QRadioButton::indicator:disabled, QCheckBox::indicator:disabled { border-color: #c3b5ba; }
QComboBox QAbstractItemView { selection-background-color: %accent; background: white; }
QSlider::groove:horizontal { height: 4px; background: %border; border-radius: 2px; }
QSlider::sub-page:horizontal { height: 4px; background: %accent; border-radius: 2px; }
QSlider::handle:horizontal {
  width: 10px; margin: -5px 0px; border-radius: 5px;
  background: %dark; border: 1px solid white;
}
QMenu { background: %card; border: 1px solid %border; }
QMenu::item { padding: 4px 20px; color: %text; }
QMenu::item:selected { background: %accent; color: white; }
QMenu::separator { height: 1px; background: %border; margin: 3px 6px; }
QWidget#TitleBar {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %light, stop:1 %accent);
}
QLabel#FormCaption, QLabel#FormSubTitle { color: white; background: transparent; }
QToolButton#SettingButton { border-radius: 0px; border: none; background: transparent; }
QToolButton#SettingButton:hover, QToolButton#TitleButton:hover { background: %dark; }
QToolButton#SettingButton::menu-indicator { image: none; }
QToolButton#TitleButton { color: white; border: none; background: transparent; }
QWidget#WindowFrame { border: 1px solid %dark; }
)");
  // No placeholder is the beginning of another and no colour text contains a "%", so the
  // replacements cannot disturb each other. A new name must keep to that.
  css.replace(QStringLiteral("%card"), Css(c.card))
      .replace(QStringLiteral("%border"), Css(c.border))
      .replace(QStringLiteral("%dark"), Css(c.accentDark))
      .replace(QStringLiteral("%light"), Css(c.accentLight))
      .replace(QStringLiteral("%accent"), Css(c.accent))
      .replace(QStringLiteral("%text"), Css(c.text));
  return css;
}

}  // namespace

// Only the hue turns; saturation and value stay fixed for each role, so the steps from light to
// dark between the colours remain much the same at every offset.
ThemeColors ThemeColorsForHue(int hueOffset) {
  const int hue = kBaseHue + hueOffset;
  ThemeColors c;
  c.accent = Hsv(hue, 140, 240);
  c.accentDark = Hsv(hue, 190, 200);
  c.accentLight = Hsv(hue, 80, 252);
  c.window = Hsv(hue, 22, 252);
  c.card = Hsv(hue, 8, 255, 200);
  c.border = Hsv(hue, 70, 232);
  c.text = Hsv(hue, 60, 70);
  return c;
}

void ApplyTheme(int hueOffset) {
  // Setting an application style sheet restyles the existing widgets, which is slow, so a call
  // with the same offset stops here.
  if (g_applied && hueOffset == g_appliedHue) return;
  // The style is set once, before its standard palette is read below. The application takes
  // ownership of it.
  if (!g_applied) QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  g_applied = true;
  g_appliedHue = hueOffset;
  const ThemeColors c = ThemeColorsForHue(hueOffset);
  // Starts from the style's own palette, not the current one, so roles not set here keep the
  // style's defaults. Each setColor covers the active, inactive and disabled groups alike; the
  // greyed look of buttons and edits comes from the :disabled rules of the style sheet.
  QPalette palette = QApplication::style()->standardPalette();
  palette.setColor(QPalette::Window, c.window);
  palette.setColor(QPalette::WindowText, c.text);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, c.card);
  palette.setColor(QPalette::Text, c.text);
  palette.setColor(QPalette::Button, c.accentLight);
  palette.setColor(QPalette::ButtonText, c.text);
  palette.setColor(QPalette::Highlight, c.accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, c.card);
  palette.setColor(QPalette::ToolTipText, c.text);
  QApplication::setPalette(palette);
  qApp->setStyleSheet(StyleSheet(c));
}

int CurrentThemeHue() { return g_appliedHue; }

}  // namespace quorvane::ui
