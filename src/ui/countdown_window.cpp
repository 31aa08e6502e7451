#include "ui/countdown_window.h"

#include <QBitmap>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include "ui/app_fonts.h"

namespace quorvane::ui {
namespace {

QLabel* RedLabel(QWidget* parent, const QString& text, int pixelHeight, const QRect& box) {
  auto* label = new QLabel(text, parent);
  label->setFont(TahomaFont(pixelHeight));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: #ff0000; background: transparent;"));
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setGeometry(box);
  return label;
}

}  // namespace

TForm4::TForm4(recording::SharedState& state, QWidget* parent)
    : QWidget(parent,
              // Override-redirect: the window manager neither frames nor
              // iconifies it, it gets no taskbar entry and no focus.
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                  Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
      state_(state) {
  setObjectName(QStringLiteral("TForm4"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kWidth, kHeight);

  Label2 = RedLabel(this, tr("即将开始"), 64, QRect(128, 54, 256, 77));
  Label2->setObjectName(QStringLiteral("Label2"));
  Label1 = RedLabel(this, QStringLiteral("0"), 96, QRect(224, 152, 52, 116));
  Label1->setObjectName(QStringLiteral("Label1"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(kTickMilliseconds);
  connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
}

void TForm4::SetNumber(const QString& text) {
  Label1->setText(text);
  if (isVisible()) {
    UpdateShape();
    emit numberShown(text);
  }
}

void TForm4::ShowCentredOn(const QRect& area) {
  // Style sheets and fonts are resolved at polish time; a mask rendered
  // before that has the shape of unstyled text.
  ensurePolished();
  for (QWidget* child : findChildren<QWidget*>()) child->ensurePolished();
  // Placed before the native window exists, a top-level window is created at
  // its stored place only by some platforms; give the native window its
  // place explicitly once it exists.
  const QPoint place(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  move(place);
  create();
  setGeometry(QRect(place, size()));
  UpdateShape();
  show();
}

void TForm4::Timer1Timer() {
  Timer1->stop();
  state_.CountdownLeft -= 1;
  if (state_.CountdownLeft > 0) {
    SetNumber(QString::number(state_.CountdownLeft));
    Timer1->start();  // a full interval again, counted from now
  } else {
    close();
  }
}

void TForm4::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  emit numberShown(Label1->text());
}

void TForm4::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit hidden();
}

// Without a compositing manager a translucent window shows black where it is
// transparent, so the window is also shaped to its text: only the glyphs are
// part of the window, everywhere else the desktop shows and takes the clicks.
void TForm4::UpdateShape() {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  setMask(QBitmap::fromImage(image.createAlphaMask()));
}

}  // namespace quorvane::ui
