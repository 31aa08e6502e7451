#include "ui/countdown_window.h"

#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include "platform/window_shape.h"
#include "ui/app_fonts.h"
#include "ui/wayland_notes.h"

namespace quorvane::ui {
namespace {

constexpr QRgb kRed = 0xFF0000;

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
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kWidth, kHeight);

  Label2 = RedLabel(this, tr("即将开始"), 64, QRect(128, 54, 256, 77));
  Label2->setObjectName(QStringLiteral("Label2"));
  Label1 = RedLabel(this, QStringLiteral("0"), 96, QRect(224, 152, 52, 116));
  Label1->setObjectName(QStringLiteral("Label1"));
  ChooseLook();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(kTickMilliseconds);
  connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
}

TForm4::~TForm4() = default;

void TForm4::SetNumber(const QString& text) {
  Label1->setText(text);
  if (isVisible()) {
    UpdateShape();
    emit numberShown(text);
  }
}

void TForm4::ShowCentredOn(const QRect& area) {
  ChooseLook();
  // Style sheets and fonts are resolved at polish time; a shape rendered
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

void TForm4::ChooseLook() {
  // A window's alpha channel is honoured only by a compositing manager (every
  // Wayland desktop has one). Without one, transparent pixels show black or
  // stale pixels, and a window whose shape follows glyphs drawn with soft
  // edges shows those edges in the wrong colour: so there the window is
  // opaque red all over, the glyphs are drawn without soft edges, and its
  // shape alone makes the text.
  const bool shaped = !OnWaylandPlatform() && !shape_.CompositorRunning();
  if (shaped == shaped_ && lookChosen_) return;
  if (testAttribute(Qt::WA_WState_Created)) destroy();
  lookChosen_ = true;
  shaped_ = shaped;
  setAttribute(Qt::WA_TranslucentBackground, !shaped);
  setAttribute(Qt::WA_NoSystemBackground, !shaped);
  for (QLabel* label : {Label1, Label2}) {
    QFont font = label->font();
    font.setStyleStrategy(shaped ? QFont::NoAntialias : QFont::PreferDefault);
    label->setFont(font);
  }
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

void TForm4::paintEvent(QPaintEvent* event) {
  if (!shaped_) return;  // see-through, the labels draw the text
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor::fromRgb(kRed));
}

void TForm4::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  emit numberShown(Label1->text());
}

void TForm4::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit hidden();
}

// The shape is the text as the labels draw it, in the screen's own pixels
// (at a scaled desktop the glyphs are finer than the window's logical units).
void TForm4::UpdateShape() {
  if (!shaped_ || !testAttribute(Qt::WA_WState_Created)) return;
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    // The labels alone: the window itself paints red all over.
    QPainter painter(&image);
    for (QLabel* label : {Label1, Label2}) label->render(&painter, label->pos(), QRegion(), {});
  }
  std::vector<uint8_t> inside(static_cast<size_t>(pixels.width()) * static_cast<size_t>(pixels.height()));
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* out = inside.data() + static_cast<size_t>(y) * pixels.width();
    for (int x = 0; x < pixels.width(); ++x) out[x] = qAlpha(line[x]) > 127 ? 1 : 0;
  }
  shape_.ShapeToMask(static_cast<unsigned long>(winId()), inside, pixels.width(), pixels.height(), kRed);
}

}  // namespace quorvane::ui
