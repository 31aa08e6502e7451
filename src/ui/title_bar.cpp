/*
 * Builds a window's title bar from ordinary widgets and lets the user drag the window by it. The
 * buttons act directly on the window passed in, while their look comes from the application's
 * style sheet through the object names set here. A drag is handed to the window manager first;
 * only if that fails do the press, move and release handlers move the window themselves.
 */
#include "ui/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

#include "recording/recording_control.h"
#include "ui/app_fonts.h"
#include "ui/char_icons.h"

namespace quorvane::ui {
namespace {

// Both window buttons get the same object name, so one style rule covers them. Without a focus
// policy, a click leaves the keyboard focus where it was.
QToolButton* WindowButton(QWidget* parent, const QString& text, const QString& name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setFont(TahomaFont(14, true));
  button->setFixedSize(32, TitleBar::kHeight);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

TitleBar::TitleBar(QWidget* window, QMenu* settingsMenu) : QWidget(window), window_(window) {
  setObjectName(QStringLiteral("TitleBar"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(kHeight);

  auto* caption = new QLabel(QStringLiteral("Quorvane"), this);
  caption->setObjectName(QStringLiteral("FormCaption"));
  caption->setFont(TahomaFont(13, true));
  auto* subTitle = new QLabel(QStringLiteral("v2021.5.19.1"), this);
  subTitle->setObjectName(QStringLiteral("FormSubTitle"));
  subTitle->setFont(TahomaFont(9));

  settingButton_ = new QToolButton(this);
  settingButton_->setObjectName(QStringLiteral("SettingButton"));
  settingButton_->setText(tr("设置"));
  settingButton_->setIcon(CharIcon(recording::kIconList, Qt::white, 14));
  settingButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  settingButton_->setFixedSize(100, kHeight);
  // setMenu does not take ownership: the menu stays with its creator and has to outlive its use
  // here.
  settingButton_->setMenu(settingsMenu);
  settingButton_->setPopupMode(QToolButton::InstantPopup);
  settingButton_->setFocusPolicy(Qt::NoFocus);

  auto* minimise = WindowButton(this, QStringLiteral("–"), QStringLiteral("TitleButton"));
  minimise->setToolTip(tr("最小化"));
  connect(minimise, &QToolButton::clicked, window_, &QWidget::showMinimized);
  auto* close = WindowButton(this, QStringLiteral("×"), QStringLiteral("TitleButton"));
  close->setToolTip(tr("关闭"));
  connect(close, &QToolButton::clicked, window_, &QWidget::close);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // This stretch and the equal one after the version centre the texts in the space left of the
  // buttons, not in the whole window.
  layout->addStretch(1);
  layout->addWidget(caption, 0, Qt::AlignVCenter);
  layout->addSpacing(6);
  layout->addWidget(subTitle, 0, Qt::AlignBottom);
  layout->addStretch(1);
  layout->addWidget(settingButton_);
  layout->addWidget(minimise);
  layout->addWidget(close);
  // The label sits at the bottom of the bar; the margin lifts its text by 10 pixels towards the
  // caption's line.
  subTitle->setContentsMargins(0, 0, 0, 10);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Prefer the window manager's own move; follow the pointer where it
  // refuses.
  if (window_->windowHandle() != nullptr && window_->windowHandle()->startSystemMove()) return;
  // Reached only without a system move, so otherwise dragging_ stays false and the move handler
  // does nothing.
  dragging_ = true;
  // Measured from the frame, because move() places the frame. Pressed at (510, 210) with the frame
  // at (500, 200), the offset is (10, 10); a pointer at (530, 215) then puts the window at (520,
  // 205).
  dragOffset_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) window_->move(event->globalPosition().toPoint() - dragOffset_);
}

void TitleBar::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

}  // namespace quorvane::ui
